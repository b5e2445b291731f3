// Thunks and veneers handed out, the game and loader stacks of each thread, and the module's start and settings.
#include "core/stackswitch/stackswitch.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/error/error.h"
#include "core/fibre/fibre.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"

namespace {

// The calling thread's record, kept in its runtime record by the thread core.
qmoStackSwitchTLS* record() noexcept {
  qmoThreadTLSGlobals* tls = quillon::thread::tlsGlobals();
  return tls != nullptr ? tls->stackSwitch : nullptr;
}

// Veneers are handed out from several threads (the EGL proc-address lookup runs
// without the global lock): the search and the claim are one step under this mutex.
std::mutex gSlotMutex;

bool disableThunksSet() noexcept { return qmoConfigGetBool("DisableThunks", 0) != 0; }

// One marked call in progress on this thread: where an end jumps back to, and the mark
// and call it was made inside. Only runtime frames and the hosted callback's own lie
// between the jump's target and the end.
struct MarkedCall {
  std::jmp_buf back;
  const char* what;
  MarkedCall* outer;
};
thread_local MarkedCall* tMarkedCall = nullptr;

// The callback's own type is the hosted program's: its prototype is not checked here.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
int32_t callHosted(qmoCallback callback, void* info, void* user) noexcept {
  return callback(info, user);
}

}  // namespace

