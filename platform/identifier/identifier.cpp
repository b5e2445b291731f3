// The identifier generator: a hash of the machine id and the application, or a kept UUID.
#include "platform/identifier/identifier.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "platform/sandbox/sandbox.h"

namespace quillon::platform {

namespace {

// Makes a UUID-shaped identifier that stays the same from call to call. An override wins when one
// is set; otherwise the first machine-id file with a non-empty first line is joined with the
// application and hashed twice from different seeds, which gives the two 64-bit halves of the
// text. Without such a file, a random UUID is kept in the data folder. When none can be had, the
// answer is an empty string, not an exception.
uint64_t fnv1a(const std::string& text, uint64_t seed) noexcept {
  uint64_t h = seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// The fields take 8, 4, 4, 4 and 12 digits, which with four dashes and the terminator fill the 37
// bytes. A high half of 0x0123456789ABCDEF prints as 01234567-89AB-CDEF.
std::string asUUID(uint64_t high, uint64_t low) {
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", unsigned(high >> 32), unsigned(high >> 16 & 0xFFFF),
                unsigned(high & 0xFFFF), unsigned(low >> 48), (unsigned long long)(low & 0xFFFFFFFFFFFFULL));
  return text;
}

std::string firstLine(const std::string& path) {
  std::string line;
  if (!readWholeFile(path, line, 4096)) return {};
  // Without a newline, find gives npos and the minimum keeps the whole text.
  line.resize(std::min(line.find('\n'), line.size()));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// A random UUID, written once: when two processes race, the first file made wins and
// both read it back.
std::string keptUUID(const std::string& dataFolder) {
  if (dataFolder.empty()) return {};
  const std::string path = dataFolder + "/device-identifier";
  std::string kept = firstLine(path);
  if (kept.size() == 36) return kept;
  uint64_t random[2] = {};
  if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return {};
  const std::string made = asUUID(random[0], random[1]);
  const std::string temporary = path + ".new." + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << made << "\n";
    if (!out.flush()) return {};
  }
  // link fails when the path exists, so a file made meanwhile by another process is not
  // overwritten; the text was flushed before, so it appears under its final name complete.
  const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
  ::unlink(temporary.c_str());
  if (linked) return made;
  kept = firstLine(path);
  return kept.size() == 36 ? kept : std::string();
}

}  // namespace

std::string identifierFrom(const std::vector<std::string>& machineIdFiles, const std::string& application,
                           const std::string& dataFolder) noexcept {
  try {
    for (const std::string& file : machineIdFiles) {
      const std::string id = firstLine(file);
      if (id.empty()) continue;
      // The id holds no newline, so id "a" with "bc" and id "ab" with "c" hash different texts.
      const std::string both = id + '\n' + application;
      return asUUID(fnv1a(both, 0xcbf29ce484222325ULL), fnv1a(both, 0x84222325cbf29ce4ULL));
    }
    return keptUUID(dataFolder);
  } catch (...) {
    return {};
  }
}

namespace {
std::mutex gOverrideMutex;
std::string gOverride;
}  // namespace

void setIdentifierForVendor(const std::string& identifier) {
  std::lock_guard lock(gOverrideMutex);
  gOverride = identifier;
}

std::string identifierForVendor() noexcept {
  try {
    {
      // The lock ends with this block, so the machine-id files are not read under it.
      std::lock_guard lock(gOverrideMutex);
      if (!gOverride.empty()) return gOverride;
    }
    return identifierFrom({"/etc/machine-id", "/var/lib/dbus/machine-id"}, executablePath(),
                          Sandbox::current().homePath());
  } catch (...) {
    return {};
  }
}

}  // namespace quillon::platform
