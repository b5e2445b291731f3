/* Plays a WAV made in memory (the samples of the 1 kHz tone, 100 times over, at half
   their rate: two seconds at 22,050 Hz) on audio channel 0 and waits for its stop
   event. The play first stops the channel, and that stop event comes at once, inside
   the play. */
#include "say.h"
#include "wav.h"

#include "samples/demo/demo_tone.h"

#define REPEATS 100
#define DATA_BYTES (DEMO_TONE_SAMPLES * 2 * REPEATS)
#define WAV_RATE (DEMO_TONE_RATE / 2)

static uint8_t gWav[44 + DATA_BYTES];
static int16_t gTone[DEMO_TONE_SAMPLES];
static volatile int gStops;
static volatile int gStoppedChannel = -1;

static int32_t onStop(void* systemData, void* userData) {
  (void)userData;
  ++gStops;
  gStoppedChannel = *(const int32_t*)systemData;
  return 0;
}

int main(void) {
  demoFillTone(gTone, 16384.0f);
  wavHeader(gWav, WAV_RATE, DATA_BYTES);
  for (int r = 0; r < REPEATS; ++r)
    for (int i = 0; i < DEMO_TONE_SAMPLES; ++i) wavPut(gWav + 44 + 2 * (r * DEMO_TONE_SAMPLES + i), (uint16_t)gTone[i], 2);

  qmoAudioRegister(QMO_AUDIO_CALLBACK_STOPPED, onStop, 0);
  const qmoResult played = qmoAudioPlayFromBuffer(gWav, sizeof gWav, 1);
  say("audio: playing, duration, events at once", 3, played, qmoAudioGetInt(QMO_AUDIO_DURATION), gStops);
  gStops = 0;
  const uint64_t start = qmoTimerGetMs();
  while (gStops == 0 && qmoTimerGetMs() - start < 30000) qmoDeviceYield(10);
  say("audio: stopped, events, channel", 2, gStops, gStoppedChannel);
  return 0;
}