extern "C" {

void* qmoStackSwitchGetThunkAddress(uint8_t, int32_t resultSize, int32_t, int32_t noLock) noexcept {
  void (*const thunks[3][2])() noexcept = {
      {qmoStackSwitchCallQMOFuncR12_Void_Lock, qmoStackSwitchCallQMOFuncR12_Void},
      {qmoStackSwitchCallQMOFuncR12_Int32Ret_Lock, qmoStackSwitchCallQMOFuncR12_Int32Ret},
      {qmoStackSwitchCallQMOFuncR12_Int64Ret_Lock, qmoStackSwitchCallQMOFuncR12_Int64Ret},
  };
  const int kind = resultSize == 0 ? 0 : (resultSize >= 1 && resultSize <= 4 ? 1 : 2);
  return reinterpret_cast<void*>(thunks[kind][noLock != 0 ? 1 : 0]);
}

void* qmoStackSwitchGetDynamicCallbackAddr(void* function, int32_t resultSize, int32_t passOn, int32_t noLock) noexcept {
  if (function == nullptr) return nullptr;
  if (!qmoStackSwitchThunksEnabled()) return function;
  {
    std::lock_guard<std::mutex> lock(gSlotMutex);
    for (int n = 0; n < QMO_VENEER_COUNT; ++n) {
      qmoVeneerSlot& slot = g_iPhoneGlue2[n];
      void* target = slot.target.load(std::memory_order_acquire);
      if (target == nullptr) {
        // A veneer reads the target first: the thunk must be there before it.
        slot.thunk.store(qmoStackSwitchGetThunkAddress(qmoStackSwitchIsEnabled(), resultSize, passOn, noLock),
                         std::memory_order_release);
        slot.target.store(function, std::memory_order_release);
        return g_iPhoneVeneers[n];
      }
      if (target == function) return g_iPhoneVeneers[n];
    }
  }
  NyDebugErrorShow("Out of dynamic callback space!");
  return nullptr;
}

uint64_t qmoStackSwitchCallCallback(void* function, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4) noexcept {
  if (function == nullptr) return 0;
  int32_t switchStacks = 0;
  qmoStackSwitchTLS* self = record();
  if (qmoStackSwitchIsEnabled() != 0 && qmoStackSwitchIsDisabled() != 2 && self != nullptr) {
    // Only a thread inside a thunk has a game stack to go back to; anywhere else the
    // function runs where it is called.
    if (self->onLoaderStack != 0 && self->gameStack != 0)
      switchStacks = 1;
    else if (!disableThunksSet())
      NyDebugErrorShow("stack switch error");
  }
  return qmoStackSwitchCallCallback_platform(function, a1, a2, a3, a4, switchStacks);
}

// The runtime side of a core thunk, one call at each step. First, on the game stack:
// the loader stack to move to, or 0 when the call runs where it is (the thread is
// marked, stack switching is off, or the thread has no loader stack).
uint64_t qmoStackSwitchThunkLoaderStack_internal() noexcept {
  if (qmoStackSwitchIsDisabled() != 0) return 0;
  const qmoStackSwitchTLS* self = record();
  return self != nullptr ? self->loaderStack : 0;
}

// On the loader stack: the thread is on it, the game frame becomes the game stack and
// the call is bracketed. Gives the game stack that was recorded before.
uint64_t qmoStackSwitchThunkStart_internal(int32_t lock, void* target, uint64_t gameFrame) noexcept {
  uint64_t previous = 0;
  if (qmoStackSwitchTLS* self = record()) {
    self->onLoaderStack = 1;
    previous = self->gameStack;
    self->gameStack = gameFrame;
  }
  qmoDeviceLoaderCallStart_internal(lock, target);
  return previous;
}

// After the target: the previous game stack back, off the loader stack, bracket closed.
void qmoStackSwitchThunkDone_internal(int32_t lock, uint64_t previousGame) noexcept {
  if (qmoStackSwitchTLS* self = record()) {
    self->gameStack = previousGame;
    self->onLoaderStack = 0;
  }
  qmoDeviceLoaderCallDone_internal(lock);
}

uint64_t qmoStackSwitchGetLoaderStack() noexcept {
  const qmoStackSwitchTLS* self = record();
  return self != nullptr ? self->loaderStack : 0;
}
void qmoStackSwitchSetLoaderStack(uint64_t stack) noexcept {
  if (qmoStackSwitchTLS* self = record()) self->loaderStack = stack;
}
uint64_t qmoStackSwitchGetGameStack() noexcept {
  const qmoStackSwitchTLS* self = record();
  return self != nullptr ? self->gameStack : 0;
}
void qmoStackSwitchSetGameStack(uint64_t stack) noexcept {
  if (qmoStackSwitchTLS* self = record()) self->gameStack = stack;
}

void qmoStackSwitchEnterLoaderStack() noexcept {
  if (qmoStackSwitchTLS* self = record()) self->onLoaderStack = 1;
}
void qmoStackSwitchExitLoaderStack() noexcept {
  if (qmoStackSwitchTLS* self = record()) self->onLoaderStack = 0;
}
void qmoStackSwitchEnterGameStack() noexcept {
  qmoStackSwitchTLS* self = record();
  if (self == nullptr) return;
  if (self->onLoaderStack == 0) NyDebugErrorShow("stack switch error");
  self->onLoaderStack = 0;
}
void qmoStackSwitchExitGameStack() noexcept {
  if (qmoStackSwitchTLS* self = record()) self->onLoaderStack = 1;
}

void qmoStackSwitchDisable(void* marker) noexcept {
  qmoThreadTLSSet_platform(g_qmoFibreGlobals.stackSwitchMarkerKey, marker);
}

bool qmoStackSwitchRunEndable(const char* what, void (*body)(void*) noexcept, void* context) noexcept {
  MarkedCall call;
  call.what = what;
  call.outer = tMarkedCall;
  tMarkedCall = &call;
  // An unmarked thread's runtime entries take the runtime's lock; the one an end cut
  // short never gave it back.
  const bool lockHeld = qmoGlobalLockHeldByCaller();
  volatile bool returned = false;
  if (setjmp(call.back) == 0) {
    body(context);
    returned = true;
  }
  tMarkedCall = call.outer;
  if (!returned && !lockHeld && qmoGlobalLockHeldByCaller()) qmoGlobalUnlock();
  return returned;
}

bool qmoStackSwitchCallMarked(void* marker, qmoCallback callback, void* info, void* user, int32_t* result) noexcept {
  struct Call {
    qmoCallback callback;
    void* info;
    void* user;
    int32_t* result;
  } call{callback, info, user, result};
  void* const outerMarker = qmoThreadTLSGet_platform(g_qmoFibreGlobals.stackSwitchMarkerKey);
  qmoStackSwitchDisable(marker);
  const bool returned = qmoStackSwitchRunEndable(
      "a sound or recording callback",
      [](void* context) noexcept {
        const Call& c = *static_cast<const Call*>(context);
        const int32_t r = callHosted(c.callback, c.info, c.user);
        if (c.result != nullptr) *c.result = r;
      },
      &call);
  qmoStackSwitchDisable(outerMarker);
  return returned;
}

bool qmoStackSwitchInMarkedCall() noexcept { return tMarkedCall != nullptr; }

const char* qmoStackSwitchMarkedCallName() noexcept { return tMarkedCall != nullptr ? tMarkedCall->what : nullptr; }

void qmoStackSwitchEndMarkedCall() noexcept {
  MarkedCall* call = tMarkedCall;
  if (call == nullptr) std::abort();
  std::longjmp(call->back, 1);
}

bool qmoStackSwitchThunksEnabled() noexcept {
  if (disableThunksSet()) return false;
  return qmoThreadsAvailable() || qmoStackSwitchIsEnabled() != 0;
}

qmoResult qmoStackSwitchInit() noexcept {
  g_qmoFibreGlobals.stackSwitchEnabled.store(0, std::memory_order_release);
  g_qmoFibreGlobals.stackSwitchMarkerKey = qmoThreadTLSCreate_platform();
  return g_qmoFibreGlobals.stackSwitchMarkerKey != 0 ? QMO_SUCCESS : QMO_FAILURE;
}

void qmoStackSwitchTerminate() noexcept {
  if (g_qmoFibreGlobals.stackSwitchMarkerKey != 0) qmoThreadTLSDestroy_platform(g_qmoFibreGlobals.stackSwitchMarkerKey);
  g_qmoFibreGlobals.stackSwitchMarkerKey = 0;
  g_qmoFibreGlobals.stackSwitchEnabled.store(0, std::memory_order_release);
}

void qmoStackSwitchReadConfig() noexcept {
  qmoConfigSetString("QMO", "SysStackSwitch", "1", 1);
  g_qmoFibreGlobals.stackSwitchEnabled.store(1, std::memory_order_release);
  // Without thunks the hosted program calls the runtime directly: the global lock
  // has nothing to bracket.
  if (disableThunksSet()) qmoGlobalLockSwitchOff(true);
}

void qmoStackSwitchInitTLS() noexcept {
  qmoThreadTLSGlobals* tls = qmoThreadGetTLSGlobals();
  if (tls == nullptr || tls->stackSwitch != nullptr) return;
  auto* created = static_cast<qmoStackSwitchTLS*>(qmoMallocOS(sizeof(qmoStackSwitchTLS), 1));
  if (created == nullptr) return;
  std::memset(created, 0, sizeof *created);
  tls->stackSwitch = created;
}

void qmoStackSwitchTermTLS() noexcept {
  qmoThreadTLSGlobals* tls = qmoThreadGetTLSGlobals();
  if (tls == nullptr) return;
  qmoFreeOS(tls->stackSwitch);
  tls->stackSwitch = nullptr;
}

qmoStackSwitchTLS* qmoStackSwitchGetTLS() noexcept { return record(); }

}  // extern "C"

namespace quillon::hook {
Seam<bool()> qmoStackSwitchThunksEnabled{::qmoStackSwitchThunksEnabled};
Seam<void*(void*, int32_t, int32_t, int32_t)> qmoStackSwitchGetDynamicCallbackAddr{::qmoStackSwitchGetDynamicCallbackAddr};
}  // namespace quillon::hook
