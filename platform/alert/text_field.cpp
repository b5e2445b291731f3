// Text fields: typed text, deletion, the return key and the keyboard while they are first responder.
#include "platform/alert/alert.h"
#include "platform/app/app.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform {

UITextField::UITextField(Rect frame) : UIView(frame) {}

void UITextField::insertText(const std::string& text) {
  const ShouldChange hook = shouldChange_;  // the hook may replace itself
  if (hook && !hook(*this, text_.size(), 0, text)) return;
  text_ += text;
}

void UITextField::deleteBackward() {
  if (text_.empty()) return;
  size_t end = text_.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) --end;
  const ShouldChange hook = shouldChange_;
  if (hook && !hook(*this, end, text_.size() - end, std::string())) return;
  text_.erase(end);
}

void UITextField::pressReturn() {
  if (!uiThreadCheck("UITextField::pressReturn")) return;
  Notification note;
  note.name = kKeyboardReturnKeyPressedNotification;
  note.object = this;
  NotificationCenter::defaultCenter().postNotification(note);
}

void UITextField::didBecomeFirstResponder() { Keyboard::show(); }
void UITextField::didResignFirstResponder() { Keyboard::hide(); }

}  // namespace quillon::platform
