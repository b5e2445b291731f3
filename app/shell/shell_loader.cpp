// The loader thread: its start at launch, its body around VelmoraMain, the
// loader-finished semaphore the UI thread waits on, and the join once it has ended.
#include <cstdio>

#include "app/shell/shell.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/loader/loader.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"
#include "platform/log/log.h"
#include "platform/script/script.h"
#include "platform/view/compositor.h"

namespace shell = quillon::shell;

namespace {

constexpr uint32_t kLoaderStackSize = 0x200000;

std::atomic<int32_t (*)() noexcept> gRun{nullptr};
std::atomic<void (*)(int32_t) noexcept> gExit{nullptr};
std::atomic<qmoPlatformThread (*)(const qmoThreadCreateParams*) noexcept> gCreate{nullptr};

// UI thread only, but for the semaphore, which both threads use.
std::atomic<_qmoThreadSem*> gLoaderFinishedSem{nullptr};
qmoPlatformThread g_LoaderThread = 0;  // 0: none, or joined
bool gStarted = false;
bool gStartFailed = false;
// Set by the loader thread right before it posts the semaphore.
std::atomic<bool> gFinished{false};

int32_t run() noexcept {
  int32_t (*fn)() noexcept = gRun.load(std::memory_order_acquire);
  return fn != nullptr ? fn() : VelmoraMain();
}

void endProcess(int32_t status) noexcept {
  void (*fn)(int32_t) noexcept = gExit.load(std::memory_order_acquire);
  if (fn == nullptr) qmoDeviceExitLoader(status);
  fn(status);
}

}  // namespace

bool shell::createLoaderFinished() noexcept {
  if (gLoaderFinishedSem.load(std::memory_order_acquire) != nullptr) return true;
  _qmoThreadSem* sem = qmoThreadSemCreate_platform(0);
  if (sem == nullptr) return false;
  gLoaderFinishedSem.store(sem, std::memory_order_release);
  return true;
}

bool shell::startLoaderThread() noexcept {
  gStartFailed = false;
  if (gStarted) return true;  // one loader per process
  if (!createLoaderFinished()) {
    qmoDebugOutputPrintf("loader thread: no loader-finished semaphore, not started\n");
    gStartFailed = true;
    return false;
  }
  // A post left by an earlier loader that nobody waited for would end the next wait early.
  _qmoThreadSem* sem = gLoaderFinishedSem.load(std::memory_order_acquire);
  while (qmoThreadSemWaitQuiet_platform(sem, 0) == 0) {
  }
  gFinished.store(false, std::memory_order_release);
  const qmoThreadCreateParams params = {&loader_thread_main, nullptr, kLoaderStackSize, nullptr};
  qmoPlatformThread (*create)(const qmoThreadCreateParams*) noexcept = gCreate.load(std::memory_order_acquire);
  const qmoPlatformThread thread = create != nullptr ? create(&params) : qmoThreadCreate_platform(&params);
  if (thread == 0) {
    qmoDebugOutputPrintf("loader thread: cannot be started\n");
    gStartFailed = true;
    return false;
  }
  g_LoaderThread = thread;
  gStarted = true;
  return true;
}

bool shell::loaderStarted() noexcept { return gStarted; }
bool shell::loaderFinished() noexcept { return gFinished.load(std::memory_order_acquire); }
bool shell::loaderStartFailed() noexcept { return gStartFailed; }

void shell::waitForLoader(int32_t ms) noexcept {
  if (!gStarted || gFinished.load(std::memory_order_acquire)) return;
  qmoThreadRunOnOSWait(gLoaderFinishedSem.load(std::memory_order_acquire), ms);
}

bool shell::joinLoaderIfFinished() noexcept {
  if (!gStarted || !gFinished.load(std::memory_order_acquire)) return false;
  qmoThreadJoin_platform(g_LoaderThread);
  g_LoaderThread = 0;
  gStarted = false;
  return true;
}

void shell::setLoaderHooks(const LoaderHooks& hooks) noexcept {
  gRun.store(hooks.run, std::memory_order_release);
  gExit.store(hooks.exit, std::memory_order_release);
  gCreate.store(hooks.create, std::memory_order_release);
}

extern "C" void* loader_thread_main(void*) noexcept {
  const qmoThreadTLSKey slot = qmoThreadTLSCreate();
  shell::poolSlotStart(slot);

  g_qmoShellState.loaderRunning.store(1, std::memory_order_release);
  const int32_t result = run();
  // The script's last word comes before the loader's: stopped now, a script whose last
  // step the program has already been given says "script: done", though the UI loop may
  // not have come round to it before the process ends.
  quillon::platform::stopScript();
  // So is every picture's: the frames the program handed to the screen are composited
  // and written before the line that ends the run.
  try {
    quillon::platform::Compositor::main().finishPictures();
  } catch (...) {
  }
  // Straight to the system log: the run's modules, the debug module's state included,
  // are down by now.
  char line[64];
  std::snprintf(line, sizeof line, "loader thread: run ended with %d\n", static_cast<int>(result));
  quillon::platform::logWrite(line);
  g_qmoShellState.loaderRunning.store(0, std::memory_order_release);
  gFinished.store(true, std::memory_order_release);
  qmoThreadSemPost_platform(gLoaderFinishedSem.load(std::memory_order_acquire));

  if (g_terminating.load(std::memory_order_acquire) == 0) endProcess(0);

  // iOS is terminating the application: the UI thread joins this thread.
  shell::poolSlotEnd(slot);
  return nullptr;
}
