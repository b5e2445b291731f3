// The test-hook extension "qmoTest": its table and flag words, its registrations, the
// argument check of the stack-switch hook and the screenshot's conversion of the
// screen's frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/testhooks/testhooks.h"
#include "base/ny/ny.h"
#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/ext/ext.h"
#include "core/memory/memory.h"
#include "platform/view/compositor.h"
#include "quillon/testhooks.h"
#include "tests/device/device_loop_fixture.h"
#include "tests/ext/ext_fixture.h"
#include "tests/support/entry_answers.h"
#include "tests/support/ui_held.h"

namespace {

using TestHooksExt = quillon::test::ExtFixture;

template <class F>
void* entry(F* f) {
  return reinterpret_cast<void*>(f);
}

TEST_F(TestHooksExt, RegistersThirtyFiveEntriesAndTwoRunWithoutTheLock) {
  qmoTestRegisterExt();
  const qmoExtInfo* ext = qmoExtLookup(qmoNameHash("qmoTest"));
  ASSERT_NE(ext, nullptr);
  ASSERT_EQ(ext->tableBytes, 280u);
  ASSERT_NE(ext->flags, nullptr);
  for (int32_t i = 0; i < QMO_TEST_TABLE_ENTRIES; ++i) {
    EXPECT_EQ(ext->flags[i], i == 19 || i == 26 ? QMO_EXT_FLAG_NO_LOCK : 0u) << "slot " << i;
    EXPECT_NE(ext->table[i], nullptr) << "slot " << i;
  }
  // Slots that say which function sits where: the extension's own, every borrowed
  // runtime entry (those of an event or a file take the runtime's own record) and the
  // UI-thread wrappers.
  const std::pair<int, void*> slots[] = {
      {0, entry(qmoTestRegister)},
      {3, entry(qmoTestGetError)},
      {4, entry(qmoConfigSetString)},
      {5, entry(qmoCallbacksEnqueueEvent)},
      {6, entry(qmoCallbacksNotifyEvent)},
      {8, entry(qmoConfigReadFile)},
      {9, entry(qmoCallbacksDispatch)},
      {10, entry(qmoCallbacksRegister)},
      {11, entry(qmoCallbacksUnRegister)},
      {12, entry(qmoCallbacksRegisterSpecific)},
      {14, entry(qmoExtTestStackSwitch)},
      {15, entry(qmoExtTestDoCallback)},
      {19, entry(qmoExtTestRunOnOSThread)},
      {22, entry(qmoTestOSThreadCallback)},
      {23, entry(qmoExtTestTakeScreenShot_wrap)},
      {24, entry(qmoExtTestReleaseScreenShot_wrap)},
      {25, entry(qmoTestLock)},
      {26, entry(qmoTestNoLock)},
      {27, entry(qmoTestCompletionFunctionCall)},
      {28, entry(qmoDebugBacktrace)},
      {33, entry(qmoExtTestSetBacktraceCallback)},
      {34, entry(qmoExtTestRunOnOSThread_Direct_wrap)},
  };
  for (const auto& [slot, fn] : slots) EXPECT_EQ(ext->table[slot], fn) << "slot " << slot;
  EXPECT_EQ(ext->init(), QMO_SUCCESS);
  EXPECT_EQ(ext->globalsBytes, 0u);
  EXPECT_EQ(qmoTestGetErrorString(), nullptr);
}

// Calls a table entry through the slot's own type, as a program does: the runtime's
// function behind it takes its record's type, not the slot's void*.
template <class F, class... A>
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
qmoResult asAProgram(F entry, A... arguments) {
  return entry(arguments...);
}

// The entries that take a runtime record (an event, a file) get none from a program
// without the runtime's layout: NULL in its place is refused (1), through the table.
TEST_F(TestHooksExt, EntriesTakingARuntimeRecordRefuseNull) {
  qmoTestRegisterExt();
  const qmoExtInfo* ext = qmoExtLookup(qmoNameHash("qmoTest"));
  ASSERT_NE(ext, nullptr);
  ASSERT_EQ(ext->tableBytes, sizeof(qmoTestFns));
  qmoTestFns t;
  std::memcpy(&t, ext->table, sizeof t);
  int32_t result = 7;
  const std::pair<const char*, std::function<qmoResult()>> entries[] = {
      {"CallbacksEnqueueEvent", [&] { return asAProgram(t.CallbacksEnqueueEvent, static_cast<void*>(nullptr)); }},
      {"CallbacksNotifyEvent", [&] { return asAProgram(t.CallbacksNotifyEvent, static_cast<void*>(nullptr), &result); }},
      {"ConfigReadFile", [&] {
         return asAProgram(t.ConfigReadFile, static_cast<void*>(nullptr), "IPHONE", "PHONE", 0u, "QMO", "ARM", "none");
       }},
  };
  for (const auto& [name, run] : entries) EXPECT_EQ(run(), QMO_FAILURE) << name;
  EXPECT_EQ(result, 7) << "no result written";
}

// Memory protection is not offered: 1 whatever is asked, through the table.
TEST_F(TestHooksExt, MemoryProtectAnswersOneForAnyArguments) {
  qmoTestRegisterExt();
  const qmoExtInfo* ext = qmoExtLookup(qmoNameHash("qmoTest"));
  ASSERT_NE(ext, nullptr);
  qmoTestFns t;
  std::memcpy(&t, ext->table, sizeof t);
  static uint8_t block[64];
  const struct {
    void* address;
    size_t size;
    int32_t flags;
  } cases[] = {
      {nullptr, 0, 0}, {block, sizeof block, 0}, {block, sizeof block, 7}, {block + 1, 1, -1}, {block, SIZE_MAX, INT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(t.MemoryProtect(c.address, c.size, c.flags), 1) << c.size << " " << c.flags;
}

// Registration for a callback id is not unique: a second function joins the first and
// both hear the event; the same function again is refused.
class TestHooksEvents : public quillon::test::DeviceLoopTest {
 protected:
  void SetUp() override {
    DeviceLoopTest::SetUp();
    ASSERT_EQ(quillon::test::locked([] { return qmoExtGet(QMO_TEST_EXT_NAME, nullptr, 0); }), QMO_SUCCESS);
  }
  static int32_t heard(void*, void* user) noexcept {
    ++*static_cast<int*>(user);
    return 0;
  }
  static int32_t heardToo(void*, void* user) noexcept {
    *static_cast<int*>(user) += 10;
    return 0;
  }
};

// What Register and UnRegister answer and the code GetError gives, as every registration
// of the callback service.
TEST_F(TestHooksEvents, TheRegistrationsAnswerAsTheCallbackServiceDoes) {
  quillon::test::expectRegistrationAnswers(&qmoTestRegister, &qmoTestUnRegister, QMO_TEST_CALLBACK_DO, 2,
                                           &qmoTestGetError, nullptr, true);
  quillon::test::expectRegistrationIdEdges(&qmoTestRegister, &qmoTestUnRegister, 1, &qmoTestGetError, false, true);
}

TEST_F(TestHooksEvents, ASecondFunctionJoinsTheFirstForTheSameId) {
  using quillon::test::locked;
  int first = 0, second = 0;
  ASSERT_EQ(locked([&] { return qmoTestRegister(QMO_TEST_CALLBACK_DO, heard, &first); }), QMO_SUCCESS);
  ASSERT_EQ(locked([&] { return qmoTestRegister(QMO_TEST_CALLBACK_DO, heardToo, &second); }), QMO_SUCCESS);
  EXPECT_EQ(locked([&] { return qmoTestRegister(QMO_TEST_CALLBACK_DO, heard, &second); }), QMO_FAILURE);
  EXPECT_EQ(locked([] { return qmoTestGetError(); }), QMO_ERR_ALREADY_REGISTERED);
  ASSERT_EQ(locked([] { return qmoExtTestDoCallback(); }), QMO_SUCCESS);
  EXPECT_TRUE(yieldUntil([&] { return first == 1 && second == 10; })) << first << " " << second;
  locked([] { return qmoTestUnRegister(QMO_TEST_CALLBACK_DO, heard) | qmoTestUnRegister(QMO_TEST_CALLBACK_DO, heardToo); });
}

// A completion heard by two functions counts once, after both have heard it.
TEST_F(TestHooksEvents, ACompletionHeardByTwoFunctionsCountsOnce) {
  using quillon::test::locked;
  int first = 0, second = 0;
  uint32_t counter = 0;
  ASSERT_EQ(locked([&] { return qmoTestRegister(QMO_TEST_CALLBACK_COMPLETION, heard, &first); }), QMO_SUCCESS);
  ASSERT_EQ(locked([&] { return qmoTestRegister(QMO_TEST_CALLBACK_COMPLETION, heardToo, &second); }), QMO_SUCCESS);
  ASSERT_EQ(locked([&] { return qmoTestCompletionFunctionCall(nullptr, &counter); }), QMO_SUCCESS);
  EXPECT_TRUE(yieldUntil([&] { return std::atomic_ref<uint32_t>(counter).load() > 0; }));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 10);
  EXPECT_EQ(std::atomic_ref<uint32_t>(counter).load(), 1u);
  locked([] {
    return qmoTestUnRegister(QMO_TEST_CALLBACK_COMPLETION, heard) |
           qmoTestUnRegister(QMO_TEST_CALLBACK_COMPLETION, heardToo);
  });
}

// Each event of the extension, raised on the main thread for a registration an
// application thread made, is delivered inside a qmoDeviceYield of that thread: not in
// the raiser's yield, and not outside a yield; neither comes with data.
struct Hearing {
  std::atomic<int> calls{0};
  std::atomic<qmoThreadHandle> on{0};
  std::atomic<bool> insideAYield{false};
  std::atomic<bool> registered{false}, raised{false};
  std::atomic<bool> withData{false};  // the event came with data: neither of them has any
  int32_t id = 0;
};
thread_local bool tInYield = false;
int32_t heardOnItsThread(void* data, void* user) noexcept {
  auto* h = static_cast<Hearing*>(user);
  if (data != nullptr) h->withData.store(true);
  h->on.store(qmoThreadGetCurrent());
  h->insideAYield.store(tInYield);
  h->calls.fetch_add(1);
  return 0;
}
uint64_t registerThenYieldUntilHeard(void* argument) noexcept {
  using quillon::test::locked;
  auto* h = static_cast<Hearing*>(argument);
  if (locked([&] { return qmoTestRegister(h->id, heardOnItsThread, h); }) != QMO_SUCCESS) return 1;
  h->registered.store(true);
  if (!quillon::test::eventually([&] { return h->raised.load(); })) return 2;
  const bool heard = quillon::test::waitUntil([&] { return h->calls.load() > 0; },
                                              [] {
                                                tInYield = true;
                                                locked([] { return qmoDeviceYield(0); });
                                                tInYield = false;
                                              });
  locked([&] { return qmoTestUnRegister(h->id, heardOnItsThread); });
  return heard ? 0 : 3;
}

TEST_F(TestHooksEvents, EachEventReachesTheRegisteringThreadInsideItsYield) {
  using quillon::test::locked;
  uint32_t completions = 0;
  const struct {
    const char* name;
    int32_t id;
    std::function<qmoResult()> raise;
  } events[] = {
      {"DO", QMO_TEST_CALLBACK_DO, [] { return qmoExtTestDoCallback(); }},
      {"COMPLETION", QMO_TEST_CALLBACK_COMPLETION,
       [&] { return qmoTestCompletionFunctionCall(nullptr, &completions); }},
  };
  for (const auto& e : events) {
    SCOPED_TRACE(e.name);
    Hearing h;
    h.id = e.id;
    const qmoThreadHandle thread = spawn(registerThenYieldUntilHeard, &h);
    ASSERT_NE(thread, 0u);
    ASSERT_TRUE(quillon::test::eventually([&] { return h.registered.load(); }));
    ASSERT_EQ(locked([&] { return e.raise(); }), QMO_SUCCESS);
    yield(0);  // the raiser's own yield delivers nothing of it
    EXPECT_EQ(h.calls.load(), 0);
    h.raised.store(true);
    uint64_t result = 9;
    ASSERT_EQ(join(thread, &result), QMO_SUCCESS);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(h.calls.load(), 1);
    EXPECT_EQ(h.on.load(), thread);
    EXPECT_TRUE(h.insideAYield.load());
    EXPECT_FALSE(h.withData.load()) << "no data";
  }
}

// DoCallback queues its event for every thread registered for it: two application
// threads, each registered, each hear it once inside its own yield. With none registered
// it answers 0 all the same.
TEST_F(TestHooksEvents, DoCallbackReachesEveryRegisteredThread) {
  using quillon::test::locked;
  EXPECT_EQ(locked([] { return qmoExtTestDoCallback(); }), QMO_SUCCESS) << "no registration";
  Hearing hearings[2];
  qmoThreadHandle threads[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    hearings[i].id = QMO_TEST_CALLBACK_DO;
    threads[i] = spawn(registerThenYieldUntilHeard, &hearings[i]);
    ASSERT_NE(threads[i], 0u);
  }
  ASSERT_TRUE(quillon::test::eventually([&] { return hearings[0].registered.load() && hearings[1].registered.load(); }));
  ASSERT_EQ(locked([] { return qmoExtTestDoCallback(); }), QMO_SUCCESS);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    hearings[i].raised.store(true);
    uint64_t result = 9;
    ASSERT_EQ(join(threads[i], &result), QMO_SUCCESS);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(hearings[i].calls.load(), 1);
    EXPECT_EQ(hearings[i].on.load(), threads[i]);
    EXPECT_TRUE(hearings[i].insideAYield.load());
  }
}

int32_t neverCalled(int32_t, int32_t, int32_t, int32_t) {
  ADD_FAILURE() << "called";
  return 0;
}

// A call from a thread the runtime did not start hands nothing to the UI thread: the
// function runs on the calling thread before the entry returns, waited for or not.
std::atomic<pthread_t> gRanOn{};
std::atomic<int> gRuns{0};
uint64_t sumOnCaller(uint64_t a, uint64_t b) noexcept {
  gRanOn = pthread_self();
  gRuns.fetch_add(1);
  return a + b;
}

TEST(TestHooksRunOnOSThread, AThreadTheRuntimeDidNotStartRunsTheFunctionItselfAtOnce) {
  for (const int32_t async : {0, 1}) {
    SCOPED_TRACE(async);
    gRuns = 0;
    uint64_t answer = 9;
    pthread_t self{};
    std::thread other([&] {
      self = pthread_self();
      answer = qmoExtTestRunOnOSThread(reinterpret_cast<void*>(&sumOnCaller), async, 40, 2);
    });
    other.join();
    EXPECT_EQ(answer, async != 0 ? 0u : 42u);
    EXPECT_EQ(gRuns.load(), 1) << "run before the entry returned";
    EXPECT_TRUE(pthread_equal(gRanOn.load(), self));
  }
}

// From an application thread the function runs on the UI thread: waited for, its result
// comes back; asynchronous, 0 comes back and the function runs there later. On the UI
// thread itself it runs there before the entry returns, waited for or not.
using TestHooksOnTheUIThread = quillon::test::UIHeldTest;

TEST_F(TestHooksOnTheUIThread, RunOnOSThreadRunsTheFunctionOnTheUIThread) {
  void* const fn = reinterpret_cast<void*>(&sumOnCaller);
  gRuns = 0;
  EXPECT_EQ(qmoExtTestRunOnOSThread(fn, 0, 40, 2), 42u);
  EXPECT_EQ(gRuns.load(), 1);
  EXPECT_TRUE(pthread_equal(gRanOn.load(), ui().id()));
  gRanOn = pthread_t{};
  EXPECT_EQ(qmoExtTestRunOnOSThread(fn, 1, 40, 2), 0u);
  ASSERT_TRUE(quillon::test::eventually([] { return gRuns.load() == 2; }));
  EXPECT_TRUE(pthread_equal(gRanOn.load(), ui().id()));
  for (const int32_t async : {0, 1}) {
    SCOPED_TRACE(async);
    ui().run([&] {
      gRuns = 0;
      gRanOn = pthread_t{};
      EXPECT_EQ(qmoExtTestRunOnOSThread(fn, async, 40, 2), async != 0 ? 0u : 42u);
      EXPECT_EQ(gRuns.load(), 1) << "run before the entry returned";
      EXPECT_TRUE(pthread_equal(gRanOn.load(), pthread_self()));
    });
  }
}

TEST(TestHooksDirect, TheNestedTextHas18Characters) {
  EXPECT_EQ(std::string(QMO_TEST_NESTED_TEXT).size(), 18u);
}

TEST(TestHooksStackSwitch, RefusesBeforeCallingWhenTheArgumentsAreNotInSequence) {
  void* const fn = reinterpret_cast<void*>(&neverCalled);
  struct Case {
    void* function;
    int32_t args[7];
    int32_t expected;
  };
  const Case cases[] = {
      {nullptr, {5, 6, 7, 8, 9, 10, 11}, -2},
      {fn, {5, 6, 7, 8, 9, 10, 12}, -3},
      {fn, {5, 7, 7, 8, 9, 10, 11}, -3},
      {fn, {5, 6, 7, 8, 9, 10, 10}, -3},
      {fn, {0x7FFFFFFF, INT32_MIN, INT32_MIN + 1, INT32_MIN + 2, INT32_MIN + 3, INT32_MIN + 4, INT32_MIN + 5}, -3},
  };
  for (const Case& c : cases) {
    const int32_t* a = c.args;
    EXPECT_EQ(qmoExtTestStackSwitch(c.function, a[0], a[1], a[2], a[3], a[4], a[5], a[6]), c.expected) << a[0];
  }
}

struct ShotDeleter {
  void operator()(qmoTestScreenShot* shot) const { qmoExtTestReleaseScreenShot(shot); }
};
using Shot = std::unique_ptr<qmoTestScreenShot, ShotDeleter>;

quillon::platform::ScreenFrame frameOf(uint32_t width, uint32_t height, std::vector<uint32_t> pixels) {
  quillon::platform::ScreenFrame f;
  f.width = width;
  f.height = height;
  f.pixels = std::move(pixels);
  return f;
}

TEST(TestHooksScreenShot, WritesBlueGreenRedRowsFromTheTop) {
  const auto frame = frameOf(3, 2, {0xFF112233, 0xFF445566, 0xFF778899,  //
                                    0xFFAABBCC, 0xFFDDEEFF, 0xFF000102});
  Shot shot(qmoTestScreenShotFromFrame(frame, 3, 2));
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->width, 3);
  EXPECT_EQ(shot->height, 2);
  const std::vector<uint8_t> data(shot->data, shot->data + 18);
  const std::vector<uint8_t> expected = {0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0x99, 0x88, 0x77,
                                         0xCC, 0xBB, 0xAA, 0xFF, 0xEE, 0xDD, 0x02, 0x01, 0x00};
  EXPECT_EQ(data, expected);
}

