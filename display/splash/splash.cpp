// The splash screens as the loader thread meets them: the start, the application splash, the end of loading.
#include <atomic>
#include <new>

#include "core/device/device.h"
#include "core/loader/loader.h"
#include "core/loader/loader_platform.h"
#include "core/surface/surface.h"
#include "display/splash/splash.h"

namespace {

// Feeds the splash manager as loading moves on: a start step, then the application's splash queued
// behind a placeholder, and at the end a join that runs the list out. The one-time steps each take
// an atomic flag by exchange, so when calls meet or repeat, one gets through and the others
// return.
std::atomic<uint8_t> gSurfaceShownOnce{0};
std::atomic<uint8_t> gPlaceholderQueued{0};
std::atomic<uint8_t> gAppSplashQueued{0};

}  // namespace

extern "C" {

void qmoInitiateSplashScreens() noexcept {
  if (g_qmoExecGlobals.splashStarted.load(std::memory_order_acquire) != 0) return;
  if (qmoDeviceCheckQuitRequest() != 0 || qmoSurfacePtr() == nullptr) return;
  // The load above is an early exit; this exchange decides. It comes after the quit and surface
  // checks, so a call made before the surface exists leaves a later one free to start.
  if (g_qmoExecGlobals.splashStarted.exchange(1, std::memory_order_acq_rel) != 0) return;
  qmoDeviceYield(1);
  qmoSurfaceApplyPendingChanges();
  if (qmoISplashScreen* debug = qmoCreateDebugSplash()) {
    GetSplashManager().add(debug);
    GetSplashManager().createdDebugSplash();
  }
}

void qmoSplashNotifyNectryApp() noexcept {
  // Taken before the splash is made: if the factory gives null, later calls do not try again.
  if (gAppSplashQueued.exchange(1, std::memory_order_acq_rel) != 0) return;
  qmoISplashScreen* app = qmoCreateAppSplash();
  if (app == nullptr) return;
  // The placeholder goes first: shown at once, it makes the surface visible.
  if (gPlaceholderQueued.exchange(1, std::memory_order_acq_rel) == 0)
    GetSplashManager().add(qmoCreateDummySplash(1, nullptr, nullptr));
  // Behind the placeholder this is not the only entry, so it waits its turn.
  GetSplashManager().add(app);
}

void qmoLoadingFinished() noexcept { GetSplashManager().join(); }

void qmoRegisterSplashProgress(qmoSplashProgress* observer) noexcept { GetSplashManager().setProgress(observer); }

void qmoSplashRedraw() noexcept { GetSplashManager().requestRedraw(); }

void qmoSplashSurfaceShowOnce() noexcept {
  if (gSurfaceShownOnce.exchange(1, std::memory_order_acq_rel) == 0) qmoSurfaceShow();
}

qmoISplashScreen* qmoCreateDummySplash(int64_t durationMs, qmoSplashDoneFn onDone, qmoSplashIsDoneFn isDone) noexcept {
  return new (std::nothrow) qmoSplashScreenDummy(durationMs, onDone, isDone);
}

qmoISplashScreen* qmoCreateDebugSplash() noexcept { return nullptr; }

}  // extern "C"
