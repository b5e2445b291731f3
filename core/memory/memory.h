// The memory module's interface: the allocation wrappers over the operating system and
// the memory manager (device 9): the loader heap, the eight application heaps and the
// per-thread allocator of the hosted program. The OS allocator's platform half is in
// memory_platform.h, the heap engine in heap_engine.h.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/thread/thread.h"
#include "base/types/types.h"
#include "quillon/memory_numbers.h"

extern "C" {

// System allocator wrappers. On failure they show "Out of memory in ..." when
// `message` is non-zero, always set the out-of-memory flag and return null.
void* qmoMallocOS(size_t size, int32_t message) noexcept;
void* qmoReallocOS(void* pointer, size_t size, int32_t message) noexcept;
// As qmoMallocOS; the tag and the last word are accepted for callers that pass them.
void* qmoMallocOSGuarded(size_t size, const char* tag, int32_t message, uintptr_t extra) noexcept;
void qmoFreeOS(void* pointer) noexcept;
void qmoFreeOSGuarded(void* pointer) noexcept;

// Shows "Out of memory in <function> allocating <size> bytes"; for callers that hold a
// lock while they allocate and show the message once they have released it.
void qmoMemoryShowOSFailure(const char* function, size_t size) noexcept;

// The module-wide flag set by every failed OS allocation; the loader reads and clears it.
bool qmoMemoryOutOfMemory() noexcept;
void qmoMemoryClearOutOfMemory() noexcept;

// Tests: make the next `count` OS allocations fail.
void qmoMemoryFailNextOSAllocations(uint32_t count) noexcept;

}  // extern "C"

// Memory manager (device 9, globals number 2).

struct DL_Malloc_State;    // the heap engine (heap_engine.h)
struct qmoStackAllocator;  // memory_internal.h

inline constexpr int32_t QMO_MEMORY_LOADER_REGION = 30000;
inline constexpr uint32_t QMO_MEMORY_PAGE_SIZE = 16384;
inline constexpr int32_t QMO_MEMORY_MAX_HEAP_SIZE = 0x7FFFFFF8;

// Heap flags (qmoMemoryHeapFlag), the error codes (qmoMemoryError), the properties and
// the user allocator record (qmoMemoryUserMemMgr) are the SDK's.

static_assert(offsetof(qmoMemoryUserMemMgr, realloc) == 8 && offsetof(qmoMemoryUserMemMgr, free) == 16);
static_assert(sizeof(qmoMemoryUserMemMgr) == 24);

struct qmoMemoryTLS {
  uint32_t currentHeap;
  qmoMallocFunction malloc;
  qmoReallocFunction realloc;
  qmoFreeFunction free;
};
static_assert(offsetof(qmoMemoryTLS, malloc) == 8 && offsetof(qmoMemoryTLS, realloc) == 16);
static_assert(offsetof(qmoMemoryTLS, free) == 24 && sizeof(qmoMemoryTLS) == 32);

struct qmoMemoryHeap {
  int32_t size;
  void* block;
  uint32_t flags;
  DL_Malloc_State* engine;
  qmoStackAllocator* stack;
};
static_assert(offsetof(qmoMemoryHeap, block) == 8 && offsetof(qmoMemoryHeap, flags) == 16);
static_assert(offsetof(qmoMemoryHeap, engine) == 24 && offsetof(qmoMemoryHeap, stack) == 32);
static_assert(sizeof(qmoMemoryHeap) == 40);

struct qmoMemoryGlobals {
  DL_Malloc_State* loaderHeap;
  pthread_mutex_t* loaderMutex;
  qmoMemoryHeap heaps[QMO_MEMORY_HEAPS];
  uint32_t noMsgOnFail;
  int32_t totalHeapSize;
  uint32_t pageSize;
  std::atomic<uint8_t> outOfMemory;
  qmoThreadTLSKey tlsKey;
};
static_assert(offsetof(qmoMemoryGlobals, loaderMutex) == 8 && offsetof(qmoMemoryGlobals, heaps) == 16);
static_assert(offsetof(qmoMemoryGlobals, noMsgOnFail) == 336 && offsetof(qmoMemoryGlobals, totalHeapSize) == 340);
static_assert(offsetof(qmoMemoryGlobals, pageSize) == 344 && offsetof(qmoMemoryGlobals, outOfMemory) == 348);
static_assert(offsetof(qmoMemoryGlobals, tlsKey) == 352 && sizeof(qmoMemoryGlobals) == 360);

extern qmoMemoryGlobals g_qmoMemoryGlobals;

extern "C" {

// Public entries.
void* qmoMalloc(size_t size) noexcept;
void* qmoRealloc(void* pointer, size_t size) noexcept;
void qmoFree(void* pointer) noexcept;
void* qmoMallocBase(size_t size) noexcept;
void* qmoReallocBase(void* pointer, size_t size) noexcept;
void qmoFreeBase(void* pointer) noexcept;
qmoResult qmoMemorySetUserMemMgr(const qmoMemoryUserMemMgr* manager) noexcept;
qmoResult qmoMemoryGetUserMemMgr(qmoMemoryUserMemMgr* manager) noexcept;
int32_t qmoMemoryGetInt(int32_t property) noexcept;
qmoResult qmoMemorySetInt(int32_t property, int32_t value) noexcept;
qmoResult qmoMemoryHeapCreate(uint32_t heap) noexcept;
qmoResult qmoMemoryHeapDestroy(uint32_t heap, int32_t checkEmpty) noexcept;
void* qmoMemoryHeapAddress(uint32_t heap) noexcept;
int32_t qmoMemoryGetError() noexcept;
const char* qmoMemoryGetErrorString() noexcept;

// Runtime-internal entries.
qmoResult qmoMemoryBootstrap() noexcept;
qmoResult qmoMemoryInit() noexcept;
void qmoMemoryTerminate() noexcept;
void qmoMemoryFinalise() noexcept;
qmoResult qmoMemoryInitTLS() noexcept;
void qmoMemoryTermTLS() noexcept;
void* qmoMallocLoader(size_t size) noexcept;
void* qmoReallocLoader(void* pointer, size_t size) noexcept;
void qmoFreeLoader(void* pointer) noexcept;
// Bytes of the loader heap in use (0 before it exists), read under its mutex.
uint32_t qmoMemoryLoaderInUse() noexcept;
int32_t qmoMemoryProtect(void* address, size_t size, int32_t flags) noexcept;

}  // extern "C"
