// The memory manager: heaps as configured, their states and failures, the stack
// allocator, owner routing and OS-direct heaps.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>
#include <functional>
#include <thread>

#include "core/edk/edk.h"
#include "core/memory/heap_engine.h"
#include "core/memory/memory.h"
#include "core/memory/memory_internal.h"
#include "core/stackswitch/stackswitch.h"
#include "tests/memory/memory_fixture.h"

namespace {

using quillon::test::MemoryFixture;

// Starts the Memory module from small setting tables, calls its entries, and compares answers,
// recorded error codes, captured messages and in places the engine's own figures. Most tests first
// choose a heap with qmoMemorySetInt, because qmoMallocBase works on the calling thread's current
// heap. That choice, the recorded code and the message list carry over from call to call, so tests
// set the heap back, read the code or clear the messages before the next check. The loader heap
// tests need only qmoMemoryBootstrap and no module start. startsAndEnds compares messages that
// carry an address in the middle.
bool startsAndEnds(const std::string& text, const char* head, const char* tail) {
  return text.rfind(head, 0) == 0 && text.size() >= std::strlen(tail) &&
         text.compare(text.size() - std::strlen(tail), std::string::npos, tail) == 0;
}

// --- configuration ---------------------------------------------------------

struct ConfigCase {
  const char* name;
  std::map<std::string, std::string> settings;
  // The one heap this case looks at; the settings may also touch others.
  uint32_t heap;
  // The size after rounding, so 65540 for a setting of 65537.
  int32_t size;
  uint32_t flags;
  // Whether the heap has a block after the start. An INACTIVE or OS_DIRECT heap has none, yet
  // keeps its size and flags.
  bool created;
  // The complete list, in order: an empty one demands that the start shows nothing.
  std::vector<std::string> messages;
};

class MemoryConfig : public MemoryFixture, public ::testing::WithParamInterface<ConfigCase> {};

// Looks at the heap's record first and then, for a heap with a block, reads the same values
// through the properties of the current heap.
TEST_P(MemoryConfig, HeapIsSetUpAsConfigured) {
  const ConfigCase& c = GetParam();
  ASSERT_TRUE(start(c.settings));
  EXPECT_EQ(heap(c.heap).size, c.size);
  EXPECT_EQ(heap(c.heap).flags, c.flags);
  EXPECT_EQ(heap(c.heap).block != nullptr, c.created);
  EXPECT_EQ(messages(), c.messages);
  if (c.created) {
    // The same through the program's entries.
    ASSERT_EQ(qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, int32_t(c.heap)), QMO_SUCCESS);
    EXPECT_EQ(qmoMemoryGetInt(QMO_MEMORY_HEAP_SIZE), c.size);
    EXPECT_EQ(qmoMemoryGetInt(QMO_MEMORY_HEAP_FLAGS), int32_t(c.flags));
    // The current heap belongs to the thread, not to the test case, so it is put back.
    ASSERT_EQ(qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, 0), QMO_SUCCESS);
  }
}

// The flag bits add up: NO_MSG_ON_FAIL is 1, USE_STACK_ALLOCATOR 2, INACTIVE 4 and OS_DIRECT 8, so
// a list of inactive and no_msg_on_fail gives 5. Names match in any letter case. An unknown name
// is reported and the names after it still count, while a separator at the very start leaves the
// flags at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryConfig,
    ::testing::Values(
        ConfigCase{"Defaults0", {}, 0, 3145728, 0, true, {}},
        ConfigCase{"Defaults7", {}, 7, 51200, 0, true, {}},
        ConfigCase{"NoHeap1", {}, 1, 0, 0, false, {}},
        ConfigCase{"MemSizeFallback", {{"MemSize", "30000000"}}, 0, 30000000, 0, true, {}},
        ConfigCase{"MemSize0Wins", {{"MemSize", "30000000"}, {"MemSize0", "65536"}}, 0, 65536, 0, true, {}},
        ConfigCase{"MemSizeRoundedUpTo4", {{"MemSize", "65537"}}, 0, 65540, 0, true, {}},
        ConfigCase{"RoundedUpTo4", {{"MemSize1", "10"}}, 1, 12, 0, true, {}},
        ConfigCase{"StackAndNoMsg", {{"MemSize3", "1000"}, {"MemFlags3", "use_stack_allocator | No_Msg_On_Fail"}},
                   3, 1000, 3, true, {}},
        ConfigCase{"UnknownFlag",
                   {{"MemSize3", "1000"}, {"MemFlags3", "FOO,INACTIVE"}},
                   3, 1000, 4, false, {"Invalid flag FOO in MemFlags3 setting"}},
        ConfigCase{"OSDirect", {{"MemSize6", "0"}, {"MemFlags6", "OS_DIRECT"}}, 6, 0, 8, false, {}},
        ConfigCase{"BlanksAndSeparatorRuns", {{"MemSize4", "64"}, {"MemFlags4", "  inactive ,|, no_msg_on_fail  "}},
                   4, 64, 5, false, {}},
        ConfigCase{"LeadingSeparatorEndsTheList", {{"MemSize4", "64"}, {"MemFlags4", ",INACTIVE"}}, 4, 64, 0, true, {}},
        ConfigCase{"NoMsgOnFailEverywhere", {{"MemNoMsgOnFail", "1"}, {"MemSize2", "4096"}}, 2, 4096, 1, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of the eight heaps takes its size in bytes from MemSize<n>, MemSize standing in
// for heap 0's (the parameter), rounded up to a multiple of 4 (each setting is 0 to 3
// bytes short of one): read back with QMO_MEMORY_HEAP_SIZE, and the heap holds an
// allocation of half that size and refuses one a byte larger than it.
class EveryHeapSize : public MemoryFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(EveryHeapSize, TakesItsSizeInBytesFromItsSetting) {
  const bool fallback = GetParam();
  // Every heap gets a size of its own, so a mix-up between settings shows. Heap 3 expects 77824
  // and is configured as 77821, which has to be rounded up by 3.
  auto sizeOf = [](uint32_t n) { return int32_t(65536 + 4096 * n); };
  // Keeps the refused allocations below from showing a message for each heap.
  Settings settings{{"MemNoMsgOnFail", "1"}};
  // In the fallback run heap 0's size is given as MemSize and MemSize0 stays unset; the other
  // heaps have numbered settings in both runs.
  for (uint32_t n = 0; n < QMO_MEMORY_HEAPS; ++n)
    settings[n == 0 && fallback ? "MemSize" : "MemSize" + std::to_string(n)] =
        std::to_string(sizeOf(n) - int32_t(n % 4));
  ASSERT_TRUE(start(settings));
  for (uint32_t n = 0; n < QMO_MEMORY_HEAPS; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, int32_t(n)), QMO_SUCCESS);
    EXPECT_EQ(qmoMemoryGetInt(QMO_MEMORY_HEAP_SIZE), sizeOf(n));
    void* half = qmoMallocBase(size_t(sizeOf(n) / 2));
    EXPECT_NE(half, nullptr);
    qmoFreeBase(half);
    // One byte more than the whole heap cannot fit, whatever the allocator's own overhead is.
    EXPECT_EQ(qmoMallocBase(size_t(sizeOf(n)) + 1), nullptr);
    // Takes the code that the refused allocation recorded, so that it does not stay for the next
    // heap.
    error();
  }
  qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, 0);
}

