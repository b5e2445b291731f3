// View controllers: their views, presentation and dismissal, and interface rotation.
#include "platform/app/app.h"
#include "platform/kit/kit.h"
#include "platform/log/log.h"
#include "platform/runloop/runloop.h"
#include "platform/view/view.h"

namespace quillon::platform {
namespace {

// The root controller of the key window and the controllers presented on top of it, bottom first.
std::vector<std::shared_ptr<UIViewController>> controllerChain() {
  std::vector<std::shared_ptr<UIViewController>> chain;
  UIWindow* window = UIWindow::keyWindow();
  // With no key window or no root the chain is empty, and a rotation then has no controller to
  // tell.
  if (window == nullptr || !window->rootViewController()) return chain;
  // Shared pointers keep the controllers alive while rotation callbacks run, even if one of them
  // dismisses another.
  chain.push_back(window->rootViewController());
  while (UIViewController* next = chain.back()->presentedViewController()) chain.push_back(next->shared_from_this());
  return chain;
}

}  // namespace

UIViewController::~UIViewController() {
  // The presented controller may be held elsewhere and outlive this one, so its raw back pointer
  // is cleared.
  if (presented_ && presented_->presenting_ == this) presented_->presenting_ = nullptr;
}

const std::shared_ptr<UIView>& UIViewController::view() {
  if (!view_) {
    loadView();
    // An overridden loadView may leave no view; viewDidLoad is then skipped and the next call
    // tries again. A view given through setView beforehand skips both.
    if (view_) viewDidLoad();
  }
  return view_;
}

void UIViewController::setView(std::shared_ptr<UIView> view) {
  view_ = std::move(view);
  // For a window's root controller the new view is fitted and added at once.
  if (rootOf_ != nullptr) rootOf_->installRootView();
}

void UIViewController::loadView() { view_ = std::make_shared<UIView>(UIScreen::mainScreen().bounds()); }

// Answers the current orientation, so a controller that does not support it must override this for
// presentation to turn the interface.
int32_t UIViewController::preferredInterfaceOrientationForPresentation() const {
  return UIApplication::sharedApplication().statusBarOrientation();
}

int32_t UIViewController::interfaceOrientation() const { return UIApplication::sharedApplication().statusBarOrientation(); }

void UIViewController::presentViewControllerAnimatedCompletion(std::shared_ptr<UIViewController> controller,
                                                               bool animated, std::function<void()> completion) {
  // A refused call, here or below, returns without running the completion.
  if (!uiThreadCheck("presentViewController") || !controller) return;
  if (presented_) {
    logWrite("platform: a controller that already presents one was asked to present another; ignored");
    return;
  }
  // Linked before any rotation, so that the chain walked there already includes the new
  // controller.
  presented_ = controller;
  controller->presenting_ = this;
  presentationRecord(true, controller, this);
  const int32_t current = UIApplication::sharedApplication().statusBarOrientation();
  // Orientation 1 tests bit 2. A landscape-only mask of 24 (8 + 16) lacks it and the interface
  // turns; the full mask 30 has the bits of all four. The turn comes before the window's bounds
  // are read below.
  if ((controller->supportedInterfaceOrientations() & (1u << current)) == 0)
    rotateInterfaceToOrientation(controller->preferredInterfaceOrientationForPresentation());
  controller->viewWillAppear(animated);
  // Uses view_ rather than view(), so a presenter's view is not loaded just to find its window.
  // Without a window the controllers are linked but no view is added.
  UIWindow* window = view_ ? view_->window() : nullptr;
  if (window != nullptr && controller->view()) {
    controller->view()->setFrame(window->bounds());
    window->addSubview(controller->view());
  }
  // The queued task does not keep the controller alive. If it was dismissed before the task runs,
  // presenting_ is null and viewDidAppear is skipped, but the completion still runs.
  std::weak_ptr<UIViewController> weak = controller;
  RunLoop::main().post([weak, animated, completion = std::move(completion)] {
    if (auto c = weak.lock(); c && c->presenting_ != nullptr) c->viewDidAppear(animated);
    if (completion) completion();
  });
}

void UIViewController::dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion) {
  if (!uiThreadCheck("dismissViewController")) return;
  UIViewController* presenter = presented_ ? this : presenting_;
  if (presenter == nullptr || !presenter->presented_) return;
  // Taken out of the presenter before the callbacks, which therefore see the presentation as
  // already ended. The queued task shares ownership, so the controller lives until
  // viewDidDisappear has run.
  std::shared_ptr<UIViewController> gone = std::move(presenter->presented_);
  presenter->presented_.reset();
  gone->presenting_ = nullptr;
  presentationRecord(false, gone, presenter);
  gone->viewWillDisappear(animated);
  // Checks view_ directly, so a view that was never loaded is not loaded only to be removed.
  if (gone->view_ && gone->view_->superview() != nullptr) gone->view_->removeFromSuperview();
  RunLoop::main().post([gone, animated, completion = std::move(completion)] {
    gone->viewDidDisappear(animated);
    if (completion) completion();
  });
}

bool rotateInterfaceToOrientation(int32_t orientation) {
  if (!uiThreadCheck("rotateInterfaceToOrientation") || orientation < kOrientationPortrait ||
      orientation > kOrientationLandscapeLeft)
    return false;
  UIApplication& app = UIApplication::sharedApplication();
  const int32_t from = app.statusBarOrientation();
  // Already there: false, and no controller is told.
  if (from == orientation) return false;
  // Taken once, so the controllers that hear willRotate are the same ones that hear didRotate.
  const auto chain = controllerChain();
  const double duration = UIView::areAnimationsEnabled() ? 0.3 : 0.0;
  for (const auto& c : chain) c->willRotateToInterfaceOrientationDuration(orientation, duration);
  // Must precede the geometry below, since the screen's bounds follow the interface orientation.
  app.setStatusBarOrientationAnimated(orientation, false);
  if (UIWindow* window = UIWindow::keyWindow()) {
    window->setFrame(UIScreen::mainScreen().bounds());
    if (window->rootViewController()) window->installRootView();
    // Presented views are direct subviews of the window too; each one is made to fill it, whatever
    // autoresizing gave it.
    for (const auto& sub : window->subviews()) sub->setFrame(window->bounds());
  }
  for (const auto& c : chain) c->didRotateFromInterfaceOrientation(from);
  return true;
}

}  // namespace quillon::platform
