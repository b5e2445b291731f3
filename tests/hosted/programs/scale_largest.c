/* Run with the largest display scale factor the settings take: says the surface's size
 * and pixel type, shows three frames and says whether a show failed. */
#include "quillon/quillon.h"
#include "say.h"

int main(void) {
  say("scale: surface width, height, pitch", 3, qmoSurfaceGetInt(QMO_SURFACE_WIDTH), qmoSurfaceGetInt(QMO_SURFACE_HEIGHT),
      qmoSurfaceGetInt(QMO_SURFACE_PITCH));
  for (int i = 0; i < 3; ++i) {
    unsigned char* pixels = (unsigned char*)qmoSurfacePtr();
    if (pixels != 0) pixels[0] = 0xff;
    qmoSurfaceShow();
    qmoDeviceYield(0);
  }
  say("scale: shown, error", 1, (int32_t)qmoSurfaceGetError());
  return 0;
}
