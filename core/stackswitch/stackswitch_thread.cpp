// Application threads that run their body on a fibre of their own, with stack switching.
#include <cstring>

#include "core/debug/debug.h"
#include "core/fibre/fibre.h"
#include "core/stackswitch/stackswitch.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"

namespace {

struct ThreadBody {
  uint64_t (*body)(void*);
  void* argument;
};
static_assert(sizeof(ThreadBody) == 16 && offsetof(ThreadBody, argument) == 8);

// The runtime side's frame cell sits this far below the creator's suspended register
// image, in a slot of its own: writing it back never touches the creator's registers.
constexpr uint64_t kLoaderCellGap = 256;

}  // namespace

extern "C" {

uint64_t qmoStackSwitchThreadNew(uint64_t (*body)(void*), void* argument, int32_t stackSize, void* stackMemory) noexcept {
  ThreadBody block{body, argument};
  qmoFibre* fibre = qmoFibreCreate(fibre_wrapper, stackSize, &block, stackMemory, 0);
  if (fibre == nullptr) {
    NyDebugErrorShow("Out of memory creating fibre with stack size %d", stackSize);
    return 0;
  }
  const uint64_t result = qmoFibreJoin(fibre);
  // A body that left from inside a runtime call (a program's exit) never unwound its
  // thunk: the stacks recorded then lie in the fibre's stack, which is gone now.
  if (qmoStackSwitchTLS* self = qmoStackSwitchGetTLS()) *self = qmoStackSwitchTLS{};
  if (!qmoThreadEqual_platform(qmoThreadGetCurrent_platform(), qmoThreadGetMainAppThread()))
    qmoAppThreadFinished(result, 0);
  return result;
}

uint64_t fibre_wrapper(void* block) noexcept {
  const ThreadBody body = *static_cast<ThreadBody*>(block);
  // The runtime side of every thunk runs on the OS thread's own stack, just below the
  // frame of the fibre that created this one (suspended in its join).
  const qmoFibre* creator = qmoFibreGetCurrent()->returnFibre;
  const uint64_t cell = (qmoFibreGetStackPtr(const_cast<qmoFibre*>(creator)) - kLoaderCellGap) & ~uint64_t(15);
  qmoFibreSanitizerStackReady(reinterpret_cast<void*>(cell), 16);
  std::memset(reinterpret_cast<void*>(cell), 0, 16);
  qmoStackSwitchSetLoaderStack(cell);
  const uint64_t result = body.body != nullptr ? body.body(body.argument) : 0;
  qmoAppThreadCleanup(0, 0);
  return result;
}

}  // extern "C"
