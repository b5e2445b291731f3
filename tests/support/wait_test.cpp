// The tests' waits: one that gives up fails the test, and a task handed to another
// thread never writes into a frame that has gone.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <semaphore>
#include <thread>

#include "tests/support/ui_thread.h"
#include "tests/support/wait.h"

namespace quillon::test {
namespace {

using std::chrono::milliseconds;

TEST(Wait, AWaitThatGivesUpFailsTheTestAndAnswersFalse) {
  ShortWaits shortWaits(milliseconds(20));
  const uint64_t before = waitsGivenUp();
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(eventually([] { return false; })), "the wait gave up after 20 ms");
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(waitUntil([] { return false; }, [] {})), "the wait gave up after 20 ms");
  EXPECT_EQ(waitsGivenUp(), before + 2);
  EXPECT_TRUE(eventually([] { return true; }));
}

// The UI thread of the tests below (the statements of EXPECT_NONFATAL_FAILURE reach
// no local of the test).
std::optional<UIThread> gUI;
std::binary_semaphore gGate{0};
std::atomic<int> gRan{0};

// Asks the UI thread, held in a task, to write into this frame, and gives up.
void runIntoThisFrame() {
  std::atomic<int> written{0};
  gUI->run([&] {
    written.store(1);
    gRan.fetch_add(1);
  });
  EXPECT_EQ(written.load(), 0);
}

TEST(Wait, ATaskGivenUpOnBeforeItBeganNeverRuns) {
  gUI.emplace();
  gRan.store(0);
  HandedTask held = UIThread::post([] { gGate.acquire(); });
  {
    ShortWaits shortWaits(milliseconds(20));
    EXPECT_NONFATAL_FAILURE(runIntoThisFrame(), "the wait gave up");
  }
  gGate.release();
  EXPECT_TRUE(held.wait());
  gUI->run([] {});  // what was queued after the held task has had its turn
  EXPECT_EQ(gRan.load(), 0);
  gUI.reset();
}

// Waits, shortly, for a task under way on the UI thread that writes into this frame
// only once that wait has given up: the wait returns after the write.
void waitForATaskUnderWay() {
  std::atomic<bool> begun{false};
  std::atomic<int> written{0};
  const uint64_t before = waitsGivenUp();
  HandedTask task = UIThread::post([&] {
    begun.store(true);
    while (waitsGivenUp() == before) std::this_thread::sleep_for(milliseconds(1));
    written.store(1);
  });
  ASSERT_TRUE(eventually([&] { return begun.load(); }));
  {
    ShortWaits shortWaits(milliseconds(20));
    EXPECT_FALSE(task.wait());
  }
  EXPECT_EQ(written.load(), 1) << "the wait returned while the task was under way";
}

TEST(Wait, AWaitThatGivesUpOnATaskUnderWayReturnsAtItsEnd) {
  gUI.emplace();
  EXPECT_NONFATAL_FAILURE(waitForATaskUnderWay(), "the wait gave up");
  gUI.reset();
}

}  // namespace
}  // namespace quillon::test
