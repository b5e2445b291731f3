/* Walks every module of qmoDeviceID: a call that fails, then the module's GetError read
 * on another thread (the code is the calling thread's), then twice on this one (the code,
 * then 0: reading clears it). One line per module: its id, the failing call's answer,
 * the other thread's read, the code, the second read. Then the failure the errors page
 * names as one that records no code, and the debug callback: an error
 * reported on one thread reaches the callbacks that thread registered, and no other
 * thread's (each callback swallows it, so no dialog is shown). */
#include "quillon/quillon.h"
#include "say.h"

/* Each makes one failing call and answers what it answered. */
typedef int32_t (*Fails)(void);
typedef int32_t (*GetError)(void);

static int32_t deviceFails(void) { return qmoDeviceSetInt(QMO_DEVICE_OS, 1); }
static int32_t fileFails(void) { return qmoFileOpen(NULL, "rb"); }
static int32_t surfaceFails(void) { return qmoSurfaceSetInt(999, 0); }
static int32_t audioFails(void) { return qmoAudioSetInt(999, 0); }
static int32_t pointerFails(void) { return qmoPointerSetInt(999, 0); }
static int32_t debugFails(void) { return qmoDebugSetInt(QMO_DEBUG_CELL_WIDTH, 1); }
static int32_t videoFails(void) { return qmoVideoSetInt(999, 0); }
static int32_t memoryFails(void) { return qmoMemorySetInt(999, 0); }
static int32_t soundFails(void) { return qmoSoundSetInt(999, 0); }
static int32_t socketFails(void) { return qmoSocketClose(0); }
static int32_t keyboardFails(void) { return qmoKeyboardSetInt(999, 0); }
static int32_t timerFails(void) { return qmoTimerSetTimer(1, NULL, NULL); }
static int32_t secureStorageFails(void) { return qmoSecureStorageGet(NULL, 4); }
static int32_t vibraFails(void) { return qmoVibraSetInt(999, 0); }
static int32_t configFails(void) { return qmoConfigGetInt(NULL, "x", NULL); }
static int32_t glFails(void) { return qmoGLGetInt(999); }
static int32_t compressionFails(void) { return qmoCompressionDecompFinal(999); }
static int32_t cryptoFails(void) { return qmoCryptoSha1Update(NULL, "x", 1); }
static int32_t extFails(void) { return qmoExtGet("noSuchExtension", NULL, 0); }
static int32_t accelerometerFails(void) { return qmoAccelerometerGetInt(999); }

static const struct {
  qmoDeviceID module;
  Fails fails;
  GetError getError;
} kModules[] = {
    {QMO_DEVICE_DEVICE, deviceFails, qmoDeviceGetError},
    {QMO_DEVICE_FILE, fileFails, qmoFileGetError},
    {QMO_DEVICE_SURFACE, surfaceFails, qmoSurfaceGetError},
    {QMO_DEVICE_AUDIO, audioFails, qmoAudioGetError},
    {QMO_DEVICE_POINTER, pointerFails, qmoPointerGetError},
    {QMO_DEVICE_DEBUG, debugFails, qmoDebugGetError},
    {QMO_DEVICE_VIDEO, videoFails, qmoVideoGetError},
    {QMO_DEVICE_MEMORY, memoryFails, qmoMemoryGetError},
    {QMO_DEVICE_SOUND, soundFails, qmoSoundGetError},
    {QMO_DEVICE_SOCKET, socketFails, qmoSocketGetError},
    {QMO_DEVICE_KEYBOARD, keyboardFails, qmoKeyboardGetError},
    {QMO_DEVICE_TIMER, timerFails, qmoTimerGetError},
    {QMO_DEVICE_SECURESTORAGE, secureStorageFails, qmoSecureStorageGetError},
    {QMO_DEVICE_VIBRA, vibraFails, qmoVibraGetError},
    {QMO_DEVICE_CONFIG, configFails, qmoConfigGetError},
    {QMO_DEVICE_GL, glFails, qmoGLGetError},
    {QMO_DEVICE_COMPRESSION, compressionFails, qmoCompressionGetError},
    {QMO_DEVICE_CRYPTO, cryptoFails, qmoCryptoGetError},
    {QMO_DEVICE_EXT, extFails, qmoExtGetError},
    {QMO_DEVICE_ACCELEROMETER, accelerometerFails, qmoAccelerometerGetError},
};
#define MODULES (int)(sizeof kModules / sizeof kModules[0])

static int32_t otherThreadReads[MODULES];
static qmoThreadExt threads;
static qmoThreadHandle recorded;

/* Waits until the main thread has recorded its codes, then reads every module's. */
static uint64_t readOnAnotherThread(void* argument) {
  (void)argument;
  threads.semWait(recorded, QMO_THREAD_WAIT_FOREVER);
  for (int i = 0; i < MODULES; ++i) otherThreadReads[i] = kModules[i].getError();
  return 0;
}

static volatile int mainCalls;
static volatile int threadCalls;

static uint64_t reportOnAnotherThread(void* argument) {
  (void)argument;
  qmoDebugRegister(QMO_DEBUG_CALLBACK_ERROR, countCall, (void*)&threadCalls);
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "errors: reported on the other thread");
  return 0;
}

int main(void) {
  /* The reader is made first: making a thread reads settings of the runtime, and a
   * setting it misses leaves the configuration module's code on this thread. */
  if (qmoExtGet(QMO_THREAD_EXT_NAME, &threads, sizeof threads) != QMO_SUCCESS) return 1;
  recorded = threads.semCreate(0);
  const qmoThreadHandle reader = threads.create(readOnAnotherThread, NULL, NULL, 64 * 1024, NULL);
  if (recorded == 0 || reader == 0) return 2;
  say("errors: configuration code after a create", 1, qmoConfigGetError());
  for (int i = 0; i < MODULES; ++i) kModules[i].getError();

  int32_t answers[MODULES];
  for (int i = 0; i < MODULES; ++i) answers[i] = kModules[i].fails();
  threads.semPost(recorded);
  if (threads.join(reader, NULL) != QMO_SUCCESS) return 3;

  for (int i = 0; i < MODULES; ++i) {
    const int32_t code = kModules[i].getError();
    const int32_t again = kModules[i].getError();
    say("errors: module, answer, other thread, code, again", 5, (int32_t)kModules[i].module, answers[i],
        otherThreadReads[i], code, again);
  }

  /* The failure errors.md names as one that records no code. */
  say("errors: audio play of a missing ram file, code", 2, qmoAudioPlay("ram://missing.wav", 1), qmoAudioGetError());

  qmoDebugRegister(QMO_DEBUG_CALLBACK_ERROR, countCall, (void*)&mainCalls);
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "errors: reported on the main thread");
  say("errors: debug callbacks of the main thread and the other", 2, (int32_t)mainCalls, (int32_t)threadCalls);
  const qmoThreadHandle reporter = threads.create(reportOnAnotherThread, NULL, NULL, 0, NULL);
  if (reporter == 0 || threads.join(reporter, NULL) != QMO_SUCCESS) return 4;
  say("errors: debug callbacks of the main thread and the other", 2, (int32_t)mainCalls, (int32_t)threadCalls);
  return 0;
}
