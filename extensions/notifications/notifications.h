// The notifications extension "qmoIOSNotifications": local notifications scheduled and
// cancelled, the icon badge, push registration with action categories and the push
// token; notifications that arrive, and the push answers, come back as events 1 to 5.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/types/types.h"

// A notification as the hosted program gives and receives it. In a delivered record
// every text is the extension's copy, freed once the delivery is over.
struct qmoIOSNotificationsEventInfo {
  const char* id;                // user-info "name"
  const char* message;           // alert body
  uint64_t fireDate;             // whole seconds since 1970; 0 none
  uint16_t badge;
  const char* data;              // user-info "data"
  const char* category;          // remote notifications only
  const char* actionIdentifier;  // the action the user chose on a remote notification
};
static_assert(offsetof(qmoIOSNotificationsEventInfo, message) == 8 &&
              offsetof(qmoIOSNotificationsEventInfo, fireDate) == 16 &&
              offsetof(qmoIOSNotificationsEventInfo, badge) == 24 &&
              offsetof(qmoIOSNotificationsEventInfo, data) == 32 &&
              offsetof(qmoIOSNotificationsEventInfo, category) == 40 &&
              offsetof(qmoIOSNotificationsEventInfo, actionIdentifier) == 48);
static_assert(sizeof(qmoIOSNotificationsEventInfo) == 56);

// Events (none is one-shot).
enum qmoIOSNotificationsEventId : int32_t {
  QMO_IOS_NOTIFICATIONS_LOCAL = 1,                // qmoIOSNotificationsEventInfo
  QMO_IOS_NOTIFICATIONS_REMOTE = 2,               // qmoIOSNotificationsEventInfo
  QMO_IOS_NOTIFICATIONS_REGISTRATION_FAILED = 3,  // int32 error code, 0 when none
  QMO_IOS_NOTIFICATIONS_REGISTERED = 4,           // no data
  QMO_IOS_NOTIFICATIONS_SETTINGS = 5,             // int32 notification types granted
};
inline constexpr int32_t QMO_IOS_NOTIFICATIONS_EVENT_COUNT = 6;

// qmoIOSNotificationsGetLaunchNotification's answers.
enum : int32_t { QMO_IOS_LAUNCH_LOCAL = 1, QMO_IOS_LAUNCH_REMOTE = 2, QMO_IOS_LAUNCH_NONE = 3 };

inline constexpr int32_t QMO_IOS_NOTIFICATIONS_SLOTS = 12;

extern "C" {
void qmoIOSNotificationsRegisterExt() noexcept;
uint32_t qmoIOSNotificationsHash() noexcept;
}
