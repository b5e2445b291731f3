// Shared inside the compression module: one stream's record, the module globals, and
// the steps the stream kinds share.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "services/compression/compression.h"
#include "services/compression/compression_platform.h"

inline constexpr uint32_t QMO_COMPRESSION_INFLATE_INPUT = 2048;
inline constexpr uint32_t QMO_COMPRESSION_LZMA_INPUT = 512 * 1024;
inline constexpr uint32_t QMO_COMPRESSION_PEEK = 13;

// Where the gzip wrapper around a raw inflate stream stands.
enum qmoGzipPhase : uint8_t {
  QMO_GZIP_HEADER = 0,   // the fixed ten bytes and the optional fields are being read
  QMO_GZIP_BODY = 1,     // deflate data
  QMO_GZIP_TRAILER = 2,  // CRC-32 and length
  QMO_GZIP_DONE = 3,
};

// The gzip header and trailer, read a byte at a time so that no field depends on where
// the input buffer was cut.
struct qmoGzipState {
  uint32_t crc;        // of the output so far; during the header, of the header
  uint32_t size;       // output bytes modulo 2^32
  uint32_t fieldLeft;  // bytes still to skip of the current field
  uint8_t phase;
  uint8_t step;        // which header field is being read
  uint8_t flags;
  uint8_t have;        // bytes collected in `bytes`
  uint8_t bytes[10];
};
static_assert(sizeof(qmoGzipState) == 28 && offsetof(qmoGzipState, bytes) == 16);

// One stream.
struct qmoDecompressionStruct {
  z_stream zlib;
  uint32_t status;  // 0 usable; 1000, 1002 or 6 once it has failed or ended
  uint8_t input[QMO_COMPRESSION_INFLATE_INPUT];
  qmoDecompressionReadCallback read;
  void* userData;
  uint32_t gzipHeaderPending;
  uint32_t algorithm;
  uint8_t inputEnded;  // the source delivered less than it was asked for
  uint8_t directCall;  // the callback is the runtime's own, called without the boundary
  uint8_t peek[QMO_COMPRESSION_PEEK];
  uint32_t peekPosition;
  uint32_t peekLeft;
  uint8_t lzma;
  qmoLzmaDecoder* lzmaState;
  uint8_t* lzmaInput;
  uint32_t lzmaInputPosition;
  uint32_t lzmaInputLeft;
  uint8_t lzmaFinished;
  uint8_t lzmaFromAppHeaps;
  // A callback of the stream is running: the stream takes no read or final meanwhile.
  uint8_t busy;
  // Finalised from inside its own callback: closed when the callback returns.
  uint8_t closing;
  uint8_t inflateEnded;  // the inflate stream reached its end
  qmoGzipState gzip;
};
static_assert(sizeof(z_stream) == 112);
static_assert(offsetof(qmoDecompressionStruct, status) == 112 && offsetof(qmoDecompressionStruct, input) == 116);
static_assert(offsetof(qmoDecompressionStruct, read) == 2168 && offsetof(qmoDecompressionStruct, userData) == 2176);
static_assert(offsetof(qmoDecompressionStruct, gzipHeaderPending) == 2184);
static_assert(offsetof(qmoDecompressionStruct, algorithm) == 2188);
static_assert(offsetof(qmoDecompressionStruct, inputEnded) == 2192);
static_assert(offsetof(qmoDecompressionStruct, peek) == 2194 && offsetof(qmoDecompressionStruct, peekPosition) == 2208);
static_assert(offsetof(qmoDecompressionStruct, peekLeft) == 2212 && offsetof(qmoDecompressionStruct, lzma) == 2216);
static_assert(offsetof(qmoDecompressionStruct, lzmaState) == 2224);
static_assert(offsetof(qmoDecompressionStruct, lzmaInput) == 2232);
static_assert(offsetof(qmoDecompressionStruct, lzmaInputLeft) == 2244);
static_assert(offsetof(qmoDecompressionStruct, lzmaFinished) == 2248 && offsetof(qmoDecompressionStruct, busy) == 2250);
static_assert(offsetof(qmoDecompressionStruct, gzip) == 2256 && sizeof(qmoDecompressionStruct) == 2288);

struct qmoCompressionSlot {
  uint8_t inUse;
  qmoDecompressionStruct stream;
};
static_assert(offsetof(qmoCompressionSlot, stream) == 8 && sizeof(qmoCompressionSlot) == 2296);

// The module globals (globals number 21).
struct qmoCompressionGlobals {
  qmoCompressionSlot slots[QMO_COMPRESSION_STREAMS];
  uint64_t rotation;  // the next slot search starts at this mod 4
};
static_assert(offsetof(qmoCompressionGlobals, rotation) == 9184 && sizeof(qmoCompressionGlobals) == 9192);

extern qmoCompressionGlobals g_qmoCompressionGlobals;

namespace quillon::compression {

void setError(int32_t code, int32_t priority) noexcept;
// Records the failure on the stream and in the error slot.
void fail(qmoDecompressionStruct& s, uint32_t code) noexcept;

// Up to `wanted` bytes of input: first the bytes kept by the detection, then one ask of
// the source for the rest. Fewer than `wanted` only when the source has ended (or the
// stream was closed meanwhile).
uint32_t takeInput(qmoDecompressionStruct& s, uint8_t* to, uint32_t wanted) noexcept;

// Opens a stream; `direct` says the callback is the runtime's own. A handle, or 0.
int32_t open(uint32_t algorithm, qmoDecompressionReadCallback read, void* userData, bool direct) noexcept;
// The stream of an open handle, or null.
qmoDecompressionStruct* streamOf(int32_t handle) noexcept;

// The next size of a growing output buffer: at least half as much again and at least
// 4 KiB more, at most 4 GiB - 1; 0 when a buffer of `size` bytes cannot grow.
uint64_t grownSize(uint64_t size) noexcept;

// LZMA-alone streams.
bool lzmaSetUp(qmoDecompressionStruct& s) noexcept;
qmoResult lzmaRead(qmoDecompressionStruct& s, uint8_t* to, uint32_t* length) noexcept;
void lzmaRelease(qmoDecompressionStruct& s) noexcept;

// zlib and gzip streams.
bool inflateSetUp(qmoDecompressionStruct& s, uint32_t algorithm) noexcept;
qmoResult inflateRead(qmoDecompressionStruct& s, uint8_t* to, uint32_t* length) noexcept;
void inflateRelease(qmoDecompressionStruct& s) noexcept;

}  // namespace quillon::compression
