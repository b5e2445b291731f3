/* The secure store's numbers, read by hosted programs (through securestorage.h) and by
 * the runtime alike. */
#ifndef QUILLON_SECURESTORAGE_NUMBERS_H
#define QUILLON_SECURESTORAGE_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of qmoSecureStorageGetError beyond the common ones (qmoErrorCode). */
typedef QMO_ENUM(qmoSecureStorageError, int32_t) {
  QMO_SECURESTORAGE_ERR_TOO_LONG = 1000, /* the stored block is longer than the buffer, damaged or not */
  QMO_SECURESTORAGE_ERR_CHECKSUM = 1001  /* the block is not longer than the buffer but damaged, or
                                            shorter than the size asked */
} qmoSecureStorageError;

#ifdef __cplusplus
}
#endif

#endif
