// The platform half of the accelerometer: the motion manager, its start and stop, and
// whether it is taking samples.
#pragma once

#include "base/types/types.h"

extern "C" {

qmoResult qmoAccelerometerInit_platform() noexcept;
void qmoAccelerometerTerminate_platform() noexcept;
qmoResult qmoAccelerometerStart_platform() noexcept;
void qmoAccelerometerStop_platform() noexcept;
bool qmoAccelerometerIsActive_platform() noexcept;

}  // extern "C"
