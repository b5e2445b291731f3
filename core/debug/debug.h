// Debug output and the error display.
#pragma once

#include <cstdarg>
#include <cstdint>

extern "C" {

// Writes one line to the system log (a newline is added when missing; lines are
// cut to 510 characters; nothing is written inside the runtime's own calls).
void qmoDebugOutputString(const char* text) noexcept;
void qmoDebugOutputPrintf(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

// The runtime's one way of telling the user about a problem: formats into a
// 2,048-byte buffer and shows it with message type 0. Returns the button.
int32_t NyDebugErrorShow(const char* format, ...) noexcept;

}  // extern "C"
