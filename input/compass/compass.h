// The compass extension, "qmoCompass" (also "Compass"): the magnetometer's axes and the
// magnetic heading, turned into the orientation the user holds the device in with the
// rotation the configuration gives the accelerometer. It stands on the location
// extension's manager; headings arrive on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/location_numbers.h"

// The heading record is the SDK's.

// The globals block of "qmoCompass" (24 bytes are registered).
struct qmoCompassGlobals {
  qmoCompassHeading reading;  // heading -1 until the first reading since the start
  uint8_t started;
  int32_t rotation;  // AccelRot, read when the compass starts up
};
static_assert(offsetof(qmoCompassGlobals, started) == 16 && offsetof(qmoCompassGlobals, rotation) == 20);
static_assert(sizeof(qmoCompassGlobals) == 24);

extern "C" {

void qmoCompassRegisterExt() noexcept;

// Slots 0-3.
qmoResult qmoCompassStart() noexcept;
void qmoCompassStop() noexcept;
int32_t qmoCompassGet() noexcept;
qmoResult qmoCompassGetHeading(qmoCompassHeading* heading) noexcept;

}  // extern "C"

namespace quillon::compass {
// UI thread: a heading update (raw axes, magnetic heading in degrees).
void deliverHeading(double x, double y, double z, double magneticHeading) noexcept;
}  // namespace quillon::compass
