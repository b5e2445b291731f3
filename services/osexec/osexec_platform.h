// The platform half of URL launching, and the application's exit that a test may
// replace.
#pragma once

#include <cstdint>

#include "base/types/types.h"

extern "C" {

// 0 when the system opened the URL, 1 otherwise.
qmoResult qmoOSExecOpenURL_platform(const char* url) noexcept;
// Ends the application after a launch (the device's exit; null restores it).
void qmoOSExecSetExit_platform(void (*exitApp)(int32_t code) noexcept) noexcept;
void qmoOSExecExit_platform() noexcept;

}  // extern "C"
