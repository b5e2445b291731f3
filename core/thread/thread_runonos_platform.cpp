// The UI side of the run-on-OS service: one turn of the UI run loop per request, in
// which the server the shell handed down (or the tick itself) serves it.
#include <atomic>

#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"
#include "platform/runloop/runloop.h"

namespace {
std::atomic<void (*)() noexcept> gSignal{nullptr};
std::atomic<void (*)() noexcept> gServer{nullptr};
}  // namespace

extern "C" void qmoThreadRunOnOSSetSignal_platform(void (*signal)() noexcept) noexcept {
  gSignal.store(signal, std::memory_order_release);
}

extern "C" void qmoThreadRunOnOSSetServer_platform(void (*serve)() noexcept) noexcept {
  gServer.store(serve, std::memory_order_release);
}

extern "C" void qmoThreadRunOnOSSignal_platform() noexcept {
  if (void (*signal)() noexcept = gSignal.load(std::memory_order_acquire)) return signal();
  quillon::platform::RunLoop::main().post([] {
    if (void (*serve)() noexcept = gServer.load(std::memory_order_acquire))
      serve();
    else
      qmoThreadRunOnOSTick();
  });
}
