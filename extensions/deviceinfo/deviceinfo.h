// The device facts extension "zelDeviceInfo": a random identifier made once per run,
// the hardware model, the free space of the Documents file system, an internet check,
// and the queries this platform has no value for. Every entry runs on the calling
// thread and records no error.
#pragma once

#include <cstdint>

inline constexpr int32_t ZEL_DEVICE_INFO_SLOTS = 13;
inline constexpr int32_t ZEL_DEVICE_ID_LENGTH = 36;

extern "C" {
void zelDeviceInfoRegisterExt() noexcept;
}
