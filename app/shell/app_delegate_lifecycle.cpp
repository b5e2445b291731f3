// The delegate's life cycle: the suspend handshake around resign and become active,
// the application events, the launch image's removal and the accelerometer orientation.
#include "app/shell/shell.h"
#include "core/callbacks/callbacks.h"
#include "core/device/device.h"
#include "core/seam/seams.h"
#include "core/thread/thread.h"
#include "input/accelerometer/accelerometer.h"
#include "input/pointer/pointer.h"
#include "media/sound/sound_platform.h"

namespace pf = quillon::platform;
namespace seam = quillon::seam;

namespace {

// Turns the system's life cycle calls into the suspend handshake, the pausing of sound and events
// on device 200, and removes the launch image once loading is done. Resigning and becoming active
// are a pair: what the first pauses or puts away, the second brings back. The image's removal may
// be asked for from any thread and is run on the UI thread.
uint64_t doneWithTempLoadScreenReal() noexcept {
  if (qmoAppDelegate* delegate = g_delegate.load(std::memory_order_acquire)) {
    // The function is noexcept, so an exception leaving it would end the process; it is swallowed
    // here.
    try {
      delegate->doneWithTempLoadScreen();
    } catch (...) {
    }
  }
  return 0;
}

}  // namespace

void qmoAppDelegate::applicationWillResignActive(pf::UIApplication&) {
  qmoDeviceSignalSuspend(1);
  PauseSoundAndAudio(0);
  qmoPointerSetReleasedAll();
  if (promptWaiting()) m_TextField_->resignFirstResponder();
  raiseAppEvent(QMO_APP_EVENT_RESIGN_ACTIVE);
}

void qmoAppDelegate::applicationDidBecomeActive(pf::UIApplication&) {
  // Reverses the order of resigning: sound is resumed before the device is signalled, just as the
  // device was suspended before sound was paused.
  ResumeSoundAndAudio(0);
  qmoDeviceSignalResume(1);
  if (promptWaiting()) m_TextField_->becomeFirstResponder();
  raiseAppEvent(QMO_APP_EVENT_BECOME_ACTIVE);
}

// A prompt already answered does not count even if its field still exists, so becoming active does
// not bring its keyboard back.
bool qmoAppDelegate::promptWaiting() const noexcept {
  return m_TextField_ != nullptr && m_IsTextInput_.load(std::memory_order_acquire) == 1 &&
         g_qmoShellState.promptState.load(std::memory_order_acquire) == QMO_PROMPT_WAITING;
}

void qmoAppDelegate::applicationDidEnterBackground(pf::UIApplication&) { raiseAppEvent(QMO_APP_EVENT_ENTER_BACKGROUND); }

void qmoAppDelegate::applicationWillEnterForeground(pf::UIApplication&) {
  raiseAppEvent(QMO_APP_EVENT_ENTER_FOREGROUND);
}

int32_t qmoAppDelegate::setAccelerometerToInterfaceOrientation() {
  // The status bar's orientation stands in while there is no main view controller.
  const int32_t o = m_MainViewController_ ? m_MainViewController_->interfaceOrientation()
                                          : pf::UIApplication::sharedApplication().statusBarOrientation();
  return applyAccelerometerOrientation(o);
}

int32_t qmoAppDelegate::applyAccelerometerOrientation(int32_t interfaceOrientation) {
  const int32_t orientation = quillon::views::osOrientationOfInterface(interfaceOrientation);
  qmoAccelerometerSetOrientation(uint32_t(orientation));
  return orientation;
}

void qmoAppDelegate::doneWithTempLoadScreen() {
  if (m_LaunchImageViewController_) {
    // Moved out first, so a repeated call finds no image to remove, while the local reference
    // keeps the controller alive through the dismissal.
    std::shared_ptr<quillon::views::LaunchImageViewController> launch = std::move(m_LaunchImageViewController_);
    m_LaunchImageViewController_.reset();
    launch->dismissViewControllerAnimatedCompletion(false, nullptr);
    if (launch->isViewLoaded() && launch->view()->superview() != nullptr) launch->view()->removeFromSuperview();
  }
  // Done even when there was no launch image, so each call brings the accelerometer in line with
  // the interface.
  setAccelerometerToInterfaceOrientation();
}

extern "C" void qmoDoneWithTempLoadScreen() noexcept {
  quillon::thread::runOnUI(&doneWithTempLoadScreenReal);
}
