// The page table tests script, and the URL texts of files and origins.
#include <cctype>

#include "platform/kit/kit.h"
#include "platform/webengine/webengine.h"

namespace quillon::platform {
namespace {

// Keeps the scripted pages by exact URL text under one lock, and converts between paths, file URLs
// and origins.
std::mutex gPagesMutex;
std::map<std::string, WebPage>& pages() {
  static std::map<std::string, WebPage> table;
  return table;
}


}  // namespace

void webPageSet(const std::string& url, WebPage page) {
  std::lock_guard<std::mutex> lock(gPagesMutex);
  pages()[url] = std::move(page);
}

void webPagesClear() {
  std::lock_guard<std::mutex> lock(gPagesMutex);
  pages().clear();
}

// Hands out a copy, which stays valid after the lock is released and the table changes.
std::optional<WebPage> webPageFind(const std::string& url) {
  std::lock_guard<std::mutex> lock(gPagesMutex);
  const auto it = pages().find(url);
  if (it == pages().end()) return std::nullopt;
  return it->second;
}

std::string fileURLForPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (char c : path) {
    // A negative char would be invalid for isalnum and would index outside kHex.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      url += c;
    } else {
      // Escapes byte by byte: a space (0x20) becomes %20, and a two-byte UTF-8 letter becomes two
      // escapes.
      url += '%';
      url += kHex[u >> 4];
      url += kHex[u & 15];
    }
  }
  return url;
}

std::string pathOfFileURL(const std::string& url) {
  const auto parsed = parseURL(url);
  // A file URL that names a host gives an empty path, as does any other scheme.
  if (!parsed || asciiLower(parsed->scheme) != "file" || !parsed->host.empty()) return {};
  return parsed->path;
}

std::string originOfURL(const std::string& url) {
  const auto parsed = parseURL(url);
  if (!parsed) return {};
  return asciiLower(parsed->scheme) + "://" + asciiLower(parsed->host);
}

}  // namespace quillon::platform
