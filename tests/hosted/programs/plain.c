/* Returns at once: the run ends with 0. */
#include "quillon/quillon.h"

int main(void) {
  qmoDebugOutputString("plain: running");
  qmoDeviceYield(0);
  return 0;
}
