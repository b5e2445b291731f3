// The device-identifier extension ("qmoDeviceIdentifier"): a text that stays the same
// for this application on this device, asked for on the UI thread. The device module's
// string and integer property 25 read it too.
#pragma once

#include <cstdint>

#include "core/device/device_platform.h"
#include "base/types/types.h"

extern "C" {

// qmoDeviceIdentifier_GetValue (declared with the device's platform half): the text,
// valid until the next query or the extension's stop; "" when none can be had.
qmoResult qmoDeviceIdentifierInit() noexcept;
void qmoDeviceIdentifierTerminate() noexcept;
void qmoDeviceIdentifierRegisterExt() noexcept;

}  // extern "C"
