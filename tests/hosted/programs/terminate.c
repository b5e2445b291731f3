/* Keeps yielding until a quit is requested. Its error dialog tells the script that it
 * runs. */
#include "quillon/quillon.h"

int main(void) {
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "terminate: ready");
  for (int i = 0; i < 6000 && !qmoDeviceCheckQuitRequest(); ++i) qmoDeviceYield(10);
  qmoDebugOutputString(qmoDeviceCheckQuitRequest() ? "terminate: quit requested" : "terminate: no quit request");
  return 0;
}
