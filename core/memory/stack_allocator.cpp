// The stack allocator of the application heaps flagged USE_STACK_ALLOCATOR.
#include <cstring>

#include "core/memory/memory_internal.h"

namespace {

constexpr uint32_t kFreed = 1;
constexpr uint32_t kSizeMask = 0x7FFFFFFEu;  // bits 1-30
constexpr uint64_t kHeader = 16;

struct BlockHeader {
  uint64_t previous;
  uint32_t word;
  uint32_t check;  // tagFor(header address) while the block is live
};
static_assert(sizeof(BlockHeader) == 16 && offsetof(BlockHeader, word) == 8 && offsetof(BlockHeader, check) == 12);

inline BlockHeader* at(uint64_t address) noexcept { return reinterpret_cast<BlockHeader*>(address); }
inline uint64_t blockSize(const BlockHeader* h) noexcept { return (h->word & kSizeMask) >> 1; }
inline void setSize(BlockHeader* h, uint64_t n) noexcept {
  h->word = (h->word & ~kSizeMask) | (uint32_t(n << 1) & kSizeMask);
}
inline uint64_t roundUp8(uint64_t n) noexcept { return (n + 7) & ~uint64_t{7}; }

// A value tied to where a header lies, so that a pointer into the middle of a block or
// to a stale header is told from a live block without walking the chain.
inline uint32_t tagFor(uint64_t header) noexcept { return uint32_t((header * 0x9E3779B97F4A7C15ull) >> 32) | 1u; }

// The header of a live block; null when the pointer is not the data of one. Constant
// time: the header must lie below the top, carry its tag, not be freed, and point back
// to 0 or into the area below itself.
BlockHeader* liveHeader(qmoStackAllocator* r, void* pointer) noexcept {
  const auto data = reinterpret_cast<uint64_t>(pointer);
  if (data < r->base + kHeader || data - kHeader >= r->top || (data & 7) != 0) return nullptr;
  const uint64_t want = data - kHeader;
  BlockHeader* h = at(want);
  if (h->check != tagFor(want) || (h->word & kFreed) != 0) return nullptr;
  if (h->previous != 0 && (h->previous < r->base || h->previous >= want)) return nullptr;
  return h;
}

void release(qmoStackAllocator* r, BlockHeader* h) noexcept {
  h->word |= kFreed;
  h->check = 0;
  while (r->last != 0 && (at(r->last)->word & kFreed)) {
    r->top = r->last;
    r->last = at(r->last)->previous;
  }
}

}  // namespace

void* qmoStackAllocator::Alloc(qmoStackAllocator* r, size_t n) noexcept {
  if (n >= QMO_STACK_MAX_BLOCK) return nullptr;
  const uint64_t need = kHeader + roundUp8(n);
  if (need > r->base + r->size - r->top) return nullptr;
  BlockHeader* h = at(r->top);
  h->previous = r->last;
  h->word &= ~kFreed;
  h->check = tagFor(r->top);
  setSize(h, n);
  r->last = r->top;
  r->top += need;
  return h + 1;
}

void* qmoStackAllocator::Realloc(qmoStackAllocator* r, void* pointer, size_t n, int32_t* invalid) noexcept {
  if (invalid) *invalid = 0;
  if (pointer == nullptr) return Alloc(r, n);
  BlockHeader* h = liveHeader(r, pointer);
  if (!h) {
    if (invalid) *invalid = 1;
    return nullptr;
  }
  if (n >= QMO_STACK_MAX_BLOCK) return nullptr;
  const uint64_t old = blockSize(h);
  if (old >= n) {
    setSize(h, n);
    return pointer;
  }
  if (reinterpret_cast<uint64_t>(h) == r->last) {
    const uint64_t newTop = reinterpret_cast<uint64_t>(pointer) + roundUp8(n);
    if (newTop > r->base + r->size) return nullptr;
    setSize(h, n);
    r->top = newTop;
    return pointer;
  }
  void* moved = Alloc(r, n);
  if (!moved) return nullptr;
  std::memcpy(moved, pointer, size_t(old));
  release(r, h);
  return moved;
}

int32_t qmoStackAllocator::Free(qmoStackAllocator* r, void* pointer) noexcept {
  BlockHeader* h = liveHeader(r, pointer);
  if (!h) return 1;
  release(r, h);
  return 0;
}
