/* Where the mixer's and the recording's callbacks run, and what the thread extension's
   locks and semaphores do there: each kind of channel callback (a looping channel's
   end of sample, a generator, a stop) while its sound is heard and again at master
   volume 0, then the recording's callback. The first call of each tries the lock once,
   releases it (held or not), and posts, reads and takes the semaphore. The only sound of the run is channel 0, at
   22,050 Hz. Built with SOUND_STEREO (for a stereo output) it walks the stereo
   generator alone, beside the mono one it needs, which looks at nothing. */
#include <stdatomic.h>

#include "say.h"

/* What the first call saw; `done` is set last, when the rest is written. */
typedef struct {
  atomic_int calls, done;
  int32_t applicationThread, mainThread, inYield, lock, lockError, release, releaseError, post, value, wait;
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
  seen->release = gThreads.lockRelease(gLock);
  seen->releaseError = gThreads.getError();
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

static int32_t onGenerate(void* systemData, void* userData) {
  qmoSoundGenAudioInfo* info = (qmoSoundGenAudioInfo*)systemData;
  look((Seen*)userData);
  for (uint32_t i = 0; i < info->framesWanted; ++i) info->target[i] = gSamples[i % 441];
  return (int32_t)info->framesWanted;
}

static int32_t onGenerateMono(void* systemData, void* userData) {
  qmoSoundGenAudioInfo* info = (qmoSoundGenAudioInfo*)systemData;
  (void)userData;
  for (uint32_t i = 0; i < info->framesWanted; ++i) info->target[i] = 0;
  return (int32_t)info->framesWanted;
}

static int32_t onGenerateStereo(void* systemData, void* userData) {
  qmoSoundGenAudioInfo* info = (qmoSoundGenAudioInfo*)systemData;
  look((Seen*)userData);
  for (uint32_t i = 0; i < info->framesWanted; ++i) info->target[2 * i] = info->target[2 * i + 1] = gSamples[i % 441];
  return (int32_t)info->framesWanted;
}

static int32_t onStop(void* systemData, void* userData) {
  (void)systemData;
  look((Seen*)userData);
  return 0;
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

/* kind: the channel callback looked at. A stop's callback is raised by the stop. */
static void playAt(int32_t kind, int32_t volume, Seen* seen, const char* text) {
  static const qmoCallback fns[] = {onEndOfSample, onGenerate, onStop, onGenerateStereo};
  qmoSoundSetInt(QMO_SOUND_VOLUME, volume);
  if (kind == QMO_SOUND_CALLBACK_GENERATE_STEREO) qmoSoundChannelRegister(0, QMO_SOUND_CALLBACK_GENERATE, onGenerateMono, 0);
  qmoSoundChannelRegister(0, kind, fns[kind], seen);
  qmoSoundChannelPlay(0, gSamples, 441, 0, 0);
  if (kind != QMO_SOUND_CALLBACK_STOP) yieldUntilSeen(seen);
  qmoSoundChannelStop(0);
  if (kind == QMO_SOUND_CALLBACK_STOP) yieldUntilSeen(seen);
  qmoDeviceYield(50);
  qmoSoundChannelUnRegister(0, kind);
  if (kind == QMO_SOUND_CALLBACK_GENERATE_STEREO) qmoSoundChannelUnRegister(0, QMO_SOUND_CALLBACK_GENERATE);
  say(text, 10, atomic_load(&seen->done), seen->applicationThread, seen->mainThread && seen->inYield, seen->lock,
      seen->lockError, seen->release, seen->releaseError, seen->post, seen->value, seen->wait);
}

int main(void) {
  if (qmoExtGet(QMO_THREAD_EXT_NAME, &gThreads, sizeof gThreads) != QMO_SUCCESS) return 1;
  gMain = gThreads.getCurrent();
  gLock = gThreads.lockCreate();
  gSem = gThreads.semCreate(0);
  for (int i = 0; i < 441; ++i) gSamples[i] = (int16_t)((i % 49) * 400 - 9600);
  qmoSoundChannelSetInt(0, QMO_SOUND_CHANNEL_RATE, 22050);

#ifdef SOUND_STEREO
  static Seen stereoHeard, stereoSilent;
  playAt(QMO_SOUND_CALLBACK_GENERATE_STEREO, 256, &stereoHeard, "callbacks: generate stereo heard:");
  playAt(QMO_SOUND_CALLBACK_GENERATE_STEREO, 0, &stereoSilent, "callbacks: generate stereo silent:");
  return 0;
#endif
  /* Each line: called, application thread, main in its yield, lock, error, release, its error, post, value,
     wait. */
  static const char* const heardText[] = {"callbacks: end of sample heard:", "callbacks: generate heard:",
                                          "callbacks: stop heard:"};
  static const char* const silentText[] = {"callbacks: end of sample silent:", "callbacks: generate silent:",
                                           "callbacks: stop silent:"};
  static Seen heard[3], silent[3], recorded;
  for (int32_t kind = 0; kind < 3; ++kind) {
    playAt(kind, 256, &heard[kind], heardText[kind]);
    playAt(kind, 0, &silent[kind], silentText[kind]);
  }
  qmoSoundSetInt(QMO_SOUND_VOLUME, 256);

  qmoSoundRecordFns rec;
  if (qmoExtGet(QMO_SOUNDRECORD_EXT_NAME, &rec, sizeof rec) != QMO_SUCCESS) return 1;
  const qmoResult started = rec.Start(onRecorded, &recorded);
  yieldUntilSeen(&recorded);
  rec.Stop();
  say("callbacks: recording: start, called, application thread, lock, error, release, its error, post, value, wait", 10,
      started, atomic_load(&recorded.done), recorded.applicationThread, recorded.lock, recorded.lockError, recorded.release,
      recorded.releaseError, recorded.post, recorded.value, recorded.wait);
  return 0;
}
