// The whole-buffer call: one stream over a block of memory, read into the caller's
// buffer or into one grown in the application heaps.
#include <cstring>

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "services/compression/compression_internal.h"

namespace quillon::compression {

namespace {

struct MemorySource {
  const uint8_t* next;
  uint32_t left;
};

int32_t readMemory(qmoDecompressionReadInfo* request, void* userData) {
  auto* m = static_cast<MemorySource*>(userData);
  const uint32_t n = request->wanted < m->left ? request->wanted : m->left;
  std::memcpy(reinterpret_cast<void*>(request->buffer), m->next, n);
  m->next += n;
  m->left -= n;
  return int32_t(n);
}

// Reads into to[*filled..capacity) until it is full or the data has ended. False when
// the stream failed; the end of stored data is its ordinary end.
bool readInto(int32_t handle, uint8_t* to, uint32_t capacity, uint32_t* filled, bool* ended) noexcept {
  while (*filled < capacity) {
    uint32_t length = capacity - *filled;
    if (qmoCompressionDecompRead(handle, to + *filled, &length) != QMO_SUCCESS) {
      *ended = true;
      return streamOf(handle)->status == QMO_COMPRESSION_ERR_END;
    }
    if (length == 0) {
      *ended = true;
      return true;
    }
    *filled += length;
  }
  return true;
}

}  // namespace

}  // namespace quillon::compression

using namespace quillon::compression;

extern "C" qmoResult qmoCompressionDecomp(const void* source, uint32_t sourceLength, void** destination,
                                          uint32_t* destinationLength, int32_t algorithm) noexcept {
  if (!qmoDeviceIsInitialised(QMO_MODULE_COMPRESSION)) {
    setError(QMO_ERR_NOT_INITIALISED, 1);
    return QMO_FAILURE;
  }
  if (source == nullptr || destination == nullptr || destinationLength == nullptr || uint32_t(algorithm) >= 5 ||
      (*destination != nullptr && *destinationLength == 0) || sourceLength == 0) {
    setError(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  MemorySource memory{static_cast<const uint8_t*>(source), sourceLength};
  const int32_t handle = open(uint32_t(algorithm), readMemory, &memory, true);
  bool ok = handle != 0, ended = false;
  uint8_t* out = static_cast<uint8_t*>(*destination);
  const bool grown = out == nullptr;
  uint32_t filled = 0;
  if (ok && !grown) {
    ok = readInto(handle, out, *destinationLength, &filled, &ended);
  } else if (ok) {
    uint64_t capacity = 0;
    // Grows by at least half each pass, so the passes grow with the logarithm of the size.
    while (ok && !ended) {
      const uint64_t next = capacity == 0 ? sourceLength : grownSize(capacity);
      void* bigger = next == 0 ? nullptr : qmoRealloc(out, size_t(next));
      if (bigger == nullptr) {
        setError(QMO_ERR_NO_MEMORY, 1);
        ok = false;
        break;
      }
      out = static_cast<uint8_t*>(bigger);
      capacity = next;
      ok = readInto(handle, out, uint32_t(capacity), &filled, &ended);
    }
    if (ok && filled > 0 && filled < capacity) {
      if (void* fitted = qmoRealloc(out, filled); fitted != nullptr) out = static_cast<uint8_t*>(fitted);
    }
  }
  if (handle != 0) qmoCompressionDecompFinal(handle);
  if (!ok) {
    if (grown && out != nullptr) qmoFree(out);
    *destination = nullptr;
    *destinationLength = 0;
    return QMO_FAILURE;
  }
  *destination = out;
  *destinationLength = filled;
  return QMO_SUCCESS;
}
