// The system log of the stand-in: every entry goes to standard error and to a
// capture that tests read.
#pragma once

#include <string>
#include <vector>

namespace quillon::platform {

// Writes one log entry (a line feed is added when the text has none).
void logWrite(const char* text) noexcept;

// Tests: what was logged since the last clear; whether entries also reach stderr.
std::string logCaptured();
// The same, one entry each, as written.
std::vector<std::string> logCapturedEntries();
void logClearCapture() noexcept;
void logSetEcho(bool toStderr) noexcept;

}  // namespace quillon::platform
