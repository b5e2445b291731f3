/* A 1 kHz tone at 44,100 Hz for the mixer, computed without a C library: the demo plays
   it, and the hosted tone test plays it and measures it. */
#ifndef DEMO_TONE_H
#define DEMO_TONE_H

#include <stdint.h>

#define DEMO_TONE_RATE 44100
#define DEMO_TONE_SAMPLES 441 /* ten whole periods */

/* sin(x) for x in [-pi, pi], by its series to the 11th power. */
static inline float demoSine(float x) {
  const float x2 = x * x;
  float term = x, sum = x;
  for (int n = 1; n <= 5; ++n) {
    term *= -x2 / (float)((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

/* Ten periods of the tone at the given peak, rounded to the nearest sample value. */
static inline void demoFillTone(int16_t* out, float peak) {
  const float pi = 3.14159265358979f;
  for (int i = 0; i < DEMO_TONE_SAMPLES; ++i) {
    float phase = 2.0f * pi * (float)i * 1000.0f / (float)DEMO_TONE_RATE;
    while (phase > pi) phase -= 2.0f * pi;
    const float v = peak * demoSine(phase);
    out[i] = (int16_t)(v < 0 ? v - 0.5f : v + 0.5f);
  }
}

#endif
