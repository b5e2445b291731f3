// The per-thread timer tables. Each table is touched only by its own thread.
#include <cstring>

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "core/thread/thread_platform.h"
#include "core/timer/timer.h"

namespace {

constexpr int32_t kNoTimer = 0x7FFFFFFF;

void fail(int32_t code) noexcept { qmoErrorSet_internal(QMO_DEVICE_TIMER, code, 1); }

// The calling thread's table while the module is up; records "not started" otherwise.
qmoTimerTLS* usableTable() noexcept {
  qmoTimerTLS* table = qmoDeviceIsInitialised(QMO_MODULE_TIMER) ? qmoTimerGetTLS() : nullptr;
  if (table == nullptr) fail(QMO_ERR_NOT_INITIALISED);
  return table;
}

void removeAt(qmoTimerTLS* table, uint32_t index) noexcept {
  const uint32_t last = table->count - 1u;
  std::memmove(&table->entries[index], &table->entries[index + 1], (last - index) * sizeof(qmoTimerEntry));
  table->entries[last] = {};
  table->count = uint8_t(last);
}

bool removeTimer(qmoTimerTLS* table, qmoCallback fn, void* userData) noexcept {
  for (uint32_t i = 0; i < table->count; ++i) {
    if (table->entries[i].fn == fn && table->entries[i].userData == userData) {
      removeAt(table, i);
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

qmoTimerTLS* qmoTimerGetTLS() noexcept {
  if (g_qmoTimerGlobals.tlsKey == 0) return nullptr;
  return static_cast<qmoTimerTLS*>(qmoThreadTLSGet_platform(g_qmoTimerGlobals.tlsKey));
}

qmoResult qmoTimerInitTLS() noexcept {
  if (g_qmoTimerGlobals.tlsKey == 0) return QMO_FAILURE;
  if (qmoTimerGetTLS() != nullptr) return QMO_SUCCESS;
  // A failed allocation shows the out-of-memory message; the thread then has no timers.
  auto* table = static_cast<qmoTimerTLS*>(qmoMallocOS(sizeof(qmoTimerTLS), 1));
  if (table == nullptr) return QMO_FAILURE;
  std::memset(static_cast<void*>(table), 0, sizeof *table);
  if (qmoThreadTLSSet_platform(g_qmoTimerGlobals.tlsKey, table) != 0) {
    qmoFreeOS(table);
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

void qmoTimerTermTLS() noexcept {
  qmoTimerTLS* table = qmoTimerGetTLS();
  if (table == nullptr) return;
  qmoThreadTLSSet_platform(g_qmoTimerGlobals.tlsKey, nullptr);
  qmoFreeOS(table);
}

qmoResult qmoTimerSetTimer(uint32_t ms, qmoCallback fn, void* userData) noexcept {
  qmoTimerTLS* table = usableTable();
  if (table == nullptr) return QMO_FAILURE;
  // Setting replaces an earlier timer of the same pair, silently.
  if (fn != nullptr) removeTimer(table, fn, userData);
  if (fn == nullptr) {
    fail(QMO_ERR_PARAM);
    return QMO_FAILURE;
  }
  if (table->count >= QMO_TIMER_MAX) {
    fail(QMO_ERR_NO_SLOT);
    return QMO_FAILURE;
  }
  const uint64_t due = qmoTimerGetMs_internal() + uint64_t(ms);
  uint32_t at = 0;
  while (at < table->count && table->entries[at].due <= due) ++at;
  std::memmove(&table->entries[at + 1], &table->entries[at], (table->count - at) * sizeof(qmoTimerEntry));
  table->entries[at] = {due, fn, userData};
  ++table->count;
  return QMO_SUCCESS;
}

qmoResult qmoTimerCancelTimer(qmoCallback fn, void* userData) noexcept {
  qmoTimerTLS* table = usableTable();
  if (table == nullptr) return QMO_FAILURE;
  if (fn == nullptr) {
    fail(QMO_ERR_PARAM);
    return QMO_FAILURE;
  }
  if (!removeTimer(table, fn, userData)) {
    fail(QMO_ERR_NOT_FOUND);
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

int32_t qmoTimerGetTimeToNextActivation(uint32_t now) noexcept {
  qmoTimerTLS* table = usableTable();
  if (table == nullptr) return -1;
  if (table->count == 0) return kNoTimer;
  // `now` carries only the low 32 bits of the clock: widen it against the full clock,
  // so that a timer due 2^31 ms or more ahead never reads as due.
  const uint64_t clock = qmoTimerGetMs_internal();
  uint64_t full = (clock & ~uint64_t(0xFFFFFFFFu)) | now;
  constexpr uint64_t kWrap = uint64_t(1) << 32;
  if (full > clock && full - clock > kWrap / 2 && full >= kWrap)
    full -= kWrap;
  else if (clock > full && clock - full > kWrap / 2)
    full += kWrap;
  const uint64_t due = table->entries[0].due;
  if (due <= full) return 0;
  return due - full >= uint64_t(kNoTimer) ? kNoTimer : int32_t(due - full);
}

void qmoTimerTick(uint64_t now) noexcept {
  if (!qmoDeviceIsInitialised(QMO_MODULE_TIMER)) return;
  // A callback may set or cancel timers of this thread: the table is read afresh each time.
  for (qmoTimerTLS* table = qmoTimerGetTLS(); table != nullptr && table->count > 0 && table->entries[0].due <= now;
       table = qmoTimerGetTLS()) {
    const qmoCallback fn = table->entries[0].fn;
    void* const userData = table->entries[0].userData;
    removeAt(table, 0);
    qmoCallbacksInvoke(reinterpret_cast<void*>(fn), 0, reinterpret_cast<uint64_t>(userData), 0, 0, 0);
    qmoDeviceNotifyEvent(qmoThreadGetCurrent_internal());
  }
}

}  // extern "C"
