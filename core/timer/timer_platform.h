// The platform half of the timers: the system's clocks, the local time offset and the
// platform's timer properties.
#pragma once

#include <cstdint>

#include "base/types/types.h"

extern "C" {

qmoResult qmoTimerInit_platform() noexcept;
void qmoTimerTerminate_platform() noexcept;
uint64_t qmoTimerGetMs_platform() noexcept;
// The system's time (on qmoTimerGetMs_platform) the runtime's clock counts from: the
// platform's own times of the run count from it too.
void qmoTimerSetStart_platform(uint64_t ms) noexcept;
uint64_t qmoTimerGetUTC_platform() noexcept;
int64_t qmoTimerGetLocaltimeOffset_platform(int64_t* time) noexcept;
int32_t qmoTimerGetInt_platform(int32_t property) noexcept;

}  // extern "C"
