/* Walks the calls that end a video play where video.h says the stop event runs at once,
 * inside the call, while every registration of it is the calling thread's: a stop, a
 * play of a new movie, a play in a rectangle wholly off the screen, a play of a movie
 * from memory (refused, after it ended the one playing), and an audio play from memory
 * and from a file. Each starts with the movie the test put beside the program
 * ("rom://hosted_movie_stops.mp4", looping) playing; one line each: the call's answer,
 * the events that came inside it, the events in all. Then the same stop once a second
 * thread registered too: the event is queued for both, and each hears it inside its
 * own yield. */
#include "say.h"

#define MOVIE "rom://hosted_movie_stops.mp4"

static volatile int inCall, inYield[2], events[2], outsideYield[2];
static volatile int done;
static qmoThreadExt threads;
static qmoThreadHandle registered;

static int32_t onStop(void* systemData, void* userData) {
  (void)systemData;
  const int t = (int)(intptr_t)userData;
  ++events[t];
  if (!inCall && !inYield[t]) ++outsideYield[t];
  return 0;
}

static uint8_t gMovie[1 << 18];
static uint32_t gMovieSize;
static uint8_t gWav[44 + 8000];

static void put(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

/* Half a second of silence at 8,000 Hz, 16-bit mono. */
static void makeWav(void) {
  const char* head = "RIFF    WAVEfmt ";
  for (int i = 0; i < 16; ++i) gWav[i] = (uint8_t)head[i];
  put(gWav + 4, 36 + 8000, 4);
  put(gWav + 16, 16, 4);
  put(gWav + 20, 1, 2);
  put(gWav + 22, 1, 2);
  put(gWav + 24, 8000, 4);
  put(gWav + 28, 16000, 4);
  put(gWav + 32, 2, 2);
  put(gWav + 34, 16, 2);
  gWav[36] = 'd', gWav[37] = 'a', gWav[38] = 't', gWav[39] = 'a';
  put(gWav + 40, 8000, 4);
}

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

static void yieldOnce(int t) {
  inYield[t] = 1;
  qmoDeviceYield(10);
  inYield[t] = 0;
}

static uint64_t secondThread(void* argument) {
  (void)argument;
  qmoVideoRegister(QMO_VIDEO_CALLBACK_STOPPED, onStop, (void*)(intptr_t)1);
  threads.semPost(registered);
  while (!done) yieldOnce(1);
  return 0;
}

int main(void) {
  const qmoFile movie = qmoFileOpen(MOVIE, "rb");
  if (movie == 0) return 1;
  gMovieSize = qmoFileRead(gMovie, 1, sizeof gMovie, movie);
  qmoFileClose(movie);
  if (gMovieSize == 0 || gMovieSize == sizeof gMovie) return 2;
  makeWav();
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

  if (qmoExtGet(QMO_THREAD_EXT_NAME, &threads, sizeof threads) != QMO_SUCCESS) return 4;
  registered = threads.semCreate(0);
  const qmoThreadHandle second = threads.create(secondThread, NULL, NULL, 0, NULL);
  if (registered == 0 || second == 0) return 5;
  threads.semWait(registered, QMO_THREAD_WAIT_FOREVER);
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
