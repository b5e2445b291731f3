// The main screen and the device: bounds, scale, model, orientation and battery.
#include <utility>

#include "platform/app/app.h"
#include "platform/runloop/runloop.h"
#include "platform/view/view.h"

namespace quillon::platform {

// Holds the screen's measurements and the device's description, orientation and battery state, and
// answers readers from them. Numbers are kept in atomics, while the description's strings are
// copied out under a mutex. bounds() follows the application's status-bar orientation, so the
// configured size itself is not altered by a turn. The change methods store the new value before
// posting, so an observer that asks the device finds the new state.
UIScreen& UIScreen::mainScreen() noexcept {
  static UIScreen screen;
  return screen;
}

Rect UIScreen::bounds() const noexcept {
  const double w = width_.load(std::memory_order_relaxed);
  const double h = height_.load(std::memory_order_relaxed);
  const int32_t o = UIApplication::sharedApplication().statusBarOrientation();
  // A screen configured as 375 by 667 answers 667 by 375 in either landscape orientation.
  if (o == kOrientationLandscapeRight || o == kOrientationLandscapeLeft) return {{0, 0}, {h, w}};
  return {{0, 0}, {w, h}};
}

void UIScreen::configure(double width, double height, double scale, double nativeScale) noexcept {
  width_.store(width);
  height_.store(height);
  scale_.store(scale);
  nativeScale_.store(nativeScale);
}

UIDevice& UIDevice::currentDevice() noexcept {
  static UIDevice device;
  return device;
}

std::string UIDevice::hardwareModel() const {
  // The returned copy is made before the lock is released, so configure cannot change the string
  // halfway through.
  std::lock_guard<std::mutex> lock(mutex_);
  return description_.hardwareModel;
}
std::string UIDevice::model() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return description_.model;
}
std::string UIDevice::name() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return description_.name;
}
std::string UIDevice::systemName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return description_.systemName;
}
std::string UIDevice::systemVersion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return description_.systemVersion;
}

void UIDevice::configure(const DeviceDescription& description) {
  std::lock_guard<std::mutex> lock(mutex_);
  description_ = description;
  idiom_.store(description.idiom, std::memory_order_relaxed);
}

void UIDevice::changeOrientation(int32_t orientation) {
  if (!uiThreadCheck("UIDevice::changeOrientation") || orientation < kOrientationUnknown ||
      orientation > kOrientationFaceDown)
    return;
  // Recorded even when the interface will not follow, as for the face-up and face-down values
  // outside the range tested below.
  orientation_.store(orientation, std::memory_order_release);
  // The interface turns first, so observers read the new status-bar orientation.
  if (orientation >= kOrientationPortrait && orientation <= kOrientationLandscapeLeft) {
    UIWindow* window = UIWindow::keyWindow();
    if (window != nullptr && window->rootViewController()) {
      // The controller presented last, at the end of the chain, decides whether the interface may
      // turn.
      UIViewController* top = window->rootViewController().get();
      while (top->presentedViewController() != nullptr) top = top->presentedViewController();
      // A mask with one bit per orientation: value 3 is tested against 1 << 3, which is 8. The
      // delegate can only take bits away, so both must allow the orientation.
      uint32_t allowed = top->supportedInterfaceOrientations();
      UIApplication& app = UIApplication::sharedApplication();
      if (UIApplicationDelegate* delegate = app.delegate())
        allowed &= delegate->applicationSupportedInterfaceOrientationsForWindow(app, window);
      if (top->shouldAutorotate() && (allowed & (1u << orientation)) != 0) rotateInterfaceToOrientation(orientation);
    }
  }
  if (isGeneratingDeviceOrientationNotifications()) {
    Notification note;
    note.name = kOrientationDidChangeNotification;
    note.object = this;
    NotificationCenter::defaultCenter().postNotification(note);
  }
}

void UIDevice::beginGeneratingDeviceOrientationNotifications() noexcept {
  // exchange returns the old setting, so of several calls in a row just the first posts. That
  // notification lets a new observer read the current orientation without waiting for a turn.
  if (orientationNotes_.exchange(true)) return;
  Notification note;
  note.name = kOrientationDidChangeNotification;
  note.object = this;
  NotificationCenter::defaultCenter().postNotificationOnUILoop(std::move(note));
}

void UIDevice::changeBattery(int32_t state, float level) {
  // Stored ahead of the state, so a reader that acquires the new state also sees the level that
  // came with it.
  batteryLevel_.store(level, std::memory_order_release);
  // A device tells of a new state only: a level that moves while charging posts nothing.
  if (batteryState_.exchange(state, std::memory_order_acq_rel) == state) return;
  // The state is already recorded here, so a change made while monitoring is off is not posted
  // later when the same state is reported again.
  if (!isBatteryMonitoringEnabled()) return;
  Notification note;
  note.name = kBatteryStateDidChangeNotification;
  note.object = this;
  NotificationCenter::defaultCenter().postNotificationOnUILoop(note);
}

}  // namespace quillon::platform
