/* Walks the surface callbacks on two threads. Both register DRAW, SCREENSIZE and
 * ORIENTATION, and only the main one shows: DRAW and SCREENSIZE are to come inside the
 * main thread's qmoSurfaceShow, to its own registrations only; ORIENTATION to each
 * thread that registered it, inside its qmoDeviceYield. One line per callback and
 * registering thread: whether it came, how often on another thread than the one it was
 * to come on, and how often outside the call it was to come in. The script turns the
 * device once the first frame is shown. */
#include "quillon/quillon.h"
#include "say.h"

typedef struct {
  int32_t id;
  int registrant;            /* 0 the main thread, 1 the second */
  int on;                    /* the thread it is to come on; -1: it is not to come */
  volatile int calls;
  volatile int wrongThread;
  volatile int outside;
} Watch;

static Watch watches[] = {
    {QMO_SURFACE_CALLBACK_DRAW, 0, 0, 0, 0, 0},
    {QMO_SURFACE_CALLBACK_SCREENSIZE, 0, 0, 0, 0, 0},
    {QMO_SURFACE_CALLBACK_DRAW, 1, -1, 0, 0, 0},
    {QMO_SURFACE_CALLBACK_SCREENSIZE, 1, -1, 0, 0, 0},
    {QMO_SURFACE_CALLBACK_ORIENTATION, 1, 1, 0, 0, 0},
    {QMO_SURFACE_CALLBACK_ORIENTATION, 0, 0, 0, 0, 0},
};
#define WATCHES (int)(sizeof watches / sizeof watches[0])

static qmoThreadExt threads;
static qmoThreadHandle handles[2];
static volatile int inShow, inYield[2];
static volatile int done;
static qmoThreadHandle registered;

static int32_t onEvent(void* systemData, void* userData) {
  (void)systemData;
  Watch* w = (Watch*)userData;
  ++w->calls;
  const int on = w->on < 0 ? 0 : w->on;
  if (threads.getCurrent() != handles[on]) ++w->wrongThread;
  const int inside = w->id == QMO_SURFACE_CALLBACK_ORIENTATION ? inYield[on] : inShow;
  if (!inside) ++w->outside;
  return 0;
}

static void listen(int registrant) {
  for (int i = 0; i < WATCHES; ++i)
    if (watches[i].registrant == registrant) qmoSurfaceRegister(watches[i].id, onEvent, &watches[i]);
}

static void yieldOnce(int thread) {
  inYield[thread] = 1;
  qmoDeviceYield(10);
  inYield[thread] = 0;
}

static uint64_t secondThread(void* argument) {
  (void)argument;
  handles[1] = threads.getCurrent();
  listen(1);
  threads.semPost(registered);
  while (!done) yieldOnce(1);
  return 0;
}

static int allCame(void) {
  for (int i = 0; i < WATCHES; ++i)
    if (watches[i].on >= 0 && watches[i].calls == 0) return 0;
  return 1;
}

int main(void) {
  if (qmoExtGet(QMO_THREAD_EXT_NAME, &threads, sizeof threads) != QMO_SUCCESS) return 1;
  handles[0] = threads.getCurrent();
  registered = threads.semCreate(0);
  const qmoThreadHandle second = threads.create(secondThread, NULL, NULL, 0, NULL);
  if (registered == 0 || second == 0) return 2;
  listen(0);
  threads.semWait(registered, QMO_THREAD_WAIT_FOREVER);
  for (int i = 0; i < 6000 && !allCame(); ++i) {
    inShow = 1;
    qmoSurfaceShow();
    inShow = 0;
    yieldOnce(0);
  }
  done = 1;
  threads.join(second, NULL);
  for (int i = 0; i < WATCHES; ++i)
    say("surface events: id, registered on, came, on another thread, outside its call", 5, watches[i].id,
        (int32_t)watches[i].registrant, (int32_t)(watches[i].calls > 0), (int32_t)watches[i].wrongThread,
        (int32_t)watches[i].outside);
  return 0;
}
