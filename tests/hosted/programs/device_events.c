/* Walks the device callbacks a script can raise (QMO_DEVICE_CALLBACK_*: pause, unpause,
 * memory warning, charger, network up and down) on two threads that registered each of
 * them: how often each came, whether any came outside the thread's qmoDeviceYield, and
 * the data the first and the last carried (the charger's 32-bit state; -1: none). The first
 * frame it shows tells the script that both threads have registered. */
#include "quillon/quillon.h"
#include "say.h"

static const int32_t kIds[] = {QMO_DEVICE_CALLBACK_PAUSE,   QMO_DEVICE_CALLBACK_UNPAUSE,
                               QMO_DEVICE_CALLBACK_MEMORY_WARNING, QMO_DEVICE_CALLBACK_CHARGER,
                               QMO_DEVICE_CALLBACK_NETWORK_UP, QMO_DEVICE_CALLBACK_NETWORK_DOWN};
#define IDS (int)(sizeof kIds / sizeof kIds[0])

typedef struct Listener Listener;
typedef struct {
  Listener* listener;
  int index;
} Slot;

struct Listener {
  volatile int inYield;
  volatile int outside;
  volatile int calls[IDS];
  volatile int32_t first[IDS]; /* the data the first call carried, -1 for none */
  volatile int32_t last[IDS];
  volatile int withData[IDS];
  Slot slots[IDS];
};

static Listener listeners[2];
static volatile int done;
static qmoThreadExt threads;
static qmoThreadHandle registered;

static int32_t onEvent(void* systemData, void* userData) {
  Slot* slot = (Slot*)userData;
  Listener* l = slot->listener;
  ++l->calls[slot->index];
  if (!l->inYield) ++l->outside;
  if (systemData != 0) {
    const int32_t value = (int32_t) * (const uint32_t*)systemData;
    if (l->withData[slot->index]++ == 0) l->first[slot->index] = value;
    l->last[slot->index] = value;
  }
  return 0;
}

static void listen(Listener* l) {
  for (int i = 0; i < IDS; ++i) {
    l->slots[i].listener = l;
    l->slots[i].index = i;
    l->first[i] = l->last[i] = -1;
    qmoDeviceRegister(kIds[i], onEvent, &l->slots[i]);
  }
}

static void yieldOnce(Listener* l) {
  l->inYield = 1;
  qmoDeviceYield(10);
  l->inYield = 0;
}

static uint64_t secondThread(void* argument) {
  (void)argument;
  listen(&listeners[1]);
  threads.semPost(registered);
  while (!done) yieldOnce(&listeners[1]);
  return 0;
}

/* Every step of the script has reached the thread: the memory warning, two charger
 * states, the network up and down, and the unpause, which ends the script. */
static int allCame(const Listener* l) {
  return l->calls[2] > 0 && l->calls[3] >= 2 && l->calls[4] > 0 && l->calls[5] > 0 && l->calls[1] > 0;
}

int main(void) {
  if (qmoExtGet(QMO_THREAD_EXT_NAME, &threads, sizeof threads) != QMO_SUCCESS) return 1;
  registered = threads.semCreate(0);
  const qmoThreadHandle second = threads.create(secondThread, NULL, NULL, 0, NULL);
  if (registered == 0 || second == 0) return 2;
  listen(&listeners[0]);
  threads.semWait(registered, QMO_THREAD_WAIT_FOREVER);
  qmoSurfaceShow();
  for (int i = 0; i < 6000 && !(allCame(&listeners[0]) && allCame(&listeners[1])); ++i) yieldOnce(&listeners[0]);
  done = 1;
  threads.join(second, NULL);
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < IDS; ++i)
      say("device events: thread, id, calls, with data, first, last", 6, (int32_t)t, kIds[i],
          (int32_t)listeners[t].calls[i], (int32_t)listeners[t].withData[i], listeners[t].first[i], listeners[t].last[i]);
    say("device events: thread, outside a yield", 2, (int32_t)t, (int32_t)listeners[t].outside);
  }
  return 0;
}
