// The runtime a fuzz target needs, started once per process: the loader heap and the
// given modules.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "core/device/device.h"
#include "core/memory/memory.h"

namespace quillon::fuzz {

inline void startRuntimeOnce(uint32_t modules) noexcept {
  static bool done = false;
  if (done) return;
  done = true;
  if (qmoMemoryBootstrap() != QMO_SUCCESS) std::abort();
  if (qmoDeviceInit(modules) != QMO_SUCCESS) std::abort();
}

}  // namespace quillon::fuzz
