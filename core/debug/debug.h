// The debug module: debug output, the error display, the bitmap-font text printer and
// the trace, assertion and backtrace entries (which have fixed results here).
#pragma once

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/debug_numbers.h"

// The dialog kinds (qmoMessageType), the buttons (qmoErrorShowResult), the properties
// and the error callback's id are the SDK's.

// What the error display does once no debug callback has swallowed the error.
enum qmoDebugErrorMode : uint32_t {
  QMO_DEBUG_ERROR_DIALOG = 0,
  QMO_DEBUG_ERROR_IGNORE = 1,
  QMO_DEBUG_ERROR_EXIT = 2,
};

// Callback ids of the debug module (device 7).
inline constexpr int32_t QMO_DEBUG_CALLBACK_COUNT = 2;

inline constexpr int32_t QMO_DEBUG_SCALE_MAX = 40;
inline constexpr int32_t QMO_DEBUG_GLYPH_WIDTH = 6;   // advance per character at scale 1
inline constexpr int32_t QMO_DEBUG_LINE_HEIGHT = 9;   // advance per line at scale 1
inline constexpr size_t QMO_DEBUG_MESSAGE_BYTES = 2048;

// The debug module globals (globals number 15). Error texts are formatted in a buffer
// of each call, so no message buffer is shared here.
struct qmoDebugGlobals {
  std::atomic<uint8_t> showing;        // an error display is in progress (re-entry guard)
  std::atomic<uint32_t> errorMode;     // qmoDebugErrorMode
  // Automatic quit: the configured time in ms (0 none). The loader adds the runtime
  // clock to it when the hosted program starts and sets deadlineArmed; the yield
  // requests a quit once that time has come and sets it back to 0.
  int32_t quitAfterTime;
  uint8_t deadlineArmed;
  uint16_t textScale;   // 1..40
  uint16_t cellWidth;   // 6 x text scale
  uint16_t cellHeight;  // 9 x text scale
};
static_assert(offsetof(qmoDebugGlobals, showing) == 0 && offsetof(qmoDebugGlobals, errorMode) == 4);
static_assert(offsetof(qmoDebugGlobals, quitAfterTime) == 8 && offsetof(qmoDebugGlobals, deadlineArmed) == 12);
static_assert(offsetof(qmoDebugGlobals, textScale) == 14 && offsetof(qmoDebugGlobals, cellWidth) == 16);
static_assert(offsetof(qmoDebugGlobals, cellHeight) == 18 && sizeof(qmoDebugGlobals) == 20);

extern qmoDebugGlobals g_qmoDebugGlobals;

// The printer's font: 128 glyphs of 7 row bytes (bit 0 the leftmost column).
inline constexpr size_t QMO_DEBUG_FONT_BYTES = 128 * 7;
extern const std::array<uint8_t, QMO_DEBUG_FONT_BYTES> g_FontBasicData;

extern "C" {

// ---- Offered to the hosted program ------------------------------------------------

// Writes one line to the system log (a newline is added when missing; lines are
// cut to 510 characters; nothing is written inside the runtime's own calls).
void qmoDebugOutputString(const char* text) noexcept;
// Draws text into the application surface with its top-left corner at (x, y) pixels.
void qmoDebugPrint(int32_t x, int32_t y, const char* text, int32_t wrap) noexcept;
// Tells the user about an error: the debug callback (7, 1) first, then by the error
// mode the process ends, the error is ignored or a dialog asks. Returns the button.
int32_t qmoDebugErrorShow(qmoMessageType type, const char* text) noexcept;
// Assertions are never shown: 0 (Continue).
int32_t qmoDebugAssertShow(qmoMessageType type, const char* text) noexcept;
uint8_t qmoDebugIsDebuggerPresent() noexcept;

// Tracing: accepted and ignored.
void qmoDebugTraceLine(uint32_t channel, const char* format, ...) noexcept;
uint8_t qmoDebugTraceChannelSwitch(uint32_t channel) noexcept;
void qmoDebugTraceChannelOverride(uint32_t channel) noexcept;
void qmoDebugTraceChannelOverrideReset() noexcept;
void qmoDebugTraceFlush() noexcept;
void qmoDebugTraceClearFile() noexcept;

int32_t qmoDebugGetInt(int32_t property) noexcept;
qmoResult qmoDebugSetInt(int32_t property, int32_t value) noexcept;
qmoResult qmoDebugRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept;
qmoResult qmoDebugUnRegister(int32_t callbackId, qmoCallback fn) noexcept;
int32_t qmoDebugGetError() noexcept;
const char* qmoDebugGetErrorString() noexcept;

// ---- Offered through the test-hook extension (not supported) ----------------------

int32_t qmoDebugBacktrace(void** frames, int32_t count) noexcept;          // 0
char** qmoDebugBacktraceSymbols(void* const* frames, int32_t count) noexcept;  // null
int32_t qmoDebugBacktraceSymbolsFree(char** symbols) noexcept;              // 1
int32_t qmoDebugSignalAction(int32_t signal, void* action) noexcept;        // 1
int32_t qmoDebugSignalStack(void* stack, int32_t size) noexcept;            // 1
int32_t qmoExtTestSetBacktraceCallback(void* callback) noexcept;            // 1

// ---- The runtime's own ---------------------------------------------------------------

// Shows an error dialog and waits for its answer (qmoErrorShowResult). The shell hands
// its own down at launch; without one an error in dialog mode goes to the system log and
// the answer is Continue.
using qmoDebugErrorPresenter = uint32_t (*)(int32_t type, const char* text, int32_t titleKind) noexcept;
void qmoDebugSetErrorPresenter(qmoDebugErrorPresenter presenter) noexcept;

qmoResult qmoDebugInit() noexcept;
void qmoDebugTerminate() noexcept;
// Reads SysErrorDontStop, SysQuitAfterTime and AutoStop (section "QMO").
void qmoDebugReadConfig() noexcept;

void qmoDebugOutputPrintf(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

// The runtime's one way of telling the user about a problem: formats into a
// 2,048-byte buffer of its own and shows it with message type 0. Returns the button.
int32_t NyDebugErrorShow(const char* format, ...) noexcept;

// The error dialog's title; the dialog asks with kind 0.
const char* qmoDebugGetErrorTitle(int32_t kind) noexcept;

// Text layout with the printer's line-breaking rule, width in characters.
int32_t CountLines(const char* text, int32_t width) noexcept;
// Copies line n (0-based) into out (width + 1 bytes); out is untouched when the
// text has fewer lines.
void DebugPrintGetLine(const char* text, int32_t n, char* out, int32_t width) noexcept;

uint8_t NyDebugTraceChannelSwitch(uint32_t channel) noexcept;
void NyDebugTraceChannelOverride(uint32_t channel) noexcept;
void NyDebugTraceChannelOverrideReset() noexcept;
void NyDebugClearConfigCache() noexcept;

}  // extern "C"
