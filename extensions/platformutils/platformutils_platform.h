// The URL question's UI half.
#pragma once

#include <cstdint>

#include "extensions/platformutils/platformutils.h"

extern "C" {
// UI thread: 1 when the shared application can open the URL made from the UTF-8 text;
// 0 for a null text or one that makes no URL.
uint8_t zelPUCanOpenUrl_platform(const char* url) noexcept;
}
