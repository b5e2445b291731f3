// The allocation wrappers over the operating system: failures shown and flagged, and the
// failures tests inject.
#include <atomic>

#include "core/debug/debug.h"
#include "core/memory/memory.h"
#include "core/memory/memory_platform.h"

namespace {

// Allocations and reallocations first use up any injected failure, then go to the platform
// allocator. A null from either source ends in one shared failure path, which sets the module-wide
// flag and shows the message only on request. Frees pass straight through.
std::atomic<uint32_t> gFailNext{0};

bool injectedFailure() noexcept {
  uint32_t n = gFailNext.load(std::memory_order_relaxed);
  // A failed exchange, spurious or lost to another thread, reloads n, so each injected failure is
  // consumed once and the count stops at 0 instead of wrapping. With a count of 2, two calls fail
  // and the third reaches the system.
  while (n > 0) {
    if (gFailNext.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

void* failed(const char* function, size_t size, int32_t message) noexcept {
  g_qmoMemoryGlobals.outOfMemory.store(1, std::memory_order_relaxed);
  if (message) qmoMemoryShowOSFailure(function, size);
  return nullptr;
}

}  // namespace

extern "C" {

void* qmoMallocOS(size_t size, int32_t message) noexcept {
  void* p = injectedFailure() ? nullptr : qmoMallocOS_platform(size);
  return p ? p : failed("qmoMallocOS", size, message);
}

void* qmoReallocOS(void* pointer, size_t size, int32_t message) noexcept {
  // An injected failure skips the platform call, so the old block stays valid, as after a real
  // one.
  void* p = injectedFailure() ? nullptr : qmoReallocOS_platform(pointer, size);
  return p ? p : failed("qmoReallocOS", size, message);
}

void* qmoMallocOSGuarded(size_t size, const char*, int32_t message, uintptr_t) noexcept {
  // A failure here is reported under the name qmoMallocOS.
  return qmoMallocOS(size, message);
}

void qmoMemoryShowOSFailure(const char* function, size_t size) noexcept {
  NyDebugErrorShow("Out of memory in %s allocating %zu bytes", function, size);
}

void qmoFreeOS(void* pointer) noexcept { qmoFreeOS_platform(pointer); }
void qmoFreeOSGuarded(void* pointer) noexcept { qmoFreeOS_platform(pointer); }

bool qmoMemoryOutOfMemory() noexcept { return g_qmoMemoryGlobals.outOfMemory.load(std::memory_order_relaxed) != 0; }
void qmoMemoryClearOutOfMemory() noexcept { g_qmoMemoryGlobals.outOfMemory.store(0, std::memory_order_relaxed); }
// Replaces any remaining count rather than adding to it; 0 cancels injection.
void qmoMemoryFailNextOSAllocations(uint32_t count) noexcept { gFailNext.store(count, std::memory_order_relaxed); }

}  // extern "C"
