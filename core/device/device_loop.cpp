// The device loop: the yield through which the hosted program lets the runtime do
// its periodic work (queued callbacks, the device tick, timers), the wait steps of
// at most 5 ms, un-yield, sleep and the quit request.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "core/callbacks/callbacks.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "core/seam/seams.h"
#include "core/stackswitch/stackswitch.h"
#include "core/surface/surface.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"
#include "core/timer/timer.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"

namespace {

constexpr int32_t kUntilUnYield = 0x7FFFFFFF;
constexpr int32_t kQuitCallback = 2;
constexpr int32_t kWaitSlice = 5;
constexpr int32_t kFastPathWindow = 10;

using quillon::device::G;

uint64_t now() noexcept { return qmoTimerGetMs_internal(); }

// Times of the runtime are compared as signed 32-bit differences.
int32_t since(uint64_t later, uint64_t earlier) noexcept { return int32_t(uint32_t(later - earlier)); }

// The time to the next timer of the calling thread; with the Timer module off the
// wait steps sleep their full slice rather than spin.
int32_t timeToNextTimer(uint64_t at) noexcept {
  if (!qmoDeviceIsInitialised(QMO_MODULE_TIMER)) return kUntilUnYield;
  const int32_t next = qmoTimerGetTimeToNextActivation(uint32_t(at));
  return next < 0 ? kUntilUnYield : next;
}

// One pass of the yield's periodic work; returns the time it ends at.
uint64_t periodicWork() noexcept {
  qmoCallbacksDispatch();
  const uint64_t t = now();
  qmoDeviceTick(t);
  qmoTimerTick(t);
  qmoCallbacksDispatch();
  return t;
}

// The automatic quit time (debug module): armed when the program starts. Returns true
// when it has come, after requesting the quit and disarming it; otherwise cuts *wait
// down to the time left.
bool autoQuitDue(uint64_t at, int32_t* wait) noexcept {
  qmoDebugGlobals& d = g_qmoDebugGlobals;
  if (d.deadlineArmed == 0 || d.quitAfterTime == 0) return false;
  const int32_t left = int32_t(uint32_t(d.quitAfterTime) - uint32_t(at));
  if (left <= 0) {
    qmoDeviceRequestQuit();
    d.quitAfterTime = 0;
    d.deadlineArmed = 0;
    return true;
  }
  if (wait != nullptr && left < *wait) *wait = left;
  return false;
}

void unYieldCaller() noexcept {
  if (qmoDeviceTLS* tls = qmoDeviceGetTLS(); tls != nullptr) tls->unYield.store(1);
  if (qmoThreadIsAppMultiThreaded()) qmoThreadNotifyEvent(qmoThreadGetCurrent_internal());
  qmoDeviceUnYield_platform();
}

// True when a wait of the calling thread should end at once: its cancellation was
// asked for, or an exit was kept for the program's threads.
bool waitEnds(const qmoThreadTLSGlobals* record) noexcept {
  return (record->thread != nullptr && record->thread->cancelRequested.load() != 0) ||
         (g_qmoDeviceKeptExit.load() != 0 && qmoDeviceAppIsRunning());
}

// An exit inside a callback that may run off the program's threads: leaving from there
// would unwind the mixer, the recording or the UI thread in the middle of their work (or, on a thread
// that is none of the program's, has nothing to leave). The callback ends here, and the
// program's threads leave with the value at their next locking runtime call; the first
// value kept holds.
[[noreturn]] void keepExit(int32_t code) noexcept {
  const uint8_t value = uint8_t(code);
  const char* const what = qmoStackSwitchMarkedCallName();
  char line[200];
  if (qmoDeviceAppIsRunning()) {
    // Said before it is kept: the program may end its run as soon as it is.
    const uint32_t earlier = g_qmoDeviceKeptExit.load();
    std::snprintf(line, sizeof line,
                  "device: qmoDeviceExit(%d) inside %s: the callback ends here; "
                  "the program leaves with %d at its next runtime call",
                  int(code), what, int(int8_t(earlier != 0 ? uint8_t(earlier & 0xFF) : value)));
    quillon::platform::logWrite(line);
    uint32_t none = 0;
    g_qmoDeviceKeptExit.compare_exchange_strong(none, QMO_DEVICE_KEPT_EXIT | value);
    // Threads asleep in a yield or a sleep wake up to leave.
    qmoThreadWakeAll();
  } else {
    std::snprintf(line, sizeof line,
                  "device: qmoDeviceExit(%d) inside %s after the program has left: "
                  "the callback ends here",
                  int(code), what);
    quillon::platform::logWrite(line);
  }
  qmoStackSwitchEndMarkedCall();
}

bool surfaceWantsRedraws() noexcept {
  return qmoDeviceIsInitialised(QMO_MODULE_SURFACE) &&
         g_qmoSurfaceGlobals.unYieldCounter.load(std::memory_order_acquire) != 0;
}

}  // namespace