// A shot is the caller's until released: the extension's stop and start leave it whole.
TEST(TestHooksScreenShot, AShotOutlivesTheExtensionsStopUntilReleased) {
  qmoTestScreenShot* shot = qmoTestScreenShotFromFrame(frameOf(1, 1, {0xFF112233}), 1, 1);
  ASSERT_NE(shot, nullptr);
  qmoTestTerminate();
  ASSERT_EQ(qmoTestInit(), QMO_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(shot->data, shot->data + 3), (std::vector<uint8_t>{0x33, 0x22, 0x11}));
  EXPECT_EQ(qmoExtTestReleaseScreenShot(shot), 0);
}

TEST(TestHooksScreenShot, TakesOnePixelPerPointFromAFrameAtTwiceTheScale) {
  // 4 x 2 pixels of a 2 x 1 point screen: the first pixel of each 2 x 2 block.
  const auto frame = frameOf(4, 2, {0xFF0000FF, 0xFF000000, 0xFFFF0000, 0xFF000000,  //
                                    0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000});
  Shot shot(qmoTestScreenShotFromFrame(frame, 2, 1));
  ASSERT_NE(shot, nullptr);
  const std::vector<uint8_t> data(shot->data, shot->data + 6);
  EXPECT_EQ(data, (std::vector<uint8_t>{0xFF, 0, 0, 0, 0, 0xFF}));
}

