/* An audio stop callback raised inside a call that stops the audio channel, walked over
 * the calls (qmoAudioStop, an audio play, a play of the movie beside the program, a
 * play of the same movie from memory, which is refused) and over what the callback
 * starts (an audio play, a movie play). One line each: the outer call, the inner kind,
 * whether the callback ran inside the call, the inner play's answer and code, then
 * whether audio plays and the movie's status as the call returns. */
#include "quillon/quillon.h"
#include "say.h"

#define SAMPLES 22050
static uint8_t gWav[44 + 2 * SAMPLES];
static uint8_t gMovie[65536];
static volatile int gArmed, gKind;
static volatile int32_t gInner, gInnerError;

static void put(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

static int32_t onAudioStop(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  if (!gArmed) return 0;
  gArmed = 0;
  if (gKind == 0) {
    qmoAudioGetError();
    gInner = qmoAudioPlayFromBuffer(gWav, sizeof gWav, 0);
    gInnerError = qmoAudioGetError();
  } else {
    qmoVideoGetError();
    gInner = qmoVideoPlay("rom://hosted_cross_stop.mp4", 0, 0, 0, 32, 32);
    gInnerError = qmoVideoGetError();
  }
  return 0;
}

int main(void) {
  const char* head = "RIFF    WAVEfmt ";
  for (int i = 0; i < 16; ++i) gWav[i] = (uint8_t)head[i];
  put(gWav + 4, 36 + 2 * SAMPLES, 4);
  put(gWav + 16, 16, 4);
  put(gWav + 20, 1, 2);
  put(gWav + 22, 1, 2);
  put(gWav + 24, 22050, 4);
  put(gWav + 28, 44100, 4);
  put(gWav + 32, 2, 2);
  put(gWav + 34, 16, 2);
  gWav[36] = 'd', gWav[37] = 'a', gWav[38] = 't', gWav[39] = 'a';
  put(gWav + 40, 2 * SAMPLES, 4);
  for (int i = 0; i < SAMPLES; ++i) put(gWav + 44 + 2 * i, (uint16_t)((i % 50) * 200), 2);
  uint32_t movieSize = 0;
  const qmoFile movie = qmoFileOpen("rom://hosted_cross_stop.mp4", "rb");
  if (movie != 0) {
    movieSize = qmoFileRead(gMovie, 1, sizeof gMovie, movie);
    qmoFileClose(movie);
  }
  say("cross: movie bytes read", 1, (int32_t)(movieSize > 0 && movieSize < sizeof gMovie));
  qmoAudioRegister(QMO_AUDIO_CALLBACK_STOPPED, onAudioStop, 0);
  for (int outer = 0; outer < 4; ++outer)
    for (int kind = 0; kind < 2; ++kind) {
      gArmed = 0;
      qmoVideoStop();
      qmoAudioStop();
      qmoDeviceYield(20);
      qmoAudioPlayFromBuffer(gWav, sizeof gWav, 0);
      qmoDeviceYield(50);
      gKind = kind, gInner = -5, gInnerError = -5, gArmed = 1;
      if (outer == 0) qmoAudioStop();
      if (outer == 1) qmoAudioPlayFromBuffer(gWav, sizeof gWav, 0);
      if (outer == 2) qmoVideoPlay("rom://hosted_cross_stop.mp4", 0, 0, 0, 32, 32);
      if (outer == 3) qmoVideoPlayFromBuffer(gMovie, movieSize, 0, 0, 0, 32, 32);
      const int ran = !gArmed;
      gArmed = 0;
      say("cross: outer, inner, inside, answer, code, audio, movie", 7, outer, kind, ran, gInner, gInnerError,
          (int32_t)qmoAudioIsPlaying(), qmoVideoGetInt(1));
    }
  qmoVideoStop();
  qmoAudioStop();
  return 0;
}
