// The compression module: up to four decompression streams fed by read callbacks, and
// the whole-buffer call. Detects stored, zlib, gzip and LZMA-alone data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/compression_numbers.h"

// The read request (qmoDecompressionReadInfo), its callback, the algorithms and the error
// codes are the SDK's; the error codes are also the status a stream keeps once it has
// failed or ended.
static_assert(offsetof(qmoDecompressionReadInfo, wanted) == 8 && sizeof(qmoDecompressionReadInfo) == 16);
inline constexpr uint32_t QMO_COMPRESSION_ALGORITHMS = 5;  // algorithms are below this

inline constexpr int32_t QMO_COMPRESSION_STREAMS = 4;

extern "C" {

// ---- Exported to the hosted program --------------------------------------------
// A handle 1-4, or 0.
int32_t qmoCompressionDecompInit(int32_t algorithm, qmoDecompressionReadCallback read, void* userData) noexcept;
// Fills up to *length bytes; *length is set to the number produced.
qmoResult qmoCompressionDecompRead(int32_t stream, void* destination, uint32_t* length) noexcept;
qmoResult qmoCompressionDecompFinal(int32_t stream) noexcept;
// *destination null: a buffer from the application heaps (freed with qmoFree).
qmoResult qmoCompressionDecomp(const void* source, uint32_t sourceLength, void** destination,
                               uint32_t* destinationLength, int32_t algorithm) noexcept;
int32_t qmoCompressionGetError() noexcept;
const char* qmoCompressionGetErrorString() noexcept;

// ---- The runtime's own --------------------------------------------------------------
qmoResult qmoCompressionInit() noexcept;
void qmoCompressionTerminate() noexcept;

}  // extern "C"
