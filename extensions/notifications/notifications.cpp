// The notifications extension's table, its registration and the entries that run on
// the calling thread; the entries that touch the shared application are handed to the
// UI thread.
#include "extensions/notifications/notifications.h"

#include "core/edk/edk_platform.h"
#include "core/ny/ny.h"
#include "extensions/kit/kit.h"
#include "extensions/notifications/notifications_platform.h"

namespace {

namespace kit = quillon::extkit;

template <auto fn>
void* ui() noexcept {
  return reinterpret_cast<void*>(fn);
}

qmoResult Register(int32_t callbackId, qmoCallback fn, void* userData) noexcept {
  return qmoEdkCallbacksRegister(qmoIOSNotificationsHash(), QMO_IOS_NOTIFICATIONS_EVENT_COUNT, callbackId, fn,
                                 userData, 0);
}
qmoResult UnRegister(int32_t callbackId, qmoCallback fn) noexcept {
  return qmoEdkCallbacksUnRegister(qmoIOSNotificationsHash(), QMO_IOS_NOTIFICATIONS_EVENT_COUNT, callbackId, fn,
                                   nullptr);
}
int32_t GetLaunchNotification() noexcept { return qmoIOSNotificationsGetLaunchNotification_platform(); }
void RegisterApp_wrap(uint32_t types) noexcept {
  kit::onUIThread(ui<&qmoIOSNotificationsRegisterApp_platform>(), types);
}
void UnRegisterApp_wrap() noexcept { kit::onUIThread(ui<&qmoIOSNotificationsUnRegisterApp_platform>()); }
void RegisterAction_wrap(const char* category, const char* identifier, const char* title, uint8_t foreground,
                         uint8_t authenticationRequired, uint8_t destructive) noexcept {
  kit::onUIThread(ui<&qmoIOSNotificationsRegisterAction_platform>(), kit::word(category), kit::word(identifier),
                  kit::word(title), foreground, authenticationRequired, destructive);
}
const char* GetRemoteNotificationToken() noexcept { return qmoEdkAppGetRemoteNotificationToken(); }
int32_t GetScheduleSize_wrap() noexcept {
  return int32_t(kit::onUIThread(ui<&qmoIOSNotificationsGetScheduleSize_platform>()));
}
void Create_wrap(const qmoIOSNotificationsEventInfo* info) noexcept {
  if (info == nullptr) return kit::log("qmoIOSNotifications: no notification to schedule");
  kit::onUIThread(ui<&qmoIOSNotificationsCreate_platform>(), kit::word(info));
}
int32_t Erase_wrap(const char* id) noexcept {
  return int32_t(kit::onUIThread(ui<&qmoIOSNotificationsErase_platform>(), kit::word(id)));
}
void SetAppBadge_wrap(int16_t badge) noexcept {
  kit::onUIThread(ui<&qmoIOSNotificationsSetAppBadge_platform>(), uint64_t(int64_t(badge)));
}
int32_t AppStartedWithNotification() noexcept { return qmoEdkAppStartedWithNotification(); }

void* const kTable[QMO_IOS_NOTIFICATIONS_SLOTS] = {
    reinterpret_cast<void*>(&Register),
    reinterpret_cast<void*>(&UnRegister),
    reinterpret_cast<void*>(&GetLaunchNotification),
    reinterpret_cast<void*>(&RegisterApp_wrap),
    reinterpret_cast<void*>(&UnRegisterApp_wrap),
    reinterpret_cast<void*>(&RegisterAction_wrap),
    reinterpret_cast<void*>(&GetRemoteNotificationToken),
    reinterpret_cast<void*>(&GetScheduleSize_wrap),
    reinterpret_cast<void*>(&Create_wrap),
    reinterpret_cast<void*>(&Erase_wrap),
    reinterpret_cast<void*>(&SetAppBadge_wrap),
    reinterpret_cast<void*>(&AppStartedWithNotification),
};

qmoResult Init() { return qmoIOSNotificationsInit_platform(); }
void Terminate() { qmoIOSNotificationsTerminate_platform(); }

}  // namespace

uint32_t qmoIOSNotificationsHash() noexcept {
  static const uint32_t hash = qmoNameHash("qmoIOSNotifications");
  return hash;
}

void qmoIOSNotificationsRegisterExt() noexcept {
  kit::registerTable("qmoIOSNotifications", kTable, QMO_IOS_NOTIFICATIONS_SLOTS, &Init, &Terminate);
}
