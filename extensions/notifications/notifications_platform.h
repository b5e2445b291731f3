// The notifications extension's iOS half. The UI entries run on the UI thread (the
// shared application allows no other); the launch query runs on the calling thread.
#pragma once

#include <cstdint>

#include "extensions/notifications/notifications.h"

extern "C" {
// Start: the action categories emptied and the listeners on the application events
// (local and remote notifications, push registration answers, settings) made. Stop:
// both undone.
qmoResult qmoIOSNotificationsInit_platform() noexcept;
void qmoIOSNotificationsTerminate_platform() noexcept;
// The notification the application was launched with, queued as event 1 or 2 and then
// let go; kept while no callback would receive it. 1 local, 2 remote, 3 none.
int32_t qmoIOSNotificationsGetLaunchNotification_platform() noexcept;

// UI thread.
uint64_t qmoIOSNotificationsRegisterApp_platform(uint64_t types) noexcept;
uint64_t qmoIOSNotificationsUnRegisterApp_platform() noexcept;
uint64_t qmoIOSNotificationsRegisterAction_platform(uint64_t category, uint64_t identifier, uint64_t title,
                                                    uint64_t foreground, uint64_t authenticationRequired,
                                                    uint64_t destructive) noexcept;
uint64_t qmoIOSNotificationsGetScheduleSize_platform() noexcept;
uint64_t qmoIOSNotificationsCreate_platform(uint64_t info) noexcept;
// 0 cancelled (a null id: all), 1 no such notification.
uint64_t qmoIOSNotificationsErase_platform(uint64_t id) noexcept;
uint64_t qmoIOSNotificationsSetAppBadge_platform(uint64_t badge) noexcept;
}
