// The heap engine alone: chunk sizes and bins, allocation, merging, growth, reallocation,
// refused pointers, and random runs checked against a model.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <vector>

#include "core/memory/heap_engine.h"
#include "tests/memory/heap_walker.h"

namespace {

using quillon::test::HeapDriver;
using quillon::test::TestHeap;
using quillon::test::walkHeap;

// Exercises the heap engine through its own calls on small TestHeap regions and reads its state
// directly to see where chunks went. A chunk starts 8 bytes before the user pointer and keeps its
// size in the 4 bytes just before it, with flags in the low three bits, which chunkOf masks off.
// Tests usually end in expectSound, which walks the whole heap, so damage shows even when the
// returned pointers look right. The exact offsets and sizes expected follow from chunk rounding,
// so a change to rounding or bin choice shows up here. The random runs at the end leave the
// checking to HeapDriver.
uint32_t chunkOf(void* p) {
  uint32_t h;
  std::memcpy(&h, static_cast<uint8_t*>(p) - 4, 4);
  return h & ~7u;
}

void expectSound(DL_Malloc_State* st) {
  auto w = walkHeap(st);
  EXPECT_EQ(w.error, "");
}

// The expected sizes are the request plus 4 bytes, rounded up to a multiple of 8 and at least 24.
// So 20 gives 24, but 21 needs 25 and gives 32. A result of 0 marks a request too large to serve,
// which keeps the rounding from wrapping to a small size.
TEST(HeapEngineSizes, RequestToChunkSize) {
  struct Case {
    uint32_t request, chunk;
  } cases[] = {{0, 24},   {12, 24}, {13, 24}, {20, 24}, {21, 32}, {28, 32}, {64, 72},
               {65, 72}, {69, 80}, {1000, 1008}, {DL_MALLOC_MAX_REQUEST - 1, 0xFFFFFFD8u}, {DL_MALLOC_MAX_REQUEST, 0},
               {0xFFFFFFFFu, 0}};
  for (auto c : cases) EXPECT_EQ(DL_Malloc_requestToSize(c.request), c.chunk) << c.request;
}

// Below 256 the bin is the size divided by 8, so 248 gives 31. From there each doubling is split
// into four bins: 256 to 319 is bin 32, 320 starts bin 33 and 512 starts bin 36. Sizes from 1u <<
// 24 up share bin 95 with the last quarter below it.
TEST(HeapEngineSizes, BinIndices) {
  struct Case {
    uint32_t size, bin;
  } cases[] = {{24, 3},    {248, 31},   {256, 32},     {319, 32},       {320, 33},       {383, 33},
               {512, 36},  {639, 36},   {1024, 40},    {4096, 48},      {1u << 23, 92},  {(1u << 24) - 8, 95},
               {1u << 24, 95}, {0xFFFFFFF8u, 95}};
  for (auto c : cases) EXPECT_EQ(DL_Malloc_binIndex(c.size), c.bin) << c.size;
}

TEST(HeapEngine, PrimingLeavesOneTopOverTheRegion) {
  TestHeap h(30000, false);
  DL_Malloc_State* st = h.state();
  EXPECT_EQ(st->regionUsed, 30000);
  EXPECT_EQ(st->top, st->regionStart);
  DL_Malloc_mallinfo_t info = DL_Malloc_mallinfo(st);
  EXPECT_EQ(info.obtained, 30000u);
  EXPECT_EQ(info.topSize, 30000u);
  EXPECT_EQ(info.inUse, 0u);
  EXPECT_EQ(info.freeChunks, 1u);
  // The top must keep a 24-byte chunk after serving a request, and the block's size field takes 4
  // more bytes, so 29972 of the 30000 bytes can be requested.
  EXPECT_EQ(info.largestFreeBlock, 30000u - 24 - 4);
  EXPECT_EQ(info.topUsable, 30000u - 4 - 24);
  // The low bits of fastLimit hold flags and are masked off. The limit of 72 is the chunk size of
  // a 64-byte request.
  EXPECT_EQ(st->fastLimit & ~7u, 72u);
  expectSound(st);
}

TEST(HeapEngine, SmallRequestsGiveTheSmallestChunk) {
  TestHeap h(4096, false);
  for (uint32_t n : {0u, 12u, 20u}) {
    void* p = DL_Malloc_malloc(h.state(), n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(chunkOf(p), 24u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    // Only 16 bytes lie between p and the end of its 24-byte chunk; the last 4 reach into the
    // start of the next chunk. Filling all 20 before the walk shows that the engine keeps nothing
    // there while p is in use.
    std::memset(p, 0xAB, 20);  // 20 usable bytes
  }
  EXPECT_EQ(chunkOf(DL_Malloc_malloc(h.state(), 21)), 32u);
  expectSound(h.state());
}

TEST(HeapEngine, FastBinReturnsTheSameAddress) {
  TestHeap h(4096, false);
  void* p = DL_Malloc_malloc(h.state(), 64);
  DL_Malloc_malloc(h.state(), 8);  // keeps p away from the top
  ASSERT_EQ(DL_Malloc_free(h.state(), p), 0);
  // A 72-byte chunk lands in fast bin 7, that is 72 / 8 - 2. The bin holds the chunk's start, not
  // the user pointer.
  EXPECT_EQ(h.state()->fastBins[7], static_cast<uint8_t*>(p) - 8);
  EXPECT_EQ(DL_Malloc_malloc(h.state(), 64), p);
  expectSound(h.state());
}

TEST(HeapEngine, FreeNextToTopMergesAndLargeFreeConsolidates) {
  TestHeap h(400000, false);
  DL_Malloc_State* st = h.state();
  void* small = DL_Malloc_malloc(st, 40);
  void* big = DL_Malloc_malloc(st, 200000);
  void* guard = DL_Malloc_malloc(st, 40);
  ASSERT_EQ(DL_Malloc_free(st, small), 0);
  // Bit 2 of fastLimit tells that fast chunks are waiting to be merged; the 48-byte chunk of small
  // sets it.
  EXPECT_NE(st->fastLimit & 2, 0u);
  ASSERT_EQ(DL_Malloc_free(st, big), 0);  // a 200,000-byte chunk with fast chunks pending
  EXPECT_EQ(st->fastLimit & 2, 0u);
  for (auto* f : st->fastBins) EXPECT_EQ(f, nullptr);
  expectSound(st);
  uint32_t topBefore = DL_Malloc_mallinfo(st).topSize;
  // The guard's chunk is 48 bytes, so freeing it only parks it in a fast bin. The explicit
  // consolidation then joins it with the free space before it and the top, giving back all 400000
  // bytes.
  ASSERT_EQ(DL_Malloc_free(st, guard), 0);  // next to the top: merges (fast size, so consolidate)
  DL_Malloc_malloc_consolidate(st);
  EXPECT_EQ(DL_Malloc_mallinfo(st).topSize, 400000u);
  EXPECT_GT(DL_Malloc_mallinfo(st).topSize, topBefore);
  expectSound(st);
}

TEST(HeapEngine, HugeRequestsFailAndLeaveTheBlock) {
  TestHeap h(4096, false);
  auto* p = static_cast<uint8_t*>(DL_Malloc_malloc(h.state(), 100));
  std::memset(p, 0x5C, 100);
  for (uint32_t n : {DL_MALLOC_MAX_REQUEST, 0xFFFFFFFFu}) {
    EXPECT_EQ(DL_Malloc_malloc(h.state(), n), nullptr);
    // Starts at 7 so that the 0 is known to be written by the call: it tells a request that cannot
    // be met from a bad pointer, which gives 1.
    int32_t invalid = 7;
    EXPECT_EQ(DL_Malloc_realloc(h.state(), p, n, &invalid), nullptr);
    EXPECT_EQ(invalid, 0);
  }
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0x5C);
  expectSound(h.state());
}

TEST(HeapEngine, ExhaustedFixedHeapFailsWithoutGrowing) {
  TestHeap h(8192, false);
  DL_Malloc_State* st = h.state();
  int served = 0;
  while (DL_Malloc_malloc(st, 1000)) ++served;
  // Each request takes a 1008-byte chunk. Eight use 8064 bytes and leave 128, too little for a
  // ninth.
  EXPECT_EQ(served, 8);
  EXPECT_EQ(DL_Malloc_malloc(st, 8192), nullptr);
  EXPECT_EQ(st->regionUsed, 8192);
  EXPECT_EQ(st->segments, nullptr);
  DL_Malloc_mallinfo_t info = DL_Malloc_mallinfo(st);
  EXPECT_EQ(info.inUse, info.obtained - info.freeTotal);
  expectSound(st);
}

struct GrowthCase {
  uint32_t request;
  size_t segmentSize;
};

class HeapEngineGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(HeapEngineGrowth, OneSegmentOfTheExpectedSize) {
  TestHeap h(30000, true);
  DL_Malloc_State* st = h.state();
  // Leave a top of 120 bytes: enough to be freed after fencing.
  ASSERT_NE(DL_Malloc_malloc(st, 29869), nullptr);
  uint32_t topBefore = DL_Malloc_mallinfo(st).topSize;
  // Makes sure the old top cannot serve the request, so the heap has to grow.
  ASSERT_LT(topBefore, GetParam().request);
  void* p = DL_Malloc_malloc(st, GetParam().request);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(st->segments, nullptr);
  auto* seg = static_cast<uint8_t*>(st->segments);
  uint8_t* next;
  uint8_t* end;
  // A segment begins with two 8-byte pointers: the next segment, then its own end.
  std::memcpy(&next, seg, 8);
  std::memcpy(&end, seg + 8, 8);
  EXPECT_EQ(next, nullptr);
  EXPECT_EQ(size_t(end - seg), GetParam().segmentSize);
  EXPECT_EQ(st->currentSegmentEnd, end);
  EXPECT_TRUE(DL_Malloc_contains(st, p));
  // The fenced old top went into the bins as a free chunk.
  EXPECT_GE(DL_Malloc_mallinfo(st).freeChunks, 2u);
  expectSound(st);
}

// The 1000-byte request needs a 1008-byte chunk yet gets a far larger segment, while 40000 needs
// 40008 and gets 48 bytes more than that. The pair covers a segment larger than asked for and one
// sized by the request.
INSTANTIATE_TEST_SUITE_P(Loader, HeapEngineGrowth,
                         ::testing::Values(GrowthCase{1000, 32792}, GrowthCase{40000, 40056}));

TEST(HeapEngine, ReallocShrinksInPlaceAndFreesTheTail) {
  TestHeap h(8192, false);
  DL_Malloc_State* st = h.state();
  void* p = DL_Malloc_malloc(st, 1000);
  // Stands between p and the top, so the tail cut off below stays a free chunk of its own.
  DL_Malloc_malloc(st, 8);
  uint32_t freeBefore = DL_Malloc_mallinfo(st).freeTotal;
  EXPECT_EQ(DL_Malloc_realloc(st, p, 500, nullptr), p);
  EXPECT_EQ(chunkOf(p), 504u);
  EXPECT_EQ(DL_Malloc_mallinfo(st).freeTotal, freeBefore + 1008 - 504);
  // 480 needs a 488-byte chunk. The 16 bytes left of 504 could not form a chunk, so the block
  // keeps them.
  EXPECT_EQ(DL_Malloc_realloc(st, p, 480, nullptr), p);  // tail under 24 bytes: kept
  EXPECT_EQ(chunkOf(p), 504u);
  expectSound(st);
}

TEST(HeapEngine, ReallocGrowsIntoTheTopAndMovesWhenBlocked) {
  TestHeap h(8192, false);
  DL_Malloc_State* st = h.state();
  auto* p = static_cast<uint8_t*>(DL_Malloc_malloc(st, 100));
  std::memset(p, 0x11, 100);
  EXPECT_EQ(DL_Malloc_realloc(st, p, 2000, nullptr), p);
  // Blocks growth in place: the next reallocation has to move the block and carry its contents
  // along.
  DL_Malloc_malloc(st, 8);
  auto* q = static_cast<uint8_t*>(DL_Malloc_realloc(st, p, 3000, nullptr));
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(q[i], 0x11);
  expectSound(st);
}

// Pointers the engine did not hand out, or no longer holds, are refused and leave
// the heap as it was.
TEST(HeapEngine, InvalidPointersAreRefused) {
  TestHeap h(8192, false);
  DL_Malloc_State* st = h.state();
  auto* a = static_cast<uint8_t*>(DL_Malloc_malloc(st, 48));
  auto* b = static_cast<uint8_t*>(DL_Malloc_malloc(st, 400));
  auto* c = static_cast<uint8_t*>(DL_Malloc_malloc(st, 400));
  // Keeps c from merging into the top when freed, so it stays a binned chunk for the double free.
  DL_Malloc_malloc(st, 8);
  // Gives the interior pointer a known, implausible size field of 0xC3C3C3C3.
  std::memset(b, 0xC3, 400);
  uint64_t foreign[8] = {};
  ASSERT_EQ(DL_Malloc_free(st, a), 0);
  ASSERT_EQ(DL_Malloc_free(st, c), 0);
  struct Case {
    const char* what;
    void* pointer;
  } cases[] = {{"double free of a fast chunk", a}, {"double free of a binned chunk", c},
               {"interior pointer", b + 64},        {"misaligned pointer", b + 4},
               {"foreign pointer", &foreign[2]},    {"pointer into the top", st->top + 64}};
  for (auto& k : cases) {
    auto before = DL_Malloc_mallinfo(st);
    EXPECT_EQ(DL_Malloc_free(st, k.pointer), 1) << k.what;
    int32_t invalid = 0;
    EXPECT_EQ(DL_Malloc_realloc(st, k.pointer, 16, &invalid), nullptr) << k.what;
    EXPECT_EQ(invalid, 1) << k.what;
    auto after = DL_Malloc_mallinfo(st);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof after), 0) << k.what;
    expectSound(st);
  }
  // A corrupted size field.
  uint32_t saved;
  std::memcpy(&saved, b - 4, 4);
  // Without the flag bits this size is 0x7FFFFFF0, which runs far beyond the 8192-byte heap.
  // Freeing b once the field is restored shows that the refusal changed nothing else.
  uint32_t bad = 0x7FFFFFF1;
  std::memcpy(b - 4, &bad, 4);
  EXPECT_EQ(DL_Malloc_free(st, b), 1);
  std::memcpy(b - 4, &saved, 4);
  EXPECT_EQ(DL_Malloc_free(st, b), 0);
  expectSound(st);
}

