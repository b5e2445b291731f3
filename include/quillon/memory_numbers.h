/* The memory manager's numbers and records, read by hosted programs (through memory.h)
 * and by the runtime alike. */
#ifndef QUILLON_MEMORY_NUMBERS_H
#define QUILLON_MEMORY_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of qmoMemoryGetError beyond the common ones (qmoErrorCode). */
typedef QMO_ENUM(qmoMemoryError, int32_t) {
  QMO_MEMORY_ERR_INVALID_PTR = 1000, /* a reallocation's pointer is no block a heap holds: of
                                        no heap, freed already or inside a block (a block of
                                        an OS_DIRECT heap counts only while the current heap
                                        is the highest-numbered OS_DIRECT one) */
  QMO_MEMORY_ERR_HEAP_FULL = 1001,   /* the heap cannot hold the allocation or reallocation, or
                                        the system cannot give a heap being created its block */
  QMO_MEMORY_ERR_HEAP_STATE = 1002   /* the heap is not created, has no block, exists already or is not empty */
} qmoMemoryError;

/* The application heaps are numbered 0 to QMO_MEMORY_HEAPS - 1. */
#define QMO_MEMORY_HEAPS 8

/* Properties of qmoMemoryGetInt, all but QMO_MEMORY_PAGE about the calling thread's
 * current heap; qmoMemorySetInt takes only QMO_MEMORY_CURRENT_HEAP (a heap number). */
typedef QMO_ENUM(qmoMemoryProperty, int32_t) {
  QMO_MEMORY_CURRENT_HEAP = 0,       /* get/set: the heap qmoMallocBase and friends use */
  QMO_MEMORY_HEAP_SIZE = 1,          /* the heap's size in bytes: MemSize<n> (heap 0: else
                                        MemSize) rounded up to a multiple of 4; unset or
                                        below 1, 3 MiB for heap 0 and 51,200 for heap 7;
                                        another heap unset 0, else the value read */
  QMO_MEMORY_HEAP_FREE = 2,          /* free bytes; 0 for an OS_DIRECT heap */
  QMO_MEMORY_HEAP_USED = 3,          /* the configured size less the free bytes */
  QMO_MEMORY_HEAP_LARGEST_FREE = 4,  /* the largest block that can be allocated now; 0 for an
                                        OS_DIRECT heap, whose allocations the system serves */
  QMO_MEMORY_HEAP_FLAGS = 5,         /* qmoMemoryHeapFlag bits */
  QMO_MEMORY_PAGE = 6                /* the page size: 16384 */
} qmoMemoryProperty;

/* Bits of QMO_MEMORY_HEAP_FLAGS (set for heap n by the configuration's MemFlags<n>, and
 * QMO_HEAP_NO_MSG_ON_FAIL for every heap by MemNoMsgOnFail; QMO_HEAP_INACTIVE changes
 * with the heap's state too). */
typedef QMO_ENUM(qmoMemoryHeapFlag, uint32_t) {
  QMO_HEAP_NO_MSG_ON_FAIL = 1,      /* a failed allocation shows no message */
  QMO_HEAP_USE_STACK_ALLOCATOR = 2, /* blocks are handed out in order, each above the last; a
                                       block freed below the top is taken back once every
                                       block above it is freed too */
  QMO_HEAP_INACTIVE = 4,            /* the heap has no block: set by MemFlags<n> (the heap is not
                                       made at the start) and by qmoMemoryHeapDestroy, cleared by
                                       qmoMemoryHeapCreate; a heap whose size is not set has no
                                       block and not this bit */
  QMO_HEAP_OS_DIRECT = 8            /* allocations go straight to the system */
} qmoMemoryHeapFlag;

typedef void* (*qmoMallocFunction)(size_t size);
typedef void* (*qmoReallocFunction)(void* pointer, size_t size);
typedef void (*qmoFreeFunction)(void* pointer);

/* The allocation functions installed for the calling thread. */
typedef struct qmoMemoryUserMemMgr {
  qmoMallocFunction malloc;
  qmoReallocFunction realloc;
  qmoFreeFunction free;
} qmoMemoryUserMemMgr;
QMO_STATIC_ASSERT(sizeof(qmoMemoryUserMemMgr) == 3 * sizeof(void*), "qmoMemoryUserMemMgr size");
QMO_STATIC_ASSERT(offsetof(qmoMemoryUserMemMgr, realloc) == sizeof(void*), "qmoMemoryUserMemMgr.realloc");
QMO_STATIC_ASSERT(offsetof(qmoMemoryUserMemMgr, free) == 2 * sizeof(void*), "qmoMemoryUserMemMgr.free");

#ifdef __cplusplus
}
#endif

#endif
