// The call boundary: veneers, thunks, stack switching and calls into the hosted program.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/ext/ext.h"
#include "core/fibre/fibre.h"
#include "core/stackswitch/stackswitch.h"
#include "core/timer/timer.h"
#include "tests/stackswitch/probe.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::ConfigSettings;
using quillon::test::LogCapture;
using quillon::test::PatternResult;
using quillon::test::SeamSwap;
namespace seam = quillon::seam;

// These tests call runtime functions from hosted code running on a fibre and check what crosses
// the boundary: arguments, results, registers, stacks and the global lock. A target gets a veneer
// from veneerFor, runHosted starts the hosted body, and the call through the veneer runs the
// target on the thread's own stack before control returns to the fibre. Targets are plain
// functions without captures, so they leave what they saw in globals that each test resets first.
// A target keeps the thunk of its first veneer for the whole process, so a test that depends on a
// certain thunk needs a target not bound differently before.
constexpr int32_t kHostedStack = 512 * 1024;

// A registered application thread with stack switching configured: the shape of the
// loader thread once the configuration has been read, with the global lock released
// as it is while the hosted program runs.
class CallBoundary : public quillon::test::DeviceFixture {
 protected:
  // The order matters: the base fixture's thread records go before the thread core makes its own,
  // and the configuration is read last because that turns stack switching on.
  void SetUp() override {
    DeviceFixture::SetUp();
    qmoDeviceTermTLS();  // the thread core registers the thread with records of its own
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FIBRE | QMO_MODULE_THREADCORE), QMO_SUCCESS);
    ASSERT_NE(qmoStackSwitchGetTLS(), nullptr);
    qmoGlobalUnlock();
    qmoStackSwitchReadConfig();
  }
  // A test may leave the global lock switched off, and then locking does nothing and the caller
  // never counts as holding it. So the lock is switched on again first, then taken if needed,
  // since the base fixture started out with it held.
  void TearDown() override {
    qmoGlobalLockSwitchOff(false);
    if (!qmoGlobalLockHeldByCaller()) qmoGlobalLock();
    qmoDeviceTerminate(QMO_MODULE_THREADCORE | QMO_MODULE_FIBRE);
    DeviceFixture::TearDown();
  }

  // Runs `hosted` as the hosted program does: on a fibre of its own, through thunks.
  static uint64_t runHosted(const std::function<uint64_t()>& hosted) {
    // The lambda captures nothing, so it converts to a plain function pointer, and the body
    // travels as its void* argument. Passing the address of the caller's function object is enough
    // because this call returns only when the body has ended. The null stack leaves the allocation
    // to the callee.
    return qmoStackSwitchThreadNew(
        [](void* f) noexcept -> uint64_t { return (*static_cast<const std::function<uint64_t()>*>(f))(); },
        const_cast<std::function<uint64_t()>*>(&hosted), kHostedStack, nullptr);
  }
};

// Casting back to the target's own type makes the compiler pass arguments just as for a direct
// call. The size is that of the result in bytes and selects the result kind; a noLock other than 0
// selects an entry without the global lock.
template <class Fn>
Fn veneerFor(Fn fn, int32_t size, int32_t noLock) {
  return reinterpret_cast<Fn>(qmoStackSwitchGetDynamicCallbackAddr(reinterpret_cast<void*>(fn), size, 0, noLock));
}

// Tells whether an address lies in the current fibre's stack, from its base up to but not
// including base + size. Without a current fibre, or with a stack size of 0, the answer is false.
bool onFibreStack(const void* p) {
  const qmoFibre* f = qmoFibreGetCurrent();
  if (f == nullptr) return false;
  const auto* base = static_cast<const char*>(f->stackBase);
  return f->stackSize > 0 && p >= base && p < base + f->stackSize;
}

// Asks the system for the calling thread's own stack, so it also works on threads the runtime did
// not start. The attributes hold resources and must be destroyed.
bool onThreadStack(const void* p) {
  pthread_attr_t attr;
  void* base = nullptr;
  size_t size = 0;
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstack(&attr, &base, &size);
  pthread_attr_destroy(&attr);
  return p >= base && p < static_cast<char*>(base) + size;
}

// ---------------------------------------------------------------------------------
// Handing out veneers

TEST(Veneers, AreLaidOutInNumberOrder) {
  // Other tests turn a veneer's address into its table index by subtracting the first address and
  // dividing by the size, which only works if the spacing is even throughout.
  const auto first = reinterpret_cast<uintptr_t>(g_iPhoneVeneers[0]);
  for (int n = 0; n < QMO_VENEER_COUNT; ++n)
    ASSERT_EQ(reinterpret_cast<uintptr_t>(g_iPhoneVeneers[n]), first + QMO_VENEER_SIZE * n) << n;
}

