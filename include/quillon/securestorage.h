/* One block of the program's data, kept across runs in the application's own storage:
 * the file "appdata.vbx" on "ram://" (the Documents folder), an Adler-32 checksum of
 * 4 bytes, lowest byte first, followed by the data. The block is not enciphered and
 * the checksum only detects damage: anyone who can read the device's files can read
 * and change it, so it is no place for secrets (passwords, keys, tokens). Keep a small
 * record there (unlocks, purchases, a high score).
 *
 * A get reads "ram://appdata.vbx" when it exists, otherwise the drive-less path
 * "appdata.vbx" from the first file system that holds it, searched as qmoFileOpen
 * searches (file.h; a copy shipped in the bundle is thus a default until the first
 * put). Errors: qmoSecureStorageGetError, the thread's last, cleared as it is read.
 * While the module is off, a get or a put fails with QMO_ERR_NOT_INITIALISED, whatever
 * its arguments, and leaves the buffer and the stored block as they were. */
#ifndef QUILLON_SECURESTORAGE_H
#define QUILLON_SECURESTORAGE_H

#include "quillon/securestorage_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills buffer with the stored block, which must be exactly size bytes long; on any
 * failure the buffer is left as it was. Errors: QMO_ERR_PARAM (NULL buffer, size 0 or
 * 65,532 and more; looked at before the stored block), QMO_ERR_NOT_FOUND (nothing
 * stored), QMO_SECURESTORAGE_ERR_TOO_LONG (the stored block is longer than size, damaged or
 * not), QMO_SECURESTORAGE_ERR_CHECKSUM (it is shorter than size, or damaged), QMO_ERR_NO_MEMORY,
 * QMO_ERR_SYSTEM (the file could not be read: also one that is there but whose bytes
 * cannot be read, unless it is longer than size). */
qmoResult qmoSecureStorageGet(void* buffer, uint32_t size);
/* Replaces the stored block with size bytes (1 to 65,531) of data; the new file takes
 * the old one's place only once it is written whole, so a failed put keeps the old
 * block. data NULL deletes the stored block (size ignored; success also when nothing
 * is stored). Errors, the first that holds: QMO_ERR_PARAM (size 0 or 65,532 and more),
 * QMO_ERR_NO_MEMORY, QMO_ERR_SYSTEM (the file could not be written or deleted). */
qmoResult qmoSecureStoragePut(const void* data, uint32_t size);
int32_t qmoSecureStorageGetError(void);
/* Always "". */
const char* qmoSecureStorageGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
