// The platform half of the clipboard: the general pasteboard, on the UI thread.
#pragma once

#include <cstdint>

#include "base/types/types.h"

extern "C" {

qmoResult qmoClipboardSetText_platform(const char* text) noexcept;
int32_t qmoClipboardGetText_platform(char* buffer, int32_t size) noexcept;

}  // extern "C"
