/* Plays short bursts of a 1 kHz tone at known times of its clock, four before a trip to
 * the background and two after it, and says each burst's time: the test finds them in
 * the run's sound. It also shows one frame and says its clock around the show. Its
 * dialog tells the script that the first four bursts have been played. */
#include "say.h"

#include "samples/demo/demo_tone.h"

#define BURST_PEAK 16384.0f

static int16_t gTone[DEMO_TONE_SAMPLES];
static int16_t gSilence[DEMO_TONE_SAMPLES];
static volatile int32_t unpaused;

/* Yields until the clock reaches `at`, then plays 20 ms of the tone and says when. The
   next burst is due 250 ms after this one, however late a loaded machine let it come,
   so that no two bursts run into one. */
static uint64_t burstAt(uint64_t at) {
  for (uint64_t now = qmoTimerGetMs(); now < at; now = qmoTimerGetMs()) qmoDeviceYield((int32_t)(at - now));
  const uint64_t now = qmoTimerGetMs();
  const qmoResult played = qmoSoundChannelPlay(0, gTone, DEMO_TONE_SAMPLES, 2, 0);
  say("bursts: burst at", 2, (int32_t)now, played);
  return now + 250;
}

int main(void) {
  demoFillTone(gTone, BURST_PEAK);
  qmoDeviceRegister(QMO_DEVICE_CALLBACK_UNPAUSE, countCall, (void*)&unpaused);
  qmoSoundChannelSetInt(0, QMO_SOUND_CHANNEL_RATE, DEMO_TONE_RATE);
  /* The output starts with the first sound: a silent one, so that every burst finds it
     playing. */
  qmoSoundChannelPlay(1, gSilence, DEMO_TONE_SAMPLES, 1, 0);
  /* A frame on the screen: the log's time of its picture comes at or after the first. */
  const uint64_t beforeShow = qmoTimerGetMs();
  qmoSurfaceShow();
  const uint64_t shown = qmoTimerGetMs();
  say("bursts: frame shown between", 2, (int32_t)beforeShow, (int32_t)shown);
  uint64_t next = shown + 300;
  for (int i = 0; i < 4; ++i) next = burstAt(next);
  /* The last burst is heard before the application leaves the front. */
  qmoDeviceYield(250);
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "bursts: to the background");
  waitWhileUnset(&unpaused, 0);
  next = qmoTimerGetMs() + 200;
  for (int i = 0; i < 2; ++i) next = burstAt(next);
  qmoDeviceYield(200);
  say("bursts: done", 1, unpaused);
  return 0;
}
