// The cloud documents extension "qmoIOSiCloud": one named document of the application's
// ubiquity container, found by a query, read (event 0) and written (event 1). A start
// or write replaces the search, and with it the read or write, still on its way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/types/types.h"

// Event 0's record. An empty or missing document gives size 0 with a data pointer; a
// read that failed gives size 0 with a null pointer. The bytes live for the delivery.
struct qmoIOSiCloudFileData {
  int32_t size;
  const void* data;
};
static_assert(offsetof(qmoIOSiCloudFileData, data) == 8 && sizeof(qmoIOSiCloudFileData) == 16);

enum qmoIOSiCloudEventId : int32_t {
  QMO_IOS_ICLOUD_FILE_DATA = 0,     // qmoIOSiCloudFileData
  QMO_IOS_ICLOUD_WRITE_RESULT = 1,  // in place of a data pointer: 0 written, 7 failed
};
inline constexpr int32_t QMO_IOS_ICLOUD_EVENT_COUNT = 2;

// Result codes of start and write, and the value of event 1.
enum : int32_t {
  QMO_IOS_ICLOUD_OK = 0,
  QMO_IOS_ICLOUD_BAD_ARGUMENT = 1,  // a name that is empty or holds "/" or "..", no data, a negative size
  QMO_IOS_ICLOUD_UNAVAILABLE = 6,   // no ubiquity container
  QMO_IOS_ICLOUD_FAILED = 7,        // the write failed
};

inline constexpr int32_t QMO_IOS_ICLOUD_SLOTS = 5;

extern "C" {
void qmoIOSiCloudRegisterExt() noexcept;
uint32_t qmoIOSiCloudHash() noexcept;
}
