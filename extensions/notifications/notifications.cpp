// The notifications extension's table, its registration and the entries that run on
// the calling thread; the entries that touch the shared application are handed to the
// UI thread.
#include "extensions/notifications/notifications.h"

#include "core/edk/edk_platform.h"
#include "extensions/kit/kit.h"
#include "extensions/notifications/notifications_platform.h"

namespace {

namespace kit = quillon::extkit;

// Builds the extension's function table and registers it under this name and hash. The callback
// slots go through the kit; slots made with onUI run their platform function on the UI thread
// while the caller waits, and the others start on the calling thread. The same hash is used to
// queue events, which is how they reach the callbacks the program registered.
constinit const kit::Name kName(QMO_NOTIFICATIONS_EXT_NAME, QMO_NOTIFICATIONS_EXT_HASH);

int32_t GetLaunchNotification() noexcept { return qmoIOSNotificationsGetLaunchNotification_platform(); }
const char* GetRemoteNotificationToken() noexcept { return qmoEdkAppGetRemoteNotificationToken(); }
void Create(const qmoIOSNotificationsEventInfo* info) noexcept {
  if (info == nullptr) return kit::log("qmoIOSNotifications: no notification to schedule");
  // The record crosses as an address, not a copy, so it must stay valid until this waiting call
  // returns.
  kit::OnUI<&qmoIOSNotificationsCreate_platform>::wrap(info);
}
int32_t AppStartedWithNotification() noexcept { return qmoEdkAppStartedWithNotification(); }

// Entries go by position. The fixed size makes an extra entry a build error, but a missing one
// would silently leave a null slot at the end.
void* const kTable[QMO_IOS_NOTIFICATIONS_SLOTS] = {
    kit::entry(&kit::registerCallback<kName, QMO_IOS_NOTIFICATIONS_EVENT_COUNT>),
    kit::entry(&kit::unregisterCallback<kName, QMO_IOS_NOTIFICATIONS_EVENT_COUNT>),
    kit::entry(&GetLaunchNotification),
    kit::onUI<&qmoIOSNotificationsRegisterApp_platform>(),
    kit::onUI<&qmoIOSNotificationsUnRegisterApp_platform>(),
    kit::onUI<&qmoIOSNotificationsRegisterAction_platform>(),
    kit::entry(&GetRemoteNotificationToken),
    kit::onUI<&qmoIOSNotificationsGetScheduleSize_platform>(),
    kit::entry(&Create),
    kit::onUI<&qmoIOSNotificationsErase_platform>(),
    kit::onUI<&qmoIOSNotificationsSetAppBadge_platform>(),
    kit::entry(&AppStartedWithNotification),
};

}  // namespace

uint32_t qmoIOSNotificationsHash() noexcept { return kName.hash(); }

void qmoIOSNotificationsRegisterExt() noexcept {
  kit::registerTable(kName, kTable, QMO_IOS_NOTIFICATIONS_SLOTS, &qmoIOSNotificationsInit_platform,
                     &qmoIOSNotificationsTerminate_platform);
}
