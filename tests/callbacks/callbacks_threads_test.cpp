// Callback events across threads: each thread's copy and the completion run exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "tests/callbacks/callbacks_fixture.h"

namespace {

using quillon::test::CallbacksTest;
using quillon::test::countCompletion;
using quillon::test::eventually;
using quillon::test::locked;

struct Worker {
  std::atomic<int> ready{0};
  std::atomic<int> go{0};
  std::atomic<int> delivered{0};
};

int32_t take(void*, void* userData) {
  static_cast<Worker*>(userData)->delivered.fetch_add(1);
  return 0;
}

void dispatchUntil(const std::atomic<int>& flag) {
  eventually([&] {
    CallbacksTest::dispatch();
    return flag.load() != 0;
  });
}

uint64_t receiveOnce(void* argument) {
  auto* w = static_cast<Worker*>(argument);
  EXPECT_EQ(locked([&] { return qmoVideoRegister(0, take, w); }), QMO_SUCCESS) << "the same function on each thread";
  w->ready.store(1);
  eventually([&] { return w->go.load() != 0; });
  dispatchUntil(w->delivered);
  locked([] {
    qmoCallbacksUnRegisterDevice(QMO_DEVICE_VIDEO, nullptr);
    return 0;
  });
  return 0;
}

// An event raised on a thread without a thread record reaches each registered thread
// through a copy of its own; the completion runs once, after the last delivery.
TEST_F(CallbacksTest, TwoThreadsEachDeliverTheirCopyAndTheLastRunsTheCompletion) {
  Worker w[2];
  const qmoThreadHandle threads[2] = {spawn(receiveOnce, &w[0]), spawn(receiveOnce, &w[1])};
  ASSERT_NE(threads[0], 0u);
  ASSERT_NE(threads[1], 0u);
  ASSERT_TRUE(eventually([&] { return w[0].ready.load() + w[1].ready.load() == 2; }));
  std::atomic<int> completed{0};
  std::thread ui([&] {
    EXPECT_EQ(qmoCallbacksEnqueue(8, 0, nullptr, 0, nullptr, 0, countCompletion, &completed), QMO_SUCCESS);
  });
  ui.join();
  const auto copies = queued();
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ((std::set<_qmoThread*>{copies[0]->target, copies[1]->target}),
            (std::set<_qmoThread*>{&record(threads[0]), &record(threads[1])}));
  EXPECT_NE(copies[0]->groupId, -1);
  EXPECT_EQ(copies[0]->groupId, copies[1]->groupId);

  w[0].go.store(1);
  ASSERT_TRUE(eventually([&] { return w[0].delivered.load() == 1; }));
  EXPECT_EQ(completed.load(), 0) << "one copy is still queued";
  w[1].go.store(1);
  ASSERT_TRUE(eventually([&] { return completed.load() == 1; }));
  for (qmoThreadHandle t : threads) EXPECT_EQ(join(t), QMO_SUCCESS);
  EXPECT_EQ(w[0].delivered.load() + w[1].delivered.load(), 2);
  EXPECT_EQ(completed.load(), 1);
}

struct Churn {
  Worker worker;
  std::atomic<int> stop{0};
};

uint64_t registerAndLeave(void* argument) {
  auto* c = static_cast<Churn*>(argument);
  while (c->stop.load() == 0) {
    locked([&] { return qmoVideoRegister(1, take, &c->worker); });
    c->worker.ready.store(1);
    CallbacksTest::dispatch();
    locked([&] { return qmoVideoUnRegister(1, take); });
  }
  return 0;
}

// Whether an event finds the registration, is delivered or is dropped with it, its
// completion runs exactly once.
TEST_F(CallbacksTest, EveryCompletionRunsOnceWhileRegistrationsComeAndGo) {
  constexpr int kEvents = 300;
  Churn churn;
  const qmoThreadHandle thread = spawn(registerAndLeave, &churn);
  ASSERT_NE(thread, 0u);
  ASSERT_TRUE(eventually([&] { return churn.worker.ready.load() != 0; }));
  std::atomic<int> completed{0};
  std::thread ui([&] {
    for (int i = 0; i < kEvents; ++i) qmoCallbacksEnqueue(8, 1, nullptr, 0, nullptr, 0, countCompletion, &completed);
  });
  ui.join();
  churn.stop.store(1);
  EXPECT_EQ(join(thread), QMO_SUCCESS);
  qmoCallbacksUnRegisterAll();
  EXPECT_EQ(completed.load(), kEvents);
  EXPECT_TRUE(queued().empty());
}

}  // namespace