INSTANTIATE_TEST_SUITE_P(MemSizeForHeap0, EveryHeapSize, ::testing::Bool());

TEST_F(MemoryFixture, TotalOfCreatedHeapsCountsTheirSizes) {
  ASSERT_TRUE(start({{"MemSize", "30000000"}}));
  // With these settings two heaps are created: heap 0 from MemSize and heap 7 with its default of
  // 51200 bytes.
  EXPECT_EQ(g_qmoMemoryGlobals.totalHeapSize, 30000000 + 51200);
  EXPECT_EQ(g_qmoMemoryGlobals.pageSize, 16384u);
  // The region has the full configured size, so the engine's state is not taken out of it.
  EXPECT_EQ(heap(0).engine->regionSize, 30000000);
}

TEST_F(MemoryFixture, OversizedHeapIsRefusedAndFailsTheStart) {
  // This is 2^31 - 4, the largest multiple of 4 an int32_t holds, so rounding does not change it
  // and the refusal is about the size itself.
  EXPECT_FALSE(start({{"MemSize2", "2147483644"}}));
  EXPECT_EQ(heap(2).block, nullptr);
  EXPECT_NE(heap(0).block, nullptr);  // heaps created before stay
}

// --- heap states ------------------------------------------------------------

TEST_F(MemoryFixture, AllocationFromAHeapNotCreated) {
  ASSERT_TRUE(start());
  // Property 0 is the current heap. Choosing heap 2 succeeds although it has no block; the failure
  // comes with the allocation.
  ASSERT_EQ(qmoMemorySetInt(0, 2), QMO_SUCCESS);
  EXPECT_EQ(qmoMallocBase(16), nullptr);
  EXPECT_EQ(error(), QMO_MEMORY_ERR_HEAP_STATE);
  EXPECT_EQ(lastMessage(), "qmoMallocBase [16 bytes] failed because heap 2 is not created");
}

TEST_F(MemoryFixture, CreateDestroyAndAddress) {
  ASSERT_TRUE(start({{"MemSize4", "4096"}}));
  void* block = heap(4).block;
  EXPECT_EQ(qmoMemoryHeapAddress(4), block);
  // A second create must fail without replacing the block, which is compared again below.
  EXPECT_EQ(qmoMemoryHeapCreate(4), QMO_FAILURE);  // exists already
  EXPECT_EQ(error(), QMO_MEMORY_ERR_HEAP_STATE);
  EXPECT_EQ(heap(4).block, block);
  ASSERT_EQ(qmoMemorySetInt(0, 4), QMO_SUCCESS);
  void* p = qmoMallocBase(100);
  ASSERT_NE(p, nullptr);
  // With 1 as second argument a heap that still holds blocks is refused; with 0, as below, it is
  // destroyed with whatever it holds.
  EXPECT_EQ(qmoMemoryHeapDestroy(4, 1), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_MEMORY_ERR_HEAP_STATE);
  // The 100 bytes requested and a 4-byte size field make a chunk of 104, already a multiple of 8.
  EXPECT_EQ(lastMessage(), "Attempt to destroy non-empty heap 4 (104 bytes used)");
  EXPECT_EQ(qmoMemoryHeapDestroy(4, 0), QMO_SUCCESS);
  EXPECT_EQ(heap(4).flags & QMO_HEAP_INACTIVE, QMO_HEAP_INACTIVE);
  // Heap 4 stays the current heap after its destruction, so allocations fail until it is created
  // again.
  EXPECT_EQ(qmoMallocBase(16), nullptr);
  EXPECT_EQ(error(), QMO_MEMORY_ERR_HEAP_STATE);
  EXPECT_EQ(qmoMemoryHeapAddress(4), nullptr);
  EXPECT_EQ(error(), QMO_MEMORY_ERR_HEAP_STATE);
  EXPECT_EQ(qmoMemoryHeapCreate(4), QMO_SUCCESS);  // again, with the size read at start
  EXPECT_NE(qmoMallocBase(16), nullptr);
  // Heaps are numbered 0 to 7, so 8 is the first number out of range.
  for (uint32_t bad : {8u, 100u}) {
    EXPECT_EQ(qmoMemoryHeapCreate(bad), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_ERR_PARAM);
    EXPECT_EQ(qmoMemoryHeapDestroy(bad, 0), QMO_FAILURE);
    EXPECT_EQ(qmoMemoryHeapAddress(bad), nullptr);
  }
}

TEST_F(MemoryFixture, Properties) {
  ASSERT_TRUE(start({{"MemSize5", "8192"}}));
  ASSERT_EQ(qmoMemorySetInt(0, 5), QMO_SUCCESS);
  ASSERT_NE(qmoMallocBase(1000), nullptr);
  EXPECT_EQ(qmoMemoryGetInt(0), 5);
  EXPECT_EQ(qmoMemoryGetInt(1), 8192);
  // 1000 bytes and the 4-byte size field make 1004, rounded up to a chunk of 1008.
  EXPECT_EQ(qmoMemoryGetInt(2), 8192 - 1008);
  EXPECT_EQ(qmoMemoryGetInt(3), 1008);
  // The 7184 bytes left are all top, which keeps back 24, and the new block's size field takes 4:
  // 7156 bytes can be had.
  EXPECT_EQ(qmoMemoryGetInt(4), 8192 - 1008 - 24 - 4);
  EXPECT_EQ(qmoMemoryGetInt(5), 0);
  EXPECT_EQ(qmoMemoryGetInt(6), 16384);
  // 7 is the first number past the last property. The answer of -1 is backed by the recorded code.
  EXPECT_EQ(qmoMemoryGetInt(7), -1);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoMemoryGetInt(-1), -1);
  EXPECT_EQ(qmoMemorySetInt(0, 8), QMO_FAILURE);
  EXPECT_EQ(qmoMemorySetInt(1, 0), QMO_FAILURE);
  // Neither refused call above may have moved the current heap.
  EXPECT_EQ(qmoMemoryGetInt(0), 5);
  // qmoMemorySetInt takes only the current heap: every other property is refused.
  for (int32_t property = QMO_MEMORY_HEAP_SIZE; property <= QMO_MEMORY_PAGE + 1; ++property) {
    error();
    EXPECT_EQ(qmoMemorySetInt(property, 0), QMO_FAILURE) << property;
    EXPECT_EQ(error(), QMO_ERR_PARAM) << property;
  }
  // The refused writes, the one to the size among them, have changed nothing.
  EXPECT_EQ(qmoMemoryGetInt(QMO_MEMORY_HEAP_SIZE), 8192);
}

