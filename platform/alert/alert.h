// Alerts, text fields and the soft keyboard of the platform stand-in.
// Every alert shown is logged. An alert that nobody answers gets its cancel button
// (or its only one; otherwise its first) after the alert time-out, with a log line,
// so a headless run never waits for a person. Tests and scripts answer through the
// functions at the end, or set the time-out (0 answers at once).
// All of it is UI-thread only, except alertSetTimeout, alertTimeout and alertShownCount.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/view/view.h"

namespace quillon::platform {

enum : int32_t {
  kKeyboardTypeDefault = 0,
  kKeyboardTypeNumbersAndPunctuation = 2,
  kKeyboardTypeURL = 3,
  kKeyboardTypeNumberPad = 4,
  kKeyboardTypeEmailAddress = 7
};
enum : int32_t { kKeyboardAppearanceDefault = 0, kKeyboardAppearanceDark = 1, kKeyboardAppearanceAlert = 1 };
enum : int32_t { kAutocorrectionTypeDefault = 0, kAutocorrectionTypeNo = 1, kAutocorrectionTypeYes = 2 };
enum : int32_t { kReturnKeyDefault = 0, kReturnKeyDone = 9 };

// A one-line text field. As first responder it brings the soft keyboard up; resigning
// takes it down. Return posts kKeyboardReturnKeyPressedNotification with the field.
class UITextField : public UIView {
 public:
  explicit UITextField(Rect frame = {});
  const std::string& text() const noexcept { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  bool hasText() const noexcept { return !text_.empty(); }
  bool isSecureTextEntry() const noexcept { return secure_; }
  void setSecureTextEntry(bool on) noexcept { secure_ = on; }
  int32_t keyboardType() const noexcept { return keyboardType_; }
  void setKeyboardType(int32_t type) noexcept { keyboardType_ = type; }
  int32_t returnKeyType() const noexcept { return returnKeyType_; }
  void setReturnKeyType(int32_t type) noexcept { returnKeyType_ = type; }
  int32_t keyboardAppearance() const noexcept { return keyboardAppearance_; }
  void setKeyboardAppearance(int32_t appearance) noexcept { keyboardAppearance_ = appearance; }
  int32_t autocorrectionType() const noexcept { return autocorrectionType_; }
  void setAutocorrectionType(int32_t type) noexcept { autocorrectionType_ = type; }
  // Asked before typed or pasted text, or a deletion, changes the text: the byte range
  // replaced and its replacement; false refuses the change. The delegate's hook.
  using ShouldChange = std::function<bool(UITextField& field, size_t location, size_t length, const std::string& replacement)>;
  void setShouldChangeCharacters(ShouldChange hook) { shouldChange_ = std::move(hook); }

  bool canBecomeFirstResponder() const override { return true; }
  void insertText(const std::string& text) override;  // typed or pasted
  void deleteBackward() override;  // one UTF-8 character
  void pressReturn();

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  std::string text_;
  bool secure_ = false;
  int32_t keyboardType_ = kKeyboardTypeDefault;
  int32_t returnKeyType_ = kReturnKeyDefault;
  int32_t keyboardAppearance_ = kKeyboardAppearanceDefault;
  int32_t autocorrectionType_ = kAutocorrectionTypeDefault;
  ShouldChange shouldChange_;
};

// The soft keyboard. Show and hide post the will-show or will-hide notification, the
// frame-change notification and then the did-show or did-hide notification on the UI
// loop, with the frames in screen points.
class Keyboard {
 public:
  static void show();
  static void hide();
  static bool isVisible() noexcept;
  static Rect frame() noexcept;  // where it is, or would be when shown
};

enum class UIAlertActionStyle : int32_t { Default = 0, Cancel = 1, Destructive = 2 };

class UIAlertAction {
 public:
  using Handler = std::function<void(UIAlertAction&)>;
  static std::shared_ptr<UIAlertAction> actionWithTitleStyleHandler(std::string title, UIAlertActionStyle style,
                                                                    Handler handler);
  const std::string& title() const noexcept { return title_; }
  UIAlertActionStyle style() const noexcept { return style_; }
  UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler)
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

