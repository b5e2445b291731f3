/* Reports the pause and unpause callbacks of device 0 while the script takes the
 * application round its states three times: a resign and a become-active; to the
 * background and straight back to active; to the background, to the foreground and to
 * active. Its error dialog tells the script that the callbacks are registered. */
#include "quillon/quillon.h"
#include "say.h"

static volatile int paused;
static volatile int unpaused;

static int32_t onPause(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  say("lifecycle: pause", 1, (int32_t)++paused);
  return 0;
}

static int32_t onUnpause(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  ++unpaused;
  say(unpaused == paused ? "lifecycle: unpause after pause" : "lifecycle: unpause without pause", 1, (int32_t)unpaused);
  return 0;
}

int main(void) {
  qmoDeviceRegister(QMO_DEVICE_CALLBACK_PAUSE, onPause, 0);
  qmoDeviceRegister(QMO_DEVICE_CALLBACK_UNPAUSE, onUnpause, 0);
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "lifecycle: ready");
  for (int i = 0; i < 6000 && unpaused < 3; ++i) qmoDeviceYield(10);
  qmoDebugOutputString(unpaused == 3 ? "lifecycle: done" : "lifecycle: not unpaused three times");
  return 0;
}
