// The system clocks behind the timers: milliseconds, time of day, nanoseconds and the local-time offset.
#include <sys/time.h>

#include <atomic>
#include <cstddef>
#include <ctime>

#include "core/error/error.h"
#include "core/timer/timer.h"
#include "core/timer/timer_platform.h"
#include "platform/clock/clock.h"

namespace {

// The absolute clock's timebase: ticks x numer / denom gives nanoseconds. Read by
// any thread without a lock, so its words are atomic.
struct qmoTimerTimebase {
  std::atomic<uint32_t> numer;
  std::atomic<uint32_t> denom;
};
static_assert(offsetof(qmoTimerTimebase, denom) == 4 && sizeof(qmoTimerTimebase) == 8);

qmoTimerTimebase gTimebase{};

// The absolute clock is the system's monotonic clock, which ticks in nanoseconds.
uint64_t absoluteTicks() noexcept { return quillon::platform::clockSystemNs(); }

void readTimebase() noexcept {
  gTimebase.numer.store(1u, std::memory_order_relaxed);
  gTimebase.denom.store(1u, std::memory_order_release);
}

}  // namespace

extern "C" {

qmoResult qmoTimerInit_platform() noexcept {
  tzset();
  readTimebase();
  return QMO_SUCCESS;
}

void qmoTimerTerminate_platform() noexcept {}

// The runtime's milliseconds come from the process clock, the one clock behind every
// wait and time stamp, which tests replace with virtual time.
uint64_t qmoTimerGetMs_platform() noexcept { return quillon::platform::clockNowMs(); }

void qmoTimerSetStart_platform(uint64_t ms) noexcept { quillon::platform::clockSetRunStart(ms); }

uint64_t qmoTimerGetUTC_platform() noexcept {
  timeval tv{};
  if (gettimeofday(&tv, nullptr) != 0) return uint64_t(-1);
  return uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u;
}

int64_t qmoTimerGetLocaltimeOffset_platform(int64_t* time) noexcept {
  const time_t seconds = time != nullptr ? time_t(*time / 1000) : ::time(nullptr);
  // As localtime does, follow a change of the time zone setting.
  tzset();
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  return int64_t(local.tm_gmtoff) * 1000;
}

int32_t qmoTimerGetInt_platform(int32_t property) noexcept {
  if (property == 0) return 1;
  qmoErrorSet_internal(QMO_DEVICE_TIMER, QMO_ERR_PARAM, 1);
  return -1;
}

uint64_t qmoTimerGetUSTNanoseconds() noexcept {
  const uint64_t denom = gTimebase.denom.load(std::memory_order_acquire);
  if (denom == 0) return 0;
  return uint64_t(gTimebase.numer.load(std::memory_order_relaxed)) * absoluteTicks() / denom;
}

}  // extern "C"
