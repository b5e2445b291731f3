// Views: frames, hierarchy, autoresizing, the layout pass, conversions and hit testing.
#include <algorithm>

#include "platform/runloop/runloop.h"
#include "platform/view/view.h"

namespace quillon::platform {
namespace {

// Keeps a tree of views and does the geometry on it. Parents own their subviews through shared
// pointers and subviews point back with raw ones, so adding and removing keep both sides in step
// and then pass the new window down the branch. A size change resizes flexible subviews and marks
// the view for layout; the marks are served together by a pass over the windows when the UI loop's
// turn ends. Point conversion and hit testing walk the same tree using frames and bounds origins.
std::atomic<bool> gAnimations{true};
bool gLayoutWanted = false;  // UI thread only

// The layout pass runs at the end of the UI loop's turn, as on the device.
void layoutPass() {
  if (!gLayoutWanted) return;
  // Cleared before the windows are visited, so a view that asks for layout during the pass gets
  // another one.
  gLayoutWanted = false;
  // A copy, since layout code may create a window and so change the list being walked.
  const std::vector<UIWindow*> windows = UIWindow::windows();
  for (UIWindow* window : windows) window->layoutIfNeeded();
}

void scheduleLayoutPass() {
  // The static initializer installs the hook once, on the first request; later calls only raise
  // the flag.
  static const bool hooked = (RunLoop::main().setEndOfTurnHook(layoutPass), true);
  (void)hooked;
  gLayoutWanted = true;
}

}  // namespace

UIView::UIView(Rect frame) : frame_(frame) { layer_->setFrame(frame); }

UIView::~UIView() {
  // A subview that someone else still holds outlives this view and must not point back to it.
  for (auto& sub : subviews_) sub->superview_ = nullptr;
}

void UIView::setFrame(Rect frame) {
  const Size old = frame_.size;
  frame_ = frame;
  layer_->setFrame(frame);
  // A pure move needs no resizing or layout, as subview frames are relative to this view.
  if (!(old == frame.size)) {
    applyAutoresizing(old);
    setNeedsLayout();
  }
}

void UIView::setBounds(Rect bounds) {
  boundsOrigin_ = bounds.origin;
  // Read before the frame changes: the view resizes about its centre. A frame of (0, 0, 100, 100)
  // given bounds of 50 x 50 becomes (25, 25, 50, 50).
  const Point c = center();
  setFrame({{c.x - bounds.size.width / 2, c.y - bounds.size.height / 2}, bounds.size});
}

Point UIView::center() const noexcept {
  return {frame_.origin.x + frame_.size.width / 2, frame_.origin.y + frame_.size.height / 2};
}

void UIView::setCenter(Point c) {
  frame_.origin = {c.x - frame_.size.width / 2, c.y - frame_.size.height / 2};
  layer_->setFrame(frame_);
}

void UIView::applyAutoresizing(Size old) {
  if (!autoresizesSubviews_) return;
  const double dw = frame_.size.width - old.width;
  const double dh = frame_.size.height - old.height;
  // A flexible subview takes the whole difference and keeps its origin: when the parent goes from
  // 100 to 150 wide, a subview 80 wide becomes 130. Its setFrame carries the change further down.
  for (auto& sub : subviews_) {
    Rect f = sub->frame_;
    if (sub->autoresizingMask_ & kAutoresizingFlexibleWidth) f.size.width += dw;
    if (sub->autoresizingMask_ & kAutoresizingFlexibleHeight) f.size.height += dh;
    sub->setFrame(f);
  }
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
  // Adding an ancestor would close a cycle of owners and make the walks up the tree endless.
  if (!uiThreadCheck("UIView::addSubview") || !view || view.get() == this || isDescendantOfView(view.get())) return;
  // The argument may refer to an entry of the old parent's list, which the removal erases; this
  // copy keeps the view alive and is what gets inserted.
  std::shared_ptr<UIView> keep = view;
  if (view->superview_ != nullptr) view->removeFromSuperview();
  subviews_.push_back(keep);
  keep->superview_ = this;
  keep->moveToWindow(window());
  setNeedsLayout();
}

void UIView::sendSubviewToBack(const UIView* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [view](const auto& v) { return v.get() == view; });
  // The first entry is the rearmost: sending C back turns A, B, C into C, A, B with the others in
  // order.
  if (it != subviews_.end()) std::rotate(subviews_.begin(), it, it + 1);
}

