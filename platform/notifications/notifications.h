// The shared application's local notifications, icon badge and push registration in
// the stand-in. UIKit allows these calls on the UI thread only: a call from another
// thread is logged, counted and does nothing.
// A scheduled notification fires on the UI loop once the process clock has passed its
// fire date (one without a fire date at once) and leaves the schedule: while the
// application is active its delegate receives it; otherwise the notification centre
// shows it (its badge number, when not 0, goes on the icon) and the application hears
// of it only when the user opens it there.
// Registering settings is answered on the UI loop with the settings granted: what was
// asked, or none of the types when the user refuses. The push token and a failure to
// register are not made here: tests and scripts raise them as application events.
// Remote-notification payloads travel as user-info Dictionaries of texts; a value that
// is not a text (a nested table, a number) is kept as marked JSON text.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app/app.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform {

// The name the system gives its default notification sound.
inline constexpr const char* kLocalNotificationDefaultSoundName = "UILocalNotificationDefaultSoundName";

struct UserNotificationAction {
  std::string identifier;
  std::string title;
  bool foreground = false;  // activation mode: the application comes to the front
  bool destructive = false;
  bool authenticationRequired = false;
};

struct UserNotificationCategory {
  std::string identifier;
  std::vector<UserNotificationAction> actions;  // for the default context, in order
};

class NotificationScheduler {
 public:
  static NotificationScheduler& shared() noexcept;

  // UI thread. Notifications are kept in the order they were scheduled; a cancel takes
  // the one object handed out by scheduledLocalNotifications.
  void scheduleLocalNotification(const LocalNotification& notification);
  bool cancelLocalNotification(const std::shared_ptr<const LocalNotification>& notification);
  void cancelAllLocalNotifications();
  std::vector<std::shared_ptr<const LocalNotification>> scheduledLocalNotifications() const;
  void setApplicationIconBadgeNumber(int64_t badge);
  int64_t applicationIconBadgeNumber() const noexcept;

  // UI thread. Systems from version 8 register settings with categories; older ones
  // register for remote notifications with the types.
  bool respondsToRegisterUserNotificationSettings() const;
  void registerForRemoteNotifications();
  void registerForRemoteNotificationTypes(uint32_t types);
  void unregisterForRemoteNotifications();
  void registerUserNotificationSettings(uint32_t types, std::vector<UserNotificationCategory> categories);

  // What the user does (any thread). Refuse: the next registration of settings is
  // granted none of the types; false takes that back.
  void setRefuseNextSettings(bool refuse) noexcept;
  // UI thread: the user opens the oldest notification of the centre; the application
  // comes to the front (enter foreground when in the background), its delegate
  // receives the notification, and it becomes active. False when the centre is empty.
  bool openFromNotificationCentre();
  // The notifications that fired while the application was not active, oldest first.
  std::vector<LocalNotification> notificationCentre() const;

  // Tests: every call made on the UI thread, one line each ("schedule", "cancel",
  // "cancel all", "badge 3", "register remote", "register types 7", "unregister remote",
  // "settings 7"), the calls refused off the UI thread, and the last settings asked for.
  std::vector<std::string> calls() const;
  uint32_t offThreadCalls() const noexcept;
  uint32_t lastSettingsTypes() const noexcept;
  std::vector<UserNotificationCategory> lastSettingsCategories() const;
  bool registeredForRemoteNotifications() const noexcept;
  void reset();

 private:
  bool onUIThread(const char* what) const;
  void record(std::string line);
  // UI thread: fires what is due, then arms the loop's timer for the next fire date.
  void fireDue();
  void rearm();
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const LocalNotification>> scheduled_;
  std::vector<std::string> calls_;
  std::vector<UserNotificationCategory> categories_;
  std::vector<LocalNotification> centre_;
  UITimerId timer_ = 0;
  bool refuseNext_ = false;
  uint32_t types_ = 0;
  int64_t badge_ = 0;
  bool registered_ = false;
  mutable uint32_t offThread_ = 0;
};

// The system's default time zone: $TZ, else "UTC".
std::string defaultTimeZoneName();

// The user-info Dictionary of a push payload's JSON text, read as outside JSON
// (parseJSON): texts as they are, any other value as kUserInfoJSONMark followed by its
// JSON text (a text that starts with the mark, too); empty when the payload is no
// table. None for a payload that is no JSON or nests too deeply: it is malformed.
inline constexpr char kUserInfoJSONMark = '\x1e';
std::optional<Dictionary> userInfoFromJSON(std::string_view payload);
// The value under `key`: a JSON string for a text, the kept value otherwise; null when
// the key is absent or its marked JSON is broken.
nlohmann::json userInfoValue(const Dictionary& info, const std::string& key);

// The code of a push-registration error of the stand-in: an error text starts with its
// code ("3010: no valid aps-environment"); 0 when it starts with none.
int32_t pushErrorCode(const std::string& error) noexcept;

}  // namespace quillon::platform
