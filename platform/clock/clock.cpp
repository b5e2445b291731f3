// The process clock, real or virtual, and the waits and deadlines that follow it.
#include "platform/clock/clock.h"

#include <cerrno>
#include <ctime>

#include <atomic>

namespace quillon::platform {
namespace {

// Under virtual time a waiter re-checks the virtual clock after this much real time,
// so a test's advance ends the wait promptly without any registry of waiters.
constexpr uint64_t kVirtualPollMs = 1;

uint64_t monotonicMs() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

uint64_t realtimeMs() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// Read during static initialization; it is the zero point that real clockNowMs() values count
// from.
const uint64_t gStartMonotonic = monotonicMs();
std::atomic<bool> gVirtual{false};
std::atomic<uint64_t> gVirtualNow{0};     // clockNowMs() while virtual
std::atomic<int64_t> gUtcOffset{0};  // added to clockNowMs() for wall time while virtual
std::atomic<uint64_t> gTimedWaitSteps{0};
std::atomic<uint64_t> gRunStart{0};

timespec monotonicTimespecAfter(uint64_t ms) noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += time_t(ms / 1000u);
  ts.tv_nsec += long(ms % 1000u) * 1000000L;
  // pthread_cond_timedwait rejects nanoseconds of a full second or more. One carry is enough, as
  // both parts are below a second: 1700 ms added to 5 s and 400000000 ns gives 6 s and 1100000000
  // ns, carried to 7 s and 100000000 ns.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

}  // namespace

uint64_t clockNowMs() noexcept {
  if (gVirtual.load(std::memory_order_acquire)) return gVirtualNow.load(std::memory_order_acquire);
  return monotonicMs() - gStartMonotonic;
}

uint64_t clockUtcMs() noexcept {
  if (gVirtual.load(std::memory_order_acquire))
    return uint64_t(int64_t(gVirtualNow.load(std::memory_order_acquire)) + gUtcOffset.load(std::memory_order_acquire));
  return realtimeMs();
}

void clockSetRunStart(uint64_t ms) noexcept { gRunStart.store(ms, std::memory_order_release); }

uint64_t clockRunStart() noexcept { return gRunStart.load(std::memory_order_acquire); }

uint64_t clockRunMs() noexcept {
  const uint64_t now = clockNowMs();
  const uint64_t start = clockRunStart();
  // A start later than now yields 0 instead of wrapping to a huge unsigned value.
  return now > start ? now - start : 0;
}

void clockUseVirtualTime() noexcept {
  // A repeated call must not restart virtual time, or the advances made so far would be lost.
  if (gVirtual.load(std::memory_order_acquire)) return;
  const uint64_t now = monotonicMs() - gStartMonotonic;
  // Virtual time continues from the current real reading, so neither clock jumps at the switch.
  // The offset and the time are stored before the flag, so a reader that sees the flag set also
  // sees both.
  gUtcOffset.store(int64_t(realtimeMs()) - int64_t(now), std::memory_order_release);
  gVirtualNow.store(now, std::memory_order_release);
  gVirtual.store(true, std::memory_order_release);
}

void clockUseRealTime() noexcept { gVirtual.store(false, std::memory_order_release); }

bool clockIsVirtual() noexcept { return gVirtual.load(std::memory_order_acquire); }

// Signals nobody: a waiter with a finite deadline notices the new time at its next poll.
void clockAdvanceMs(uint64_t ms) noexcept { gVirtualNow.fetch_add(ms, std::memory_order_acq_rel); }

void clockSetVirtualMs(uint64_t ms) noexcept { gVirtualNow.store(ms, std::memory_order_release); }

uint64_t clockSystemNs() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint64_t clockDeadlineAfter(uint64_t ms) noexcept {
  if (ms == kWaitForever) return kWaitForever;
  const uint64_t now = clockNowMs();
  // Compares by subtraction because the sum could overflow. An oversized wait is capped one below
  // kWaitForever, so it still counts as finite.
  return ms > kWaitForever - now ? kWaitForever - 1 : now + ms;
}

int condInit(pthread_cond_t* cond) noexcept {
  pthread_condattr_t attr;
  int rc = pthread_condattr_init(&attr);
  if (rc != 0) return rc;
  // A condition variable uses the realtime clock by default, which would not match the monotonic
  // times that timedWaitStep passes.
  rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  if (rc == 0) rc = pthread_cond_init(cond, &attr);
  pthread_condattr_destroy(&attr);
  return rc;
}

int timedWaitStep(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadlineMs) noexcept {
  if (deadlineMs == kWaitForever) return pthread_cond_wait(cond, mutex);
  gTimedWaitSteps.fetch_add(1, std::memory_order_acq_rel);
  const uint64_t now = clockNowMs();
  if (now >= deadlineMs) return ETIMEDOUT;
  // With a deadline of 50 and the clock at 20, real time sleeps the whole 30 ms, while virtual
  // time sleeps 1 ms and looks again.
  const uint64_t slice = clockIsVirtual() ? kVirtualPollMs : deadlineMs - now;
  const timespec until = monotonicTimespecAfter(slice);
  const int rc = pthread_cond_timedwait(cond, mutex, &until);
  // The end of a slice is not yet the deadline. Until the clock reaches it the result is 0, which
  // the caller treats like any wake-up.
  if (rc == ETIMEDOUT) return clockNowMs() >= deadlineMs ? ETIMEDOUT : 0;
  return rc;
}

uint64_t clockTimedWaitSteps() noexcept { return gTimedWaitSteps.load(std::memory_order_acquire); }

void sleepUntil(uint64_t deadlineMs) noexcept {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond;
  if (condInit(&cond) != 0) return;
  pthread_mutex_lock(&mutex);
  // Nobody else can signal this local condition, so a 0 means a finished slice or a spurious
  // wake-up and the wait goes on. The deadline or an error ends it.
  while (timedWaitStep(&cond, &mutex, deadlineMs) == 0) {
  }
  pthread_mutex_unlock(&mutex);
  pthread_cond_destroy(&cond);
}

}  // namespace quillon::platform