// Where each block goes, as offsets of the user pointer from the region start: the
// oldest exact fit of the unsorted bin, equal sizes in a large bin taken oldest first,
// the best-fitting bin above a request, a fast chunk merged with its free neighbour by
// consolidation, the top, fast bins last in first out, an exact small bin and the last
// remainder. Chunks: 100 -> 104, 300 -> 304, 500 -> 504, 400 -> 408, 8 -> 24.
TEST(HeapEngine, PlacementFollowsTheBins) {
  TestHeap h(8192, false);
  DL_Malloc_State* st = h.state();
  // The first nine steps lay chunks end to end from offset 0. Freeing slot 1 merges its 304 bytes
  // with the free 104 before it, making a 408-byte chunk as large as slot 5's. The second new
  // 100-byte request therefore splits slot 5's older chunk at 968, and 350 then takes the merged
  // one at 8.
  struct Step {
    int slot;
    uint32_t request;  // 0: free the slot
    int64_t offset;    // of the new block; -1 for a free
  } steps[] = {
      {0, 100, 8},     {1, 300, 112},   {2, 8, 416},     {3, 500, 440},   {4, 8, 944},     {5, 400, 968},
      {6, 8, 1376},    {7, 100, 1400},  {8, 8, 1504},    {0, 0, -1},      {7, 0, -1},      {3, 0, -1},
      {5, 0, -1},      {1, 0, -1},      {0, 100, 1400},  {7, 100, 968},   {5, 350, 8},     {4, 0, -1},
      {3, 520, 440},   {9, 1000, 1528}, {6, 0, -1},      {8, 0, -1},      {8, 8, 1504},    {6, 8, 1376},
      {10, 40, 368},   {11, 40, 1072},  {12, 40, 1120},
  };
  // For 520 bytes a 528-byte chunk is needed, which exists only once the 24 fast bytes of slot 4
  // join the free 504 before them. The last three requests take the 48 bytes left by the 350-byte
  // block, then two pieces of the 304 left at 1064.
  void* slots[13] = {};
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& k = steps[i];
    if (k.request == 0) {
      ASSERT_EQ(DL_Malloc_free(st, slots[k.slot]), 0) << "step " << i;
      continue;
    }
    slots[k.slot] = DL_Malloc_malloc(st, k.request);
    ASSERT_NE(slots[k.slot], nullptr) << "step " << i;
    EXPECT_EQ(static_cast<uint8_t*>(slots[k.slot]) - st->regionStart, k.offset) << "step " << i;
  }
  DL_Malloc_mallinfo_t info = DL_Malloc_mallinfo(st);
  // The top holds 8192 - 2528 = 5664 bytes and the last remainder 304 - 96 = 208, together 5872.
  // The largest request is the top less 28.
  EXPECT_EQ(info.freeTotal, 5872u);
  EXPECT_EQ(info.largestFreeBlock, 5636u);
  EXPECT_EQ(info.freeChunks, 2u);
  expectSound(st);
}

TEST(HeapEngineDifferential, FixedHeapRandomRun) {
  // A fixed seed makes a failing round repeatable, and the generator runs on across rounds, so
  // each gets its own bytes. Odd rounds use the larger region.
  std::mt19937 rng(12345);
  for (int round = 0; round < 16; ++round) {
    std::vector<uint8_t> bytes(6000);
    for (auto& x : bytes) x = uint8_t(rng());
    HeapDriver d(round % 2 ? 200000 : 30000, false);
    ASSERT_EQ(d.run(bytes.data(), bytes.size()), "") << "round " << round;
  }
}

TEST(HeapEngineDifferential, GrowingHeapRandomRun) {
  std::mt19937 rng(777);
  for (int round = 0; round < 16; ++round) {
    std::vector<uint8_t> bytes(6000);
    for (auto& x : bytes) x = uint8_t(rng());
    HeapDriver d(30000, true);
    ASSERT_EQ(d.run(bytes.data(), bytes.size()), "") << "round " << round;
    // Proves that the round really outgrew its first region; without this, a run that never grew
    // would pass unnoticed.
    EXPECT_NE(d.state()->segments, nullptr);
  }
}

}  // namespace