// Size 0 means no result, 1 to 4 the 32-bit kind and 5 or more the 64-bit kind. Any noLock other
// than 0 counts, as 0x40 shows.
TEST(Veneers, ThunkFollowsResultSizeAndLockFlag) {
  struct Case {
    int32_t size;
    int32_t noLock;
    void (*thunk)() noexcept;
  };
  const Case cases[] = {
      {0, 0, qmoStackSwitchCallQMOFuncR12_Void_Lock},      {0, 1, qmoStackSwitchCallQMOFuncR12_Void},
      {1, 0, qmoStackSwitchCallQMOFuncR12_Int32Ret_Lock},  {4, 1, qmoStackSwitchCallQMOFuncR12_Int32Ret},
      {5, 0, qmoStackSwitchCallQMOFuncR12_Int64Ret_Lock},  {8, 0x40, qmoStackSwitchCallQMOFuncR12_Int64Ret},
      {15, 0, qmoStackSwitchCallQMOFuncR12_Int64Ret_Lock},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qmoStackSwitchGetThunkAddress(1, c.size, 0, c.noLock), reinterpret_cast<void*>(c.thunk))
        << "size " << c.size << " noLock " << c.noLock;
    // The first and third arguments are swapped here and must make no difference to the choice.
    EXPECT_EQ(qmoStackSwitchGetThunkAddress(0, c.size, 1, c.noLock), reinterpret_cast<void*>(c.thunk));
  }
}

// Its first veneer in this process must be the one asked for in the next test, which checks the
// thunk bound to it.
uint64_t handedOutTwice(uint64_t a) noexcept { return a; }

TEST_F(CallBoundary, SameTargetKeepsItsFirstVeneerAndThunk) {
  EXPECT_EQ(qmoStackSwitchGetDynamicCallbackAddr(nullptr, 8, 0, 0), nullptr);
  void* fn = reinterpret_cast<void*>(handedOutTwice);
  void* first = qmoStackSwitchGetDynamicCallbackAddr(fn, 4, 0, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first, fn);
  // The second request asks for no result and for the lock, yet gets the existing veneer. The
  // first request therefore fixes the size and lock flag for good.
  EXPECT_EQ(qmoStackSwitchGetDynamicCallbackAddr(fn, 0, 1, 0), first);
  // The index of the veneer, which is also its index in the table of targets and thunks.
  const auto n = (reinterpret_cast<uintptr_t>(first) - reinterpret_cast<uintptr_t>(g_iPhoneVeneers[0])) / QMO_VENEER_SIZE;
  EXPECT_EQ(g_iPhoneVeneers[n], first);
  EXPECT_EQ(g_iPhoneGlue2[n].target.load(), fn);
  EXPECT_EQ(g_iPhoneGlue2[n].thunk.load(), reinterpret_cast<void*>(qmoStackSwitchCallQMOFuncR12_Int32Ret));
}

TEST_F(CallBoundary, TableRunsOutAtTheLastSlot) {
  // In a child process: the slots are never released.
  EXPECT_EXIT(
      {
        LogCapture log;
        void* kept = qmoStackSwitchGetDynamicCallbackAddr(reinterpret_cast<void*>(handedOutTwice), 8, 0, 0);
        void* last = nullptr;
        uintptr_t fake = 0x10000;
        for (int i = 0; i <= QMO_VENEER_COUNT; ++i, fake += 16) {
          // The addresses are made up and never called; they only have to differ, hence the step
          // of 16. One slot is already taken by the real function, so the loop, with one try more
          // than there are slots, must meet a refusal. A full table still answers for a target it
          // knows.
          void* v = qmoStackSwitchGetDynamicCallbackAddr(reinterpret_cast<void*>(fake), 8, 0, 0);
          if (v == nullptr) break;
          last = v;
        }
        const bool full = last == g_iPhoneVeneers[QMO_VENEER_COUNT - 1];
        const bool refused = qmoStackSwitchGetDynamicCallbackAddr(reinterpret_cast<void*>(fake + 16), 8, 0, 0) == nullptr;
        const bool keeps = qmoStackSwitchGetDynamicCallbackAddr(reinterpret_cast<void*>(handedOutTwice), 8, 0, 0) == kept;
        const bool reported = log.text().find("Out of dynamic callback space!") != std::string::npos;
        std::_Exit(full && refused && keeps && reported ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The setting acts in two steps: the veneer request looks at it at once, while the lock goes off
// only when the configuration is read. After that, taking the lock leaves it not held.
TEST_F(CallBoundary, DisableThunksHandsOutTheFunctionAndSwitchesTheLockOff) {
  ConfigSettings config{{"DisableThunks", "1"}};
  EXPECT_FALSE(qmoStackSwitchThunksEnabled());
  void* fn = reinterpret_cast<void*>(handedOutTwice);
  EXPECT_EQ(qmoStackSwitchGetDynamicCallbackAddr(fn, 8, 0, 0), fn);
  qmoStackSwitchReadConfig();
  EXPECT_EQ(qmoStackSwitchIsEnabled(), 1) << "stack switching itself stays on";
  qmoGlobalLock();
  EXPECT_FALSE(qmoGlobalLockHeldByCaller());
}

// The high-resolution clock's entry, fetched while the program runs, goes through the
// thunk that takes the global lock; with DisableThunks on it is the plain function and
// the lock does nothing.
TEST_F(CallBoundary, TheHighResolutionClockTakesTheLockUnlessDisableThunksIsOn) {
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_EXT), QMO_SUCCESS);
  g_qmoDeviceGlobals.appRunning.store(1);
  for (const char* setting : {"0", "1"}) {
    SCOPED_TRACE(std::string("DisableThunks=") + setting);
    const bool locked = setting[0] == '0';
    ConfigSettings config{{"DisableThunks", setting}};
    qmoStackSwitchReadConfig();
    // Stopping and starting the module makes it work out its entries under the setting of this
    // round instead of keeping those of the last.
    qmoExtTerminate();
    ASSERT_EQ(qmoExtInit(), QMO_SUCCESS);
    void* entry = nullptr;
    ASSERT_EQ(qmoExtGet("qmoHighResTimer", &entry, sizeof entry), QMO_SUCCESS);
    void* const plain = reinterpret_cast<void*>(&qmoTimerGetUSTNanoseconds);
    // With thunks on, the entry must be a veneer whose slot names the clock as target and the
    // locking 64-bit thunk. The index is checked before it is used on the table.
    if (locked) {
      ASSERT_NE(entry, plain);
      const auto n = (reinterpret_cast<uintptr_t>(entry) - reinterpret_cast<uintptr_t>(g_iPhoneVeneers[0])) /
                     QMO_VENEER_SIZE;
      ASSERT_LT(n, uintptr_t(QMO_VENEER_COUNT));
      EXPECT_EQ(g_iPhoneGlue2[n].target.load(), plain);
      EXPECT_EQ(g_iPhoneGlue2[n].thunk.load(), reinterpret_cast<void*>(qmoStackSwitchCallQMOFuncR12_Int64Ret_Lock));
    } else {
      EXPECT_EQ(entry, plain);
      qmoGlobalLock();
      EXPECT_FALSE(qmoGlobalLockHeldByCaller());
      qmoGlobalUnlock();
    }
  }
  g_qmoDeviceGlobals.appRunning.store(0);
  qmoDeviceTerminate(QMO_MODULE_EXT);
}

TEST_F(CallBoundary, LockSwitchEndsWithTheThreadCoreStop) {
  {
    // The setting lasts only for this block, but the lock stays off after it: reading the
    // configuration has already acted on it.
    ConfigSettings config{{"DisableThunks", "1"}};
    qmoStackSwitchReadConfig();
  }
  qmoGlobalLock();
  ASSERT_FALSE(qmoGlobalLockHeldByCaller());
  // Stopping the thread core is what ends the switch-off. No lock call follows the new start, so
  // the start itself must leave the lock held.
  qmoDeviceTerminate(QMO_MODULE_THREADCORE);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_THREADCORE), QMO_SUCCESS);
  EXPECT_TRUE(qmoGlobalLockHeldByCaller()) << "a start without DisableThunks has the lock again";
  EXPECT_TRUE(qmoThreadsAvailable());
}

