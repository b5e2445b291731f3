// The local-notification scheduler, the icon badge and the push registration, all
// UI-thread calls of the shared application.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/notifications/notifications.h"
#include "platform/runloop/runloop.h"
#include "platform/view/view.h"

namespace quillon::platform {

NotificationScheduler& NotificationScheduler::shared() noexcept {
  static NotificationScheduler scheduler;
  return scheduler;
}

bool NotificationScheduler::onUIThread(const char* what) const {
  if (uiThreadCheck(what)) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  ++offThread_;
  return false;
}

void NotificationScheduler::record(std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(line));
}

void NotificationScheduler::scheduleLocalNotification(const LocalNotification& notification) {
  if (!onUIThread("scheduleLocalNotification")) return;
  auto kept = std::make_shared<const LocalNotification>(notification);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scheduled_.push_back(std::move(kept));
  }
  record("schedule");
}

bool NotificationScheduler::cancelLocalNotification(const std::shared_ptr<const LocalNotification>& notification) {
  if (!onUIThread("cancelLocalNotification")) return false;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = std::find(scheduled_.begin(), scheduled_.end(), notification);
    if (at != scheduled_.end()) {
      scheduled_.erase(at);
      found = true;
    }
  }
  record("cancel");
  return found;
}

void NotificationScheduler::cancelAllLocalNotifications() {
  if (!onUIThread("cancelAllLocalNotifications")) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scheduled_.clear();
  }
  record("cancel all");
}

std::vector<std::shared_ptr<const LocalNotification>> NotificationScheduler::scheduledLocalNotifications() const {
  if (!onUIThread("scheduledLocalNotifications")) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  return scheduled_;
}

void NotificationScheduler::setApplicationIconBadgeNumber(int64_t badge) {
  if (!onUIThread("setApplicationIconBadgeNumber")) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    badge_ = badge;
  }
  record("badge " + std::to_string(badge));
}

int64_t NotificationScheduler::applicationIconBadgeNumber() const noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  return badge_;
}

bool NotificationScheduler::respondsToRegisterUserNotificationSettings() const {
  return std::atoi(UIDevice::currentDevice().systemVersion().c_str()) >= 8;
}

void NotificationScheduler::registerForRemoteNotifications() {
  if (!onUIThread("registerForRemoteNotifications")) return;
  UIApplication::sharedApplication().registerForRemoteNotifications();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    registered_ = true;
  }
  record("register remote");
}

void NotificationScheduler::registerForRemoteNotificationTypes(uint32_t types) {
  if (!onUIThread("registerForRemoteNotificationTypes")) return;
  UIApplication::sharedApplication().registerForRemoteNotifications();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    registered_ = true;
    types_ = types;
  }
  record("register types " + std::to_string(types));
}

void NotificationScheduler::unregisterForRemoteNotifications() {
  if (!onUIThread("unregisterForRemoteNotifications")) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    registered_ = false;
  }
  record("unregister remote");
}

void NotificationScheduler::registerUserNotificationSettings(uint32_t types,
                                                              std::vector<UserNotificationCategory> categories) {
  if (!onUIThread("registerUserNotificationSettings")) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    types_ = types;
    categories_ = std::move(categories);
  }
  record("settings " + std::to_string(types));
}

std::vector<std::string> NotificationScheduler::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

uint32_t NotificationScheduler::offThreadCalls() const noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  return offThread_;
}

uint32_t NotificationScheduler::lastSettingsTypes() const noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  return types_;
}

std::vector<UserNotificationCategory> NotificationScheduler::lastSettingsCategories() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return categories_;
}

bool NotificationScheduler::registeredForRemoteNotifications() const noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  return registered_;
}

void NotificationScheduler::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  scheduled_.clear();
  calls_.clear();
  categories_.clear();
  types_ = 0;
  badge_ = 0;
  registered_ = false;
  offThread_ = 0;
}

}  // namespace quillon::platform
