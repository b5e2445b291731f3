// The local-notification scheduler, the icon badge and the push registration, all
// UI-thread calls of the shared application; firing on the process clock.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "platform/notifications/notifications.h"
#include "platform/runloop/runloop.h"
#include "platform/view/view.h"

namespace quillon::platform {
namespace {

// The loop's timer is armed at most this far ahead; further fire dates re-arm it then.
constexpr int64_t kMaxArmMs = int64_t(1) << 40;

// Milliseconds from `nowMs` (since 1970) until the notification is due; 0 when it is.
int64_t msUntilDue(const LocalNotification& note, int64_t nowMs) noexcept {
  // Without a fire date it is due at once.
  if (!note.fireDate) return 0;
  const int64_t fireDate = *note.fireDate;
  if (fireDate <= 0) return 0;
  // Compared in seconds before anything is multiplied, so a huge fire date cannot overflow the
  // product below; it is cut to the longest wait, about 35 years.
  if (fireDate > (nowMs + kMaxArmMs) / 1000) return kMaxArmMs;
  // Fire date 1001 at nowMs 1000400 leaves 600 ms; a date already past gives 0 rather than a
  // negative wait.
  return std::max<int64_t>(0, fireDate * 1000 - nowMs);
}

// A notification without a fire date sorts before those that have one.
bool firesBefore(const std::shared_ptr<const LocalNotification>& a, const std::shared_ptr<const LocalNotification>& b) {
  return a->fireDate.value_or(INT64_MIN) < b->fireDate.value_or(INT64_MIN);
}

}  // namespace

NotificationScheduler& NotificationScheduler::shared() noexcept {
  static NotificationScheduler scheduler;
  return scheduler;
}

bool NotificationScheduler::onUIThread(const char* what) const {
  if (uiThreadCheck(what)) return true;
  // Other threads reach this point, so the counter needs the lock even though the scheduling calls
  // belong to the UI thread.
  std::lock_guard<std::mutex> lock(mutex_);
  ++offThread_;
  return false;
}

// Takes mutex_ itself, and the mutex is not recursive: callers must have released it.
void NotificationScheduler::record(std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(line));
}

void NotificationScheduler::scheduleLocalNotification(const LocalNotification& notification) {
  if (!onUIThread("scheduleLocalNotification")) return;
  // The copy's address is its identity: scheduledLocalNotifications hands out this same object,
  // and a cancel looks for it.
  auto kept = std::make_shared<const LocalNotification>(notification);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scheduled_.push_back(std::move(kept));
  }
  record("schedule");
  // Runs even when the notification is already due: it then fires from the loop after a wait of 0,
  // not inside this call.
  rearm();
}

bool NotificationScheduler::cancelLocalNotification(const std::shared_ptr<const LocalNotification>& notification) {
  if (!onUIThread("cancelLocalNotification")) return false;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Compares pointers, not contents, so an equal copy made elsewhere is not found. The call is
    // recorded either way.
    const auto at = std::find(scheduled_.begin(), scheduled_.end(), notification);
    if (at != scheduled_.end()) {
      scheduled_.erase(at);
      found = true;
    }
  }
  record("cancel");
  rearm();
  return found;
}

void NotificationScheduler::cancelAllLocalNotifications() {
  if (!onUIThread("cancelAllLocalNotifications")) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scheduled_.clear();
  }
  record("cancel all");
  rearm();
}

// The list is a copy but its objects are shared, so each entry can be passed to
// cancelLocalNotification.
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
  // Reads the leading number only: 8.1.3 gives 8 and 10.0 gives 10, which a comparison of texts
  // would put before 8.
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
    // Shares its field with registerUserNotificationSettings, so lastSettingsTypes returns the
    // types of whichever call came last.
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
  bool refused = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reading the refusal also clears it, so it counts for one registration only.
    refused = std::exchange(refuseNext_, false);
  }
  // Only the answer changes on a refusal: with types 7 the application is granted 0 while
  // lastSettingsTypes still gives 7. Raised with mutex_ released.
  raiseUserNotificationSettings({refused ? 0u : types});
}

void NotificationScheduler::setRefuseNextSettings(bool refuse) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  refuseNext_ = refuse;
}

