// The system log of the stand-in: every entry goes to standard error and to a
// capture that tests read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform {

// Writes one log entry (a line feed is added when the text has none).
void logWrite(const char* text) noexcept;

// Text from outside (a script, the command line) as a message shows it, so that junk
// neither garbles the terminal nor fills the screen: each byte that is not printable
// ASCII as \xHH (two lowercase hex digits), a quote or a backslash after a backslash;
// only its first `most` bytes, then "..." when it is longer.
std::string logEscaped(std::string_view text, size_t most = std::string_view::npos);
// The same in double quotes, cut after 32 bytes: a word or a string of a script.
std::string logQuoted(std::string_view text);

// Tests: what was logged since the last clear; whether entries also reach stderr.
std::string logCaptured();
// The same, one entry each, as written.
std::vector<std::string> logCapturedEntries();
void logClearCapture() noexcept;
void logSetEcho(bool toStderr) noexcept;

}  // namespace quillon::platform
