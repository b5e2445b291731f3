/* Shows twelve frames, each filled with a colour of its number (red n * 16, blue
 * 255 - n * 16), one millisecond apart, and ends right after the last. */
#include "quillon/quillon.h"

static void fill(uint32_t colour) {
  uint8_t* pixels = (uint8_t*)qmoSurfacePtr();
  const int32_t width = qmoSurfaceGetInt(QMO_SURFACE_WIDTH), height = qmoSurfaceGetInt(QMO_SURFACE_HEIGHT);
  const int32_t pitch = qmoSurfaceGetInt(QMO_SURFACE_PITCH);
  const int32_t bytes = QMO_SURFACE_PIXEL_BYTES((uint32_t)qmoSurfaceGetInt(QMO_SURFACE_PIXEL_TYPE));
  if (pixels == 0 || (bytes != 2 && bytes != 4)) return;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      if (bytes == 2)
        ((uint16_t*)(pixels + y * pitch))[x] = (uint16_t)colour;
      else
        ((uint32_t*)(pixels + y * pitch))[x] = colour;
    }
}

int main(void) {
  for (int32_t n = 1; n <= 12; ++n) {
    fill(qmoSurfaceConvertRGB(n * 16, 0, 255 - n * 16));
    qmoSurfaceShow();
    if (n < 12) qmoDeviceYield(1);
  }
  return 0;
}
