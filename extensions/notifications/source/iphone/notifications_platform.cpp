// The notifications extension's iOS half: the shared application's scheduler, badge and
// push registration on the UI thread; the listeners on the application events, which
// turn local and remote notifications into the hosted program's records.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/edk/edk_platform.h"
#include "core/error/error.h"
#include "base/ny/ny.h"
#include "base/types/types.h"
#include "extensions/kit/kit.h"
#include "extensions/notifications/notifications_platform.h"
#include "platform/app/app.h"
#include "platform/notifications/notifications.h"
#include "platform/sandbox/sandbox.h"

namespace {

namespace pf = quillon::platform;
namespace kit = quillon::extkit;
using nlohmann::json;

// Translates between the system's notifications and the program's event record. Init attaches
// listeners to the application events; they turn each payload into a record with heap texts, a
// single number or an empty event, and queue it under the extension's hash. In the other
// direction, the UI entries schedule, count and cancel local notifications, set the badge and
// register for push. Actions gather in one map guarded by gActionsMutex and reach the system only
// when the application is registered, so they have to be added before that call.
constexpr int32_t kAppEventIds = 114;  // callback ids of the application events

// Category -> its actions, in the order they were registered.
std::mutex gActionsMutex;
// Registering the same action twice keeps it twice. Registering the application reads the map
// without emptying it, so a later call sends the same categories again with any new ones.
std::map<std::string, std::vector<pf::UserNotificationAction>> g_notificationActions;

pf::NotificationScheduler& scheduler() { return pf::NotificationScheduler::shared(); }

// A copy of the value when it is a text, else null.
char* textOf(const json& value) noexcept {
  // Null can mean either that the value is no text or that memory ran out.
  return value.is_string() ? kit::heapText(value.get_ref<const std::string&>(), 1) : nullptr;
}

void releaseNotificationStrings(uint32_t, int32_t, void* systemData, void*, int32_t, void*) noexcept {
  kit::log("releasing local notification strings");
  auto* info = static_cast<qmoIOSNotificationsEventInfo*>(systemData);
  if (info == nullptr) return;
  // Frees the texts but not the record. The list must name every text field the converters fill,
  // or that field's copy would leak.
  for (const char* text : {info->id, info->message, info->data, info->category, info->actionIdentifier})
    qmoEdkFreeOS(const_cast<char*>(text));
}

qmoIOSNotificationsEventInfo ConvertLocalNotification(const pf::LocalNotification& note) noexcept {
  // Zeroed first, so whatever is absent stays null or 0. If reading fails midway, the fields
  // already filled are still returned and still have to be freed.
  qmoIOSNotificationsEventInfo info{};
  try {
    info.id = textOf(pf::userInfoValue(note.userInfo, "name"));
    info.data = textOf(pf::userInfoValue(note.userInfo, "data"));
    if (!note.alertBody.empty()) info.message = kit::heapText(note.alertBody, 1);
    // A date before 1970 becomes 0, the same as no date; cast directly, -5 would wrap to an
    // enormous future time.
    if (note.fireDate) info.fireDate = *note.fireDate > 0 ? uint64_t(*note.fireDate) : 0;
    info.badge = uint16_t(note.applicationIconBadgeNumber);
  } catch (...) {
    kit::log("qmoIOSNotifications: out of memory reading a notification");
  }
  return info;
}

qmoIOSNotificationsEventInfo ConvertRemoteNotification(const pf::Dictionary& userInfo) noexcept {
  qmoIOSNotificationsEventInfo info{};
  try {
    info.id = textOf(pf::userInfoValue(userInfo, "name"));
    info.data = textOf(pf::userInfoValue(userInfo, "data"));
    info.actionIdentifier = textOf(pf::userInfoValue(userInfo, "ipn-action-identifier"));
    // Held by value, so the iterators below point into an object that outlives them.
    const json aps = pf::userInfoValue(userInfo, "aps");
    if (aps.is_object()) {
      if (const auto badge = aps.find("badge"); badge != aps.end()) {
        // The badge may arrive as an integer, a fraction or text. Each goes through 64 bits before
        // the low 16 are kept, because converting an out-of-range double straight to 16 bits is
        // undefined. Text is read up to the first non-digit: "12abc" gives 12 and "abc" gives 0.
        if (badge->is_number_integer()) info.badge = uint16_t(badge->get<int64_t>());
        else if (badge->is_number()) info.badge = uint16_t(NyTruncate<int64_t>(badge->get<double>()));
        else if (badge->is_string()) info.badge = uint16_t(std::strtoll(badge->get_ref<const std::string&>().c_str(), nullptr, 10));
      }
      // Both "Hi" and an object whose body is "Hi" give the message Hi; an object without a body
      // leaves it null.
      if (const auto alert = aps.find("alert"); alert != aps.end()) {
        if (alert->is_string()) info.message = textOf(*alert);
        else if (alert->is_object() && alert->contains("body")) info.message = textOf(alert->at("body"));
      }
      if (const auto category = aps.find("category"); category != aps.end()) info.category = textOf(*category);
    }
  } catch (...) {
    kit::log("qmoIOSNotifications: out of memory reading a notification");
  }
  return info;
}

void queueNotification(int32_t callbackId, qmoIOSNotificationsEventInfo info) noexcept {
  // The texts are left for releaseNotificationStrings to free, so callers must not free or reuse
  // them after queueing.
  qmoEdkCallbacksEnqueue(qmoIOSNotificationsHash(), callbackId, &info, sizeof info, nullptr, 0,
                         &releaseNotificationStrings, nullptr);
}

// The listeners on the application events (UI thread, at once).
int32_t LocalNotificationCallback(void* systemData, void*) {
  // Without a payload nothing is queued and the answer is 0.
  if (systemData == nullptr) return 0;
  queueNotification(QMO_IOS_NOTIFICATIONS_LOCAL,
                    ConvertLocalNotification(*static_cast<const pf::LocalNotification*>(systemData)));
  return 1;
}
int32_t RemoteNotificationCallback(void* systemData, void*) {
  if (systemData == nullptr) return 0;
  queueNotification(QMO_IOS_NOTIFICATIONS_REMOTE,
                    ConvertRemoteNotification(*static_cast<const pf::Dictionary*>(systemData)));
  return 1;
}
void queueWord(int32_t callbackId, int32_t value) noexcept {
  // The payload is a plain number with nothing on the heap, so no release function is given.
  qmoEdkCallbacksEnqueue(qmoIOSNotificationsHash(), callbackId, &value, sizeof value, nullptr, 0, nullptr, nullptr);
}
int32_t registrationForRemoteNotificationsFailed(void* systemData, void*) {
  const auto* error = static_cast<const std::string*>(systemData);
  // A failure without error text is still reported, with code 0.
  queueWord(QMO_IOS_NOTIFICATIONS_REGISTRATION_FAILED, error != nullptr ? pf::pushErrorCode(*error) : 0);
  return 1;
}
int32_t registrationForRemoteNotificationsSucceeded(void*, void*) {
  qmoEdkCallbacksEnqueue(qmoIOSNotificationsHash(), QMO_IOS_NOTIFICATIONS_REGISTERED, nullptr, 0, nullptr, 0, nullptr,
                         nullptr);
  return 1;
}
int32_t registeredNotificationSettings(void* systemData, void*) {
  const auto* settings = static_cast<const pf::UserNotificationSettings*>(systemData);
  queueWord(QMO_IOS_NOTIFICATIONS_SETTINGS, settings != nullptr ? int32_t(settings->types) : 0);
  return 1;
}

struct Listener {
  int32_t event;
  qmoCallback fn;
};
// Init and Terminate both walk this table, so what is attached and what is removed stay in step.
// Each function casts systemData to the payload type of its own event, so an event number must not
// be paired with another event's function.
constexpr Listener kListeners[] = {
    {105, &LocalNotificationCallback},
    {106, &RemoteNotificationCallback},
    {110, &registrationForRemoteNotificationsFailed},
    {109, &registrationForRemoteNotificationsSucceeded},
    {111, &registeredNotificationSettings},
};

std::string localized(const std::string& key) {
  return pf::Bundle::mainBundle().localizedStringForKeyValueTable(key, "", "");
}

// The localised "%@" applied to the message.
std::string alertBody(const char* message) {
  // A translation "Note: %@" with the message "Hello" gives "Note: Hello"; one without the
  // placeholder is shown as it is, without the message. The message is inserted as plain text, so
  // percent signs in it have no effect.
  std::string format = localized("%@");
  const size_t at = format.find("%@");
  return at == std::string::npos ? format : format.replace(at, 2, message);
}

}  // namespace

