// Callback events queued per thread: copies, order, data, one-shot takers and removal.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "core/seam/seams.h"
#include "core/timer/timer.h"
#include "tests/callbacks/callbacks_fixture.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::CallbacksTest;
using quillon::test::countCompletion;
using quillon::test::locked;

// Holds the delivery order: each numbered<N> appends its N. It outlives a single test, so a test
// that compares it clears it first.
std::vector<int> gCalls;

// Each N makes a function with its own address. That matters because a thread's second
// registration of the same function for the same id is refused, so a list of takers needs distinct
// functions.
template <int N>
int32_t numbered(void*, void*) {
  gCalls.push_back(N);
  return N;
}

// Expands the sequence 0 to 11 into numbered<0> to numbered<11>, so kNumbered[i] is the function
// that appends i and returns i.
template <int... N>
constexpr std::array<qmoCallback, sizeof...(N)> numberedTable(std::integer_sequence<int, N...>) {
  return {numbered<N>...};
}
const auto kNumbered = numberedTable(std::make_integer_sequence<int, 12>{});

TEST_F(CallbacksTest, EventRecordStartsEmpty) {
  quillon::test::VirtualTime time;
  time.advance(1234);
  const qmoEvent e(7, 1);
  EXPECT_EQ(e.systemData, nullptr);
  EXPECT_EQ(e.dataSize, 0u);
  EXPECT_EQ(e.completion, nullptr);
  EXPECT_EQ(e.flags, 0u);
  // The size without data is 24. An event with 16 bytes of data reads 40 in the data test below,
  // which is 24 + 16.
  EXPECT_EQ(e.sizeWord, 24u);
  EXPECT_EQ(e.device, 7u);
  EXPECT_EQ(e.callbackId, 1);
  EXPECT_EQ(e.timeStamp, qmoTimerGetMs_internal());
  EXPECT_EQ(e.groupId, -1);
}

// One copy per thread, however many of its functions take the event; they run in the
// order they were registered (more than ten take the snapshot off the loader heap).
TEST_F(CallbacksTest, OneCopyRunsTheThreadsFunctionsInRegistrationOrder) {
  // 2 and 12 fall on either side of the ten-function limit, and 12 is also the length of
  // kNumbered. A larger count needs a longer table, or kNumbered[i] reads past its end.
  for (int count : {2, 12}) {
    SCOPED_TRACE(count);
    gCalls.clear();
    std::vector<int> expected;
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(qmoAudioRegister(2, kNumbered[i], nullptr), QMO_SUCCESS);
      expected.push_back(i);
    }
    quillon::test::VirtualTime time;
    std::atomic<int> completed{0};
    // Read before the clock moves on by 5, so a stamp of built + 5 can only be the time of the
    // enqueue.
    const uint64_t built = qmoTimerGetMs_internal();
    time.advance(5);
    ASSERT_EQ(qmoCallbacksEnqueue(3, 2, nullptr, 0, nullptr, 0, countCompletion, &completed), QMO_SUCCESS);
    // These are pointers to the queued events themselves, so their fields have to be read before
    // dispatch() takes the events off the queue.
    const auto copies = queued();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->target, self());
    EXPECT_EQ(copies[0]->groupId, -1) << "all takers are this thread's";
    EXPECT_EQ(copies[0]->sizeWord, 24u);
    EXPECT_EQ(copies[0]->timeStamp, built + 5) << "stamped again when queued";
    dispatch();
    EXPECT_EQ(gCalls, expected);
    EXPECT_EQ(completed.load(), 1);
    EXPECT_TRUE(queued().empty());
    // Id -1 removes this thread's audio functions for every id. Without it the second round would
    // register kNumbered[0] and kNumbered[1] again and be refused as duplicates.
    EXPECT_EQ(qmoAudioUnRegister(-1, nullptr), QMO_SUCCESS);
  }
}

// Keeps the bytes as they were during the callback next to the address they were read from, since
// the copy is overwritten once delivery ends.
struct Seen {
  std::array<uint8_t, 16> bytes{};
  uint8_t* copy = nullptr;
};

