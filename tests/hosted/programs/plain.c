/* Writes a file on the drive "ram://" and returns: the run ends with 0. */
#include "quillon/quillon.h"

int main(void) {
  qmoDebugOutputString("plain: running");
  const qmoFile f = qmoFileOpen("ram://plain.sav", "wb");
  if (f != 0) {
    qmoFileWrite("plain", 5, 1, f);
    qmoFileClose(f);
  }
  qmoDeviceYield(0);
  return 0;
}
