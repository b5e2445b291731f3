// Feeds arbitrary data to the whole-buffer call and to a stream read in small pieces
// from a source that answers what it is asked until its end. Results must be 0 or 1, a
// failure must hand back no buffer (refused arguments leave it as it was), and every
// stream slot must be free again afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/device/device.h"
#include "services/compression/compression.h"
#include "services/compression/compression_internal.h"
#include "tests/fuzz/fuzz_runtime.h"

namespace {

[[noreturn]] void fail() { std::abort(); }

struct Source {
  const uint8_t* data;
  size_t size;
  size_t at;
};

int32_t readSource(qmoDecompressionReadInfo* request, void* self) {
  auto& p = *static_cast<Source*>(self);
  size_t n = request->wanted;
  if (n > p.size - p.at) n = p.size - p.at;
  std::memcpy(reinterpret_cast<void*>(request->buffer), p.data + p.at, n);
  p.at += n;
  return int32_t(n);
}

void wholeBuffer(const uint8_t* data, size_t size, int32_t algorithm, uint32_t capacity) {
  std::vector<uint8_t> out(capacity);
  void* to = out.data();
  uint32_t length = capacity;
  const qmoResult r = qmoCompressionDecomp(data, uint32_t(size), &to, &length, algorithm);
  if (r == QMO_SUCCESS && (to != out.data() || length > capacity)) fail();
  // Refused arguments leave the destination as it was; any later failure clears it.
  if (algorithm >= 5 && (r != QMO_FAILURE || to != out.data() || length != capacity)) fail();
  if (algorithm < 5 && r == QMO_FAILURE && (to != nullptr || length != 0)) fail();
  if (r != QMO_SUCCESS && r != QMO_FAILURE) fail();
}

void stream(const uint8_t* data, size_t size, int32_t algorithm, size_t piece) {
  Source source{data, size, 0};
  const int32_t h = qmoCompressionDecompInit(algorithm, readSource, &source);
  if (h < 0 || h > QMO_COMPRESSION_STREAMS) fail();
  if (h == 0) return;
  uint8_t out[16];
  for (size_t total = 0; total < (1u << 16);) {
    uint32_t length = uint32_t(piece);
    if (qmoCompressionDecompRead(h, out, &length) != QMO_SUCCESS) break;
    if (length > piece) fail();
    if (length == 0) break;
    total += length;
  }
  if (qmoCompressionDecompFinal(h) != QMO_SUCCESS) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quillon::fuzz::startRuntimeOnce(QMO_MODULE_COMPRESSION);
  if (size < 3 || size > 65536) return 0;
  const int32_t algorithm = data[0] % 6;  // 5 is refused
  const size_t piece = data[1] % 16 + 1;
  const uint32_t capacity = 1u << (data[1] >> 4);  // 1 byte to 32 KiB
  data += 2;
  size -= 2;
  wholeBuffer(data, size, algorithm, capacity);
  stream(data, size, algorithm, piece);
  for (const qmoCompressionSlot& slot : g_qmoCompressionGlobals.slots)
    if (slot.inUse) fail();
  return 0;
}
