// 32-bit BGRA to 16-bit 5-6-5 pixels.
#include <cstring>

#include "media/camera/camera.h"

void qmoCameraConvertTo565(const uint8_t* source, uint32_t bytesPerRow, uint32_t width, uint32_t height,
                           uint16_t* out) noexcept {
  for (uint32_t y = 0; y < height; ++y) {
    // Rows are bytesPerRow apart: a row may carry padding past its pixels.
    const uint8_t* p = source + size_t(y) * bytesPerRow;
    uint16_t* to = out + size_t(y) * width;
    for (uint32_t x = 0; x < width; ++x, p += 4)
      to[x] = uint16_t((p[2] & 0xF8) << 8 | (p[1] & 0xFC) << 3 | p[0] >> 3);
  }
}
