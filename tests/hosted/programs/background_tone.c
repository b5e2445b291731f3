/* Plays a 1 kHz tone on a loop through the mixer across a trip to the background and
 * says its clock at the pause and at the unpause: the test reads the run's sound between
 * them. Its dialog tells the script that the tone plays. */
#include "say.h"

#include "samples/demo/demo_tone.h"

static int16_t gTone[DEMO_TONE_SAMPLES];
static volatile int32_t unpaused;

static int32_t onPause(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  say("background: pause at", 1, (int32_t)qmoTimerGetMs());
  return 0;
}

static int32_t onUnpause(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  say("background: unpause at", 1, (int32_t)qmoTimerGetMs());
  unpaused = 1;
  return 0;
}

int main(void) {
  demoFillTone(gTone, 16384.0f);
  qmoDeviceRegister(QMO_DEVICE_CALLBACK_PAUSE, onPause, 0);
  qmoDeviceRegister(QMO_DEVICE_CALLBACK_UNPAUSE, onUnpause, 0);
  qmoSoundChannelSetInt(0, QMO_SOUND_CHANNEL_RATE, DEMO_TONE_RATE);
  say("background: playing", 1, qmoSoundChannelPlay(0, gTone, DEMO_TONE_SAMPLES, 0, 0));
  qmoDeviceYield(200);
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "background: to the background");
  waitWhileUnset(&unpaused, 0);
  qmoDeviceYield(200);
  qmoSoundChannelStop(0);
  say("background: done", 1, unpaused);
  return 0;
}
