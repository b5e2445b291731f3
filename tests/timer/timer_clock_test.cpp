// The clocks, the properties and the local-time offset.
#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/device/device.h"
#include "core/loader/loader.h"
#include "core/timer/timer_platform.h"
#include "platform/clock/clock.h"
#include "tests/timer/timer_fixture.h"

namespace quillon::test {
namespace {

using TimerClock = TimerFixture;

uint64_t wallMs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u;
}

// The module started in a new run with the clock at `at`, the clock's first millisecond
// included: the start time is set once and kept by a stop and a new start, and the
// platform's timeline starts there too.
TEST_F(TimerClock, MillisecondsSinceStartFollowTheClock) {
  for (uint64_t at : {uint64_t(0), uint64_t(777)}) {
    SCOPED_TRACE(at);
    qmoDeviceTerminate(QMO_MODULE_TIMER);
    qmoFreeGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);  // a new run
    time_.setNow(at);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_TIMER), QMO_SUCCESS);
    EXPECT_EQ(qmoTimerGetMs(), 0u);
    EXPECT_EQ(qmoTimerGetUST(), 0u);
    EXPECT_EQ(qmoTimerGetMs_internal(), 0u);
    // The module start stamps the device loop's times.
    EXPECT_EQ(g_qmoDeviceGlobals.lastYieldEndMs, 0u);
    EXPECT_EQ(g_qmoDeviceGlobals.lastFastTickMs, 0u);
    // The platform's times of the run (its sound file, its pictures' times) count from
    // the same start.
    EXPECT_EQ(quillon::platform::clockRunStart(), at);
    time_.advance(250);
    EXPECT_EQ(qmoTimerGetMs(), 250u);
    EXPECT_EQ(quillon::platform::clockRunMs(), 250u);
    qmoDeviceTerminate(QMO_MODULE_TIMER);
    time_.advance(50);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_TIMER), QMO_SUCCESS);
    EXPECT_EQ(qmoTimerGetMs(), 300u);
    EXPECT_EQ(g_qmoDeviceGlobals.lastFastTickMs, 300u);
  }
  // Later tests start the module on a clock of their own: no start time is left behind.
  qmoFreeGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
}

TEST_F(TimerClock, UtcIsTheTimeOfDay) {
  const uint64_t before = wallMs();
  const uint64_t utc = qmoTimerGetUTC();
  EXPECT_LE(before, utc);
  EXPECT_LE(utc, wallMs());
}

TEST_F(TimerClock, GetIntAnswersPropertyZeroOnly) {
  struct Case {
    int32_t property, result, error;
  } cases[] = {{0, 1, 0}, {1, -1, QMO_ERR_PARAM}, {-1, -1, QMO_ERR_PARAM}, {0x7FFFFFFF, -1, QMO_ERR_PARAM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    EXPECT_EQ(qmoTimerGetInt(c.property), c.result);
    EXPECT_EQ(qmoTimerGetError(), c.error);
  }
  EXPECT_STREQ(qmoTimerGetErrorString(), "");
}

// Sets the time zone for the scope and restores the earlier setting after it.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    set(tz);
  }
  ~TimeZone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  void set(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

constexpr int64_t kHour = 3600 * 1000;
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr int64_t kJanuary2021 = 1610712000000;  // 15 January 2021, 12:00 UTC
constexpr int64_t kJuly2021 = 1626350400000;     // 15 July 2021, 12:00 UTC

void setImageVersion(uint8_t major, uint8_t minor) {
  g_qmoDeviceGlobals.imageVersionMajor = major;
  g_qmoDeviceGlobals.imageVersionMinor = minor;
}

TEST_F(TimerClock, PresentOffsetIsAskedForAtMostOncePerSecond) {
  setImageVersion(4, 33);
  TimeZone zone("UTC0");
  time_.advance(1);  // a cache time of 0 would mean nothing is cached
  EXPECT_EQ(qmoTimerGetLocaltimeOffset(nullptr), 0);
  zone.set("<+03>-3");
  time_.advance(1000);
  EXPECT_EQ(qmoTimerGetLocaltimeOffset(nullptr), 0);  // still the cached answer
  time_.advance(1);
  EXPECT_EQ(qmoTimerGetLocaltimeOffset(nullptr), 3 * kHour);
  zone.set("<-0530>5:30");
  EXPECT_EQ(qmoTimerGetLocaltimeOffset(nullptr), 3 * kHour);
  time_.advance(1001);
  EXPECT_EQ(qmoTimerGetLocaltimeOffset(nullptr), -(5 * kHour + 30 * 60 * 1000));
}

TEST_F(TimerClock, OffsetForAGivenTime) {
  TimeZone zone(kCentralEurope);
  time_.advance(1);
  struct Case {
    uint8_t major, minor;
    int64_t time, offset;
  } cases[] = {
      // From 4.33 on, the offset at that time, daylight saving included.
      {4, 33, kJanuary2021, kHour},
      {4, 33, kJuly2021, 2 * kHour},
      {5, 0, kJuly2021 + 999, 2 * kHour},
      // Before it, the offset of the present moment whatever the time given.
      {4, 32, kJanuary2021, qmoTimerGetLocaltimeOffset_platform(nullptr)},
      {4, 32, kJuly2021, qmoTimerGetLocaltimeOffset_platform(nullptr)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.major) << "." << int(c.minor) << " " << c.time);
    setImageVersion(c.major, c.minor);
    int64_t time = c.time;
    EXPECT_EQ(qmoTimerGetLocaltimeOffset(&time), c.offset);
  }
}

}  // namespace
}  // namespace quillon::test
