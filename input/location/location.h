// The location extension, "qmoLocation" (also "Location"): the last fix and its course
// from the location manager, a callback for each new fix, and the authorisation it
// needs. Fixes arrive on the UI thread; the program reads them under the extension's
// lock, and the update event is queued once both records of a fix are written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/types/types.h"

// The extension's codes (in its own error slot).
inline constexpr int32_t QMO_LOCATION_ERR_PARAM = 1;
inline constexpr int32_t QMO_LOCATION_ERR_NOT_AUTHORISED = 5;
inline constexpr int32_t QMO_LOCATION_ERR_UNSUPPORTED = 7;
inline constexpr int32_t QMO_LOCATION_CALLBACK_UPDATE = 0;
inline constexpr int32_t QMO_LOCATION_PROPERTY_COUNT_ANSWER = 5;  // property 0

struct qmoLocation {
  uint64_t timeMs;  // since 1970-01-01 UTC
  double latitude;
  double longitude;
  double altitude;
  double horizontalAccuracy;
  double verticalAccuracy;
};
static_assert(sizeof(qmoLocation) == 48 && offsetof(qmoLocation, latitude) == 8 &&
              offsetof(qmoLocation, longitude) == 16 && offsetof(qmoLocation, altitude) == 24 &&
              offsetof(qmoLocation, horizontalAccuracy) == 32 && offsetof(qmoLocation, verticalAccuracy) == 40);

struct qmoLocationCourse {
  double speed;  // metres per second, as the platform reports it
  double unused1;  // always -1.0
  double unused2;
  double unused3;
  double course;  // degrees
  double unused4;
};
static_assert(sizeof(qmoLocationCourse) == 48 && offsetof(qmoLocationCourse, unused1) == 8 &&
              offsetof(qmoLocationCourse, course) == 32 && offsetof(qmoLocationCourse, unused4) == 40);

// The globals block of "qmoLocation" (800 bytes are registered).
struct qmoLocationGlobals {
  qmoLocation location;
  uint8_t haveFix;
  qmoLocationCourse course;
  uint8_t started;
  void* controller;  // the platform's delegate that owns the location manager
};
static_assert(offsetof(qmoLocationGlobals, haveFix) == 48 && offsetof(qmoLocationGlobals, course) == 56 &&
              offsetof(qmoLocationGlobals, started) == 104 && offsetof(qmoLocationGlobals, controller) == 112);
static_assert(sizeof(qmoLocationGlobals) <= 800);

extern "C" {

// The registration, run by the extension registry's start.
void qmoLocationRegisterExt() noexcept;

// The table's entries, slots 0-9.
qmoResult qmoLocationRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept;
qmoResult qmoLocationUnRegister(int32_t callbackId, qmoCallback fn) noexcept;
const char* qmoLocationGetErrorString() noexcept;
int32_t qmoLocationGetError() noexcept;
qmoResult qmoLocationStart() noexcept;
qmoResult qmoLocationStop() noexcept;
qmoResult qmoLocationGet(qmoLocation* location) noexcept;
int32_t qmoLocationGetInt(int32_t property) noexcept;
qmoResult qmoLocationGetGPSData(void* record) noexcept;
qmoResult qmoLocationGetCourse(qmoLocationCourse* course) noexcept;

}  // extern "C"

namespace quillon::location {
// The extension's id (the hash of its first name) and its globals; null before the
// first fetch.
uint32_t id() noexcept;
qmoLocationGlobals* globals() noexcept;
// UI thread: a fix (both records written under the lock, then the event), a failure.
void deliverFix(const qmoLocation& location, double speed, double course) noexcept;
void deliverFailure() noexcept;
}  // namespace quillon::location
