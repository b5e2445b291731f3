/* Leaves through qmoDeviceExit with 255, which the run reports as -1. */
#include "quillon/quillon.h"

int main(void) {
  qmoDebugOutputString("exit: leaving with 255");
  qmoDeviceExit(255);
}
