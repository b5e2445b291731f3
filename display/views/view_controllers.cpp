// The root view controller with the orientation lock, and the controller that forces
// an interface orientation by being presented.
#include <atomic>
#include <memory>

#include "core/surface/surface.h"
#include "core/surface/surface_platform.h"
#include "display/views/views.h"
#include "input/keyboard/keyboard.h"
#include "platform/app/app.h"

namespace quillon::views {
namespace {

namespace pf = quillon::platform;

// The main view controller that receives lock changes (UI thread only).
MainViewController* gMainController = nullptr;

// Device orientations also include unknown (0), face up (5) and face down (6), which an interface
// cannot take. Within 1-4 UIKit numbers both kinds so that a device value serves directly as the
// interface orientation that keeps the content upright.
bool isInterfaceOrientation(int32_t o) noexcept {
  return o >= pf::kOrientationPortrait && o <= pf::kOrientationLandscapeLeft;
}

}  // namespace

MainViewController::MainViewController(AppDelegateViews* delegate) : m_AppDelegate(delegate) {
  gMainController = this;
}

MainViewController::~MainViewController() {
  // A newer controller may have registered itself already; its pointer must survive the end of the
  // older one.
  if (gMainController == this) gMainController = nullptr;
}

// Has to agree with lockAllowedMask(): lock 2 accepts 3 and 4 here, and 8 | 16 = 24 there.
bool MainViewController::isBlitDirectionCompatibleWithLock(int32_t o, uint32_t lock) noexcept {
  switch (lock) {
    case 1: return o == pf::kOrientationPortrait || o == pf::kOrientationPortraitUpsideDown;
    case 2: return o == pf::kOrientationLandscapeRight || o == pf::kOrientationLandscapeLeft;
    case 3: return o == pf::kOrientationPortrait;
    case 4: return o == pf::kOrientationLandscapeRight;
    default: return true;
  }
}

bool MainViewController::shouldAutorotateToInterfaceOrientation(int32_t o) const {
  if (m_forceRequestedOrientation) return o == m_requestedOrientation;
  return isBlitDirectionCompatibleWithLock(o, currentOrientationLock());
}

// A running force wins, so UIKit sees the requested mask while the forcing controller is
// presented. The lock counts once the splashes are done; until then, or without a delegate, the
// Info.plist list applies.
uint32_t MainViewController::supportedInterfaceOrientations() const {
  if (m_forceRequestedOrientation) return m_requestedAllowedOrientations;
  if (m_AppDelegate != nullptr && m_AppDelegate->m_AllSplashsAreShown())
    return lockAllowedMask(currentOrientationLock());
  return QuillonViewController::supportedInterfaceOrientations();
}

int32_t MainViewController::preferredInterfaceOrientationForPresentation() const {
  if (m_forceRequestedOrientation) return m_requestedOrientation;
  const int32_t d = pf::UIDevice::currentDevice().orientation();
  // The device's posture wins if the current mask allows it. With mask 2 from lock 3 and the
  // device at 4, 2 & 16 is 0, so the switch below picks portrait.
  if (isInterfaceOrientation(d) && (supportedInterfaceOrientations() & orientationBit(d)) != 0) return d;
  switch (currentOrientationLock()) {
    case 2:
    case 4: return pf::kOrientationLandscapeRight;
    case 1:
    case 3: return pf::kOrientationPortrait;
    default: return interfaceOrientation();
  }
}

int32_t MainViewController::interfaceOrientation() const {
  return m_useFakeOrientation ? m_fakeOrientation : UIViewController::interfaceOrientation();
}

void MainViewController::willRotateToInterfaceOrientationDuration(int32_t o, double duration) {
  QuillonViewController::willRotateToInterfaceOrientationDuration(o, duration);
  // The target o is passed on because interfaceOrientation() still gives the old value before the
  // turn.
  if (m_AppDelegate != nullptr) m_AppDelegate->applyAccelerometerOrientation(o);
  qmoKeyboardSetOrientation();
}

void MainViewController::didRotateFromInterfaceOrientation(int32_t from) {
  QuillonViewController::didRotateFromInterfaceOrientation(from);
  // UIKit's own value is current again after a real turn, so the substitute goes before the
  // keyboard is told.
  m_useFakeOrientation = false;
  qmoKeyboardOrientationDidChange();
}

// The request is stored before presenting, since UIKit may query this controller during the
// presentation. The completion then applies o, makes interfaceOrientation() answer o, and ends the
// force. It holds a weak pointer so that a controller destroyed in the meantime is not touched.
void MainViewController::forceCurrentOrientationAllowed(int32_t o, uint32_t mask) {
  m_requestedOrientation = o;
  m_requestedAllowedOrientations = mask;
  m_forceRequestedOrientation = true;
  std::weak_ptr<UIViewController> weak = weak_from_this();
  presentViewControllerAnimatedCompletion(std::make_shared<ForceOrientation>(o, mask), false, [weak, o] {
    auto self = std::static_pointer_cast<MainViewController>(weak.lock());
    if (!self) return;
    if (self->m_AppDelegate != nullptr) self->m_AppDelegate->applyAccelerometerOrientation(o);
    self->m_fakeOrientation = o;
    self->m_useFakeOrientation = true;
    self->m_forceRequestedOrientation = false;
  });
}

void MainViewController::changeOrientationLockToFixed(uint32_t lock) {
  if (lock < 1 || lock > 4) return;
  // Forces a turn just when the present orientation breaks the lock. Lock 1 at landscape right: 6
  // & 8 = 0, so portrait is forced with mask 6. Lock 2 at landscape left: 24 & 16 is not 0, and
  // nothing moves.
  if ((lockAllowedMask(lock) & orientationBit(interfaceOrientation())) == 0)
    forceCurrentOrientationAllowed(lockForcedOrientation(lock), lockAllowedMask(lock));
}

void MainViewController::changeOrientationLockToFree() {
  const int32_t d = pf::UIDevice::currentDevice().orientation();
  // A device lying flat gives no direction to follow, so the interface stays as it is.
  if (!isInterfaceOrientation(d)) return;
  // Compared before the flag is cleared, because interfaceOrientation() may still answer with the
  // substitute.
  if (d != interfaceOrientation()) forceCurrentOrientationAllowed(d, orientationBit(d));
  m_useFakeOrientation = false;
}

// A negative lock changes nothing: the surface keeps locks 0-4 only.
void MainViewController::changeOrientationLock(int32_t lock) {
  if (lock < 0) return;
  // Stored first, so the lock holds even if presenting the forcing controller throws, and the
  // policy methods read the new value.
  qmoSurfaceSetOrientationLock(uint32_t(lock));
  if (lock >= 1)
    changeOrientationLockToFixed(uint32_t(lock));
  else
    changeOrientationLockToFree();
}

void ForceOrientation::viewDidAppear(bool animated) {
  QuillonViewController::viewDidAppear(animated);
  dismissViewControllerAnimatedCompletion(false, nullptr);
}

}  // namespace quillon::views

// Belongs on the UI thread, like gMainController. Without a main controller the call does nothing
// and the lock is not stored. The catch is needed because an exception leaving a noexcept function
// ends the process.
extern "C" void qmoViewsChangeOrientationLock(int32_t lock) noexcept {
  try {
    if (quillon::views::gMainController != nullptr) quillon::views::gMainController->changeOrientationLock(lock);
  } catch (...) {
    // Out of memory for the forcing controller: the lock is stored, the interface stays.
  }
}
