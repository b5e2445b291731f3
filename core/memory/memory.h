// Memory manager: allocation from the operating system. The loader heap and the
// application heaps join this interface as they are built.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// System allocator wrappers. On failure they show "Out of memory in ..." when
// `message` is non-zero, always set the out-of-memory flag and return null.
void* qmoMallocOS(size_t size, int32_t message) noexcept;
void* qmoReallocOS(void* pointer, size_t size, int32_t message) noexcept;
// As qmoMallocOS; the tag and the last word are accepted for callers that pass them.
void* qmoMallocOSGuarded(size_t size, const char* tag, int32_t message, uintptr_t extra) noexcept;
void qmoFreeOS(void* pointer) noexcept;
void qmoFreeOSGuarded(void* pointer) noexcept;

void* qmoMallocOS_platform(size_t size) noexcept;
// The system's realloc, except that a size of 0 keeps a minimal block: a null result
// always means that the old block is still valid and unchanged.
void* qmoReallocOS_platform(void* pointer, size_t size) noexcept;
void qmoFreeOS_platform(void* pointer) noexcept;

// Shows "Out of memory in <function> allocating <size> bytes"; for callers that hold a
// lock while they allocate and show the message once they have released it.
void qmoMemoryShowOSFailure(const char* function, size_t size) noexcept;

// The module-wide flag set by every failed OS allocation; the loader reads and clears it.
bool qmoMemoryOutOfMemory() noexcept;
void qmoMemoryClearOutOfMemory() noexcept;

// Tests: make the next `count` OS allocations fail.
void qmoMemoryFailNextOSAllocations(uint32_t count) noexcept;

}  // extern "C"

// ---------------------------------------------------------------------------
// Heap engine: a boundary-tagged allocator over one fixed region, growing by
// extra OS segments only when growth is allowed. It has no lock; its owner
// serialises every call. Chunks have 4-byte size fields, 8-byte alignment and a
// 24-byte minimum.

inline constexpr uint32_t DL_MALLOC_NFASTBINS = 10;
inline constexpr uint32_t DL_MALLOC_NBINS = 96;
inline constexpr uint32_t DL_MALLOC_MINSIZE = 24;
inline constexpr uint32_t DL_MALLOC_MAX_REQUEST = 0xFFFFFFFFu - 47;  // requests from here fail
inline constexpr uint32_t DL_MALLOC_SEGMENT_MIN = 32792;             // smallest OS segment

struct DL_Malloc_State {
  uint32_t fastLimit;  // 72 once initialised; bit 0: freed since init, bit 1: fast chunks held
  uint32_t reserved;
  uint8_t* fastBins[DL_MALLOC_NFASTBINS];
  uint8_t* top;
  uint8_t* lastRemainder;
  uint8_t* bins[DL_MALLOC_NBINS * 2];  // {forward, back} per bin; bin 0 unused
  uint32_t binMap[4];
  uint32_t topPad;
  uint32_t growthProperties;  // bit 0: contiguous
  uint32_t obtained;
  uint32_t totalPeak;
  DL_Malloc_State* ownState;
  uint8_t* regionStart;
  int32_t regionUsed;
  int32_t regionSize;
  uint8_t growthAllowed;
  void* segments;            // first extra OS segment: {next, end}
  uint8_t* currentSegmentEnd;
};
static_assert(offsetof(DL_Malloc_State, fastBins) == 8);
static_assert(offsetof(DL_Malloc_State, top) == 88);
static_assert(offsetof(DL_Malloc_State, lastRemainder) == 96);
static_assert(offsetof(DL_Malloc_State, bins) == 104);
static_assert(offsetof(DL_Malloc_State, binMap) == 1640);
static_assert(offsetof(DL_Malloc_State, topPad) == 1656);
static_assert(offsetof(DL_Malloc_State, obtained) == 1664);
static_assert(offsetof(DL_Malloc_State, ownState) == 1672);
static_assert(offsetof(DL_Malloc_State, regionStart) == 1680);
static_assert(offsetof(DL_Malloc_State, regionUsed) == 1688);
static_assert(offsetof(DL_Malloc_State, regionSize) == 1692);
static_assert(offsetof(DL_Malloc_State, growthAllowed) == 1696);
static_assert(offsetof(DL_Malloc_State, segments) == 1704);
static_assert(offsetof(DL_Malloc_State, currentSegmentEnd) == 1712);
static_assert(sizeof(DL_Malloc_State) == 1720 && sizeof(DL_Malloc_State) % 8 == 0);

