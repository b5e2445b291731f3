// LZMA-alone streams through liblzma's own decoder.
#include <lzma.h>

#include <cstring>
#include <new>

#include "services/compression/compression_platform.h"

struct qmoLzmaDecoder {
  lzma_stream stream;
  lzma_allocator allocator;
  qmoLzmaAllocator source;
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

qmoLzmaStep qmoCompressionLzmaDecode_platform(qmoLzmaDecoder* d, const uint8_t* in, size_t* inLength, uint8_t* out,
                                              size_t* outLength, bool inputEnded) noexcept {
  lzma_stream& s = d->stream;
  s.next_in = in;
  s.avail_in = *inLength;
  s.next_out = out;
  s.avail_out = *outLength;
  const lzma_ret r = lzma_code(&s, inputEnded ? LZMA_FINISH : LZMA_RUN);
  *inLength -= s.avail_in;
  *outLength -= s.avail_out;
  switch (r) {
    case LZMA_STREAM_END: return QMO_LZMA_END;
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
