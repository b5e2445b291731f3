// The run-on-OS service: function calls handed from application threads to the UI
// thread, served from the UI run loop or from inside the UI thread's waits.
#include <atomic>
#include <cstdarg>

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/seam/seams.h"
#include "core/thread/thread.h"
#include "core/thread/thread_internal.h"
#include "core/thread/thread_platform.h"
#include "core/timer/timer.h"

using namespace quillon::thread;

namespace {

qmoThreadRunOnOSBlock& block() noexcept { return g_qmoThreadGlobals.runOnOS; }

// The UI thread reaches the request block from its run loop and its waits while the
// loader thread may be stopping ThreadCore.
qmoServiceGate gGate;

// The requested function's own type is not known here; it always gets 12 words.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
uint64_t call12(void* function, const uint64_t* a) noexcept {
  using Fn = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                          uint64_t, uint64_t, uint64_t);
  return reinterpret_cast<Fn>(function)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
}

// The requester whose request the UI thread runs at this moment, on the UI thread
// alone: nobody else is being served.
thread_local _qmoThread* tServing = nullptr;

// What the running synchronous request recorded on the UI thread, for its requester.
// Written before the completion post, read after it.
qmoDeviceThreadlessError gRecorded{};

// While the UI thread waits: the requesters' posts of its semaphore (counted under the
// request mutex) and those it has taken to serve a request. What a time-out leaves
// between them are posts that no signal made.
std::atomic<uint32_t> gWakePosts{0};
uint32_t gWakesTaken = 0;

// On the UI thread: runs the pending request, if any. 1 when one was served.
int32_t serve() noexcept {
  qmoThreadRunOnOSBlock& b = block();
  void* function = b.function.exchange(nullptr, std::memory_order_acq_rel);
  if (function == nullptr) return 0;
  const bool asynchronous = b.asynchronous != 0;
  // Only what the request itself records goes back: nothing from earlier UI work.
  qmoErrorTakeThreadless(nullptr);
  _qmoThread* const outer = tServing;
  tServing = b.caller.load(std::memory_order_relaxed);
  b.result = call12(function, b.arguments);
  tServing = outer;
  // Nobody waits for an asynchronous request's errors: they are dropped with it.
  qmoDeviceThreadlessError recorded{};
  qmoErrorTakeThreadless(&recorded);
  gRecorded = asynchronous ? qmoDeviceThreadlessError{} : recorded;
  b.caller.store(nullptr, std::memory_order_release);
  qmoThreadSemPost_platform(b.completion);
  return 1;
}

// On the UI thread: takes the request mutex by single tries, serving requests while
// a requester holds it (a synchronous requester keeps it until it has been served).
void takeRequestMutex() noexcept {
  while (qmoThreadLockTryQuiet_platform(block().mutex) != 0) serve();
}

// Holding the request mutex: an asynchronous request posted before the slot was set
// woke nobody, so it is served here, before the UI thread goes to sleep.
void setWakeSemaphore(_qmoThreadSem* semaphore) noexcept {
  takeRequestMutex();
  serve();
  block().wakeSemaphore.store(semaphore, std::memory_order_release);
  gWakePosts.store(0, std::memory_order_relaxed);
  gWakesTaken = 0;
  qmoThreadLockRelease_platform(block().mutex);
}

// After a time-out: no requester posts the semaphore once the slot is clear; the posts
// of requests served on the way are taken back, so that they cannot pass for a signal
// later. A signal that came after the time-out stays.
void clearWakeSemaphore(_qmoThreadSem* semaphore) noexcept {
  takeRequestMutex();
  block().wakeSemaphore.store(nullptr, std::memory_order_release);
  const uint32_t posts = gWakePosts.load(std::memory_order_relaxed);
  qmoThreadLockRelease_platform(block().mutex);
  for (uint32_t stale = posts > gWakesTaken ? posts - gWakesTaken : 0; stale > 0; --stale)
    if (qmoThreadSemWaitQuiet_platform(semaphore, 0) != 0) break;
}

uint64_t runOnOS(void* function, uint8_t asynchronous, int32_t count, va_list arguments) noexcept {
  if (function == nullptr || count < 0 || count > QMO_THREAD_RUN_ON_OS_MAX_ARGS) {
    fail(QMO_ERR_PARAM, 1);
    return 0;
  }
  uint64_t words[QMO_THREAD_RUN_ON_OS_MAX_ARGS] = {};
  for (int32_t i = 0; i < count; ++i) words[i] = va_arg(arguments, uint64_t);
  if (qmoThreadGetCurrent_internal() == nullptr) return call12(function, words);
  return qmoThreadRunOnOS_internal(function, asynchronous, count, words);
}

}  // namespace

