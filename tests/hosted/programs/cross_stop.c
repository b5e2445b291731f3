/* An audio stop callback raised inside a call that stops the audio channel, walked over
 * the calls (qmoAudioStop, an audio play, a play of the movie beside the program, a
 * play of the same movie from memory, which is refused) and over what the callback
 * starts (an audio play, a movie play). One line each: the outer call, the inner kind,
 * whether the callback ran inside the call, the inner play's answer and code, then
 * whether audio plays and the movie's status as the call returns. Then the same for a
 * video stop callback raised inside a call that ends the movie (qmoVideoStop, a play of
 * a new movie, a movie from memory, an audio play). */
#include "quillon/quillon.h"
#include "say.h"
#include "wav.h"

#define SAMPLES 22050
static uint8_t gWav[44 + 2 * SAMPLES];
static uint8_t gMovie[65536];
static volatile int gArmed, gKind;
static volatile int32_t gInner, gInnerError;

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

static int32_t onVideoStop(void* systemData, void* userData) {
  return onAudioStop(systemData, userData);
}

/* Starts the movie, looping, and waits until it plays; 0 when it did not. */
static int startMovie(void) {
  if (qmoVideoPlay("rom://hosted_cross_stop.mp4", 0, 0, 0, 32, 32) != QMO_SUCCESS) return 0;
  for (int i = 0; i < 6000 && qmoVideoGetInt(QMO_VIDEO_STATUS) != QMO_VIDEO_PLAYING; ++i) qmoDeviceYield(10);
  return qmoVideoGetInt(QMO_VIDEO_STATUS) == QMO_VIDEO_PLAYING;
}

int main(void) {
  wavHeader(gWav, 22050, 2 * SAMPLES);
  for (int i = 0; i < SAMPLES; ++i) wavPut(gWav + 44 + 2 * i, (uint16_t)((i % 50) * 200), 2);
  uint32_t movieSize = 0;
  const qmoFile movie = qmoFileOpen("rom://hosted_cross_stop.mp4", "rb");
  if (movie != 0) {
    movieSize = qmoFileRead(gMovie, 1, sizeof gMovie, movie);
    qmoFileClose(movie);
  }
  say("cross: movie bytes read", 1, (int32_t)(movieSize > 0 && movieSize < sizeof gMovie));
  /* The calls: 0 qmoAudioStop, 1 an audio play, 2 a movie play, 3 a movie from memory,
   * 4 qmoVideoStop; the audio callback's four, then the video callback's. */
  static const int kOuters[2][4] = {{0, 1, 2, 3}, {4, 2, 3, 1}};
  static const char* const kLines[2] = {"cross: outer, inner, inside, answer, code, audio, movie",
                                        "cross video: outer, inner, inside, answer, code, audio, movie"};
  for (int which = 0; which < 2; ++which) {
    if (which == 0) qmoAudioRegister(QMO_AUDIO_CALLBACK_STOPPED, onAudioStop, 0);
    if (which == 1) qmoVideoRegister(QMO_VIDEO_CALLBACK_STOPPED, onVideoStop, 0);
    for (int outer = 0; outer < 4; ++outer)
      for (int kind = 0; kind < 2; ++kind) {
        gArmed = 0;
        qmoVideoStop();
        qmoAudioStop();
        qmoDeviceYield(20);
        if (which == 0) {
          qmoAudioPlayFromBuffer(gWav, sizeof gWav, 0);
          qmoDeviceYield(50);
        } else if (!startMovie()) {
          return 10 + outer;
        }
        gKind = kind, gInner = -5, gInnerError = -5, gArmed = 1;
        const int call = kOuters[which][outer];
        if (call == 0) qmoAudioStop();
        if (call == 1) qmoAudioPlayFromBuffer(gWav, sizeof gWav, 0);
        if (call == 2) qmoVideoPlay("rom://hosted_cross_stop.mp4", 0, 0, 0, 32, 32);
        if (call == 3) qmoVideoPlayFromBuffer(gMovie, movieSize, 0, 0, 0, 32, 32);
        if (call == 4) qmoVideoStop();
        const int ran = !gArmed;
        gArmed = 0;
        say(kLines[which], 7, outer, kind, ran, gInner, gInnerError, (int32_t)qmoAudioIsPlaying(), qmoVideoGetInt(1));
      }
    if (which == 0) qmoAudioUnRegister(QMO_AUDIO_CALLBACK_STOPPED, onAudioStop);
  }
  qmoVideoStop();
  qmoAudioStop();
  return 0;
}