struct DL_Malloc_mallinfo_t {
  uint32_t obtained;
  uint32_t freeChunks;
  uint32_t fastChunks;
  uint32_t mappedChunks;
  uint32_t mappedBytes;
  uint32_t totalPeak;
  uint32_t fastBytes;
  uint32_t inUse;
  uint32_t freeTotal;
  uint32_t topSize;
  uint32_t largestFreeBlock;
  uint32_t topUsable;
};
static_assert(sizeof(DL_Malloc_mallinfo_t) == 48 && offsetof(DL_Malloc_mallinfo_t, topUsable) == 44);

extern "C" {

void* DL_Malloc_malloc(DL_Malloc_State* state, uint32_t request) noexcept;
// Returns 0, or 1 when the pointer is not a live block of this heap (the heap is
// then left as it was).
int32_t DL_Malloc_free(DL_Malloc_State* state, void* pointer) noexcept;
// On failure returns null and leaves the block as it was; `invalid` (optional) is
// set to 1 when the pointer is not a live block of this heap.
void* DL_Malloc_realloc(DL_Malloc_State* state, void* pointer, uint32_t request, int32_t* invalid) noexcept;
DL_Malloc_mallinfo_t DL_Malloc_mallinfo(DL_Malloc_State* state) noexcept;
void DL_Malloc_malloc_consolidate(DL_Malloc_State* state) noexcept;
void DL_Malloc_setnoncontiguous(DL_Malloc_State* state) noexcept;
void* sYSMALLOc(DL_Malloc_State* state, uint32_t chunkSize) noexcept;

}  // extern "C"

// Sets up a zeroed state over [regionStart, regionStart + regionSize) and primes it
// so that the top chunk covers the whole region.
void DL_Malloc_prime(DL_Malloc_State* state, uint8_t* regionStart, int32_t regionSize, uint8_t growthAllowed) noexcept;
// True when the pointer lies in the region or in one of the extra segments.
bool DL_Malloc_contains(const DL_Malloc_State* state, const void* pointer) noexcept;
// The size of the OS segment the calling thread last failed to get (0 for none), cleared
// by the call: the owner shows its message once it has released its lock.
size_t DL_Malloc_takeFailedGrowth() noexcept;
// Frees every extra segment in list order and empties the list.
void DL_Malloc_freeSegments(DL_Malloc_State* state) noexcept;
// The chunk size of a request; 0 when the request is too large.
uint32_t DL_Malloc_requestToSize(uint32_t request) noexcept;
// Bin index of a chunk size.
uint32_t DL_Malloc_binIndex(uint32_t chunkSize) noexcept;

// ---------------------------------------------------------------------------
// Memory manager (device 9, globals number 2): the loader heap, the eight
// application heaps and the per-thread allocator of the hosted program.

#include <atomic>
#include <pthread.h>

#include "core/thread/thread.h"
#include "core/types/types.h"

inline constexpr uint32_t QMO_MEMORY_HEAPS = 8;
inline constexpr int32_t QMO_MEMORY_LOADER_REGION = 30000;
inline constexpr uint32_t QMO_MEMORY_PAGE_SIZE = 16384;
inline constexpr int32_t QMO_MEMORY_MAX_HEAP_SIZE = 0x7FFFFFF8;

