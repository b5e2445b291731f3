// LZMA-alone streams: the decoder's memory, its input buffer, and reads.
#include "core/device/device.h"
#include "core/memory/memory.h"
#include "services/compression/compression_internal.h"

namespace quillon::compression {

namespace {

// The decoder's memory comes from the application heaps while a hosted program runs.
void* allocate(void* opaque, size_t size) noexcept {
  const auto* s = static_cast<const qmoDecompressionStruct*>(opaque);
  return s->lzmaFromAppHeaps ? qmoMalloc(size) : qmoMallocOS(size, 0);
}

// Application-heap memory is gone with the heaps once the program has stopped.
void release(void* opaque, void* block) noexcept {
  const auto* s = static_cast<const qmoDecompressionStruct*>(opaque);
  if (!s->lzmaFromAppHeaps)
    qmoFreeOS(block);
  else if (qmoDeviceAppIsRunning())
    qmoFree(block);
}

}  // namespace

bool lzmaSetUp(qmoDecompressionStruct& s) noexcept {
  s.lzma = 1;
  s.lzmaFromAppHeaps = qmoDeviceAppIsRunning() ? 1 : 0;
  const qmoLzmaAllocator allocator{allocate, release, &s};
  s.lzmaState = qmoCompressionLzmaCreate_platform(&allocator);
  if (s.lzmaState != nullptr) s.lzmaInput = static_cast<uint8_t*>(allocate(&s, QMO_COMPRESSION_LZMA_INPUT));
  if (s.lzmaState == nullptr || s.lzmaInput == nullptr) {
    setError(QMO_ERR_NO_MEMORY, 1);
    lzmaRelease(s);
    return false;
  }
  return true;
}

void lzmaRelease(qmoDecompressionStruct& s) noexcept {
  qmoCompressionLzmaDestroy_platform(s.lzmaState);
  if (s.lzmaInput != nullptr) release(&s, s.lzmaInput);
  s.lzmaState = nullptr;
  s.lzmaInput = nullptr;
  s.lzma = 0;
}

qmoResult lzmaRead(qmoDecompressionStruct& s, uint8_t* to, uint32_t* length) noexcept {
  const uint32_t wanted = *length;
  uint32_t produced = 0;
  *length = 0;
  while (!s.lzmaFinished && produced < wanted) {
    if (s.lzmaInputLeft == 0 && !s.inputEnded) {
      s.lzmaInputLeft = takeInput(s, s.lzmaInput, QMO_COMPRESSION_LZMA_INPUT);
      s.lzmaInputPosition = 0;
    }
    size_t used = s.lzmaInputLeft, made = wanted - produced;
    const qmoLzmaStep step = qmoCompressionLzmaDecode_platform(s.lzmaState, s.lzmaInput + s.lzmaInputPosition, &used,
                                                               to + produced, &made, s.inputEnded != 0);
    s.lzmaInputPosition += uint32_t(used);
    s.lzmaInputLeft -= uint32_t(used);
    produced += uint32_t(made);
    if (step == QMO_LZMA_END) {
      s.lzmaFinished = 1;
    } else if (step == QMO_LZMA_NO_MEMORY) {
      fail(s, QMO_ERR_NO_MEMORY);
      return QMO_FAILURE;
    } else if (step == QMO_LZMA_CORRUPT || (s.inputEnded && s.lzmaInputLeft == 0 && used == 0 && made == 0)) {
      // Bad data, or input that ended before the end mark or the size the header gives.
      fail(s, QMO_COMPRESSION_ERR_DATA);
      return QMO_FAILURE;
    }
  }
  *length = produced;
  return QMO_SUCCESS;
}

}  // namespace quillon::compression
