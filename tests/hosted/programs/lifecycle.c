/* Reports the pause and unpause callbacks of device 0 around a resign and become
 * active. Its error dialog tells the script that the callbacks are registered. */
#include "quillon/quillon.h"

static volatile int paused;
static volatile int unpaused;

static int32_t onPause(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  ++paused;
  qmoDebugOutputString("lifecycle: pause");
  return 0;
}

static int32_t onUnpause(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  ++unpaused;
  qmoDebugOutputString(paused ? "lifecycle: unpause after pause" : "lifecycle: unpause without pause");
  return 0;
}

int main(void) {
  qmoDeviceRegister(QMO_DEVICE_CALLBACK_PAUSE, onPause, 0);
  qmoDeviceRegister(QMO_DEVICE_CALLBACK_UNPAUSE, onUnpause, 0);
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "lifecycle: ready");
  for (int i = 0; i < 6000 && !unpaused; ++i) qmoDeviceYield(10);
  qmoDebugOutputString(unpaused ? "lifecycle: done" : "lifecycle: no unpause came");
  return 0;
}
