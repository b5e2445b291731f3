// The insufficient-memory message and the fibre stack size of the hosted program.
#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/format/format.h"
#include "core/loader/loader.h"
#include "core/loader/loader_internal.h"
#include "core/memory/memory.h"

namespace {

constexpr int32_t kDefaultStackSize = 1048576;
// The largest multiple of the page unit that a signed 32-bit size holds.
constexpr int64_t kLargestStackSize = int64_t(INT32_MAX) / QMO_MEMORY_PAGE_SIZE * QMO_MEMORY_PAGE_SIZE;

// Appends text to out (size bytes, kept terminated), as far as it fits.
void append(char* out, size_t size, size_t& used, const char* text, size_t length) noexcept {
  while (length-- > 0 && used + 1 < size) out[used++] = *text++;
  out[used] = '\0';
}

// The message text comes from the configuration, so it is no format string: "%d"
// takes the next of the three numbers, "%%" is a percent sign, and every other
// character, a lone '%' and any further "%d" included, stands for itself.
void fillNumbers(const char* text, const int32_t (&numbers)[3], char* out, size_t size) noexcept {
  size_t used = 0, next = 0;
  out[0] = '\0';
  for (const char* p = text; *p != '\0';) {
    if (p[0] == '%' && p[1] == '%') {
      append(out, size, used, "%", 1);
      p += 2;
    } else if (p[0] == '%' && p[1] == 'd' && next < 3) {
      char number[16];
      NySnprintf(number, sizeof number, "%d", numbers[next++]);
      append(out, size, used, number, NyStrlen(number));
      p += 2;
    } else {
      append(out, size, used, p, 1);
      ++p;
    }
  }
}

}  // namespace

uint32_t qmoExecFibreStackSize() noexcept {
  int64_t size = qmoConfigGet("SysStackSize", kDefaultStackSize);
  if (size <= 0) size = kDefaultStackSize;
  size = (size + QMO_MEMORY_PAGE_SIZE - 1) / QMO_MEMORY_PAGE_SIZE * QMO_MEMORY_PAGE_SIZE;
  return uint32_t(size < kLargestStackSize ? size : kLargestStackSize);
}

extern "C" {

void qmoExecInsufficientMemory() noexcept {
  char text[QMO_CONFIG_STRING_MAX];
  const uint32_t applicationSize = g_qmoExecGlobals.applicationSize;
  if (applicationSize == 0) {
    if (qmoConfigGetStringQMO("MemTooSmallToLoadApp", text) != QMO_SUCCESS)
      NyStrlcpy(text, "Insufficient memory to start application. Not enough memory to begin loading qmo file.",
                sizeof text);
    NyDebugErrorShow("%s", text);
    return;
  }
  if (qmoConfigGetStringQMO("MemTooSmallToRunApp", text) != QMO_SUCCESS)
    NyStrlcpy(text,
              "Insufficient memory to start application. Memory for heaps = %dk, Application size = %dk, OS reports "
              "free ram = %dk",
              sizeof text);
  const int32_t numbers[3] = {g_qmoMemoryGlobals.totalHeapSize / 1024, int32_t(applicationSize / 1024),
                              qmoDeviceGetInt(30)};
  char message[QMO_DEBUG_MESSAGE_BYTES];
  fillNumbers(text, numbers, message, sizeof message);
  NyDebugErrorShow("%s", message);
}

}  // extern "C"