TEST_F(CallbacksTest, DataIsCopiedAndTheCopyOverwrittenAfterDelivery) {
  // Static because the callback has to convert to a plain function pointer, which a capturing
  // lambda cannot do. The assignment below clears what an earlier run in the same process left.
  static Seen seen;
  seen = {};
  const qmoCallback look = [](void* data, void*) -> int32_t {
    seen.copy = static_cast<uint8_t*>(data);
    std::memcpy(seen.bytes.data(), data, 16);
    return 0;
  };
  ASSERT_EQ(qmoKeyboardRegister(1, look, nullptr), QMO_SUCCESS);
  std::array<uint8_t, 16> record;
  // The values 1 to 16 are neither the 0 the caller's record is filled with later nor the 0xDD of
  // the overwritten copy, so a comparison with sent tells the three apart.
  for (int i = 0; i < 16; ++i) record[i] = uint8_t(i + 1);
  const auto sent = record;
  ASSERT_EQ(qmoCallbacksEnqueue(13, 1, record.data(), 16, nullptr, 0, nullptr, nullptr), QMO_SUCCESS);
  EXPECT_EQ(queued().at(0)->sizeWord, 40u);
  record.fill(0);  // the caller's record is free at once
  dispatch();
  ASSERT_NE(seen.copy, nullptr);
  EXPECT_NE(seen.copy, record.data());
  EXPECT_EQ(seen.bytes, sent);
  // The first bytes of the freed data (the loader heap keeps its own words further on).
  for (int i = 0; i < 8; ++i) EXPECT_EQ(seen.copy[i], 0xDD) << i;
}

TEST_F(CallbacksTest, InsideItsOwnYieldTheThreadIsCalledAtOnce) {
  static uint8_t inYieldDuringCall;
  // 9 is neither of the two values the flag takes in this test, so the check for 0 below also
  // fails if the callback never ran.
  inYieldDuringCall = 9;
  const qmoCallback cb = [](void*, void*) -> int32_t {
    inYieldDuringCall = qmoDeviceGetTLS()->inYield;
    return 0;
  };
  ASSERT_EQ(qmoVideoRegister(1, cb, nullptr), QMO_SUCCESS);
  std::atomic<int> completed{0};
  qmoDeviceGetTLS()->inYield = 1;
  // There is no dispatch() in this test: the callback and the completion have both run by the time
  // the enqueue returns, and nothing is left in the queue.
  EXPECT_EQ(locked([&] { return qmoCallbacksEnqueue(8, 1, nullptr, 0, nullptr, 0, countCompletion, &completed); }),
            QMO_SUCCESS);
  EXPECT_EQ(qmoDeviceGetTLS()->inYield, 1) << "restored after the call";
  qmoDeviceGetTLS()->inYield = 0;
  EXPECT_EQ(inYieldDuringCall, 0) << "cleared around the call";
  EXPECT_EQ(completed.load(), 1);
  EXPECT_TRUE(queued().empty());
}

