// "qmoDebugHeap": a raw OS block of the configured size that the hosted program can use as a debug heap.
#include "core/debugheap/debugheap.h"

#include <iterator>

#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/ext/ext.h"
#include "core/memory/memory.h"

namespace {

// The size the block was allocated with: the setting may change afterwards. Both
// functions run under the global lock.
int32_t gBlockBytes = 0;

int32_t configuredSize() noexcept { return qmoConfigGet("MemSizeDebug", QMO_DEBUG_HEAP_DEFAULT_SIZE); }

void* const kTable[] = {reinterpret_cast<void*>(&qmoExtDebugHeap), reinterpret_cast<void*>(&qmoExtDebugHeapSize)};
constexpr uint32_t kFlags[] = {0, 0};
static_assert(std::size(kTable) == std::size(kFlags));

}  // namespace

extern "C" {

void qmoDebugHeapRegisterExt() noexcept {
  qmoExtRegister(QMO_DEBUGHEAP_EXT_NAME, kTable, int32_t(sizeof kTable), kFlags, nullptr, nullptr, 0);
  qmoExtRegister(QMO_DEBUGHEAP_EXT_OTHER_NAME, kTable, int32_t(sizeof kTable), kFlags, nullptr, nullptr, 0);
}

void* qmoExtDebugHeap() noexcept {
  qmoExtGlobals& g = g_qmoExtGlobals;
  if (g.debugHeapBlock != nullptr) return g.debugHeapBlock;
  const int32_t size = configuredSize();
  // A negative setting widens to a size no allocation can meet.
  g.debugHeapBlock = qmoMallocOSGuarded(size_t(intptr_t(size)), "debugheap", 1, 0);
  if (g.debugHeapBlock == nullptr) {
    NyDebugErrorShow("Out of memory allocating %d bytes for debug heap. Debug heap is not available.", size);
    return nullptr;
  }
  gBlockBytes = size;
  return g.debugHeapBlock;
}

int32_t qmoExtDebugHeapSize() noexcept {
  return g_qmoExtGlobals.debugHeapBlock != nullptr ? gBlockBytes : configuredSize();
}

}  // extern "C"