// The largest free block of each kind of heap is the largest allocation that succeeds
// now: that many bytes are had, one more are not. An OS_DIRECT heap, which the system
// serves, answers 0 for its free bytes and its largest block, and its configured size
// for its used bytes, whatever it has handed out.
TEST_F(MemoryFixture, LargestFreeBlockIsTheLargestAllocationThatSucceeds) {
  ASSERT_TRUE(start({{"MemSize5", "8192"}, {"MemSize2", "8192"}, {"MemFlags2", "USE_STACK_ALLOCATOR"},
                     {"MemSize6", "4096"}, {"MemFlags6", "OS_DIRECT"}}));
  // Heaps 0 and 5 are engine heaps of different sizes, and heap 2 has the stack allocator, whose
  // overhead per block differs.
  for (const uint32_t n : {0u, 5u, 2u}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, int32_t(n)), QMO_SUCCESS);
    void* taken = qmoMallocBase(1000);  // not at the heap's start
    ASSERT_NE(taken, nullptr);
    const int32_t largest = qmoMemoryGetInt(QMO_MEMORY_HEAP_LARGEST_FREE);
    ASSERT_GT(largest, 0);
    clearMessages();
    // The request that is too large comes first, while the whole largest block is still free;
    // after the exact one it would fail for any answer.
    void* tooMuch = qmoMallocBase(size_t(largest) + 1);
    EXPECT_EQ(tooMuch, nullptr);
    EXPECT_EQ(error(), QMO_MEMORY_ERR_HEAP_FULL);
    void* all = qmoMallocBase(size_t(largest));
    EXPECT_NE(all, nullptr);
    qmoFreeBase(all);
    qmoFreeBase(tooMuch);
    qmoFreeBase(taken);
  }
  ASSERT_EQ(qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, 6), QMO_SUCCESS);
  // Far more than the 4096 bytes configured: the size of an OS_DIRECT heap does not limit what it
  // hands out.
  void* p = qmoMallocBase(100000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(qmoMemoryGetInt(QMO_MEMORY_HEAP_FREE), 0);
  EXPECT_EQ(qmoMemoryGetInt(QMO_MEMORY_HEAP_LARGEST_FREE), 0);
  EXPECT_EQ(qmoMemoryGetInt(QMO_MEMORY_HEAP_USED), 4096);
  qmoFreeBase(p);
  qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, 0);
}

// QMO_HEAP_INACTIVE through a heap's states: set by MemFlags<n> (the heap is not made
// at the start) and by a destroy, cleared by a create; a heap whose size is not set has
// no block either, without the bit.
TEST_F(MemoryFixture, TheInactiveBitThroughAHeapsStates) {
  ASSERT_TRUE(start({{"MemSize3", "1000"}, {"MemFlags3", "INACTIVE"}, {"MemSize4", "1000"}}));
  // Reading the flags makes n the current heap, which is why heap 0 is chosen again at the end.
  const auto inactive = [](uint32_t n) {
    EXPECT_EQ(qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, int32_t(n)), QMO_SUCCESS);
    return (qmoMemoryGetInt(QMO_MEMORY_HEAP_FLAGS) & QMO_HEAP_INACTIVE) != 0;
  };
  // The order counts: the first three rows take heap 3 through one life, each step starting from
  // the state the row before left.
  const struct {
    const char* what;
    std::function<void()> step;
    uint32_t heap;
    bool hasBlock, inactive;
  } cases[] = {
      {"configured INACTIVE", [] {}, 3, false, true},
      {"created", [] { qmoMemoryHeapCreate(3); }, 3, true, false},
      {"destroyed", [] { qmoMemoryHeapDestroy(3, 0); }, 3, false, true},
      {"configured", [] {}, 4, true, false},
      {"no size set", [] {}, 1, false, false},
  };
  for (const auto& c : cases) {
    c.step();
    EXPECT_EQ(heap(c.heap).block != nullptr, c.hasBlock) << c.what;
    EXPECT_EQ(inactive(c.heap), c.inactive) << c.what;
  }
  qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, 0);
}

// The current heap is the calling thread's own: another thread's choice leaves it, and
// the properties it reads are of its own current heap.
TEST_F(MemoryFixture, EachThreadReadsItsOwnCurrentHeap) {
  ASSERT_TRUE(start({{"MemSize5", "8192"}}));
  ASSERT_EQ(qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, 5), QMO_SUCCESS);
  // A failed property read answers -1, so -2 can only mean that the thread never got as far as
  // reading.
  int32_t otherFirst = -2, otherSize = -2;
  std::thread t([&] {
    // The thread needs its own record to hold a current heap. A failed ASSERT leaves just this
    // lambda, and the -2 values then fail the test below.
    ASSERT_EQ(qmoMemoryInitTLS(), QMO_SUCCESS);
    otherFirst = qmoMemoryGetInt(QMO_MEMORY_CURRENT_HEAP);
    qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, 7);
    otherSize = qmoMemoryGetInt(QMO_MEMORY_HEAP_SIZE);
    qmoMemoryTermTLS();
  });
  t.join();
  EXPECT_EQ(otherFirst, 0) << "a new thread starts at heap 0";
  EXPECT_EQ(otherSize, 51200) << "heap 7's size";
  // The other thread chose heap 7 meanwhile, and this thread's choice must not have followed.
  EXPECT_EQ(qmoMemoryGetInt(QMO_MEMORY_CURRENT_HEAP), 5);
  EXPECT_EQ(qmoMemoryGetInt(QMO_MEMORY_HEAP_SIZE), 8192);
  qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, 0);
}

// --- failures and sizes -------------------------------------------------------

TEST_F(MemoryFixture, HeapOutOfMemoryMessage) {
  ASSERT_TRUE(start({{"MemSize1", "4096"}}));
  ASSERT_EQ(qmoMemorySetInt(0, 1), QMO_SUCCESS);
  EXPECT_EQ(qmoMallocBase(5000), nullptr);
  EXPECT_EQ(error(), QMO_MEMORY_ERR_HEAP_FULL);
  // The heap is empty, so all 4096 bytes are available, but the largest block is 4096 less 24 kept
  // back and 4 for the size field, 4068.
  EXPECT_EQ(lastMessage(),
            "Heap 1 out of memory. Allocating 5000 bytes but only 4096 available (4068 LFB). \nIncrease cnx setting "
            "[qmo] MemSize1 (current value is 4096).");
}

// A heap flagged NO_MSG_ON_FAIL refuses an allocation it cannot hold with its code and
// shows no message, whichever allocator it has; the same heap without the flag shows one.
TEST_F(MemoryFixture, NoMessageOnFailSilencesTheHeapsFailedAllocations) {
  // Both allocators, each with and without the flag. The recorded code is the same in all four
  // rows; just the message differs.
  const struct {
    uint32_t heap;
    const char* flags;
    bool message;
  } cases[] = {
      {1, nullptr, true},
      {2, "NO_MSG_ON_FAIL", false},
      {3, "USE_STACK_ALLOCATOR", true},
      {4, "USE_STACK_ALLOCATOR|NO_MSG_ON_FAIL", false},
  };
  Settings settings;
  for (const auto& c : cases) {
    settings["MemSize" + std::to_string(c.heap)] = "4096";
    if (c.flags != nullptr) settings["MemFlags" + std::to_string(c.heap)] = c.flags;
  }
  ASSERT_TRUE(start(settings));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags != nullptr ? c.flags : "no flag");
    ASSERT_EQ(qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, int32_t(c.heap)), QMO_SUCCESS);
    // Drops the message of the row before, so the count below is this heap's alone.
    clearMessages();
    EXPECT_EQ(qmoMallocBase(5000), nullptr);
    EXPECT_EQ(error(), QMO_MEMORY_ERR_HEAP_FULL);
    EXPECT_EQ(messages().size(), c.message ? 1u : 0u) << lastMessage();
  }
  qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, 0);
}