// Heap flags.
enum qmoMemoryHeapFlag : uint32_t {
  QMO_HEAP_NO_MSG_ON_FAIL = 1,
  QMO_HEAP_USE_STACK_ALLOCATOR = 2,
  QMO_HEAP_INACTIVE = 4,
  QMO_HEAP_OS_DIRECT = 8,
};

// Error codes of the module.
enum qmoMemoryError : int32_t {
  QMO_MEMORY_ERR_INVALID_PTR = 1000,
  QMO_MEMORY_ERR_HEAP_FULL = 1001,
  QMO_MEMORY_ERR_HEAP_STATE = 1002,
};

using qmoMallocFn = void* (*)(size_t size);
using qmoReallocFn = void* (*)(void* pointer, size_t size);
using qmoFreeFn = void (*)(void* pointer);

struct qmoMemoryTLS {
  uint32_t currentHeap;
  qmoMallocFn malloc;
  qmoReallocFn realloc;
  qmoFreeFn free;
};
static_assert(offsetof(qmoMemoryTLS, malloc) == 8 && offsetof(qmoMemoryTLS, realloc) == 16);
static_assert(offsetof(qmoMemoryTLS, free) == 24 && sizeof(qmoMemoryTLS) == 32);

struct qmoMemoryUserMemMgr {
  qmoMallocFn malloc;
  qmoReallocFn realloc;
  qmoFreeFn free;
};
static_assert(offsetof(qmoMemoryUserMemMgr, realloc) == 8 && offsetof(qmoMemoryUserMemMgr, free) == 16);
static_assert(sizeof(qmoMemoryUserMemMgr) == 24);

// The stack allocator: blocks taken from the top of one area and reclaimed when
// every block above them has been released, each in constant time. Each block has a
// 16-byte header {previous header, word: bit 0 freed, bits 1-30 size, bit 31
// untouched; a check word tied to the header's address while the block is live}.
struct qmoStackAllocator {
  uint64_t base;
  uint64_t size;
  uint64_t top;
  uint64_t last;

  static void* Alloc(qmoStackAllocator* record, size_t size) noexcept;
  // Null pointer: allocation. Returns null when the block does not fit or the
  // pointer is not a live block (`invalid` then set to 1 when given).
  static void* Realloc(qmoStackAllocator* record, void* pointer, size_t size, int32_t* invalid = nullptr) noexcept;
  // Returns 1 when the pointer is not a live block header of this allocator.
  static int32_t Free(qmoStackAllocator* record, void* pointer) noexcept;
};
static_assert(offsetof(qmoStackAllocator, size) == 8 && offsetof(qmoStackAllocator, top) == 16);
static_assert(offsetof(qmoStackAllocator, last) == 24 && sizeof(qmoStackAllocator) == 32);
inline constexpr size_t QMO_STACK_MAX_BLOCK = size_t(1) << 30;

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
qmoResult qmoMemoryBootstrap_platform() noexcept;
qmoResult qmoMemoryInit() noexcept;
void qmoMemoryTerminate() noexcept;
void qmoMemoryFinalise() noexcept;
qmoResult qmoMemoryInitTLS() noexcept;
void qmoMemoryTermTLS() noexcept;
qmoMemoryTLS* qmoMemoryGetTLS() noexcept;
void qmoMemoryInstallDefault() noexcept;
qmoResult qmoMemoryHeapCreate_internal(uint32_t heap, int32_t message) noexcept;
void* qmoMallocLoader(size_t size) noexcept;
void* qmoReallocLoader(void* pointer, size_t size) noexcept;
void qmoFreeLoader(void* pointer) noexcept;
// Bytes of the loader heap in use (0 before it exists), read under its mutex.
uint32_t qmoMemoryLoaderInUse() noexcept;
int32_t qmoMemoryProtect(void* address, size_t size, int32_t flags) noexcept;

}  // extern "C"

namespace quillon::memory {
// Releases the blocks that OS-direct heaps handed out and forgets them (module stop).
void releaseOSBlocks() noexcept;
}  // namespace quillon::memory
