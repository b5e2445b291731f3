/* One block of data kept in the system's secure store. */
#ifndef QUILLON_SECURESTORAGE_H
#define QUILLON_SECURESTORAGE_H

#include "quillon/securestorage_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

qmoResult qmoSecureStorageGet(void* buffer, uint32_t size);
/* data NULL deletes the stored block. */
qmoResult qmoSecureStoragePut(const void* data, uint32_t size);
int32_t qmoSecureStorageGetError(void);
const char* qmoSecureStorageGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
