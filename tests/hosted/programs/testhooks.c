/* Drives the test-hook extension "qmoTest" from the hosted program: the argument
 * check through the call boundary, the locking and lock-free entries, callbacks
 * delivered at a yield, a simulated suspend and resume, the UI thread waiting on
 * the program's semaphore, a screenshot of the surface and the completion counter. */
#include "quillon/quillon.h"
#include "say.h"


static volatile int fired[2], paused, unpaused;

static uint64_t addOnUIThread(uint64_t a, uint64_t b) { return a + b; }

static int32_t fourArgs(int32_t a, int32_t b, int32_t c, int32_t d) { return a * 1000 + b * 100 + c * 10 + d; }
static int32_t onTest(void* systemData, void* userData) {
  (void)systemData;
  ++fired[(int)(intptr_t)userData];
  return 0;
}
static int32_t onPause(void* s, void* u) { (void)s, (void)u, ++paused; return 0; }
static int32_t onUnpause(void* s, void* u) { (void)s, (void)u, ++unpaused; return 0; }

static void waitFor(volatile int* flag) {
  for (int i = 0; i < 500 && !*flag; ++i) qmoDeviceYield(10);
}

static void fill(uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, int32_t bytes) {
  const uint32_t red = qmoSurfaceConvertRGB(255, 0, 0), blue = qmoSurfaceConvertRGB(0, 0, 255);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t c = y < height / 2 ? red : blue;
      uint8_t* p = pixels + (int64_t)y * pitch + (int64_t)x * bytes;
      if (bytes == 2) *(uint16_t*)p = (uint16_t)c;
      else *(uint32_t*)p = c;
    }
}

int main(void) {
  qmoTestFns t;
  if (qmoExtGet(QMO_TEST_EXT_NAME, &t, sizeof t) != QMO_SUCCESS) return say("testhooks: no extension", 0), 1;

  say("testhooks: stack switch", 3, t.StackSwitch((void*)fourArgs, 5, 6, 7, 8, 9, 10, 11),
      t.StackSwitch((void*)fourArgs, 5, 6, 7, 8, 9, 10, 12), t.StackSwitch(0, 5, 6, 7, 8, 9, 10, 11));

  t.Lock();
  t.NoLock();
  say("testhooks: lock and no-lock entries returned, run on the UI thread without waiting", 1,
      (int32_t)t.RunOnOSThread((void*)addOnUIThread, 1, 1, 2));

  t.Register(QMO_TEST_CALLBACK_DO, onTest, (void*)0);
  const qmoResult queued = t.DoCallback();
  const int before = fired[0];
  waitFor(&fired[0]);
  say("testhooks: callback queued, before yield, after", 3, queued, before, fired[0]);

  say("testhooks: internal callback, text, other text", 3, t.OSThreadCallback(),
      t.RunOnOSThreadDirect(QMO_TEST_NESTED_TEXT), t.RunOnOSThreadDirect("qmoTest nested OS"));

  qmoDeviceRegister(QMO_DEVICE_CALLBACK_PAUSE, onPause, 0);
  qmoDeviceRegister(QMO_DEVICE_CALLBACK_UNPAUSE, onUnpause, 0);
  const int32_t simulated = t.SimulateSuspendResume();
  waitFor(&unpaused);
  say("testhooks: suspend and resume, result, pause, unpause", 3, simulated, paused, unpaused);

  /* The UI thread waits on the program's semaphore and serves requests meanwhile;
   * the post ends its wait, which takes the count. The semaphore is left to the
   * thread module's stop: the UI thread may still be on its way out of the wait. */
  qmoThreadExt th;
  if (qmoExtGet(QMO_THREAD_EXT_NAME, &th, sizeof th) == QMO_SUCCESS) {
    const qmoThreadHandle sem = th.semCreate(0);
    const int32_t started = t.DoOSWait(sem, 5000);
    const uint64_t served = t.RunOnOSThread((void*)addOnUIThread, 0, 40, 2);
    th.semPost(sem);
    uint32_t value = 1;
    for (int i = 0; i < 500 && th.semGetValue(sem, &value) == QMO_SUCCESS && value != 0; ++i) qmoDeviceYield(10);
    say("testhooks: OS wait started, request served, count left", 3, started, (int32_t)served, (int32_t)value);
  }

  /* A first show may only apply the surface's size: drawn again until one shows. */
  for (int i = 0; i < 3; ++i) {
    uint8_t* pixels = (uint8_t*)qmoSurfacePtr();
    if (pixels != 0)
      fill(pixels, qmoSurfaceGetInt(0), qmoSurfaceGetInt(1), qmoSurfaceGetInt(2), (qmoSurfaceGetInt(3) >> 4) & 7);
    if (qmoSurfaceShow() == QMO_SUCCESS) break;
  }
  qmoTestScreenShot* shot = t.TakeScreenShot();
  if (shot == 0) {
    say("testhooks: no screenshot", 0);
  } else {
    const uint8_t* a = shot->data;
    const uint8_t* z = shot->data + ((int64_t)shot->width * shot->height - 1) * 3;
    say("testhooks: screenshot size, first and last blue green red", 8, shot->width, shot->height, a[0], a[1], a[2],
        z[0], z[1], z[2]);
  }
  say("testhooks: release, release of null", 2, t.ReleaseScreenShot(shot), t.ReleaseScreenShot(0));

  uint32_t counter = 0;
  t.Register(QMO_TEST_CALLBACK_COMPLETION, onTest, (void*)1);
  t.CompletionFunctionCall(0, &counter);
  const uint32_t counterBefore = counter;
  waitFor(&fired[1]);
  qmoDeviceYield(0);
  const uint32_t counterAfter = counter;
  t.UnRegister(QMO_TEST_CALLBACK_COMPLETION, onTest);
  t.CompletionFunctionCall(0, &counter);
  say("testhooks: completion counter before, after delivery, without listener", 3, counterBefore, counterAfter,
      counter);
  return 0;
}
