/* Leaves through qmoDeviceExit with 255, which the run reports as -1; built again
 * (EXIT_VALUE) with 300, of which the run keeps the low byte, 44. */
#include "quillon/quillon.h"

#ifndef EXIT_VALUE
#define EXIT_VALUE 255
#endif

int main(void) {
  qmoDebugOutputString(EXIT_VALUE == 255 ? "exit: leaving with 255" : "exit: leaving with 300");
  qmoDeviceExit(EXIT_VALUE);
}
