// The device facts' system half.
#pragma once

#include <cstdint>

#include "extensions/deviceinfo/deviceinfo.h"

extern "C" {
// A new random identifier, "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX" in upper-case hex.
void zelDeviceInfoMakeUUID_platform(char out[ZEL_DEVICE_ID_LENGTH + 1]) noexcept;
// "hw.machine": its length with the terminator, the value written when it fits.
int32_t zelDeviceInfoMachine_platform(char* buffer, int32_t size) noexcept;
// The reachability flags of the probe host; false when they cannot be read.
bool zelDeviceInfoReachability_platform(uint32_t* flags) noexcept;
// Free bytes of the Documents directory's file system, -1 without one.
int64_t zelDeviceInfoFreeSpace_platform() noexcept;
}
