// Fibres: records, switching, exit values, joins and their stacks.
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <cstring>
#include <thread>
#include <vector>

#include "core/fibre/fibre.h"
#include "core/memory/memory.h"
#include "core/thread/thread_platform.h"
#include "tests/stackswitch/probe.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::LogCapture;
using quillon::test::PatternResult;

// checksStack scans everything from the stack's base up to 32 KiB below its own frame, so the size
// has to be well above 32 KiB. At 256 KiB roughly 224 KiB get checked.
constexpr int32_t kStack = 256 * 1024;

class Fibres : public quillon::test::DeviceFixture {
 protected:
  // The order matters: the key is read from g_qmoFibreGlobals only after the module is up and
  // qmoFibreInitTLS has run for this thread. tls_ then points at the thread's own block, which
  // lets the tests look at records, inUse and next directly.
  void SetUp() override {
    DeviceFixture::SetUp();
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FIBRE), QMO_SUCCESS);
    qmoFibreInitTLS();
    tls_ = static_cast<qmoFibreTLS*>(qmoThreadTLSGet_platform(g_qmoFibreGlobals.fibreKey));
    ASSERT_NE(tls_, nullptr);
  }
  void TearDown() override {
    qmoFibreTermTLS();
    DeviceFixture::TearDown();
  }
  // The index comes from pointer subtraction, so it means something only for null (-1) or a fibre
  // that lies in this thread's records.
  int recordOf(const qmoFibre* f) const { return f == nullptr ? -1 : int(f - tls_->records); }
  qmoFibreTLS* tls_ = nullptr;
};

// Hands its argument back as the exit value, so a join that answers the number given at creation
// shows that both the argument and the result got through.
uint64_t returnsArgument(void* arg) noexcept { return reinterpret_cast<uintptr_t>(arg); }

TEST_F(Fibres, MainFibreTakesRecordZeroAndTwoMoreFollowNext) {
  qmoFibre* main = qmoFibreGetMain();
  EXPECT_EQ(recordOf(main), 0);
  EXPECT_EQ(qmoFibreGetCurrent(), main);
  EXPECT_EQ(main->stackSize, -1);
  EXPECT_EQ(main->stackBase, nullptr);
  EXPECT_EQ(tls_->next, 1);

  // Main holds record 0, so these two fill the block and the third create below has to fail.
  qmoFibre* a = qmoFibreCreate(returnsArgument, kStack, reinterpret_cast<void*>(11), nullptr, 0);
  qmoFibre* b = qmoFibreCreate(returnsArgument, kStack, reinterpret_cast<void*>(22), nullptr, 0);
  EXPECT_EQ(recordOf(a), 1);
  EXPECT_EQ(recordOf(b), 2);
  EXPECT_EQ(a->returnFibre, main);
  EXPECT_EQ(qmoFibreCreate(returnsArgument, kStack, nullptr, nullptr, 0), nullptr) << "three records per thread";

  EXPECT_EQ(qmoFibreJoin(a), 11u);
  EXPECT_EQ(tls_->inUse[1], 0);
  // The whole record is compared, so a field that the join leaves behind fails here even if no
  // other check names it.
  const qmoFibre zero{};
  EXPECT_EQ(std::memcmp(&tls_->records[1], &zero, sizeof zero), 0) << "a joined record is zeroed";
  // b has not been joined yet and still holds record 2, which leaves record 1 as the only place
  // for c.
  qmoFibre* c = qmoFibreCreate(returnsArgument, kStack, reinterpret_cast<void*>(33), nullptr, 1);
  EXPECT_EQ(recordOf(c), 1) << "the search starts at next (3 mod 3 = record 0, in use)";
  EXPECT_EQ(c->guarded, 1);
  EXPECT_EQ(c->ownsStack, 1);
  EXPECT_EQ(qmoFibreJoin(c), 33u);
  EXPECT_EQ(qmoFibreJoin(b), 22u);
}

