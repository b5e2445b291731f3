// What the parts of the memory module share and no other module uses: the stack
// allocator, the per-thread record, the default allocator and the OS-direct blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/error/error.h"
#include "core/memory/memory.h"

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

extern "C" {

qmoMemoryTLS* qmoMemoryGetTLS() noexcept;
void qmoMemoryInstallDefault() noexcept;
qmoResult qmoMemoryHeapCreate_internal(uint32_t heap, int32_t message) noexcept;

}  // extern "C"

namespace quillon::memory {

inline qmoMemoryGlobals& G() noexcept { return g_qmoMemoryGlobals; }
inline void setError(int32_t code, int32_t priority) noexcept { qmoErrorSet_internal(QMO_DEVICE_MEMORY, code, priority); }
// A request this large is refused before it reaches an allocator.
inline constexpr size_t kTooLarge = size_t(1) << 31;

// Releases the blocks that OS-direct heaps handed out and forgets them (module stop).
void releaseOSBlocks() noexcept;
}  // namespace quillon::memory
