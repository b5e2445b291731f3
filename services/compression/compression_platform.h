// The platform half of the compression module: the system's LZMA-alone decoder.
#pragma once

#include <cstddef>
#include <cstdint>

struct qmoLzmaDecoder;

// How one decoding step ended.
enum qmoLzmaStep : int32_t {
  QMO_LZMA_MORE = 0,      // needs more input or more output room
  QMO_LZMA_END = 1,       // the end mark, or as many bytes as the header gives
  QMO_LZMA_CORRUPT = 2,   // bad data, or the input ended before the end
  QMO_LZMA_NO_MEMORY = 3,
};

// The allocator the decoder takes its memory from.
struct qmoLzmaAllocator {
  void* (*alloc)(void* opaque, size_t size) noexcept;
  void (*free)(void* opaque, void* block) noexcept;
  void* opaque;
};

extern "C" {

// A decoder that reads the 13-byte header itself; null when memory ran out.
qmoLzmaDecoder* qmoCompressionLzmaCreate_platform(const qmoLzmaAllocator* allocator) noexcept;
// Decodes from in[0..*inLength) into out[0..*outLength); both lengths come back as the
// bytes used and produced. `inputEnded` says no input follows what is given.
qmoLzmaStep qmoCompressionLzmaDecode_platform(qmoLzmaDecoder* decoder, const uint8_t* in, size_t* inLength,
                                              uint8_t* out, size_t* outLength, bool inputEnded) noexcept;
void qmoCompressionLzmaDestroy_platform(qmoLzmaDecoder* decoder) noexcept;

}  // extern "C"
