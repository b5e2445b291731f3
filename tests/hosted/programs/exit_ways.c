/* Ends its run in a way other than main's return or its own qmoDeviceExit, chosen when
 * it is built (EXIT_WAY): 1 the main thread sets its exit value (0x1FE, of which the run
 * keeps the low byte, -2) and leaves through the thread extension's exit; 2 a second
 * thread calls qmoDeviceExit(5) while the main thread yields for ever. Should the main
 * thread still run a minute later, it says so and ends with 0. */
#include "say.h"

#ifndef EXIT_WAY
#define EXIT_WAY 1
#endif

static qmoThreadExt th;

#if EXIT_WAY == 2
static uint64_t leaveFromHere(void* argument) {
  (void)argument;
  qmoDebugOutputString("exit ways: the second thread leaves with 5");
  qmoDeviceExit(5);
}
#endif

int main(void) {
  if (qmoExtGet(QMO_THREAD_EXT_NAME, &th, sizeof th) != QMO_SUCCESS) return 1;
#if EXIT_WAY == 1
  say("exit ways: set 0x1FE, result", 1, qmoDeviceSetInt(QMO_DEVICE_EXIT_VALUE, 0x1FE));
  th.exit(7);
#else
  if (th.create(leaveFromHere, NULL, NULL, 0, NULL) == 0) return 2;
  for (int i = 0; i < 60; ++i) qmoDeviceYield(1000);
#endif
  qmoDebugOutputString("exit ways: the main thread still runs");
  return 0;
}
