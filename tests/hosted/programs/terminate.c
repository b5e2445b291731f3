/* Keeps yielding until a quit is requested, and counts the exit callbacks it gets. Its
 * error dialog tells the script that it runs. Built with TERMINATE_IGNORES_QUIT it looks
 * at no quit request and never returns. */
#include "quillon/quillon.h"
#include "say.h"

static volatile int exits;

int main(void) {
  qmoDeviceRegister(QMO_DEVICE_CALLBACK_EXIT, countCall, (void*)&exits);
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "terminate: ready");
#ifdef TERMINATE_IGNORES_QUIT
  for (;;) qmoDeviceYield(10);
#else
  for (int i = 0; i < 6000 && !qmoDeviceCheckQuitRequest(); ++i) qmoDeviceYield(10);
#endif
  qmoDebugOutputString(qmoDeviceCheckQuitRequest() ? "terminate: quit requested" : "terminate: no quit request");
  say("terminate: exit callbacks", 1, (int32_t)exits);
  return 0;
}
