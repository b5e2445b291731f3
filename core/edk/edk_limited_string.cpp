// getLimitedUTF8CString:maxLength: of the string category LimitedExtension.
#include <algorithm>
#include <cstring>

#include "core/edk/edk.h"

namespace {

// getCString:maxLength:encoding: with UTF-8: the text and its zero into at most
// maxLength bytes; false when it does not fit or holds an unpaired surrogate.
bool getCString(std::u16string_view text, char* buffer, int64_t maxLength) noexcept {
  int64_t used = 0;
  auto put = [&](uint32_t byte) {
    if (used >= maxLength - 1) return false;
    buffer[used++] = char(uint8_t(byte));
    return true;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c > 0xDBFF || i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[++i]) - 0xDC00);
    }
    bool ok;
    if (c < 0x80) {
      ok = put(c);
    } else if (c < 0x800) {
      ok = maxLength - 1 - used >= 2 && put(0xC0 | c >> 6) && put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      ok = maxLength - 1 - used >= 3 && put(0xE0 | c >> 12) && put(0x80 | (c >> 6 & 0x3F)) && put(0x80 | (c & 0x3F));
    } else {
      ok = maxLength - 1 - used >= 4 && put(0xF0 | c >> 18) && put(0x80 | (c >> 12 & 0x3F)) &&
           put(0x80 | (c >> 6 & 0x3F)) && put(0x80 | (c & 0x3F));
    }
    if (!ok) return false;
  }
  buffer[used] = '\0';
  return true;
}

}  // namespace

bool getLimitedUTF8CStringMaxLength(std::u16string_view text, char* buffer, int64_t maxLength) noexcept {
  if (maxLength < 1 || buffer == nullptr) return false;
  if (getCString(text, buffer, maxLength)) return true;
  const std::u16string_view cut = text.substr(0, size_t(std::min<int64_t>(maxLength - 1, int64_t(text.size()))));
  if (!getCString(cut, buffer, maxLength)) buffer[0] = '\0';
  return false;
}

bool qmoEdkCopyUTF8Cut(std::string_view text, char* buffer, size_t size) noexcept {
  if (buffer == nullptr || size == 0) return false;
  size_t length = std::min(text.size(), size - 1);
  // Never end inside a character: back off its continuation bytes and its lead byte.
  if (length < text.size()) {
    while (length > 0 && (uint8_t(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return length == text.size();
}
