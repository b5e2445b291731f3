// Timer module: the runtime's millisecond clock, the time of day and the local-time
// offset, and the per-thread one-shot timers that the device loop fires during the
// owning thread's yields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/thread/thread.h"
#include "base/types/types.h"

inline constexpr uint32_t QMO_TIMER_MAX = 32;

struct qmoTimerEntry {
  uint64_t due;  // ms since start
  qmoCallback fn;
  void* userData;
};
static_assert(offsetof(qmoTimerEntry, fn) == 8 && offsetof(qmoTimerEntry, userData) == 16);
static_assert(sizeof(qmoTimerEntry) == 24);

// One application thread's timers: entries 0 to count - 1 in use, earliest due first,
// equal due times in the order set; entries from count on are zero.
struct qmoTimerTLS {
  qmoTimerEntry entries[QMO_TIMER_MAX];
  uint8_t count;
};
static_assert(offsetof(qmoTimerTLS, count) == 768);
static_assert(sizeof(qmoTimerTLS) == 776);

// The timer module's globals (globals number 20).
struct qmoTimerGlobals {
  int64_t localtimeOffsetMs;  // the cached offset of local time from UTC
  int64_t localtimeCacheMs;   // ms since start when it was cached; 0: nothing cached
  qmoThreadTLSKey tlsKey;     // the per-thread timer tables
};
static_assert(offsetof(qmoTimerGlobals, localtimeCacheMs) == 8 && offsetof(qmoTimerGlobals, tlsKey) == 16);
static_assert(sizeof(qmoTimerGlobals) == 24);

extern qmoTimerGlobals g_qmoTimerGlobals;

extern "C" {

// Public entries.
uint64_t qmoTimerGetMs() noexcept;
uint64_t qmoTimerGetUST() noexcept;
uint64_t qmoTimerGetUTC() noexcept;
int64_t qmoTimerGetLocaltimeOffset(int64_t* time) noexcept;
int32_t qmoTimerGetInt(int32_t property) noexcept;
qmoResult qmoTimerSetTimer(uint32_t ms, qmoCallback fn, void* userData) noexcept;
qmoResult qmoTimerCancelTimer(qmoCallback fn, void* userData) noexcept;
int32_t qmoTimerGetError() noexcept;
const char* qmoTimerGetErrorString() noexcept;

// The rest of the runtime.
qmoResult qmoTimerInit() noexcept;
void qmoTimerTerminate() noexcept;
qmoResult qmoTimerInitTLS() noexcept;
void qmoTimerTermTLS() noexcept;
// The calling thread's table; null when it has none.
qmoTimerTLS* qmoTimerGetTLS() noexcept;
uint64_t qmoTimerGetMs_internal() noexcept;
// The platform clock's reading at the runtime's time `ms`, for waits with a fixed end.
uint64_t qmoTimerClockTime(uint64_t ms) noexcept;
// Ms until the calling thread's first timer is due: 0 when due, 0x7FFFFFFF with none.
int32_t qmoTimerGetTimeToNextActivation(uint32_t now) noexcept;
// Fires the calling thread's timers due at `now` (ms since start).
void qmoTimerTick(uint64_t now) noexcept;

// The system's nanosecond clock.
uint64_t qmoTimerGetUSTNanoseconds() noexcept;

// Registers "qmoHighResTimer" (the nanosecond clock) with the extension registry.
void qmoHighResTimerRegisterExt() noexcept;

}  // extern "C"
