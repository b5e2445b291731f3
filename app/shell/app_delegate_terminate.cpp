// The delegate at termination and at its end: the wait for the loader thread, its
// join, the release of the surface image and of OpenGL ES; the run-on-OS Functor and
// the test hooks the UI thread is sent.
#include "core/seam/seams.h"
#include "app/shell/shell.h"
#include "display/gl/gl.h"
#include "core/thread/thread.h"
#include "media/sound/sound_platform.h"
#include "platform/log/log.h"
#include "platform/view/compositor.h"
#include "services/email/email.h"

namespace pf = quillon::platform;
namespace seam = quillon::seam;
namespace shell = quillon::shell;

std::atomic<qmoThreadHandle> g_OSWaitTestSem{0};
std::atomic<int32_t> g_OSWaitTestDuration{0};

namespace {

constexpr int32_t kTerminateWaitMs = 2000;
// The delegate's end gives a loader that outlived termination as long again.
constexpr int32_t kEndWaitMs = kTerminateWaitMs;

}  // namespace

void qmoAppDelegate::applicationWillTerminate(pf::UIApplication&) {
  if (g_qmoIPhoneGlobals.backgroundAudio.exchange(0) != 0) PauseSoundAndAudio(0);
  pthread_mutex_lock(&g_qmoShellState.terminateMutex);
  g_terminating.store(1, std::memory_order_release);
  pthread_mutex_unlock(&g_qmoShellState.terminateMutex);
  // The UI loop composites no more frames: the loader's end waits for none.
  pf::Compositor::main().screenEnding();
  shell::dialogFinish();
  gEmailStatus.wake();

  // The device tick turns the flag into a quit request; the run then ends on its own.
  shell::waitForLoader(kTerminateWaitMs);
  if (shell::loaderStarted() && !shell::joinLoaderIfFinished()) {
    // Still running: it may yet draw or use GL, so those go when it has ended.
    releaseAfterLoader_ = true;
    return;
  }
  releaseSurfaceAndGL();
}

void qmoAppDelegate::endLoader() noexcept {
  if (shell::loaderStarted()) {
    shell::waitForLoader(kEndWaitMs);
    if (!shell::joinLoaderIfFinished()) {
      // It ends with the process; what it may still draw with or use stays.
      pf::logWrite("loader thread: still running as the application ends, not joined");
      return;
    }
  }
  if (releaseAfterLoader_) releaseSurfaceAndGL();
}

void qmoAppDelegate::releaseSurfaceAndGL() noexcept {
  releaseAfterLoader_ = false;
  if (m_SurfaceView_) m_SurfaceView_->layer()->setContents(nullptr);
  if (qmoGLIsStarted()) qmoGL_end_real();
}

void qmoAppDelegate::Functor() { qmoThreadRunOnOSTick(); }

void qmoAppDelegate::WaitTestFunctor() {
  qmoThreadRunOnOSWait_Test(g_OSWaitTestSem.load(std::memory_order_acquire),
                            g_OSWaitTestDuration.load(std::memory_order_acquire));
}

void qmoAppDelegate::SuspendResumeTestFunctor() {
  pf::UIApplication& app = pf::UIApplication::sharedApplication();
  applicationWillResignActive(app);
  applicationDidBecomeActive(app);
}
