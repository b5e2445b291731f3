// The bridge's message queue, the checks of a text to navigate to, and the modal view's
// bounds.
#include <cctype>

#include "extensions/webview/webview_internal.h"
#include "platform/kit/kit.h"

namespace quillon::webview {
namespace {

// UTF-8 to UTF-16 units; nothing when the text is not UTF-8.
std::optional<std::u16string> toUTF16(std::string_view text) {
  // Checking the whole text first is what lets the loop below take each character's length from
  // its lead byte alone and read the bytes after it without a bounds test.
  if (!platform::isValidUTF8(text)) return std::nullopt;
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // n counts the continuation bytes; the mask below keeps the lead byte's payload, 0x1F for n =
    // 1, 0x0F for 2 and 0x07 for 3.
    const size_t n = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    uint32_t cp = n == 0 ? b : b & (0x3Fu >> n);
    for (size_t k = 1; k <= n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    // Beyond 16 bits a character takes two units: U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i += n + 1;
  }
  return out;
}

// UTF-16 units to UTF-8; nothing for a surrogate without its partner.
std::optional<std::string> toUTF8(std::u16string_view units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      // The increment inside the index consumes the low half, so the loop does not meet it again
      // as a lone surrogate.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return std::nullopt;
    }
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

bool blank(char16_t c) noexcept { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Whether a drive path climbs above the drive's root.
bool climbsOut(std::string_view path) noexcept {
  int64_t depth = 0;
  size_t start = 0;
  // With start at most size(), substr cannot throw in this noexcept function; the last part sets
  // start to size() + 1, which ends the loop.
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      // Tested at each step, not on the final depth: "../a" ends at 0 but has already left the
      // root, while "a/../b" never drops below it.
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

bool equalsNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> readMessageQueue(std::string_view text) {
  // Item lengths count UTF-16 units, so the queue is cut in that form: "!2!hi !3!abc" yields "hi"
  // and "abc".
  const auto units = toUTF16(text);
  if (!units) return std::nullopt;
  const std::u16string_view q = *units;
  std::vector<std::string> messages;
  size_t at = 0;
  for (;;) {
    while (at < q.size() && blank(q[at])) ++at;
    if (at >= q.size() || q[at] != u'!') return messages;
    ++at;
    size_t digits = 0;
    uint64_t n = 0;
    for (; at < q.size() && q[at] >= u'0' && q[at] <= u'9'; ++at, ++digits) {
      n = n * 10 + uint64_t(q[at] - u'0');
      // Stopping inside the digit loop also keeps n from overflowing on a long run of digits.
      if (n > q.size()) return std::nullopt;  // longer than the whole queue
    }
    if (digits == 0 || at >= q.size() || q[at] != u'!') return std::nullopt;
    ++at;
    // at is at most q.size() here, so the subtraction cannot wrap, as adding n to at might.
    if (n > q.size() - at) return std::nullopt;
    auto message = toUTF8(q.substr(at, size_t(n)));
    // One bad item discards the messages already read as well.
    if (!message) return std::nullopt;
    messages.push_back(std::move(*message));
    at += size_t(n);
  }
}

std::string_view schemeOf(std::string_view text) noexcept {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  for (size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A digit, '+', '-' or '.' counts only after the first character, and a '/' before the colon
    // means no scheme.
    const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
  }
  return text.substr(0, colon);
}

Target classifyNavigation(std::string_view text, std::string* rest) {
  for (const auto& [prefix, target] : {std::pair{std::string_view("rom://"), Target::Bundle},
                                       std::pair{std::string_view("ram://"), Target::Documents}}) {
    if (!text.starts_with(prefix)) continue;
    const std::string_view path = text.substr(prefix.size());
    if (climbsOut(path)) return Target::Refused;
    // rest is written only for an accepted drive path; for Text and Refused it keeps its old
    // value.
    if (rest != nullptr) *rest = std::string(path);
    return target;
  }
  const std::string_view scheme = schemeOf(text);
  if (scheme.empty()) return Target::Text;  // made an http URL, or no URL at all
  for (std::string_view allowed : {"http", "https", "about"})
    if (equalsNoCase(scheme, allowed)) return Target::Text;
  return Target::Refused;
}

bool modalPressCloses(int32_t surfaceWidth, int32_t surfaceHeight, int32_t x, int32_t y) noexcept {
  constexpr int64_t kInset = 20;
  // 64-bit arithmetic keeps the subtractions below from overflowing for extreme sizes. At width
  // 640, x from 20 to 620 keeps the view open; at a width below 40 no x does.
  const int64_t px = x, py = y;
  return px < kInset || py < kInset || px > int64_t(surfaceWidth) - kInset || py > int64_t(surfaceHeight) - kInset;
}

}  // namespace quillon::webview
