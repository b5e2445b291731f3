/* Where the mixer's and the recording's callbacks run, and what the thread extension's
   locks and semaphores do there: a looping channel's end-of-sample callback while its
   sound is heard and again at master volume 0, then the recording's callback. The
   first call of each tries the lock once, and posts, reads and takes the semaphore.
   The only sound of the run is that channel, at 22,050 Hz. */
#include <stdatomic.h>

#include "say.h"

/* What the first call saw; `done` is set last, when the rest is written. */
typedef struct {
  atomic_int calls, done;
  int32_t applicationThread, mainThread, inYield, lock, lockError, post, value, wait;
} Seen;

static qmoThreadExt gThreads;
static qmoThreadHandle gMain, gLock, gSem;
static atomic_int gInYield;
static int16_t gSamples[441];

static void look(Seen* seen) {
  if (atomic_fetch_add(&seen->calls, 1) != 0) return;
  const qmoThreadHandle self = gThreads.getCurrent();
  seen->applicationThread = self != 0;
  seen->mainThread = self == gMain;
  seen->inYield = atomic_load(&gInYield);
  seen->lock = gThreads.lockAcquire(gLock, QMO_THREAD_TRY_ONCE);
  seen->lockError = gThreads.getError();
  if (seen->lock == QMO_SUCCESS) gThreads.lockRelease(gLock);
  seen->post = gThreads.semPost(gSem);
  uint32_t value = 0;
  gThreads.semGetValue(gSem, &value);
  seen->value = (int32_t)value;
  seen->wait = gThreads.semWait(gSem, QMO_THREAD_TRY_ONCE);
  atomic_store(&seen->done, 1);
}

static int32_t onEndOfSample(void* systemData, void* userData) {
  (void)systemData;
  look((Seen*)userData);
  return 1;
}

static int32_t onRecorded(void* systemData, void* userData) {
  (void)systemData;
  look((Seen*)userData);
  return 0;
}

/* Yields until the first call has looked, for a minute of the run's time at the most. */
static void yieldUntilSeen(Seen* seen) {
  for (int i = 0; i < 6000 && atomic_load(&seen->done) == 0; ++i) {
    atomic_store(&gInYield, 1);
    qmoDeviceYield(10);
    atomic_store(&gInYield, 0);
  }
}

static void playAt(int32_t volume, Seen* seen, const char* text) {
  qmoSoundSetInt(QMO_SOUND_VOLUME, volume);
  qmoSoundChannelRegister(0, QMO_SOUND_CALLBACK_END_SAMPLE, onEndOfSample, seen);
  qmoSoundChannelPlay(0, gSamples, 441, 0, 0);
  yieldUntilSeen(seen);
  qmoSoundChannelStop(0);
  qmoDeviceYield(50);
  qmoSoundChannelUnRegister(0, QMO_SOUND_CALLBACK_END_SAMPLE);
  say(text, 8, atomic_load(&seen->done), seen->applicationThread, seen->mainThread && seen->inYield, seen->lock,
      seen->lockError, seen->post, seen->value, seen->wait);
}

int main(void) {
  if (qmoExtGet(QMO_THREAD_EXT_NAME, &gThreads, sizeof gThreads) != QMO_SUCCESS) return 1;
  gMain = gThreads.getCurrent();
  gLock = gThreads.lockCreate();
  gSem = gThreads.semCreate(0);
  for (int i = 0; i < 441; ++i) gSamples[i] = (int16_t)((i % 49) * 400 - 9600);
  qmoSoundChannelSetInt(0, QMO_SOUND_CHANNEL_RATE, 22050);

  static Seen heard, silent, recorded;
  playAt(256, &heard, "callbacks: heard: called, application thread, main in its yield, lock, error, post, value, wait");
  playAt(0, &silent, "callbacks: silent: called, application thread, main in its yield, lock, error, post, value, wait");
  qmoSoundSetInt(QMO_SOUND_VOLUME, 256);

  qmoSoundRecordFns rec;
  if (qmoExtGet(QMO_SOUNDRECORD_EXT_NAME, &rec, sizeof rec) != QMO_SUCCESS) return 1;
  const qmoResult started = rec.Start(onRecorded, &recorded);
  yieldUntilSeen(&recorded);
  rec.Stop();
  say("callbacks: recording: start, called, application thread, lock, error, post, value, wait", 8, started,
      atomic_load(&recorded.done), recorded.applicationThread, recorded.lock, recorded.lockError, recorded.post, recorded.value,
      recorded.wait);
  return 0;
}