TEST_F(MemoryFixture, HugeRequestsNeverReachAHeap) {
  ASSERT_TRUE(start({{"MemSize3", "4096"}, {"MemFlags3", "USE_STACK_ALLOCATOR"}}));
  // 2^31 is one more than an int32_t holds, so a size narrowed to 32 bits would turn negative.
  const size_t huge = size_t(1) << 31;
  for (uint32_t n : {0u, 3u}) {
    ASSERT_EQ(qmoMemorySetInt(0, int32_t(n)), QMO_SUCCESS);
    EXPECT_EQ(qmoMallocBase(huge), nullptr);
    EXPECT_EQ(error(), QMO_MEMORY_ERR_HEAP_FULL);
  }
  // Heap 3 is still the current heap, so this block and the calls after it go to the stack
  // allocator.
  void* p = qmoMallocBase(64);
  EXPECT_EQ(qmoReallocBase(p, huge), nullptr);
  EXPECT_EQ(error(), QMO_MEMORY_ERR_HEAP_FULL);
  EXPECT_EQ(qmoMallocBase(size_t(1) << 30), nullptr);  // beyond the stack block's size field
}

// --- the stack allocator ------------------------------------------------------

TEST_F(MemoryFixture, StackHeapStory) {
  ASSERT_TRUE(start({{"MemSize2", "4096"}, {"MemFlags2", "USE_STACK_ALLOCATOR"}}));
  ASSERT_EQ(qmoMemorySetInt(0, 2), QMO_SUCCESS);
  qmoStackAllocator* r = heap(2).stack;
  // The sizes are not multiples of 8, so the addresses below show the rounding: 13 takes 16 bytes,
  // 30 takes 32 and 7 takes 8.
  auto* a = static_cast<uint8_t*>(qmoMallocBase(13));
  auto* b = static_cast<uint8_t*>(qmoMallocBase(30));
  auto* c = static_cast<uint8_t*>(qmoMallocBase(7));
  for (auto* p : {a, b, c}) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  // From a to b are the 16 bytes of a's rounded data and the 16-byte header in front of b.
  EXPECT_EQ(b, a + 16 + 16);
  EXPECT_EQ(c, b + 32 + 16);
  const uint64_t top = r->top;
  qmoFreeBase(b);
  // b lies below c, so its release cannot lower the top yet; the space comes back once c goes too.
  EXPECT_EQ(r->top, top);
  qmoFreeBase(c);
  EXPECT_EQ(r->top, reinterpret_cast<uint64_t>(a) + 16);  // A's end: C and B reclaimed
  std::memset(a, 0x6A, 13);
  auto* d = static_cast<uint8_t*>(qmoMallocBase(8));
  // d now lies directly above a, so a cannot grow in place. It moves above d's 8 bytes and a new
  // 16-byte header, and its old place is released.
  auto* a2 = static_cast<uint8_t*>(qmoReallocBase(a, 100));
  ASSERT_NE(a2, nullptr);
  EXPECT_EQ(a2, d + 8 + 16);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(a2[i], 0x6A);
  // Shrinking keeps the address, both for the last block and for d below it.
  EXPECT_EQ(qmoReallocBase(a2, 50), a2);
  EXPECT_EQ(qmoReallocBase(d, 4), d);
  EXPECT_EQ(qmoMemoryGetInt(2), int32_t(r->base + r->size - r->top));
  // All free space is one piece above the top, less the 16-byte header the next block needs.
  EXPECT_EQ(qmoMemoryGetInt(4), qmoMemoryGetInt(2) - 16);
  // Releases accept only live block headers.
  clearMessages();
  // Three ways to be wrong: a was given up when it moved, a2 + 8 points inside a live block, and d
  // + 1 is misaligned.
  for (void* bad : {static_cast<void*>(a), static_cast<void*>(a2 + 8), static_cast<void*>(d + 1)}) {
    uint64_t before = r->top;
    qmoFreeBase(bad);
    EXPECT_EQ(r->top, before);
  }
  EXPECT_EQ(messages().size(), 3u);
  EXPECT_TRUE(startsAndEnds(lastMessage(), "Invalid pointer ", " passed to qmoFreeBase"));
}

// --- owner routing and OS-direct heaps ---------------------------------------

TEST_F(MemoryFixture, ReallocFindsTheOwnerHeap) {
  ASSERT_TRUE(start());
  auto* p = static_cast<uint8_t*>(qmoMallocBase(100));
  std::memset(p, 0x21, 100);
  // From here the current heap is not the one that holds p, so the calls below have to find the
  // owner from the pointer.
  ASSERT_EQ(qmoMemorySetInt(0, 7), QMO_SUCCESS);
  auto* q = static_cast<uint8_t*>(qmoReallocBase(p, 5000));
  ASSERT_NE(q, nullptr);
  const uint8_t* start0 = heap(0).engine->regionStart;
  // The block grew within heap 0; taking the new memory from current heap 7 would fail here.
  EXPECT_TRUE(q >= start0 && q < start0 + heap(0).engine->regionSize);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(q[i], 0x21);
  // The release finds heap 0 as well, although heap 7 is current, and so shows no message.
  qmoFreeBase(q);
  EXPECT_TRUE(messages().empty());
}

TEST_F(MemoryFixture, OSDirectHeaps) {
  ASSERT_TRUE(start({{"MemFlags5", "OS_DIRECT"}, {"MemFlags6", "OS_DIRECT"}}));
  ASSERT_EQ(qmoMemorySetInt(0, 6), QMO_SUCCESS);
  EXPECT_EQ(qmoMemoryGetInt(2), 0);
  // The used bytes of an OS_DIRECT heap are its configured size, and no size is set here.
  EXPECT_EQ(qmoMemoryGetInt(3), 0);
  void* p = qmoMallocBase(100000);
  ASSERT_NE(p, nullptr);
  p = qmoReallocBase(p, 200000);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(qmoMemorySetInt(0, 5), QMO_SUCCESS);
  // Heap 5 is OS_DIRECT too, but p was allocated in heap 6, and a reallocation is refused when
  // another such heap is current.
  EXPECT_EQ(qmoReallocBase(p, 300000), nullptr);
  EXPECT_EQ(error(), QMO_MEMORY_ERR_INVALID_PTR);
  EXPECT_TRUE(startsAndEnds(lastMessage(), "Invalid pointer ", " passed to qmoReallocBase"));
  ASSERT_EQ(qmoMemorySetInt(0, 0), QMO_SUCCESS);
  clearMessages();
  qmoFreeBase(p);  // released whatever the current heap
  EXPECT_TRUE(messages().empty());
  qmoFreeBase(p);  // a second time it is unknown
  EXPECT_TRUE(startsAndEnds(lastMessage(), "Invalid pointer ", " passed to qmoFreeBase"));
  int local = 0;
  qmoFreeBase(&local);  // never handed to the system
  // One message for the second release and one for the local variable; the valid release before
  // them showed none.
  EXPECT_EQ(messages().size(), 2u);
}

