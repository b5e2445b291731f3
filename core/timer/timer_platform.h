// The platform half of the timers: the system's clocks, the local time offset and the
// platform's timer properties.
#pragma once

#include <cstdint>

#include "base/types/types.h"

extern "C" {

qmoResult qmoTimerInit_platform() noexcept;
void qmoTimerTerminate_platform() noexcept;
uint64_t qmoTimerGetMs_platform() noexcept;
uint64_t qmoTimerGetUTC_platform() noexcept;
int64_t qmoTimerGetLocaltimeOffset_platform(int64_t* time) noexcept;
int32_t qmoTimerGetInt_platform(int32_t property) noexcept;

}  // extern "C"
