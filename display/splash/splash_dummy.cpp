// The placeholder splash that makes the first frame visible.
#include "core/surface/surface.h"
#include "display/splash/splash.h"
#include "display/splash/splash_platform.h"

// Stands in for an image by showing the surface, and counts as completed when its duration has
// passed or its optional callback says so, which then fires the done callback.
qmoSplashScreenDummy::qmoSplashScreenDummy(int64_t durationMs, qmoSplashDoneFn onDone,
                                           qmoSplashIsDoneFn isDone) noexcept
    : qmoISplashScreen(durationMs), m_OnDone(onDone), m_IsDone(isDone), m_Done{0} {}

qmoSplashScreenDummy::~qmoSplashScreenDummy() = default;

void qmoSplashScreenDummy::show_impl() noexcept {
  qmoSurfaceShow();
  qmoShowSurfaceWindowsPhone8();
}

bool qmoSplashScreenDummy::isCompleted() noexcept {
  bool done = qmoISplashScreen::isCompleted();
  // Asked only while the base says no.
  if (!done && m_IsDone != nullptr) done = m_IsDone();
  if (done) {
    m_Done.store(1);
    if (m_OnDone != nullptr) m_OnDone();
  }
  return done;
}
