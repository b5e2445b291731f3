/* Leaves through qmoDeviceExit with 255, which the run reports as -1; built again
 * (EXIT_VALUE) with 300, of which the run keeps the low byte, 44, and with 127 and 128,
 * either side of the values that show as negative; with EXIT_RETURN it returns the value
 * from main instead. First it reads the exit value handed on by a program before it
 * (none: 0), before and after setting its own, which qmoDeviceExit then replaces. */
#include "say.h"

#ifndef EXIT_VALUE
#define EXIT_VALUE 255
#endif
#define EXIT_TEXT(v) #v
#define EXIT_STRING(v) EXIT_TEXT(v)

int main(void) {
  const int32_t before = qmoDeviceGetInt(QMO_DEVICE_EXIT_VALUE);
  const qmoResult set = qmoDeviceSetInt(QMO_DEVICE_EXIT_VALUE, 9);
  say("exit: handed on, set, read after setting 9", 3, before, set, qmoDeviceGetInt(QMO_DEVICE_EXIT_VALUE));
#ifdef EXIT_RETURN
  qmoDebugOutputString("exit: returning " EXIT_STRING(EXIT_VALUE));
  return EXIT_VALUE;
#else
  qmoDebugOutputString("exit: leaving with " EXIT_STRING(EXIT_VALUE));
  qmoDeviceExit(EXIT_VALUE);
#endif
}
