/* The drive-mounting extension's names, read by hosted programs (through vfs.h) and by the
 * runtime alike. */
#ifndef QUILLON_VFS_NUMBERS_H
#define QUILLON_VFS_NUMBERS_H

#define QMO_VFS_EXT_NAME "qmoVFS"
#define QMO_VFS_EXT_HASH 0x17694461u

#endif