// Each refusal has its own ground: a record already given back, null, a record inside the block
// that was never created, the main fibre, and a record outside the block. Each answers 0, which is
// why the real join uses the value 5.
TEST_F(Fibres, JoinOfWhatCannotEndReturnsZero) {
  qmoFibre* f = qmoFibreCreate(returnsArgument, kStack, reinterpret_cast<void*>(5), nullptr, 0);
  EXPECT_EQ(qmoFibreJoin(f), 5u);
  EXPECT_EQ(qmoFibreJoin(f), 0u) << "joined already";
  EXPECT_EQ(qmoFibreJoin(nullptr), 0u);
  EXPECT_EQ(qmoFibreJoin(&tls_->records[2]), 0u) << "never created";
  EXPECT_EQ(qmoFibreJoin(qmoFibreGetMain()), 0u) << "the main fibre never ends";
  qmoFibre outside{};
  EXPECT_EQ(qmoFibreJoin(&outside), 0u);
}

// Ping-pong: each side appends to a shared trace and hands control over.
std::vector<int> gTrace;
// Has to be set before the first switch into pingPong, which hands control to it without a check.
qmoFibre* gPeer = nullptr;

uint64_t pingPong(void*) noexcept {
  for (int i = 0; i < 3; ++i) {
    gTrace.push_back(100 + i);
    qmoFibreSwitch(gPeer);
  }
  return 9;
}

// The fibre's third switch back comes from inside its loop, so after three rounds it is suspended
// and has not ended. The join enters it a fourth time, the loop runs out, and the 9 it returns
// becomes the join's answer.
TEST_F(Fibres, SwitchingHandsControlBackAndForth) {
  gTrace.clear();
  gPeer = qmoFibreGetMain();
  qmoFibre* f = qmoFibreCreate(pingPong, kStack, nullptr, nullptr, 0);
  for (int i = 0; i < 3; ++i) {
    gTrace.push_back(i);
    qmoFibreSwitch(f);
    EXPECT_EQ(qmoFibreGetCurrent(), qmoFibreGetMain());
  }
  EXPECT_EQ(qmoFibreJoin(f), 9u);
  EXPECT_EQ(gTrace, (std::vector<int>{0, 100, 1, 101, 2, 102}));
}

// With a null target the value goes to the fibre that created this one: createsAndJoins gets
// 0xE417 from its join and adds 1, which gives the 0xE418 the test expects.
uint64_t exitsEarly(void*) noexcept {
  qmoFibreExit(qmoFibreGetCurrent(), 1);  // towards itself: no effect
  qmoFibreExit(nullptr, 0xE417);
  ADD_FAILURE() << "an ended fibre never runs again";
  return 0;
}

// Runs on a fibre itself, so the inner fibre must return here and not to main. Main, this fibre
// and the inner one take up all three records.
uint64_t createsAndJoins(void*) noexcept {
  qmoFibre* inner = qmoFibreCreate(exitsEarly, kStack, nullptr, nullptr, 0);
  EXPECT_EQ(inner->returnFibre, qmoFibreGetCurrent());
  return qmoFibreJoin(inner) + 1;
}

TEST_F(Fibres, ExitPassesItsValueToTheCreator) {
  qmoFibreExit(nullptr, 3);  // from the main fibre: no effect
  EXPECT_EQ(qmoFibreGetCurrent(), qmoFibreGetMain());
  qmoFibre* f = qmoFibreCreate(createsAndJoins, kStack, nullptr, nullptr, 0);
  EXPECT_EQ(qmoFibreJoin(f), 0xE418u);
}

struct StackCheck {
  bool lowZero = false;
  bool topZero = false;
};
// Filled in on the fibre and read by the test after the join.
StackCheck gStackCheck;

uint64_t checksStack(void*) noexcept {
  // Its address marks how deep the stack is in use at this point; volatile keeps it in memory. Its
  // value 0 is also the exit value.
  volatile char local = 0;
  const qmoFibre* self = qmoFibreGetCurrent();
  const auto base = reinterpret_cast<uintptr_t>(self->stackBase);
  const auto top = base + uintptr_t(self->stackSize);
  // Well below anything this fibre has run so far (the lazy-binding resolver saves the
  // vector state on the stack: some kilobytes).
  const auto below = reinterpret_cast<uintptr_t>(&local) - 32 * 1024;
  auto zero = [](uintptr_t from, uintptr_t to) {
    bool all = true;
    for (uintptr_t a = from; a < to; ++a) all &= *reinterpret_cast<const volatile unsigned char*>(a) == 0;
    return all;
  };
  gStackCheck.lowZero = zero(base, below);
  // Looked at while the fibre is running, so whatever its start puts near the top must leave the
  // highest 64 bytes zero.
  gStackCheck.topZero = zero(top - 64, top);
  return local;
}

