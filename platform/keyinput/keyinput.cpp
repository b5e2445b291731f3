// The key-input view: the soft keyboard follows its first-responder state; and the
// UTF-16 units of typed text.
#include "platform/keyinput/keyinput.h"

#include "platform/alert/alert.h"

namespace quillon::platform {

// Ties the soft keyboard to the view's two responder hooks, and separately turns text into UTF-16
// in one stateless pass: a sequence is decoded to a code point, then written as one unit, or as
// two above U+FFFF.
void UIKeyInputView::didBecomeFirstResponder() { Keyboard::show(); }
void UIKeyInputView::didResignFirstResponder() { Keyboard::hide(); }

std::u16string utf16Of(const std::string& text) {
  std::u16string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len > 1) {
      if (i + len > n) {
        len = 1;
      } else {
        // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
        cp = b & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
          if ((s[i + k] & 0xC0) != 0x80) {
            cp = 0xFFFD;
            // Only the lead byte is consumed, so the byte that broke the sequence starts afresh:
            // E2 41 gives U+FFFD, then 'A'.
            len = 1;
            break;
          }
          cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (len > 1 && (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) cp = 0xFFFD;
      }
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, giving D83D and DE00.
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += len;
  }
  return out;
}

}  // namespace quillon::platform
