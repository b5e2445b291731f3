// Alert views: title, message, buttons and style, answered through their delegate.
#include "platform/alert/alert.h"
#include "platform/log/log.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform {
namespace {

// Runs an alert view from show() to its delegate's last callback. Showing adds it to the key
// window and the registry, then posts the did-present step to the loop. A press reports the
// button, tells the delegate and dismisses; a system cancel dismisses too unless the delegate
// handles it. visible_ guards every one of these steps, and each way out removes the alert from
// the registry.
Rect centredAlertFrame() {
  const Rect screen = UIScreen::mainScreen().bounds();
  const Size size{270, 150};
  // On a 320 by 480 screen the origin is (25, 165).
  return {{(screen.size.width - size.width) / 2, (screen.size.height - size.height) / 2}, size};
}

}  // namespace

UIAlertView::UIAlertView(std::string title, std::string message, UIAlertViewDelegate* delegate,
                         const char* cancelButtonTitle)
    : UIView(centredAlertFrame()), title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
  if (cancelButtonTitle != nullptr) {
    buttons_.emplace_back(cancelButtonTitle);
    // Without a cancel title the index stays -1 and the first added button becomes 0.
    cancelIndex_ = 0;
  }
}

int64_t UIAlertView::addButtonWithTitle(std::string title) {
  buttons_.push_back(std::move(title));
  return int64_t(buttons_.size()) - 1;
}

std::string UIAlertView::buttonTitleAtIndex(int64_t index) const {
  if (index < 0 || index >= numberOfButtons()) return {};
  return buttons_[size_t(index)];
}

void UIAlertView::setAlertViewStyle(int32_t style) {
  style_ = style;
  if (style == kAlertViewStyleSecureTextInput || style == kAlertViewStylePlainTextInput) {
    // Switching between the two text styles keeps the field and its text; the default style drops
    // both.
    if (!field_) {
      field_ = std::make_shared<UITextField>(Rect{{15, 80}, {240, 24}});
      addSubview(field_);
    }
    field_->setSecureTextEntry(style == kAlertViewStyleSecureTextInput);
  } else if (field_) {
    field_->removeFromSuperview();
    field_.reset();
  }
}

UITextField* UIAlertView::textFieldAtIndex(size_t index) const noexcept { return index == 0 ? field_.get() : nullptr; }

void UIAlertView::show() {
  if (!uiThreadCheck("UIAlertView::show") || visible_) return;
  // Null unless a shared_ptr owns the view, and the registry needs shared ownership.
  auto self = std::static_pointer_cast<UIAlertView>(weak_from_this().lock());
  if (!self) {
    logWrite("alert: an alert view must be made with std::make_shared to be shown");
    return;
  }
  visible_ = true;
  if (UIWindow* window = UIWindow::keyWindow()) window->addSubview(self);
  alert_detail::shown(self);
  std::weak_ptr<UIAlertView> weak = self;
  RunLoop::main().post([weak] {
    auto alert = weak.lock();
    // The alert may have been dismissed before the loop got here.
    if (!alert || !alert->visible_) return;
    if (alert->field_) alert->field_->becomeFirstResponder();
    if (alert->delegate_ != nullptr) alert->delegate_->didPresentAlertView(alert.get());
  });
}

void UIAlertView::pressButtonAtIndex(int64_t index) {
  if (!uiThreadCheck("UIAlertView::pressButtonAtIndex") || !visible_ || index < 0 || index >= numberOfButtons())
    return;
  auto self = weak_from_this().lock();
  // Reported before the delegate runs, so the time-out is cancelled and the log names the button.
  // This may release the registry's last reference, hence self.
  alert_detail::answered(this, title_, buttons_[size_t(index)]);
  if (delegate_ != nullptr) delegate_->alertViewClickedButtonAtIndex(this, index);
  // Does nothing if the delegate already dismissed the alert in its clicked callback.
  dismissWithClickedButtonIndexAnimated(index, true);
}

void UIAlertView::cancelBySystem() {
  if (!uiThreadCheck("UIAlertView::cancelBySystem") || !visible_) return;
  auto self = weak_from_this().lock();
  // A delegate that returns true gets no will-dismiss or did-dismiss callback.
  if (delegate_ != nullptr && delegate_->alertViewCancel(this)) {
    visible_ = false;
    if (field_ && field_->isFirstResponder()) field_->resignFirstResponder();
    removeFromSuperview();
    alert_detail::answered(this, title_, "");
    return;
  }
  dismissWithClickedButtonIndexAnimated(cancelIndex_, false);
}

void UIAlertView::dismissWithClickedButtonIndexAnimated(int64_t index, bool /*animated*/) {
  if (!uiThreadCheck("UIAlertView::dismissWithClickedButtonIndex") || !visible_) return;
  auto self = std::static_pointer_cast<UIAlertView>(weak_from_this().lock());
  if (delegate_ != nullptr) delegate_->alertViewWillDismissWithButtonIndex(this, index);
  visible_ = false;
  if (field_ && field_->isFirstResponder()) field_->resignFirstResponder();
  removeFromSuperview();
  alert_detail::answered(this, title_, "");
  // The captured self keeps the alert alive until did-dismiss. delegate_ is read when the task
  // runs, so a delegate cleared in the meantime is not called.
  RunLoop::main().post([self, index] {
    if (self && self->delegate_ != nullptr) self->delegate_->alertViewDidDismissWithButtonIndex(self.get(), index);
  });
}

}  // namespace quillon::platform
