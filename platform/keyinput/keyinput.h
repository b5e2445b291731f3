// A view that takes typing while it is the first responder: inserted text, backspaces
// and the end of a dictation, with the keyboard type it asks for. Becoming the first
// responder brings the soft keyboard up; resigning takes it down. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/view/view.h"

namespace quillon::platform {

enum : int32_t { kAutocorrectionDefault = 0, kAutocorrectionNo = 1 };
enum : int32_t { kAutocapitalizationNone = 0 };

class UIKeyInputView : public UIView {
 public:
  explicit UIKeyInputView(Rect frame = {}) : UIView(frame) {}

  bool canBecomeFirstResponder() const override { return true; }
  virtual bool hasText() const { return false; }
  // The end of a dictation, and a dictation that was not understood.
  virtual void dictationRecordingDidEnd() {}
  virtual void dictationRecognitionFailed() {}

  int32_t keyboardType() const noexcept { return keyboardType_; }
  void setKeyboardType(int32_t type) noexcept { keyboardType_ = type; }
  int32_t autocorrectionType() const noexcept { return autocorrectionType_; }
  void setAutocorrectionType(int32_t type) noexcept { autocorrectionType_ = type; }
  int32_t autocapitalizationType() const noexcept { return autocapitalizationType_; }
  void setAutocapitalizationType(int32_t type) noexcept { autocapitalizationType_ = type; }

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  int32_t keyboardType_ = 0;
  int32_t autocorrectionType_ = kAutocorrectionDefault;
  int32_t autocapitalizationType_ = 2;
};

// UTF-8 text as UTF-16 units; a malformed byte gives U+FFFD.
std::u16string utf16Of(const std::string& text);

}  // namespace quillon::platform
