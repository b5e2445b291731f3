// LZMA-alone streams through liblzma's own decoder.
#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "services/compression/compression_platform.h"

struct qmoLzmaDecoder {
  lzma_stream stream;
  lzma_allocator allocator;
  qmoLzmaAllocator source;
  uint8_t header[13];
  uint32_t headerHave;
  uint64_t size;      // from the header; UINT64_MAX when it is not given
  uint64_t produced;
};

namespace {

void* allocate(void* opaque, size_t count, size_t size) {
  auto* d = static_cast<qmoLzmaDecoder*>(opaque);
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return d->source.alloc(d->source.opaque, count * size);
}

void release(void* opaque, void* block) {
  auto* d = static_cast<qmoLzmaDecoder*>(opaque);
  if (block != nullptr) d->source.free(d->source.opaque, block);
}

}  // namespace

extern "C" {

qmoLzmaDecoder* qmoCompressionLzmaCreate_platform(const qmoLzmaAllocator* allocator) noexcept {
  void* block = allocator->alloc(allocator->opaque, sizeof(qmoLzmaDecoder));
  if (block == nullptr) return nullptr;
  auto* d = new (block) qmoLzmaDecoder{};
  d->stream = LZMA_STREAM_INIT;
  d->source = *allocator;
  d->allocator = lzma_allocator{allocate, release, d};
  d->stream.allocator = &d->allocator;
  // The detection has bounded the dictionary to 9 MiB, so no memory limit is needed.
  if (lzma_alone_decoder(&d->stream, UINT64_MAX) != LZMA_OK) {
    lzma_end(&d->stream);
    allocator->free(allocator->opaque, d);
    return nullptr;
  }
  return d;
}

// The decoder is given the header with its size marked unknown and the size is kept
// here: liblzma then decodes up to an end mark, and the output stops at the size (a
// stream may end either way). This also keeps clear of liblzma's own handling of an end
// mark after a known size, which refuses sound data when the input arrives in pieces.
qmoLzmaStep qmoCompressionLzmaDecode_platform(qmoLzmaDecoder* d, const uint8_t* in, size_t* inLength, uint8_t* out,
                                              size_t* outLength, bool inputEnded) noexcept {
  lzma_stream& s = d->stream;
  size_t used = 0;
  const size_t outRoom = *outLength;
  *outLength = 0;
  if (d->headerHave < sizeof d->header) {
    used = std::min(*inLength, sizeof d->header - d->headerHave);
    std::memcpy(d->header + d->headerHave, in, used);
    d->headerHave += uint32_t(used);
    if (d->headerHave < sizeof d->header) {
      *inLength = used;
      return inputEnded ? QMO_LZMA_CORRUPT : QMO_LZMA_MORE;
    }
    uint64_t size = 0;
    for (int i = 12; i >= 5; --i) size = size << 8 | d->header[i];
    d->size = size;
    uint8_t patched[13];
    std::memcpy(patched, d->header, 5);
    std::memset(patched + 5, 0xFF, 8);
    // No match reaches further back than the output's own length: a dictionary larger
    // than that is never used, and is not allocated.
    const uint32_t dictionary = d->header[1] | uint32_t(d->header[2]) << 8 | uint32_t(d->header[3]) << 16 |
                                uint32_t(d->header[4]) << 24;
    const uint64_t needed = std::max<uint64_t>(size, 4096);
    if (needed < dictionary)
      for (int i = 0; i < 4; ++i) patched[1 + i] = uint8_t(needed >> (8 * i));
    // liblzma takes no input while it has no output room; the header alone makes none.
    uint8_t none;
    s.next_in = patched;
    s.avail_in = sizeof patched;
    s.next_out = &none;
    s.avail_out = 1;
    const lzma_ret r = lzma_code(&s, LZMA_RUN);
    if (r == LZMA_MEM_ERROR) return QMO_LZMA_NO_MEMORY;
    if (r != LZMA_OK || s.avail_in != 0 || s.avail_out != 1) return QMO_LZMA_CORRUPT;
  }
  const uint64_t left = d->size - d->produced;
  if (left == 0) {
    *inLength = used;
    return QMO_LZMA_END;
  }
  s.next_in = in + used;
  s.avail_in = *inLength - used;
  s.next_out = out;
  s.avail_out = std::min<uint64_t>(outRoom, left);
  const size_t room = s.avail_out;
  const lzma_ret r = lzma_code(&s, inputEnded ? LZMA_FINISH : LZMA_RUN);
  *inLength -= s.avail_in;
  *outLength = room - s.avail_out;
  d->produced += *outLength;
  if (d->produced == d->size) return QMO_LZMA_END;
  switch (r) {
    // An end mark before the size given is data cut short or damaged.
    case LZMA_STREAM_END: return d->size == UINT64_MAX ? QMO_LZMA_END : QMO_LZMA_CORRUPT;
    case LZMA_OK: return QMO_LZMA_MORE;
    // Without input to come, a step that makes no progress means the data was cut short.
    case LZMA_BUF_ERROR: return inputEnded ? QMO_LZMA_CORRUPT : QMO_LZMA_MORE;
    case LZMA_MEM_ERROR: return QMO_LZMA_NO_MEMORY;
    default: return QMO_LZMA_CORRUPT;
  }
}

void qmoCompressionLzmaDestroy_platform(qmoLzmaDecoder* d) noexcept {
  if (d == nullptr) return;
  lzma_end(&d->stream);
  const qmoLzmaAllocator source = d->source;
  d->~qmoLzmaDecoder();
  source.free(source.opaque, d);
}

}  // extern "C"
