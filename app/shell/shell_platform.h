// The application shell's platform half: the error dialog and the text prompt as the
// runtime's entries reach them.
#pragma once

#include <cstdint>

extern "C" {

// The error dialog: shows it on the UI thread and yields until it is answered; returns
// the button (qmoErrorShowResult). On a thread that cannot yield (the UI thread, a
// thread without a runtime thread record) or before the shell has launched, the error
// goes to the system log and the answer is Continue.
uint32_t qmoDebugDisplayError_platform(int32_t type, const char* text, int32_t titleKind) noexcept;
// The text prompt ("qmoOSReadString") on the UI thread: the answer as UTF-8, valid until
// the next prompt, or NULL when it was cancelled.
const char* qmoOSReadStringUTF8_platform(const char* prompt, const char* defaultText, uint32_t flags) noexcept;

}  // extern "C"
