// The platform half of secure storage: the file that holds the block.
#pragma once

#include <cstdint>

#include "base/types/types.h"

extern "C" {

// Replaces the stored file with the block (checksum and data), or deletes it when the
// block is null. A put that fails leaves the file it found. Errors: 6.
qmoResult qmoSecureStoragePut_platform(const uint8_t* block, uint16_t length) noexcept;
// Reads the whole file into the block, which it must fill exactly. Errors: 4 nothing
// stored, 1000 longer than the block, 1001 shorter, 6 unreadable.
qmoResult qmoSecureStorageGet_platform(uint8_t* block, uint16_t capacity) noexcept;

}  // extern "C"
