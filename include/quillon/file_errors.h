/* The file module's error codes; the runtime reads the same definition. */
#ifndef QUILLON_FILE_ERRORS_H
#define QUILLON_FILE_ERRORS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of qmoFileGetError beyond the common ones (qmoErrorCode). */
typedef QMO_ENUM(qmoFileError, int32_t) {
  /* Recorded by no entry of quillon/file.h. A path on a drive with no folder on this
   * device (a drive never bound, unmounted, or whose folder is gone, or a name no drive
   * has) is a path that nothing holds: qmoFileCheckExists and the yes-or-no properties
   * of qmoFileGetFileInt answer 0, as qmoFileGetFree of such a drive does, with no
   * code; an entry that fails for the path records QMO_ERR_NOT_FOUND. A path that only
   * a user file system holds has no host path: QMO_FILE_PATH_HOST_PATH gives NULL with
   * QMO_ERR_PARAM. */
  QMO_FILE_ERR_NO_DRIVE = 10,
  QMO_FILE_ERR_PATH = 11,          /* path too long, empty, or leaving its drive */
  /* A write did not pass all its bytes, a flush or close failed on the host, or an open
   * for writing could not first copy its file to "ram://". */
  QMO_FILE_ERR_WRITE = 12,
  QMO_FILE_ERR_MODE = 1000,        /* the mode text is not one qmoFileOpen takes */
  QMO_FILE_ERR_EXISTS = 1001,      /* the file or directory exists already */
  QMO_FILE_ERR_NOT_EMPTY = 1002,   /* the directory is not empty */
  QMO_FILE_ERR_DENIED = 1003,      /* read-only file system, file in use, rename across file systems */
  QMO_FILE_ERR_LIST_END = 1004,    /* qmoFileListNext: no more names */
  QMO_FILE_ERR_EOF = 1005          /* read at the end of the file */
} qmoFileError;

#ifdef __cplusplus
}
#endif

#endif