TEST(TestHooksScreenShot, ScreenOf320By480PointsHas460800Bytes) {
  const auto frame = frameOf(640, 960, std::vector<uint32_t>(640 * 960, 0xFF102030));
  Shot shot(qmoTestScreenShotFromFrame(frame, 320, 480));
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(size_t(shot->width) * size_t(shot->height) * 3, 460800u);
  EXPECT_EQ(shot->data[460799], 0x10);
  EXPECT_EQ(shot->data[0], 0x30);
}

TEST(TestHooksScreenShot, NothingToAllocateGivesNullAndReleasingNullIsHarmless) {
  const auto frame = frameOf(2, 2, {0, 0, 0, 0});
  EXPECT_EQ(qmoTestScreenShotFromFrame(frame, 0, 2), nullptr);
  EXPECT_EQ(qmoTestScreenShotFromFrame(frame, 2, -1), nullptr);
  // No memory for the screenshot: null, not a record without data.
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoTestScreenShotFromFrame(frame, 2, 2), nullptr);
  qmoMemoryFailNextOSAllocations(0);
  qmoMemoryClearOutOfMemory();
  EXPECT_EQ(qmoExtTestReleaseScreenShot(nullptr), 0);
  // An empty frame (nothing composited yet) gives a black screenshot.
  Shot black(qmoTestScreenShotFromFrame(frameOf(0, 0, {}), 2, 1));
  ASSERT_NE(black, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(black->data, black->data + 6), std::vector<uint8_t>(6, 0));
  qmoTestScreenShot* released = black.release();
  EXPECT_EQ(qmoExtTestReleaseScreenShot(released), 0);
  // A shot released already, or one it never made: left alone, 0 (nothing freed twice).
  static uint8_t pixels[3];
  static qmoTestScreenShot foreign{1, 1, pixels};
  for (qmoTestScreenShot* shot : {released, &foreign}) EXPECT_EQ(qmoExtTestReleaseScreenShot(shot), 0);
}

}  // namespace
