// The launch image shown until the first frame, chosen by orientation and screen height.
#include <cstdio>

#include "core/device/device_platform.h"
#include "display/views/views.h"
#include "platform/app/app.h"
#include "platform/sandbox/sandbox.h"

namespace quillon::views {
namespace {

namespace pf = quillon::platform;

// The controller's view: its layout pass lets the controller lay out the image first.
class LaunchView : public pf::UIView {
 public:
  LaunchView(pf::Rect frame, LaunchImageViewController* owner) : UIView(frame), owner_(owner) {}
  void layoutSubviews() override {
    if (owner_ != nullptr) owner_->viewWillLayoutSubviews();
  }
  // The view is shared and may outlive its controller; after this call a layout pass does nothing
  // instead of following a dangling pointer.
  void forget() noexcept { owner_ = nullptr; }

 private:
  LaunchImageViewController* owner_;
};

const char* orientationPart(int32_t o) noexcept {
  switch (o) {
    case pf::kOrientationPortraitUpsideDown: return "-PortraitUpSideDown";
    case pf::kOrientationLandscapeRight: return "-LandscapeRight";
    case pf::kOrientationLandscapeLeft: return "-LandscapeLeft";
    // Upright portrait and any unknown value both end up here.
    default: return "-Portrait";
  }
}

bool isPhone() noexcept { return pf::UIDevice::currentDevice().userInterfaceIdiom() == pf::kIdiomPhone; }

}  // namespace

// The base name comes from the bundle's info, or is "Default" when the key is absent.
LaunchImageViewController::LaunchImageViewController()
    : _baseName(pf::Bundle::mainBundle().infoValue("UILaunchImageFile").value_or("Default")) {}

bool LaunchImageViewController::isThereImage(const std::string& name) {
  return pf::UIImage::imageNamed(name) != nullptr;
}

// The name is built from its parts (base, orientation, height), so the fallbacks
// replace whole parts: "-Portrait" is never taken out of "-PortraitUpSideDown", nor
// out of the base name.
std::string LaunchImageViewController::launchNameForOrientation(int32_t o) const {
  const std::string orientation = orientationPart(o);
  pf::Rect bounds = pf::UIScreen::mainScreen().bounds();
  const int32_t bar = pf::UIApplication::sharedApplication().statusBarOrientation();
  double h = bounds.size.height;
  // From system version 8 the bounds turn with the interface, so in landscape the long side is the
  // width: 667x375 gives 667, the same height part as in portrait.
  if (device::systemVersion() >= 8.0 && (bar == pf::kOrientationLandscapeRight || bar == pf::kOrientationLandscapeLeft))
    h = bounds.size.width;
  std::string height;
  // A height of exactly 480, or a device that is not a phone, gets no height part; a phone at 568
  // gets "-568h".
  if (h > 480.0 && isPhone()) {
    char text[24];
    // Clamped first, because converting a double beyond the int range is undefined.
    std::snprintf(text, sizeof text, "-%ih", h >= 2147483647.0 ? 2147483647 : int(h));
    height = text;
  }
  const std::string& base = _baseName;
  if (isThereImage(base + orientation + height)) return base + orientation + height;

  std::vector<std::string> fallbacks;
  // Both landscape sides share one image before the fixed heights are tried; the height part is
  // kept.
  if (orientation == "-LandscapeLeft" || orientation == "-LandscapeRight") fallbacks.push_back(base + "-Landscape" + height);
  if (orientation == "-PortraitUpSideDown") {
    fallbacks.push_back(base + "-Portrait" + height);
    fallbacks.push_back(base + height);
  }
  if (orientation == "-Portrait") fallbacks.push_back(base + height);
  for (const std::string& name : fallbacks)
    if (isThereImage(name)) return name;

  // Last, the exact orientation is tried with fixed heights, tallest first, whatever the screen's
  // own height. A portrait phone at 812 tries Default-Portrait-812h, Default-812h,
  // Default-Portrait-736h and so on down to Default-Portrait.
  for (const char* suffix : {"-736h", "-667h", "-568h", "-480h", ""}) {
    const std::string name = base + orientation + suffix;
    if (isThereImage(name)) return name;
  }
  // An empty name means no image was found; callers test for it.
  return {};
}

void LaunchImageViewController::viewWillAppear(bool animated) {
  QuillonViewController::viewWillAppear(animated);
  // Kept because this orientation stays allowed even when no image exists for it.
  _initialOrientation = pf::UIApplication::sharedApplication().statusBarOrientation();
  // The view is laid out before it first shows.
  view()->setNeedsLayout();
}

void LaunchImageViewController::viewWillLayoutSubviews() {
  const std::shared_ptr<pf::UIView>& root = view();
  if (!root) return;
  // Each layout pass builds a new image view, so the old one must go first or they would pile up.
  if (_lauchImageView) _lauchImageView->removeFromSuperview();
  _lauchImageView = std::make_shared<ImageView>(root->bounds());
  const std::string name = launchNameForOrientation(pf::UIApplication::sharedApplication().statusBarOrientation());
  if (!name.empty()) _lauchImageView->setImage(pf::UIImage::imageNamed(name));
  root->addSubview(_lauchImageView);
}

bool LaunchImageViewController::shouldAutorotate() const {
  return shouldAutorotateToInterfaceOrientation(pf::UIApplication::sharedApplication().statusBarOrientation());
}

bool LaunchImageViewController::shouldAutorotateToInterfaceOrientation(int32_t o) const {
  if (o == _initialOrientation) return true;
  // Any other orientation needs both the bundle's opt-in and an image that can be found for it.
  return pf::Bundle::mainBundle().infoBool("QuillonAllowLaunchRotation", false) && !launchNameForOrientation(o).empty();
}

uint32_t LaunchImageViewController::supportedInterfaceOrientations() const {
  uint32_t mask = 0;
  for (int32_t o : {pf::kOrientationPortrait, pf::kOrientationLandscapeLeft, pf::kOrientationPortraitUpsideDown,
                    pf::kOrientationLandscapeRight})
    if (shouldAutorotateToInterfaceOrientation(o)) mask |= orientationBit(o);
  // An orientation survives only if the base controller supports it too.
  return mask & QuillonViewController::supportedInterfaceOrientations();
}

void LaunchImageViewController::loadView() {
  // The view holds a plain pointer back to this controller, which the destructor has to clear.
  setView(std::make_shared<LaunchView>(pf::UIScreen::mainScreen().bounds(), this));
}

LaunchImageViewController::~LaunchImageViewController() {
  if (isViewLoaded()) {
    // The cast skips a view of another type, which holds no such pointer.
    if (auto* v = dynamic_cast<LaunchView*>(view().get())) v->forget();
  }
}

}  // namespace quillon::views
