// The life of an application thread: creation, entry, finish, join, detach, cancel,
// exit, reaping and the end-of-program wait; waking threads that sleep in a yield.
#include <cstring>

#include "core/config/config.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/fibre/fibre.h"
#include "core/loader/loader.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "core/stackswitch/stackswitch.h"
#include "core/thread/thread.h"
#include "core/thread/thread_internal.h"
#include "core/thread/thread_platform.h"
#include "core/timer/timer.h"

using namespace quillon::thread;

namespace {

constexpr int32_t kDefaultStackSize = 1048576;

struct StartRecord {
  _qmoThread* thread;
  qmoThreadBody body;
  void* argument;
  uint32_t stackSize;
  void* stackMemory;
};
static_assert(offsetof(StartRecord, body) == 8 && offsetof(StartRecord, argument) == 16);
static_assert(offsetof(StartRecord, stackSize) == 24 && offsetof(StartRecord, stackMemory) == 32);
static_assert(sizeof(StartRecord) == 40);

// The exit callback's own type is not known here; it is called without arguments.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
void callWithoutArguments(void* function) noexcept {
  reinterpret_cast<void (*)()>(function)();
}

// Waits for another thread's OS thread with the global lock released; the caller holds it.
bool platformJoin(_qmoThread* thread) noexcept {
  qmoGlobalUnlock();
  qmoThreadSetSuspended();
  const int32_t rc = qmoThreadJoin_platform(thread->platformThread);
  qmoThreadSetResumed();
  qmoGlobalLock();
  if (rc != 0) fail(QMO_ERR_HOST, 1);
  return rc == 0;
}

// Joins a thread that nobody else is joining and frees its slot; false when the wait failed.
bool joinAndFree(_qmoThread* thread, bool countIt) noexcept {
  if (!platformJoin(thread)) {
    thread->joining.store(0);
    return false;
  }
  if (countIt) g_qmoThreadGlobals.threadCount.fetch_sub(1);
  destroy(thread);
  return true;
}

using quillon::thread::inUse;

// Posts the wake semaphore of the target (all: of every thread), and un-yields and
// wakes every thread inside qmoDeviceYieldUntilEvent.
void wakeThreads(_qmoThread* target, bool all) noexcept;

// Live: in use and not a finished, detached zombie. Running: in use and not finished.
void countSlots(int32_t& live, int32_t& running) noexcept {
  live = running = 0;
  for (uint32_t i = 0; i < QMO_THREAD_SLOTS; ++i) {
    if (!inUse(i)) continue;
    const _qmoThread& t = g_qmoThreadGlobals.threads[i];
    const bool finished = t.finished.load() != 0;
    if (!finished) ++running;
    if (!(finished && t.detached.load() != 0)) ++live;
  }
}

void* qmoAppThreadEntry(void* argument) noexcept {
  qmoGlobalLock();
  registerThread();
  qmoErrorEnable();
  auto* start = static_cast<StartRecord*>(argument);
  _qmoThread* thread = start->thread;
  const StartRecord copy = *start;
  qmoFreeOS(start);
  if (qmoThreadGetCurrent_internal() == nullptr) {
    // No runtime record (out of memory): the body cannot run, but the slot still ends,
    // and quiet, so that a suspension does not wait for it.
    thread->finished.store(1);
    if (thread->detached.load() != 0) g_qmoThreadGlobals.threadCount.fetch_sub(1);
    markSuspended(thread);
    qmoThreadSemPost_platform(g_qmoThreadGlobals.threadFinished);
    qmoGlobalUnlock();
    return nullptr;
  }
  qmoGlobalUnlock();

  qmoStackSwitchThreadNew(copy.body, copy.argument, int32_t(copy.stackSize), copy.stackMemory);
  // A body whose fibre could not be made never ran: the thread still ends, so that
  // joins and the end-of-program wait see it finish.
  if (thread->finished.load() == 0) qmoAppThreadFinished(0, 0);
  return nullptr;
}

}  // namespace

