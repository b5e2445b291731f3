// Per-thread error recording, the global lock, the bracketing of calls across the
// boundary with the hosted program, and the registry of module globals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"

struct qmoDeviceThreadlessError;

extern "C" {

// Errors.
int32_t qmoErrorSet_internal(uint32_t device, int32_t code, int32_t priority) noexcept;
int32_t qmoErrorGet(uint32_t device) noexcept;
int32_t qmoErrorPeek(uint32_t device, const char** text) noexcept;
const char* qmoErrorGetString(uint32_t device) noexcept;
void qmoErrorDisable() noexcept;
void qmoErrorEnable() noexcept;
void qmoInternalCallBegin() noexcept;
void qmoInternalCallEnd() noexcept;
// Takes the thread-less slot's error for hand-over to another thread and leaves the
// slot empty: false when it held none. A null out drops the error.
bool qmoErrorTakeThreadless(qmoDeviceThreadlessError* out) noexcept;
qmoResult qmoErrorInit() noexcept;
void qmoErrorTerminate() noexcept;

// The global lock.
void qmoGlobalLockCreate() noexcept;
void qmoGlobalLockDestroy() noexcept;
void qmoGlobalLock() noexcept;
// 0 released (or nothing to do), 1 when the caller does not hold it or the release fails.
int32_t qmoGlobalUnlock() noexcept;
// While switched off (DisableThunks), taking and releasing the lock do nothing.
void qmoGlobalLockSwitchOff(bool off) noexcept;
// True when the calling thread holds the global lock.
bool qmoGlobalLockHeldByCaller() noexcept;

// Call bracketing. The thunks use the _internal forms, which take and release the
// lock for locking entries; the exported forms only set and clear the current
// function, so the hosted program cannot unbalance the lock through them.
void qmoDeviceLoaderCallStart_internal(int32_t lock, void* function) noexcept;
void qmoDeviceLoaderCallDone_internal(int32_t lock) noexcept;
void qmoDeviceLoaderCallStart(int32_t lock, void* function) noexcept;
void qmoDeviceLoaderCallDone(int32_t lock) noexcept;
void qmoDeviceCallbackStart() noexcept;
void qmoDeviceCallbackDone() noexcept;

}  // extern "C"

// Module globals: a block is zero-filled by the first qmoInitGlobals of its number.
void qmoInitGlobals(uint32_t number, void* block, size_t size) noexcept;
void qmoFreeGlobals(uint32_t number, void* block, size_t size) noexcept;
void qmoFreeGlobals() noexcept;
