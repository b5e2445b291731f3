// Setting, cancelling and firing the per-thread timers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

#include "core/device/device.h"
#include "core/memory/memory.h"
#include "tests/timer/timer_fixture.h"

namespace quillon::test {
namespace {

void* tag(const char* name) { return const_cast<char*>(name); }

using Timers = TimerFixture;

TEST_F(Timers, FireInDueOrderAndInSettingOrderAmongEqualDueTimes) {
  ASSERT_EQ(qmoTimerSetTimer(30, logFired, tag("late")), QMO_SUCCESS);
  ASSERT_EQ(qmoTimerSetTimer(10, logFired, tag("first of two")), QMO_SUCCESS);
  ASSERT_EQ(qmoTimerSetTimer(10, logFired, tag("second of two")), QMO_SUCCESS);
  ASSERT_EQ(qmoTimerSetTimer(0, logFired, tag("at once")), QMO_SUCCESS);
  EXPECT_EQ(table().count, 4);

  tick();  // only the 0 ms timer is due
  EXPECT_EQ(tFired, (std::vector<std::string>{"at once"}));
  time_.advance(10);
  tick();
  EXPECT_EQ(tFired, (std::vector<std::string>{"at once", "first of two", "second of two"}));
  EXPECT_EQ(timeToNext(), 20);
  time_.advance(25);
  tick();
  EXPECT_EQ(tFired.back(), "late");
  EXPECT_EQ(table().count, 0);
  // Each timer fires once.
  time_.advance(100);
  tick();
  EXPECT_EQ(tFired.size(), 4u);
  EXPECT_EQ(qmoTimerGetError(), 0);
}

// Whether each firing found the calling thread woken, in firing order; the wake is
// taken, so that the next firing shows its own.
thread_local std::vector<int> tWakesSeen;

int32_t logAndTakeWake(void* systemData, void* userData) {
  tWakesSeen.push_back(qmoDeviceGetTLS()->unYield.exchange(0));
  return logFired(systemData, userData);
}

TEST_F(Timers, FiringCallsThroughTheInvokerAndWakesTheThread) {
  // Wakes are sent only while the program runs; a thread waiting for any event sees
  // each one on its un-yield flag.
  g_qmoDeviceGlobals.appRunning.store(1);
  tls().yieldUntilEvent = 1;
  tWakesSeen.clear();
  ASSERT_EQ(qmoTimerSetTimer(0, logAndTakeWake, tag("x")), QMO_SUCCESS);
  ASSERT_EQ(qmoTimerSetTimer(0, logAndTakeWake, tag("y")), QMO_SUCCESS);
  EXPECT_EQ(tls().unYield.load(), 0);
  tick();
  // Both called, with no system data and their own user data.
  EXPECT_EQ(tFired, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(tWakesSeen, (std::vector<int>{0, 1})) << "the first firing woke the thread before the second ran";
  EXPECT_EQ(tls().unYield.load(), 1) << "and the second woke it again";
}

TEST_F(Timers, SettingTheSamePairAgainReplacesItSilently) {
  ASSERT_EQ(qmoTimerSetTimer(100, logFired, tag("a")), QMO_SUCCESS);
  ASSERT_EQ(qmoTimerSetTimer(50, logFired, tag("b")), QMO_SUCCESS);
  ASSERT_EQ(qmoTimerSetTimer(10, logFired, tag("a")), QMO_SUCCESS);
  EXPECT_EQ(qmoTimerGetError(), 0);
  ASSERT_EQ(table().count, 2);
  EXPECT_EQ(table().entries[0].userData, tag("a"));
  EXPECT_EQ(timeToNext(), 10);
  time_.advance(200);
  tick();
  EXPECT_EQ(tFired, (std::vector<std::string>{"a", "b"}));
}

TEST_F(Timers, CancelRemovesOneTimerAndKeepsTheRestInOrder) {
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(qmoTimerSetTimer(10, logFired, tag(name)), QMO_SUCCESS);
  EXPECT_EQ(qmoTimerCancelTimer(logFired, tag("b")), QMO_SUCCESS);
  ASSERT_EQ(table().count, 2);
  const qmoTimerEntry zero{};
  EXPECT_EQ(std::memcmp(&table().entries[2], &zero, sizeof zero), 0);  // unused entries stay zero
  time_.advance(10);
  tick();
  EXPECT_EQ(tFired, (std::vector<std::string>{"a", "c"}));
}

TEST_F(Timers, FailuresRecordTheirCode) {
  ASSERT_EQ(qmoTimerSetTimer(0, logFired, tag("fired")), QMO_SUCCESS);
  tick();
  for (uintptr_t i = 0; i < QMO_TIMER_MAX; ++i)
    ASSERT_EQ(qmoTimerSetTimer(1000, logFired, reinterpret_cast<void*>(i)), QMO_SUCCESS) << i;
  struct Case {
    const char* what;
    qmoResult (*call)();
    int32_t error;
  } cases[] = {
      {"33rd timer", [] { return qmoTimerSetTimer(5, logFired, tag("one too many")); }, QMO_ERR_NO_SLOT},
      {"set without callback", [] { return qmoTimerSetTimer(5, nullptr, nullptr); }, QMO_ERR_PARAM},
      {"cancel without callback", [] { return qmoTimerCancelTimer(nullptr, nullptr); }, QMO_ERR_PARAM},
      {"cancel after firing", [] { return qmoTimerCancelTimer(logFired, tag("fired")); }, QMO_ERR_NOT_FOUND},
      {"cancel never set", [] { return qmoTimerCancelTimer(logFired, tag("never")); }, QMO_ERR_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), QMO_FAILURE);
    EXPECT_EQ(qmoTimerGetError(), c.error);
    EXPECT_EQ(qmoTimerGetError(), 0);  // read clears
  }
  EXPECT_EQ(table().count, QMO_TIMER_MAX);
  // A full table still takes the replacement of a timer it holds.
  EXPECT_EQ(qmoTimerSetTimer(5, logFired, reinterpret_cast<void*>(uintptr_t(7))), QMO_SUCCESS);
}

TEST_F(Timers, TimeToNextActivation) {
  EXPECT_EQ(timeToNext(), 0x7FFFFFFF);  // none set
  struct Case {
    uint32_t delay;
    int32_t expected;
  } cases[] = {
      {0, 0},
      {500, 500},
      {0x7FFFFFFEu, 0x7FFFFFFE},
      // Due 2^31 ms or more ahead: the longest wait, never "due now".
      {0x80000000u, 0x7FFFFFFF},
      {0xFFFFFFFFu, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay);
    ASSERT_EQ(qmoTimerSetTimer(c.delay, logFired, tag("t")), QMO_SUCCESS);
    EXPECT_EQ(timeToNext(), c.expected);
  }
  // The far timer does not fire early either.
  tick();
  EXPECT_TRUE(tFired.empty());
  time_.advance(0x80000000u);
  EXPECT_EQ(timeToNext(), 0x7FFFFFFF);
  tick();
  EXPECT_TRUE(tFired.empty());
  time_.advance(0x7FFFFFFFu);
  EXPECT_EQ(timeToNext(), 0);
  tick();
  EXPECT_EQ(tFired.size(), 1u);
}

TEST_F(Timers, TimeToNextActivationTakesTheCallersNowAcrossTheLow32BitWrap) {
  time_.advance(1000);
  ASSERT_EQ(qmoTimerSetTimer(300, logFired, tag("t")), QMO_SUCCESS);
  const uint64_t due = now() + 300;
  EXPECT_EQ(qmoTimerGetTimeToNextActivation(uint32_t(now() - 200)), 500);  // an earlier reading of the clock
  EXPECT_EQ(qmoTimerGetTimeToNextActivation(uint32_t(due)), 0);
  // Move the clock to just past a wrap of its low 32 bits, the caller's now from just before it.
  const uint64_t target = ((now() >> 32) + 1) << 32;
  time_.advance(target + 5 - now());
  ASSERT_EQ(qmoTimerSetTimer(20, logFired, tag("t")), QMO_SUCCESS);
  EXPECT_EQ(qmoTimerGetTimeToNextActivation(uint32_t(target - 10)), 35);
}

// Callback actions for the re-entrancy test, keyed by the user data's tag.
int32_t reentrant(void*, void* userData) {
  const std::string name = static_cast<const char*>(userData);
  tFired.push_back(name);
  if (name == "sets due now") qmoTimerSetTimer(0, logFired, tag("set inside, due now"));
  if (name == "sets later") qmoTimerSetTimer(5, logFired, tag("set inside, later"));
  if (name == "cancels") qmoTimerCancelTimer(logFired, tag("cancelled inside"));
  if (name == "re-arms" && tFired.size() < 20) qmoTimerSetTimer(10, reentrant, tag("re-arms"));
  return 0;
}

TEST_F(Timers, CallbacksMaySetAndCancelTimersInsideTheTick) {
  ASSERT_EQ(qmoTimerSetTimer(0, reentrant, tag("sets due now")), QMO_SUCCESS);
  ASSERT_EQ(qmoTimerSetTimer(0, reentrant, tag("sets later")), QMO_SUCCESS);
  ASSERT_EQ(qmoTimerSetTimer(0, reentrant, tag("cancels")), QMO_SUCCESS);
  ASSERT_EQ(qmoTimerSetTimer(0, logFired, tag("cancelled inside")), QMO_SUCCESS);
  ASSERT_EQ(qmoTimerSetTimer(0, reentrant, tag("re-arms")), QMO_SUCCESS);
  tick();
  EXPECT_EQ(tFired,
            (std::vector<std::string>{"sets due now", "sets later", "cancels", "re-arms", "set inside, due now"}));
  EXPECT_EQ(table().count, 2);  // "set inside, later" and the re-armed one
  time_.advance(10);
  tick();
  EXPECT_EQ(tFired.size(), 7u);
  EXPECT_EQ(qmoTimerGetError(), 0);
}

// The two ways of having no usable table: the module down, or a thread without one.
class NoTable : public TimerFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(NoTable, SetCancelAndTimeToNextRecordNotStarted) {
  ASSERT_EQ(qmoTimerSetTimer(0, logFired, tag("t")), QMO_SUCCESS);
  if (GetParam()) {
    qmoDeviceTerminate(QMO_MODULE_TIMER);
  } else {
    qmoTimerTermTLS();
  }
  EXPECT_EQ(qmoTimerSetTimer(0, logFired, tag("t")), QMO_FAILURE);
  EXPECT_EQ(qmoTimerGetError(), QMO_ERR_NOT_INITIALISED);
  EXPECT_EQ(qmoTimerCancelTimer(logFired, tag("t")), QMO_FAILURE);
  EXPECT_EQ(qmoTimerGetError(), QMO_ERR_NOT_INITIALISED);
  EXPECT_EQ(qmoTimerGetTimeToNextActivation(0), -1);
  EXPECT_EQ(qmoTimerGetError(), QMO_ERR_NOT_INITIALISED);
  // Before the arguments are looked at.
  EXPECT_EQ(qmoTimerSetTimer(0, nullptr, nullptr), QMO_FAILURE);
  EXPECT_EQ(qmoTimerGetError(), QMO_ERR_NOT_INITIALISED);
  EXPECT_EQ(qmoTimerCancelTimer(nullptr, nullptr), QMO_FAILURE);
  EXPECT_EQ(qmoTimerGetError(), QMO_ERR_NOT_INITIALISED);
  time_.advance(10);
  tick();  // nothing to fire, nothing recorded
  EXPECT_TRUE(tFired.empty());
  EXPECT_EQ(qmoTimerGetError(), 0);
}
INSTANTIATE_TEST_SUITE_P(ModuleDownOrThreadWithout, NoTable, ::testing::Bool());

TEST_F(Timers, AFailedTableAllocationLeavesTheThreadWithoutTimers) {
  LogCapture log;  // no dialog can be shown here: its text goes to the system log
  qmoTimerTermTLS();
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoTimerInitTLS(), QMO_FAILURE);
  EXPECT_TRUE(qmoMemoryOutOfMemory());
  qmoMemoryClearOutOfMemory();
  EXPECT_NE(log.text().find("Out of memory in qmoMallocOS allocating 776 bytes"), std::string::npos);
  EXPECT_EQ(qmoTimerGetTLS(), nullptr);
  EXPECT_EQ(qmoTimerSetTimer(0, logFired, tag("t")), QMO_FAILURE);
  EXPECT_EQ(qmoTimerGetError(), QMO_ERR_NOT_INITIALISED);
  EXPECT_EQ(qmoTimerInitTLS(), QMO_SUCCESS);  // a later try can still give it one
}

// Each thread has a table of its own; a thread's timers never fire elsewhere.
TEST_F(Timers, EachThreadHasItsOwnTable) {
  for (uintptr_t i = 0; i < QMO_TIMER_MAX; ++i)
    ASSERT_EQ(qmoTimerSetTimer(0, countFired, reinterpret_cast<void*>(i + 1)), QMO_SUCCESS);
  qmoResult full = QMO_SUCCESS, own = QMO_FAILURE, last = QMO_SUCCESS;
  int32_t error = 0;
  std::vector<std::string> firedThere;
  std::thread other([&] {
    ASSERT_EQ(qmoDeviceInitTLS(), QMO_SUCCESS);
    ASSERT_EQ(qmoTimerInitTLS(), QMO_SUCCESS);
    qmoErrorEnable();
    for (uintptr_t i = 0; i < QMO_TIMER_MAX; ++i) own = qmoTimerSetTimer(0, countFired, reinterpret_cast<void*>(i + 1));
    full = qmoTimerSetTimer(0, logFired, tag("33rd"));
    error = qmoTimerGetError();
    qmoTimerCancelTimer(countFired, reinterpret_cast<void*>(uintptr_t(1)));
    last = qmoTimerSetTimer(0, logFired, tag("there"));
    qmoTimerTick(qmoTimerGetMs_internal());
    firedThere = tFired;
    // It ends with a timer still set: that timer never fires.
    ASSERT_EQ(qmoTimerSetTimer(5, logFired, tag("left behind")), QMO_SUCCESS);
    qmoTimerTermTLS();
    qmoDeviceTermTLS();
  });
  other.join();
  EXPECT_EQ(own, QMO_SUCCESS);
  EXPECT_EQ(full, QMO_FAILURE);
  EXPECT_EQ(error, QMO_ERR_NO_SLOT);
  EXPECT_EQ(last, QMO_SUCCESS);
  EXPECT_EQ(firedThere.size(), QMO_TIMER_MAX);
  EXPECT_EQ(firedThere.back(), "there");
  EXPECT_EQ(table().count, QMO_TIMER_MAX);  // untouched by the other thread
  time_.advance(10);
  tick();
  EXPECT_EQ(tFired.size(), QMO_TIMER_MAX);
  EXPECT_EQ(std::count(tFired.begin(), tFired.end(), "left behind"), 0);
}

}  // namespace
}  // namespace quillon::test
