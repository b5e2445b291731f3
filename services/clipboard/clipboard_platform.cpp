// The clipboard over the stand-in's general pasteboard.
#include "services/clipboard/clipboard_platform.h"

#include "core/edk/edk.h"
#include "platform/pasteboard/pasteboard.h"

namespace pf = quillon::platform;

extern "C" {

// Works directly on the general pasteboard for the clipboard entries. Exceptions raised inside the
// try blocks become a failure or 0, because one leaving a noexcept function would end the process.
qmoResult qmoClipboardSetText_platform(const char* text) noexcept {
  if (text == nullptr) return QMO_FAILURE;
  try {
    pf::UIPasteboard::generalPasteboard().setString(text);
  } catch (...) {
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

// Returns the size needed, not the size stored: "abc" answers 4 even with a null buffer.
int32_t qmoClipboardGetText_platform(char* buffer, int32_t size) noexcept {
  pf::UIPasteboard& board = pf::UIPasteboard::generalPasteboard();
  try {
    if (!board.containsStrings()) return 0;
    const std::string text = board.string();
    if (buffer != nullptr && size > 0) qmoEdkCopyUTF8Cut(text, buffer, size_t(size));
    return text.empty() ? 0 : int32_t(text.size() + 1);  // the empty text is stored, yet needs 0
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
