/* Plays a 1 kHz tone at half of full scale through the mixer for 600 ms, then stops. */
#include "say.h"

#define TONE_RATE 44100
#define TONE_SAMPLES 441 /* ten whole periods */
#define TONE_PEAK 16384.0f

static int16_t gTone[TONE_SAMPLES];

/* sin(x) for x in [-pi, pi], by its series to the 11th power. */
static float sine(float x) {
  const float x2 = x * x;
  float term = x, sum = x;
  for (int n = 1; n <= 5; ++n) {
    term *= -x2 / (float)((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

int main(void) {
  const float pi = 3.14159265358979f;
  for (int i = 0; i < TONE_SAMPLES; ++i) {
    float phase = 2.0f * pi * (float)(i % 441) * 1000.0f / TONE_RATE;
    while (phase > pi) phase -= 2.0f * pi;
    const float v = TONE_PEAK * sine(phase);
    gTone[i] = (int16_t)(v < 0 ? v - 0.5f : v + 0.5f);
  }
  qmoSoundChannelSetInt(0, 1, TONE_RATE);
  const qmoResult played = qmoSoundChannelPlay(0, gTone, TONE_SAMPLES, 0, 0);
  say("tone: playing, rate", 2, played, qmoSoundGetInt(1));
  const uint64_t start = qmoTimerGetMs();
  while (qmoTimerGetMs() - start < 600) qmoDeviceYield(10);
  qmoSoundChannelStop(0);
  qmoDeviceYield(50);
  say("tone: stopped", 0);
  return 0;
}