 private:
  friend class UIAlertController;
  std::string title_;
  UIAlertActionStyle style_;
  Handler handler_;
};

enum class UIAlertControllerStyle : int32_t { ActionSheet = 0, Alert = 1 };

// Shown by presenting it. A button press dismisses it and then runs the action's handler.
// A subclass may add to viewWillDisappear.
class UIAlertController : public UIViewController {
 public:
  static std::shared_ptr<UIAlertController> alertControllerWithTitleMessagePreferredStyle(std::string title,
                                                                                        std::string message,
                                                                                        UIAlertControllerStyle style);
  UIAlertController(std::string title, std::string message) : title_(std::move(title)), message_(std::move(message)) {}
  const std::string& title() const noexcept { return title_; }
  const std::string& message() const noexcept { return message_; }
  void addAction(std::shared_ptr<UIAlertAction> action);
  void addTextFieldWithConfigurationHandler(const std::function<void(UITextField&)>& configure);
  const std::vector<std::shared_ptr<UIAlertAction>>& actions() const noexcept { return actions_; }
  const std::vector<std::shared_ptr<UITextField>>& textFields() const noexcept { return fields_; }

  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void pressActionAtIndex(size_t index);  // what a tap on the button does

 private:
  std::string title_;
  std::string message_;
  std::vector<std::shared_ptr<UIAlertAction>> actions_;
  std::vector<std::shared_ptr<UITextField>> fields_;
  bool answered_ = false;
};

class UIAlertView;

class UIAlertViewDelegate {
 public:
  virtual ~UIAlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(UIAlertView* /*alertView*/, int64_t /*index*/) {}
  virtual void didPresentAlertView(UIAlertView*) {}
  virtual void alertViewWillDismissWithButtonIndex(UIAlertView*, int64_t) {}
  virtual void alertViewDidDismissWithButtonIndex(UIAlertView*, int64_t) {}
  // The system cancelled the alert, no button pressed. False (not handled): the alert
  // then acts as if its cancel button were pressed.
  virtual bool alertViewCancel(UIAlertView*) { return false; }
};

enum : int32_t { kAlertViewStyleDefault = 0, kAlertViewStyleSecureTextInput = 1, kAlertViewStylePlainTextInput = 2 };

// Create with std::make_shared. show() keeps it alive until it is dismissed.
// A button press calls the delegate's clicked, will-dismiss and (on the loop) did-dismiss.
class UIAlertView : public UIView {
 public:
  // The cancel button, when given, is button 0.
  UIAlertView(std::string title, std::string message, UIAlertViewDelegate* delegate, const char* cancelButtonTitle);
  int64_t addButtonWithTitle(std::string title);
  int64_t numberOfButtons() const noexcept { return int64_t(buttons_.size()); }
  std::string buttonTitleAtIndex(int64_t index) const;
  int64_t cancelButtonIndex() const noexcept { return cancelIndex_; }
  const std::string& title() const noexcept { return title_; }
  const std::string& message() const noexcept { return message_; }
  UIAlertViewDelegate* delegate() const noexcept { return delegate_; }
  void setDelegate(UIAlertViewDelegate* delegate) noexcept { delegate_ = delegate; }
  int32_t alertViewStyle() const noexcept { return style_; }
  void setAlertViewStyle(int32_t style);
  UITextField* textFieldAtIndex(size_t index) const noexcept;
  bool isVisible() const noexcept { return visible_; }

  void show();
  void dismissWithClickedButtonIndexAnimated(int64_t index, bool animated);
  void pressButtonAtIndex(int64_t index);  // what a tap on the button does
  void cancelBySystem();                   // what the system does to cancel it

 private:
  std::string title_;
  std::string message_;
  UIAlertViewDelegate* delegate_;
  std::vector<std::string> buttons_;
  int64_t cancelIndex_ = -1;
  int32_t style_ = kAlertViewStyleDefault;
  std::shared_ptr<UITextField> field_;
  bool visible_ = false;
};

// The alert time-out, 10,000 ms unless set.
void alertSetTimeout(uint64_t ms) noexcept;
uint64_t alertTimeout() noexcept;
size_t alertShownCount() noexcept;  // any thread
// The alert on top: its title and button titles; false when none is shown.
bool alertTopInfo(std::string* title, std::vector<std::string>* buttons);
// Presses a button of the alert on top; false when there is no alert or no such button.
bool alertPressButton(int64_t index);
bool alertPressButtonTitled(const std::string& title);
// The system cancels the alert view on top (no button pressed); false when the top is
// no alert view.
bool alertCancelBySystem();
// Types (or pastes) text into the top alert's first text field, as the keyboard does;
// false when there is no such field.
bool alertInsertText(const std::string& text);
// Replaces the text of the top alert's first text field, then presses return when asked.
bool alertTypeText(const std::string& text, bool pressReturn);

// Used by the alert objects to tell the registry what is on screen.
namespace alert_detail {
void shown(std::shared_ptr<UIAlertController> controller);
void shown(std::shared_ptr<UIAlertView> view);
void answered(const void* alert, const std::string& title, const std::string& button);
}  // namespace alert_detail

}  // namespace quillon::platform
