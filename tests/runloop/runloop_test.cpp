// The UI run loop: posting order, runs, virtual-time timers, stops and UI-only calls.
#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "tests/runloop/ui_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace quillon::platform;
using quillon::test::UIFixture;

using RunLoopTest = UIFixture;

TEST_F(RunLoopTest, TasksPostedFromOtherThreadsAllRunOnTheUIThreadInPostingOrderPerThread) {
  constexpr int kThreads = 4, kPerThread = 200;
  // One list per poster, sized before any thread starts so the captured references stay valid. The
  // tasks that append all run on the UI thread, so the lists need no lock.
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> offThread{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([t, &seen, &offThread] {
      for (int i = 0; i < kPerThread; ++i)
        ASSERT_TRUE(RunLoop::main().post([t, i, &seen, &offThread] {
          // Counted in an atomic, since a task that ran on the wrong thread could be racing with
          // others.
          if (!RunLoop::main().isUIThread()) offThread.fetch_add(1);
          seen[t].push_back(i);
        }));
    });
  }
  // The UI thread must keep running the loop while the posters work. Waiting for all 4 x 200 = 800
  // tasks also means that none is left holding references to these locals when the test returns.
  EXPECT_TRUE(pump([&] {
    size_t total = 0;
    for (auto& s : seen) total += s.size();
    return total == kThreads * kPerThread;
  }));
  for (auto& p : posters) p.join();
  EXPECT_EQ(offThread.load(), 0);
  for (auto& s : seen) {
    ASSERT_EQ(s.size(), size_t(kPerThread));
    // Value i at index i proves the order within one poster; how the four posters interleave is
    // left open.
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(s[i], i);
  }
}

TEST_F(RunLoopTest, RunOnceRunsOnlyWhatWasQueuedWhenItStarted) {
  int first = 0, second = 0;
  // The inner task joins the queue while runOnce is already running, so the first run returns 1
  // and leaves it, the second returns 1 for it, and the third finds nothing and returns 0.
  RunLoop::main().post([&] {
    ++first;
    RunLoop::main().post([&] { ++second; });
  });
  EXPECT_EQ(RunLoop::main().runOnce(0), 1u);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(RunLoop::main().runOnce(0), 1u);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(RunLoop::main().runOnce(0), 0u);
}

TEST_F(RunLoopTest, VirtualTimeDrivesTimersAndTimeOutsOfSeconds) {
  quillon::test::VirtualTime time;
  bool fired = false, cancelledFired = false;
  RunLoop::main().postAfter(5000, [&] { fired = true; });
  const UITimerId cancelled = RunLoop::main().postAfter(1000, [&] { cancelledFired = true; });
  // The cancelled timer was due at 1000 ms, well before the 5000 ms one, so by the time fired is
  // true it would have shown itself had the cancel not worked.
  RunLoop::main().cancel(cancelled);

  // Read before the mover starts, so every step it makes counts towards the 5000 ms checked below.
  const uint64_t start = clockNowMs();
  std::atomic<bool> stopMover{false};
  // A second thread has to move the clock because this one is busy inside pump until the timer
  // fires.
  std::thread mover([&] {
    // Moves the clock in steps of a second until the UI thread has seen the timer.
    while (!stopMover.load()) {
      time.advance(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  EXPECT_TRUE(pump([&] { return fired; }));
  // The flag must be set before the join, or the mover would loop for ever.
  stopMover.store(true);
  mover.join();
  EXPECT_GE(clockNowMs() - start, 5000u);
  EXPECT_FALSE(cancelledFired);

  // A run with a time-out of 30 s ends when the virtual clock passes it. The clock
  // moves until the run has ended, wherever the run took its deadline from.
  const uint64_t before = clockNowMs();
  std::atomic<bool> runEnded{false};
  std::thread late([&] {
    while (!runEnded.load()) {
      time.advance(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // The predicate never holds, so only the deadline can end this run, and false is the answer for
  // a time-out. At 1000 ms a step the clock needs about 30 steps.
  EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, 30000));
  runEnded.store(true);
  late.join();
  EXPECT_GE(clockNowMs() - before, 30000u);
}

TEST_F(RunLoopTest, StopFromAnotherThreadEndsRunAndIsUsedUp) {
  std::atomic<bool> ran{false};
  std::thread stopper([&] {
    // Stops the loop once it is running and waiting for work.
    RunLoop::main().post([&] { ran.store(true); });
    while (!ran.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The stop has to wake a loop that may be waiting with an empty queue; otherwise run below
    // would not return.
    RunLoop::main().stop();
  });
  RunLoop::main().run();
  stopper.join();
  EXPECT_TRUE(ran.load());
  // The request is cleared once run has obeyed it. Were it left set, it could end a later run
  // before its work was done.
  EXPECT_FALSE(RunLoop::main().stopRequested());
  // The loop runs again afterwards.
  RunLoop::main().post([] {});
  EXPECT_EQ(RunLoop::main().runOnce(0), 1u);
}

TEST_F(RunLoopTest, UIOnlyCallsOffTheUIThreadAreRefusedAndLogged) {
  quillon::test::LogCapture log;
  bool refused = false;
  // The plain bool is enough because it is written before the thread ends and read after the join.
  // Off the UI thread the check returns false and runOnce returns 0, each leaving a line in the
  // log.
  std::thread other([&] {
    refused = !uiThreadCheck("UIView::addSubview");
    EXPECT_EQ(RunLoop::main().runOnce(0), 0u);
  });
  other.join();
  EXPECT_TRUE(refused);
  EXPECT_TRUE(uiThreadCheck("UIView::addSubview"));
  EXPECT_NE(log.text().find("platform: UIView::addSubview called off the UI thread"), std::string::npos);
  EXPECT_NE(log.text().find("RunLoop::runOnce called off the UI thread"), std::string::npos);
}

TEST_F(RunLoopTest, AThrowingTaskIsLoggedAndTheLoopGoesOn) {
  quillon::test::LogCapture log;
  int after = 0;
  // Throws an int, not a std::exception, so the loop must catch every type. The second task is
  // queued before the loop runs, which shows that the exception does not cost the tasks behind it.
  RunLoop::main().post([] { throw 1; });
  RunLoop::main().post([&] { ++after; });
  drain();
  EXPECT_EQ(after, 1);
  EXPECT_NE(log.text().find("runloop: a task ended with an exception"), std::string::npos);
}

}  // namespace