// Reallocation to size 0 keeps a minimal block on every path, as the engine heaps do;
// the C library's realloc(p, 0) would free it and look like a failure.
TEST_F(MemoryFixture, ReallocToZeroKeepsAMinimalBlockOnEveryPath) {
  ASSERT_TRUE(start({{"MemSize3", "4096"}, {"MemFlags3", "USE_STACK_ALLOCATOR"}, {"MemFlags6", "OS_DIRECT"}}));
  // One row for each path. resize and release are given per row because blocks from qmoMallocOS
  // have their own functions.
  struct Case {
    const char* what;
    std::function<void*()> make;
    std::function<void*(void*)> resize;
    std::function<void(void*)> release;
  };
  // Returns a function that selects the heap when it is run; selecting while the table is built
  // would leave heap 6 current for every row.
  const auto inHeap = [](int32_t n) {
    return [n] {
      EXPECT_EQ(qmoMemorySetInt(0, n), QMO_SUCCESS);
      return qmoMallocBase(64);
    };
  };
  const Case cases[] = {
      {"engine heap", inHeap(0), [](void* p) { return qmoReallocBase(p, 0); }, qmoFreeBase},
      {"stack heap", inHeap(3), [](void* p) { return qmoReallocBase(p, 0); }, qmoFreeBase},
      {"OS-direct heap", inHeap(6), [](void* p) { return qmoReallocBase(p, 0); }, qmoFreeBase},
      {"qmoReallocOS", [] { return qmoMallocOS(64, 1); }, [](void* p) { return qmoReallocOS(p, 0, 1); }, qmoFreeOS},
      {"qmoEdkReallocOS", [] { return qmoMallocOS(64, 1); }, [](void* p) { return qmoEdkReallocOS(p, 0, 1); },
       qmoFreeOS},
  };
  for (const Case& c : cases) {
    clearMessages();
    void* p = c.make();
    ASSERT_NE(p, nullptr) << c.what;
    void* q = c.resize(p);
    EXPECT_NE(q, nullptr) << c.what;
    EXPECT_FALSE(qmoMemoryOutOfMemory()) << c.what;
    // A null from the C library could be taken for lack of memory, so neither the flag nor a code
    // may be left behind.
    EXPECT_EQ(error(), 0) << c.what;
    c.release(q);  // once, and the old block is not released a second time
    EXPECT_TRUE(messages().empty()) << c.what << ": " << lastMessage();
  }
}

// The blocks of OS-direct heaps are released with the module: a later run does not
// take one of them for its own.
TEST_F(MemoryFixture, OSDirectBlocksGoWithTheModuleStop) {
  ASSERT_TRUE(start({{"MemFlags6", "OS_DIRECT"}}));
  ASSERT_EQ(qmoMemorySetInt(0, 6), QMO_SUCCESS);
  void* p = qmoMallocBase(64);
  ASSERT_NE(p, nullptr);
  qmoDeviceTerminate(QMO_MODULE_MEMORY);
  ASSERT_TRUE(start({{"MemFlags6", "OS_DIRECT"}}));
  clearMessages();
  // The new run has the same OS_DIRECT heap, but p belonged to the run before. It must be refused
  // as unknown and not released a second time.
  qmoFreeBase(p);
  EXPECT_TRUE(startsAndEnds(lastMessage(), "Invalid pointer ", " passed to qmoFreeBase"));
}

