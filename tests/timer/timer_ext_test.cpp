// The high-resolution timer extension "qmoHighResTimer".
#include <gtest/gtest.h>

#include "core/ext/ext.h"
#include "core/ny/ny.h"
#include "platform/clock/clock.h"
#include "tests/timer/timer_fixture.h"

namespace {

class HighResTimerExt : public quillon::test::TimerFixture {
 protected:
  void SetUp() override {
    TimerFixture::SetUp();
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_EXT), QMO_SUCCESS);
  }
};

TEST_F(HighResTimerExt, OffersTheNanosecondClockUnderTheGlobalLock) {
  const qmoExtInfo* ext = qmoExtLookup(qmoNameHash("qmoHighResTimer"));
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->tableBytes, 8u);
  ASSERT_NE(ext->flags, nullptr);
  EXPECT_EQ(ext->flags[0], QMO_EXT_FLAG_PASS_ON) << "the pass-on bit only: the lock is taken";
  EXPECT_EQ(ext->init, nullptr);
  EXPECT_EQ(ext->terminate, nullptr);
  EXPECT_EQ(ext->globalsBytes, 0u);

  uint64_t (*clock[1])() noexcept = {};
  ASSERT_EQ(qmoExtGet("qmoHighResTimer", clock, sizeof clock), QMO_SUCCESS);
  ASSERT_EQ(clock[0], &qmoTimerGetUSTNanoseconds);
  uint64_t last = clock[0]();
  // Counted from the system clock's origin, not from the runtime's start.
  EXPECT_EQ(last, quillon::platform::clockNowMs() * 1000000u);
  for (unsigned step : {0u, 1u, 7u, 0u, 1000u}) {
    time_.advance(step);
    const uint64_t now = clock[0]();
    EXPECT_GE(now, last);
    EXPECT_EQ(now - last, uint64_t(step) * 1000000u);
    last = now;
  }
}

}  // namespace
