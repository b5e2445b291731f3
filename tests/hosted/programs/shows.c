/* Shows twelve frames, each filled with a colour of its number (red n * 16, blue
 * 255 - n * 16), one millisecond apart, and ends right after the last. */
#include "quillon/quillon.h"
#include "fill.h"

int main(void) {
  for (int32_t n = 1; n <= 12; ++n) {
    fill(qmoSurfaceConvertRGB(n * 16, 0, 255 - n * 16));
    qmoSurfaceShow();
    if (n < 12) qmoDeviceYield(1);
  }
  return 0;
}
