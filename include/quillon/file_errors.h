/* The file module's error codes; the runtime reads the same definition. */
#ifndef QUILLON_FILE_ERRORS_H
#define QUILLON_FILE_ERRORS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of qmoFileGetError beyond the common ones (qmoErrorCode). */
typedef QMO_ENUM(qmoFileError, int32_t) {
  QMO_FILE_ERR_NO_DRIVE = 10,      /* the drive has no folder on this device */
  QMO_FILE_ERR_PATH = 11,          /* path too long, empty, or leaving its drive */
  QMO_FILE_ERR_WRITE = 12,         /* a write did not pass all its bytes */
  QMO_FILE_ERR_MODE = 1000,        /* the mode text is not one of fopen's */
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
