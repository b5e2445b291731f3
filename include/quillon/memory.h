/* Memory allocation and heaps. */
#ifndef QUILLON_MEMORY_H
#define QUILLON_MEMORY_H

#include "quillon/memory_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

void* qmoMalloc(size_t size);
void* qmoRealloc(void* pointer, size_t size);
void qmoFree(void* pointer);
/* These three work on the calling thread's current heap, the one QMO_MEMORY_CURRENT_HEAP selects. */
void* qmoMallocBase(size_t size);
void* qmoReallocBase(void* pointer, size_t size);
void qmoFreeBase(void* pointer);

/* NULL reinstalls the default functions. */
qmoResult qmoMemorySetUserMemMgr(const qmoMemoryUserMemMgr* manager);
qmoResult qmoMemoryGetUserMemMgr(qmoMemoryUserMemMgr* manager);
/* heap runs from 0 to 7; one that exists already gives QMO_MEMORY_ERR_HEAP_STATE. */
qmoResult qmoMemoryHeapCreate(uint32_t heap);
qmoResult qmoMemoryHeapDestroy(uint32_t heap, int32_t checkEmpty);
void* qmoMemoryHeapAddress(uint32_t heap);
/* To read another heap's size or free bytes, first make it current with qmoMemorySetInt, then
   restore the old one. */
int32_t qmoMemoryGetInt(int32_t property);
qmoResult qmoMemorySetInt(int32_t property, int32_t value);
int32_t qmoMemoryGetError(void);
const char* qmoMemoryGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
