// The stack allocator of the application heaps flagged USE_STACK_ALLOCATOR.
#include <cstring>

#include "core/memory/memory.h"

namespace {

constexpr uint32_t kFreed = 1;
constexpr uint32_t kSizeMask = 0x7FFFFFFEu;  // bits 1-30
constexpr uint64_t kHeader = 16;

struct BlockHeader {
  uint64_t previous;
  uint32_t word;
  uint32_t unused;
};
static_assert(sizeof(BlockHeader) == 16 && offsetof(BlockHeader, word) == 8);

inline BlockHeader* at(uint64_t address) noexcept { return reinterpret_cast<BlockHeader*>(address); }
inline uint64_t blockSize(const BlockHeader* h) noexcept { return (h->word & kSizeMask) >> 1; }
inline void setSize(BlockHeader* h, uint64_t n) noexcept {
  h->word = (h->word & ~kSizeMask) | (uint32_t(n << 1) & kSizeMask);
}
inline uint64_t roundUp8(uint64_t n) noexcept { return (n + 7) & ~uint64_t{7}; }

// The header of a live block, found by walking down from the most recent block;
// null when the pointer is not the data of one.
BlockHeader* liveHeader(qmoStackAllocator* r, void* pointer) noexcept {
  auto want = reinterpret_cast<uint64_t>(pointer) - kHeader;
  if (reinterpret_cast<uint64_t>(pointer) < r->base + kHeader || want >= r->top || (want & 7) != 0) return nullptr;
  for (uint64_t h = r->last; h != 0 && h >= want; h = at(h)->previous) {
    if (h == want) return (at(h)->word & kFreed) ? nullptr : at(h);
    if (at(h)->previous >= h) return nullptr;
  }
  return nullptr;
}

void release(qmoStackAllocator* r, BlockHeader* h) noexcept {
  h->word |= kFreed;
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
