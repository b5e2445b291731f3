// The URL-launching extension ("qmoOSExec", also "qmoExtOSExec"): hands a URL to the
// system, with an optional web fallback, and optionally ends the application after.
#pragma once

#include <cstdint>

#include "base/types/types.h"

extern "C" {

// 0 opened, 1 not (a null or empty URL at once, without exiting).
qmoResult qmoOSExecExecute(const char* url, int32_t exitAfter) noexcept;
// A fallback that is given must start with "http://" or "https://", else 1 at once.
qmoResult qmoOSExecExecuteWithFallbackURL(const char* url, const char* fallback, int32_t exitAfter) noexcept;

void qmoOSExecRegisterExt() noexcept;

}  // extern "C"