extern "C" {

qmoThreadHandle qmoThreadCreate(qmoThreadBody body, void* argument, void* exitCallback, int32_t stackSize,
                                void* stackMemory) noexcept {
  if (!up()) return 0;
  if (body == nullptr || stackSize < 0) {
    fail(QMO_ERR_PARAM, 2);
    return 0;
  }
  qmoThreadGlobals& g = g_qmoThreadGlobals;
  qmoThreadJoinZombies();
  if (stackSize == 0) {
    stackSize = qmoConfigGet("SysStackSize", kDefaultStackSize);
    if (stackSize <= 0) stackSize = kDefaultStackSize;
  }
  const int32_t platformStack = qmoConfigGet("SysStackSizePlatform", 0);
  // Allocated before the list mutex is taken: a failure shows a message, which may wait
  // for a dialog while other threads need the list.
  auto* start = static_cast<StartRecord*>(qmoMallocOS(sizeof(StartRecord), 1));
  if (start == nullptr) return 0;

  listLock();
  g.threadCount.fetch_add(1);
  const int64_t slot = takeSlot(g.threadInUse, QMO_THREAD_SLOTS, g.threadSearchStart);
  qmoThreadHandle handle = 0;
  if (slot >= 0) {
    _qmoThread& t = g.threads[slot];
    t.exitCallback.store(exitCallback);
    *start = StartRecord{&t, body, argument, uint32_t(stackSize), stackMemory};
    const qmoThreadCreateParams params{qmoAppThreadEntry, start, uint32_t(platformStack > 0 ? platformStack : 0), nullptr};
    const qmoPlatformThread platform = qmoThreadCreate_platform(&params);
    if (platform == 0) {
      t.exitCallback.store(nullptr);
      g.threadInUse[slot].store(0, std::memory_order_release);
    } else {
      t.platformThread = platform;
      handle = QMO_THREAD_HANDLE_BASE + qmoThreadHandle(slot);
    }
  }
  if (handle == 0) g.threadCount.fetch_sub(1);
  listUnlock();
  if (handle == 0) qmoFreeOS(start);
  return handle;
}

void qmoThreadExit(uint64_t result) noexcept { qmoThreadExit_internal(0, result); }

qmoResult qmoThreadDetach(qmoThreadHandle handle) noexcept {
  _qmoThread* t = threadFromHandle(handle);
  if (t == nullptr) {
    fail(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  if (t->detached.load() != 0 || t->joining.load() != 0) {
    fail(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  if (t->finished.load() == 0) {
    t->detached.store(1);
    return QMO_SUCCESS;
  }
  t->joining.store(1);
  return joinAndFree(t, true) ? QMO_SUCCESS : QMO_FAILURE;
}

qmoResult qmoThreadJoin(qmoThreadHandle handle, uint64_t* resultOut) noexcept {
  _qmoThread* t = threadFromHandle(handle);
  if (t == nullptr) {
    fail(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  // A thread is joined once: a second joiner would wait on an OS thread that the
  // first may already have released.
  if (t->detached.load() != 0 || t->joining.exchange(1) != 0) {
    fail(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  if (!platformJoin(t)) {
    t->joining.store(0);
    return QMO_FAILURE;
  }
  if (resultOut != nullptr) *resultOut = t->result;
  g_qmoThreadGlobals.threadCount.fetch_sub(1);
  destroy(t);
  return QMO_SUCCESS;
}

qmoResult qmoThreadCancel(qmoThreadHandle handle) noexcept {
  _qmoThread* t = threadFromHandle(handle);
  if (t == nullptr) {
    fail(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  if (t->cancelRequested.load() != 0) {
    fail(QMO_ERR_ALREADY_REGISTERED, 1);
    return QMO_FAILURE;
  }
  if (t == qmoThreadGetCurrent_internal()) {
    fail(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  t->cancelRequested.store(1);
  qmoDeviceNotifyEvent(t);
  return QMO_SUCCESS;
}

void qmoThreadExit_internal(int32_t cancelOthers, uint64_t result) noexcept {
  if (cancelOthers != 0) qmoThreadCancelAll();
  qmoGlobalUnlock();
  _qmoThread* self = qmoThreadGetCurrent_internal();
  if (self == nullptr) return;
  if (qmoThreadEqual_platform(self->platformThread, g_qmoThreadGlobals.mainAppThread)) {
    if (cancelOthers == 0) g_qmoThreadGlobals.cancelOthersAtEnd = 0;
    qmoExecExit();
    return;
  }
  if (void* callback = self->exitCallback.exchange(nullptr); callback != nullptr) {
    qmoGlobalLock();
    qmoCallbacksInvoke(callback, 0, 0, 0, 0, 0);
    qmoGlobalUnlock();
  }
  qmoFibreExit(nullptr, result);
}

void qmoThreadExitIfCancelled() noexcept {
  _qmoThread* self = qmoThreadGetCurrent_internal();
  if (self == nullptr || self->cancelRequested.load() == 0 || self->exiting.exchange(1) != 0) return;
  qmoThreadExit(0);
}

void qmoAppThreadCleanup(int32_t lockHeld, int32_t viaInvoker) noexcept {
  _qmoThread* self = qmoThreadGetCurrent_internal();
  if (self == nullptr) return;
  void* callback = self->exitCallback.exchange(nullptr);
  if (callback == nullptr) return;
  if (viaInvoker == 0) {
    callWithoutArguments(callback);
    return;
  }
  if (lockHeld == 0) qmoGlobalLock();
  qmoCallbacksInvoke(callback, 0, 0, 0, 0, 0);
  if (lockHeld == 0) qmoGlobalUnlock();
}

void qmoAppThreadFinished(uint64_t result, int32_t lockHeld) noexcept {
  _qmoThread* self = qmoThreadGetCurrent_internal();
  if (self == nullptr) return;
  qmoAppThreadCleanup(lockHeld, 1);
  if (lockHeld == 0) qmoGlobalLock();
  self->result = result;
  self->finished.store(1);
  qmoDeviceSleepAndSuspend();

  // Outside the list lock: completions of the dropped events may wake threads.
  qmoCallbacksUnRegisterThread(self);
  listLock();
  if (qmoDeviceIsInitialised(QMO_MODULE_MEMORY)) qmoMemoryTermTLS();
  if (qmoDeviceIsInitialised(QMO_MODULE_GL)) qmoGLTermTLS();
  if (qmoDeviceIsInitialised(QMO_MODULE_TIMER)) qmoTimerTermTLS();
  qmoStackSwitchTermTLS();
  qmoFibreTermTLS();
  qmoDeviceTermTLS();
  if (qmoThreadTLSGlobals* tls = self->tlsGlobals.load()) tls->deviceTLS = nullptr;
  listUnlock();

  if (self->detached.load() != 0) g_qmoThreadGlobals.threadCount.fetch_sub(1);
  qmoThreadSemPost_platform(g_qmoThreadGlobals.threadFinished);
  qmoGlobalUnlock();
  qmoThreadSetSuspended();
}

void qmoThreadCancelAll() noexcept {
  if (!up()) return;
  _qmoThread* self = qmoThreadGetCurrent_internal();
  for (uint32_t i = 0; i < QMO_THREAD_SLOTS; ++i) {
    _qmoThread* t = &g_qmoThreadGlobals.threads[i];
    if (!inUse(i) || t == self) continue;
    // A thread that another thread is joining is cancelled all the same, but its slot
    // is left to that join: it is neither detached nor joined here.
    const bool joined = t->joining.load() != 0;
    if (t->finished.load() == 0) {
      if (!joined) t->detached.store(1);
      if (t->cancelRequested.exchange(1) == 0) qmoDeviceNotifyEvent(t);
    } else if (joined) {
      continue;
    } else if (t->detached.load() == 0) {
      t->joining.store(1);
      joinAndFree(t, true);
    } else {
      t->cancelRequested.store(1);
    }
  }
}

void qmoThreadJoinZombies() noexcept {
  if (!up()) return;
  _qmoThread* self = qmoThreadGetCurrent_internal();
  uint32_t i = 0;
  while (i < QMO_THREAD_SLOTS) {
    _qmoThread* t = &g_qmoThreadGlobals.threads[i];
    if (inUse(i) && t != self && t->finished.load() != 0 && t->detached.load() != 0 && t->joining.exchange(1) == 0) {
      // A zombie whose join fails keeps its joining mark and is not tried again.
      if (joinAndFree(t, false)) {
        i = 0;
        continue;
      }
      t->joining.store(1);
    }
    ++i;
  }
}

void qmoThreadMainAppThreadDone() noexcept {
  if (!up()) return;
  qmoThreadGlobals& g = g_qmoThreadGlobals;
  if (g.cancelOthersAtEnd != 0) qmoThreadCancelAll();
  int32_t live = 0;
  int32_t running = 0;
  const auto joinLeftovers = [&] {
    countSlots(live, running);
    if (running == 1 && live >= 2) qmoThreadCancelAll();
  };
  for (;;) {
    countSlots(live, running);
    if (live < 2) break;
    uint32_t pending = 0;
    for (qmoThreadSemGetValue_platform(g.threadFinished, &pending); pending != 0;
         qmoThreadSemGetValue_platform(g.threadFinished, &pending))
      qmoThreadSemWait_platform(g.threadFinished, -1);
    joinLeftovers();
    countSlots(live, running);
    if (live < 2) break;
    qmoGlobalUnlock();
    qmoThreadSetSuspended();
    qmoThreadSemWait_platform(g.threadFinished, -1);
    qmoThreadSetResumed();
    qmoGlobalLock();
    joinLeftovers();
  }
  qmoThreadJoinZombies();
}

void qmoThreadNotifyEvent(_qmoThread* target) noexcept { wakeThreads(target, false); }

void qmoThreadWakeAll() noexcept { wakeThreads(nullptr, true); }

}  // extern "C"

namespace {

void wakeThreads(_qmoThread* target, bool all) noexcept {
  if (!up()) return;
  qmoThreadGlobals& g = g_qmoThreadGlobals;
  listLock();
  for (uint32_t i = 0; i < QMO_THREAD_SLOTS; ++i) {
    _qmoThread& t = g.threads[i];
    if (!inUse(i) || t.finished.load() != 0) continue;
    qmoThreadTLSGlobals* tls = t.tlsGlobals.load();
    qmoDeviceTLS* device = tls != nullptr ? tls->deviceTLS : nullptr;
    if (device == nullptr) continue;
    const bool waitsForEvent = std::atomic_ref<uint8_t>(device->yieldUntilEvent).load() != 0;
    if (waitsForEvent) device->unYield.store(1);
    if ((all || &t == target || waitsForEvent) && device->wakeSemaphore != nullptr) {
      uint32_t count = 0;
      qmoThreadSemGetValue_platform(device->wakeSemaphore, &count);
      if (count < 1) qmoThreadSemPost_platform(device->wakeSemaphore);
    }
  }
  listUnlock();
}

}  // namespace
