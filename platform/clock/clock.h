// The one clock of the process, shared by the runtime and the platform stand-in,
// and the one timed-wait primitive that every wait of either goes through.
// Tests replace real time with virtual time: a wait then ends when it is woken or
// when the test moves the clock past its deadline.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace quillon::platform {

inline constexpr uint64_t kWaitForever = UINT64_MAX;

// Milliseconds since the clock started (monotonic; virtual while virtual time is on).
uint64_t clockNowMs() noexcept;
// Milliseconds since 1970 (wall time, advanced by virtual time while it is on).
uint64_t clockUtcMs() noexcept;
// Nanoseconds of the system's monotonic clock, counted from the system's own origin.
// A measuring clock: it keeps real time under virtual time, which only drives waits.
uint64_t clockSystemNs() noexcept;

// The run's timeline starts where the runtime's clock starts (a time on clockNowMs()),
// so that what the stand-in stamps (the WAV's first frame, the log's times) agrees with
// the program's clock. Before it is set the timeline starts with the process.
void clockSetRunStart(uint64_t ms) noexcept;
uint64_t clockRunStart() noexcept;
// Milliseconds on the run's timeline.
uint64_t clockRunMs() noexcept;

// Test control of virtual time.
void clockUseVirtualTime() noexcept;
void clockUseRealTime() noexcept;
bool clockIsVirtual() noexcept;
void clockAdvanceMs(uint64_t ms) noexcept;
// Puts virtual time at `ms` (for instance the clock's first millisecond).
void clockSetVirtualMs(uint64_t ms) noexcept;

// Deadline on clockNowMs() for a wait of `ms` from now; kWaitForever stays forever.
uint64_t clockDeadlineAfter(uint64_t ms) noexcept;

// Sets up a condition variable for timedWaitStep (monotonic clock).
int condInit(pthread_cond_t* cond) noexcept;

// One step of a timed wait on `cond` with `mutex` held: returns 0 when woken
// (the caller re-checks its condition and calls again), ETIMEDOUT once the deadline
// has passed, or another error number when the wait itself fails.
int timedWaitStep(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadlineMs) noexcept;

// How many steps of finite timed waits the process has begun. Each step counts itself
// before it reads the clock, so a test that sees the count pass a value it read knows
// that some waiter has taken its deadline and looked at the clock since.
uint64_t clockTimedWaitSteps() noexcept;

// Sleeps the calling thread until the deadline, on the same clock.
void sleepUntil(uint64_t deadlineMs) noexcept;

}  // namespace quillon::platform
