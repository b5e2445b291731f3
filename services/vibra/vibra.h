// The vibration module (device 17): a vibration at a level, refused below the minimum
// level or while vibration is disabled.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/vibra_numbers.h"

// The properties and the module's own code (QMO_VIBRA_ERR_REFUSED) are the SDK's.

// The module's state (globals number 11).
struct qmoVibraGlobals {
  std::atomic<uint8_t> enabled;
  std::atomic<uint32_t> minimumLevel;
};
static_assert(offsetof(qmoVibraGlobals, minimumLevel) == 4 && sizeof(qmoVibraGlobals) == 8);

extern qmoVibraGlobals g_qmoVibraGlobals;

extern "C" {

int32_t qmoVibraGetError() noexcept;
const char* qmoVibraGetErrorString() noexcept;
int32_t qmoVibraGetInt(int32_t property) noexcept;
qmoResult qmoVibraSetInt(int32_t property, int32_t value) noexcept;
qmoResult qmoVibraVibrate(uint8_t level, uint32_t durationMs) noexcept;
void qmoVibraStop() noexcept;

qmoResult qmoVibraInit() noexcept;
void qmoVibraTerminate() noexcept;

}  // extern "C"