// A runtime entry that leaves the hosted program at once, as the program's exit does.
void leaveProgram() noexcept { qmoFibreExit(qmoFibreGetCurrent()->returnFibre, 5); }

TEST_F(CallBoundary, NoStackIsKeptAfterTheProgramLeftFromARuntimeCall) {
  // The target runs on the thread's stack while the hosted fibre is still the current one, so it
  // can leave through that fibre's returnFibre. The 5 it passes becomes the result of runHosted,
  // and the call never comes back to the hosted body.
  auto leave = veneerFor(leaveProgram, 0, 1);
  EXPECT_EQ(runHosted([&] {
              leave();
              ADD_FAILURE() << "the program has ended";
              return uint64_t{0};
            }),
            5u);
  const qmoStackSwitchTLS* self = qmoStackSwitchGetTLS();
  EXPECT_EQ(self->gameStack, 0u) << "the program's stack is freed";
  EXPECT_EQ(self->loaderStack, 0u);
  EXPECT_EQ(self->onLoaderStack, 0);
}

TEST_F(CallBoundary, ConfigurationTurnsSwitchingOnAndMarksWin) {
  // A fresh start puts switching back to off, undoing what SetUp did. The answer is 1 while
  // switching is off, 0 while it is on and 2 on a thread that carries a mark.
  qmoStackSwitchTerminate();
  ASSERT_EQ(qmoStackSwitchInit(), QMO_SUCCESS);
  EXPECT_EQ(qmoStackSwitchIsDisabled(), 1);
  ConfigSettings config{{"SysStackSwitch", "0"}, {"DisableThreads", "1"}};
  EXPECT_FALSE(qmoStackSwitchThunksEnabled()) << "nor threads that need them";
  // Reading the configuration overrides the configured 0 with 1, and with that the thunks are
  // available although threads stay disabled.
  qmoStackSwitchReadConfig();
  EXPECT_EQ(qmoConfigGet("SysStackSwitch", -1), 1);
  EXPECT_EQ(qmoStackSwitchIsDisabled(), 0);
  EXPECT_TRUE(qmoStackSwitchThunksEnabled());
  int marker = 0;
  qmoStackSwitchDisable(&marker);
  EXPECT_EQ(qmoStackSwitchIsDisabled(), 2);
  qmoStackSwitchDisable(nullptr);
  EXPECT_EQ(qmoStackSwitchIsDisabled(), 0);
}

// ---------------------------------------------------------------------------------
// Arguments and results

struct Received {
  // Room for the longest argument list used here, the fourteen words of the x86-64 test.
  uint64_t words[14];
  double reals[8];
};
Received gReceived;

