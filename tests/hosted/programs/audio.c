/* Plays a WAV made in memory (the samples of the 1 kHz tone, 100 times over, at half
   their rate: two seconds at 22,050 Hz) on audio channel 0 and waits for its stop
   event. The play first stops the channel, and that stop event comes at once, inside
   the play. */
#include "say.h"

#include "samples/demo/demo_tone.h"

#define REPEATS 100
#define DATA_BYTES (DEMO_TONE_SAMPLES * 2 * REPEATS)
#define WAV_RATE (DEMO_TONE_RATE / 2)

static uint8_t gWav[44 + DATA_BYTES];
static int16_t gTone[DEMO_TONE_SAMPLES];
static volatile int gStops;
static volatile int gStoppedChannel = -1;

static void put(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

static int32_t onStop(void* systemData, void* userData) {
  (void)userData;
  ++gStops;
  gStoppedChannel = *(const int32_t*)systemData;
  return 0;
}

int main(void) {
  demoFillTone(gTone, 16384.0f);
  const char* head = "RIFF    WAVEfmt ";
  for (int i = 0; i < 16; ++i) gWav[i] = (uint8_t)head[i];
  put(gWav + 4, 36 + DATA_BYTES, 4);
  put(gWav + 16, 16, 4);
  put(gWav + 20, 1, 2);
  put(gWav + 22, 1, 2);
  put(gWav + 24, WAV_RATE, 4);
  put(gWav + 28, WAV_RATE * 2, 4);
  put(gWav + 32, 2, 2);
  put(gWav + 34, 16, 2);
  gWav[36] = 'd', gWav[37] = 'a', gWav[38] = 't', gWav[39] = 'a';
  put(gWav + 40, DATA_BYTES, 4);
  for (int r = 0; r < REPEATS; ++r)
    for (int i = 0; i < DEMO_TONE_SAMPLES; ++i) put(gWav + 44 + 2 * (r * DEMO_TONE_SAMPLES + i), (uint16_t)gTone[i], 2);

  qmoAudioRegister(QMO_AUDIO_CALLBACK_STOPPED, onStop, 0);
  const qmoResult played = qmoAudioPlayFromBuffer(gWav, sizeof gWav, 1);
  say("audio: playing, duration, events at once", 3, played, qmoAudioGetInt(QMO_AUDIO_DURATION), gStops);
  gStops = 0;
  const uint64_t start = qmoTimerGetMs();
  while (gStops == 0 && qmoTimerGetMs() - start < 30000) qmoDeviceYield(10);
  say("audio: stopped, events, channel", 2, gStops, gStoppedChannel);
  return 0;
}
