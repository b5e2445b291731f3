/* Says the surface in pixels and the screen in points, shows frames until the device is
 * turned to landscape, then ten more, and ends saying them again: the pictures of its
 * last frames show the screen turned, whenever the turn came. Gives up after 6000
 * frames. */
#include "quillon/quillon.h"
#include "fill.h"
#include "say.h"

int main(void) {
  const uint32_t colour = qmoSurfaceConvertRGB(32, 64, 160);
  int32_t after = -1, frame = 0;
  say("turn: upright surface, screen in points", 4, qmoSurfaceGetInt(QMO_SURFACE_WIDTH),
      qmoSurfaceGetInt(QMO_SURFACE_HEIGHT), qmoSurfaceGetInt(QMO_SURFACE_DEVICE_WIDTH),
      qmoSurfaceGetInt(QMO_SURFACE_DEVICE_HEIGHT));
  for (; frame < 6000 && after < 10; ++frame) {
    fill(colour);
    qmoSurfaceShow();
    if (after >= 0)
      ++after;
    else if (qmoSurfaceGetInt(QMO_SURFACE_WIDTH) > qmoSurfaceGetInt(QMO_SURFACE_HEIGHT))
      after = 0;
    qmoDeviceYield(16);
  }
  say("turn: turned, surface, screen in points, OS orientation", 6, (int32_t)(after >= 0),
      qmoSurfaceGetInt(QMO_SURFACE_WIDTH), qmoSurfaceGetInt(QMO_SURFACE_HEIGHT),
      qmoSurfaceGetInt(QMO_SURFACE_DEVICE_WIDTH), qmoSurfaceGetInt(QMO_SURFACE_DEVICE_HEIGHT),
      qmoSurfaceGetInt(QMO_SURFACE_OS_ORIENTATION));
  return 0;
}
