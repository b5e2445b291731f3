/* Walks ext.h's rule that a built-in extension's result arriving after its entry has
 * returned comes as a callback inside qmoDeviceYield of the thread that registered it,
 * over every callback id of every built-in table with a Register entry (the camera, the
 * location and the test hooks; the thread table's exit callback and the recording's
 * samples are the exceptions their headers name): a second thread registers for the
 * camera's frames and its stop, the location's fixes and both test-hook events (the
 * queued callback and the completion), and starts them; the main thread yields beside
 * it and registers for none. One line per callback: whether it came, how often on
 * another thread than the registering one, and how often outside that thread's yield;
 * a last line counts the test-hook events that came with data (they carry none). The
 * script gives a location fix once the first frame is shown. */
#include "say.h"

typedef struct {
  const char* name;
  volatile int calls;
  volatile int wrongThread;
  volatile int outside;
} Watch;

enum { FRAME, STOPPED, FIX, TEST_DO, TEST_COMPLETION, WATCHES };
static Watch watches[WATCHES] = {{"camera frame", 0, 0, 0},
                                 {"camera stopped", 0, 0, 0},
                                 {"location fix", 0, 0, 0},
                                 {"test hooks callback", 0, 0, 0},
                                 {"test hooks completion", 0, 0, 0}};

static qmoThreadExt threads;
static qmoCameraFns camera;
static qmoLocationFns location;
static qmoTestFns testHooks;
static qmoThreadHandle second;
static volatile qmoThreadHandle secondHandle;
static volatile int inYield[2], done, started, hookData;
static uint32_t completions;

static int32_t onResult(void* systemData, void* userData) {
  (void)systemData;
  Watch* w = (Watch*)userData;
  ++w->calls;
  if (threads.getCurrent() != secondHandle) ++w->wrongThread;
  if (!inYield[1]) ++w->outside;
  if ((w == &watches[TEST_DO] || w == &watches[TEST_COMPLETION]) && systemData != 0) ++hookData;
  return 0;
}

static void yieldOnce(int t) {
  inYield[t] = 1;
  qmoDeviceYield(10);
  inYield[t] = 0;
}

static void waitFor(int watch, int calls) {
  for (int i = 0; i < 6000 && watches[watch].calls < calls; ++i) yieldOnce(1);
}

static uint64_t secondThread(void* argument) {
  (void)argument;
  secondHandle = threads.getCurrent();
  camera.Register(QMO_CAMERA_CALLBACK_FRAME, onResult, &watches[FRAME]);
  camera.Register(QMO_CAMERA_CALLBACK_STOPPED, onResult, &watches[STOPPED]);
  location.Register(QMO_LOCATION_CALLBACK_UPDATE, onResult, &watches[FIX]);
  testHooks.Register(QMO_TEST_CALLBACK_DO, onResult, &watches[TEST_DO]);
  testHooks.Register(QMO_TEST_CALLBACK_COMPLETION, onResult, &watches[TEST_COMPLETION]);
  const int ok = camera.Start(0, QMO_CAMERA_PIXEL_BEST, 1) == QMO_SUCCESS && location.Start() == QMO_SUCCESS;
  started = ok ? 1 : -1;
  if (ok) {
    waitFor(FRAME, 3);
    waitFor(FIX, 1);
    camera.Stop();
    waitFor(STOPPED, 1);
    testHooks.DoCallback();
    waitFor(TEST_DO, 1);
    testHooks.CompletionFunctionCall(0, &completions);
    waitFor(TEST_COMPLETION, 1);
    location.Stop();
  }
  done = 1;
  return 0;
}

int main(void) {
  if (qmoExtGet(QMO_THREAD_EXT_NAME, &threads, sizeof threads) != QMO_SUCCESS ||
      qmoExtGet(QMO_CAMERA_EXT_NAME, &camera, sizeof camera) != QMO_SUCCESS ||
      qmoExtGet(QMO_LOCATION_EXT_NAME, &location, sizeof location) != QMO_SUCCESS ||
      qmoExtGet(QMO_TEST_EXT_NAME, &testHooks, sizeof testHooks) != QMO_SUCCESS)
    return 1;
  second = threads.create(secondThread, NULL, NULL, 0, NULL);
  if (second == 0) return 2;
  for (int i = 0; i < 6000 && started == 0; ++i) yieldOnce(0);
  if (started != 1) return 3;
  /* A frame each turn, as a program draws: the script waits for the first. */
  while (!done) {
    qmoSurfaceShow();
    yieldOnce(0);
  }
  threads.join(second, NULL);
  for (int i = 0; i < WATCHES; ++i) {
    char text[100];
    const char* parts[] = {"late results: ", watches[i].name, ": came, on another thread, outside its yield"};
    int at = 0;
    for (int p = 0; p < 3; ++p)
      for (const char* c = parts[p]; *c && at < 99; ++c) text[at++] = *c;
    text[at] = 0;
    say(text, 3, (int32_t)(watches[i].calls > 0), (int32_t)watches[i].wrongThread, (int32_t)watches[i].outside);
  }
  say("late results: test-hook events with data", 1, (int32_t)hookData);
  return 0;
}
