// Feeds arbitrary bytes to the JPEG decoder behind the still-image play: reading the
// size and decoding, scaled to a small bitmap, must fail cleanly or fill it whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/video/video_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 262144) return 0;
  uint32_t width = 0, height = 0;
  const bool sized = quillon::video::jpegReadSize(data, size, &width, &height);
  if (sized && (width == 0 || height == 0)) std::abort();
  constexpr uint32_t kW = 7, kH = 5;
  std::vector<uint8_t> out(size_t(kW) * kH * 4, 0);
  const bool decoded = quillon::video::jpegDecodeRGBA(data, size, kW, kH, out.data());
  if (decoded && !sized) std::abort();
  if (decoded)
    for (size_t i = 3; i < out.size(); i += 4)
      if (out[i] != 255) std::abort();
  return 0;
}
