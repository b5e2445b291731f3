// The accelerometer module (device 25): the device's acceleration in thousandths of g,
// turned into the axes of the orientation the user holds the device in, scaled, flipped
// and damped. Samples arrive at 20 Hz on the sensor's queue between start and stop; the
// program reads single values.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/accelerometer_numbers.h"

inline constexpr int32_t QMO_ACCEL_RATE_HZ = 20;
inline constexpr int32_t QMO_ACCEL_DEFAULT_DAMPING = 20;

// The module's state (globals number 27), zeroed when the module starts.
struct qmoAccelerometerGlobals {
  std::atomic<int32_t> x;
  std::atomic<int32_t> y;
  std::atomic<int32_t> z;
  uint8_t flipX;
  uint8_t flipY;
  uint8_t flipZ;
  int32_t damping;   // 0-99
  int32_t scale;     // percent; 0: none
  int32_t rotation;  // quarter turns added to the user orientation
  std::atomic<uint8_t> started;
  std::atomic<uint32_t> interfaceOrientation;  // the OS orientation the delegate stored
};
static_assert(offsetof(qmoAccelerometerGlobals, y) == 4 && offsetof(qmoAccelerometerGlobals, z) == 8 &&
              offsetof(qmoAccelerometerGlobals, flipX) == 12 && offsetof(qmoAccelerometerGlobals, flipZ) == 14 &&
              offsetof(qmoAccelerometerGlobals, damping) == 16 && offsetof(qmoAccelerometerGlobals, scale) == 20 &&
              offsetof(qmoAccelerometerGlobals, rotation) == 24 && offsetof(qmoAccelerometerGlobals, started) == 28 &&
              offsetof(qmoAccelerometerGlobals, interfaceOrientation) == 32);
static_assert(sizeof(qmoAccelerometerGlobals) == 36);

extern qmoAccelerometerGlobals g_qmoAccelerometerGlobals;

extern "C" {

// ---- The hosted program's entries -------------------------------------------------
int32_t qmoAccelerometerGetError() noexcept;
const char* qmoAccelerometerGetErrorString() noexcept;
qmoResult qmoAccelerometerStart() noexcept;
void qmoAccelerometerStop() noexcept;
int32_t qmoAccelerometerGetX() noexcept;
int32_t qmoAccelerometerGetY() noexcept;
int32_t qmoAccelerometerGetZ() noexcept;
int32_t qmoAccelerometerGetInt(int32_t property) noexcept;

// ---- The runtime's own --------------------------------------------------------------
qmoResult qmoAccelerometerInit() noexcept;
void qmoAccelerometerTerminate() noexcept;
// One sample in g (the sensor queue).
void qmoAccelerometerSample(double x, double y, double z) noexcept;
// The application delegate stores the interface's OS orientation (0-3).
void qmoAccelerometerSetOrientation(uint32_t orientation) noexcept;

}  // extern "C"

namespace quillon::accelerometer {
// Turns whole-number axes by o quarter turns: (x, y) -> o 0 (x, y), 1 (-y, x),
// 2 (-x, -y), 3 (y, -x). Shared with the compass.
void turn(int32_t quarterTurns, int32_t& x, int32_t& y) noexcept;
// The number of quarter turns for a configured rotation: (rotation + user orientation) mod 4.
int32_t quarterTurns(int32_t rotation) noexcept;
}  // namespace quillon::accelerometer
