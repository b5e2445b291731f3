/* Plays a 1 kHz tone at half of full scale through the mixer for 600 ms, then stops.
 * Built with TONE_CUT_SHORT it ends as soon as the tone has started, before a buffer
 * of it can have been heard. */
#include "say.h"

#include "samples/demo/demo_tone.h"

#define TONE_PEAK 16384.0f

static int16_t gTone[DEMO_TONE_SAMPLES];

int main(void) {
  demoFillTone(gTone, TONE_PEAK);
  qmoSoundChannelSetInt(0, QMO_SOUND_CHANNEL_RATE, DEMO_TONE_RATE);
  const qmoResult played = qmoSoundChannelPlay(0, gTone, DEMO_TONE_SAMPLES, 0, 0);
  say("tone: playing, rate", 2, played, qmoSoundGetInt(1));
#ifndef TONE_CUT_SHORT
  const uint64_t start = qmoTimerGetMs();
  while (qmoTimerGetMs() - start < 600) qmoDeviceYield(10);
  qmoSoundChannelStop(0);
  qmoDeviceYield(50);
  say("tone: stopped", 0);
#endif
  return 0;
}
