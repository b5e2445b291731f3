/* The memory entries from the hosted program: the default allocation functions on
 * the configured heaps, a stack-allocator heap, an inactive heap created and
 * destroyed, and allocation functions of the program's own. */
#include "quillon/quillon.h"
#include "say.h"

static uint8_t ownArea[64];
static int mallocs, reallocs, frees;
static void* ownMalloc(size_t size) { return ++mallocs, size <= sizeof ownArea ? ownArea : 0; }
static void* ownRealloc(void* p, size_t size) { return ++reallocs, p == ownArea && size <= sizeof ownArea ? ownArea : 0; }
static void ownFree(void* p) { (void)p, ++frees; }

static int keeps(const uint8_t* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != (uint8_t)(i * 7)) return 0;
  return 1;
}

int main(void) {
  uint8_t* p = (uint8_t*)qmoMalloc(100);
  for (int i = 0; p != 0 && i < 100; ++i) p[i] = (uint8_t)(i * 7);
  p = (uint8_t*)qmoRealloc(p, 200000);
  say("memory: realloc keeps, heap, size, free + used, page", 5, p != 0 && keeps(p, 100), qmoMemoryGetInt(0),
      qmoMemoryGetInt(1), qmoMemoryGetInt(2) + qmoMemoryGetInt(3), qmoMemoryGetInt(6));
  qmoFree(p);

  /* Heap 1 takes its blocks from the top of one area. */
  qmoMemorySetInt(0, 1);
  uint8_t* a = (uint8_t*)qmoMalloc(1000);
  uint8_t* b = (uint8_t*)qmoMalloc(1000);
  const uint8_t* area = (const uint8_t*)qmoMemoryHeapAddress(1);
  const int32_t freeWithBoth = qmoMemoryGetInt(2);
  qmoFree(b);
  qmoFree(a);
  say("memory: stack heap, upwards, inside, all back", 4, qmoMemoryGetInt(0), b > a, area != 0 && a > area,
      qmoMemoryGetInt(2) - freeWithBoth >= 2000);
  qmoMemorySetInt(0, 0);

  /* Heap 2 is inactive until created; destroying it with a block in use is refused. */
  const int noBlock = qmoMemoryHeapAddress(2) == 0 ? qmoMemoryGetError() : 0;
  const qmoResult created = qmoMemoryHeapCreate(2);
  qmoMemorySetInt(0, 2);
  void* inUse = qmoMalloc(64);
  qmoMemorySetInt(0, 0);
  const qmoResult refused = qmoMemoryHeapDestroy(2, 1);
  const int refusedWith = qmoMemoryGetError();
  const qmoResult forced = qmoMemoryHeapDestroy(2, 0);
  (void)inUse;
  say("memory: inactive heap, create, destroy in use, destroy anyway, gone", 7, noBlock, created, refused, refusedWith,
      forced, qmoMemoryHeapAddress(2) == 0, qmoMemoryHeapCreate(8));

  /* The program's own functions serve qmoMalloc until the default comes back. */
  qmoMemoryUserMemMgr own = {ownMalloc, ownRealloc, ownFree}, got = {0, 0, 0}, half = {ownMalloc, 0, ownFree};
  qmoMemorySetUserMemMgr(&own);
  void* q = qmoMalloc(16);
  void* r = qmoRealloc(q, 32);
  qmoFree(r);
  qmoMemoryGetUserMemMgr(&got);
  const qmoResult halfRefused = qmoMemorySetUserMemMgr(&half);
  const int halfError = qmoMemoryGetError();
  qmoMemorySetUserMemMgr(0);
  void* back = qmoMalloc(16);
  say("memory: own functions, calls, reported, half refused, default back", 8, q == (void*)ownArea,
      r == (void*)ownArea, mallocs, reallocs, frees, got.malloc == ownMalloc && got.free == ownFree,
      halfRefused * 10 + halfError, back != 0 && back != (void*)ownArea);
  qmoFree(back);
  return 0;
}
