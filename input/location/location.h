// The location extension, "qmoLocation" (also "Location"): the last fix and its course
// from the location manager, a callback for each new fix, and the authorisation it
// needs. Fixes arrive on the UI thread; the program reads them under the extension's
// lock, and the update event is queued once both records of a fix are written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/location_numbers.h"

// The error codes, the callback id and the records are the SDK's.
inline constexpr int32_t QMO_LOCATION_PROPERTY_COUNT_ANSWER = 5;  // property 0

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
