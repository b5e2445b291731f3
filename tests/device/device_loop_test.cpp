// The device loop: yields, timers and events that wake them, un-yields and the quit request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "core/debug/debug.h"
#include "core/device/device_platform.h"
#include "core/seam/seams.h"
#include "core/surface/surface.h"
#include "core/thread/thread_platform.h"
#include "platform/clock/clock.h"
#include "tests/device/device_loop_fixture.h"
#include "tests/support/runtime_fixture.h"

namespace {

using quillon::test::CallCount;
using quillon::test::DeviceLoopTest;
using quillon::test::locked;
using quillon::test::VirtualTicker;
using quillon::test::VirtualTime;

std::atomic<int> gDeviceTicks{0};

// Every device tick asks the shell once whether a memory warning waits: the count of
// the questions is the count of the ticks.
const qmoDeviceShell kCountingShell = {nullptr, []() noexcept {
                                         gDeviceTicks.fetch_add(1);
                                         return false;
                                       },
                                       nullptr, nullptr, nullptr};
class TickCount {
 public:
  TickCount() { qmoDeviceSetShell_platform(&kCountingShell); }
  ~TickCount() { qmoDeviceSetShell_platform(nullptr); }
  TickCount(const TickCount&) = delete;
  TickCount& operator=(const TickCount&) = delete;
};

// Moves the clock for a yield of the test's thread, from a thread of its own: `hold`
// puts the clock where the test looks and keeps it there until what the test awaits
// has come (it is told whether the yield has returned); then the clock runs on until
// the yield has returned.
class ClockMover {
 public:
  template <class Hold>
  ClockMover(VirtualTime& time, Hold hold)
      : thread_([this, &time, hold]() mutable {
          hold(static_cast<const std::atomic<bool>&>(returned_));
          VirtualTicker ticker(time);
          while (!returned_.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }) {}
  ~ClockMover() { stop(); }
  ClockMover(const ClockMover&) = delete;
  ClockMover& operator=(const ClockMover&) = delete;

  // Yields `ms` on the test's thread while the clock moves.
  uint64_t yield(int32_t ms) {
    const uint64_t end = DeviceLoopTest::yield(ms);
    stop();
    return end;
  }

 private:
  void stop() {
    returned_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<bool> returned_{false};
  std::thread thread_;
};

// Runs qmoDeviceYieldUntilEvent(ms) on the test's thread while `watch` runs on a thread
// of its own, told whether the yield has returned; answers the time the yield began at.
template <class Watch>
uint64_t yieldUntilEventWatched(uint32_t ms, Watch watch) {
  std::atomic<bool> returned{false};
  std::thread watcher([&] { watch(static_cast<const std::atomic<bool>&>(returned)); });
  const uint64_t start = qmoTimerGetMs_internal();
  locked([ms] {
    qmoDeviceYieldUntilEvent(ms);
    return 0;
  });
  returned.store(true);
  watcher.join();
  return start;
}

TEST_F(DeviceLoopTest, ShortYieldsTakeTheFastPathUntilTenMillisecondsHavePassed) {
  VirtualTime time;
  TickCount ticks;
  gDeviceTicks.store(0);
  time.advance(20);
  const uint64_t fullEnd = yield(0);  // full path: ticks once, waits nothing
  EXPECT_EQ(gDeviceTicks.exchange(0), 1);
  EXPECT_EQ(yield(0), fullEnd);  // fast path: no tick
  time.advance(5);
  yield(3);
  EXPECT_EQ(gDeviceTicks.load(), 0);
  time.advance(6);  // 11 ms after the full yield
  EXPECT_EQ(yield(0), fullEnd + 11);
  EXPECT_EQ(gDeviceTicks.exchange(0), 1);
}

// Below 0 a yield neither waits nor delivers: the queued event and the due timer are
// left for the next yield. A yield of 0 delivers both and does not wait either: the
// clock stands still here, and each yield answers the time it began at.
TEST_F(DeviceLoopTest, NegativeYieldNeverDeliversButZeroDoes) {
  CallCount pause;
  CallCount timer;
  ASSERT_EQ(registerDevice(0, pause), QMO_SUCCESS);
  ASSERT_EQ(enqueue(QMO_DEVICE_DEVICE, 0), QMO_SUCCESS);  // queued: this thread is not yielding
  VirtualTime time;
  time.advance(20);
  ASSERT_EQ(locked([&] { return qmoTimerSetTimer(5, &CallCount::callback, &timer); }), QMO_SUCCESS);
  time.advance(5);  // the timer is due
  const uint64_t now = qmoTimerGetMs_internal();
  for (const int32_t below : {-1, -2, INT32_MIN}) {
    EXPECT_EQ(yield(below), now) << below;
    EXPECT_EQ(pause.calls.load(), 0) << below;
    EXPECT_EQ(timer.calls.load(), 0) << below;
  }
  EXPECT_EQ(yield(0), now);
  EXPECT_EQ(pause.calls.load(), 1);
  EXPECT_EQ(timer.calls.load(), 1);
}

TEST_F(DeviceLoopTest, TimerDueInsideAYieldFiresOnTimeAndTheYieldRunsItsLength) {
  VirtualTime time;
  time.advance(20);
  CallCount timer;
  const uint64_t start = yield(0);
  ASSERT_EQ(locked([&] { return qmoTimerSetTimer(7, &CallCount::callback, &timer); }), QMO_SUCCESS);
  // Time stands at the timer's due time until it has fired, then runs on until the
  // yield ends: the check does not depend on how fast this machine is.
  ClockMover mover(time, [&](const std::atomic<bool>& returned) {
    time.advance(7);
    EXPECT_TRUE(quillon::test::eventually([&] { return timer.calls.load() != 0 || returned.load(); }));
  });
  const uint64_t end = mover.yield(20);
  EXPECT_EQ(timer.calls.load(), 1);
  EXPECT_EQ(timer.at.load(), start + 7);
  EXPECT_GE(end, start + 20);
}

// A timer is the setting thread's alone: another thread's yields past its due time
// leave it be, and so does the time its own thread spends without yielding; its own
// next yield calls it, once, with no system data (its user data finds the record).
struct TimerSeen {
  std::atomic<int> calls{0};
  std::atomic<bool> dataWasNull{false};
  std::atomic<const _qmoThread*> on{nullptr};
  static int32_t callback(void* data, void* user) noexcept {
    auto* self = static_cast<TimerSeen*>(user);
    self->dataWasNull.store(data == nullptr);
    self->on.store(qmoThreadGetCurrent_internal());
    self->calls.fetch_add(1);
    return 0;
  }
};

struct YieldOnRequest {
  std::atomic<int> asked{0};
  std::atomic<int> done{0};
  std::atomic<bool> stop{false};
};

uint64_t yieldWhenAsked(void* p) {
  auto* y = static_cast<YieldOnRequest*>(p);
  while (!y->stop.load()) {
    if (y->asked.load() > y->done.load()) {
      DeviceLoopTest::yield(0);
      y->done.fetch_add(1);
    } else {
      std::this_thread::yield();
    }
  }
  return 0;
}

TEST_F(DeviceLoopTest, ATimerFiresOnceInsideTheYieldOfTheThreadThatSetItOnly) {
  VirtualTime time;
  time.advance(20);
  TimerSeen seen;
  YieldOnRequest other;
  const qmoThreadHandle thread = spawn(&yieldWhenAsked, &other);
  ASSERT_NE(thread, 0u);
  ASSERT_EQ(locked([&] { return qmoTimerSetTimer(5, &TimerSeen::callback, &seen); }), QMO_SUCCESS);
  time.advance(50);
  for (int i = 1; i <= 3; ++i) {
    other.asked.store(i);
    ASSERT_TRUE(quillon::test::eventually([&] { return other.done.load() == i; }));
  }
  EXPECT_EQ(seen.calls.load(), 0) << "another thread's yields and this thread's time away from yields";
  const _qmoThread* self = locked([] { return qmoThreadGetCurrent_internal(); });
  // A short yield runs the timers when a millisecond has passed since the last short
  // yield of any thread ran them.
  time.advance(1);
  yield(0);
  EXPECT_EQ(seen.calls.load(), 1);
  EXPECT_EQ(seen.on.load(), self);
  EXPECT_TRUE(seen.dataWasNull.load());
  time.advance(50);
  yield(0);
  other.asked.store(4);
  ASSERT_TRUE(quillon::test::eventually([&] { return other.done.load() == 4; }));
  EXPECT_EQ(seen.calls.load(), 1) << "once";
  other.stop.store(true);
  EXPECT_EQ(join(thread), QMO_SUCCESS);
}

// thread.h: a callback queued to a thread with the table's enqueueCallback runs on that
// thread, inside its yield, with no system data; the queuing thread's own yields leave it.
struct QueuedSeen {
  std::atomic<int> calls{0};
  std::atomic<const _qmoThread*> on{nullptr};
  std::atomic<bool> inYield{false};
  std::atomic<bool> dataWasNull{false};
  std::atomic<bool> yielding{false};  // the target marks its yields
  std::atomic<bool> stop{false};
  static int32_t callback(void* data, void* user) noexcept {
    auto* self = static_cast<QueuedSeen*>(user);
    self->on.store(qmoThreadGetCurrent_internal());
    self->inYield.store(self->yielding.load());
    self->dataWasNull.store(data == nullptr);
    self->calls.fetch_add(1);
    return 0;
  }
  static uint64_t target(void* p) {
    auto* self = static_cast<QueuedSeen*>(p);
    while (!self->stop.load()) {
      self->yielding.store(true);
      DeviceLoopTest::yield(5);
      self->yielding.store(false);
      std::this_thread::yield();
    }
    return 0;
  }
};

TEST_F(DeviceLoopTest, AQueuedCallbackRunsOnItsThreadInsideItsYield) {
  QueuedSeen seen;
  const qmoThreadHandle thread = spawn(&QueuedSeen::target, &seen);
  ASSERT_NE(thread, 0u);
  ASSERT_EQ(locked([&] { return qmoThreadEnqueueCallback(thread, &QueuedSeen::callback, &seen); }), QMO_SUCCESS);
  yield(0);
  EXPECT_TRUE(yieldUntil([&] { return seen.calls.load() != 0; }));
  seen.stop.store(true);
  EXPECT_EQ(join(thread), QMO_SUCCESS);
  EXPECT_EQ(seen.calls.load(), 1);
  EXPECT_EQ(seen.on.load(), &record(thread));
  EXPECT_TRUE(seen.inYield.load());
  EXPECT_TRUE(seen.dataWasNull.load());
}

// Queued events run in the order they came, but a yield runs the thread's due timers
// at a step of its own: a full yield delivers the queued events first, a short one on
// the fast path runs the timers first. So a timer and an event run in the order of those
// steps, whichever came first.
struct RunOrder {
  std::string seen;
  static int32_t event(void*, void* user) noexcept {
    static_cast<RunOrder*>(user)->seen += 'e';
    return 0;
  }
  static int32_t timer(void*, void* user) noexcept {
    static_cast<RunOrder*>(user)->seen += 't';
    return 0;
  }
};

TEST_F(DeviceLoopTest, DueTimersRunAtTheirOwnStepNotInTheOrderTheEventsCame) {
  VirtualTime time;
  time.advance(20);
  RunOrder order;
  ASSERT_EQ(locked([&] { return qmoCallbacksRegister(QMO_DEVICE_VIDEO, 3, 0, &RunOrder::event, &order, 0); }),
            QMO_SUCCESS);
  const struct {
    const char* what;
    bool eventFirst;
    uint64_t beforeYield;  // 10 ms or more since the last full yield: a full one
    const char* ran;
  } cases[] = {
      {"a full yield: the timer fell due before the event came", false, 10, "et"},
      {"the fast path: the event came before the timer fell due", true, 1, "te"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    order.seen.clear();
    const auto setTimer = [&] { return locked([&] { return qmoTimerSetTimer(0, &RunOrder::timer, &order); }); };
    if (c.eventFirst) {
      ASSERT_EQ(enqueue(QMO_DEVICE_VIDEO, 0), QMO_SUCCESS);
      time.advance(1);
      ASSERT_EQ(setTimer(), QMO_SUCCESS);
    } else {
      ASSERT_EQ(setTimer(), QMO_SUCCESS);
      time.advance(1);
      ASSERT_EQ(enqueue(QMO_DEVICE_VIDEO, 0), QMO_SUCCESS);
    }
    time.advance(c.beforeYield);
    yield(0);
    EXPECT_EQ(order.seen, c.ran);
  }
}

// A wait step ends at the end of its slice, however far the clock has moved before the
// step begins to wait. Here the clock jumps to the timer's due time just then and then
// stands still: a stand-in for a thread that suspends all others holds the semaphore
// on which a thread reports that it has stopped, so the step is held between marking
// itself stopped and its wait. A step that measured its wait from the jump would end a
// slice past the due time.
TEST_F(DeviceLoopTest, AWaitStepEndsAtItsSliceWhenTheClockMovesAsItBeginsToWait) {
  VirtualTime time;
  time.advance(20);
  CallCount timer;
  const uint64_t start = yield(0);
  ASSERT_EQ(locked([&] { return qmoTimerSetTimer(7, &CallCount::callback, &timer); }), QMO_SUCCESS);
  const _qmoThread* self = qmoThreadGetCurrent_internal();
  _qmoThreadSem* reported = g_qmoThreadGlobals.becameSuspended;
  ASSERT_NE(reported, nullptr);
  std::binary_semaphore held{0};
  ClockMover mover(time, [&](const std::atomic<bool>&) {
    pthread_mutex_lock(&reported->mutex);
    g_qmoThreadGlobals.suspendCount.store(1);
    held.release();
    // The first step (a slice of 5 ms, the timer being due in 7) has marked itself
    // stopped and waits to report it: the clock moves to the due time, the
    // suspension is called off.
    EXPECT_TRUE(sleepsInAWaitStep(self));
    time.advance(7);
    g_qmoThreadGlobals.suspendCount.store(0);
    const uint64_t steps = quillon::platform::clockTimedWaitSteps();
    pthread_mutex_unlock(&reported->mutex);
    // Once the yield's waits have looked at the clock twice more, a step that ended
    // at its slice has let the timer fire; one that overshoots still waits.
    EXPECT_TRUE(quillon::test::eventually([&] { return quillon::platform::clockTimedWaitSteps() > steps + 1; }));
  });
  held.acquire();
  const uint64_t end = mover.yield(20);
  while (qmoThreadSemWaitQuiet_platform(reported, 0) == 0) {
  }
  EXPECT_EQ(timer.calls.load(), 1);
  EXPECT_EQ(timer.at.load(), start + 7) << "the timer fired late: a wait step ran past its slice";
  EXPECT_GE(end, start + 20);
}

// qmoDeviceYieldUntilEvent(0) ends at an event from another thread, raised while time
// stands still, and has no limit: when more time than the longest timed yield
// (0x7FFFFFFF ms) has passed first, it still waits for the event. So do 0x7FFFFFFF and
// every larger ms.
TEST_F(DeviceLoopTest, EventFromAnotherThreadWakesTheYieldWithoutTimePassing) {
  VirtualTime time;
  time.advance(20);
  CallCount event;
  ASSERT_EQ(registerVideo(event), QMO_SUCCESS);
  const _qmoThread* self = qmoThreadGetCurrent_internal();
  for (const uint32_t ms : {0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
  for (const uint64_t passing : {uint64_t(0), uint64_t(5'000'000'000)}) {
    SCOPED_TRACE(::testing::Message() << "ms " << ms << ", passing " << passing);
    event.calls.store(0);
    std::atomic<bool> returnedBeforeTheEvent{false};
    // The UI thread (no runtime record) raises the event once this thread sleeps inside
    // its yield: raised earlier, it would be delivered at the yield's start and nothing
    // would end the yield.
    const uint64_t start = yieldUntilEventWatched(ms, [&](const std::atomic<bool>& returned) {
      EXPECT_TRUE(sleepsInAWaitStep(self));
      if (passing != 0) {
        time.advance(passing);
        // The yield has looked at the moved clock and waits on (or has returned).
        const uint64_t steps = quillon::platform::clockTimedWaitSteps();
        EXPECT_TRUE(quillon::test::eventually(
            [&] { return quillon::platform::clockTimedWaitSteps() > steps + 1 || returned.load(); }));
      }
      returnedBeforeTheEvent.store(returned.load());
      enqueue(QMO_DEVICE_VIDEO, 0);
    });
    EXPECT_FALSE(returnedBeforeTheEvent.load()) << "the yield ended at a limit";
    EXPECT_EQ(event.calls.load(), 1);
    EXPECT_EQ(event.at.load(), start + passing);
  }
}

// device.h: qmoDeviceYieldUntilEvent also ends when a timer falls due (here the clock
// moves once, to the due time, and then stands), or when its ms have passed.
TEST_F(DeviceLoopTest, YieldUntilEventEndsAtADueTimerOrWhenItsTimeHasPassed) {
  VirtualTime time;
  time.advance(20);
  CallCount timer;
  uint64_t start = yield(0);
  ASSERT_EQ(locked([&] { return qmoTimerSetTimer(30, &CallCount::callback, &timer); }), QMO_SUCCESS);
  const _qmoThread* self = qmoThreadGetCurrent_internal();
  uint64_t end = 0;
  {
    // The clock stands at the due time until the yield has returned; a yield that the
    // timer did not end runs on to its limit once this wait has given up, and fails below.
    ClockMover mover(time, [&](const std::atomic<bool>& returned) {
      EXPECT_TRUE(sleepsInAWaitStep(self));
      time.advance(30);
      EXPECT_TRUE(quillon::test::eventually([&] { return returned.load(); }));
    });
    locked([] {
      qmoDeviceYieldUntilEvent(1000);
      return 0;
    });
    end = qmoTimerGetMs_internal();
  }
  EXPECT_EQ(timer.calls.load(), 1);
  EXPECT_EQ(end, start + 30) << "it ended at the timer, not at its limit";

  start = yield(0);
  {
    VirtualTicker ticker(time);
    locked([] {
      qmoDeviceYieldUntilEvent(50);
      return 0;
    });
  }
  EXPECT_GE(qmoTimerGetMs_internal(), start + 50) << "nothing arrived: it ran its length";
}

// qmoDeviceYieldUntilEvent does not wait once a quit was asked for, nor while the surface
// still counts frames since the screen was laid out: whatever its ms, it returns at once
// with the clock standing still, as a yield of 0 does. A yield that waits is seen
// sleeping in a wait step; an event then ends it, and the case fails.
TEST_F(DeviceLoopTest, YieldUntilEventDoesNotWaitAfterAQuitOrWhileTheScreenIsNewlyLaidOut) {
  VirtualTime time;
  time.advance(20);
  const _qmoThread* self = qmoThreadGetCurrent_internal();
  struct State {
    const char* what;
    void (*set)(bool on);
  };
  const State states[] = {
      {"a quit was asked for", [](bool on) { g_qmoDeviceGlobals.quitRequested.store(on ? 1 : 0); }},
      {"the screen was laid out, no frame shown since",
       [](bool on) {
         if (on)
           g_qmoDeviceGlobals.initialisedModules.fetch_or(QMO_MODULE_SURFACE);
         else
           g_qmoDeviceGlobals.initialisedModules.fetch_and(~uint32_t(QMO_MODULE_SURFACE));
         g_qmoSurfaceGlobals.unYieldCounter.store(on ? 3 : 0);
       }},
  };
  for (const State& state : states)
    for (const uint32_t ms : {0u, 1000u, 0x7FFFFFFFu}) {
      SCOPED_TRACE(::testing::Message() << state.what << ", ms " << ms);
      state.set(true);
      std::atomic<bool> waited{false};
      const uint64_t start = yieldUntilEventWatched(ms, [&](const std::atomic<bool>& returned) {
        EXPECT_TRUE(quillon::test::eventually([&] { return returned.load() || self->suspended.load() != 0; }));
        if (!returned.load()) {
          waited.store(true);
          enqueue(QMO_DEVICE_VIDEO, 0);
        }
      });
      state.set(false);
      EXPECT_FALSE(waited.load()) << "it waited";
      EXPECT_EQ(qmoTimerGetMs_internal(), start);
    }
}

TEST_F(DeviceLoopTest, TimedYieldDeliversAtOnceAndStillRunsItsLength) {
  VirtualTime time;
  time.advance(20);
  CallCount event;
  ASSERT_EQ(registerVideo(event), QMO_SUCCESS);
  const uint64_t start = yield(0);
  // The UI thread raises the event once this thread sleeps inside its yield.
  const _qmoThread* self = qmoThreadGetCurrent_internal();
  ClockMover ui(time, [&](const std::atomic<bool>&) {
    EXPECT_TRUE(sleepsInAWaitStep(self));
    enqueue(QMO_DEVICE_VIDEO, 0);
    EXPECT_TRUE(quillon::test::eventually([&] { return event.calls.load() == 1; }));
  });
  const uint64_t end = ui.yield(1000);
  EXPECT_EQ(event.calls.load(), 1);
  EXPECT_EQ(event.at.load(), start);
  EXPECT_GE(end, start + 1000);
}

int32_t unYieldFromCallback(void*, void* user) noexcept {
  static_cast<std::atomic<int>*>(user)->fetch_add(1);
  qmoDeviceUnYield();
  return 0;
}

TEST_F(DeviceLoopTest, CallbackThatUnYieldsEndsAnEndlessYield) {
  VirtualTime time;
  time.advance(20);
  std::atomic<int> calls{0};
  ASSERT_EQ(locked([&] { return qmoTimerSetTimer(30, &unYieldFromCallback, &calls); }), QMO_SUCCESS);
  const uint64_t start = yield(0);
  uint64_t end = 0;
  {
    VirtualTicker ticker(time);
    end = yield(0x7FFFFFFF);
  }
  EXPECT_EQ(calls.load(), 1);
  EXPECT_GE(end, start + 30);
}

// A timed yield ends early too when a callback un-yields: here the clock moves once, to
// the timer's due time, and then stands, so only the un-yield can end the yield.
TEST_F(DeviceLoopTest, CallbackThatUnYieldsEndsATimedYieldEarly) {
  VirtualTime time;
  time.advance(20);
  std::atomic<int> calls{0};
  const uint64_t start = yield(0);
  ASSERT_EQ(locked([&] { return qmoTimerSetTimer(30, &unYieldFromCallback, &calls); }), QMO_SUCCESS);
  const _qmoThread* self = qmoThreadGetCurrent_internal();
  ClockMover mover(time, [&](const std::atomic<bool>& returned) {
    EXPECT_TRUE(sleepsInAWaitStep(self));
    time.advance(30);
    // A yield that the un-yield did not end runs on to its end once this wait has
    // given up, and fails below.
    EXPECT_TRUE(quillon::test::eventually([&] { return returned.load(); }));
  });
  const uint64_t end = mover.yield(1000);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(end, start + 30);
}

TEST_F(DeviceLoopTest, AutomaticQuitTimeRequestsOneQuit) {
  VirtualTime time;
  time.advance(20);
  CallCount quit;
  ASSERT_EQ(registerDevice(2, quit), QMO_SUCCESS);
  const uint64_t start = yield(0);
  g_qmoDebugGlobals.quitAfterTime = int32_t(uint32_t(start) + 50);
  g_qmoDebugGlobals.deadlineArmed = 1;
  uint64_t end = 0;
  {
    VirtualTicker ticker(time);
    end = yield(1000);
    yield(0);  // the quit callback was queued for this thread by the request
  }
  EXPECT_GE(end, start + 50);
  EXPECT_LT(end, start + 1000);
  EXPECT_EQ(locked([] { return qmoDeviceCheckQuitRequest(); }), 1);
  EXPECT_EQ(g_qmoDeviceGlobals.appState.load(), QMO_APP_QUITTING);
  EXPECT_EQ(qmoDeviceGetInt(QMO_DEVICE_APP_STATE), QMO_DEVICE_APP_QUITTING);
  EXPECT_EQ(quit.calls.load(), 1);
  EXPECT_EQ(g_qmoDebugGlobals.deadlineArmed, 0);
}

TEST_F(DeviceLoopTest, PauseRequestIsReadOnce) {
  g_qmoDeviceGlobals.pauseRequest.store(1);
  EXPECT_EQ(qmoDeviceCheckPauseRequest(), 1);
  EXPECT_EQ(qmoDeviceCheckPauseRequest(), 0);
}

TEST_F(DeviceLoopTest, WithoutTheTimerModuleAYieldSleepsInSlicesAndRecordsNothing) {
  qmoDeviceTerminate(QMO_MODULE_TIMER);
  VirtualTime time;
  time.advance(20);
  TickCount ticks;
  gDeviceTicks.store(0);
  const uint64_t start = qmoTimerGetMs_internal();
  uint64_t end = 0;
  {
    VirtualTicker ticker(time);
    end = yield(20);
  }
  EXPECT_GE(end, start + 20);
  // One pass per wait step of up to 5 ms: a spinning yield would tick once per clock read.
  EXPECT_LE(gDeviceTicks.load(), 25);
  EXPECT_EQ(qmoTimerGetError(), 0);
}

uint64_t yieldForever(void* flag) {
  static_cast<std::atomic<int>*>(flag)->store(1);
  locked([] { return qmoDeviceYield(0x7FFFFFFF); });
  static_cast<std::atomic<int>*>(flag)->store(2);
  locked([] { return qmoDeviceYield(0); });  // a cancelled thread ends at its next locking call
  return 7;
}

TEST_F(DeviceLoopTest, ThreadCancelledWhileItYieldsLeavesAndJoins) {
  std::atomic<int> stage{0};
  const qmoThreadHandle thread = spawn(&yieldForever, &stage);
  ASSERT_NE(thread, 0u);
  ASSERT_TRUE(quillon::test::eventually([&] { return stage.load() == 1; }));
  EXPECT_EQ(locked([&] { return qmoThreadCancel(thread); }), QMO_SUCCESS);
  uint64_t result = 7;
  EXPECT_EQ(join(thread, &result), QMO_SUCCESS);
  EXPECT_NE(result, 7u);
}

std::atomic<uint64_t> gSlept{0};
uint64_t sleepLong(void* flag) {
  static_cast<std::atomic<int>*>(flag)->store(1);
  const uint64_t start = qmoTimerGetMs_internal();
  gSlept.store(qmoDeviceSleep(60000) - start);
  static_cast<std::atomic<int>*>(flag)->store(2);
  locked([] { return qmoDeviceYield(0); });  // leaves here
  return 7;
}

TEST_F(DeviceLoopTest, CancellationEndsASleepAtOnce) {
  VirtualTime time;
  std::atomic<int> stage{0};
  const qmoThreadHandle thread = spawn(&sleepLong, &stage);
  ASSERT_NE(thread, 0u);
  ASSERT_TRUE(quillon::test::eventually([&] { return stage.load() == 1; }));
  EXPECT_EQ(locked([&] { return qmoThreadCancel(thread); }), QMO_SUCCESS);
  const bool ended = quillon::test::eventually([&] { return stage.load() == 2; });
  if (!ended) time.advance(60000);  // only so that a sleep that does not end lets the test finish
  EXPECT_TRUE(ended);
  uint64_t result = 7;
  EXPECT_EQ(join(thread, &result), QMO_SUCCESS);
  EXPECT_NE(result, 7u);
  EXPECT_EQ(gSlept.load(), 0u) << "no virtual time had to pass";
}

TEST_F(DeviceLoopTest, EndOfProgramCancelsAndJoinsYieldingThreads) {
  std::atomic<int> stage{0};
  const qmoThreadHandle thread = spawn(&yieldForever, &stage);
  ASSERT_NE(thread, 0u);
  ASSERT_TRUE(quillon::test::eventually([&] { return stage.load() == 1; }));
  g_qmoThreadGlobals.cancelOthersAtEnd = 1;
  qmoGlobalLock();
  qmoThreadMainAppThreadDone();
  qmoGlobalUnlock();
  EXPECT_FALSE(inUse(thread));
}

// One thread joins another that sleeps in a yield: the end of the program still
// cancels and wakes the joined one (its slot left to the joiner), so the wait ends.
TEST_F(DeviceLoopTest, EndOfProgramCancelsAThreadThatAnotherJoins) {
  std::atomic<int> stage{0};
  const qmoThreadHandle yielder = spawn(&yieldForever, &stage);
  ASSERT_NE(yielder, 0u);
  const auto joinIt = [](void* t) noexcept -> uint64_t { return join(reinterpret_cast<qmoThreadHandle>(t)); };
  const qmoThreadHandle joiner = spawn(joinIt, reinterpret_cast<void*>(yielder));
  ASSERT_NE(joiner, 0u);
  ASSERT_TRUE(quillon::test::eventually([&] { return stage.load() == 1 && record(yielder).joining.load() != 0; }));
  qmoGlobalLock();
  qmoThreadCancelAll();
  EXPECT_NE(record(yielder).cancelRequested.load(), 0);
  EXPECT_EQ(record(yielder).detached.load(), 0) << "left to its joiner";
  EXPECT_NE(record(joiner).detached.load(), 0);
  qmoThreadMainAppThreadDone();
  qmoGlobalUnlock();
  EXPECT_FALSE(inUse(yielder));
  EXPECT_FALSE(inUse(joiner));
  EXPECT_EQ(qmoThreadCount(), 1);
}

// device.h and device_numbers.h: every way a quit is asked for ends the yield of the
// thread that asks (here the test's thread, whose yield would otherwise run a minute):
// the system's end of the application, seen by the device tick inside the yield; the
// automatic quit time; and qmoDeviceRequestQuit in a callback of that thread. Each raises
// QMO_DEVICE_CALLBACK_EXIT once, with no data, and qmoDeviceCheckQuitRequest then reads 1.
std::atomic<bool> gSystemEnds{false};
const qmoDeviceShell kEndingShell = {[]() noexcept { return gSystemEnds.load(); }, nullptr, nullptr, nullptr,
                                     nullptr};

struct ExitHeard {
  std::atomic<int> calls{0};
  std::atomic<int> withData{0};
  static int32_t callback(void* data, void* user) noexcept {
    auto* self = static_cast<ExitHeard*>(user);
    if (data != nullptr) self->withData.fetch_add(1);
    self->calls.fetch_add(1);
    return 0;
  }
};

int32_t requestQuit(void*, void*) noexcept {
  return locked([] {
    qmoDeviceRequestQuit();
    return 0;
  });
}

TEST_F(DeviceLoopTest, EveryQuitRequestEndsTheAskingThreadsYieldAndRaisesTheExitCallback) {
  struct Cause {
    const char* what;
    void (*ask)(uint64_t now);
    void (*undo)();
  };
  const Cause causes[] = {
      {"the system ends the application", [](uint64_t) { gSystemEnds.store(true); },
       [] { gSystemEnds.store(false); }},
      {"the automatic quit time",
       [](uint64_t now) {
         g_qmoDebugGlobals.quitAfterTime = int32_t(uint32_t(now) + 50);
         g_qmoDebugGlobals.deadlineArmed = 1;
       },
       [] { g_qmoDebugGlobals.deadlineArmed = 0; }},
      {"qmoDeviceRequestQuit in a callback of the thread",
       [](uint64_t) {
         ASSERT_EQ(locked([] { return qmoCallbacksRegister(QMO_DEVICE_VIDEO, 3, 0, &requestQuit, nullptr, 0); }),
                   QMO_SUCCESS);
         ASSERT_EQ(enqueue(QMO_DEVICE_VIDEO, 0), QMO_SUCCESS);
       },
       [] { locked([] { return qmoCallbacksUnRegister(QMO_DEVICE_VIDEO, 3, 0, &requestQuit, nullptr); }); }},
  };
  qmoDeviceSetShell_platform(&kEndingShell);
  VirtualTime time;
  for (const Cause& c : causes) {
    SCOPED_TRACE(c.what);
    time.advance(20);
    g_qmoDeviceGlobals.quitRequested.store(0);
    g_qmoDeviceGlobals.appState.store(QMO_APP_RUNNING);
    ExitHeard exit;
    ASSERT_EQ(locked([&] { return qmoDeviceRegister(QMO_DEVICE_CALLBACK_EXIT, &ExitHeard::callback, &exit); }),
              QMO_SUCCESS);
    ASSERT_EQ(locked([] { return qmoDeviceCheckQuitRequest(); }), 0);
    const uint64_t start = yield(0);
    c.ask(start);
    uint64_t end = 0;
    {
      VirtualTicker ticker(time);
      end = yield(60000);
      yield(0);  // the exit callback, queued for this thread by the request
    }
    EXPECT_LT(end, start + 60000) << "the yield ran its whole length";
    EXPECT_EQ(locked([] { return qmoDeviceCheckQuitRequest(); }), 1);
    EXPECT_EQ(qmoDeviceGetInt(QMO_DEVICE_APP_STATE), QMO_DEVICE_APP_QUITTING);
    EXPECT_EQ(exit.calls.load(), 1);
    EXPECT_EQ(exit.withData.load(), 0);
    c.undo();
    locked([&] { return qmoDeviceUnRegister(QMO_DEVICE_CALLBACK_EXIT, &ExitHeard::callback); });
  }
  qmoDeviceSetShell_platform(nullptr);
}

}  // namespace

namespace {

// device.h: the short way of a yield is measured from the end of the last full yield:
// one of 0 ms or more, on a thread the runtime started, that did not take the short way
// itself. Each case yields well after a full yield (20 ms on); a yield of 0 five
// milliseconds later then takes the short way (no device tick) only when the case's
// yield counted as full.
TEST_F(DeviceLoopTest, OnlyAYieldOfZeroOrMoreThatTookTheLongWayCountsAsFull) {
  const struct {
    const char* what;
    void (*run)();
    bool full;
  } cases[] = {
      {"a yield of 0", [] { yield(0); }, true},
      {"a yield of 50 that a callback's un-yield ends at once",
       [] {
         static std::atomic<int> calls{0};
         ASSERT_EQ(locked([] { return qmoCallbacksRegister(QMO_DEVICE_VIDEO, 3, 0, &unYieldFromCallback, &calls, 0); }),
                   QMO_SUCCESS);
         ASSERT_EQ(enqueue(QMO_DEVICE_VIDEO, 0), QMO_SUCCESS);
         yield(50);
         EXPECT_EQ(calls.exchange(0), 1);
         locked([] { return qmoCallbacksUnRegister(QMO_DEVICE_VIDEO, 3, 0, &unYieldFromCallback, nullptr); });
       },
       true},
      {"a yield of -1", [] { yield(-1); }, false},
      {"a yield of INT32_MIN", [] { yield(INT32_MIN); }, false},
      {"a yield of 0 on a thread the runtime did not start", [] { std::thread([] { yield(0); }).join(); }, false},
  };
  VirtualTime time;
  TickCount ticks;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    time.advance(20);
    yield(0);  // full: 20 ms after the last
    time.advance(20);
    c.run();
    time.advance(5);
    gDeviceTicks.store(0);
    yield(0);
    EXPECT_EQ(gDeviceTicks.load(), c.full ? 0 : 1) << (c.full ? "counted as full" : "did not count");
  }
}

}  // namespace
