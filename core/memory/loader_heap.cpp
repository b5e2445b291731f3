// The loader heap: the runtime's own small records, usable from any thread under
// its own mutex.
#include <cstring>

#include "core/debug/debug.h"
#include "core/error/error.h"
#include "core/memory/heap_engine.h"
#include "core/memory/memory.h"
#include "core/memory/memory_internal.h"
#include "core/thread/thread_platform.h"

namespace {

using quillon::memory::kTooLarge;

// Serves zero-filled allocation, resizing, freeing and a usage query from a single engine heap
// held in the module globals. The entries take the mutex through a scoped guard around their
// engine calls, because the engine has no lock of its own. Debug messages come after that scope
// has closed. Resize and free first check that the address lies within the heap. Before bootstrap
// there is no heap, so pointers come back null and usage reads 0.
class LoaderLock {
 public:
  LoaderLock() noexcept : mutex_(g_qmoMemoryGlobals.loaderMutex) {
    if (mutex_) qmoThreadLockAcquire_platform(mutex_, -1);
  }
  ~LoaderLock() {
    if (mutex_) qmoThreadLockRelease_platform(mutex_);
  }
  LoaderLock(const LoaderLock&) = delete;
  LoaderLock& operator=(const LoaderLock&) = delete;

 private:
  pthread_mutex_t* mutex_;
};

void showFailedGrowth() noexcept {
  if (size_t n = DL_Malloc_takeFailedGrowth()) NyDebugErrorShow("Out of memory in qmoMallocOS allocating %zu bytes", n);
}

}  // namespace

extern "C" {

void* qmoMallocLoader(size_t size) noexcept {
  DL_Malloc_State* st = g_qmoMemoryGlobals.loaderHeap;
  void* p = nullptr;
  if (st) {
    LoaderLock lock;
    // Must precede the narrowing to 32 bits: a size of 0x100000010 would otherwise be served as 16
    // bytes.
    if (size >= kTooLarge) {
      qmoErrorSet_internal(QMO_DEVICE_MEMORY, QMO_ERR_PARAM, 2);
    } else {
      p = DL_Malloc_malloc(st, uint32_t(size));
      if (p) std::memset(p, 0, size);
    }
  }
  showFailedGrowth();
  if (!p)
    NyDebugErrorShow("Internal out of memory in qmo loader heap [alloc size = %zu] [total=%d]", size,
                     QMO_MEMORY_LOADER_REGION);
  return p;
}

// A null pointer yields null rather than a fresh block, and bytes gained by growing are not
// cleared here.
void* qmoReallocLoader(void* pointer, size_t size) noexcept {
  DL_Malloc_State* st = g_qmoMemoryGlobals.loaderHeap;
  if (!st || !pointer) return nullptr;
  void* p = nullptr;
  int32_t invalid = 0;
  {
    LoaderLock lock;
    if (!DL_Malloc_contains(st, pointer)) return nullptr;
    if (size >= kTooLarge) {
      qmoErrorSet_internal(QMO_DEVICE_MEMORY, QMO_ERR_PARAM, 2);
    } else {
      p = DL_Malloc_realloc(st, pointer, uint32_t(size), &invalid);
    }
  }
  showFailedGrowth();
  if (invalid) {
    NyDebugErrorShow("Invalid pointer %p passed to qmoReallocLoader", pointer);
    return nullptr;
  }
  if (!p) NyDebugErrorShow("Internal out of memory in qmo loader heap [alloc size = %zu]", size);
  return p;
}

void qmoFreeLoader(void* pointer) noexcept {
  DL_Malloc_State* st = g_qmoMemoryGlobals.loaderHeap;
  if (!pointer || !st) return;
  int32_t invalid = 0;
  {
    LoaderLock lock;
    // An address outside the heap is ignored silently; one inside it that is not a live block sets
    // invalid and is reported after unlocking.
    if (!DL_Malloc_contains(st, pointer)) return;
    invalid = DL_Malloc_free(st, pointer);
  }
  if (invalid) NyDebugErrorShow("Invalid pointer %p passed to qmoFreeLoader", pointer);
}

uint32_t qmoMemoryLoaderInUse() noexcept {
  DL_Malloc_State* st = g_qmoMemoryGlobals.loaderHeap;
  if (!st) return 0;
  LoaderLock lock;
  return DL_Malloc_mallinfo(st).inUse;
}

}  // extern "C"
