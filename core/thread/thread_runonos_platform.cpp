// The UI side of the run-on-OS service: one turn of the UI run loop per request, in
// which the application delegate's Functor serves it.
#include "core/shell/shell.h"
#include "core/thread/thread.h"
#include "platform/runloop/runloop.h"

extern "C" void qmoThreadRunOnOSSignal_platform() noexcept {
  quillon::platform::RunLoop::main().post([] {
    // The delegate is read on the UI thread, where it is also destroyed.
    if (qmoAppDelegate* delegate = g_delegate.load(std::memory_order_acquire))
      delegate->Functor();
    else
      qmoThreadRunOnOSTick();
  });
}