// Chosen to fill the registers and spill over: x86-64 passes six of the integers in registers and
// six on the stack, arm64 eight and four. The eight reals use up the vector argument registers on
// both.
uint64_t twelveAndEight(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                        uint64_t a7, uint64_t a8, uint64_t a9, uint64_t a10, uint64_t a11, double d0, double d1,
                        double d2, double d3, double d4, double d5, double d6, double d7) noexcept {
  const uint64_t w[] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11};
  const double r[] = {d0, d1, d2, d3, d4, d5, d6, d7};
  std::memcpy(gReceived.words, w, sizeof w);
  std::memcpy(gReceived.reals, r, sizeof r);
  return 0xC0FFEE;
}

TEST_F(CallBoundary, TwelveIntegerAndEightRealArgumentsArriveIntact) {
  auto fn = veneerFor(twelveAndEight, 8, 0);
  // Makes sure the call really goes through a veneer; a direct call would pass the checks without
  // testing anything.
  ASSERT_NE(reinterpret_cast<void*>(fn), reinterpret_cast<void*>(twelveAndEight));
  gReceived = {};
  // Every value is different, so swapped arguments show, and the first and last use the upper half
  // of the word, so a cut to 32 bits shows too.
  const uint64_t r = runHosted([fn] {
    return fn(0xA000000000000000, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xABCDEF0123456789, 0.5,
              -1.25, 2.5e100, 3.0, 4.0, 5.0, 6.0, -7.75);
  });
  EXPECT_EQ(r, 0xC0FFEEu);
  const uint64_t words[] = {0xA000000000000000, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xABCDEF0123456789};
  const double reals[] = {0.5, -1.25, 2.5e100, 3.0, 4.0, 5.0, 6.0, -7.75};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(gReceived.words[i], words[i]) << "word " << i;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(gReceived.reals[i], reals[i]) << "real " << i;
}

#if defined(__x86_64__)
// Six words go in registers, which leaves eight for the thunk to carry from the fibre's stack to
// the thread's.
uint64_t fourteenWords(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                       uint64_t a7, uint64_t a8, uint64_t a9, uint64_t a10, uint64_t a11, uint64_t a12,
                       uint64_t a13) noexcept {
  const uint64_t w[] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13};
  std::memcpy(gReceived.words, w, sizeof w);
  return a13;
}

TEST_F(CallBoundary, EightStackedWordsArriveIntact) {
  auto fn = veneerFor(fourteenWords, 8, 1);
  gReceived = {};
  const uint64_t r = runHosted([fn] { return fn(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xFEED); });
  EXPECT_EQ(r, 0xFEEDu);
  // The fourteenth word is not in the loop; it comes back as the result and is checked above.
  for (uint64_t i = 0; i < 13; ++i) EXPECT_EQ(gReceived.words[i], i + 1) << "word " << i;
}
#endif

// On x86-64 the caller of a variadic function puts an upper bound of the vector registers used
// into al, and the callee may skip saving them when it is 0. A thunk that loses al would make
// va_arg read stale memory.
double sumReals(int count, ...) noexcept {
  va_list args;
  va_start(args, count);
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += va_arg(args, double);
  va_end(args);
  return sum;
}

TEST_F(CallBoundary, VariadicTargetsFindTheirVectorArguments) {
  auto fn = veneerFor(sumReals, 8, 1);
  double got = 0;
  runHosted([fn, &got] {
    got = fn(5, 1.5, 2.25, 3.0, 100.0, -0.75);
    return uint64_t{0};
  });
  // All terms and partial sums are exact in binary, so the comparison can be exact.
  EXPECT_EQ(got, 106.0);
}

// The largest group of doubles each platform returns in registers, so no hidden result pointer is
// involved.
struct Reals {
#if defined(__x86_64__)
  double v[2];  // xmm0, xmm1
#else
  double v[4];  // d0-d3
#endif
};

Reals realsResult(double seed) noexcept {
  Reals r{};
  for (size_t i = 0; i < sizeof r.v / sizeof r.v[0]; ++i) r.v[i] = seed * double(i + 1);
  return r;
}

double doubleResult(double x) noexcept { return x * 3.0; }

TEST_F(CallBoundary, FloatingPointResultsSurviveTheReturnPath) {
  // The size is given as 8 although the structure is larger. Every size above 4 leads to the same
  // thunk, which has to leave the vector results alone.
  auto many = veneerFor(realsResult, 8, 0);
  auto one = veneerFor(doubleResult, 8, 0);
  Reals got{};
  double single = 0;
  runHosted([&] {
    got = many(1.5);
    single = one(0.125);
    return uint64_t{0};
  });
  for (size_t i = 0; i < sizeof got.v / sizeof got.v[0]; ++i) EXPECT_EQ(got.v[i], 1.5 * double(i + 1)) << i;
  EXPECT_EQ(single, 0.375);
}

