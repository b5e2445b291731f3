/* Reports the pause and unpause callbacks of device 0 while the script takes the
 * application round its states three times: a resign and a become-active; to the
 * background and straight back to active; to the background, to the foreground and to
 * active. Its error dialog tells the script that the callbacks are registered. Each
 * unpause says whether it came inside the same call of the program as its pause (the
 * dialog's wait or a qmoDeviceYield). After every call the program polls a flag that the
 * pause sets and the unpause clears; at the end it says how often the poll found it set,
 * and what qmoDeviceCheckPauseRequest and the application state read. */
#include "quillon/quillon.h"
#include "say.h"

static volatile int paused;
static volatile int unpaused;
static volatile int calls;
static volatile int pausedInCall;
static volatile int pausedFlag;

static int32_t onPause(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  pausedInCall = calls;
  pausedFlag = 1;
  say("lifecycle: pause", 1, (int32_t)++paused);
  return 0;
}

static int32_t onUnpause(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  ++unpaused;
  pausedFlag = 0;
  say(unpaused == paused ? "lifecycle: unpause after pause, in its call" : "lifecycle: unpause without pause", 2,
      (int32_t)unpaused, (int32_t)(pausedInCall == calls));
  return 0;
}

int main(void) {
  qmoDeviceRegister(QMO_DEVICE_CALLBACK_PAUSE, onPause, 0);
  qmoDeviceRegister(QMO_DEVICE_CALLBACK_UNPAUSE, onUnpause, 0);
  int seenPaused = 0;
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "lifecycle: ready");
  ++calls;
  seenPaused += pausedFlag;
  for (int i = 0; i < 6000 && unpaused < 3; ++i) {
    qmoDeviceYield(10);
    ++calls;
    seenPaused += pausedFlag;
  }
  say("lifecycle: polled flag seen set, pause request, state", 3, (int32_t)seenPaused,
      (int32_t)qmoDeviceCheckPauseRequest(), qmoDeviceGetInt(QMO_DEVICE_APP_STATE));
  qmoDebugOutputString(unpaused == 3 ? "lifecycle: done" : "lifecycle: not unpaused three times");
  return 0;
}