extern "C" {

qmoResult qmoIOSNotificationsInit_platform() noexcept {
  {
    // The inner scope releases the lock before the listeners are registered.
    std::lock_guard<std::mutex> lock(gActionsMutex);
    g_notificationActions.clear();
  }
  for (const Listener& l : kListeners)
    qmoEdkCallbacksRegisterInternal(QMO_DEVICE_APP_EVENTS, kAppEventIds, l.event, l.fn, nullptr, 0);
  return QMO_SUCCESS;
}

void qmoIOSNotificationsTerminate_platform() noexcept {
  {
    std::lock_guard<std::mutex> lock(gActionsMutex);
    g_notificationActions.clear();
  }
  // The run's end has usually removed them already: a miss records nothing.
  qmoInternalCallBegin();
  for (const Listener& l : kListeners) qmoEdkCallbacksUnRegister(QMO_DEVICE_APP_EVENTS, kAppEventIds, l.event, l.fn, nullptr);
  qmoInternalCallEnd();
}

int32_t qmoIOSNotificationsGetLaunchNotification_platform() noexcept {
  const uint32_t id = qmoIOSNotificationsHash();
  // A notification queued with nobody to receive it would be lost: it stays kept
  // until a callback for it is registered.
  if (std::shared_ptr<const pf::LocalNotification> local = qmoEdkAppGetInitialLocalNotification()) {
    // The answer is the same whether the notification is queued or kept, so the program can
    // register its callback and ask again to receive it. While a local one is kept, a remote one
    // is not looked at.
    if (!qmoEdkCallbacksIsRegistered(id, QMO_IOS_NOTIFICATIONS_LOCAL, nullptr)) return QMO_IOS_LAUNCH_LOCAL;
    queueNotification(QMO_IOS_NOTIFICATIONS_LOCAL, ConvertLocalNotification(*local));
    // Letting go after queueing keeps the next call from delivering it a second time.
    qmoEdkAppReleaseInitialLocalNotification();
    return QMO_IOS_LAUNCH_LOCAL;
  }
  if (std::shared_ptr<const pf::Dictionary> remote = qmoEdkAppGetInitialRemoteNotification()) {
    if (!qmoEdkCallbacksIsRegistered(id, QMO_IOS_NOTIFICATIONS_REMOTE, nullptr)) return QMO_IOS_LAUNCH_REMOTE;
    queueNotification(QMO_IOS_NOTIFICATIONS_REMOTE, ConvertRemoteNotification(*remote));
    qmoEdkAppReleaseInitialRemoteNotification();
    return QMO_IOS_LAUNCH_REMOTE;
  }
  return QMO_IOS_LAUNCH_NONE;
}

void qmoIOSNotificationsRegisterApp_platform(uint32_t types) noexcept {
  kit::guarded("qmoIOSNotifications", "registering the application", [&] {
    // Systems without notification settings get only the types; action categories are not sent to
    // them.
    if (!scheduler().respondsToRegisterUserNotificationSettings()) {
      scheduler().registerForRemoteNotificationTypes(types);
      return;
    }
    scheduler().registerForRemoteNotifications();
    std::vector<pf::UserNotificationCategory> categories;
    {
      std::lock_guard<std::mutex> lock(gActionsMutex);
      // The actions are copied under the lock, which is released before the scheduler is called
      // with the copy.
      for (const auto& [category, actions] : g_notificationActions) categories.push_back({category, actions});
    }
    scheduler().registerUserNotificationSettings(types, std::move(categories));
  });
}

void qmoIOSNotificationsUnRegisterApp_platform() noexcept {
  // A failure here is swallowed so that the actions are still cleared below.
  try {
    scheduler().unregisterForRemoteNotifications();
  } catch (...) {
  }
  std::lock_guard<std::mutex> lock(gActionsMutex);
  g_notificationActions.clear();
}

void qmoIOSNotificationsRegisterAction_platform(const char* category, const char* identifier, const char* title,
                                                uint8_t foreground, uint8_t authenticationRequired,
                                                uint8_t destructive) noexcept {
  if (!scheduler().respondsToRegisterUserNotificationSettings()) return;  // no actions before version 8
  if (category == nullptr || identifier == nullptr || title == nullptr)
    return kit::log("qmoIOSNotifications: an action needs a category, an identifier and a title");
  kit::guarded("qmoIOSNotifications", "registering an action", [&] {
    // The action is built before the lock is taken, so the lock covers only the insertion.
    pf::UserNotificationAction action;
    action.identifier = identifier;
    action.title = title;
    action.foreground = foreground != 0;
    action.authenticationRequired = authenticationRequired != 0;
    action.destructive = destructive != 0;
    std::lock_guard<std::mutex> lock(gActionsMutex);
    g_notificationActions[category].push_back(std::move(action));
  });
}

int32_t qmoIOSNotificationsGetScheduleSize_platform() noexcept {
  try {
    return int32_t(scheduler().scheduledLocalNotifications().size());
  } catch (...) {
    // A failed query looks the same as an empty schedule.
    return 0;
  }
}

void qmoIOSNotificationsCreate_platform(const qmoIOSNotificationsEventInfo* info) noexcept {
  if (info == nullptr) return;
  kit::guarded("qmoIOSNotifications", "scheduling a notification", [&] {
    // Only what the record supplies is filled in: a fireDate of 0 sets no date, and null texts
    // leave their fields untouched.
    pf::LocalNotification note;
    // A date past the signed range is as far ahead as one can be, not before 1970.
    if (info->fireDate != 0) note.fireDate = int64_t(std::min<uint64_t>(info->fireDate, INT64_MAX));
    note.timeZone = pf::defaultTimeZoneName();
    note.alertAction = localized("View Details");
    note.soundName = pf::kLocalNotificationDefaultSoundName;
    note.applicationIconBadgeNumber = info->badge;
    if (info->message != nullptr) note.alertBody = alertBody(info->message);
    // ConvertLocalNotification reads these same two keys back, and Erase finds a notification by
    // "name", so the keys must change together.
    if (info->id != nullptr) note.userInfo["name"] = info->id;
    if (info->data != nullptr) note.userInfo["data"] = info->data;
    scheduler().scheduleLocalNotification(note);
  });
}

int32_t qmoIOSNotificationsErase_platform(const char* id) noexcept {
  return kit::guarded(
      "qmoIOSNotifications", "cancelling a notification",
      [&]() -> int32_t {
        // A null id cancels every scheduled local notification and answers 0, even if there were
        // none.
        if (id == nullptr) {
          scheduler().cancelAllLocalNotifications();
          return 0;
        }
        for (const auto& note : scheduler().scheduledLocalNotifications()) {
          const auto name = note->userInfo.find("name");
          // Notifications scheduled without an id have no "name" and can only be cancelled by the
          // null-id call.
          if (name == note->userInfo.end() || name->second != id) continue;
          // Only the first match is cancelled: if two share an id, a second call is needed for the
          // other. Returning at once also avoids walking on through a schedule that has just
          // changed.
          scheduler().cancelLocalNotification(note);
          return 0;
        }
        // No match answers 1, the same as running out of memory.
        return 1;
      },
      1);
}

void qmoIOSNotificationsSetAppBadge_platform(int16_t badge) noexcept {
  try {
    scheduler().setApplicationIconBadgeNumber(badge);
  } catch (...) {
  }
}

}  // extern "C"
