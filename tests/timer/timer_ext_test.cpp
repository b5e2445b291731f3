// The high-resolution timer extension "qmoHighResTimer".
#include <gtest/gtest.h>

#include <ctime>

#include "core/ext/ext.h"
#include "base/ny/ny.h"
#include "tests/timer/timer_fixture.h"

namespace {

// Tests the timer extension from two sides: the table that a lookup by name gives out, then the
// readings of the clock function itself. SetUp starts the extension module on top of the Timer
// module. The second test calls the clock directly, relying on the first to show that the table's
// slot holds that same function.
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

  // Starts null, so a call that reported success without filling the slot would fail the
  // comparison below.
  uint64_t (*clock[1])() noexcept = {};
  ASSERT_EQ(qmoExtGet("qmoHighResTimer", clock, sizeof clock), QMO_SUCCESS);
  ASSERT_EQ(clock[0], &qmoTimerGetUSTNanoseconds);
}

uint64_t systemNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// The system's clock in nanoseconds, read between two readings of the system clock
// itself; the runtime's virtual time (on in this fixture) does not hold it still.
TEST_F(HighResTimerExt, ReadsTheSystemClockInNanoseconds) {
  timespec resolution{};
  ASSERT_EQ(clock_getres(CLOCK_MONOTONIC, &resolution), 0);
  // On a coarser clock every reading could be a whole number of milliseconds, and the last check
  // would fail whatever the timer did.
  ASSERT_TRUE(resolution.tv_sec == 0 && resolution.tv_nsec < 1000000) << "the system clock resolves below 1 ms";
  constexpr int kReadings = 1000;
  uint64_t last = 0;
  bool belowAMillisecond = false;
  for (int i = 0; i < kReadings; ++i) {
    const uint64_t before = systemNs();
    const uint64_t now = qmoTimerGetUSTNanoseconds();
    const uint64_t after = systemNs();
    ASSERT_LE(before, now) << "counted from the system's origin, not the runtime's start";
    ASSERT_LE(now, after);
    ASSERT_GE(now, last) << "never decreases";
    last = now;
    // One such reading is enough: 12345678 leaves 345678, while milliseconds scaled up to
    // nanoseconds would leave 0 every time.
    belowAMillisecond = belowAMillisecond || now % 1000000u != 0;
  }
  EXPECT_TRUE(belowAMillisecond) << "no reading of " << kReadings << " had a part below a whole millisecond";
}

}  // namespace
