// The secure-storage module: one block of the hosted program's data kept across runs in
// "appdata.vbx", guarded by an Adler-32 checksum (not enciphered).
#pragma once

#include <cstdint>

#include "base/types/types.h"
#include "quillon/securestorage_numbers.h"

// Error codes of the module (device 16) beyond the common ones: qmoSecureStorageError.

// The file: the checksum (little-endian) and then the data.
inline constexpr char QMO_SECURESTORAGE_FILE[] = "appdata.vbx";
inline constexpr uint32_t QMO_SECURESTORAGE_CHECKSUM_SIZE = 4;
// The whole file's length passes as 16 bits: blocks of this size or more are refused.
inline constexpr uint32_t QMO_SECURESTORAGE_SIZE_LIMIT = 65532;

extern "C" {

// ---- Exported to the hosted program --------------------------------------------
// data null deletes the stored block.
qmoResult qmoSecureStoragePut(const void* data, uint32_t size) noexcept;
// Fills the buffer with exactly size bytes of the stored block.
qmoResult qmoSecureStorageGet(void* buffer, uint32_t size) noexcept;
int32_t qmoSecureStorageGetError() noexcept;
const char* qmoSecureStorageGetErrorString() noexcept;

// ---- The runtime's own --------------------------------------------------------------
qmoResult qmoSecureStorageInit() noexcept;
void qmoSecureStorageTerminate() noexcept;

}  // extern "C"