// The sixth argument, 1, marks the first event as one-shot. Its delivery calls functions 0 and 1,
// runs its completion and removes both registrations. The second copy is then dropped with its
// completion, which makes 2, and the third is dropped with no completion to run. gCalls therefore
// holds two entries, not six.
TEST_F(CallbacksTest, OneShotRemovesItsTakersAndDropsLaterCopies) {
  gCalls.clear();
  ASSERT_EQ(qmoVideoRegister(2, kNumbered[0], nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoVideoRegister(2, kNumbered[1], nullptr), QMO_SUCCESS);
  std::atomic<int> completed{0};
  ASSERT_EQ(qmoCallbacksEnqueue(8, 2, nullptr, 0, nullptr, 1, countCompletion, &completed), QMO_SUCCESS);
  ASSERT_EQ(qmoCallbacksEnqueue(8, 2, nullptr, 0, nullptr, 0, countCompletion, &completed), QMO_SUCCESS);
  ASSERT_EQ(qmoCallbacksEnqueue(8, 2, nullptr, 0, nullptr, 0, nullptr, nullptr), QMO_SUCCESS);
  ASSERT_EQ(queued().size(), 3u);
  dispatch();
  EXPECT_EQ(gCalls, (std::vector<int>{0, 1})) << "the one-shot copy is still delivered to both";
  EXPECT_EQ(completed.load(), 2) << "the dropped copy's completion ran too";
  EXPECT_TRUE(queued().empty());
  EXPECT_FALSE(qmoCallbacksIsRegistered(8, 2, nullptr, nullptr));
}

// Logs -1, a value no numbered<N> in the table can append, then removes itself by its own address
// from within the delivery.
int32_t leaving(void*, void*) {
  gCalls.push_back(-1);
  EXPECT_EQ(qmoAudioUnRegister(1, leaving), QMO_SUCCESS);
  return 0;
}

// Removing a registration drops the thread's queued copies of its kind.
TEST_F(CallbacksTest, ACallbackMayRemoveItselfWhileItRuns) {
  gCalls.clear();
  ASSERT_EQ(qmoAudioRegister(1, leaving, nullptr), QMO_SUCCESS);
  // Registered after leaving, so its turn is still to come when the removal happens. Its entry in
  // gCalls shows that the running delivery was not cut short.
  ASSERT_EQ(qmoAudioRegister(1, kNumbered[3], nullptr), QMO_SUCCESS);
  std::atomic<int> completed{0};
  ASSERT_EQ(qmoCallbacksEnqueue(3, 1, nullptr, 0, nullptr, 0, countCompletion, &completed), QMO_SUCCESS);
  // This copy is dropped although numbered<3> stays registered for the same id, because a removal
  // drops the thread's copies by kind, not by function. gCalls is thus -1, 3 and not -1, 3, 3.
  ASSERT_EQ(qmoCallbacksEnqueue(3, 1, nullptr, 0, nullptr, 0, countCompletion, &completed), QMO_SUCCESS);
  dispatch();
  EXPECT_EQ(gCalls, (std::vector<int>{-1, 3})) << "the rest of the delivery goes on";
  EXPECT_EQ(completed.load(), 2) << "delivered one, dropped one";
  EXPECT_TRUE(qmoCallbacksIsRegistered(3, 1, nullptr, nullptr)) << "the other function stays";
}

// Whoever takes no copy, the completion still runs; 1 when the module or the run is
// not there.
TEST_F(CallbacksTest, CompletionRunsWhenNoCopyIsQueued) {
  struct Case {
    const char* name;
    bool ownerless;
    bool appRunning;
    bool moduleUp;
    qmoResult result;
  };
  const Case cases[] = {
      {"nobody registered", false, true, true, 0},
      {"only registrations without a thread record", true, true, true, 0},
      {"application not running", false, false, true, 1},
      {"module stopped", false, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ownerless) {
      // A std::thread has no thread record, so its registration has no owner and no copy can be
      // addressed to it. The join makes sure it is in place before the enqueue.
      std::thread ui([] { EXPECT_EQ(qmoGLRegister(0, kNumbered[0], nullptr), QMO_SUCCESS); });
      ui.join();
    }
    g_qmoDeviceGlobals.appRunning.store(c.appRunning ? 1 : 0);
    if (!c.moduleUp) qmoDeviceTerminate(QMO_MODULE_CALLBACKS);
    std::atomic<int> completed{0};
    EXPECT_EQ(qmoCallbacksEnqueue(20, 0, nullptr, 0, nullptr, 0, countCompletion, &completed), c.result);
    EXPECT_EQ(completed.load(), 1);
    // Started again here so that queued() and the clearing below work on a running module.
    if (!c.moduleUp) {
      ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS), QMO_SUCCESS);
    }
    g_qmoDeviceGlobals.appRunning.store(1);
    EXPECT_TRUE(queued().empty());
    // Clears the ownerless registration of the second row, which would otherwise still be there in
    // the rows after it.
    qmoCallbacksUnRegisterAll();
  }
}

// A notice that the stopped module cannot deliver reports the failure and leaves the
// event, completion included, to its caller; on the UI thread as on an application one.
TEST_F(CallbacksTest, NotifyWhileTheModuleIsStoppedRunsNothing) {
  std::atomic<int> completed{0};
  const auto notify = [&] {
    qmoEvent e(20, 0);
    e.completion = countCompletion;
    e.completionData = &completed;
    // Starts at -1 to show that a failed notice leaves the caller's result untouched.
    int32_t result = -1;
    EXPECT_EQ(qmoCallbacksNotifyEvent(&e, &result), QMO_FAILURE);
    EXPECT_EQ(result, -1);
  };
  qmoDeviceTerminate(QMO_MODULE_CALLBACKS);
  notify();
  std::thread ui(notify);
  ui.join();
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS), QMO_SUCCESS);
  EXPECT_EQ(completed.load(), 0);
}

