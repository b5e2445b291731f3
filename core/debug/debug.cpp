// The debug module's start and stop, its settings and properties, debug output and the error display.
#include "core/debug/debug.h"

#include <algorithm>
#include <cstdio>

#include "base/ny/ny.h"
#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "core/format/format.h"
#include "core/seam/seams.h"
#include "core/thread/thread.h"
#include "platform/log/log.h"

// Holds the debug module's state and decides what happens to log text and to errors. An error goes
// first to the registered debug callback; if that does not swallow it, the configured mode ignores
// it, ends the process or hands it to the presenter, with the system log as fallback. Settings
// read by qmoDebugReadConfig and the text scale live in this one global, which the text printer
// also reads. qmoDebugInit has to run before the configuration is read.
qmoDebugGlobals g_qmoDebugGlobals;

namespace {

constexpr size_t kLineBuffer = 512;
// The terminator is included, so formatted output keeps at most 254 characters.
constexpr size_t kPrintfLimit = 255;

qmoDebugGlobals& G() noexcept { return g_qmoDebugGlobals; }

// The cell sizes are derived here so that they stay in step with the scale: 3 gives 18 by 27. The
// upper limit of 40 gives 240 by 360, well within 16 bits.
void setScale(int32_t scale) noexcept {
  scale = std::clamp<int32_t>(scale, 1, QMO_DEBUG_SCALE_MAX);
  G().textScale = uint16_t(scale);
  G().cellWidth = uint16_t(QMO_DEBUG_GLYPH_WIDTH * scale);
  G().cellHeight = uint16_t(QMO_DEBUG_LINE_HEIGHT * scale);
}

void propertyError() noexcept { qmoErrorSet_internal(QMO_DEVICE_DEBUG, QMO_ERR_PARAM, 1); }

// The release store and acquire load make whatever was set up before a presenter was installed
// visible to the thread that calls it. Null selects the log.
std::atomic<qmoDebugErrorPresenter> gPresenter{nullptr};

uint32_t presentError(int32_t type, const char* text) noexcept {
  if (qmoDebugErrorPresenter presenter = gPresenter.load(std::memory_order_acquire))
    return presenter(type, text, 0);
  quillon::platform::logWrite(text);
  return QMO_ERROR_SHOW_CONTINUE;
}

}  // namespace

void qmoDebugSetErrorPresenter(qmoDebugErrorPresenter presenter) noexcept {
  gPresenter.store(presenter, std::memory_order_release);
}

extern "C" {

qmoResult qmoDebugInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_DEBUG, &g_qmoDebugGlobals, sizeof g_qmoDebugGlobals);
  setScale(1);
  return QMO_SUCCESS;
}

void qmoDebugTerminate() noexcept { qmoFreeGlobals(QMO_GLOBALS_DEBUG, &g_qmoDebugGlobals, sizeof g_qmoDebugGlobals); }

void qmoDebugReadConfig() noexcept {
  uint32_t mode = QMO_DEBUG_ERROR_DIALOG;
  const int32_t dontStop = qmoConfigGet("SysErrorDontStop", -1);
  // A missing setting reads as -1 and means ignore, so the dialog mode needs an explicit other
  // value such as 0.
  if (dontStop == 1 || dontStop == -1) mode = QMO_DEBUG_ERROR_IGNORE;
  int32_t quitAfter = qmoConfigGet("SysQuitAfterTime", -1);
  const int32_t autoStop = qmoConfigGet("AutoStop", -1);
  // The larger value wins: -1 with an AutoStop of 5000 gives 5000. Only when both are negative is
  // the quit time left alone.
  if (quitAfter <= autoStop) quitAfter = autoStop;
  if (quitAfter >= 0) {
    G().quitAfterTime = quitAfter;
    // A timed run ends on an error instead of waiting for an answer to a dialog. Ignore mode is
    // kept.
    if (mode == QMO_DEBUG_ERROR_DIALOG) mode = QMO_DEBUG_ERROR_EXIT;
  }
  G().errorMode.store(mode, std::memory_order_relaxed);
  // Read for completeness: assertions are never shown.
  (void)qmoConfigGetBool("SysAssertDontStop", 0);
  (void)qmoConfigGetBool("AssertDontStop", 0);
}