// The targets leave values in the result registers, and the capture shows what is left of them
// behind the thunk. An entry without a result must hand back zeros; one with a result keeps the
// integer and vector results and clears the rest.
TEST_F(CallBoundary, EachEntryThunkClearsWhatItsResultKindDoesNotUse) {
  struct Case {
    void (*target)();
    int32_t size;
    int32_t noLock;
    bool keepsResult;
  };
  // Each case has a target of its own, because a repeated one would keep the thunk of its first
  // case.
  const Case cases[] = {
      {qmoTestDirtyResult0, 0, 1, false}, {qmoTestDirtyResult1, 0, 0, false}, {qmoTestDirtyResult2, 4, 1, true},
      {qmoTestDirtyResult3, 2, 0, true},  {qmoTestDirtyResult4, 8, 1, true},  {qmoTestDirtyResult5, 16, 0, true},
  };
  for (const Case& c : cases) {
    void* veneer = qmoStackSwitchGetDynamicCallbackAddr(reinterpret_cast<void*>(c.target), c.size, 0, c.noLock);
    // Seven words are enough for arm64; x86-64 looks at the first four.
    uint64_t out[7] = {};
    runHosted([&] {
      qmoTestCallCapture(veneer, out);
      return uint64_t{0};
    });
    SCOPED_TRACE(testing::Message() << "size " << c.size << " noLock " << c.noLock);
    // Sizes 2 and 4 keep all 64 bits as well: the thunk does not cut the result down to its
    // declared size.
    EXPECT_EQ(out[0], c.keepsResult ? 0x1122334455667788u : 0u) << "the whole 64-bit result is kept";
    EXPECT_EQ(out[1], 0u);
#if defined(__x86_64__)
    EXPECT_EQ(out[2], c.keepsResult ? 0x400921FB54442D18u : 0u) << "xmm0";
    if (c.keepsResult) {
      EXPECT_EQ(out[3], 0x4005BF0A8B145769u) << "xmm1";
    }
#else
    EXPECT_EQ(out[2], 0u) << "x8";
    EXPECT_EQ(out[3], c.keepsResult ? 0x400921FB54442D18u : 0u) << "d0";
    if (c.keepsResult) {
      EXPECT_EQ(out[4], 0x4005BF0A8B145769u) << "d1";
      EXPECT_EQ(out[5], 0x3FF0000000000000u) << "d2";
      EXPECT_EQ(out[6], 0x4000000000000000u) << "d3";
    }
#endif
  }
}

// ---------------------------------------------------------------------------------
// Stacks and registers

struct Observed {
  bool onThreadStack = false;
  bool onFibreStack = true;
  bool onLoaderFlag = false;
  bool gameStackOnFibre = false;
  bool heldLock = true;
};
Observed gObserved;

// The address of a local variable tells which stack the function runs on. The saved game stack is
// looked up on the current fibre, which is still the hosted one although the code now runs on the
// thread's stack.
uint64_t observeStacks(uint64_t arg) noexcept {
  int local = 0;
  gObserved.onThreadStack = onThreadStack(&local);
  gObserved.onFibreStack = onFibreStack(&local);
  gObserved.onLoaderFlag = qmoStackSwitchGetTLS() != nullptr && qmoStackSwitchGetTLS()->onLoaderStack == 1;
  gObserved.gameStackOnFibre = onFibreStack(reinterpret_cast<void*>(qmoStackSwitchGetGameStack()));
  gObserved.heldLock = qmoGlobalLockHeldByCaller();
#if defined(__aarch64__)
  // x18 is an ordinary register on Linux: the runtime side may use it freely.
  asm volatile("mov x18, #0x5a" ::: "x18");
#endif
  return arg + 1;
}

TEST_F(CallBoundary, TargetRunsOnTheThreadStackAndTheCallerKeepsItsRegisters) {
  void* veneer = qmoStackSwitchGetDynamicCallbackAddr(reinterpret_cast<void*>(observeStacks), 8, 0, 1);
  PatternResult regs;
  uint64_t result = 0;
  bool callerOnFibre = false;
  // Starts at 1 so that the 0 expected later proves it was written. 0 is right because this is the
  // outermost call and no game stack was recorded before it.
  uint64_t gameStackAfter = 1;
  gObserved = {};
  runHosted([&] {
    int local = 0;
    callerOnFibre = onFibreStack(&local);
    // Loads known values into the registers a callee must preserve, calls the veneer with 41 and
    // records the registers and the stack pointer from before and after.
    result = qmoTestCallWithPattern(veneer, 41, regs.words);
    gameStackAfter = qmoStackSwitchGetGameStack();
    return uint64_t{0};
  });
  EXPECT_EQ(result, 42u);
  EXPECT_TRUE(callerOnFibre);
  EXPECT_TRUE(gObserved.onThreadStack);
  EXPECT_FALSE(gObserved.onFibreStack);
  EXPECT_TRUE(gObserved.onLoaderFlag);
  EXPECT_TRUE(gObserved.gameStackOnFibre) << "the game frame is recorded while the target runs";
  EXPECT_FALSE(gObserved.heldLock) << "a no-lock entry";
  EXPECT_EQ(gameStackAfter, 0u) << "the previous game stack comes back";
  for (int i = 0; i < quillon::test::kPatternCount; ++i)
    EXPECT_EQ(regs.words[i], quillon::test::kPattern[i]) << quillon::test::kPatternNames[i];
  EXPECT_EQ(regs.spAfter(), regs.spBefore());
  EXPECT_EQ(qmoStackSwitchGetTLS()->onLoaderStack, 0);
}

