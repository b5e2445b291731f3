// The process clock: virtual time, and waits under virtual and real time.
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/clock/clock.h"
#include "tests/support/test_support.h"

namespace {

using namespace quillon::platform;

// Compares clock readings around a real sleep and explicit advances, then runs timed waits whose
// deadline is fixed beforehand and whose steps repeat until one returns non-zero.
TEST(Clock, VirtualTimeMovesOnlyWhenAdvanced) {
  quillon::test::VirtualTime time;
  const uint64_t now = clockNowMs();
  const uint64_t utc = clockUtcMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(clockNowMs(), now);
  time.advance(5000);
  EXPECT_EQ(clockNowMs(), now + 5000);
  EXPECT_EQ(clockUtcMs(), utc + 5000);
  // The forever value comes back unchanged; adding the current time to it would give a different
  // deadline.
  EXPECT_EQ(clockDeadlineAfter(kWaitForever), kWaitForever);
  EXPECT_EQ(clockDeadlineAfter(10), now + 5010);
}

TEST(Clock, WaitsEndWhenTheVirtualClockPassesTheirDeadline) {
  quillon::test::VirtualTime time;
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond;
  ASSERT_EQ(condInit(&cond), 0);
  const uint64_t deadline = clockDeadlineAfter(2000);
  // The real pause gives the main thread time to block first, so the advance has to end a wait
  // already under way.
  std::thread mover([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    time.advance(2000);
  });
  pthread_mutex_lock(&mutex);
  int rc;
  // Zero means the deadline has not ended the wait, as after a spurious wakeup, so the step
  // repeats with the mutex held.
  while ((rc = timedWaitStep(&cond, &mutex, deadline)) == 0) {
  }
  pthread_mutex_unlock(&mutex);
  mover.join();
  EXPECT_EQ(rc, ETIMEDOUT);
  EXPECT_GE(clockNowMs(), deadline);

  // Taken before the thread starts, so the advance reaches it exactly whether the sleeper is
  // already waiting or has yet to call.
  const uint64_t wakeAt = clockDeadlineAfter(60000);
  std::thread sleeper([&] { sleepUntil(wakeAt); });
  time.advance(60000);
  sleeper.join();
  pthread_cond_destroy(&cond);
}

TEST(Clock, RealWaitsTimeOut) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond;
  ASSERT_EQ(condInit(&cond), 0);
  const uint64_t deadline = clockDeadlineAfter(20);
  pthread_mutex_lock(&mutex);
  int rc;
  while ((rc = timedWaitStep(&cond, &mutex, deadline)) == 0) {
  }
  pthread_mutex_unlock(&mutex);
  EXPECT_EQ(rc, ETIMEDOUT);
  EXPECT_GE(clockNowMs(), deadline);
  pthread_cond_destroy(&cond);
}

}  // namespace