TEST_F(Fibres, StacksStartZeroedAndGivenMemoryStaysTheCallers) {
  // The 0xAB fill makes the zeroing visible: memory that happened to be zero already would pass
  // without it.
  std::vector<unsigned char> memory(kStack, 0xAB);
  qmoFibre* f = qmoFibreCreate(checksStack, kStack, nullptr, memory.data(), 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->ownsStack, 0);
  EXPECT_EQ(qmoFibreJoin(f), 0u);
  EXPECT_TRUE(gStackCheck.lowZero);
  EXPECT_TRUE(gStackCheck.topZero);
  memory.assign(memory.size(), 1);  // still ours after the join

  // The first run left both flags true; without the reset the second check could pass on old
  // values.
  gStackCheck = {};
  f = qmoFibreCreate(checksStack, kStack, nullptr, nullptr, 0);
  qmoFibreJoin(f);
  EXPECT_TRUE(gStackCheck.lowZero);
}

TEST_F(Fibres, SmallStacksAreRaisedOrRefused) {
  // A block given by the caller cannot grow, so one that is too small is refused, while a small
  // size with no block is raised to the minimum.
  alignas(16) static unsigned char small[8192];
  EXPECT_EQ(qmoFibreCreate(returnsArgument, sizeof small, nullptr, small, 0), nullptr);
  EXPECT_EQ(tls_->inUse[1] + tls_->inUse[2], 0) << "no record is kept";
  qmoFibre* f = qmoFibreCreate(returnsArgument, 1024, reinterpret_cast<void*>(4), nullptr, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->stackSize, QMO_FIBRE_MIN_STACK);
  EXPECT_EQ(qmoFibreJoin(f), 4u);
}

TEST_F(Fibres, FailedStackAllocationReleasesTheRecord) {
  // The record is claimed for a fibre whose stack then cannot be had, so a failed create must
  // leave both spare records free.
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoFibreCreate(returnsArgument, kStack, nullptr, nullptr, 0), nullptr);
  qmoMemoryClearOutOfMemory();
  EXPECT_EQ(tls_->inUse[1] + tls_->inUse[2], 0);
}

uint64_t writesBelowItsStack(void*) noexcept {
  // stackBase is the lowest address of the stack, so one byte less is the first an overflow would
  // touch. Volatile keeps the store from being dropped.
  volatile unsigned char* below = static_cast<unsigned char*>(qmoFibreGetCurrent()->stackBase) - 1;
  *below = 1;
  return 0;
}

TEST_F(Fibres, OverflowFaultsOnTheGuardPage) {
  // The statement runs in a child process, so the fault ends that process and not the test run.
  // The fibre is created with 0 as its last argument and must fault all the same.
  EXPECT_DEATH(
      {
        qmoFibre* f = qmoFibreCreate(writesBelowItsStack, kStack, nullptr, nullptr, 0);
        qmoFibreJoin(f);
      },
      "");
}

qmoFibre* gOrphan = nullptr;

uint64_t leavesAnOrphan(void*) noexcept {
  gOrphan = qmoFibreCreate(returnsArgument, kStack, nullptr, nullptr, 0);
  return 1;  // ends before the fibre it created
}

// The orphan's creator is f, which has ended by the time main switches to the orphan. When
// returnsArgument returns there, no fibre is left to take over, and the process must abort.
TEST_F(Fibres, FibreWithNothingToReturnToAborts) {
  EXPECT_DEATH(
      {
        qmoFibre* f = qmoFibreCreate(leavesAnOrphan, kStack, nullptr, nullptr, 0);
        qmoFibreJoin(f);
        qmoFibreSwitch(gOrphan);
      },
      "");
}

// Registers and the floating-point control state survive a round trip through another fibre.
uint64_t scribbles(void*) noexcept {
  // Never returns; each entry from main runs to the switch below. The second entry resumes after
  // that switch, finds upward rounding, sets nearest again, and so meets the check at the top of
  // the loop once more.
  for (;;) {
#if defined(__x86_64__)
    EXPECT_EQ(std::fegetround(), FE_TONEAREST) << "a new fibre starts with the default rounding";
    std::fesetround(FE_UPWARD);
#endif
    // Volatile keeps the loop from being removed, so the fibre does real work between the
    // switches.
    volatile uint64_t sink = 0;
    for (int i = 0; i < 64; ++i) sink = sink * 31 + uint64_t(i);
    qmoFibreSwitch(qmoFibreGetMain());
#if defined(__x86_64__)
    EXPECT_EQ(std::fegetround(), FE_UPWARD) << "the fibre keeps its own rounding";
    std::fesetround(FE_TONEAREST);
#endif
  }
}

