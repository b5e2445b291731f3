/* The drive-mounting extension "qmoVFS": a host folder bound as a drive of the program's
 * own while it runs, beside the ones the settings FileExtraDrive<n>ID and
 * FileExtraDrive<n>Prefix add (docs/programs/files.md). They share five places: a mount
 * when all five are taken fails.
 *
 *   qmoVFSFns vfs;
 *   qmoExtGet(QMO_VFS_EXT_NAME, &vfs, sizeof vfs);
 *   if (vfs.Mount("/some/host/folder", "lvl://") == 0) {
 *     qmoFile f = qmoFileOpen("lvl://map1.dat", "rb");
 *     ...
 *   }
 *   vfs.Unmount("lvl://");
 *
 * No entry records an error code. */
#ifndef QUILLON_VFS_H
#define QUILLON_VFS_H

#include "quillon/types.h"
#include "quillon/vfs_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 4 entries. */
typedef struct qmoVFSFns {
  /* Always NULL. */
  const char* (*GetErrorString)(void);
  /* Always 0. */
  int32_t (*GetError)(void);
  /* Binds the host folder (a relative one from the bundle folder, the executable's,
   * which the runtime makes the working folder at start) as a writable drive named
   * drive: 4 to 15 bytes ending in "://", matched in paths without regard to case. 0 once bound; 1 when either text is NULL, the name is not
   * such a name, the folder does not exist or all five places are taken. A name bound
   * twice serves its paths from the first binding until that one is unmounted. */
  qmoResult (*Mount)(const char* hostFolder, const char* drive);
  /* Unbinds the first binding whose name is drive exactly (case counts), closing the
   * files open on it: a read or write of one then fails with QMO_ERR_PARAM. Always 0,
   * also when no drive has that name. */
  qmoResult (*Unmount)(const char* drive);
} qmoVFSFns;
QMO_STATIC_ASSERT(sizeof(qmoVFSFns) == 4 * 8, "qmoVFSFns: 4 slots");

#ifdef __cplusplus
}
#endif

#endif