void UIView::removeFromSuperview() {
  if (!uiThreadCheck("UIView::removeFromSuperview") || superview_ == nullptr) return;
  auto& siblings = superview_->subviews_;
  auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& v) { return v.get() == this; });
  // Holds what may be the last reference, so that this object lives until the function ends.
  std::shared_ptr<UIView> keep;
  if (it != siblings.end()) {
    keep = *it;
    siblings.erase(it);
  }
  superview_->setNeedsLayout();
  superview_ = nullptr;
  moveToWindow(nullptr);
}

UIWindow* UIView::window() const noexcept { return window_; }

// A view counts as its own descendant; a null argument gives false.
bool UIView::isDescendantOfView(const UIView* view) const noexcept {
  for (const UIView* v = this; v != nullptr; v = v->superview_)
    if (v == view) return true;
  return false;
}

void UIView::moveToWindow(UIWindow* window) {
  if (window_ != window) {
    window_ = window;
    didMoveToWindow();
  }
  // Copied after didMoveToWindow, which may have changed the subviews.
  const auto subs = subviews_;
  for (auto& sub : subs) sub->moveToWindow(window);
}

void UIView::setNeedsLayout() {
  needsLayout_ = true;
  scheduleLayoutPass();
}

void UIView::layoutIfNeeded() {
  if (!uiThreadCheck("UIView::layoutIfNeeded")) return;
  if (needsLayout_) {
    // Cleared first, so a request made inside layoutSubviews survives. Parents go before children,
    // which lets the children's new sizes be handled in the same pass.
    needsLayout_ = false;
    layoutSubviews();
  }
  const auto subs = subviews_;
  for (auto& sub : subs) sub->layoutIfNeeded();
}

Point UIView::originInWindow() const noexcept {
  Point p{0, 0};
  // Stops at the root, whose own frame does not count. A view at x 10 inside one at x 20 in the
  // window gives 30, or 25 if its own bounds origin is 5.
  for (const UIView* v = this; v->superview_ != nullptr; v = v->superview_) {
    p.x += v->frame_.origin.x - v->boundsOrigin_.x;
    p.y += v->frame_.origin.y - v->boundsOrigin_.y;
  }
  return p;
}

Point UIView::convertPointToView(Point point, const UIView* view) const noexcept {
  const Point from = originInWindow();
  const Point to = view != nullptr ? view->originInWindow() : Point{0, 0};
  return {point.x + from.x - to.x, point.y + from.y - to.y};
}

Rect UIView::convertRectToView(Rect rect, const UIView* view) const noexcept {
  return {convertPointToView(rect.origin, view), rect.size};
}

UIView* UIView::hitTestWithEvent(Point point) noexcept {
  if (hidden_ || !interaction_ || !bounds().contains(point)) return nullptr;
  // Later subviews lie in front, so they are asked first. A subview that is hidden, not
  // interactive or missed by the point rules out its whole branch.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    UIView* sub = it->get();
    const Point local{point.x - sub->frame_.origin.x + sub->boundsOrigin_.x,
                      point.y - sub->frame_.origin.y + sub->boundsOrigin_.y};
    if (UIView* hit = sub->hitTestWithEvent(local)) return hit;
  }
  return this;
}

void UIView::setAnimationsEnabled(bool on) noexcept { gAnimations.store(on); }
bool UIView::areAnimationsEnabled() noexcept { return gAnimations.load(); }

}  // namespace quillon::platform
