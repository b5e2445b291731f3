// The text prompt extension "zelReadString": an alert with one text field; the typed
// text comes back as one-shot event 0 (zero-terminated UTF-8). One prompt at a time.
#pragma once

#include <cstdint>

#include "core/types/types.h"

// The prompt's flags.
enum zelReadStringFlags : int32_t {
  ZEL_READ_STRING_SECURE = 1,   // the text is not shown, and is wiped once delivered
  ZEL_READ_STRING_EMAIL = 2,    // e-mail address keyboard
  ZEL_READ_STRING_URL = 4,      // URL keyboard (when bits 1 and 3 are clear)
  ZEL_READ_STRING_NUMBERS = 8,  // numbers and punctuation (when bit 1 is clear)
};

inline constexpr int32_t zelReadStringEventId = 0;
inline constexpr int32_t ZEL_READ_STRING_SLOTS = 4;

extern "C" {
void zelReadStringRegisterExt() noexcept;
uint32_t zelReadStringHash() noexcept;
}
