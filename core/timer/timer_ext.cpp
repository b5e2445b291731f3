// "qmoHighResTimer": the nanosecond clock for the hosted program.
#include <iterator>

#include "core/edk/edk.h"
#include "core/timer/timer.h"
#include "quillon/timer_numbers.h"

namespace {

// Publishes the nanosecond clock as a one-entry function table, registered with its size in bytes
// and a flag array that must match it entry for entry.
void* const kTable[] = {reinterpret_cast<void*>(&qmoTimerGetUSTNanoseconds)};
constexpr uint32_t kFlags[] = {QMO_EXT_FLAG_PASS_ON};
static_assert(std::size(kTable) == std::size(kFlags));

}  // namespace

extern "C" void qmoHighResTimerRegisterExt() noexcept {
  qmoEdkRegister(QMO_HIGHRESTIMER_EXT_NAME, kTable, int32_t(sizeof kTable), kFlags, nullptr, nullptr, 0);
}
