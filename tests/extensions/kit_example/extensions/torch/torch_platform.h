// The example extension's UI half, as the example's source calls it.
#pragma once

#include <cstdint>

#include "core/edk/edk.h"

qmoResult zelTorchSetLevel_platform(int32_t percent);
uint8_t zelTorchIsOn_platform() noexcept;
qmoResult zelTorchInit_platform() noexcept;
void zelTorchTerminate_platform() noexcept;
