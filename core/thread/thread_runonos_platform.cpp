// The UI side of the run-on-OS service: one turn of the UI run loop per request, in
// which the application delegate's Functor serves it.
#include <atomic>

#include "core/shell/shell.h"
#include "core/thread/thread.h"
#include "platform/runloop/runloop.h"

namespace {
std::atomic<void (*)() noexcept> gSignal{nullptr};
}  // namespace

extern "C" void qmoThreadRunOnOSSetSignal_platform(void (*signal)() noexcept) noexcept {
  gSignal.store(signal, std::memory_order_release);
}

extern "C" void qmoThreadRunOnOSSignal_platform() noexcept {
  if (void (*signal)() noexcept = gSignal.load(std::memory_order_acquire)) return signal();
  quillon::platform::RunLoop::main().post([] {
    // The delegate is read on the UI thread, where it is also destroyed.
    if (qmoAppDelegate* delegate = g_delegate.load(std::memory_order_acquire))
      delegate->Functor();
    else
      qmoThreadRunOnOSTick();
  });
}
