// URL parsing with UTF-8 percent decoding, and the schemes installed applications open.
#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/kit/kit.h"

namespace quillon::platform {
namespace {

// Splits a URL into its parts, decodes the path and query items, and checks schemes against a
// mutex-guarded list shared by the process. Decoding goes through hexValue and then isValidUTF8,
// and a failure there makes parseURL refuse the whole text. applicationCanOpenURL builds on
// parseURL, so a malformed URL is never openable.
int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool schemeChar(char c, bool first) noexcept {
  // The character functions are undefined for negative values, which a plain char above 0x7F may
  // have.
  const auto u = static_cast<unsigned char>(c);
  if (std::isalpha(u)) return true;
  return !first && (std::isdigit(u) || c == '+' || c == '-' || c == '.');
}


std::mutex gSchemesMutex;
std::vector<std::string> gSchemes{"http", "https"};

}  // namespace

bool isValidUTF8(std::string_view text) noexcept {
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Counts the continuation bytes after the lead byte, and also indexes kMin below.
    size_t n = 0;
    uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      n = 1, cp = b & 0x1Fu;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2, cp = b & 0x0Fu;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3, cp = b & 0x07u;
    } else {
      return false;
    }
    for (size_t k = 1; k <= n; ++k) {
      if (i + k >= text.size()) return false;
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin holds the smallest code point that needs each length: C0 AF decodes to 0x2F, below
    // 0x80, so it is refused.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

std::optional<std::string> percentDecodeUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text, so "%4" at the end is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += char(hi * 16 + lo);
    i += 2;
  }
  // Checked on the whole result, because one character may span several escapes: "%C3%A9" is valid
  // only once both bytes are joined.
  if (!isValidUTF8(out)) return std::nullopt;
  return out;
}

std::optional<ParsedURL> parseURL(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (size_t i = 0; i < colon; ++i)
    if (!schemeChar(text[i], i == 0)) return std::nullopt;
  ParsedURL url;
  url.scheme = std::string(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  // The fragment is cut off before the query is looked for, so a '?' after '#' stays in the
  // fragment: "a:b#c?d" has no query.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    // Without a slash the position is npos, and substr then takes all that is left as the host.
    // The path otherwise keeps its leading slash.
    url.host = std::string(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  auto path = percentDecodeUTF8(rest);
  if (!path) return std::nullopt;
  url.path = std::move(*path);
  // A view into url.query, which must stay unchanged while the loop runs.
  std::string_view q = url.query;
  while (!q.empty()) {
    const size_t amp = q.find('&');
    const std::string_view item = q.substr(0, amp);
    const size_t eq = item.find('=');
    // Splitting comes before decoding, so an escaped '&' or '=' stays part of its name or value.
    // "a=b=c" gives "a" and "b=c"; "a" alone gives an empty value.
    auto name = percentDecodeUTF8(item.substr(0, eq));
    auto value = percentDecodeUTF8(eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1));
    if (!name || !value) return std::nullopt;
    // Skips the empty item between the separators of "a=1&&b=2".
    if (!item.empty()) url.queryItems.emplace_back(std::move(*name), std::move(*value));
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return url;
}

bool applicationCanOpenURL(std::string_view text) {
  const auto url = parseURL(text);
  if (!url) return false;
  const std::string scheme = asciiLower(url->scheme);
  std::lock_guard<std::mutex> lock(gSchemesMutex);
  return std::find(gSchemes.begin(), gSchemes.end(), scheme) != gSchemes.end();
}

void setOpenableURLSchemes(std::vector<std::string> schemes) {
  // Lookups compare a lower-cased scheme exactly, so the stored ones must be lower case too.
  for (auto& s : schemes) s = asciiLower(s);
  std::lock_guard<std::mutex> lock(gSchemesMutex);
  gSchemes = std::move(schemes);
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace quillon::platform
