/* Mounts host folders named by relative paths: they are found from the bundle folder
 * (the executable's), which the runtime makes the working folder at start, not from
 * the folder the process was started in. */
#include "quillon/quillon.h"
#include "say.h"

int main(void) {
  qmoVFSFns vfs;
  if (qmoExtGet(QMO_VFS_EXT_NAME, &vfs, sizeof vfs) != QMO_SUCCESS) return say("vfs: no table", 0), 1;
  /* "." is the bundle folder: the host executable is in it. */
  const int32_t bundle = vfs.Mount(".", "rel://");
  const int32_t own = qmoFileCheckExists("rel://hosted_vfs");
  /* "hosted" is the bundle's own name, a folder of the start folder but not of the bundle. */
  const int32_t started = vfs.Mount("hosted", "up://");
  say("vfs: bundle mounted, executable there, start folder's folder mounted", 3, bundle, own, started);
  vfs.Unmount("rel://");
  return 0;
}
