// Types shared by every module of the runtime. Those the hosted program sees as well
// come from its own header, so that both sides read one definition.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillon/types.h"

// Module numbers the hosted program does not see: the size of the per-thread error
// table, and the application events of the shell.
inline constexpr uint32_t QMO_DEVICE_MAX = 26;
inline constexpr uint32_t QMO_DEVICE_APP_EVENTS = 200;

// One less, as a 32-bit register counts down: the lowest value wraps to the highest
// rather than overflowing. Repeat counts a program hands in may be any value.
constexpr int32_t qmoDecrementWrapping(int32_t v) noexcept { return int32_t(uint32_t(v) - 1u); }

// One recorded error.
struct qmoErrorSlot {
  uint32_t code;
  uint32_t priority;
};
static_assert(sizeof(qmoErrorSlot) == 8 && offsetof(qmoErrorSlot, priority) == 4);
