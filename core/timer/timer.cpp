// The timer module's start and stop, and the runtime's clock, time of day and local-time offset.
#include "core/timer/timer.h"

#include <atomic>

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/loader/loader.h"
#include "core/memory/memory.h"
#include "core/thread/thread_platform.h"
#include "core/timer/timer_platform.h"

qmoTimerGlobals g_qmoTimerGlobals;

namespace {

constexpr int64_t kLocaltimeCacheMs = 1000;

// The start time is set once on the loader thread and read without a lock on any thread.
std::atomic_ref<uint64_t> startTime() noexcept { return std::atomic_ref<uint64_t>(g_qmoExecGlobals.clockOrigin); }

}  // namespace

extern "C" {

qmoResult qmoTimerInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_TIMER, &g_qmoTimerGlobals, sizeof g_qmoTimerGlobals);
  const qmoResult result = qmoTimerInit_platform();
  // Set once: a start in the clock's first millisecond is a start time of 0, still set.
  if (g_qmoExecGlobals.clockOriginSet.load(std::memory_order_acquire) == 0) {
    startTime().store(qmoTimerGetMs_platform(), std::memory_order_release);
    g_qmoExecGlobals.clockOriginSet.store(1, std::memory_order_release);
    qmoTimerSetStart_platform(startTime().load(std::memory_order_acquire));
  }
  const uint64_t now = qmoTimerGetMs_internal();
  g_qmoDeviceGlobals.lastYieldEndMs = now;
  g_qmoDeviceGlobals.lastFastTickMs = now;
  g_qmoTimerGlobals.tlsKey = qmoThreadTLSCreate_platform();
  // The loader thread registered before this module started: it gets its table here.
  qmoTimerInitTLS();
  return result;
}

void qmoTimerTerminate() noexcept {
  qmoTimerTerminate_platform();
  qmoTimerTermTLS();
  if (g_qmoTimerGlobals.tlsKey != 0) qmoThreadTLSDestroy_platform(g_qmoTimerGlobals.tlsKey);
  qmoFreeGlobals(QMO_GLOBALS_TIMER, &g_qmoTimerGlobals, sizeof g_qmoTimerGlobals);
}

uint64_t qmoTimerGetMs_internal() noexcept {
  return qmoTimerGetMs_platform() - startTime().load(std::memory_order_acquire);
}

uint64_t qmoTimerClockTime(uint64_t ms) noexcept { return ms + startTime().load(std::memory_order_acquire); }

uint64_t qmoTimerGetMs() noexcept { return qmoTimerGetMs_internal(); }
uint64_t qmoTimerGetUST() noexcept { return qmoTimerGetMs_internal(); }
uint64_t qmoTimerGetUTC() noexcept { return qmoTimerGetUTC_platform(); }
int32_t qmoTimerGetInt(int32_t property) noexcept { return qmoTimerGetInt_platform(property); }
int32_t qmoTimerGetError() noexcept { return qmoErrorGet(QMO_DEVICE_TIMER); }
const char* qmoTimerGetErrorString() noexcept { return qmoErrorGetString(QMO_DEVICE_TIMER); }

int64_t qmoTimerGetLocaltimeOffset(int64_t* time) noexcept {
  if (time != nullptr && qmoDeviceVersionCheck(4, 33)) return qmoTimerGetLocaltimeOffset_platform(time);
  qmoTimerGlobals& g = g_qmoTimerGlobals;
  const int64_t now = int64_t(qmoTimerGetMs_internal());
  if (g.localtimeCacheMs == 0 || now - g.localtimeCacheMs > kLocaltimeCacheMs) {
    g.localtimeOffsetMs = qmoTimerGetLocaltimeOffset_platform(nullptr);
    g.localtimeCacheMs = now;
  }
  return g.localtimeOffsetMs;
}

}  // extern "C"