// The runtime side's frame cell lies in a slot of its own: writing it back after each
// call must not touch the registers the creating fibre saved when it started the body.
uint64_t runBodyCallingTheRuntime(uint64_t arg) noexcept {
  // Static, so the lambda can use it without a capture and still convert to a function pointer.
  static uint64_t (*fn)(uint64_t) = nullptr;
  fn = veneerFor(observeStacks, 8, 1);
  // Two calls in a row, each adding 1: from 1 the result is 3. The second call shows that the
  // first left the boundary in a usable state.
  return qmoStackSwitchThreadNew([](void* a) noexcept { return fn(fn(reinterpret_cast<uintptr_t>(a))); },
                                 reinterpret_cast<void*>(arg), kHostedStack, nullptr);
}

TEST_F(CallBoundary, HostedBodyLeavesItsCreatorsRegistersAlone) {
  PatternResult regs;
  // Here the pattern is in the registers while the fibre is created and entered, not just during a
  // veneer call, so switching to the body and back must restore it.
  EXPECT_EQ(qmoTestCallWithPattern(reinterpret_cast<void*>(runBodyCallingTheRuntime), 1, regs.words), 3u);
  for (int i = 0; i < quillon::test::kPatternCount; ++i)
    EXPECT_EQ(regs.words[i], quillon::test::kPattern[i]) << quillon::test::kPatternNames[i];
  EXPECT_EQ(regs.spAfter(), regs.spBefore());
}

std::atomic<bool> gTargetRunning{false};
// -1 means the other thread has not had the lock yet; 0 or 1 is what it saw then.
std::atomic<int> gOtherSawTargetRunning{-1};
std::thread* gOther = nullptr;

// The target starts a thread that wants the lock while the target itself holds it. That thread
// gets it only after the thunk has let go, when the running flag is already down, so it must
// record 0. Joining it in here would deadlock, so the pointer is left for the test to join and
// delete.
uint64_t lockingTarget() noexcept {
  gTargetRunning = true;
  gObserved.heldLock = qmoGlobalLockHeldByCaller();
  // The other thread gets the lock only once this call's bracket has released it.
  gOther = new std::thread([] {
    qmoGlobalLock();
    gOtherSawTargetRunning = gTargetRunning.load() ? 1 : 0;
    qmoGlobalUnlock();
  });
  gTargetRunning = false;
  return 0;
}

uint64_t lockFreeTarget() noexcept {
  gObserved.heldLock = qmoGlobalLockHeldByCaller();
  // Would never end if this call held the lock.
  std::thread other([] {
    qmoGlobalLock();
    qmoGlobalUnlock();
  });
  // Joining inside the target is the actual check: the other thread can finish only if the lock is
  // free during this call.
  other.join();
  return 0;
}

TEST_F(CallBoundary, OnlyLockingEntriesTakeTheGlobalLock) {
  auto locking = veneerFor(lockingTarget, 0, 0);
  auto lockFree = veneerFor(lockFreeTarget, 0, 1);
  gObserved = {};
  runHosted([&] {
    locking();
    return uint64_t{0};
  });
  EXPECT_TRUE(gObserved.heldLock);
  // The join has to come before the flag is read, as the other thread may still be waiting for the
  // lock when the call returns.
  gOther->join();
  delete gOther;
  gOther = nullptr;
  EXPECT_EQ(gOtherSawTargetRunning.load(), 0);
  EXPECT_FALSE(qmoGlobalLockHeldByCaller()) << "released before the return";

  // Set to true so that the false checked below must come from the target.
  gObserved.heldLock = true;
  runHosted([&] {
    lockFree();
    return uint64_t{0};
  });
  EXPECT_FALSE(gObserved.heldLock);
}

// Nested callbacks: runtime -> hosted -> runtime -> ... through several levels.
struct Level {
  // The saved stack pointers as seen by one runtime level just before and just after its callback;
  // each pair must be equal.
  uint64_t gameBefore, loaderBefore, gameAfter, loaderAfter;
  bool hostedOnFibre;
};
Level gLevels[4];
uint64_t (*gNestVeneer)(uint64_t) = nullptr;

// A callback gets four arguments, of which only the depth is used. The loader flag must be 0 here:
// the thread has really gone back to the hosted side, not just moved its stack pointer.
uint64_t hostedLevel(uint64_t depth, uint64_t, uint64_t, uint64_t) noexcept {
  int local = 0;
  gLevels[depth].hostedOnFibre = onFibreStack(&local) && qmoStackSwitchGetTLS()->onLoaderStack == 0;
  return gNestVeneer(depth) + 10;
}

// Each level above 0 calls back into hosted code, which enters the runtime again one level lower.
// From 3 the path is target 3, hosted 2, target 2, hosted 1, target 1, hosted 0, target 0.
uint64_t nestTarget(uint64_t depth) noexcept {
  if (depth == 0) return 1;
  Level& level = gLevels[depth - 1];
  level.gameBefore = qmoStackSwitchGetGameStack();
  level.loaderBefore = qmoStackSwitchGetLoaderStack();
  qmoDeviceCallbackStart();  // hosted code never runs under the global lock
  // Start and done enclose the call so that the lock this entry took is free meanwhile. The hosted
  // level comes back in through the same locking veneer and has to be able to take it.
  const uint64_t r = qmoStackSwitchCallCallback(reinterpret_cast<void*>(hostedLevel), depth - 1, 0, 0, 0);
  qmoDeviceCallbackDone();
  level.gameAfter = qmoStackSwitchGetGameStack();
  level.loaderAfter = qmoStackSwitchGetLoaderStack();
  return r + 100;
}

