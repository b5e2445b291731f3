/* Memory allocation and heaps. */
#ifndef QUILLON_MEMORY_H
#define QUILLON_MEMORY_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of qmoMemoryGetError beyond the common ones (qmoErrorCode). */
typedef enum qmoMemoryError {
  QMO_MEMORY_ERR_INVALID_PTR = 1000, /* the pointer belongs to no heap */
  QMO_MEMORY_ERR_HEAP_FULL = 1001,   /* the heap cannot hold the allocation */
  QMO_MEMORY_ERR_HEAP_STATE = 1002   /* the heap is not created, has no block, exists already or is not empty */
} qmoMemoryError;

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

void* qmoMalloc(size_t size);
void* qmoRealloc(void* pointer, size_t size);
void qmoFree(void* pointer);
void* qmoMallocBase(size_t size);
void* qmoReallocBase(void* pointer, size_t size);
void qmoFreeBase(void* pointer);

/* NULL reinstalls the default functions. */
qmoResult qmoMemorySetUserMemMgr(const qmoMemoryUserMemMgr* manager);
qmoResult qmoMemoryGetUserMemMgr(qmoMemoryUserMemMgr* manager);
qmoResult qmoMemoryHeapCreate(uint32_t heap);
qmoResult qmoMemoryHeapDestroy(uint32_t heap, int32_t checkEmpty);
void* qmoMemoryHeapAddress(uint32_t heap);
int32_t qmoMemoryGetInt(int32_t property);
qmoResult qmoMemorySetInt(int32_t property, int32_t value);
int32_t qmoMemoryGetError(void);
const char* qmoMemoryGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
