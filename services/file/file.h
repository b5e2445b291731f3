// The file layer: files are reached through handles. Memory files read a block the
// caller owns and keeps alive until the handle is closed.
#pragma once

#include <cstdint>

#include "core/types/types.h"

struct qmoFile;

extern "C" {

// Opens a memory block as a readable file; null on failure (a null buffer or a
// negative size records file error 1, as does a full handle table).
qmoFile* qmoFileOpenFromMemory(void* buffer, int64_t size) noexcept;
// The next byte (0 to 255), or -1 at the end (which sets the end-of-file flag) or for a
// handle that is not open (file error 1).
int32_t qmoFileGetChar(qmoFile* file) noexcept;
// 1 once a read has met the end, and 1 for a handle that is not open (file error 1).
int32_t qmoFileEOF(qmoFile* file) noexcept;
// 0 closed; 1 with file error 1 for a handle that is not open.
qmoResult qmoFileClose(qmoFile* file) noexcept;

}  // extern "C"