TEST_F(CallBoundary, NestedCallbacksRestoreEveryStack) {
  gNestVeneer = veneerFor(nestTarget, 8, 0);
  std::memset(gLevels, 0, sizeof gLevels);
  uint64_t loaderBefore = 0, loaderAfter = 1;
  const uint64_t r = runHosted([&] {
    loaderBefore = qmoStackSwitchGetLoaderStack();
    const uint64_t v = gNestVeneer(3);
    loaderAfter = qmoStackSwitchGetLoaderStack();
    return v;
  });
  // The innermost target gives 1, and each of the three levels adds 10 on the hosted side and 100
  // on the runtime side: 331.
  EXPECT_EQ(r, 1u + 3 * 110);
  EXPECT_EQ(loaderAfter, loaderBefore);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(gLevels[i].hostedOnFibre);
    EXPECT_NE(gLevels[i].gameBefore, 0u);
    EXPECT_EQ(gLevels[i].gameAfter, gLevels[i].gameBefore);
    EXPECT_EQ(gLevels[i].loaderAfter, gLevels[i].loaderBefore);
  }
  // Index 0 is the deepest level. Stacks grow downwards, so a deeper frame has a lower address;
  // equal addresses would mean that one level overwrote another's.
  EXPECT_LT(gLevels[0].gameBefore, gLevels[1].gameBefore) << "each inner level's game frame lies below the outer";
  EXPECT_LT(gLevels[1].gameBefore, gLevels[2].gameBefore);
}

uint64_t plainCallback(uint64_t a, uint64_t b, uint64_t c, uint64_t d) noexcept { return a + b + c + d; }

// On the test's own thread, outside any thunk, no game stack is recorded. The callback still runs
// and gives its result; only the message depends on whether thunks are in use.
TEST_F(CallBoundary, CallbackOutsideAThunkRunsInPlace) {
  {
    LogCapture log;
    EXPECT_EQ(qmoStackSwitchCallCallback(reinterpret_cast<void*>(plainCallback), 1, 2, 3, 4), 10u);
    EXPECT_NE(log.text().find("stack switch error"), std::string::npos);
  }
  EXPECT_EQ(qmoStackSwitchGetTLS()->onLoaderStack, 0);
  ConfigSettings config{{"DisableThunks", "1"}};
  LogCapture log;
  EXPECT_EQ(qmoStackSwitchCallCallback(reinterpret_cast<void*>(plainCallback), 5, 6, 7, 8), 26u);
  EXPECT_EQ(log.text(), "") << "without thunks there is no game stack to go back to";
}

// A mark makes veneers and callbacks plain calls on the current thread: no stack switch and no
// global lock, even for an entry made with the lock.
TEST_F(CallBoundary, MarkedThreadCallsDirectlyWithoutTheLock) {
  auto fn = veneerFor(observeStacks, 8, 0);
  auto locking = veneerFor(lockingTarget, 0, 0);
  gObserved = {};
  bool marked = false;
  uint64_t r = 0;
  // A bare thread the runtime has not registered. Its own stack is the one onThreadStack must
  // find.
  std::thread audio([&] {
    int marker = 0;
    qmoStackSwitchDisable(&marker);
    marked = qmoStackSwitchIsDisabled() == 2;
    r = fn(7);
    gObserved.onFibreStack = false;
    gTargetRunning = false;
    gOtherSawTargetRunning = -1;
    locking();
    // With no lock held the other thread may see the target still running, so only its end is
    // awaited and what it saw is not checked.
    gOther->join();
    delete gOther;
    gOther = nullptr;
    EXPECT_EQ(qmoStackSwitchCallCallback(reinterpret_cast<void*>(plainCallback), 1, 1, 1, 1), 4u);
    qmoStackSwitchDisable(nullptr);
  });
  audio.join();
  EXPECT_TRUE(marked);
  EXPECT_EQ(r, 8u);
  EXPECT_TRUE(gObserved.onThreadStack);
  // This value comes from the locking target, which ran last and replaced what observeStacks had
  // recorded.
  EXPECT_FALSE(gObserved.heldLock);
  EXPECT_EQ(qmoStackSwitchIsDisabled(), 0) << "the mark is per thread";
}

// What a marked call's callback saw, and how far it got.
struct MarkedSeen {
  void* markInside = nullptr;
  void* markAfterInner = nullptr;
  // Starts as true so that the false of an ended call shows.
  bool innerReturned = true;
  bool pastTheEnd = false;
};
MarkedSeen gMarkedSeen;
int gOuterMarker = 0;
int gInnerMarker = 0;

// Reads the mark straight from the thread's own slot, which tells the inner marker from the outer;
// the disabled state alone would be 2 for both.
void* currentMark() noexcept { return qmoThreadTLSGet_platform(g_qmoFibreGlobals.stackSwitchMarkerKey); }