extern "C" {

uint64_t qmoThreadRunOnOS(void* function, int32_t count, ...) noexcept {
  va_list arguments;
  va_start(arguments, count);
  const uint64_t result = runOnOS(function, 0, count, arguments);
  va_end(arguments);
  return result;
}

uint64_t qmoThreadRunOnOSAsync(void* function, int32_t count, ...) noexcept {
  va_list arguments;
  va_start(arguments, count);
  const uint64_t result = runOnOS(function, 1, count, arguments);
  va_end(arguments);
  return result;
}

uint64_t qmoEdkThreadRunOnOS(void* function, int32_t count, ...) noexcept {
  va_list arguments;
  va_start(arguments, count);
  const uint64_t result = runOnOS(function, 0, count, arguments);
  va_end(arguments);
  return result;
}

uint64_t qmoThreadRunOnOSVA(void* function, uint8_t asynchronous, int32_t count, va_list arguments) noexcept {
  return runOnOS(function, asynchronous, count, arguments);
}

uint64_t qmoThreadRunOnOS_internal(void* function, uint8_t asynchronous, int32_t count,
                                   const uint64_t* arguments) noexcept {
  if (function == nullptr || count < 0 || count > QMO_THREAD_RUN_ON_OS_MAX_ARGS || (count > 0 && arguments == nullptr)) {
    fail(QMO_ERR_PARAM, 1);
    return 0;
  }
  qmoThreadRunOnOSBlock& b = block();
  qmoThreadLockAcquire_platform(b.mutex, -1);
  // The previous request was asynchronous: its block is reused only once it has been served.
  if (b.asynchronous != 0) qmoThreadSemWait_platform(b.completion, -1);
  for (int32_t i = 0; i < QMO_THREAD_RUN_ON_OS_MAX_ARGS; ++i) b.arguments[i] = i < count ? arguments[i] : 0;
  b.asynchronous = asynchronous != 0 ? 1 : 0;
  b.caller.store(qmoThreadGetCurrent_internal(), std::memory_order_relaxed);
  b.function.store(function, std::memory_order_release);
  qmoThreadRunOnOSSignal_platform();
  if (_qmoThreadSem* wake = b.wakeSemaphore.load(std::memory_order_acquire)) {
    qmoThreadSemPost_platform(wake);
    gWakePosts.fetch_add(1, std::memory_order_relaxed);
  }
  // An asynchronous request has no result and hands over no error: it may not have
  // run yet.
  if (asynchronous != 0) {
    qmoThreadLockRelease_platform(b.mutex);
    return 0;
  }
  qmoThreadSemWait_platform(b.completion, -1);
  const qmoDeviceThreadlessError handed = gRecorded;
  const uint64_t result = b.result;
  qmoThreadLockRelease_platform(b.mutex);
  if (handed.held != 0) qmoErrorSet_internal(handed.device, int32_t(handed.code), int32_t(handed.priority));
  return result;
}

void qmoThreadRunOnOSOpen() noexcept { gGate.open(); }
void qmoThreadRunOnOSClose() noexcept { gGate.close(); }

int32_t qmoThreadRunOnOSTick() noexcept {
  qmoServiceGate::Use use(gGate);
  if (!use || !up()) return 0;
  return serve();
}

void qmoThreadRunOnOSWait(_qmoThreadSem* semaphore, int32_t ms) noexcept {
  if (semaphore == nullptr) return;
  {
    qmoServiceGate::Use use(gGate);
    // Without the request block there is nothing to serve: a plain wait.
    if (!use || !up()) {
      qmoThreadSemWaitQuiet_platform(semaphore, ms);
      return;
    }
    serve();
    setWakeSemaphore(semaphore);
  }
  // ThreadCore may stop during the wait (the loader stops it before it signals the end
  // of its run); its request block goes with it, so each touch goes through the gate.
  const auto withBlock = [](auto step) {
    qmoServiceGate::Use use(gGate);
    return use && up() ? step() : 0;
  };
  const uint64_t deadline = qmoTimerGetMs_internal() + uint64_t(int64_t(ms));
  for (;;) {
    int32_t wait = -1;
    if (ms != -1) {
      wait = int32_t(uint32_t(deadline - qmoTimerGetMs_internal()));
      if (wait < 0) wait = 0;
    }
    if (qmoThreadSemWaitQuiet_platform(semaphore, wait) != 0) break;
    // A requester posts the semaphore after it has published its request.
    if (withBlock([] { return serve(); }) != 0) {
      ++gWakesTaken;
      continue;
    }
    // The awaited signal: further counts are taken away once no requester can post.
    withBlock([] {
      setWakeSemaphore(nullptr);
      return 0;
    });
    while (qmoThreadSemWaitQuiet_platform(semaphore, 0) == 0) {
    }
    return;
  }
  withBlock([semaphore] {
    clearWakeSemaphore(semaphore);
    return 0;
  });
}

_qmoThread* qmoThreadRunOnOSServingCaller() noexcept { return tServing; }

qmoResult qmoThreadRunOnOSWait_Test(qmoThreadHandle handle, int32_t ms) noexcept {
  const qmoThreadHandle slot = handle - QMO_THREAD_SEM_HANDLE_BASE;
  qmoThreadGlobals& g = g_qmoThreadGlobals;
  if (slot >= QMO_THREAD_SEM_SLOTS || !up() || g.semInUse[slot].load() == 0) {
    fail(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  qmoThreadRunOnOSWait(g.sems[slot], ms);
  return QMO_SUCCESS;
}

}  // extern "C"
