// The heap engine under the loader heap and the application heaps: a boundary-tagged
// allocator over one fixed region, growing by extra OS segments only when growth is
// allowed. It has no lock; its owner serialises every call. Chunks have 4-byte size
// fields, 8-byte alignment and a 24-byte minimum.
#pragma once

#include <cstddef>
#include <cstdint>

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
