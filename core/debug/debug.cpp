#include "core/debug/debug.h"

#include <cstdio>

#include "core/device/device.h"
#include "core/format/format.h"
#include "core/ny/ny.h"
#include "core/seam/seams.h"

namespace {

constexpr size_t kLineBuffer = 512;
constexpr size_t kPrintfLimit = 255;
constexpr size_t kMessageBuffer = 2048;

// Shared by every caller of NyDebugErrorShow, which runs under the global lock.
char gMessage[kMessageBuffer];

}  // namespace

extern "C" {

void qmoDebugOutputString(const char* text) noexcept {
  if (text == nullptr) return;
  if (const qmoDeviceTLS* tls = qmoDeviceGetTLS(); tls != nullptr && tls->internalCallDepth != 0) return;
  const size_t len = NyStrlen(text);
  if (len > 0 && text[len - 1] == '\n') {
    qmoDebugOutputString_platform(text);
    return;
  }
  char line[kLineBuffer];
  const size_t keep = len < kLineBuffer - 2 ? len : kLineBuffer - 2;
  NyMemcpy(line, text, int64_t(keep));
  line[keep] = '\n';
  line[keep + 1] = '\0';
  qmoDebugOutputString_platform(line);
}

void qmoDebugOutputPrintf(const char* format, ...) noexcept {
  if (format == nullptr) return;
  char text[kPrintfLimit];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  qmoDebugOutputString(text);
}

int32_t NyDebugErrorShow(const char* format, ...) noexcept {
  if (format == nullptr || format[0] == '\0') return quillon::seam::qmoDebugErrorShow(0, "Error");
  NyMemset(gMessage, 0, kMessageBuffer);
  va_list args;
  va_start(args, format);
  NyVsnprintf(gMessage, kMessageBuffer - 1, format, args);
  va_end(args);
  return quillon::seam::qmoDebugErrorShow(0, gMessage);
}

}  // extern "C"
