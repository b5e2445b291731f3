/* Leaves through qmoDeviceExit from inside one callback, chosen when it is built
 * (END_IN): 1 the pause, 2 the unpause, 3 a channel's end of sample while the sound is
 * heard (the output's thread), 4 the same at master volume 0 (inside this thread's
 * yield), 5 a channel's generator, 6 a channel's stop, 7 the recording's data, 8 a
 * function the test hooks run on the UI thread (RunOnOSThread, its caller waiting), 9 the
 * end of sample of two channels at master volume 0, reached in one pass of the mixer:
 * channel 1's first with 29, then channel 0's with 30. The exit value is 20 + END_IN.
 * Meanwhile the program waits in a yield that only an un-yield ends; should it still run
 * a minute of yields later, it says so and ends with 0. */
#include "say.h"

#ifndef END_IN
#define END_IN 1
#endif

static int16_t gSamples[441];

#if END_IN != 8
static int32_t leave(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  qmoDeviceExit(20 + END_IN);
  return 0;
}
#endif
#if END_IN == 9
static int32_t leaveLater(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  qmoDeviceExit(30);
  return 0;
}
#elif END_IN == 8
static uint64_t leaveOnTheUIThread(uint64_t a, uint64_t b) {
  (void)a;
  (void)b;
  qmoDeviceExit(20 + END_IN);
  return 1;
}
#endif

int main(void) {
  for (int i = 0; i < 441; ++i) gSamples[i] = (int16_t)((i % 49) * 400 - 9600);
#if END_IN == 1 || END_IN == 2
  qmoDeviceRegister(END_IN == 1 ? QMO_DEVICE_CALLBACK_PAUSE : QMO_DEVICE_CALLBACK_UNPAUSE, leave, 0);
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "ends: ready");
#elif END_IN == 3 || END_IN == 4
  qmoSoundSetInt(QMO_SOUND_VOLUME, END_IN == 4 ? 0 : 256);
  qmoSoundChannelRegister(0, QMO_SOUND_CALLBACK_END_SAMPLE, leave, 0);
  qmoSoundChannelPlay(0, gSamples, 441, 1, 0);
#elif END_IN == 5
  qmoSoundChannelRegister(0, QMO_SOUND_CALLBACK_GENERATE, leave, 0);
  qmoSoundChannelPlay(0, gSamples, 441, 0, 0);
#elif END_IN == 6
  qmoSoundChannelRegister(0, QMO_SOUND_CALLBACK_STOP, leave, 0);
  qmoSoundChannelPlay(0, gSamples, 441, 0, 0);
  qmoDeviceYield(20);
  qmoSoundChannelStop(0);
#elif END_IN == 7
  qmoSoundRecordFns rec;
  if (qmoExtGet(QMO_SOUNDRECORD_EXT_NAME, &rec, sizeof rec) != QMO_SUCCESS) return 1;
  rec.Start(leave, 0);
#elif END_IN == 9
  qmoSoundSetInt(QMO_SOUND_VOLUME, 0);
  qmoSoundChannelRegister(1, QMO_SOUND_CALLBACK_END_SAMPLE, leave, 0);
  qmoSoundChannelRegister(0, QMO_SOUND_CALLBACK_END_SAMPLE, leaveLater, 0);
  qmoSoundChannelPlay(1, gSamples, 441, 1, 0);
  qmoSoundChannelPlay(0, gSamples, 441, 1, 0);
#elif END_IN == 8
  qmoTestFns hooks;
  if (qmoExtGet(QMO_TEST_EXT_NAME, &hooks, sizeof hooks) != QMO_SUCCESS) return 1;
  hooks.RunOnOSThread((void*)leaveOnTheUIThread, 0, 0, 0);
#endif
  qmoDebugOutputString("ends: waiting");
  qmoDeviceYield(0x7FFFFFFF);
  for (int i = 0; i < 6000; ++i) qmoDeviceYield(10);
  qmoDebugOutputString("ends: still running");
  return 0;
}