extern "C" {

uint64_t qmoDeviceYield(int32_t ms) noexcept {
  qmoDeviceTLS* self = qmoDeviceGetTLS();
  uint64_t t = now();
  int32_t wait = ms < 0 ? 0 : ms;

  if (wait < kFastPathWindow && int64_t(since(t, G().lastYieldEndMs)) + wait < kFastPathWindow) {
    if (ms < 0) return t;
    if (since(t, G().lastFastTickMs) >= 1) {
      G().lastFastTickMs = t;
      qmoTimerTick(t);
    }
    if (self != nullptr) qmoCallbacksDispatch();
    return t;
  }
  if (self == nullptr || ms < 0) {
    qmoDeviceYield_internal(0, t);
    return t;
  }

  const uint8_t wasInYield = self->inYield;
  self->inYield = 1;
  self->unYield.store(0);

  t = periodicWork();
  bool zeroWait = autoQuitDue(t, &wait) || wait == 0;
  if (!zeroWait) {
    if (self->unYield.load() == 0) {
      if (wait == kUntilUnYield) {
        while (self->unYield.load() == 0) {
          qmoDeviceYield_internal(timeToNextTimer(t), t);
          t = periodicWork();
        }
      } else {
        int64_t elapsed = 0;
        while (self->unYield.load() == 0 && elapsed < wait) {
          const int32_t step = std::min(int32_t(wait - elapsed), timeToNextTimer(t));
          const uint64_t passStart = t;
          qmoDeviceYield_internal(step, t);
          t = periodicWork();
          elapsed += int64_t(t - passStart);
        }
      }
    }
    t = now();
    qmoTimerTick(t);
    autoQuitDue(t, nullptr);
  } else {
    qmoDeviceYield_internal(0, t);
    t = now();
    autoQuitDue(t, nullptr);
  }

  self->unYield.store(0);
  self->inYield = wasInYield;
  G().lastYieldEndMs = t;
  return t;
}

void qmoDeviceYield_internal(int32_t ms, uint64_t start) noexcept {
  const int32_t slice = std::clamp(ms, 0, kWaitSlice);
  qmoThreadTLSGlobals* record = qmoThreadGetTLSGlobals();
  if (record == nullptr) return;
  qmoDeviceTLS* self = record->deviceTLS;
  if (waitEnds(record)) {
    if (self != nullptr) self->unYield.store(1);
    return;
  }
  if (self != nullptr && G().suspendRequest.load() != 0 && G().quitRequested.load() == 0 &&
      std::atomic_ref<uint8_t>(self->suspending).load() == 0)
    qmoDeviceApplicationSuspend();
  qmoDeviceYield_platform();
  if (slice != 0 && self != nullptr && self->wakeSemaphore != nullptr) {
    const int32_t left = slice - since(now(), start);
    if (left >= 1) {
      const bool locked = qmoGlobalLockHeldByCaller();
      if (locked) qmoGlobalUnlock();
      qmoThreadSetSuspended();
      // The step ends at its slice's end however long the way here took: a wait
      // measured from now would overshoot a timer due within the slice.
      qmoThreadSemWaitQuietUntil_platform(self->wakeSemaphore, qmoTimerClockTime(start + uint64_t(slice)));
      qmoThreadSetResumed();
      if (locked) qmoGlobalLock();
    }
  }
  qmoThreadCheckSuspend(qmoGlobalLockHeldByCaller() ? 1 : 0);
}

void qmoDeviceYieldUntilEvent(uint32_t ms) noexcept {
  if (qmoDeviceIsInitialised(QMO_MODULE_PLATFORM) && G().quitRequested.load() != 0) {
    qmoDeviceYield(0);
    return;
  }
  qmoDeviceTLS* self = qmoDeviceGetTLS();
  if (self != nullptr) std::atomic_ref<uint8_t>(self->yieldUntilEvent).fetch_add(1);
  int32_t wait = ms == 0 || ms > uint32_t(kUntilUnYield) ? kUntilUnYield : int32_t(ms);
  if (surfaceWantsRedraws()) wait = 0;
  qmoDeviceYield(wait);
  if (self != nullptr) std::atomic_ref<uint8_t>(self->yieldUntilEvent).fetch_sub(1);
}

void qmoDeviceNotifyEvent(_qmoThread* thread) noexcept {
  if (!qmoDeviceAppIsRunning()) return;
  if (qmoDeviceTLS* self = qmoDeviceGetTLS();
      self != nullptr && std::atomic_ref<uint8_t>(self->yieldUntilEvent).load() != 0)
    self->unYield.store(1);
  qmoThreadNotifyEvent(thread);
}

void qmoDeviceUnYield() noexcept { unYieldCaller(); }

uint64_t qmoDeviceSleep(uint32_t ms) noexcept {
  const uint64_t start = now();
  uint64_t t = start;
  if (ms == 0) return t;
  // A thread without a runtime record has no wake semaphore: it sleeps on the clock.
  const qmoThreadTLSGlobals* record = qmoThreadGetTLSGlobals();
  const bool hasRecord = record != nullptr;
  while (t - start < ms) {
    // A cancelled thread's wait steps return at once, and so do all while an exit is
    // kept: the sleep ends here, and the thread leaves at its next locking call.
    if (hasRecord && waitEnds(record)) break;
    const uint64_t left = ms - (t - start);
    if (hasRecord)
      qmoDeviceYield_internal(int32_t(std::min<uint64_t>(left, uint64_t(kUntilUnYield))), t);
    else
      quillon::platform::sleepUntil(t + std::min<uint64_t>(left, kWaitSlice));
    t = now();
  }
  return t;
}

void qmoDeviceRequestQuit() noexcept {
  G().quitRequested.store(1);
  if (G().appState.load() == QMO_APP_PAUSED && G().suspendSignalled.load() != 0) {
    G().suspendSignalled.store(0);
    G().suspendRequest.store(0);
    qmoThreadResumeAll();
  }
  G().appState.store(QMO_APP_QUITTING);
  qmoEvent quit(QMO_DEVICE_DEVICE, kQuitCallback);
  qmoCallbacksEnqueueEvent(&quit);
  unYieldCaller();
}

uint8_t qmoDeviceCheckQuitRequest() noexcept {
  if (!qmoDeviceIsInitialised(QMO_MODULE_PLATFORM)) return 0;
  return G().quitRequested.load();
}

uint8_t qmoDeviceCheckPauseRequest() noexcept { return G().pauseRequest.exchange(0); }

void qmoDeviceExit(int32_t code) noexcept {
  if (qmoStackSwitchInMarkedCall()) keepExit(code);
  G().exitValue = uint8_t(code);
  qmoThreadExit_internal(1, uint64_t(int64_t(code)));
}

void qmoDeviceLeaveWithKeptExit() noexcept {
  const uint32_t kept = g_qmoDeviceKeptExit.load();
  if (kept == 0 || !qmoDeviceAppIsRunning() || qmoThreadGetCurrent_internal() == nullptr) return;
  qmoDeviceExit(int32_t(int8_t(kept & 0xFF)));
}

}  // extern "C"

std::atomic<uint32_t> g_qmoDeviceKeptExit{0};
