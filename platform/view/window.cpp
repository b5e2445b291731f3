// Windows: the key window and its root view controller.
#include <algorithm>

#include "platform/runloop/runloop.h"
#include "platform/view/view.h"

namespace quillon::platform {
namespace {

// Keeps the list of windows and the key window, shows a root controller's view and routes touches.
// Windows enter the list when constructed and leave it when destroyed, so its raw pointers follow
// their lifetimes and the layout pass can walk it. A touch is hit-tested when it begins, and its
// later phases go to the view remembered under its id.
std::vector<UIWindow*> gWindows;  // UI thread only
UIWindow* gKeyWindow = nullptr;

}  // namespace

UIWindow::UIWindow(Rect frame) : UIView(frame) {
  // Hidden windows fail hit testing, so no touch begins here until makeKeyAndVisible.
  setHidden(true);
  gWindows.push_back(this);
}

UIWindow::~UIWindow() {
  // The controller may outlive the window, and its setView would otherwise call into a destroyed
  // one.
  if (root_ && root_->rootOf_ == this) root_->rootOf_ = nullptr;
  gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), this), gWindows.end());
  if (gKeyWindow == this) gKeyWindow = nullptr;
}

void UIWindow::makeKeyAndVisible() {
  if (!uiThreadCheck("UIWindow::makeKeyAndVisible")) return;
  setHidden(false);
  // The previous key window loses the role but is not hidden.
  gKeyWindow = this;
  setNeedsLayout();
}

bool UIWindow::isKeyWindow() const noexcept { return gKeyWindow == this; }
UIWindow* UIWindow::keyWindow() noexcept { return gKeyWindow; }
const std::vector<UIWindow*>& UIWindow::windows() noexcept { return gWindows; }

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
  if (!uiThreadCheck("UIWindow::setRootViewController")) return;
  if (root_) {
    // Removed only if it is still directly in this window; it may have been moved elsewhere since.
    if (root_->view_ && root_->view_->superview() == this) root_->view_->removeFromSuperview();
    root_->rootOf_ = nullptr;
  }
  root_ = std::move(controller);
  if (!root_) return;
  // Set before the view loads, so a loadView that uses setView already installs into this window;
  // the call below then only refits it.
  root_->rootOf_ = this;
  root_->view();
  installRootView();
}

void UIWindow::installRootView() {
  if (!root_ || !root_->view_) return;
  const std::shared_ptr<UIView>& view = root_->view_;
  view->setFrame(bounds());
  // Added only when absent, because adding again would move it in front of its siblings.
  if (view->superview() != this) addSubview(view);
}

void UIWindow::sendTouch(const UITouch& touch) {
  if (!uiThreadCheck("UIWindow::sendTouch")) return;
  auto tracked = std::find_if(touches_.begin(), touches_.end(), [&](const Tracked& t) { return t.id == touch.id; });
  // A view the window does not own through a shared pointer (the window itself) is
  // tracked as the window.
  std::shared_ptr<UIView> keep;
  UIView* target = nullptr;
  if (touch.phase == TouchPhase::Began) {
    UIView* hit = hitTestWithEvent(touch.location);
    if (hit == nullptr) return;
    keep = hit->weak_from_this().lock();
    target = keep ? keep.get() : this;
    // A second Began with the same id replaces the old entry, keeping one entry per finger.
    if (tracked != touches_.end())
      *tracked = {touch.id, keep, !keep};
    else
      touches_.push_back({touch.id, keep, !keep});
  } else {
    if (tracked == touches_.end()) return;  // a finger this window never saw begin
    keep = tracked->view.lock();
    // A view destroyed in mid-touch leaves no target, and the rest of the touch is dropped.
    target = keep ? keep.get() : (tracked->isWindow ? this : nullptr);
    // Erased after its last use above and before delivery, so a handler that sends another touch
    // finds the finger already gone.
    if (touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Cancelled) touches_.erase(tracked);
    if (target == nullptr) return;
  }
  const std::vector<UITouch> touches{touch};
  switch (touch.phase) {
    case TouchPhase::Began: target->touchesBegan(touches); break;
    case TouchPhase::Moved:
    // A finger that rests is reported as a move.
    case TouchPhase::Stationary: target->touchesMoved(touches); break;
    case TouchPhase::Ended: target->touchesEnded(touches); break;
    case TouchPhase::Cancelled: target->touchesCancelled(touches); break;
  }
}

}  // namespace quillon::platform
