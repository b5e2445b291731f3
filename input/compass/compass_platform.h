// The platform half of the compass: whether the device has one, and heading updates
// of the location extension's manager turned on and off.
#pragma once

#include "base/types/types.h"

extern "C" {

bool qmoCompassIsAvailable_platform() noexcept;
// The manager of the location extension's controller: no heading filter, updates on.
qmoResult qmoCompassStart_platform(void* locationController) noexcept;
void qmoCompassStop_platform(void* locationController) noexcept;

}  // extern "C"
