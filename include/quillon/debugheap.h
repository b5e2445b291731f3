/* The debug heap, the extension "qmoDebugHeap" (also "qmoExtDebugHeap"): one raw block
 * of memory for the program's own debugging allocator, apart from the heap qmoMalloc
 * takes from. Its size is the setting MemSizeDebug of section [QMO] (default
 * QMO_DEBUG_HEAP_DEFAULT_SIZE, 5 MiB). The runtime does not manage the block: it is
 * allocated at the first request, the same block comes back at every later one, and it
 * is freed when the runtime stops.
 *
 *   qmoDebugHeapFns dh;
 *   qmoExtGet(QMO_DEBUGHEAP_EXT_NAME, &dh, sizeof dh);
 *   void* block = dh.DebugHeap();
 *   int32_t bytes = dh.DebugHeapSize();
 *
 * No entry records an error code of its own. A call made while there is no block reads
 * MemSizeDebug, which leaves the configuration module's code (qmoConfigGetError):
 * QMO_ERR_NOT_FOUND when it is not set, QMO_ERR_SYSTEM when it is no number (the default
 * size is then used). */
#ifndef QUILLON_DEBUGHEAP_H
#define QUILLON_DEBUGHEAP_H

#include "quillon/debugheap_numbers.h"
#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 2 entries. */
typedef struct qmoDebugHeapFns {
  /* The block, allocated at the first call; NULL when it cannot be allocated (the
   * out-of-memory error is reported as qmoDebugErrorShow reports one, which by default
   * shows nothing: quillon/debug.h; the next call tries again). */
  void* (*DebugHeap)(void);
  /* The block's size in bytes once it exists (a later change of MemSizeDebug does not
   * change it); before that, the value of MemSizeDebug. */
  int32_t (*DebugHeapSize)(void);
} qmoDebugHeapFns;
QMO_STATIC_ASSERT(sizeof(qmoDebugHeapFns) == 2 * 8, "qmoDebugHeapFns: 2 slots");

#ifdef __cplusplus
}
#endif

#endif
