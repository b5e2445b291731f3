// The notifications extension "qmoIOSNotifications": local notifications scheduled and
// cancelled, the icon badge, push registration with action categories and the push
// token; notifications that arrive, and the push answers, come back as events 1 to 5.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/notifications_numbers.h"

// The record qmoIOSNotificationsEventInfo, the callback ids and the launch answers are
// the SDK's.
inline constexpr int32_t QMO_IOS_NOTIFICATIONS_EVENT_COUNT = 6;

inline constexpr int32_t QMO_IOS_NOTIFICATIONS_SLOTS = 12;

extern "C" {
void qmoIOSNotificationsRegisterExt() noexcept;
uint32_t qmoIOSNotificationsHash() noexcept;
}
