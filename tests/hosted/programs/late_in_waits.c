/* Walks ext.h's places where a built-in extension's late result reaches the thread that
 * registered for it: a test-hook callback is queued for the main thread (it is late: it
 * never runs inside DoCallback), then the thread waits in one call after another:
 * qmoDeviceYield, qmoDeviceYieldUntilEvent, the dialog of qmoDebugErrorShow, the prompt
 * of "qmoOSReadString", a pick of the image picker the application is suspended during,
 * and a pick it is not suspended during (a wait that only sleeps: the callback comes at
 * the next yield instead). One line per wait: how often the callback had run when the
 * wait began, by its end, and outside the wait. The script answers each wait in turn;
 * the dialog and the prompt only once the callback has shown a frame from inside them
 * (frames 2 and 3): a dialog answered before its wait has taken a step yields not at
 * all. */
#include "say.h"

static qmoTestFns hooks;
static qmoOSReadStringFns prompt;
static qmoImagePickerFns picker;
static volatile int calls, outside, inside, showOnCall;

static int32_t onDo(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  ++calls;
  if (!inside) ++outside;
  if (showOnCall) qmoSurfaceShow();
  return 0;
}

static void yieldWait(void) { qmoDeviceYield(10); }
static void untilEventWait(void) { qmoDeviceYieldUntilEvent(60000); }
static void dialogWait(void) { qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "late: the dialog"); }
static void promptWait(void) { prompt.Utf8("late: the prompt", 0); }
static void pickWait(void) { picker.ToBuffer(QMO_IMAGEPICKER_PNG, 1, -1, -1, 300, 300, 0); }

/* Queues the callback, waits in `wait`, and says what came when. */
static void lateIn(const char* what, void (*wait)(void), int show) {
  calls = outside = 0;
  showOnCall = show;
  hooks.DoCallback();
  const int32_t before = calls;
  inside = 1;
  wait();
  inside = 0;
  showOnCall = 0;
  say(what, 3, before, (int32_t)calls, (int32_t)outside);
}

int main(void) {
  if (qmoExtGet(QMO_TEST_EXT_NAME, &hooks, sizeof hooks) != QMO_SUCCESS ||
      qmoExtGet(QMO_OSREADSTRING_EXT_NAME, &prompt, sizeof prompt) != QMO_SUCCESS ||
      qmoExtGet(QMO_IMAGEPICKER_EXT_NAME, &picker, sizeof picker) != QMO_SUCCESS)
    return 1;
  if (hooks.Register(QMO_TEST_CALLBACK_DO, onDo, 0) != QMO_SUCCESS) return 2;
  qmoSurfaceShow();
  lateIn("late: yield: before, by its end, outside", yieldWait, 0);
  lateIn("late: yield until event: before, by its end, outside", untilEventWait, 0);
  lateIn("late: error dialog: before, by its end, outside", dialogWait, 1);
  lateIn("late: text prompt: before, by its end, outside", promptWait, 1);
  lateIn("late: pick, suspended during it: before, by its end, outside", pickWait, 0);
  lateIn("late: pick, not suspended: before, by its end, outside", pickWait, 0);
  /* The last callback still waits for a yield: it comes in the next one. */
  for (int i = 0; i < 6000 && calls == 0; ++i) qmoDeviceYield(10);
  say("late: after the pick, at the next yield", 1, (int32_t)calls);
  return 0;
}
