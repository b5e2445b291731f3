/* The end of a program whose other threads have not ended: one yields for ever, one has
 * finished and nobody joins it. Built twice: leaving by qmoDeviceExit(3), and
 * (THREADS_END_RETURN) by returning 4 from main. Either way the run ends with that
 * value: the runtime cancels the others and waits for them. */
#include "quillon/quillon.h"

static qmoThreadExt th;
static qmoThreadHandle started;

static uint64_t yieldForever(void* argument) {
  for (;;) qmoDeviceYield(1000);
  (void)argument;
  return 0;
}

static uint64_t finishAtOnce(void* argument) {
  th.semPost(started);
  return (uint64_t)(uintptr_t)argument;
}

int main(void) {
  if (qmoExtGet(QMO_THREAD_EXT_NAME, &th, sizeof th) != QMO_SUCCESS) return 1;
  started = th.semCreate(0);
  const qmoThreadHandle a = th.create(yieldForever, NULL, NULL, 0, NULL);
  const qmoThreadHandle b = th.create(finishAtOnce, NULL, NULL, 0, NULL);
  th.semWait(started, QMO_THREAD_WAIT_FOREVER);
  qmoDeviceYield(10);
  qmoDebugOutputString(a != 0 && b != 0 ? "threadsend: two threads, leaving" : "threadsend: a thread is missing");
#ifdef THREADS_END_RETURN
  return 4;
#else
  qmoDeviceExit(3);
#endif
}