// A configured size of 0 makes a heap that exists and holds nothing; a negative one is
// refused.
TEST_F(MemoryFixture, HeapOfSizeZeroExistsAndHoldsNothing) {
  ASSERT_TRUE(start({{"MemSize2", "0"}, {"MemSize3", "0"}, {"MemFlags3", "USE_STACK_ALLOCATOR"}, {"MemSize4", "-8"}}));
  for (uint32_t n : {2u, 3u}) {
    EXPECT_EQ(heap(n).block, nullptr) << "not created at start";
    // The start passes over a size of 0, yet an explicit create accepts it.
    ASSERT_EQ(qmoMemoryHeapCreate(n), QMO_SUCCESS) << n;
    EXPECT_NE(qmoMemoryHeapAddress(n), nullptr) << n;
    ASSERT_EQ(qmoMemorySetInt(0, int32_t(n)), QMO_SUCCESS);
    EXPECT_EQ(qmoMemoryGetInt(2), 0) << n;
    EXPECT_EQ(qmoMallocBase(16), nullptr) << n;
    EXPECT_EQ(error(), QMO_MEMORY_ERR_HEAP_FULL) << n;
    // The check for remaining blocks is on, and passes because nothing could be allocated.
    EXPECT_EQ(qmoMemoryHeapDestroy(n, 1), QMO_SUCCESS) << n;
  }
  // Here the size itself is at fault, so the code is the one for a bad parameter and not the one
  // for the heap's state.
  EXPECT_EQ(qmoMemoryHeapCreate(4), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(heap(4).block, nullptr);
}

TEST_F(MemoryFixture, InvalidPointersLeaveTheHeapsAlone) {
  ASSERT_TRUE(start());
  auto* p = static_cast<uint8_t*>(qmoMallocBase(64));
  // A second block behind p stays allocated, so the heap is not empty once p is released.
  qmoMallocBase(64);
  auto info = DL_Malloc_mallinfo(heap(0).engine);
  qmoFreeBase(p);
  clearMessages();
  qmoFreeBase(p);  // double free
  qmoFreeBase(p + 16);
  EXPECT_EQ(qmoReallocBase(p, 10), nullptr);
  EXPECT_EQ(error(), QMO_MEMORY_ERR_INVALID_PTR);
  EXPECT_EQ(messages().size(), 3u);
  // 64 bytes and the size field make 68, rounded up to 72. The figure drops by exactly one chunk:
  // the two bad releases and the refused reallocation changed nothing.
  EXPECT_EQ(DL_Malloc_mallinfo(heap(0).engine).inUse, info.inUse - 72);
}

// --- the per-thread allocator ---------------------------------------------

TEST_F(MemoryFixture, EntriesBeforeTheModuleStarts) {
  EXPECT_EQ(qmoMalloc(10), nullptr);
  EXPECT_EQ(error(), QMO_ERR_NOT_INITIALISED);
  EXPECT_EQ(qmoRealloc(nullptr, 10), nullptr);
  EXPECT_EQ(error(), QMO_ERR_NOT_INITIALISED);
  // A null pointer does not exempt the call from the check that the module has started.
  qmoFree(nullptr);
  EXPECT_EQ(error(), QMO_ERR_NOT_INITIALISED);
}

TEST_F(MemoryFixture, DefaultFunctionsGoThroughTheInvoker) {
  ASSERT_TRUE(start());
  const uint8_t* start0 = heap(0).engine->regionStart;
  const auto inHeap0 = [&](void* p) { return p != nullptr && static_cast<uint8_t*>(p) >= start0; };
  // Taken before the first allocation, so the comparison further down shows that everything came
  // back.
  const uint32_t before = DL_Malloc_mallinfo(heap(0).engine).inUse;
  // Each default takes effect in heap 0, its whole pointer handed back by the invoker.
  void* p = qmoRealloc(nullptr, 40);
  ASSERT_TRUE(inHeap0(p));
  p = qmoRealloc(p, 400);
  ASSERT_TRUE(inHeap0(p));
  // At least 400 more bytes must be in use: the reallocation really happened in this heap,
  // overhead included.
  EXPECT_GE(DL_Malloc_mallinfo(heap(0).engine).inUse, before + 400);
  qmoFree(p);
  qmoFree(nullptr);
  EXPECT_EQ(DL_Malloc_mallinfo(heap(0).engine).inUse, before);
  void* q = qmoMalloc(8);
  EXPECT_TRUE(inHeap0(q));
  qmoFree(q);

  // The same calls over functions that count themselves and pass on to the defaults:
  // each is called inside the call, on the calling thread, as the invoker calls the
  // hosted program, out of the caller's yield, and a null pointer is never passed on.
  static int calls, callsInYield, callsElsewhere;
  static std::thread::id caller;
  calls = callsInYield = callsElsewhere = 0;
  caller = std::this_thread::get_id();
  static const auto note = [] {
    ++calls;
    if (qmoDeviceGetTLS()->inYield != 0) ++callsInYield;
    if (std::this_thread::get_id() != caller) ++callsElsewhere;
  };
  const qmoMemoryUserMemMgr counting{[](size_t size) -> void* {
                                       note();
                                       return qmoMallocBase(size);
                                     },
                                     [](void* pointer, size_t size) -> void* {
                                       note();
                                       return qmoReallocBase(pointer, size);
                                     },
                                     [](void* pointer) {
                                       note();
                                       qmoFreeBase(pointer);
                                     }};
  ASSERT_EQ(qmoMemorySetUserMemMgr(&counting), QMO_SUCCESS);
  // Pretends that the caller is inside a yield; the functions must see 0 while they run, and the
  // caller must find its 1 again afterwards.
  tls().inYield = 1;
  p = qmoRealloc(nullptr, 40);
  ASSERT_TRUE(inHeap0(p));
  p = qmoRealloc(p, 400);
  qmoFree(p);
  qmoFree(nullptr);
  EXPECT_TRUE(inHeap0(qmoMalloc(8)));
  EXPECT_EQ(tls().inYield, 1) << "the caller's state comes back";
  tls().inYield = 0;
  // Two reallocations, one release and one allocation; the release of a null pointer never reaches
  // the functions.
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(callsInYield, 0);
  EXPECT_EQ(callsElsewhere, 0);
}

TEST_F(MemoryFixture, UserMemoryManager) {
  ASSERT_TRUE(start());
  static uint8_t arena[64];
  qmoMemoryUserMemMgr mine{[](size_t) -> void* { return arena; }, [](void*, size_t) -> void* { return arena; },
                           [](void*) {}};
  qmoMemoryUserMemMgr got{};
  EXPECT_EQ(qmoMemoryGetUserMemMgr(nullptr), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  // A table lacking one function is refused as a whole, so it cannot be mixed with functions
  // installed earlier.
  qmoMemoryUserMemMgr partial = mine;
  partial.free = nullptr;
  EXPECT_EQ(qmoMemorySetUserMemMgr(&partial), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  ASSERT_EQ(qmoMemorySetUserMemMgr(&mine), QMO_SUCCESS);
  ASSERT_EQ(qmoMemoryGetUserMemMgr(&got), QMO_SUCCESS);
  EXPECT_EQ(got.malloc, mine.malloc);
  EXPECT_EQ(qmoMalloc(10), arena);
  // The functions are the calling thread's: another thread has the defaults still.
  qmoMemoryUserMemMgr other{};
  std::thread t([&] {
    ASSERT_EQ(qmoMemoryInitTLS(), QMO_SUCCESS);
    EXPECT_EQ(qmoMemoryGetUserMemMgr(&other), QMO_SUCCESS);
    qmoMemoryTermTLS();
  });
  t.join();
  // This thread had installed its own functions before the other one started, and still the other
  // one sees the defaults.
  EXPECT_EQ(reinterpret_cast<void*>(other.malloc), reinterpret_cast<void*>(&qmoMallocBase));
  // Null as the table means going back to the defaults, all three of them.
  ASSERT_EQ(qmoMemorySetUserMemMgr(nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoMemoryGetUserMemMgr(&got), QMO_SUCCESS);
  EXPECT_EQ(reinterpret_cast<void*>(got.malloc), reinterpret_cast<void*>(&qmoMallocBase));
  EXPECT_EQ(reinterpret_cast<void*>(got.realloc), reinterpret_cast<void*>(&qmoReallocBase));
  EXPECT_EQ(reinterpret_cast<void*>(got.free), reinterpret_cast<void*>(&qmoFreeBase));
  void* p = qmoMalloc(10);
  EXPECT_NE(p, arena) << "the defaults allocate again";
  qmoFree(p);
}

TEST_F(MemoryFixture, MissingVeneerStoresNothing) {
  ASSERT_TRUE(start());
  qmoMemoryUserMemMgr before{};
  ASSERT_EQ(qmoMemoryGetUserMemMgr(&before), QMO_SUCCESS);
  // While swapped, the lookup of a callable address answers null for qmoFreeBase and hands other
  // functions back unchanged. Installing the defaults therefore fails on one function of three.
  quillon::test::SeamSwap veneer(quillon::hook::qmoStackSwitchGetDynamicCallbackAddr,
                                 +[](void* fn, int32_t, int32_t, int32_t) noexcept -> void* {
                                   return fn == reinterpret_cast<void*>(&qmoFreeBase) ? nullptr : fn;
                                 });
  qmoMemoryUserMemMgr mine{[](size_t) -> void* { return nullptr; }, [](void*, size_t) -> void* { return nullptr; },
                           [](void*) {}};
  // Goes through under the swapped lookup, because none of these functions is qmoFreeBase.
  ASSERT_EQ(qmoMemorySetUserMemMgr(&mine), QMO_SUCCESS);
  qmoMemoryInstallDefault();
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  qmoMemoryUserMemMgr after{};
  ASSERT_EQ(qmoMemoryGetUserMemMgr(&after), QMO_SUCCESS);
  // The functions set before are still in place: a failed install must not leave a table of which
  // some entries are new.
  EXPECT_EQ(after.malloc, mine.malloc);
}

TEST_F(MemoryFixture, ThreadWithoutRecordGetsNullAndError5) {
  ASSERT_TRUE(start());
  // Filled with a non-null address, so that a null found later must have come from the calls.
  void* results[3] = {&results, &results, &results};
  std::thread t([&] {
    results[0] = qmoMalloc(16);
    results[1] = qmoMallocBase(16);
    results[2] = qmoRealloc(nullptr, 16);
    // Releasing the null answer must also be harmless in a thread without a record.
    qmoFree(results[0]);
  });
  t.join();
  for (void* r : results) EXPECT_EQ(r, nullptr);
  // With no record of its own, the thread leaves its code in a place shared by such threads,
  // readable here after the join.
  EXPECT_EQ(g_qmoDeviceGlobals.threadlessError.code, uint32_t(QMO_ERR_NOT_INITIALISED));
}

TEST_F(MemoryFixture, ThreadRecordFailureLeavesTheThreadWithout) {
  ASSERT_TRUE(start());
  qmoResult result = QMO_SUCCESS;
  // Any non-null value will do; the allocation in the thread has to overwrite it with null.
  void* p = &result;
  std::thread t([&] {
    // Set inside the thread, right before the call, so that the one failure falls on the thread's
    // record.
    qmoMemoryFailNextOSAllocations(1);
    result = qmoMemoryInitTLS();
    p = qmoMallocBase(16);
  });
  t.join();
  EXPECT_EQ(result, QMO_FAILURE);
  EXPECT_EQ(p, nullptr);
  EXPECT_TRUE(qmoMemoryOutOfMemory());
  // The failed request is the thread's 32-byte record; the allocation after it shows no message of
  // its own.
  EXPECT_EQ(lastMessage(), "Out of memory in qmoMallocOS allocating 32 bytes");
}

// --- the loader heap ------------------------------------------------------

TEST_F(MemoryFixture, BootstrapWithoutItsMutexFailsAndLeavesNothing) {
  qmoMemoryFailNextOSAllocations(1);  // the loader heap's mutex
  EXPECT_EQ(qmoMemoryBootstrap(), QMO_FAILURE);
  // Heap, mutex and key must all be back at their empty values, or the second bootstrap would find
  // a half-built state.
  EXPECT_EQ(g_qmoMemoryGlobals.loaderHeap, nullptr);
  EXPECT_EQ(g_qmoMemoryGlobals.loaderMutex, nullptr);
  EXPECT_EQ(g_qmoMemoryGlobals.tlsKey, 0u);
  ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS) << "a later bootstrap starts afresh";
  EXPECT_NE(g_qmoMemoryGlobals.loaderMutex, nullptr);
  EXPECT_NE(g_qmoMemoryGlobals.loaderHeap, nullptr);
}

TEST_F(MemoryFixture, LoaderHeapGrowsBySegments) {
  ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
  DL_Malloc_State* st = g_qmoMemoryGlobals.loaderHeap;
  ASSERT_NE(st, nullptr);
  // Large, but still within the first region, so no segment may have been added yet.
  auto* z = static_cast<uint8_t*>(qmoMallocLoader(29000));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 29000; ++i) ASSERT_EQ(z[i], 0);
  EXPECT_EQ(st->segments, nullptr);
  // The rest of the region cannot hold this, which forces the first segment.
  ASSERT_NE(qmoMallocLoader(40000), nullptr);
  auto* seg = static_cast<uint8_t*>(st->segments);
  ASSERT_NE(seg, nullptr);
  // 40000 and the 4-byte size field round up to a chunk of 40008; the segment is 48 bytes longer
  // than that.
  EXPECT_EQ(st->currentSegmentEnd - seg, 40056);
  int local = 0;
  EXPECT_EQ(qmoReallocLoader(&local, 10), nullptr);
  // Unlike qmoRealloc, the loader's reallocation does not treat a null pointer as a new
  // allocation.
  EXPECT_EQ(qmoReallocLoader(nullptr, 10), nullptr);
  qmoFreeLoader(&local);  // ignored
  void* r = qmoReallocLoader(z, 100);
  EXPECT_EQ(r, z);
  qmoFreeLoader(r);
  // The refused pointers above were turned away without a message, unlike those given to
  // qmoFreeBase.
  EXPECT_TRUE(messages().empty());
}

TEST_F(MemoryFixture, LoaderHeapFailures) {
  ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
  EXPECT_EQ(qmoMallocLoader(size_t(1) << 31), nullptr);
  // A size this large is a bad parameter; the system is not asked for it, and the total in the
  // message is still the first region's 30000.
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(lastMessage(), "Internal out of memory in qmo loader heap [alloc size = 2147483648] [total=30000]");
  // Uses up nearly the whole first region, so the next 1000 bytes need a segment, and that is the
  // allocation made to fail.
  ASSERT_NE(qmoMallocLoader(29900), nullptr);
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoMallocLoader(1000), nullptr);
  EXPECT_TRUE(qmoMemoryOutOfMemory());
  auto m = messages();
  ASSERT_GE(m.size(), 2u);
  // The segment requested is 32792 bytes although the caller wants 1000. The system's message
  // comes first and the loader heap's follows.
  EXPECT_EQ(m[m.size() - 2], "Out of memory in qmoMallocOS allocating 32792 bytes");
  EXPECT_EQ(m.back(), "Internal out of memory in qmo loader heap [alloc size = 1000] [total=30000]");
  EXPECT_EQ(qmoMallocLoader(1000) != nullptr, true);  // the next growth works
}

// memory_numbers.h: where each code of qmoMemoryError is recorded. The invalid pointer is
// one that no heap holds as a block now: of no heap, freed already, or inside a block.
// The full heap is one that cannot hold an allocation or a reallocation, and a heap whose
// block the system cannot give. The heap's state: not created, without block, already
// there, not empty.
TEST_F(MemoryFixture, EachCodeIsRecordedWhereItsTextSays) {
  ASSERT_TRUE(start({{"MemSize3", "4096"}, {"MemSize4", "4096"}}));
  ASSERT_EQ(qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, 3), QMO_SUCCESS);
  // Static, so the lambdas in the table can use them without a capture.
  static uint8_t* live = nullptr;
  static uint8_t* freed = nullptr;
  live = static_cast<uint8_t*>(qmoMallocBase(64));
  freed = static_cast<uint8_t*>(qmoMallocBase(64));
  ASSERT_NE(live, nullptr);
  ASSERT_NE(freed, nullptr);
  qmoFreeBase(freed);
  static int local = 0;
  // The rows depend on their order: the sixth destroys heap 4, and the two after it need it gone.
  // The block in live stays allocated to the end, so that the last row finds heap 3 not empty.
  const struct {
    const char* what;
    std::function<bool()> fails;  // true when the call answered its failure
    int32_t code;
  } cases[] = {
      {"realloc of a pointer of no heap", [] { return qmoReallocBase(&local, 8) == nullptr; },
       QMO_MEMORY_ERR_INVALID_PTR},
      {"realloc of a freed block", [] { return qmoReallocBase(freed, 8) == nullptr; }, QMO_MEMORY_ERR_INVALID_PTR},
      {"realloc inside a block", [] { return qmoReallocBase(live + 16, 8) == nullptr; }, QMO_MEMORY_ERR_INVALID_PTR},
      {"allocation the heap cannot hold", [] { return qmoMallocBase(8192) == nullptr; }, QMO_MEMORY_ERR_HEAP_FULL},
      {"reallocation the heap cannot hold", [] { return qmoReallocBase(live, 8192) == nullptr; },
       QMO_MEMORY_ERR_HEAP_FULL},
      {"allocation from a heap not created",
       [] {
         EXPECT_EQ(qmoMemoryHeapDestroy(4, 0), QMO_SUCCESS);
         EXPECT_EQ(qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, 4), QMO_SUCCESS);
         const bool failed = qmoMallocBase(16) == nullptr;
         // Heap 3 becomes current again for the rows that follow. The code is read only after this
         // call, so a successful choice of heap must leave it standing.
         EXPECT_EQ(qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, 3), QMO_SUCCESS);
         return failed;
       },
       QMO_MEMORY_ERR_HEAP_STATE},
      {"address of a heap without block", [] { return qmoMemoryHeapAddress(4) == nullptr; }, QMO_MEMORY_ERR_HEAP_STATE},
      {"destroying a heap not created", [] { return qmoMemoryHeapDestroy(4, 0) == QMO_FAILURE; },
       QMO_MEMORY_ERR_HEAP_STATE},
      {"creating a heap that exists", [] { return qmoMemoryHeapCreate(3) == QMO_FAILURE; }, QMO_MEMORY_ERR_HEAP_STATE},
      {"destroying a heap that is not empty", [] { return qmoMemoryHeapDestroy(3, 1) == QMO_FAILURE; },
       QMO_MEMORY_ERR_HEAP_STATE},
  };
  for (const auto& c : cases) {
    // Takes any code left by the row before, so that it cannot pass for this row's.
    error();
    EXPECT_TRUE(c.fails()) << c.what;
    EXPECT_EQ(error(), c.code) << c.what;
  }
  EXPECT_NE(heap(3).block, nullptr) << "the heap not empty stays";
  qmoFreeBase(live);
  qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, 0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(QUILLON_UNDER_EMULATOR)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer)
