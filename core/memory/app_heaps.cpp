// The eight application heaps: creation, destruction, properties and the default
// allocator functions of the hosted program.
#include <cstring>
#include <new>
#include <unordered_set>

#include "base/ny/ny.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/heap_engine.h"
#include "core/memory/memory.h"
#include "core/memory/memory_internal.h"
#include "core/memory/memory_platform.h"

namespace {

using quillon::memory::G;
using quillon::memory::kTooLarge;
using quillon::memory::setError;

// Blocks handed out by OS-direct heaps: only these go back to the system. Used under
// the global lock, like the heaps.
using OSBlocks = std::unordered_set<void*>;
// The set is built on the first call, so it is ready however early an allocation comes.
OSBlocks& osBlocks() noexcept {
  static OSBlocks blocks;
  return blocks;
}
// Inserting may allocate and throw. The exception is caught here because it would otherwise end
// the program at the noexcept boundary; false tells the caller to give the block back.
bool rememberOSBlock(void* p) noexcept {
  try {
    osBlocks().insert(p);
    return true;
  } catch (...) {
    return false;
  }
}
// Erasing reports whether the address was recorded, so a foreign pointer or a second release gives
// false and never reaches the system's free.
bool forgetOSBlock(void* p) noexcept { return osBlocks().erase(p) != 0; }

// The engine works in multiples of 8, so a heap size of 1003 gives it a region of 1000 bytes. The
// 3 bytes cut off show up as used in the properties, which subtract from the full size.
uint32_t heapRegionSize(const qmoMemoryHeap& h) noexcept { return uint32_t(h.size) & ~7u; }

// Property 2: free bytes.
int32_t freeBytes(const qmoMemoryHeap& h) noexcept {
  if (h.engine) {
    // Whatever is not in use counts as free, chunk headers being part of the used bytes. The
    // subtraction is signed and 64 bits wide so that a negative result can be floored at 0.
    int64_t v = int64_t(heapRegionSize(h)) - int64_t(DL_Malloc_mallinfo(h.engine).inUse);
    return v < 0 ? 0 : int32_t(v);
  }
  if (h.stack) return int32_t(h.stack->base + h.stack->size - h.stack->top);
  return 0;
}

// Property 4: largest free block.
int32_t largestFree(const qmoMemoryHeap& h) noexcept {
  if (h.engine) {
    // Consolidation merges the fast chunks first, so this query changes the engine's bins although
    // the heap is passed as const. With an untouched region of 1000 bytes the top is 1000; the
    // engine keeps back 24 for the top and 4 for the header and reports 972.
    DL_Malloc_malloc_consolidate(h.engine);
    return int32_t(DL_Malloc_mallinfo(h.engine).largestFreeBlock);
  }
  if (h.stack) {
    int32_t v = freeBytes(h) - 16;
    return v < 0 ? 0 : v;
  }
  return 0;
}

// The heap that holds a pointer: the first engine or stack heap whose area
// contains it; -1 for none.
int32_t ownerOf(const void* pointer) noexcept {
  // Containment in an area is all that is tested; whether the pointer is a live block is left to
  // that heap's allocator. OS-direct heaps have neither an engine nor a stack, so their blocks
  // give -1.
  auto* p = static_cast<const uint8_t*>(pointer);
  for (uint32_t n = 0; n < QMO_MEMORY_HEAPS; ++n) {
    const qmoMemoryHeap& h = G().heaps[n];
    if (h.engine) {
      const uint8_t* start = h.engine->regionStart;
      if (p >= start && p < start + h.engine->regionSize) return int32_t(n);
    } else if (h.stack) {
      auto a = reinterpret_cast<uint64_t>(p);
      if (a >= h.stack->base && a < h.stack->base + h.stack->size) return int32_t(n);
    }
  }
  return -1;
}

void heapFailed(uint32_t n, size_t size) noexcept {
  const qmoMemoryHeap& h = G().heaps[n];
  // The error is recorded before the flag is looked at, so a heap with messages turned off still
  // reports the failure to its caller.
  setError(QMO_MEMORY_ERR_HEAP_FULL, 2);
  if (h.flags & QMO_HEAP_NO_MSG_ON_FAIL) return;
  char key[16] = "MemSize";
  // Heap 0 uses the bare setting name, and heap 3 gives "MemSize3". One digit is enough for eight
  // heaps.
  if (n != 0) {
    key[7] = char('0' + n);
    key[8] = 0;
  }
  NyDebugErrorShow(
      "Heap %d out of memory. Allocating %zu bytes but only %d available (%d LFB). \nIncrease cnx setting [qmo] %s "
      "(current value is %d).",
      int32_t(n), size, freeBytes(h), largestFree(h), key, h.size);
}

void reallocFailed(uint32_t n, size_t size) noexcept {
  const qmoMemoryHeap& h = G().heaps[n];
  setError(QMO_MEMORY_ERR_HEAP_FULL, 2);
  if (h.flags & QMO_HEAP_NO_MSG_ON_FAIL) return;
  NyDebugErrorShow("qmo qmoReallocBase failed on heap %d allocating %zu bytes (%d free, %d LFB)", int32_t(n), size,
                   freeBytes(h), largestFree(h));
}

// Shared exit for pointers that no heap accepts. With no owning heap to consult, the global
// message switch decides here instead of a heap's flag.
void* invalidRealloc(void* pointer) noexcept {
  setError(QMO_MEMORY_ERR_INVALID_PTR, 2);
  if (!G().noMsgOnFail) NyDebugErrorShow("Invalid pointer %p passed to qmoReallocBase", pointer);
  return nullptr;
}

}  // namespace

