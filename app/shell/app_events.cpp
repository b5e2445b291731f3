// The delegate's application events on device 200 (notifications, URLs, push
// registration, watch and shortcut requests) and the device events it queues for the
// hosted program (memory warning, charger state); the mail composer's result.
#include <string_view>

#include "app/shell/shell.h"
#include "base/ny/ny.h"
#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "platform/log/log.h"

namespace pf = quillon::platform;

// Passes what the system tells the delegate on to registered callbacks. Events of device 200 are
// delivered at once, inside the handler, so they can carry pointers to arguments and locals, and
// some callbacks answer by writing into them before the handler reports back to the system. Memory
// warnings and charger changes are queued on device 0 instead. Notification actions, URLs with no
// callback and the push token are also kept for code that asks later.
char g_DevicePushNotificationToken[QMO_PUSH_TOKEN_BYTES];

namespace {

// Device callbacks of device 0 raised here.
constexpr int32_t kDeviceMemoryWarning = 16;
constexpr int32_t kDeviceChargerState = 20;

bool registeredForApp(int32_t id) noexcept {
  return qmoCallbacksIsRegistered(QMO_DEVICE_APP_EVENTS, id, nullptr, nullptr);
}

}  // namespace

void qmoAppDelegate::raiseAppEvent(int32_t id, const void* systemData) noexcept {
  // The callbacks see the data as the system hands it out; those given const data only read it.
  qmoCallbacksNotifyNow(QMO_DEVICE_APP_EVENTS, id, const_cast<void*>(systemData), nullptr);
}

void qmoAppDelegate::applicationDidReceiveLocalNotification(pf::UIApplication&, const pf::LocalNotification& note) {
  raiseAppEvent(QMO_APP_EVENT_LOCAL_NOTIFICATION, &note);
}

void qmoAppDelegate::applicationDidReceiveRemoteNotification(pf::UIApplication&, const pf::Dictionary& userInfo) {
  raiseAppEvent(QMO_APP_EVENT_REMOTE_NOTIFICATION, &userInfo);
}

void qmoAppDelegate::applicationHandleActionWithIdentifierForLocalNotificationCompletionHandler(
    pf::UIApplication&, const std::string&, const pf::LocalNotification& notification,
    std::function<void()> completion) {
  // A counted copy, because it is kept beyond this call. It is stored before the event, so a
  // callback that asks for the initial notification already gets this one.
  auto kept = std::make_shared<const pf::LocalNotification>(notification);
  g_InitialLocalNotification.set(kept);
  raiseAppEvent(QMO_APP_EVENT_LOCAL_NOTIFICATION, kept.get());
  // Called after the callbacks have returned, so the system is told of completion only when the
  // event has been handled.
  completion();
}

void qmoAppDelegate::applicationHandleActionWithIdentifierForRemoteNotificationCompletionHandler(
    pf::UIApplication&, const std::string& identifier, const pf::Dictionary& userInfo,
    std::function<void()> completion) {
  // The user info is const, so the action identifier goes into a copy, replacing any entry under
  // the same key. The kept item and the event share this one copy.
  auto copy = std::make_shared<pf::Dictionary>(userInfo);
  (*copy)["ipn-action-identifier"] = identifier;
  g_InitialRemoteNotification.set(copy);
  raiseAppEvent(QMO_APP_EVENT_REMOTE_NOTIFICATION, copy.get());
  completion();
}

bool qmoAppDelegate::applicationOpenURLSourceApplicationAnnotation(pf::UIApplication& app, const std::string& url,
                                                                  const std::string& source, const void* annotation) {
  // Both registrations are read before either event is raised, so a callback that registers or
  // unregisters during the first does not change who is told.
  const bool plain = registeredForApp(QMO_APP_EVENT_OPEN_URL);
  const bool withInfo = registeredForApp(QMO_APP_EVENT_OPEN_URL_INFO);
  if (plain) raiseAppEvent(QMO_APP_EVENT_OPEN_URL, &url);
  if (withInfo) {
    qmoOpenURLInfo info{&app, &url, &source, annotation};
    raiseAppEvent(QMO_APP_EVENT_OPEN_URL_INFO, &info);
  }
  // Kept only when neither event has a callback; it then replaces the URL from the launch.
  if (!plain && !withInfo) m_InitialOpenURL_ = url;
  return true;
}

void qmoAppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(pf::UIApplication&,
                                                                               const std::string& description) {
  // Strips angle brackets from both ends only: "<1234 abcd>" has first = 1 and its last other
  // character at 9, giving the 9 characters "1234 abcd" with the space left in. Text made of
  // brackets alone becomes empty.
  std::string_view text = description;
  const size_t first = text.find_first_not_of("<>");
  text = first == std::string_view::npos ? std::string_view{} : text.substr(first, text.find_last_not_of("<>") + 1 - first);
  // Strictly less, to leave a byte for the terminating NUL: 71 characters fit, 72 do not. Eight
  // groups of eight digits with seven spaces between them make exactly 71.
  if (text.size() < QMO_PUSH_TOKEN_BYTES) {
    // A view cut before the closing bracket has no NUL at its end, so the copy supplies one.
    const std::string token(text);
    NyStrlcpy(g_DevicePushNotificationToken, token.c_str(), QMO_PUSH_TOKEN_BYTES);
    raiseAppEvent(QMO_APP_EVENT_PUSH_REGISTERED);
    return;
  }
  // A cut token would be handed out as if it were whole: keep none.
  g_DevicePushNotificationToken[0] = '\0';
  pf::logWrite("Notification data too big");
  raiseAppEvent(QMO_APP_EVENT_PUSH_FAILED);
}

void qmoAppDelegate::applicationDidFailToRegisterForRemoteNotificationsWithError(pf::UIApplication&,
                                                                               const std::string& error) {
  raiseAppEvent(QMO_APP_EVENT_PUSH_FAILED, &error);
}

void qmoAppDelegate::applicationDidRegisterUserNotificationSettings(pf::UIApplication&,
                                                                  const pf::UserNotificationSettings& settings) {
  raiseAppEvent(QMO_APP_EVENT_NOTIFICATION_SETTINGS, &settings);
}

void qmoAppDelegate::applicationHandleWatchKitExtensionRequestReply(pf::UIApplication&, const pf::Dictionary& userInfo,
                                                                   std::function<void(const pf::Dictionary*)> reply) {
  // Callbacks answer by changing this copy. The reply is judged by content: if the copy still
  // equals the request, null is sent, even if a callback wrote the same values again.
  pf::Dictionary copy = userInfo;
  raiseAppEvent(QMO_APP_EVENT_WATCH_REQUEST, &copy);
  reply(copy == userInfo ? nullptr : &copy);
}

void qmoAppDelegate::applicationPerformActionForShortcutItemCompletionHandler(pf::UIApplication&,
                                                                            const pf::ShortcutItem& item,
                                                                            std::function<void(bool)> completion) {
  // Starts as not handled, so the system is told false unless a callback claims the item.
  qmoShortcutItemInfo info{&item, 0};
  raiseAppEvent(QMO_APP_EVENT_SHORTCUT_ITEM, &info);
  completion(info.handled != 0);
}

void qmoAppDelegate::applicationDidReceiveMemoryWarning(pf::UIApplication&) {
  // A registered callback takes the warning over, and the flag for the device tick then stays
  // unset.
  if (qmoCallbacksIsRegistered(QMO_DEVICE_DEVICE, kDeviceMemoryWarning, nullptr, nullptr)) {
    qmoCallbacksEnqueue(QMO_DEVICE_DEVICE, kDeviceMemoryWarning, nullptr, 0, nullptr, 0, nullptr, nullptr);
    return;
  }
  // A missing setting reads as 0 and so raises the flag; only the value 2 suppresses it.
  if (qmoConfigGet("iPhoneErrorOnMemoryWarning", 0) != 2) g_qmoIPhoneGlobals.memoryWarning.store(1);
}

void qmoAppDelegate::batteryStateChange() {
  uint32_t charging = 0;
  switch (pf::UIDevice::currentDevice().batteryState()) {
    case pf::kBatteryCharging: charging = 1; break;
    case pf::kBatteryUnplugged: charging = 0; break;
    // No event is queued here, so going from charging to full leaves the last reported state
    // standing.
    default: return;  // full, or not known
  }
  qmoCallbacksEnqueue(QMO_DEVICE_DEVICE, kDeviceChargerState, &charging, sizeof charging, nullptr, 0, nullptr, nullptr);
}

void qmoAppDelegate::mailComposeControllerDidFinishWithResultError(pf::MailComposeViewController& controller,
                                                                   int32_t result, const std::string&) {
  // A saved draft counts as delivered just like a sent mail; every other result, such as
  // cancelling, stores 3.
  const bool delivered = result == pf::kMailComposeResultSaved || result == pf::kMailComposeResultSent;
  gEmailStatus.store(delivered ? 2 : 3);
  controller.dismissViewControllerAnimatedCompletion(true, nullptr);
}
