/* The memory entries from the hosted program: the default allocation functions on
 * the configured heaps, a stack-allocator heap, an inactive heap created and
 * destroyed, and allocation functions of the program's own; then the SDK's memory
 * functions, called by name and by the compiler for a record copy and a cleared array. */
#include <stddef.h>

#include "quillon/quillon.h"
#include "say.h"

void* memcpy(void* restrict dst, const void* restrict src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);

typedef struct {
  uint8_t bytes[65536]; /* large enough that the compiler calls memcpy and memset */
} Big;
static Big gBigFrom, gBigTo, gCleared;
static volatile size_t gCount = 10; /* a length the compiler cannot see */

/* The SDK's memory functions: 1 for each that did its job. */
static void sdkMemoryFunctions(void) {
  char text[16] = "abcdefghij";
  memmove(text + 2, text, gCount - 2); /* overlapping, upwards */
  const int moved = memcmp(text, "ababcdefgh", gCount) == 0;
  char copy[16];
  memcpy(copy, text, gCount);
  memset(copy, 'x', gCount / 2);
  const int setAndCopied = memcmp(copy, "xxxxxdefgh", gCount) == 0;
  const int ordered = memcmp("abc", "abd", gCount / 3) < 0 && memcmp("abd", "abc", gCount / 3) > 0;
  for (int i = 0; i < 65536; ++i) gBigFrom.bytes[i] = (uint8_t)(i + 1);
  for (int i = 0; i < 65536; ++i) gCleared.bytes[i] = 0xEE;
  gBigTo = gBigFrom;            /* a record copy: the compiler calls memcpy */
  gCleared = (Big){{0}};        /* and memset */
  gCleared.bytes[gCount] = 1;
  int sum = 0;
  for (int i = 0; i < 65536; ++i) sum += gCleared.bytes[i];
  say("memory: sdk memmove, memcpy and memset, memcmp order, record copy, cleared record", 5, moved, setAndCopied,
      ordered, gBigTo.bytes[65535] == 0 && gBigTo.bytes[1] == 2, sum == 1);
}

static uint8_t ownArea[64];
static int mallocs, reallocs, frees;
static void* ownMalloc(size_t size) { return ++mallocs, size <= sizeof ownArea ? ownArea : 0; }
static void* ownRealloc(void* p, size_t size) { return ++reallocs, p == ownArea && size <= sizeof ownArea ? ownArea : 0; }
static void ownFree(void* p) { (void)p, ++frees; }

/* Another thread's allocator: it starts with the default functions, whatever the main
 * thread installed, and what it installs serves it alone. Bit 0: it read none of the
 * main thread's functions; bit 1: its qmoMalloc called none of them; bit 2: its own
 * functions served it. */
static uint8_t otherArea[64];
static int otherMallocs;
static void* otherMalloc(size_t size) { return ++otherMallocs, size <= sizeof otherArea ? otherArea : 0; }
static void* otherRealloc(void* p, size_t size) { return p == otherArea && size <= sizeof otherArea ? otherArea : 0; }
static void otherFree(void* p) { (void)p; }
static uint64_t otherThread(void* argument) {
  (void)argument;
  qmoMemoryUserMemMgr got = {0, 0, 0};
  qmoMemoryGetUserMemMgr(&got);
  const int before = mallocs;
  void* p = qmoMalloc(16);
  const int notMain = mallocs == before && p != 0;
  qmoFree(p);
  const qmoMemoryUserMemMgr mine = {otherMalloc, otherRealloc, otherFree};
  qmoMemorySetUserMemMgr(&mine);
  const int own = qmoMalloc(16) == (void*)otherArea && otherMallocs == 1;
  const int defaults = got.malloc != 0 && got.malloc != ownMalloc && got.realloc != ownRealloc && got.free != ownFree;
  return (uint64_t)(defaults | notMain << 1 | own << 2);
}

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
  qmoThreadExt threads;
  uint64_t other = 0;
  if (qmoExtGet(QMO_THREAD_EXT_NAME, &threads, sizeof threads) == QMO_SUCCESS) {
    const qmoThreadHandle t = threads.create(otherThread, NULL, NULL, 0, NULL);
    if (t != 0) threads.join(t, &other);
  }
  qmoMemoryGetUserMemMgr(&got);
  const int stillOwn = got.malloc == ownMalloc && got.realloc == ownRealloc && got.free == ownFree;
  say("memory: another thread: defaults, not ours, its own; ours kept", 4, (int32_t)(other & 1),
      (int32_t)(other >> 1 & 1), (int32_t)(other >> 2 & 1), stillOwn);
  const qmoResult halfRefused = qmoMemorySetUserMemMgr(&half);
  const int halfError = qmoMemoryGetError();
  qmoMemorySetUserMemMgr(0);
  void* back = qmoMalloc(16);
  say("memory: own functions, calls, reported, half refused, default back", 8, q == (void*)ownArea,
      r == (void*)ownArea, mallocs, reallocs, frees, got.malloc == ownMalloc && got.free == ownFree,
      halfRefused * 10 + halfError, back != 0 && back != (void*)ownArea);
  qmoFree(back);
  sdkMemoryFunctions();
  return 0;
}
