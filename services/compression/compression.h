// The compression module: up to four decompression streams fed by read callbacks, and
// the whole-buffer call. Detects stored, zlib, gzip and LZMA-alone data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/types/types.h"

// What a read callback is asked for; the hosted program reads this layout.
struct qmoDecompressionReadInfo {
  uint64_t buffer;  // address to fill
  uint32_t wanted;
};
static_assert(offsetof(qmoDecompressionReadInfo, wanted) == 8 && sizeof(qmoDecompressionReadInfo) == 16);

// (request, user data) -> bytes delivered; fewer than wanted when the source has ended,
// after which it is not asked again.
using qmoDecompressionReadCallback = int32_t (*)(qmoDecompressionReadInfo* request, void* userData);

// Algorithms a stream is opened for.
enum qmoCompressionAlgorithms : uint32_t {
  QMO_COMPRESSION_ANY = 0,
  QMO_COMPRESSION_STORED = 1,
  QMO_COMPRESSION_ZLIB = 2,
  QMO_COMPRESSION_GZIP = 3,
  QMO_COMPRESSION_LZMA = 4,
  QMO_COMPRESSION_ALGORITHMS = 5,
};

// Error codes of the module (device 21) beyond the common ones; they are also the
// status a stream keeps once it has failed or ended.
enum qmoCompressionError : int32_t {
  QMO_COMPRESSION_ERR_DATA = 1000,  // wrong algorithm, corrupt or cut-short data
  QMO_COMPRESSION_ERR_END = 1002,   // the end of stored data
};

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