// Address and thread sanitizers reserve huge address ranges, which a limit on the address space
// would break. Where __has_feature exists it is asked about both; elsewhere the __SANITIZE macros
// above decide alone.
#define QUILLON_BOUNDED_ADDRESS_SPACE 1
#endif
#else
#define QUILLON_BOUNDED_ADDRESS_SPACE 1
#endif
#endif

#ifdef QUILLON_BOUNDED_ADDRESS_SPACE
// memory_numbers.h: a heap whose block the system cannot give records the full heap's
// code. A child with its address space bounded below the heap's size creates it.
TEST_F(MemoryFixture, AHeapWhoseBlockTheSystemCannotGiveIsFull) {
  // The heap is 1 GiB and INACTIVE, so the start makes no block and the first attempt is the one
  // in the child.
  ASSERT_TRUE(start({{"MemSize4", "1073741824"}, {"MemFlags4", "INACTIVE"}}));
  // Lowers the limit of the process it runs in for good, which is why it runs only as the body of
  // a death test, in a child.
  const auto createBounded = [this] {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      // The first number in statm is the size of the whole address space, in pages.
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t now = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
    rlimit bound{};
    // 256 MiB above what is mapped already leaves room for ordinary allocations but not for the 1
    // GiB block.
    bound.rlim_cur = bound.rlim_max = now + (rlim_t{256} << 20);
    const bool bounded = pages > 0 && setrlimit(RLIMIT_AS, &bound) == 0;
    const bool failed = qmoMemoryHeapCreate(4) == QMO_FAILURE;
    const int32_t code = qmoMemoryGetError();
    // Leaves at once, without exit handlers or the fixture's teardown. The status is 0 only if the
    // limit was set and the create failed with the right code and no block, so a limit that could
    // not be set also fails the test.
    std::_Exit(bounded && failed && code == QMO_MEMORY_ERR_HEAP_FULL && heap(4).block == nullptr ? 0 : 1);
  };
  EXPECT_EXIT(createBounded(),
      ::testing::ExitedWithCode(0), "");
}
#endif