// Replaces the one timer that serves the whole schedule; every change to the schedule must end
// here, with mutex_ released.
void NotificationScheduler::rearm() {
  const int64_t nowMs = int64_t(clockUtcMs());
  std::lock_guard<std::mutex> lock(mutex_);
  RunLoop::main().cancel(std::exchange(timer_, 0));
  if (scheduled_.empty()) return;
  int64_t wait = kMaxArmMs;
  // The earliest one decides: waits of 5000 and 1200 arm the timer for 1200. fireDue then leaves
  // the other in place and arms again.
  for (const auto& note : scheduled_) wait = std::min(wait, msUntilDue(*note, nowMs));
  timer_ = RunLoop::main().postAfter(uint64_t(wait), [this] {
    // An exception is stopped here, so it does not travel into the loop that runs the callback.
    try {
      fireDue();
    } catch (...) {
      logWrite("platform: local notifications were lost: out of memory");
    }
  });
  // An id of 0 stands for no timer, here as in the field.
  if (timer_ == 0) logWrite("platform: the local-notification timer was lost: out of memory");
}

void NotificationScheduler::fireDue() {
  const int64_t nowMs = int64_t(clockUtcMs());
  std::vector<std::shared_ptr<const LocalNotification>> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // This timer has just run, so its id is forgotten before rearm could cancel it.
    timer_ = 0;
    for (auto at = scheduled_.begin(); at != scheduled_.end();) {
      if (msUntilDue(**at, nowMs) > 0) {
        ++at;
        continue;
      }
      // Due notifications leave the schedule under the lock and are delivered after it, so a
      // delegate may schedule or cancel without a deadlock. Cancelling one of this batch finds
      // nothing, and it is still delivered.
      due.push_back(std::move(*at));
      at = scheduled_.erase(at);
    }
  }
  // Stable, so notifications with the same fire date keep the order in which they were scheduled.
  std::stable_sort(due.begin(), due.end(), firesBefore);
  UIApplication& app = UIApplication::sharedApplication();
  for (const auto& note : due) {
    // The application's state is read for each: a delegate may leave the front.
    if (app.applicationState() == kApplicationActive) {
      if (UIApplicationDelegate* delegate = app.delegate()) delegate->applicationDidReceiveLocalNotification(app, *note);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      centre_.push_back(*note);
      // A badge number of 0 leaves the icon's badge as it was.
      if (note->applicationIconBadgeNumber != 0) badge_ = note->applicationIconBadgeNumber;
    }
    logWrite(("platform: notification centre shows \"" + note->alertBody + "\"").c_str());
  }
  // Arms for what is left, including waits that were cut to the maximum and notifications a
  // delegate has just added.
  rearm();
}

bool NotificationScheduler::openFromNotificationCentre() {
  if (!onUIThread("openFromNotificationCentre")) return false;
  LocalNotification note;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (centre_.empty()) return false;
    // Taken out before the application hears of it, so the lock is free during the calls below and
    // a nested call gets the next notification.
    note = std::move(centre_.front());
    centre_.erase(centre_.begin());
  }
  UIApplication& app = UIApplication::sharedApplication();
  if (app.applicationState() == kApplicationBackground) raiseLifeCycleEventNow(kEventEnterForeground);
  if (UIApplicationDelegate* delegate = app.delegate()) delegate->applicationDidReceiveLocalNotification(app, note);
  // The state is read again, because the enter-foreground event or the delegate may have changed
  // it.
  if (app.applicationState() != kApplicationActive) raiseLifeCycleEventNow(kEventBecomeActive);
  return true;
}

// A copy made under the lock, as in the getters below, so the caller can go through it while the
// scheduler moves on.
std::vector<LocalNotification> NotificationScheduler::notificationCentre() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return centre_;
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
  // Cancelled along with the schedule, so that no tick armed before the reset stays pending. The
  // application is told nothing.
  RunLoop::main().cancel(std::exchange(timer_, 0));
  centre_.clear();
  refuseNext_ = false;
  scheduled_.clear();
  calls_.clear();
  categories_.clear();
  types_ = 0;
  badge_ = 0;
  registered_ = false;
  offThread_ = 0;
}

}  // namespace quillon::platform
