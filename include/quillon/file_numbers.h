/* The file module's numbers and its directory-listing record, read by hosted programs
 * (through file.h) and by the runtime alike; the user file system's record is file.h's. */
#ifndef QUILLON_FILE_NUMBERS_H
#define QUILLON_FILE_NUMBERS_H

#include "quillon/types.h"
#include "quillon/file_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef QMO_ENUM(qmoFileSeekOrigin, int32_t) {
  QMO_SEEK_SET = 0,
  QMO_SEEK_CUR = 1,
  QMO_SEEK_END = 2
} qmoFileSeekOrigin;

/* A directory listing: a block of NUL-terminated names in ascending byte order,
 * ended by an empty name, and the next name to hand out. */
typedef struct qmoFileList {
  const char* base;
  const char* cursor;
} qmoFileList;
QMO_STATIC_ASSERT(sizeof(qmoFileList) == 2 * sizeof(void*), "qmoFileList size");
QMO_STATIC_ASSERT(offsetof(qmoFileList, cursor) == sizeof(void*), "qmoFileList.cursor");

/* Properties of a path, for qmoFileGetFileInt (and the two strings of
 * qmoFileGetFileString). */
typedef QMO_ENUM(qmoFilePathProperty, int32_t) {
  QMO_FILE_PATH_IS_FILE = 0,         /* 1 when a file is there */
  QMO_FILE_PATH_IS_DIRECTORY = 1,    /* 1 when a folder is there */
  QMO_FILE_PATH_USER_FS_ONLY = 2,    /* 1 when the file is there only on the program's own file systems */
  /* 1 when the file can be written, 0 when not; -1 (error 4) when there is none. Asked of
   * a path without a drive whose file is not on "ram://", it first copies the file there,
   * as a write does. */
  QMO_FILE_PATH_WRITABLE = 3,
  QMO_FILE_PATH_SIZE = 4,            /* bytes; -1 (error 4) when there is no file */
  QMO_FILE_PATH_LAST_WRITE_TIME = 5, /* qmoFileGetLastWriteTime: ms since 1970, whole seconds */
  /* 6 and 8: of the file system on which the path is a folder; 0 for any other path: a
   * file's or one that nothing holds (QMO_ERR_NOT_FOUND), or one refused
   * (QMO_FILE_ERR_PATH). */
  QMO_FILE_PATH_FREE_BYTES = 6,
  QMO_FILE_PATH_FS_NAME = 7,         /* string: "user" or the drive name, such as "rom://" */
  QMO_FILE_PATH_TOTAL_BYTES = 8,     /* as 6 */
  QMO_FILE_PATH_HOST_PATH = 9        /* string: the path on the device */
} qmoFilePathProperty;

/* Properties of qmoFileGetInt. */
typedef QMO_ENUM(qmoFileProperty, int32_t) {
  QMO_FILE_ROM_BOUND = 1,      /* 1 when "rom://" has a folder */
  QMO_FILE_RAM_TOTAL_BYTES = 2,/* of the file system of "ram://", at most 2,147,483,647 */
  QMO_FILE_RAM_FREE_BYTES = 3  /* likewise */
} qmoFileProperty;

#ifdef __cplusplus
}
#endif

#endif
