// Per-thread error slots, the global lock, the bracketing of runtime and callback calls, and module globals.
#include "core/error/error.h"


#include <atomic>
#include <cstring>
#include <mutex>

#include "core/device/device.h"
#include "core/ext/ext.h"
#include "core/seam/seams.h"
#include "core/stackswitch/stackswitch.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"

namespace {

std::atomic<uint32_t> gGlobalsInited{0};

// The global lock: 0 free, 1 held, 2 held and someone may be asleep on it. A take
// and a release are one atomic operation each while nobody waits. A thread that finds
// the lock held marks it 2 before it sleeps, in the same exchange that tries to take
// it, so the release that follows sees the mark and wakes a sleeper: no wake-up is lost.
std::atomic<uint32_t> gGlobalLockState{0};
std::atomic<uint8_t> gGlobalLockCreated{0};
// The holder of the global lock, so that it can be released before it is destroyed:
// the address of the holder's own token, unique among running threads.
std::atomic<const void*> gGlobalLockOwner{nullptr};
__thread char tGlobalLockToken __attribute__((tls_model("initial-exec")));

const void* ownToken() noexcept { return &tGlobalLockToken; }

__attribute__((noinline)) void takeContended() noexcept {
  while (gGlobalLockState.exchange(2, std::memory_order_acquire) != 0)
    qmoThreadWordWait_platform(&gGlobalLockState, 2, -1);
}

inline void take() noexcept {
  uint32_t free = 0;
  if (!gGlobalLockState.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
    takeContended();
}

inline void release() noexcept {
  if (gGlobalLockState.exchange(0, std::memory_order_release) == 2) qmoThreadWordWake_platform(&gGlobalLockState, 1);
}

// The switch lives in the thread globals: ThreadCore's stop clears it with them.
bool lockSwitchedOff() noexcept { return g_qmoThreadGlobals.noGlobalLock.load(std::memory_order_acquire) != 0; }

bool heldByCaller() noexcept { return gGlobalLockOwner.load(std::memory_order_relaxed) == ownToken(); }

// The lock's two steps, inline here for the call bracket that every runtime call makes.
inline void globalLock() noexcept {
  if (gGlobalLockCreated.load(std::memory_order_acquire) == 0 || lockSwitchedOff()) return;
  take();
  gGlobalLockOwner.store(ownToken(), std::memory_order_relaxed);
}

inline int32_t globalUnlock() noexcept {
  if (gGlobalLockCreated.load(std::memory_order_acquire) == 0 || lockSwitchedOff()) return 0;
  // Releasing a lock that the caller does not hold would free it under its holder: refuse it.
  if (!heldByCaller()) return 1;
  gGlobalLockOwner.store(nullptr, std::memory_order_relaxed);
  release();
  return 0;
}

// The thread-less slot is written by the UI thread and read by the thread it serves.
std::mutex gThreadlessMutex;

// A module's slot belongs to the thread; an extension's slot is shared by all threads
// and is only touched as one atomic word.
struct Slot {
  qmoErrorSlot* own;
  qmoExtErrorSlot* shared;
};
using SharedWord = std::atomic_ref<qmoExtErrorSlot>;
static_assert(SharedWord::is_always_lock_free && alignof(qmoExtErrorSlot) % SharedWord::required_alignment == 0);

Slot slotFor(qmoDeviceTLS* tls, uint32_t device) noexcept {
  if (device < QMO_DEVICE_MAX) return {&tls->errors[device], nullptr};
  qmoExtInfo* ext = qmoExtLookup(device);
  return {nullptr, ext != nullptr ? &ext->error : nullptr};
}

void write(Slot s, uint32_t code, uint32_t priority) noexcept {
  if (s.own != nullptr) *s.own = {code, priority};
  if (s.shared != nullptr) SharedWord(*s.shared).store({code, priority}, std::memory_order_relaxed);
}

// The slot's code; with clear the code becomes 0 and the priority stays.
uint32_t read(Slot s, bool clear) noexcept {
  if (s.own != nullptr) {
    const uint32_t code = s.own->code;
    if (clear) s.own->code = 0;
    return code;
  }
  if (s.shared == nullptr) return 0;
  SharedWord word(*s.shared);
  qmoExtErrorSlot seen = word.load(std::memory_order_relaxed);
  while (clear && seen.code != 0 &&
         !word.compare_exchange_weak(seen, qmoExtErrorSlot{0, seen.priority}, std::memory_order_relaxed)) {
  }
  return seen.code;
}

int32_t readSlot(uint32_t device, bool clear) noexcept {
  qmoDeviceTLS* tls = qmoDeviceGetTLS();
  if (tls == nullptr) {
    std::lock_guard<std::mutex> lock(gThreadlessMutex);
    qmoDeviceThreadlessError& e = g_qmoDeviceGlobals.threadlessError;
    if (e.held == 0 || e.device != device) return 0;
    const int32_t code = int32_t(e.code);
    // Read with clearing, the error is gone: nothing is left to hand over.
    if (clear) {
      e.code = 0;
      e.held = 0;
    }
    return code;
  }
  return int32_t(read(slotFor(tls, device), clear));
}

}  // namespace

extern "C" {

int32_t qmoErrorSet_internal(uint32_t device, int32_t code, int32_t priority) noexcept {
  qmoDeviceTLS* tls = qmoDeviceGetTLS();
  if (tls == nullptr) {
    std::lock_guard<std::mutex> lock(gThreadlessMutex);
    g_qmoDeviceGlobals.threadlessError = {device, uint32_t(code), uint32_t(priority), 1};
    return 0;
  }
  if (tls->errorRecording < 1) return 0;
  // Nothing recorded while the slot is looked up may overwrite this error.
  --tls->errorRecording;
  write(slotFor(tls, device), uint32_t(code), uint32_t(priority));
  ++tls->errorRecording;
  return 0;
}

int32_t qmoErrorGet(uint32_t device) noexcept { return readSlot(device, true); }

int32_t qmoErrorPeek(uint32_t device, const char** text) noexcept {
  if (text != nullptr) *text = "";
  return readSlot(device, false);
}

const char* qmoErrorGetString(uint32_t) noexcept { return ""; }

void qmoErrorDisable() noexcept {
  if (qmoDeviceTLS* tls = qmoDeviceGetTLS()) --tls->errorRecording;
}

void qmoErrorEnable() noexcept {
  if (qmoDeviceTLS* tls = qmoDeviceGetTLS()) ++tls->errorRecording;
}

void qmoInternalCallBegin() noexcept {
  if (qmoDeviceTLS* tls = qmoDeviceGetTLS()) {
    --tls->errorRecording;
    ++tls->internalCallDepth;
  }
}

void qmoInternalCallEnd() noexcept {
  if (qmoDeviceTLS* tls = qmoDeviceGetTLS()) {
    ++tls->errorRecording;
    --tls->internalCallDepth;
  }
}

bool qmoErrorTakeThreadless(qmoDeviceThreadlessError* out) noexcept {
  std::lock_guard<std::mutex> lock(gThreadlessMutex);
  qmoDeviceThreadlessError& e = g_qmoDeviceGlobals.threadlessError;
  if (e.held == 0) return false;
  if (out != nullptr) *out = e;
  e = {};
  return true;
}

qmoResult qmoErrorInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_DEVICE, &g_qmoDeviceGlobals, sizeof g_qmoDeviceGlobals);
  return QMO_SUCCESS;
}

