// The UI side of the run-on-OS service: one turn of the UI run loop per request.
#include "core/thread/thread.h"
#include "platform/runloop/runloop.h"

extern "C" void qmoThreadRunOnOSSignal_platform() noexcept {
  quillon::platform::RunLoop::main().post([] { qmoThreadRunOnOSTick(); });
}
