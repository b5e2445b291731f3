/* Walks the calls that end a video play where video.h says the stop event runs at once,
 * inside the call, while every registration of it is the calling thread's: a stop, a
 * play of a new movie, a play in a rectangle wholly off the screen, a play of a movie
 * from memory (refused, after it ended the one playing), and an audio play from memory
 * and from a file. Each starts with the movie the test put beside the program
 * ("rom://hosted_movie_stops.mp4", looping) playing; one line each: the call's answer,
 * the events that came inside it, the events in all. Then the same stop once a second
 * thread registered too: the event is queued for both, and each hears it inside its
 * own yield. */
#include "stops.h"
#include "wav.h"

#define MOVIE "rom://hosted_movie_stops.mp4"

static int32_t onStop(void* systemData, void* userData) {
  (void)systemData;
  heard((int)(intptr_t)userData);
  return 0;
}

static uint8_t gWav[44 + 8000];

static int32_t stopCall(void) {
  qmoVideoStop();
  return 0;
}
static int32_t playNewMovie(void) { return qmoVideoPlay(MOVIE, 1, 0, 0, 32, 32); }
static int32_t playOffTheScreen(void) { return qmoVideoPlay(MOVIE, 1, 10000, 0, 8, 8); }
static int32_t playMovieFromMemory(void) { return qmoVideoPlayFromBuffer(gMovie, gMovieSize, 1, 0, 0, 32, 32); }
static int32_t audioFromMemory(void) { return qmoAudioPlayFromBuffer(gWav, sizeof gWav, 1); }
static int32_t audioFromFile(void) { return qmoAudioPlay("ram://stops.wav", 1); }

static int32_t (*const kEnders[])(void) = {stopCall, playNewMovie, playOffTheScreen, playMovieFromMemory,
                                           audioFromMemory, audioFromFile};
#define ENDERS (int)(sizeof kEnders / sizeof kEnders[0])

/* Starts the looping movie and waits until it plays; 0 when it did not. */
static int startMovie(void) {
  if (qmoVideoPlay(MOVIE, 0, 0, 0, 32, 32) != QMO_SUCCESS) return 0;
  for (int i = 0; i < 6000 && qmoVideoGetInt(QMO_VIDEO_STATUS) != QMO_VIDEO_PLAYING; ++i) qmoDeviceYield(10);
  return qmoVideoGetInt(QMO_VIDEO_STATUS) == QMO_VIDEO_PLAYING;
}

int main(void) {
  if (!readMovie(MOVIE)) return 1;
  wavHeader(gWav, 8000, 8000); /* half a second of silence */
  const qmoFile wav = qmoFileOpen("ram://stops.wav", "wb");
  if (wav == 0 || qmoFileWrite(gWav, 1, sizeof gWav, wav) != sizeof gWav) return 3;
  qmoFileClose(wav);

  qmoVideoRegister(QMO_VIDEO_CALLBACK_STOPPED, onStop, (void*)(intptr_t)0);
  for (int k = 0; k < ENDERS; ++k) {
    if (!startMovie()) return 10 + k;
    events[0] = 0;
    inCall = 1;
    const int32_t answer = kEnders[k]();
    inCall = 0;
    const int32_t inside = events[0];
    for (int i = 0; i < 3; ++i) yieldOnce(0);
    say("movie stops: call, answer, inside it, in all", 4, (int32_t)k, answer, inside, (int32_t)events[0]);
    qmoAudioStop();
    qmoVideoStop();
    for (int i = 0; i < 3; ++i) yieldOnce(0);
  }

  const qmoThreadHandle second = startSecondThread(qmoVideoRegister, QMO_VIDEO_CALLBACK_STOPPED, onStop);
  if (second == 0) return 5;
  if (!startMovie()) return 6;
  events[0] = events[1] = outsideYield[0] = outsideYield[1] = 0;
  inCall = 1;
  qmoVideoStop();
  inCall = 0;
  const int32_t inside = events[0];
  for (int i = 0; i < 6000 && (events[0] == 0 || events[1] == 0); ++i) yieldOnce(0);
  done = 1;
  threads.join(second, NULL);
  say("movie stops: two threads: inside the stop, main, other, outside a yield", 5, inside, (int32_t)events[0],
      (int32_t)events[1], (int32_t)outsideYield[0], (int32_t)outsideYield[1]);
  return 0;
}