// Gives qmoTestCallWithPattern a plain function address that takes the fibre as its one argument.
void switchTo(qmoFibre* f) noexcept { qmoFibreSwitch(f); }

TEST_F(Fibres, SwitchPreservesCalleeSavedRegistersAndControlWords) {
  qmoFibre* f = qmoFibreCreate(scribbles, kStack, nullptr, nullptr, 0);
#if defined(__x86_64__)
  std::fesetround(FE_DOWNWARD);
#endif
  // The first round enters a fibre that has never run and the second resumes a suspended one;
  // registers, stack pointer and rounding must survive both.
  for (int round = 0; round < 2; ++round) {
    PatternResult regs;
    qmoTestCallWithPattern(reinterpret_cast<void*>(switchTo), reinterpret_cast<uint64_t>(f), regs.words);
    for (int i = 0; i < quillon::test::kPatternCount; ++i)
      EXPECT_EQ(regs.words[i], quillon::test::kPattern[i]) << quillon::test::kPatternNames[i] << " round " << round;
    EXPECT_EQ(regs.spAfter(), regs.spBefore());
#if defined(__x86_64__)
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    // The x87 unit and SSE each have a rounding field, and std::fegetround may look at only one.
    // Bits 13 and 14 of MXCSR hold the SSE field, where 01 means down: 0x2000 under the mask
    // 0x6000.
    uint32_t mxcsr = 0;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    EXPECT_EQ(mxcsr & 0x6000u, 0x2000u) << "MXCSR rounding: down";
#endif
  }
#if defined(__x86_64__)
  // The rounding mode belongs to the thread, so leaving it downward would carry over into later
  // tests.
  std::fesetround(FE_TONEAREST);
#endif
  // The fibre never ends; the thread's end frees it.
}

TEST_F(Fibres, RecordsOfOtherThreadsAreRefused) {
  qmoFibre* mine = qmoFibreCreate(returnsArgument, kStack, reinterpret_cast<void*>(8), nullptr, 0);
  // Starts at 1 so that the 0 expected later can only have come from the refused join.
  uint64_t joinedThere = 1;
  std::vector<int> results;
  std::thread other([&] {
    qmoFibreInitTLS();
    joinedThere = qmoFibreJoin(mine);
    qmoFibreSwitch(mine);  // does nothing
    qmoFibre* theirs = qmoFibreCreate(returnsArgument, kStack, reinterpret_cast<void*>(3), nullptr, 0);
    results.push_back(int(qmoFibreJoin(theirs)));
    qmoFibreTermTLS();
  });
  // May run at the same time as the other thread's create and join, since each thread works on its
  // own block.
  qmoFibre* second = qmoFibreCreate(returnsArgument, kStack, reinterpret_cast<void*>(6), nullptr, 0);
  EXPECT_EQ(qmoFibreJoin(second), 6u);
  other.join();
  EXPECT_EQ(joinedThere, 0u);
  EXPECT_EQ(results, std::vector<int>{3});
  // Joined last: the full answer 8 shows that the other thread neither ran nor released this
  // fibre.
  EXPECT_EQ(qmoFibreJoin(mine), 8u);
}

TEST_F(Fibres, TerminateFreesTheLoaderThreadsFibres) {
  // Neither fibre is joined, so all three records are in use, one with the guarded flag, when the
  // module is terminated.
  qmoFibreCreate(returnsArgument, kStack, nullptr, nullptr, 0);
  qmoFibreCreate(returnsArgument, kStack, nullptr, nullptr, 1);
  qmoDeviceTerminate(QMO_MODULE_FIBRE);
  EXPECT_EQ(tls_->inUse[0] + tls_->inUse[1] + tls_->inUse[2], 0);
  EXPECT_EQ(tls_->next, 0);
  EXPECT_FALSE(qmoDeviceIsInitialised(QMO_MODULE_FIBRE));
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FIBRE), QMO_SUCCESS);
  // The block is left to the thread; hand it back under the new key so TearDown frees it.
  qmoThreadTLSSet_platform(g_qmoFibreGlobals.fibreKey, tls_);
}

}  // namespace
