/* What the programs that walk where a stop event runs share: marks of where each of two
 * threads (0 the main one, 1 a second one) heard the event, a yield that marks itself,
 * the second thread, and the movie beside the program read into memory. */
#ifndef HOSTED_STOPS_H
#define HOSTED_STOPS_H

#include "say.h"

static volatile int inCall, inYield[2], events[2], outsideYield[2];
static volatile int done;
static qmoThreadExt threads;
static qmoThreadHandle registered;
static uint8_t gMovie[1 << 18];
static uint32_t gMovieSize;

/* Counts an event heard by thread t, and whether it came outside the call and a yield. */
static inline void heard(int t) {
  ++events[t];
  if (!inCall && !inYield[t]) ++outsideYield[t];
}

static inline void yieldOnce(int t) {
  inYield[t] = 1;
  qmoDeviceYield(10);
  inYield[t] = 0;
}

static qmoResult (*gRegister)(int32_t, qmoCallback, void*);
static int32_t gStopId;
static qmoCallback gOnStop;

static uint64_t secondThread(void* argument) {
  (void)argument;
  gRegister(gStopId, gOnStop, (void*)(intptr_t)1);
  threads.semPost(registered);
  while (!done) yieldOnce(1);
  return 0;
}

/* Starts the second thread, which registers onStop for id through add (user data 1)
 * and then yields until done; returns once it registered, 0 when it did not start. */
static inline qmoThreadHandle startSecondThread(qmoResult (*add)(int32_t, qmoCallback, void*), int32_t id,
                                                qmoCallback onStop) {
  if (qmoExtGet(QMO_THREAD_EXT_NAME, &threads, sizeof threads) != QMO_SUCCESS) return 0;
  gRegister = add, gStopId = id, gOnStop = onStop;
  registered = threads.semCreate(0);
  const qmoThreadHandle second = threads.create(secondThread, NULL, NULL, 0, NULL);
  if (registered == 0 || second == 0) return 0;
  threads.semWait(registered, QMO_THREAD_WAIT_FOREVER);
  return second;
}

/* Reads the movie at path into gMovie; 0 when it could not be read whole. */
static inline int readMovie(const char* path) {
  const qmoFile movie = qmoFileOpen(path, "rb");
  if (movie == 0) return 0;
  gMovieSize = qmoFileRead(gMovie, 1, sizeof gMovie, movie);
  qmoFileClose(movie);
  return gMovieSize != 0 && gMovieSize != sizeof gMovie;
}

#endif