void qmoErrorTerminate() noexcept {}

void qmoGlobalLockCreate() noexcept {
  if (gGlobalLockCreated.load(std::memory_order_acquire) != 0) return;
  gGlobalLockState.store(0, std::memory_order_relaxed);  // a new lock starts free
  gGlobalLockCreated.store(1, std::memory_order_release);
}

void qmoGlobalLockDestroy() noexcept {
  if (gGlobalLockCreated.load(std::memory_order_acquire) == 0) return;
  // The stopping thread normally holds it: released, so that a new lock starts free.
  if (qmoGlobalLockHeldByCaller()) {
    gGlobalLockOwner.store(nullptr, std::memory_order_relaxed);
    release();
  }
  gGlobalLockCreated.store(0, std::memory_order_release);
}

void qmoGlobalLock() noexcept { globalLock(); }

int32_t qmoGlobalUnlock() noexcept { return globalUnlock(); }

void qmoGlobalLockSwitchOff(bool off) noexcept {
  g_qmoThreadGlobals.noGlobalLock.store(off ? 1 : 0, std::memory_order_release);
}

bool qmoGlobalLockHeldByCaller() noexcept { return heldByCaller(); }

void qmoDeviceLoaderCallStart_internal(int32_t lock, void* function) noexcept {
  if (qmoStackSwitchIsDisabled() == 2) return;
  if (lock == 1) {
    globalLock();
    // Only a raised flag costs a call.
    if (g_qmoDeviceKeptExit.load(std::memory_order_relaxed) != 0) qmoDeviceLeaveWithKeptExit();
    if (quillon::thread::cancelRequested()) qmoThreadExitIfCancelled();
  }
  if (qmoDeviceTLS* tls = qmoDeviceGetTLS()) tls->currentFunction = function;
}

