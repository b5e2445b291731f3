// The platform half of the location extension: the delegate that owns the location
// manager, the authorisation, and the updates started and stopped on the UI thread.
#pragma once

#include <cstdint>

#include "base/types/types.h"

// The stand-in's location manager, named only.
namespace quillon::platform {
class CLLocationManager;
}  // namespace quillon::platform

extern "C" {

// UI thread: makes the delegate and its manager, asks for authorisation when none is
// decided, sets the accuracy; null on failure.
void* qmoLocationCreateController_platform(int32_t highAccuracy) noexcept;
void qmoLocationDestroyController_platform(void* controller) noexcept;
// UI thread: 1 with the authorisation denied or restricted; else updates start.
qmoResult qmoLocationStart_platform(void* controller) noexcept;
void qmoLocationStop_platform(void* controller) noexcept;

}  // extern "C"

// The manager of a controller (the compass turns its headings on and off).
quillon::platform::CLLocationManager* qmoLocationManager_platform(void* controller) noexcept;
