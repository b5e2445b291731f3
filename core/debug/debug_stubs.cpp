// Entries of the interface with fixed results: assertions are never shown, there is
// no debugger, tracing is off and backtraces are not supported.
#include "core/debug/debug.h"

extern "C" {

// Gives callers constant answers and changes no state, so none of these calls has to be paired or
// ordered with another. The qmoDebug channel functions forward to their NyDebug counterparts,
// which keeps the answer for both names in one place.
int32_t qmoDebugAssertShow(qmoMessageType, const char*) noexcept { return 0; }
uint8_t qmoDebugIsDebuggerPresent() noexcept { return 0; }

uint8_t NyDebugTraceChannelSwitch(uint32_t) noexcept { return 0; }
void NyDebugTraceChannelOverride(uint32_t) noexcept {}
void NyDebugTraceChannelOverrideReset() noexcept {}
void NyDebugClearConfigCache() noexcept {}

void qmoDebugTraceLine(uint32_t, const char*, ...) noexcept {}
uint8_t qmoDebugTraceChannelSwitch(uint32_t channel) noexcept { return NyDebugTraceChannelSwitch(channel); }
void qmoDebugTraceChannelOverride(uint32_t channel) noexcept { NyDebugTraceChannelOverride(channel); }
void qmoDebugTraceChannelOverrideReset() noexcept { NyDebugTraceChannelOverrideReset(); }
void qmoDebugTraceFlush() noexcept {}
void qmoDebugTraceClearFile() noexcept {}

// Zero frames are reported and the caller's buffer is left unwritten, so its contents must not be
// read.
int32_t qmoDebugBacktrace(void**, int32_t) noexcept { return 0; }
char** qmoDebugBacktraceSymbols(void* const*, int32_t) noexcept { return nullptr; }
// Nothing is released here, which matches qmoDebugBacktraceSymbols handing out null.
int32_t qmoDebugBacktraceSymbolsFree(char**) noexcept { return 1; }
int32_t qmoDebugSignalAction(int32_t, void*) noexcept { return 1; }
int32_t qmoDebugSignalStack(void*, int32_t) noexcept { return 1; }
int32_t qmoExtTestSetBacktraceCallback(void*) noexcept { return 1; }

}  // extern "C"
