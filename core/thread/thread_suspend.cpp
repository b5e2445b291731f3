// Suspension of application threads: the marking around every blocking wait, parking
// while a suspension is in force, and the driving thread's wait for the others.
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/seam/seams.h"
#include "core/thread/thread.h"
#include "core/thread/thread_internal.h"
#include "core/thread/thread_platform.h"
#include "core/timer/timer.h"
#include "quillon/gl_numbers.h"

using namespace quillon::thread;

namespace {

// Stops other threads cooperatively with a nesting count, a suspended flag on each thread and two
// semaphores. The driver, holding the global lock, raises the count and waits on becameSuspended
// until no other thread in use is unflagged. Stopped threads wait on resume, which
// qmoThreadResumeAll posts when the last nested suspension ends. qmoThreadSetSuspended and
// qmoThreadSetResumed bracket a blocking wait, while qmoThreadCheckSuspend parks a thread that is
// running.
std::atomic<uint32_t>& suspendCount() noexcept { return g_qmoThreadGlobals.suspendCount; }

// Set on a thread while it is inside the application side of a suspend: it is never parked.
bool insideSuspend() noexcept {
  const qmoDeviceTLS* tls = qmoDeviceGetTLS();
  return tls != nullptr && tls->suspending != 0;
}

uint32_t drain(_qmoThreadSem* sem) noexcept {
  uint32_t taken = 0;
  while (qmoThreadSemWait_platform(sem, 0) == 0) ++taken;
  return taken;
}

using quillon::thread::inUse;

}  // namespace

void quillon::thread::markSuspended(_qmoThread* thread) noexcept {
  // The flag is stored before the count is read, while the driver raises the count before it reads
  // the flags, so at least one side sees the other's write and no wake-up is missed.
  thread->suspended.store(1);
  if (suspendCount().load() != 0) qmoThreadSemPost_platform(g_qmoThreadGlobals.becameSuspended);
}

extern "C" {

void qmoThreadSetSuspended() noexcept {
  if (_qmoThread* self = qmoThreadGetCurrent_internal(); self != nullptr) markSuspended(self);
}

void qmoThreadSetResumed() noexcept {
  _qmoThread* self = qmoThreadGetCurrent_internal();
  if (self == nullptr) return;
  if (!insideSuspend() && suspendCount().load() != 0) {
    do {
      // A wake with the count still raised clears the flag below, so the next round sets it again,
      // which also posts to the driver.
      if (self->suspended.load() == 0) qmoThreadSetSuspended();
      qmoThreadSemWait_platform(g_qmoThreadGlobals.resume, -1);
      self->suspended.store(0);
    } while (suspendCount().load() != 0);
  }
  self->suspended.store(0);
}

void qmoThreadSuspend(uint8_t lockHeld) noexcept {
  _qmoThread* self = qmoThreadGetCurrent_internal();
  if (self == nullptr) return;
  if (self->suspended.load() == 0) qmoThreadSetSuspended();
  if (lockHeld != 0) qmoGlobalUnlock();
  qmoThreadSemWait_platform(g_qmoThreadGlobals.resume, -1);
  if (lockHeld != 0) qmoGlobalLock();
  // Cleared after the global lock is back, so a driver holding that lock still counts this thread
  // as stopped.
  self->suspended.store(0);
}

void qmoThreadCheckSuspend(uint8_t lockHeld) noexcept {
  if (insideSuspend()) return;
  while (suspendCount().load() != 0) qmoThreadSuspend(lockHeld);
}

void qmoThreadSuspendAllOthers(uint32_t ms) noexcept {
  if (!up()) return;
  qmoThreadGlobals& g = g_qmoThreadGlobals;
  suspendCount().fetch_add(1);
  // Removes posts left over from an earlier resume, which would wake parked threads too early.
  drain(g.resume);
  const uint64_t deadline = qmoTimerGetMs_internal() + ms;
  _qmoThread* self = qmoThreadGetCurrent_internal();
  while (suspendCount().load() != 0) {
    int32_t running = 0;
    for (uint32_t i = 0; i < QMO_THREAD_SLOTS; ++i)
      if (inUse(i) && &g.threads[i] != self && g.threads[i].suspended.load() == 0) ++running;
    if (running == 0) return;
    qmoGlobalUnlock();
    int32_t wait = -1;
    if (ms != 0xFFFFFFFFu) {
      // With the deadline at 1000 and the clock at 1005, the difference wraps and reads as -5: the
      // time is up. The count stays raised even then, until qmoThreadResumeAll lowers it.
      wait = int32_t(uint32_t(deadline - qmoTimerGetMs_internal()));
      if (wait < 0) {
        qmoGlobalLock();
        return;
      }
    }
    qmoThreadSemWait_platform(g.becameSuspended, wait);
    qmoGlobalLock();
  }
}

void qmoThreadResumeAll() noexcept {
  if (!up()) return;
  uint32_t count = suspendCount().load();
  // On success count keeps the value from before the decrement: 2 means an outer suspension still
  // holds, so nobody is woken.
  while (count != 0 && !suspendCount().compare_exchange_weak(count, count - 1)) {
  }
  if (count > 1) return;
  for (uint32_t i = 0; i < QMO_THREAD_SLOTS; ++i)
    if (inUse(i)) qmoThreadSemPost_platform(g_qmoThreadGlobals.resume);
}

// Returns how many posts it took, so that qmoThreadReturnResumeSignal can put the same number
// back.
uint32_t qmoThreadRemoveResumeSignal() noexcept { return up() ? drain(g_qmoThreadGlobals.resume) : 0; }

void qmoThreadReturnResumeSignal(uint32_t count) noexcept {
  if (!up()) return;
  for (uint32_t i = 0; i < count; ++i) qmoThreadSemPost_platform(g_qmoThreadGlobals.resume);
}

int32_t qmoThreadGetRemainingPauseThreads() noexcept {
  if (!up()) return 0;
  constexpr struct {
    uint32_t device;
    int32_t id;
  } kPauseRegistrations[] = {{QMO_DEVICE_DEVICE, QMO_DEVICE_CALLBACK_PAUSE},
                             {QMO_DEVICE_DEVICE, QMO_DEVICE_CALLBACK_UNPAUSE},
                             {QMO_DEVICE_GL, QMO_GL_CALLBACK_SUSPEND},
                             {QMO_DEVICE_GL, QMO_GL_CALLBACK_RESUME}};
  int32_t remaining = 0;
  listLock();
  for (uint32_t i = 0; i < QMO_THREAD_SLOTS; ++i) {
    _qmoThread& t = g_qmoThreadGlobals.threads[i];
    if (!inUse(i) || t.finished.load() != 0) continue;
    const qmoThreadTLSGlobals* tls = t.tlsGlobals.load();
    qmoDeviceTLS* device = tls != nullptr ? tls->deviceTLS : nullptr;
    if (device == nullptr || std::atomic_ref<uint8_t>(device->inSuspend).load() != 0) continue;
    // One match is enough: a thread with both pause and unpause registered adds 1, not 2.
    for (const auto& r : kPauseRegistrations) {
      if (qmoCallbacksIsRegistered(r.device, r.id, nullptr, &t)) {
        ++remaining;
        break;
      }
    }
  }
  listUnlock();
  return remaining;
}

}  // extern "C"