void qmoDeviceLoaderCallDone_internal(int32_t lock) noexcept {
  if (qmoStackSwitchIsDisabled() == 2) return;
  if (lock == 1) globalUnlock();
  if (qmoDeviceTLS* tls = qmoDeviceGetTLS()) tls->currentFunction = nullptr;
}

void qmoDeviceLoaderCallStart(int32_t, void* function) noexcept { qmoDeviceLoaderCallStart_internal(0, function); }
void qmoDeviceLoaderCallDone(int32_t) noexcept { qmoDeviceLoaderCallDone_internal(0); }

void qmoDeviceCallbackStart() noexcept { qmoGlobalUnlock(); }
void qmoDeviceCallbackDone() noexcept { qmoGlobalLock(); }

}  // extern "C"

namespace {

// The UI thread reads and writes a few fields of the module blocks (atomics: the clock,
// the surface's counters, the module mask) at any time, also while the loader thread
// starts or stops the modules; so a block is cleared with relaxed atomic stores, never
// a plain memset that would race with them.
void clearBlock(void* block, size_t size) noexcept {
  auto* bytes = static_cast<unsigned char*>(block);
  size_t i = 0;
  for (; i < size && reinterpret_cast<uintptr_t>(bytes + i) % alignof(uint64_t) != 0; ++i)
    __atomic_store_n(bytes + i, static_cast<unsigned char>(0), __ATOMIC_RELAXED);
  for (; i + sizeof(uint64_t) <= size; i += sizeof(uint64_t))
    __atomic_store_n(reinterpret_cast<uint64_t*>(bytes + i), uint64_t{0}, __ATOMIC_RELAXED);
  for (; i < size; ++i) __atomic_store_n(bytes + i, static_cast<unsigned char>(0), __ATOMIC_RELAXED);
}

}  // namespace

void qmoInitGlobals(uint32_t number, void* block, size_t size) noexcept {
  const uint32_t bit = 1u << (number % 32);
  if (gGlobalsInited.load(std::memory_order_acquire) & bit) return;
  clearBlock(block, size);
  gGlobalsInited.fetch_or(bit, std::memory_order_acq_rel);
}

void qmoFreeGlobals(uint32_t number, void* block, size_t size) noexcept {
  gGlobalsInited.fetch_and(~(1u << (number % 32)), std::memory_order_acq_rel);
  clearBlock(block, size);
}

void qmoFreeGlobals() noexcept { gGlobalsInited.store(0, std::memory_order_release); }