void qmoDebugOutputString(const char* text) noexcept {
  if (text == nullptr) return;
  if (const qmoDeviceTLS* tls = qmoDeviceGetTLS(); tls != nullptr && tls->internalCallDepth != 0) return;
  const size_t len = NyStrlen(text);
  // The length test keeps an empty text from reading before its start; it is written as a lone
  // newline. Text already ending in a newline is passed on uncopied and uncut.
  if (len > 0 && text[len - 1] == '\n') {
    qmoDebugOutputString_platform(text);
    return;
  }
  char line[kLineBuffer];
  // Two bytes stay free for the newline and the terminator.
  const size_t keep = std::min(len, kLineBuffer - 2);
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

int32_t qmoDebugErrorShow(qmoMessageType type, const char* text) noexcept {
  // Also stops errors raised by callbacks served while a dialog waits.
  if (G().showing.exchange(1, std::memory_order_acq_rel) != 0) return 0;
  int32_t result = 0;
  bool swallowed = false;
  if (qmoThreadGetCurrent_internal() != nullptr) {
    // Starts at 1 so that the error counts as swallowed only if the notification succeeds and sets
    // this to 0.
    int32_t last = 1;
    swallowed = qmoCallbacksNotifyNow(QMO_DEVICE_DEBUG, QMO_DEBUG_CALLBACK_ERROR,
                                                       const_cast<char*>(text), &last) == QMO_SUCCESS &&
                last == 0;
  }
  if (!swallowed) {
    const uint32_t mode = G().errorMode.load(std::memory_order_relaxed);
    if (mode == QMO_DEBUG_ERROR_EXIT) {
      qmoDeviceExitInsideCall(1);
    } else if (mode == QMO_DEBUG_ERROR_DIALOG) {
      result = int32_t(presentError(type, text != nullptr ? text : "<null text pointer>"));
    }
  }
  G().showing.store(0, std::memory_order_release);
  return result;
}

int32_t NyDebugErrorShow(const char* format, ...) noexcept {
  if (format == nullptr || format[0] == '\0') return qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "Error");
  // A buffer of this call: callers on different threads, or a callback raising an
  // error of its own, must not overwrite a text still being shown.
  char message[QMO_DEBUG_MESSAGE_BYTES] = {};
  va_list args;
  va_start(args, format);
  // One byte less than the buffer is offered, so the last byte keeps its initial zero and the text
  // stays terminated.
  NyVsnprintf(message, QMO_DEBUG_MESSAGE_BYTES - 1, format, args);
  va_end(args);
  return qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, message);
}

const char* qmoDebugGetErrorTitle(int32_t) noexcept { return "Error (Quillon v8.4.0 [475431])"; }

int32_t qmoDebugGetInt(int32_t property) noexcept {
  switch (property) {
    case 0:
    case 1:
    case 2:
    case 3:
      return 0;
    case QMO_DEBUG_TEXT_SCALE:
      return G().textScale;
    case QMO_DEBUG_CELL_WIDTH:
      return G().cellWidth;
    case QMO_DEBUG_CELL_HEIGHT:
      return G().cellHeight;
    default:
      propertyError();
      return -1;
  }
}

// Properties 0 to 2 are accepted without effect. The scale is clamped, not refused: 0 becomes 1
// and 100 becomes 40, both with success. The cell sizes can be read but not set, as they follow
// the scale.
qmoResult qmoDebugSetInt(int32_t property, int32_t value) noexcept {
  switch (property) {
    case 0:
    case 1:
    case 2:
      return QMO_SUCCESS;
    case QMO_DEBUG_TEXT_SCALE:
      setScale(value);
      return QMO_SUCCESS;
    default:
      propertyError();
      return QMO_FAILURE;
  }
}

qmoResult qmoDebugRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept {
  return qmoCallbacksRegister(QMO_DEVICE_DEBUG, QMO_DEBUG_CALLBACK_COUNT, callbackId, fn, userData, 0);
}

qmoResult qmoDebugUnRegister(int32_t callbackId, qmoCallback fn) noexcept {
  return qmoCallbacksUnRegister(QMO_DEVICE_DEBUG, QMO_DEBUG_CALLBACK_COUNT, callbackId, fn, nullptr);
}

// Reads the error kept for the debug device, the one under which propertyError records a bad
// property.
int32_t qmoDebugGetError() noexcept { return qmoErrorGet(QMO_DEVICE_DEBUG); }
const char* qmoDebugGetErrorString() noexcept { return qmoErrorGetString(QMO_DEVICE_DEBUG); }

}  // extern "C"
