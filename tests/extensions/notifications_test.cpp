// The notifications extension through its entries: the remote and local payloads that
// the application events bring, the notifications it schedules and cancels on the UI
// thread, the launch notification, and push registration with its answers.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/shell.h"
#include "extensions/notifications/notifications.h"
#include "platform/notifications/notifications.h"
#include "tests/support/extension_harness.h"
#include "tests/support/hostile_json.h"

namespace {

namespace pf = quillon::platform;
using nlohmann::json;
using Text = std::optional<std::string>;

struct NotificationFns {
  qmoResult (*Register)(int32_t, qmoCallback, void*);
  qmoResult (*UnRegister)(int32_t, qmoCallback);
  int32_t (*GetLaunchNotification)();
  void (*RegisterApp)(uint32_t);
  void (*UnRegisterApp)();
  void (*RegisterAction)(const char*, const char*, const char*, uint8_t, uint8_t, uint8_t);
  const char* (*GetRemoteNotificationToken)();
  int32_t (*GetScheduleSize)();
  void (*Create)(const qmoIOSNotificationsEventInfo*);
  int32_t (*Erase)(const char*);
  void (*SetAppBadge)(int16_t);
  int32_t (*AppStartedWithNotification)();
};
static_assert(sizeof(NotificationFns) == 8 * QMO_IOS_NOTIFICATIONS_SLOTS);

// A delivered record, its texts copied (the extension frees its own after delivery).
struct Received {
  Text id, message, data, category, action;
  uint64_t fireDate = 0;
  uint16_t badge = 0;
  bool operator==(const Received&) const = default;
};

Text copy(const char* s) { return s != nullptr ? Text(s) : std::nullopt; }

struct Events {
  std::vector<Received> local, remote;
  std::vector<int32_t> failed, settings;
  int32_t registered = 0;
  static Received read(void* data) {
    const auto* info = static_cast<const qmoIOSNotificationsEventInfo*>(data);
    return {copy(info->id), copy(info->message), copy(info->data), copy(info->category), copy(info->actionIdentifier),
            info->fireDate, info->badge};
  }
  static int32_t onLocal(void* data, void* user) {
    static_cast<Events*>(user)->local.push_back(read(data));
    return 0;
  }
  static int32_t onRemote(void* data, void* user) {
    static_cast<Events*>(user)->remote.push_back(read(data));
    return 0;
  }
  static int32_t onFailed(void* data, void* user) {
    static_cast<Events*>(user)->failed.push_back(*static_cast<int32_t*>(data));
    return 0;
  }
  static int32_t onRegistered(void* data, void* user) {
    static_cast<Events*>(user)->registered += data == nullptr ? 1 : 100;
    return 0;
  }
  static int32_t onSettings(void* data, void* user) {
    static_cast<Events*>(user)->settings.push_back(*static_cast<int32_t*>(data));
    return 0;
  }
};

class Notifications : public quillon::test::ExtensionHarness {
 protected:
  void SetUp() override {
    ExtensionHarness::SetUp();
    pf::NotificationScheduler::shared().reset();
    g_InitialLocalNotification.reset();
    g_InitialRemoteNotification.reset();
    t = fetch<NotificationFns>(&qmoIOSNotificationsRegisterExt, "qmoIOSNotifications");
  }
  void TearDown() override {
    g_InitialLocalNotification.reset();
    g_InitialRemoteNotification.reset();
    g_DevicePushNotificationToken[0] = '\0';
    pf::NotificationScheduler::shared().reset();
    ExtensionHarness::TearDown();
  }
  void listen(int32_t id, qmoCallback fn) { ASSERT_EQ(call(t.Register, id, fn, static_cast<void*>(&events)), QMO_SUCCESS); }
  std::vector<std::shared_ptr<const pf::LocalNotification>> scheduled() {
    return fromUI([] { return pf::NotificationScheduler::shared().scheduledLocalNotifications(); });
  }
  NotificationFns t{};
  Events events;
};

TEST_F(Notifications, RemotePayloadsArriveAsRecords) {
  listen(QMO_IOS_NOTIFICATIONS_REMOTE, &Events::onRemote);
  const struct {
    json payload;
    Received expected;
  } cases[] = {
      {{{"aps", {{"alert", "Hello"}, {"badge", 3}, {"category", "INVITE"}}}, {"name", "n1"}, {"data", "d1"}},
       {"n1", "Hello", "d1", "INVITE", {}, 0, 3}},
      {{{"aps", {{"alert", {{"title", "T"}, {"body", "Body text"}}}}}}, {{}, "Body text", {}, {}, {}, 0, 0}},
      {{{"aps", {{"alert", {{"title", "T"}}}}}}, {}},
      {{{"aps", {{"badge", "7"}, {"category", 5}}}, {"data", {{"k", 1}}}, {"name", 9}}, {{}, {}, {}, {}, {}, 0, 7}},
      // Numbers beyond 64 bits are held at the ends of the range before they narrow.
      {{{"aps", {{"badge", 1e300}}}}, {{}, {}, {}, {}, {}, 0, 0xFFFF}},
      {{{"aps", {{"badge", -1e300}}}}, {{}, {}, {}, {}, {}, 0, 0}},
      {{{"aps", {{"badge", 4.75}}}}, {{}, {}, {}, {}, {}, 0, 4}},
      {{{"aps", {{"alert", "x"}}}, {"ipn-action-identifier", "reply"}}, {{}, "x", {}, {}, "reply", 0, 0}},
      {{{"aps", "not a table"}, {"data", "\x1e" "marked"}}, {{}, {}, "\x1e" "marked", {}, {}, 0, 0}},
      {json::object(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    events.remote.clear();
    std::optional<pf::Dictionary> userInfo = pf::userInfoFromJSON(c.payload.dump());
    ASSERT_TRUE(userInfo);
    raiseAppEvent(106, &*userInfo);
    yield(0);
    ASSERT_EQ(events.remote.size(), 1u);
    EXPECT_EQ(events.remote[0], c.expected);
  }
  pf::logClearCapture();
  raiseAppEvent(106, nullptr);  // no data: nothing queued
  yield(0);
  EXPECT_EQ(events.remote.size(), 1u);
  EXPECT_EQ(pf::logCaptured().find("releasing local notification strings"), std::string::npos);
}

// A payload nested deeper than JSON is read is malformed and makes no notification; the
// wide one is within the bound, and its values are kept and read back whole.
TEST_F(Notifications, HostilePayloadsAreMalformedOrReadWithinTheBound) {
  listen(QMO_IOS_NOTIFICATIONS_REMOTE, &Events::onRemote);
  for (const auto& c : quillon::test::hostileJSON()) {
    SCOPED_TRACE(c.what);
        for (const std::string& payload : {c.text, R"({"aps": )" + c.text + "}", R"({"name": "n", "data": )" + c.text + "}"}) {
      std::optional<pf::Dictionary> userInfo = pf::userInfoFromJSON(payload);
      if (!c.withinBound) {
        EXPECT_FALSE(userInfo);
        continue;
      }
      ASSERT_TRUE(userInfo);
      events.remote.clear();
      raiseAppEvent(106, &*userInfo);
      yield(0);
      ASSERT_EQ(events.remote.size(), 1u);
      EXPECT_EQ(events.remote[0].data, Text{}) << "a list is no text";
    }
  }
}

TEST_F(Notifications, LocalNotificationsArriveAndTheirTextsAreFreedAfterDelivery) {
  listen(QMO_IOS_NOTIFICATIONS_LOCAL, &Events::onLocal);
  pf::LocalNotification note;
  note.alertBody = "Wake up";
  note.userInfo = {{"name", "alarm"}, {"data", "level 3"}};
  note.fireDate = 1700000000;
  note.applicationIconBadgeNumber = 2;
  pf::logClearCapture();
  raiseAppEvent(105, &note);
  yield(0);
  ASSERT_EQ(events.local.size(), 1u);
  EXPECT_EQ(events.local[0], (Received{"alarm", "Wake up", "level 3", {}, {}, 1700000000, 2}));
  EXPECT_NE(pf::logCaptured().find("releasing local notification strings"), std::string::npos);
}

TEST_F(Notifications, CreatedNotificationsAreScheduledOnTheUIThreadWithTheirFields) {
  const qmoIOSNotificationsEventInfo full{"a", "Wake", 1700000000, 4, "d", "ignored", "ignored"};
  const qmoIOSNotificationsEventInfo bare{nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr};
  call(t.Create, &full);
  call(t.Create, &bare);
  call(t.Create, static_cast<const qmoIOSNotificationsEventInfo*>(nullptr));  // refused
  EXPECT_EQ(call(t.GetScheduleSize), 2);
  EXPECT_EQ(pf::NotificationScheduler::shared().offThreadCalls(), 0u);
  const auto list = scheduled();
  ASSERT_EQ(list.size(), 2u);
  const pf::LocalNotification& a = *list[0];
  EXPECT_EQ(a.fireDate, std::optional<int64_t>(1700000000));
  EXPECT_EQ(a.alertBody, "Wake");
  EXPECT_EQ(a.alertAction, "View Details");
  EXPECT_EQ(a.soundName, pf::kLocalNotificationDefaultSoundName);
  EXPECT_EQ(a.timeZone, pf::defaultTimeZoneName());
  EXPECT_EQ(a.applicationIconBadgeNumber, 4);
  EXPECT_EQ(a.userInfo, (pf::Dictionary{{"name", "a"}, {"data", "d"}}));
  const pf::LocalNotification& b = *list[1];
  EXPECT_FALSE(b.fireDate.has_value());
  EXPECT_TRUE(b.alertBody.empty());
  EXPECT_TRUE(b.userInfo.empty());
  call(t.SetAppBadge, int16_t(9));
  EXPECT_EQ(pf::NotificationScheduler::shared().applicationIconBadgeNumber(), 9);
}

TEST_F(Notifications, EraseCancelsTheFirstWithTheIdOrAll) {
  const char* ids[] = {"x", "x", "y"};
  const char* messages[] = {"first", "second", "third"};
  for (int i = 0; i < 3; ++i) {
    const qmoIOSNotificationsEventInfo info{ids[i], messages[i], 0, 0, nullptr, nullptr, nullptr};
    call(t.Create, &info);
  }
  EXPECT_EQ(call(t.Erase, "x"), 0);
  auto list = scheduled();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->alertBody, "second");
  EXPECT_EQ(list[1]->alertBody, "third");
  EXPECT_EQ(call(t.Erase, "none"), 1);
  EXPECT_EQ(call(t.GetScheduleSize), 2);
  EXPECT_EQ(call(t.Erase, static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(call(t.GetScheduleSize), 0);
}

TEST_F(Notifications, TheLaunchNotificationWaitsForACallbackAndIsDeliveredOnce) {
  pf::LocalNotification note;
  note.alertBody = "launched";
  g_InitialLocalNotification.set(std::make_shared<const pf::LocalNotification>(note));
  auto remote = std::make_shared<pf::Dictionary>(*pf::userInfoFromJSON(R"({"aps": {"alert": "push"}})"));
  (*remote)["ipn-action-identifier"] = "open";
  g_InitialRemoteNotification.set(remote);

  EXPECT_EQ(call(t.GetLaunchNotification), QMO_IOS_LAUNCH_LOCAL);  // nobody listens yet: kept
  EXPECT_NE(g_InitialLocalNotification.get(), nullptr);
  listen(QMO_IOS_NOTIFICATIONS_LOCAL, &Events::onLocal);
  EXPECT_EQ(call(t.GetLaunchNotification), QMO_IOS_LAUNCH_LOCAL);
  yield(0);
  ASSERT_EQ(events.local.size(), 1u);
  EXPECT_EQ(events.local[0].message, Text("launched"));
  EXPECT_EQ(g_InitialLocalNotification.get(), nullptr);

  EXPECT_EQ(call(t.GetLaunchNotification), QMO_IOS_LAUNCH_REMOTE);
  listen(QMO_IOS_NOTIFICATIONS_REMOTE, &Events::onRemote);
  EXPECT_EQ(call(t.GetLaunchNotification), QMO_IOS_LAUNCH_REMOTE);
  yield(0);
  ASSERT_EQ(events.remote.size(), 1u);
  EXPECT_EQ(events.remote[0].message, Text("push"));
  EXPECT_EQ(events.remote[0].action, Text("open"));
  EXPECT_EQ(call(t.GetLaunchNotification), QMO_IOS_LAUNCH_NONE);
  yield(0);
  EXPECT_EQ(events.local.size() + events.remote.size(), 2u);

  g_qmoIPhoneGlobals.launchedByRemote.store(1);
  EXPECT_EQ(call(t.AppStartedWithNotification), 1);
  g_qmoIPhoneGlobals.launchedByRemote.store(0);
  EXPECT_EQ(call(t.AppStartedWithNotification), 0);
}

TEST_F(Notifications, PushRegistrationWithActionCategoriesAndItsAnswers) {
  listen(QMO_IOS_NOTIFICATIONS_REGISTRATION_FAILED, &Events::onFailed);
  listen(QMO_IOS_NOTIFICATIONS_REGISTERED, &Events::onRegistered);
  listen(QMO_IOS_NOTIFICATIONS_SETTINGS, &Events::onSettings);
  call(t.RegisterAction, "INVITE", "accept", "Accept", uint8_t(1), uint8_t(0), uint8_t(0));
  call(t.RegisterAction, "OTHER", "mute", "Mute", uint8_t(0), uint8_t(1), uint8_t(1));
  call(t.RegisterAction, "INVITE", "decline", "Decline", uint8_t(0), uint8_t(0), uint8_t(1));
  call(t.RegisterAction, static_cast<const char*>(nullptr), "x", "X", uint8_t(0), uint8_t(0), uint8_t(0));
  call(t.RegisterApp, 7u);
  pf::NotificationScheduler& s = pf::NotificationScheduler::shared();
  EXPECT_EQ(s.calls(), (std::vector<std::string>{"register remote", "settings 7"}));
  const auto categories = s.lastSettingsCategories();
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(categories[0].identifier, "INVITE");
  ASSERT_EQ(categories[0].actions.size(), 2u);
  EXPECT_EQ(categories[0].actions[0].identifier, "accept");
  EXPECT_TRUE(categories[0].actions[0].foreground);
  EXPECT_EQ(categories[0].actions[1].title, "Decline");
  EXPECT_TRUE(categories[0].actions[1].destructive);
  EXPECT_TRUE(categories[1].actions[0].authenticationRequired);

  std::strcpy(g_DevicePushNotificationToken, "0a0b0c0d 01020304");
  raiseAppEvent(109);
  std::string error = "3010: no valid aps-environment";
  raiseAppEvent(110, &error);
  raiseAppEvent(110);
  pf::UserNotificationSettings granted{5};
  raiseAppEvent(111, &granted);
  yield(0);
  EXPECT_EQ(events.registered, 1);
  EXPECT_EQ(events.failed, (std::vector<int32_t>{3010, 0}));
  EXPECT_EQ(events.settings, std::vector<int32_t>{5});
  EXPECT_STREQ(call(t.GetRemoteNotificationToken), "0a0b0c0d 01020304");

  call(t.UnRegisterApp);  // the categories go too
  call(t.RegisterApp, 1u);
  EXPECT_FALSE(s.calls().empty());
  EXPECT_EQ(s.calls()[2], "unregister remote");
  EXPECT_TRUE(s.lastSettingsCategories().empty());

  setOSVersion("7.1");  // no settings and no actions
  call(t.RegisterAction, "INVITE", "accept", "Accept", uint8_t(1), uint8_t(0), uint8_t(0));
  call(t.RegisterApp, 3u);
  EXPECT_EQ(s.calls().back(), "register types 3");
  EXPECT_EQ(s.offThreadCalls(), 0u);
  EXPECT_EQ(call(t.UnRegister, QMO_IOS_NOTIFICATIONS_SETTINGS, &Events::onSettings), QMO_SUCCESS);
}

}  // namespace
