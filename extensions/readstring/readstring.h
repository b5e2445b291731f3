// The text prompt extension "zelReadString": an alert with one text field; the typed
// text comes back as one-shot event 0 (zero-terminated UTF-8). One prompt at a time.
#pragma once

#include <cstdint>

#include "base/types/types.h"
#include "quillon/readstring_numbers.h"

// The prompt's flags (zelReadStringFlags) are the SDK's.

inline constexpr int32_t zelReadStringEventId = 0;
inline constexpr int32_t ZEL_READ_STRING_SLOTS = 4;

extern "C" {
void zelReadStringRegisterExt() noexcept;
uint32_t zelReadStringHash() noexcept;
}