extern "C" {

qmoResult qmoMemoryHeapCreate_internal(uint32_t n, int32_t message) noexcept {
  if (n >= QMO_MEMORY_HEAPS) {
    setError(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  qmoMemoryHeap& h = G().heaps[n];
  if (h.engine || h.stack) {
    setError(QMO_MEMORY_ERR_HEAP_STATE, 1);
    return QMO_FAILURE;
  }
  // An OS-direct heap gets no block, engine or stack; activating it just clears the flag. The
  // state check above therefore never trips for it, and creating it again succeeds.
  if (h.flags & QMO_HEAP_OS_DIRECT) {
    h.flags &= ~QMO_HEAP_INACTIVE;
    return QMO_SUCCESS;
  }
  // A heap of size 0 exists with an empty area, where every allocation fails.
  if (h.size < 0 || h.size > QMO_MEMORY_MAX_HEAP_SIZE) {
    setError(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  const bool stack = (h.flags & QMO_HEAP_USE_STACK_ALLOCATOR) != 0;
  // The allocator's state and the area share one OS block, state first, so a single free releases
  // both.
  const size_t header = stack ? sizeof(qmoStackAllocator) : sizeof(DL_Malloc_State);
  // The sum is formed in 64 bits, so it cannot overflow before it is clamped to the 32-bit total.
  int64_t total = int64_t(G().totalHeapSize) + h.size;
  G().totalHeapSize = NyClamp<int32_t>(total);
  void* block = qmoMallocOS_platform(header + 8 + size_t(h.size));
  if (!block) {
    G().outOfMemory.store(1, std::memory_order_relaxed);
    h.block = nullptr;
    if (message)
      NyDebugErrorShow("Out of system memory creating game heap %d [%d bytes] (%d bytes free)", int32_t(n), h.size,
                       qmoDeviceGetInt(6));
    setError(QMO_MEMORY_ERR_HEAP_FULL, 2);
    return QMO_FAILURE;
  }
  std::memset(block, 0, header + 8 + size_t(h.size));
  h.block = block;
  // Rounds the area up to a multiple of 8: an address 3 past one moves up by 5. The shift is at
  // most 7 bytes, which the 8 extra bytes in the allocation cover.
  auto* areaStart = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + header + 7) & ~uintptr_t{7});
  if (stack) {
    auto* r = static_cast<qmoStackAllocator*>(block);
    r->base = reinterpret_cast<uint64_t>(areaStart);
    r->size = uint64_t(h.size);
    r->top = r->base;
    r->last = 0;
    h.stack = r;
  } else {
    auto* st = static_cast<DL_Malloc_State*>(block);
    // The final 0 forbids growth, so the engine never adds OS segments. This is why ownerOf can
    // get by with checking the region alone.
    DL_Malloc_prime(st, areaStart, int32_t(heapRegionSize(h)), 0);
    h.engine = st;
  }
  h.flags &= ~QMO_HEAP_INACTIVE;
  return QMO_SUCCESS;
}

qmoResult qmoMemoryHeapCreate(uint32_t n) noexcept {
  if (n >= QMO_MEMORY_HEAPS) {
    setError(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  return qmoMemoryHeapCreate_internal(n, (G().heaps[n].flags & QMO_HEAP_NO_MSG_ON_FAIL) == 0);
}

qmoResult qmoMemoryHeapDestroy(uint32_t n, int32_t checkEmpty) noexcept {
  if (n >= QMO_MEMORY_HEAPS) {
    setError(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  qmoMemoryHeap& h = G().heaps[n];
  if (!h.engine && !h.stack) {
    setError(QMO_MEMORY_ERR_HEAP_STATE, 2);
    return QMO_FAILURE;
  }
  // An engine heap passes as empty with up to 4 bytes in use; a stack heap must have its top back
  // at the base.
  bool empty = h.engine ? DL_Malloc_mallinfo(h.engine).inUse <= 4 : h.stack->top == h.stack->base;
  if (checkEmpty && !empty) {
    if (!(h.flags & QMO_HEAP_NO_MSG_ON_FAIL))
      NyDebugErrorShow("Attempt to destroy non-empty heap %d (%d bytes used)", int32_t(n), h.size - freeBytes(h));
    setError(QMO_MEMORY_ERR_HEAP_STATE, 2);
    return QMO_FAILURE;
  }
  qmoFreeOS_platform(h.block);
  // Clearing the pointers stops ownerOf from matching the freed area and lets the heap be created
  // again, with the size and other flags it still has.
  h.block = nullptr;
  h.engine = nullptr;
  h.stack = nullptr;
  h.flags |= QMO_HEAP_INACTIVE;
  return QMO_SUCCESS;
}

void* qmoMemoryHeapAddress(uint32_t n) noexcept {
  if (n >= QMO_MEMORY_HEAPS) {
    setError(QMO_ERR_PARAM, 2);
    return nullptr;
  }
  if (!G().heaps[n].block) {
    setError(QMO_MEMORY_ERR_HEAP_STATE, 2);
    return nullptr;
  }
  // This is the start of the OS block, where the allocator's state lies, not the first usable byte
  // of the area.
  return G().heaps[n].block;
}

int32_t qmoMemoryGetInt(int32_t property) noexcept {
  // The cast turns negative properties into large values, so one comparison rejects both ends.
  if (uint32_t(property) > QMO_MEMORY_PAGE) {
    setError(QMO_ERR_PARAM, 1);
    return -1;
  }
  if (property == QMO_MEMORY_PAGE) return int32_t(QMO_MEMORY_PAGE_SIZE);
  qmoMemoryTLS* tls = qmoMemoryGetTLS();
  if (!tls) {
    setError(QMO_ERR_NOT_INITIALISED, 1);
    return -1;
  }
  const qmoMemoryHeap& h = G().heaps[tls->currentHeap];
  switch (property) {
    case QMO_MEMORY_CURRENT_HEAP:
      return int32_t(tls->currentHeap);
    case QMO_MEMORY_HEAP_SIZE:
      return h.size;
    case QMO_MEMORY_HEAP_FREE:
      return freeBytes(h);
    case QMO_MEMORY_HEAP_USED:
      return h.size - freeBytes(h);
    case QMO_MEMORY_HEAP_LARGEST_FREE:
      return largestFree(h);
    default:  // QMO_MEMORY_HEAP_FLAGS
      return int32_t(h.flags);
  }
}

qmoResult qmoMemorySetInt(int32_t property, int32_t value) noexcept {
  if (property != QMO_MEMORY_CURRENT_HEAP) {
    setError(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  if (uint32_t(value) >= QMO_MEMORY_HEAPS) {
    setError(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  qmoMemoryTLS* tls = qmoMemoryGetTLS();
  if (!tls) {
    setError(QMO_ERR_NOT_INITIALISED, 1);
    return QMO_FAILURE;
  }
  // The choice belongs to the calling thread. Whether the heap has been created is not checked
  // here; qmoMallocBase reports that when it allocates.
  tls->currentHeap = uint32_t(value);
  return QMO_SUCCESS;
}

void* qmoMallocBase(size_t size) noexcept {
  qmoMemoryTLS* tls = qmoMemoryGetTLS();
  if (!tls) {
    setError(QMO_ERR_NOT_INITIALISED, 1);
    return nullptr;
  }
  const uint32_t n = tls->currentHeap;
  qmoMemoryHeap& h = G().heaps[n];
  if (h.flags & QMO_HEAP_OS_DIRECT) {
    if (void* p = qmoMallocOS_platform(size)) {
      // A block that cannot be recorded must go back at once, since qmoFreeBase would later refuse
      // it as unknown.
      if (rememberOSBlock(p)) return p;
      qmoFreeOS_platform(p);
    }
    if (!(h.flags & QMO_HEAP_NO_MSG_ON_FAIL)) qmoMemoryShowOSFailure("qmoMallocOS", size);
    G().outOfMemory.store(1, std::memory_order_relaxed);
  } else if (h.engine) {
    // The size is tested before it is narrowed to 32 bits; otherwise a request of 0x100000010
    // bytes would be served as 16.
    if (size >= kTooLarge) {
      setError(QMO_ERR_PARAM, 2);
    } else if (void* p = DL_Malloc_malloc(h.engine, uint32_t(size))) {
      return p;
    }
  } else if (h.stack) {
    if (size < kTooLarge)
      if (void* p = qmoStackAllocator::Alloc(h.stack, size)) return p;
  } else {
    setError(QMO_MEMORY_ERR_HEAP_STATE, 2);
    if (!(h.flags & QMO_HEAP_NO_MSG_ON_FAIL))
      NyDebugErrorShow("qmoMallocBase [%zu bytes] failed because heap %d is not created", size, int32_t(n));
    return nullptr;
  }
  heapFailed(n, size);
  return nullptr;
}

void* qmoReallocBase(void* pointer, size_t size) noexcept {
  if (!pointer) return qmoMallocBase(size);
  // The owner is found by address, so a block stays in its own heap whichever heap the thread has
  // selected.
  int32_t owner = ownerOf(pointer);
  if (owner >= 0) {
    qmoMemoryHeap& h = G().heaps[owner];
    int32_t invalid = 0;
    void* p = nullptr;
    if (h.engine) {
      if (size >= kTooLarge) setError(QMO_ERR_PARAM, 2);
      else p = DL_Malloc_realloc(h.engine, pointer, uint32_t(size), &invalid);
    } else {
      p = qmoStackAllocator::Realloc(h.stack, pointer, size, &invalid);
    }
    // Tested before the null result, because a refused pointer also yields null and would
    // otherwise be reported as a full heap.
    if (invalid) return invalidRealloc(pointer);
    if (!p) reallocFailed(uint32_t(owner), size);
    return p;
  }
  // Blocks outside the heap areas are resized only while the calling thread's current heap is the
  // highest-numbered OS-direct one. With heaps 2 and 5 direct, a thread on heap 5 may proceed and
  // one on heap 2 is refused.
  int32_t highestDirect = -1;
  for (uint32_t n = 0; n < QMO_MEMORY_HEAPS; ++n)
    if (G().heaps[n].flags & QMO_HEAP_OS_DIRECT) highestDirect = int32_t(n);
  qmoMemoryTLS* tls = qmoMemoryGetTLS();
  if (highestDirect < 0 || !tls || tls->currentHeap != uint32_t(highestDirect)) return invalidRealloc(pointer);
  // The record's node is taken out and put back with the new address (or the old one
  // on failure): the record never allocates here, so it cannot lose a block.
  OSBlocks::node_type node = osBlocks().extract(pointer);
  // An empty node means the address is not on record, so it is refused before the system sees it.
  if (node.empty()) return invalidRealloc(pointer);
  void* p = qmoReallocOS_platform(pointer, size);
  node.value() = p ? p : pointer;
  osBlocks().insert(std::move(node));
  if (!p) {
    qmoMemoryShowOSFailure("qmoReallocOS", size);
    G().outOfMemory.store(1, std::memory_order_relaxed);
    reallocFailed(uint32_t(highestDirect), size);
  }
  return p;
}

void qmoFreeBase(void* pointer) noexcept {
  if (!pointer) return;
  int32_t owner = ownerOf(pointer);
  // Starts as invalid, so a pointer that is in no heap area and not on record falls through to the
  // message. Unlike reallocation, releasing an OS block does not depend on the current heap.
  int32_t invalid = 1;
  if (owner >= 0) {
    qmoMemoryHeap& h = G().heaps[owner];
    invalid = h.engine ? DL_Malloc_free(h.engine, pointer) : qmoStackAllocator::Free(h.stack, pointer);
  } else if (forgetOSBlock(pointer)) {
    qmoFreeOS_platform(pointer);
    invalid = 0;
  }
  if (invalid) NyDebugErrorShow("Invalid pointer %p passed to qmoFreeBase", pointer);
}

}  // extern "C"

namespace quillon::memory {

void releaseOSBlocks() noexcept {
  // The blocks are freed while the set stays unchanged, which keeps the loop's iterator valid;
  // clearing afterwards makes later releases of these addresses fail the lookup.
  for (void* p : osBlocks()) qmoFreeOS_platform(p);
  osBlocks().clear();
}

}  // namespace quillon::memory
