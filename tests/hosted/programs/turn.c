/* Shows frames until the device is turned to landscape, then ten more, and ends: the
 * pictures of its last frames show the screen turned, whenever the turn came. Gives up
 * after 6000 frames. */
#include "quillon/quillon.h"
#include "say.h"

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
  const uint32_t colour = qmoSurfaceConvertRGB(32, 64, 160);
  int32_t after = -1, frame = 0;
  for (; frame < 6000 && after < 10; ++frame) {
    fill(colour);
    qmoSurfaceShow();
    if (after >= 0)
      ++after;
    else if (qmoSurfaceGetInt(QMO_SURFACE_WIDTH) > qmoSurfaceGetInt(QMO_SURFACE_HEIGHT))
      after = 0;
    qmoDeviceYield(16);
  }
  say("turn: turned, surface", 3, (int32_t)(after >= 0), qmoSurfaceGetInt(QMO_SURFACE_WIDTH),
      qmoSurfaceGetInt(QMO_SURFACE_HEIGHT));
  return 0;
}
