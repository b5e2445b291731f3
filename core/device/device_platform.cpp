#include "core/device/device.h"
#include "core/ny/ny.h"
#include "platform/log/log.h"

namespace {

// Writes one entry to the system log.
void __NSLog(const char* text) noexcept { quillon::platform::logWrite(text); }

}  // namespace

extern "C" {

void qmoDebugOutputString_platform(const char* text) noexcept {
  if (text == nullptr) return;
  // A line that starts with a 22-byte date stamp (slashes at bytes 2 and 5)
  // is logged without it: the log stamps its entries itself.
  if (NyStrlen(text) >= 23 && text[2] == '/' && text[5] == '/') text += 22;
  __NSLog(text);
}

}  // extern "C"
