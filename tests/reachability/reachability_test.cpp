// Reachability watches: changes heard on the UI loop, and an injected failure.
#include <netinet/in.h>

#include <vector>

#include "platform/reachability/reachability.h"
#include "platform/script/script.h"
#include "tests/runloop/ui_fixture.h"

namespace {

using namespace quillon::platform;

using ReachabilityTest = quillon::test::UIFixture;

// Flags in the order the callbacks delivered them. It sits at file scope because the info pointer
// already carries the call count, and it outlives a test, so a test that compares it must clear it
// first.
std::vector<uint32_t> gSeen;
void onChange(Reachability*, uint32_t flags, void* info) {
  gSeen.push_back(flags);
  *static_cast<int*>(info) += 1;
}

TEST_F(ReachabilityTest, ScheduledWatchesHearEveryChangeOnTheUILoop) {
  // Starts from a known state and drains what that queues, so the first input below repeats the
  // current flags and counts as no change.
  reachabilitySetFlags(kReachabilityReachable);
  drain();
  gSeen.clear();
  sockaddr_in zero{};
  zero.sin_family = AF_INET;
  EXPECT_EQ(Reachability::reachabilityWithAddress(nullptr, 0), nullptr);
  auto watch = Reachability::reachabilityWithAddress(&zero, sizeof zero);
  ASSERT_NE(watch, nullptr);
  int calls = 0;
  // The watch keeps the address of calls, so the count has to stay in scope for as long as changes
  // can be delivered.
  ASSERT_TRUE(watch->setCallback(onChange, &calls));
  ASSERT_TRUE(watch->scheduleWithMainRunLoop());
  inputReachability(kReachabilityReachable);
  inputReachability(0);
  inputReachability(0);  // no change
  inputReachability(kReachabilityReachable | kReachabilityIsWWAN);
  EXPECT_TRUE(gSeen.empty());  // not before the loop runs
  drain();
  // Four inputs give two entries: the first and third repeat the flags already in force.
  EXPECT_EQ(gSeen, (std::vector<uint32_t>{0, kReachabilityReachable | kReachabilityIsWWAN}));
  EXPECT_EQ(calls, 2);
  uint32_t flags = 0;
  EXPECT_TRUE(watch->getFlags(&flags));
  EXPECT_EQ(flags, kReachabilityReachable | kReachabilityIsWWAN);

  // The second call returns false because nothing is scheduled any more, and the change that
  // follows must leave calls at 2.
  EXPECT_TRUE(watch->unscheduleFromMainRunLoop());
  EXPECT_FALSE(watch->unscheduleFromMainRunLoop());
  inputReachability(kReachabilityReachable);
  drain();
  EXPECT_EQ(calls, 2);
}

TEST_F(ReachabilityTest, AnInjectedFailureFailsTheNextSetUpOnce) {
  sockaddr_in zero{};
  auto watch = Reachability::reachabilityWithAddress(&zero, sizeof zero);
  reachabilityFailNextSchedule(true);
  // One armed failure is used up by the next set-up call, here setCallback and later
  // scheduleWithMainRunLoop, so the same call repeated succeeds. onChange writes through info;
  // null works here because the test never runs the loop.
  EXPECT_FALSE(watch->setCallback(onChange, nullptr));
  EXPECT_TRUE(watch->setCallback(onChange, nullptr));
  reachabilityFailNextSchedule(true);
  EXPECT_FALSE(watch->scheduleWithMainRunLoop());
  EXPECT_FALSE(watch->isScheduled());
  EXPECT_TRUE(watch->scheduleWithMainRunLoop());
  EXPECT_TRUE(watch->unscheduleFromMainRunLoop());
}

}  // namespace
