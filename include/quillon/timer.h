/* The runtime's clock and timers. qmoTimerGetMs, qmoTimerGetUST and qmoTimerGetInt take no
 * lock and may be called from any thread; the others take the runtime's lock, as most
 * calls do. */
#ifndef QUILLON_TIMER_H
#define QUILLON_TIMER_H

#include "quillon/timer_numbers.h"
#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Milliseconds since the runtime started. */
uint64_t qmoTimerGetMs(void);
uint64_t qmoTimerGetUST(void);
int32_t qmoTimerGetInt(int32_t property);

/* Milliseconds since 1 January 1970 UTC. */
uint64_t qmoTimerGetUTC(void);
/* Local time minus UTC in ms, at the given time (ms since 1970) or now (NULL; the
 * answer for now is read afresh at most once a second). */
int64_t qmoTimerGetLocaltimeOffset(const int64_t* time);
/* Calls fn(NULL, userData) once after ms milliseconds, on the thread that set it,
 * inside its qmoDeviceYield or qmoDeviceYieldUntilEvent, or a runtime call of it that
 * yields while it waits (docs/programs/rules.md); never inside a wait that only sleeps
 * (a thread that does not yield never sees its timers). The same fn and userData set
 * again on the same thread replace the timer; set on another thread they are a timer of
 * that thread, and the first stays. Errors: QMO_ERR_NOT_INITIALISED (the module off, or a calling
 * thread without a timer table, whatever the arguments), then QMO_ERR_PARAM (fn NULL,
 * however many are set), then QMO_ERR_NO_SLOT (the thread has 32 timers set and none of
 * them is this fn and userData's, which is replaced). */
qmoResult qmoTimerSetTimer(uint32_t ms, qmoCallback fn, void* userData);
/* Errors, the first that holds: QMO_ERR_NOT_INITIALISED (as for qmoTimerSetTimer),
 * QMO_ERR_PARAM (fn NULL), QMO_ERR_NOT_FOUND (no such timer is set, such as one that has
 * fired). */
qmoResult qmoTimerCancelTimer(qmoCallback fn, void* userData);
/* The last error, then cleared. */
int32_t qmoTimerGetError(void);
const char* qmoTimerGetErrorString(void);

/* The table of the extension QMO_HIGHRESTIMER_EXT_NAME, fetched with qmoExtGet. Unlike
 * qmoTimerGetMs and qmoTimerGetUST, its entry runs under the runtime's lock, unless the
 * setting DisableThunks of [QMO] is on, which switches that lock off for every call. */
typedef struct qmoHighResTimerExt {
  uint64_t (*getUSTNanoseconds)(void); /* the system's monotonic clock in nanoseconds */
} qmoHighResTimerExt;
QMO_STATIC_ASSERT(sizeof(qmoHighResTimerExt) == sizeof(void*), "qmoHighResTimerExt size");

#ifdef __cplusplus
}
#endif

#endif
