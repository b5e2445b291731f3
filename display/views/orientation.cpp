// The orientation policy shared by the shell's controllers, the orientation lock
// table, and the report of the OS orientation to the runtime.
#include <atomic>
#include <cstdlib>

#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/device/device_platform.h"
#include "core/seam/seams.h"
#include "core/surface/surface.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"
#include "display/views/views.h"
#include "platform/app/app.h"
#include "platform/sandbox/sandbox.h"

namespace quillon::views {
namespace {

namespace pf = quillon::platform;

// The animation switch is read once per process, on first use.
bool disableAnimationOnRotation() noexcept {
  static const bool disabled = qmoConfigGetBool("IOSDisableOrientationAnimation", 0) != 0;
  return disabled;
}

// Each known name adds the bit 1 << n of its interface orientation n, the numbering
// orientationBit() uses, so the result compares directly with the lock masks. Portrait and
// LandscapeRight give 2 | 8 = 10. A repeated name changes nothing, an unknown one is skipped, and
// an empty list gives 0.
uint32_t maskOfNames(const std::vector<std::string>& names) noexcept {
  uint32_t mask = 0;
  for (const std::string& n : names) {
    if (n == "UIInterfaceOrientationPortrait") mask |= 2;
    else if (n == "UIInterfaceOrientationLandscapeLeft") mask |= 16;
    else if (n == "UIInterfaceOrientationPortraitUpsideDown") mask |= 4;
    else if (n == "UIInterfaceOrientationLandscapeRight") mask |= 8;
  }
  return mask;
}

// The status bar turns before the event goes out, so a callback run by event 100 finds it in
// place. A value outside 0-3 maps to 0 and leaves the bar alone, but the event is still sent. What
// the callbacks put in result is not used.
uint64_t setOsOrientationReal(uint64_t o) noexcept {
  const int32_t interface = interfaceOrientationOfOs(int32_t(o));
  if (interface != 0) pf::UIApplication::sharedApplication().setStatusBarOrientationAnimated(interface, false);
  int32_t result = 0;
  qmoCallbacksNotifyNow(QMO_DEVICE_APP_EVENTS, 100, nullptr, &result);
  return 0;
}

}  // namespace

// Portrait shares the answer 0 with unknown values, so 0 does not signal an error. For 1-4
// interfaceOrientationOfOs() undoes the mapping: 3 gives 1, and 1 gives 3 back.
int32_t osOrientationOfInterface(int32_t o) noexcept {
  switch (o) {
    case pf::kOrientationPortraitUpsideDown: return 2;
    case pf::kOrientationLandscapeRight: return 1;
    case pf::kOrientationLandscapeLeft: return 3;
    default: return 0;
  }
}

int32_t interfaceOrientationOfOs(int32_t o) noexcept {
  static constexpr int32_t kInterface[4] = {pf::kOrientationPortrait, pf::kOrientationLandscapeRight,
                                            pf::kOrientationPortraitUpsideDown, pf::kOrientationLandscapeLeft};
  return o >= 0 && o < 4 ? kInterface[o] : 0;
}

uint32_t lockAllowedMask(uint32_t lock) noexcept {
  // Sums of orientation bits: 30 = 2 + 4 + 8 + 16, 6 = 2 + 4 for the portraits, 24 = 8 + 16 for
  // the landscapes.
  static constexpr uint32_t kMask[5] = {30, 6, 24, 2, 8};
  return lock < 5 ? kMask[lock] : 30;
}

int32_t lockForcedOrientation(uint32_t lock) noexcept {
  // Each forced orientation must lie in the mask of the same lock, because both are handed to
  // UIKit together: lock 2 forces 3, and 1 << 3 = 8 is part of 24.
  static constexpr int32_t kForced[5] = {0, pf::kOrientationPortrait, pf::kOrientationLandscapeRight,
                                         pf::kOrientationPortrait, pf::kOrientationLandscapeRight};
  return lock < 5 ? kForced[lock] : 0;
}

uint32_t currentOrientationLock() noexcept {
  return qmoSurfaceGetOrientationLock();
}

uint32_t infoPlistOrientationMask() noexcept {
  const pf::Bundle& bundle = pf::Bundle::mainBundle();
  if (pf::UIDevice::currentDevice().userInterfaceIdiom() == pf::kIdiomPad) {
    const std::vector<std::string> pad = bundle.infoArray("UISupportedInterfaceOrientations~ipad");
    // The general list is the fallback for a missing or empty iPad list. An iPad list without a
    // known name still counts and gives 0.
    if (!pad.empty()) return maskOfNames(pad);
  }
  return maskOfNames(bundle.infoArray("UISupportedInterfaceOrientations"));
}

// From version 7 the three light and black styles fall together as 1; before it, opaque black is 2
// and translucent black is 1.
int32_t statusBarStyleFor(const std::string& style, int32_t systemMajor) noexcept {
  if (systemMajor >= 7)
    return style == "UIStatusBarStyleLightContent" || style == "UIStatusBarStyleBlackTranslucent" ||
                   style == "UIStatusBarStyleBlackOpaque"
               ? 1
               : 0;
  if (style == "UIStatusBarStyleLightContent" || style == "UIStatusBarStyleBlackOpaque") return 2;
  return style == "UIStatusBarStyleBlackTranslucent" ? 1 : 0;
}

AppDelegateViews* appDelegate() noexcept {
  // Null when there is no delegate or its class does not implement AppDelegateViews, so callers
  // test the result.
  return dynamic_cast<AppDelegateViews*>(pf::UIApplication::sharedApplication().delegate());
}

// ---- QuillonViewController ---------------------------------------------------------

QuillonViewController::QuillonViewController() : _disableAnimationOnRotation(disableAnimationOnRotation()) {}

bool QuillonViewController::prefersStatusBarHidden() const {
  return pf::Bundle::mainBundle().infoBool("UIStatusBarHidden", false);
}

int32_t QuillonViewController::preferredStatusBarStyle() const {
  return statusBarStyleFor(pf::Bundle::mainBundle().infoValue("UIStatusBarStyle").value_or(""),
                           int32_t(device::systemVersion()));
}

uint32_t QuillonViewController::supportedInterfaceOrientations() const { return infoPlistOrientationMask(); }

void QuillonViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  // With controller-based appearance UIKit asks the controller itself for style and visibility, so
  // the application-wide setters below are skipped.
  if (device::systemVersion() >= 7.0 && pf::Bundle::mainBundle().infoBool("UIViewControllerBasedStatusBarAppearance", false))
    return;
  pf::UIApplication& app = pf::UIApplication::sharedApplication();
  app.setStatusBarStyleAnimated(preferredStatusBarStyle(), animated);
  app.setStatusBarHiddenWithAnimation(prefersStatusBarHidden(), 0);
}

void QuillonViewController::willRotateToInterfaceOrientationDuration(int32_t orientation, double duration) {
  // This switch covers the views of the whole application, so didRotateFromInterfaceOrientation()
  // has to turn it back on. Both test the same member, set once in the constructor, which keeps
  // the pair matched.
  if (_disableAnimationOnRotation) pf::UIView::setAnimationsEnabled(false);
  UIViewController::willRotateToInterfaceOrientationDuration(orientation, duration);
}

void QuillonViewController::didRotateFromInterfaceOrientation(int32_t from) {
  if (_disableAnimationOnRotation) pf::UIView::setAnimationsEnabled(true);
  UIViewController::didRotateFromInterfaceOrientation(from);
}

}  // namespace quillon::views

extern "C" {

qmoResult qmoSetOsOrientation(int32_t osOrientation) noexcept {
  // Going through uint32_t avoids sign extension; -1 travels as 4294967295 and is narrowed back to
  // -1 on the UI thread.
  return qmoResult(quillon::thread::runOnUI(&quillon::views::setOsOrientationReal, uint64_t(uint32_t(osOrientation))));
}

}  // extern "C"