// There is no return value because ending the call does not come back here: control continues
// behind qmoStackSwitchCallMarked, which then answers false.
int32_t endingCallback(void*, void*) {
  gMarkedSeen.markInside = currentMark();
  qmoStackSwitchEndMarkedCall();
}

int32_t outerCallback(void* info, void*) {
  // The inner call needs no result, so it passes null for it. That the next lines run at all shows
  // that only the inner call was ended.
  gMarkedSeen.innerReturned = qmoStackSwitchCallMarked(&gInnerMarker, endingCallback, info, nullptr, nullptr);
  gMarkedSeen.markAfterInner = currentMark();
  gMarkedSeen.pastTheEnd = true;
  return 5;
}

// A marked call inside another (a callback that stops a channel, whose stop callback
// runs at once) gives the outer call its mark back, also when it was ended; only the
// outermost leaves the thread unmarked.
TEST_F(CallBoundary, AMarkedCallGivesTheOuterCallItsMarkBackAndCanBeEnded) {
  gMarkedSeen = {};
  int32_t result = 0;
  std::thread audio([&] {
    EXPECT_FALSE(qmoStackSwitchInMarkedCall());
    // A call that runs to its end answers true and stores the callback's 5 through the last
    // argument.
    EXPECT_TRUE(qmoStackSwitchCallMarked(&gOuterMarker, outerCallback, nullptr, nullptr, &result));
    EXPECT_FALSE(qmoStackSwitchInMarkedCall());
    EXPECT_EQ(currentMark(), nullptr);
  });
  // After the join the results written on the other thread can be read without further locking.
  audio.join();
  EXPECT_EQ(result, 5);
  EXPECT_EQ(gMarkedSeen.markInside, &gInnerMarker);
  EXPECT_FALSE(gMarkedSeen.innerReturned) << "the ended call answers false";
  EXPECT_EQ(gMarkedSeen.markAfterInner, &gOuterMarker);
  EXPECT_TRUE(gMarkedSeen.pastTheEnd);
}

// The return only satisfies the signature; the exit is expected to end the call before it.
int32_t exitingCallback(void*, void*) {
  qmoDeviceExit(7);
  return 0;
}

// An exit asked for inside a marked call once the program has left (no run going on)
// ends that call with a line saying so, and keeps no value to leave with.
TEST_F(CallBoundary, AnExitInsideAMarkedCallAfterTheProgramHasLeftOnlyEndsIt) {
  // The outcome depends on no run going on, so the test stops at once if one is.
  ASSERT_FALSE(qmoDeviceAppIsRunning());
  quillon::test::LogCapture log;
  bool returned = true;
  std::thread audio([&] { returned = qmoStackSwitchCallMarked(&gOuterMarker, exitingCallback, nullptr, nullptr, nullptr); });
  audio.join();
  EXPECT_FALSE(returned) << "the call was ended";
  EXPECT_NE(log.text().find("device: qmoDeviceExit(7) inside a sound or recording callback after the program has "
                            "left: the callback ends here"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(g_qmoDeviceKeptExit.load(), 0u);
}

// A separate function only to get a separate veneer: observeStacks is bound to a thunk without the
// lock by other tests and would keep it.
uint64_t observeStacksLocked(uint64_t arg) noexcept { return observeStacks(arg); }

TEST_F(CallBoundary, SwitchingOffTakesTheDirectPath) {
  auto fn = veneerFor(observeStacksLocked, 8, 0);
  gObserved = {};
  // The veneer was handed out while switching was on, so its thunk has to look at this flag at
  // each call. It is set back before the checks, so a failed one cannot leave switching off.
  g_qmoFibreGlobals.stackSwitchEnabled = 0;
  runHosted([&] { return fn(1); });
  g_qmoFibreGlobals.stackSwitchEnabled = 1;
  EXPECT_TRUE(gObserved.onFibreStack) << "the target runs where it is called";
  EXPECT_TRUE(gObserved.heldLock) << "but still under the lock";
}

// ---------------------------------------------------------------------------------
// Thread bodies on fibres

// How the thread core finishes an application thread around its body is covered with
// the thread core's tests; here the calling thread is none, so only the body runs.
TEST_F(CallBoundary, ThreadBodyRunsOnAFibre) {
  bool onFibre = false;
  EXPECT_EQ(runHosted([&] {
              int local = 0;
              onFibre = onFibreStack(&local);
              return uint64_t{77};
            }),
            77u);
  EXPECT_TRUE(onFibre);
  // Once the body has ended, the thread is back on its main fibre.
  EXPECT_EQ(qmoFibreGetCurrent(), qmoFibreGetMain());
}

TEST_F(CallBoundary, FibreThatCannotBeMadeIsReported) {
  LogCapture log;
  // The caller supplies the stack here, and 4096 bytes are too few for a fibre.
  alignas(16) static char small[4096];
  // The body would return 1, so the 0 shows both the failure and that the body never ran.
  EXPECT_EQ(qmoStackSwitchThreadNew([](void*) noexcept -> uint64_t { return 1; }, nullptr, sizeof small, small), 0u);
  EXPECT_NE(log.text().find("Out of memory creating fibre with stack size 4096"), std::string::npos) << log.text();
}

}  // namespace
