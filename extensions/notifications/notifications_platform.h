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
void qmoIOSNotificationsRegisterApp_platform(uint32_t types) noexcept;
void qmoIOSNotificationsUnRegisterApp_platform() noexcept;
void qmoIOSNotificationsRegisterAction_platform(const char* category, const char* identifier, const char* title,
                                                uint8_t foreground, uint8_t authenticationRequired,
                                                uint8_t destructive) noexcept;
int32_t qmoIOSNotificationsGetScheduleSize_platform() noexcept;
void qmoIOSNotificationsCreate_platform(const qmoIOSNotificationsEventInfo* info) noexcept;
int32_t qmoIOSNotificationsErase_platform(const char* id) noexcept;
void qmoIOSNotificationsSetAppBadge_platform(int16_t badge) noexcept;
}
