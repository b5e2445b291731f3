// The call boundary with the hosted program: call veneers, the thunks that move a
// runtime call from the hosted program's stack (the game stack) to the OS thread's
// own stack (the loader stack) and back, and calls into the hosted program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "core/fibre/fibre.h"
#include "core/seam/seams.h"
#include "core/thread/thread_platform.h"

inline constexpr int QMO_VENEER_COUNT = 2048;
inline constexpr size_t QMO_VENEER_SIZE = 32;

// The slot of one veneer: the runtime function it runs and the entry thunk that runs it.
// The thunk is published before the target; a free slot has a null target.
struct qmoVeneerSlot {
  std::atomic<void*> target;
  std::atomic<void*> thunk;
};
static_assert(offsetof(qmoVeneerSlot, thunk) == 8);
static_assert(sizeof(qmoVeneerSlot) == 16);

// Per application thread. Both stack addresses point at a 16-byte frame cell
// {platform register, frame pointer} that code on that side runs with.
struct qmoStackSwitchTLS {
  uint64_t gameStack;
  uint64_t loaderStack;
  uint8_t onLoaderStack;
};
static_assert(offsetof(qmoStackSwitchTLS, loaderStack) == 8);
static_assert(offsetof(qmoStackSwitchTLS, onLoaderStack) == 16);
static_assert(sizeof(qmoStackSwitchTLS) == 24);

extern "C" {

extern qmoVeneerSlot g_iPhoneGlue2[QMO_VENEER_COUNT];
extern void* const g_iPhoneVeneers[QMO_VENEER_COUNT];

void* qmoStackSwitchGetDynamicCallbackAddr(void* function, int32_t resultSize, int32_t passOn, int32_t noLock) noexcept;
void* qmoStackSwitchGetThunkAddress(uint8_t enabled, int32_t resultSize, int32_t passOn, int32_t noLock) noexcept;
uint64_t qmoStackSwitchCallCallback(void* function, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4) noexcept;

uint64_t qmoStackSwitchGetLoaderStack() noexcept;
void qmoStackSwitchSetLoaderStack(uint64_t stack) noexcept;
uint64_t qmoStackSwitchGetGameStack() noexcept;
void qmoStackSwitchSetGameStack(uint64_t stack) noexcept;
void qmoStackSwitchEnterLoaderStack() noexcept;
void qmoStackSwitchExitLoaderStack() noexcept;
void qmoStackSwitchEnterGameStack() noexcept;
void qmoStackSwitchExitGameStack() noexcept;

// Read on every runtime call: defined below, without a call.
inline uint8_t qmoStackSwitchIsEnabled() noexcept;
// 2: the calling thread is marked by qmoStackSwitchDisable; 1: stack switching is off; 0 otherwise.
inline int32_t qmoStackSwitchIsDisabled() noexcept;
void qmoStackSwitchDisable(void* marker) noexcept;
// Calls a hosted callback that may run off the program's threads (a mixer or recording
// callback) with the calling thread marked by `marker`, and gives the thread the mark it
// had before back afterwards, so that a marked call inside another keeps the outer one
// marked. True when the callback returned (its result in *result when given); false
// when qmoStackSwitchEndMarkedCall ended it.
bool qmoStackSwitchCallMarked(void* marker, qmoCallback callback, void* info, void* user, int32_t* result) noexcept;
// Runs body(context), a call into hosted code that qmoStackSwitchEndMarkedCall may end,
// leaving the thread's mark as it is; `what` names the hosted code in the log. True when
// body returned.
bool qmoStackSwitchRunEndable(const char* what, void (*body)(void*) noexcept, void* context) noexcept;
// True when the calling thread is inside a call of qmoStackSwitchCallMarked or
// qmoStackSwitchRunEndable.
bool qmoStackSwitchInMarkedCall() noexcept;
// What the innermost of those calls runs ("a sound or recording callback"), or null.
const char* qmoStackSwitchMarkedCallName() noexcept;
// Ends the innermost marked call of the calling thread at once: it returns false. Only
// inside one (qmoStackSwitchInMarkedCall).
[[noreturn]] void qmoStackSwitchEndMarkedCall() noexcept;
bool qmoStackSwitchThunksEnabled() noexcept;

qmoResult qmoStackSwitchInit() noexcept;
void qmoStackSwitchTerminate() noexcept;
void qmoStackSwitchReadConfig() noexcept;
void qmoStackSwitchInitTLS() noexcept;
void qmoStackSwitchTermTLS() noexcept;
// The calling thread's record, or null.
qmoStackSwitchTLS* qmoStackSwitchGetTLS() noexcept;

uint64_t qmoStackSwitchThreadNew(uint64_t (*body)(void*), void* argument, int32_t stackSize, void* stackMemory) noexcept;
uint64_t fibre_wrapper(void* block) noexcept;

// The entry thunks named by the slots, and the core thunks they wrap (machine code).
void qmoStackSwitchCallQMOFuncR12_Void() noexcept;
void qmoStackSwitchCallQMOFuncR12_Int32Ret() noexcept;
void qmoStackSwitchCallQMOFuncR12_Int64Ret() noexcept;
void qmoStackSwitchCallQMOFuncR12_Void_Lock() noexcept;
void qmoStackSwitchCallQMOFuncR12_Int32Ret_Lock() noexcept;
void qmoStackSwitchCallQMOFuncR12_Int64Ret_Lock() noexcept;
void qmoStackSwitchCallQMOFuncR12() noexcept;
void qmoStackSwitchCallQMOFuncR12_Lock() noexcept;

// Calls function(a1..a4) on the game stack when switchStacks is non-zero, else in place.
uint64_t qmoStackSwitchCallCallback_platform(void* function, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                                             int32_t switchStacks) noexcept;

}  // extern "C"

// What the export table and the memory module use to make veneers: the functions
// above, unless a test substitutes its own.
namespace quillon::hook {
extern Seam<bool()> qmoStackSwitchThunksEnabled;
extern Seam<void*(void* function, int32_t resultSize, int32_t passOn, int32_t noLock)> qmoStackSwitchGetDynamicCallbackAddr;
}  // namespace quillon::hook

inline uint8_t qmoStackSwitchIsEnabled() noexcept {
  return g_qmoFibreGlobals.stackSwitchEnabled.load(std::memory_order_acquire);
}

inline int32_t qmoStackSwitchIsDisabled() noexcept {
  if (qmoThreadTLSGet_platform(g_qmoFibreGlobals.stackSwitchMarkerKey) != nullptr) return 2;
  return qmoStackSwitchIsEnabled() == 0 ? 1 : 0;
}