// On a thread without a thread record only internal registrations are called; on an
// application thread only that thread's own.
TEST_F(CallbacksTest, NotifyCallsTheRegistrationsOfTheCallingThreadsKind) {
  gCalls.clear();
  // Both functions are registered for the same event, so the answer alone tells which one ran: 7
  // for the internal registration, 5 for this thread's own.
  ASSERT_EQ(qmoCallbacksRegisterInternal(200, 4, 1, kNumbered[7], nullptr, 0), QMO_SUCCESS);
  ASSERT_EQ(qmoCallbacksRegister(200, 4, 1, kNumbered[5], nullptr, 0), QMO_SUCCESS);
  std::thread ui([] {
    qmoEvent e(200, 1);
    int32_t result = -1;
    EXPECT_EQ(qmoCallbacksNotifyEvent(&e, &result), QMO_SUCCESS);
    EXPECT_EQ(result, 7);
  });
  ui.join();
  EXPECT_EQ(gCalls, (std::vector<int>{7}));
  qmoEvent e(200, 1);
  int32_t result = -1;
  EXPECT_EQ(locked([&] { return qmoCallbacksNotifyEvent(&e, &result); }), QMO_SUCCESS);
  EXPECT_EQ(result, 5);
  EXPECT_EQ(gCalls, (std::vector<int>{7, 5}));
  // Id 2 is within the count of 4 given at registration, but nobody registered for it, so the
  // notice has nobody to call and fails.
  qmoEvent none(200, 2);
  EXPECT_EQ(qmoCallbacksNotifyEvent(&none, &result), QMO_FAILURE);
}

TEST_F(CallbacksTest, InvokePassesFourWordsAndTheFullResult) {
  // Gives each argument its own 16 bits of the result. 1, 2, 3, 4 come back as 0x0001000200030004,
  // so a swapped argument or a result cut to 32 bits would show. The trailing 5 of the first call
  // does not reach the function.
  const auto fn = [](uint64_t a, uint64_t b, uint64_t c, uint64_t d) noexcept -> uint64_t {
    // The global lock is let go while the function runs and is held again when the invoke returns
    // to a caller that had it.
    EXPECT_FALSE(qmoGlobalLockHeldByCaller());
    return (a << 48) | (b << 32) | (c << 16) | d;
  };
  using Fn = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t) noexcept;
  void* target = reinterpret_cast<void*>(static_cast<Fn>(fn));
  EXPECT_EQ(locked([&] {
              const uint64_t r = qmoCallbacksInvoke(target, 1, 2, 3, 4, 5);
              EXPECT_TRUE(qmoGlobalLockHeldByCaller());
              return r;
            }),
            0x0001000200030004ull);
  EXPECT_FALSE(qmoGlobalLockHeldByCaller());
  EXPECT_EQ(qmoCallbacksInvoke(target, 0, 0, 0, 9, 0), 9u);
  EXPECT_FALSE(qmoGlobalLockHeldByCaller()) << "a caller without the lock does not come back with it";
}

TEST_F(CallbacksTest, InvokeRefusesANullFunction) {
  // Fetches whatever error is pending, so the code read at the end comes from the refused call.
  qmoDeviceGetError();
  EXPECT_EQ(locked([] { return qmoCallbacksInvoke(nullptr, 1, 2, 3, 4, 0); }), 0u);
  EXPECT_FALSE(qmoGlobalLockHeldByCaller());
  // The priority is read before the code is fetched, the same order takeError in the fixture
  // keeps.
  EXPECT_EQ(qmoDeviceGetTLS()->errors[QMO_DEVICE_DEVICE].priority, 2u);
  EXPECT_EQ(qmoDeviceGetError(), QMO_ERR_PARAM);
}

}  // namespace
