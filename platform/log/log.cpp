// The system log: entries echoed to standard error and kept in a bounded capture for tests.
#include "platform/log/log.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace quillon::platform {
namespace {

// The capture keeps the most recent output only, so a long run cannot grow it without bound.
constexpr size_t kCaptureLimit = 1u << 20;
constexpr size_t kEntryLimit = 1024;

std::mutex gCaptureMutex;
std::string gCapture;
std::vector<std::string> gEntries;
std::atomic<bool> gEcho{true};

void writeAll(int fd, const char* data, size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
}

// The entry and its line feed in one write, so that entries of different threads never
// interleave (a write to a pipe is whole up to PIPE_BUF bytes); a short entry is put
// together on the stack.
void echo(const char* text, size_t len, bool addNewline) noexcept {
  if (!addNewline) {
    writeAll(STDERR_FILENO, text, len);
    return;
  }
  char small[512];
  char* line = len < sizeof small ? small : static_cast<char*>(std::malloc(len + 1));
  if (line == nullptr) {
    // No room to put the line together: still one write, without its line feed.
    writeAll(STDERR_FILENO, text, len);
    return;
  }
  std::memcpy(line, text, len);
  line[len] = '\n';
  writeAll(STDERR_FILENO, line, len + 1);
  if (line != small) std::free(line);
}

}  // namespace

void logWrite(const char* text) noexcept {
  if (text == nullptr) return;
  const size_t len = std::strlen(text);
  const bool addNewline = len == 0 || text[len - 1] != '\n';
  if (gEcho.load(std::memory_order_relaxed)) echo(text, len, addNewline);
  try {
    std::lock_guard<std::mutex> lock(gCaptureMutex);
    gCapture.append(text, len);
    if (addNewline) gCapture.push_back('\n');
    if (gCapture.size() > kCaptureLimit) gCapture.erase(0, gCapture.size() - kCaptureLimit / 2);
    if (gEntries.size() >= kEntryLimit) gEntries.erase(gEntries.begin(), gEntries.begin() + kEntryLimit / 2);
    gEntries.emplace_back(text, len);
  } catch (...) {
    // Out of memory while capturing: the entry still reached stderr.
  }
}

std::string logCaptured() {
  std::lock_guard<std::mutex> lock(gCaptureMutex);
  return gCapture;
}

std::vector<std::string> logCapturedEntries() {
  std::lock_guard<std::mutex> lock(gCaptureMutex);
  return gEntries;
}

void logClearCapture() noexcept {
  std::lock_guard<std::mutex> lock(gCaptureMutex);
  gCapture.clear();
  gEntries.clear();
}

void logSetEcho(bool toStderr) noexcept { gEcho.store(toStderr, std::memory_order_relaxed); }

std::string logEscaped(std::string_view text, size_t most) {
  std::string out;
  for (size_t i = 0; i < text.size() && i < most; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (text.size() > most) out += "...";
  return out;
}

std::string logQuoted(std::string_view text) {
  constexpr size_t kShown = 32;
  return '"' + logEscaped(text, kShown) + '"';
}

}  // namespace quillon::platform
