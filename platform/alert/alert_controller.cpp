// Alert controllers and their actions and text fields.
#include "platform/alert/alert.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform {

// Builds alerts whose buttons run handlers, and ties them to the registry of shown alerts.
// Presentation drives the flow: viewWillAppear registers the alert, viewDidAppear gives the first
// text field the keyboard, and pressActionAtIndex takes the answer. The answered_ flag lets one
// press through per appearance.
std::shared_ptr<UIAlertAction> UIAlertAction::actionWithTitleStyleHandler(std::string title, UIAlertActionStyle style,
                                                                          Handler handler) {
  return std::make_shared<UIAlertAction>(std::move(title), style, std::move(handler));
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitleMessagePreferredStyle(
    std::string title, std::string message, UIAlertControllerStyle /*style*/) {
  return std::make_shared<UIAlertController>(std::move(title), std::move(message));
}

void UIAlertController::addAction(std::shared_ptr<UIAlertAction> action) {
  if (action) actions_.push_back(std::move(action));
}

void UIAlertController::addTextFieldWithConfigurationHandler(const std::function<void(UITextField&)>& configure) {
  auto field = std::make_shared<UITextField>(Rect{{0, 0}, {240, 24}});
  if (configure) configure(*field);
  fields_.push_back(std::move(field));
}

void UIAlertController::viewWillAppear(bool /*animated*/) {
  // Cleared here so that a controller presented again can be answered again.
  answered_ = false;
  alert_detail::shown(std::static_pointer_cast<UIAlertController>(shared_from_this()));
}

void UIAlertController::viewDidAppear(bool /*animated*/) {
  // An alert answered between the two callbacks must not bring the keyboard up.
  if (!answered_ && !fields_.empty()) fields_.front()->becomeFirstResponder();
}

void UIAlertController::pressActionAtIndex(size_t index) {
  if (!uiThreadCheck("UIAlertController::pressActionAtIndex") || answered_ || index >= actions_.size()) return;
  // Set before the handler runs, so a press from inside it does nothing.
  answered_ = true;
  // answered() drops the registry's reference; self and the copied action keep both objects alive
  // until the handler returns.
  auto self = std::static_pointer_cast<UIAlertController>(shared_from_this());
  std::shared_ptr<UIAlertAction> action = actions_[index];
  alert_detail::answered(this, title_, action->title());
  dismissViewControllerAnimatedCompletion(true, nullptr);
  if (action->handler_) action->handler_(*action);
  // The keyboard goes down after the handler has seen the answer; its notifications come on the loop.
  for (const auto& field : fields_)
    if (field->isFirstResponder()) field->resignFirstResponder();
}

}  // namespace quillon::platform