// memory_numbers.h: QMO_MEMORY_HEAP_SIZE when MemSize<n> is unset or below 1. Heap 0
// (MemSize0 and MemSize both unset or below 1) takes 3 MiB, heap 7 51,200 bytes; another
// heap has 0 when unset and keeps what it read (rounded up to a multiple of 4) otherwise.
TEST_F(MemoryFixture, AHeapSizeUnsetOrBelowOne) {
  // Rounding goes upwards for negative values too: -7 becomes -4, while -8 is a multiple of 4
  // already and stays. Heaps 0 and 7 replace anything below 1 by their defaults, so rounding shows
  // there only for 10, which gives 12.
  const struct {
    uint32_t heap;
    const char* value;  // MemSize<n>, or nullptr for unset
    int32_t size;
  } cases[] = {
      {0, nullptr, 3145728}, {0, "0", 3145728}, {0, "-8", 3145728}, {0, "10", 12},
      {7, nullptr, 51200},   {7, "0", 51200},   {7, "-8", 51200},   {7, "10", 12},
      {4, nullptr, 0},       {4, "0", 0},       {4, "-8", -8},      {4, "-7", -4}, {4, "10", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.heap) + " " + (c.value != nullptr ? c.value : "unset"));
    Settings settings{{"MemNoMsgOnFail", "1"}};
    if (c.value != nullptr) settings["MemSize" + std::to_string(c.heap)] = c.value;
    ASSERT_TRUE(start(settings));
    ASSERT_EQ(qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, int32_t(c.heap)), QMO_SUCCESS);
    EXPECT_EQ(qmoMemoryGetInt(QMO_MEMORY_HEAP_SIZE), c.size);
    qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, 0);
    // Stops the module within the loop, so that the next row's start reads its own settings.
    qmoDeviceTerminate(QMO_MODULE_MEMORY);
  }
}

// memory_numbers.h: MemNoMsgOnFail sets QMO_HEAP_NO_MSG_ON_FAIL for every heap, beside
// the bits each heap's MemFlags<n> sets.
TEST_F(MemoryFixture, MemNoMsgOnFailFlagsEveryHeap) {
  Settings settings{{"MemNoMsgOnFail", "1"}, {"MemFlags3", "USE_STACK_ALLOCATOR"}, {"MemSize3", "1024"}};
  ASSERT_TRUE(start(settings));
  // Heaps that were never created are included: the flag is set on the record, whether or not
  // there is a block.
  for (uint32_t n = 0; n < QMO_MEMORY_HEAPS; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, int32_t(n)), QMO_SUCCESS);
    // Heap 3 must show both bits, so the general setting is added to its own flags and does not
    // replace them.
    const uint32_t own = n == 3 ? uint32_t(QMO_HEAP_USE_STACK_ALLOCATOR) : 0u;
    EXPECT_EQ(uint32_t(qmoMemoryGetInt(QMO_MEMORY_HEAP_FLAGS)), QMO_HEAP_NO_MSG_ON_FAIL | own);
  }
  qmoMemorySetInt(QMO_MEMORY_CURRENT_HEAP, 0);
}

}  // namespace
