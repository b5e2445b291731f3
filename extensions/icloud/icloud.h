// The cloud documents extension "qmoIOSiCloud": one named document of the application's
// ubiquity container, found by a query, read (event 0) and written (event 1). A start
// or write replaces the search, and with it the read or write, still on its way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/icloud_numbers.h"

// Event 0's record, the callback ids and the result codes are the SDK's. An empty or missing document gives size 0 with a data pointer; a read that
// failed gives size 0 with a null pointer.
inline constexpr int32_t QMO_IOS_ICLOUD_EVENT_COUNT = 2;

inline constexpr int32_t QMO_IOS_ICLOUD_SLOTS = 5;

extern "C" {
void qmoIOSiCloudRegisterExt() noexcept;
uint32_t qmoIOSiCloudHash() noexcept;
}
