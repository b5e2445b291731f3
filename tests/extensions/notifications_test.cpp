// The notifications extension through its entries: the remote and local payloads that
// the application events bring, the notifications it schedules and cancels on the UI
// thread, the launch notification, and push registration with its answers.
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/shell.h"
#include "extensions/notifications/notifications.h"
#include "platform/notifications/notifications.h"
#include "core/edk/edk.h"
#include "tests/support/entry_answers.h"
#include "tests/support/extension_harness.h"
#include "tests/support/hostile_json.h"
#include "tests/support/test_support.h"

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
  std::vector<std::thread::id> heardOn;  // the thread each callback ran on
  static Received read(void* data) {
    const auto* info = static_cast<const qmoIOSNotificationsEventInfo*>(data);
    return {copy(info->id), copy(info->message), copy(info->data), copy(info->category), copy(info->actionIdentifier),
            info->fireDate, info->badge};
  }
  static int32_t onLocal(void* data, void* user) {
    static_cast<Events*>(user)->local.push_back(read(data));
    static_cast<Events*>(user)->heardOn.push_back(std::this_thread::get_id());
    return 0;
  }
  static int32_t onRemote(void* data, void* user) {
    static_cast<Events*>(user)->remote.push_back(read(data));
    static_cast<Events*>(user)->heardOn.push_back(std::this_thread::get_id());
    return 0;
  }
  static int32_t onFailed(void* data, void* user) {
    static_cast<Events*>(user)->failed.push_back(*static_cast<int32_t*>(data));
    static_cast<Events*>(user)->heardOn.push_back(std::this_thread::get_id());
    return 0;
  }
  static int32_t onRegistered(void* data, void* user) {
    static_cast<Events*>(user)->registered += data == nullptr ? 1 : 100;
    static_cast<Events*>(user)->heardOn.push_back(std::this_thread::get_id());
    return 0;
  }
  static int32_t onSettings(void* data, void* user) {
    static_cast<Events*>(user)->settings.push_back(*static_cast<int32_t*>(data));
    static_cast<Events*>(user)->heardOn.push_back(std::this_thread::get_id());
    return 0;
  }
};

// The application delegate's part: what the system hands it becomes application events.
struct ForwardingDelegate : pf::UIApplicationDelegate {
  void applicationDidReceiveLocalNotification(pf::UIApplication&, const pf::LocalNotification& note) override {
    qmoCallbacksNotifyNow(QMO_DEVICE_APP_EVENTS, 105, const_cast<pf::LocalNotification*>(&note), nullptr);
  }
  void applicationDidRegisterUserNotificationSettings(pf::UIApplication&, const pf::UserNotificationSettings& s) override {
    qmoCallbacksNotifyNow(QMO_DEVICE_APP_EVENTS, 111, const_cast<pf::UserNotificationSettings*>(&s), nullptr);
  }
};

// A fire date this far ahead never comes during a test.
constexpr uint64_t kFarFuture = 4000000000;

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
    pf::UIApplication::sharedApplication().resetForTest();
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
  // The application as the system runs it: its delegate set, in the given state.
  void runApplication(int32_t lifeCycleEvent) {
    pf::UIApplication::sharedApplication().setDelegate(&delegate);
    onUI([lifeCycleEvent] { pf::raiseLifeCycleEventNow(lifeCycleEvent); });
  }
  NotificationFns t{};
  Events events;
  ForwardingDelegate delegate;
};

// The running page's line "releasing local notification strings": once for each
// notification that arrives, local or remote, taken by a callback or by none.
TEST_F(Notifications, EachArrivingNotificationIsReleasedOnce) {
  pf::LocalNotification note;
  note.alertBody = "Wake up";
  note.userInfo = {{"name", "alarm"}};
  std::optional<pf::Dictionary> push = pf::userInfoFromJSON(R"({"aps": {"alert": "Hello"}, "name": "n1"})");
  ASSERT_TRUE(push);
  const struct {
    const char* what;
    int32_t event;
    void* data;
    int32_t id;
    qmoCallback fn;
  } kinds[] = {
      {"local", 105, &note, QMO_IOS_NOTIFICATIONS_LOCAL, &Events::onLocal},
      {"remote", 106, &*push, QMO_IOS_NOTIFICATIONS_REMOTE, &Events::onRemote},
  };
  auto count = [](const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("releasing local notification strings"); at != std::string::npos;
         at = text.find("releasing local notification strings", at + 1))
      ++n;
    return n;
  };
  for (const auto& k : kinds) {
    for (const bool registered : {true, false}) {
      SCOPED_TRACE(std::string(k.what) + (registered ? ", taken" : ", taken by none"));
      if (registered) listen(k.id, k.fn);
      pf::logClearCapture();
      raiseAppEvent(k.event, k.data);
      raiseAppEvent(k.event, k.data);
      yield(0);
      uiTurns();
      yield(0);
      EXPECT_EQ(count(pf::logCaptured()), 2u);
      if (registered) {
        ASSERT_EQ(call(t.UnRegister, k.id, k.fn), QMO_SUCCESS);
      }
    }
  }
  EXPECT_EQ(events.local.size(), 2u);
  EXPECT_EQ(events.remote.size(), 2u);
}

TEST_F(Notifications, RemotePayloadsArriveAsRecords) {
  listen(QMO_IOS_NOTIFICATIONS_REMOTE, &Events::onRemote);
  pf::logClearCapture();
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
      // A whole number keeps its low 16 bits.
      {{{"aps", {{"badge", 70000}}}}, {{}, {}, {}, {}, {}, 0, 70000 - 65536}},
      {{{"aps", {{"badge", -1}}}}, {{}, {}, {}, {}, {}, 0, 0xFFFF}},
      {{{"aps", {{"badge", 65535}}}}, {{}, {}, {}, {}, {}, 0, 0xFFFF}},
      {{{"aps", {{"badge", 65536}}}}, {{}, {}, {}, {}, {}, 0, 0}},
      {{{"aps", {{"badge", -4.75}}}}, {{}, {}, {}, {}, {}, 0, 65536 - 4}},
      {{{"aps", {{"badge", true}}}}, {{}, {}, {}, {}, {}, 0, 0}},
      // A text is read from its start: spaces and a sign, then digits up to the first other.
      {{{"aps", {{"badge", " +12abc"}}}}, {{}, {}, {}, {}, {}, 0, 12}},
      {{{"aps", {{"badge", "4.75"}}}}, {{}, {}, {}, {}, {}, 0, 4}},
      {{{"aps", {{"badge", "abc"}}}}, {{}, {}, {}, {}, {}, 0, 0}},
      // So does a text of digits, held at the ends of the range as a fraction is.
      {{{"aps", {{"badge", "70001"}}}}, {{}, {}, {}, {}, {}, 0, 70001 - 65536}},
      {{{"aps", {{"badge", "99999999999999999999"}}}}, {{}, {}, {}, {}, {}, 0, 0xFFFF}},
      {{{"aps", {{"badge", "-99999999999999999999"}}}}, {{}, {}, {}, {}, {}, 0, 0}},
      // A payload's own "ipn-action-identifier" reads as the action chosen.
      {{{"aps", {{"alert", "x"}}}, {"ipn-action-identifier", "reply"}}, {{}, "x", {}, {}, "reply", 0, 0}},
      // Each key of another kind than it is read as leaves its field NULL or 0.
      {{{"aps", {{"alert", 5}, {"badge", nullptr}, {"category", {{"c", "d"}}}}}, {"ipn-action-identifier", 5}}, {}},
      {{{"aps", {{"alert", {{"body", 5}}}, {"badge", json::array({3})}, {"category", nullptr}}},
        {"name", json::array({"n"})},
        {"data", 4}},
       {}},
      {{{"aps", {{"alert", json::array({"x"})}, {"badge", {{"n", 3}}}}}}, {}},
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
  EXPECT_NE(pf::logCaptured().find("releasing local notification strings"), std::string::npos)
      << "said of remote notifications too";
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
  // One that no callback takes is dropped, its texts freed all the same.
  ASSERT_EQ(call(t.UnRegister, QMO_IOS_NOTIFICATIONS_LOCAL, &Events::onLocal), QMO_SUCCESS);
  pf::logClearCapture();
  raiseAppEvent(105, &note);
  yield(0);
  EXPECT_EQ(events.local.size(), 1u);
  EXPECT_NE(pf::logCaptured().find("releasing local notification strings"), std::string::npos);
}

TEST_F(Notifications, CreatedNotificationsAreScheduledOnTheUIThreadWithTheirFields) {
  const qmoIOSNotificationsEventInfo full{"a", "Wake", kFarFuture, 4, "d", "ignored", "ignored"};
  const qmoIOSNotificationsEventInfo later{nullptr, nullptr, kFarFuture + 1, 0, nullptr, nullptr, nullptr};
  call(t.Create, &full);
  call(t.Create, &later);
  call(t.Create, static_cast<const qmoIOSNotificationsEventInfo*>(nullptr));  // refused
  EXPECT_EQ(call(t.GetScheduleSize), 2);
  EXPECT_EQ(pf::NotificationScheduler::shared().offThreadCalls(), 0u);
  const auto list = scheduled();
  ASSERT_EQ(list.size(), 2u);
  const pf::LocalNotification& a = *list[0];
  EXPECT_EQ(a.fireDate, std::optional<int64_t>(kFarFuture));
  EXPECT_EQ(a.alertBody, "Wake");
  EXPECT_EQ(a.alertAction, "View Details");
  EXPECT_EQ(a.soundName, pf::kLocalNotificationDefaultSoundName);
  EXPECT_EQ(a.timeZone, pf::defaultTimeZoneName());
  EXPECT_EQ(a.applicationIconBadgeNumber, 4);
  EXPECT_EQ(a.userInfo, (pf::Dictionary{{"name", "a"}, {"data", "d"}}));
  const pf::LocalNotification& b = *list[1];
  EXPECT_TRUE(b.alertBody.empty());
  EXPECT_TRUE(b.userInfo.empty());
  call(t.SetAppBadge, int16_t(9));
  EXPECT_EQ(pf::NotificationScheduler::shared().applicationIconBadgeNumber(), 9);
  call(t.SetAppBadge, int16_t(0));  // removes it
  EXPECT_EQ(pf::NotificationScheduler::shared().applicationIconBadgeNumber(), 0);
}

TEST_F(Notifications, EraseCancelsTheFirstWithTheIdOrAll) {
  const char* ids[] = {"x", "x", "y"};
  const char* messages[] = {"first", "second", "third"};
  for (int i = 0; i < 3; ++i) {
    const qmoIOSNotificationsEventInfo info{ids[i], messages[i], kFarFuture, 0, nullptr, nullptr, nullptr};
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
  // On an empty schedule: all of them is none, one id finds nothing.
  EXPECT_EQ(call(t.Erase, static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(call(t.Erase, "x"), 1);
}

// A refused registration answers 1 and leaves no code that a program can read: the
// table has no GetError, and neither the extension registry nor the device holds one.
TEST_F(Notifications, RefusedRegistrationsAnswerOneAndLeaveNoCodeToRead) {
  const struct {
    const char* what;
    std::function<qmoResult()> refused;
  } cases[] = {
      {"id 6", [&] { return call(t.Register, 6, &Events::onLocal, static_cast<void*>(&events)); }},
      {"null function", [&] { return call(t.Register, 1, static_cast<qmoCallback>(nullptr), static_cast<void*>(&events)); }},
      {"registered already", [&] { return call(t.Register, 1, &Events::onLocal, static_cast<void*>(&events)); }},
      {"removing what is not there", [&] { return call(t.UnRegister, 2, &Events::onRemote); }},
  };
  listen(QMO_IOS_NOTIFICATIONS_LOCAL, &Events::onLocal);
  call(qmoExtGetError);
  call(qmoDeviceGetError);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.refused(), QMO_FAILURE);
    EXPECT_EQ(call(qmoExtGetError), 0);
    EXPECT_EQ(call(qmoDeviceGetError), 0);
  }
}

// Every entry, with good and refused arguments, leaves no error code that a program can
// read: the table has no error getter, and the registry's and the device's read none.
// (A refused registration leaves the callback service's code under the extension's
// name, where no entry reads it.)
// What the registrations answer (the code is the callback service's, under the
// extension's name, where no entry of the table reads it): refused for an id of 6 or
// more, a null fn or one registered already; a negative id taken as a valid one is; a
// removal fails when none matches, but one with id -1, which removes every registration
// this thread made and answers 0 even when there was none.
TEST_F(Notifications, TheRegistrationsAnswerAsTheCallbackServiceDoes) {
  const auto code = []() noexcept { return qmoEdkErrorGet(QMO_NOTIFICATIONS_EXT_HASH); };
  quillon::test::expectRegistrationAnswers(t.Register, t.UnRegister, QMO_IOS_NOTIFICATIONS_LOCAL, 6, code, nullptr,
                                           true);
  quillon::test::expectRegistrationIdEdges(t.Register, t.UnRegister, 5, code, false, true);
}

// Across threads: another application thread's registrations are its own; a thread the
// runtime did not start is refused a registration and its removals take every thread's.
TEST_F(Notifications, RegistrationsOfEachThreadAreItsOwn) {
  expectRegistrationsOfEachThread(
      {t.Register, t.UnRegister, QMO_IOS_NOTIFICATIONS_LOCAL, []() noexcept { return qmoEdkErrorGet(QMO_NOTIFICATIONS_EXT_HASH); }});
}

TEST_F(Notifications, NoEntryLeavesAnErrorCodeToRead) {
  const qmoIOSNotificationsEventInfo info = {"n1", "Hello", 0, 0, nullptr, nullptr, 0};
  const char* const none = nullptr;
  const Walked entries[] = {
      {"Register", [&] { call(t.Register, 9, static_cast<qmoCallback>(nullptr), nullptr); }},
      {"UnRegister", [&] { call(t.UnRegister, 9, static_cast<qmoCallback>(nullptr)); }},
      {"GetLaunchNotification", [&] { call(t.GetLaunchNotification); call(t.GetLaunchNotification); }},
      {"RegisterApp", [&] { call(t.RegisterApp, 0xFFFFFFFFu); }},
      {"UnRegisterApp", [&] { call(t.UnRegisterApp); }},
      {"RegisterAction", [&] { call(t.RegisterAction, "c", "i", "t", uint8_t(9), uint8_t(9), uint8_t(9)); }},
      {"GetRemoteNotificationToken", [&] { call(t.GetRemoteNotificationToken); }},
      {"GetScheduleSize", [&] { call(t.GetScheduleSize); }},
      {"Create", [&] { call(t.Create, &info); }},
      {"Erase", [&] { call(t.Erase, "nothing"); call(t.Erase, none); }},
      {"SetAppBadge", [&] { call(t.SetAppBadge, int16_t(-5)); call(t.SetAppBadge, int16_t(0)); }},
      {"AppStartedWithNotification", [&] { call(t.AppStartedWithNotification); }},
  };
  static_assert(std::size(entries) == QMO_IOS_NOTIFICATIONS_SLOTS);
  walkLeavingNoErrorToRead(entries);
  uiTurns();
  yield(0);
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

  // An action the user chooses on a notification keeps that one as the launch
  // notification: it arrives at once and is queued again by the next call.
  for (const bool remoteAction : {false, true}) {
    SCOPED_TRACE(remoteAction ? "remote action" : "local action");
    onUI([&] {
      qmoAppDelegate shell;
      pf::UIApplication& app = pf::UIApplication::sharedApplication();
      if (remoteAction)
        shell.applicationHandleActionWithIdentifierForRemoteNotificationCompletionHandler(
            app, "reply", *pf::userInfoFromJSON(R"({"aps": {"alert": "acted"}})"), [] {});
      else
        shell.applicationHandleActionWithIdentifierForLocalNotificationCompletionHandler(app, "snooze", note, [] {});
    });
    std::vector<Received>& heard = remoteAction ? events.remote : events.local;
    const size_t before = heard.size();
    yield(0);
    ASSERT_EQ(heard.size(), before + 1);
    EXPECT_EQ(heard[before].action, remoteAction ? Text("reply") : Text{}) << "only a remote one carries it";
    EXPECT_EQ(call(t.GetLaunchNotification), remoteAction ? QMO_IOS_LAUNCH_REMOTE : QMO_IOS_LAUNCH_LOCAL);
    yield(0);
    ASSERT_EQ(heard.size(), before + 2);
    EXPECT_EQ(heard[before + 1], heard[before]);
    EXPECT_EQ(call(t.GetLaunchNotification), QMO_IOS_LAUNCH_NONE);
  }

  g_qmoIPhoneGlobals.launchedByRemote.store(1);
  EXPECT_EQ(call(t.AppStartedWithNotification), 1);
  g_qmoIPhoneGlobals.launchedByRemote.store(0);
  EXPECT_EQ(call(t.AppStartedWithNotification), 0);
}

// UnRegisterApp forgets the actions another thread added on any thread; it unregisters
// from push notifications on an application thread, not on a thread the runtime did not
// start, where the system's call, made off the UI thread, is refused.
uint64_t unregisterAppHere(void* argument) {
  quillon::test::locked([&] {
    static_cast<NotificationFns*>(argument)->UnRegisterApp();
    return 0;
  });
  return 0;
}
TEST_F(Notifications, UnRegisterAppOnAnyThreadForgetsEveryAction) {
  pf::NotificationScheduler& s = pf::NotificationScheduler::shared();
  for (const bool applicationThread : {true, false}) {
    SCOPED_TRACE(applicationThread ? "another application thread" : "a thread the runtime did not start");
    call(t.RegisterAction, "INVITE", "accept", "Accept", uint8_t(1), uint8_t(0), uint8_t(0));
    call(t.RegisterApp, 7u);
    ASSERT_EQ(s.lastSettingsCategories().size(), 1u);
    const size_t before = s.calls().size();
    const uint32_t offThread = s.offThreadCalls();
    if (applicationThread) {
      const qmoThreadHandle thread = spawn(unregisterAppHere, &t);
      ASSERT_NE(thread, 0u);
      ASSERT_EQ(join(thread), QMO_SUCCESS);
    } else {
      std::thread([&] { t.UnRegisterApp(); }).join();
    }
    if (applicationThread) {
      ASSERT_GT(s.calls().size(), before);
      EXPECT_EQ(s.calls()[before], "unregister remote");
    } else {
      EXPECT_EQ(s.calls().size(), before) << "no unregistration";
      EXPECT_EQ(s.offThreadCalls(), offThread + 1) << "the system's call came off the UI thread";
    }
    call(t.RegisterApp, 7u);
    EXPECT_TRUE(s.lastSettingsCategories().empty()) << "the action went";
  }
}

TEST_F(Notifications, PushRegistrationWithActionCategoriesAndItsAnswers) {
  listen(QMO_IOS_NOTIFICATIONS_REGISTRATION_FAILED, &Events::onFailed);
  listen(QMO_IOS_NOTIFICATIONS_REGISTERED, &Events::onRegistered);
  listen(QMO_IOS_NOTIFICATIONS_SETTINGS, &Events::onSettings);
  call(t.RegisterAction, "INVITE", "accept", "Accept", uint8_t(1), uint8_t(0), uint8_t(0));
  call(t.RegisterAction, "OTHER", "mute", "Mute", uint8_t(0), uint8_t(1), uint8_t(1));
  call(t.RegisterAction, "INVITE", "decline", "Decline", uint8_t(0), uint8_t(0), uint8_t(1));
  const char* const none = nullptr;
  for (const auto& [category, identifier, title] : {std::tuple{none, "x", "X"}, std::tuple{"INVITE", none, "X"},
                                                    std::tuple{"INVITE", "x", none}})
    call(t.RegisterAction, category, identifier, title, uint8_t(0), uint8_t(0), uint8_t(0));  // each ignored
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

  // The system asked makes no token up: none arrives until the push service answers.
  uiTurns();
  yield(0);
  EXPECT_EQ(events.registered, 0);
  EXPECT_STREQ(call(t.GetRemoteNotificationToken), "") << "no token before the registration";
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
  // The types go to the system as they are, bits beyond the three named ones too.
  call(t.RegisterApp, 0x1Du);
  EXPECT_EQ(s.calls().back(), "settings 29");

  setOSVersion("7.1");  // no settings and no actions
  call(t.RegisterAction, "INVITE", "accept", "Accept", uint8_t(1), uint8_t(0), uint8_t(0));
  call(t.RegisterApp, 3u);
  EXPECT_EQ(s.calls().back(), "register types 3");
  call(t.RegisterApp, 0x1Du);
  EXPECT_EQ(s.calls().back(), "register types 29");
  EXPECT_TRUE(s.lastSettingsCategories().empty()) << "the action was ignored";
  EXPECT_EQ(s.offThreadCalls(), 0u);
  EXPECT_EQ(call(t.UnRegister, QMO_IOS_NOTIFICATIONS_SETTINGS, &Events::onSettings), QMO_SUCCESS);
}

// Scheduled notifications fire on the UI loop when the clock passes their fire date (one
// without a fire date at once) and leave the schedule; the active application's delegate
// receives them, in the order of their fire dates.
TEST_F(Notifications, DueNotificationsFireOnTheClockWhileTheApplicationIsActive) {
  quillon::test::VirtualTime time;
  listen(QMO_IOS_NOTIFICATIONS_LOCAL, &Events::onLocal);
  runApplication(pf::kEventBecomeActive);
  const uint64_t now = pf::clockUtcMs() / 1000;
  const qmoIOSNotificationsEventInfo cases[] = {
      {"far", "Far", kFarFuture, 0, nullptr, nullptr, nullptr},
      {"beyond", "Beyond", UINT64_MAX, 0, nullptr, nullptr, nullptr},
      {"soon", "Soon", now + 2, 3, "s", nullptr, nullptr},
      {"sooner", "Sooner", now + 1, 0, nullptr, nullptr, nullptr},
      {"at once", "At once", 0, 0, nullptr, nullptr, nullptr},
      {"past", "Past", 1000000000, 0, nullptr, nullptr, nullptr},
  };
  for (const auto& info : cases) call(t.Create, &info);
  ASSERT_TRUE(yieldUntil([&] { return events.local.size() == 2; }));
  EXPECT_EQ(events.local[0], (Received{"at once", "At once", {}, {}, {}, 0, 0}));
  EXPECT_EQ(events.local[1].id, Text("past"));
  uiTurns();
  EXPECT_EQ(call(t.GetScheduleSize), 4);
  time.advance(2000);
  ASSERT_TRUE(yieldUntil([&] { return events.local.size() == 4; }));
  EXPECT_EQ(events.local[2].id, Text("sooner"));
  EXPECT_EQ(events.local[3], (Received{"soon", "Soon", "s", {}, {}, now + 2, 3}));
  EXPECT_EQ(call(t.GetScheduleSize), 2);
  // A cancelled one never fires.
  const qmoIOSNotificationsEventInfo cancelled{"gone", "Gone", now + 3, 0, nullptr, nullptr, nullptr};
  call(t.Create, &cancelled);
  EXPECT_EQ(call(t.Erase, "gone"), 0);
  time.advance(2000);
  uiTurns();
  yield(0);
  EXPECT_EQ(events.local.size(), 4u);
  EXPECT_TRUE(pf::NotificationScheduler::shared().notificationCentre().empty());
}

// One that falls due while the application is not active, resigned or in the background,
// fires all the same: the notification centre shows it and the badge takes its number;
// the delegate hears of it when the user opens it, and the application comes back to
// the front. The parameter: whether the application went on to the background.
class NotificationsNotActive : public Notifications, public ::testing::WithParamInterface<bool> {};

TEST_P(NotificationsNotActive, OneDueWaitsInTheCentreUntilTheUserOpensIt) {
  quillon::test::VirtualTime time;
  listen(QMO_IOS_NOTIFICATIONS_LOCAL, &Events::onLocal);
  runApplication(pf::kEventBecomeActive);
  runApplication(pf::kEventResignActive);
  if (GetParam()) runApplication(pf::kEventEnterBackground);
  const qmoIOSNotificationsEventInfo info{"bg", "While away", pf::clockUtcMs() / 1000 + 1, 6, nullptr, nullptr,
                                          nullptr};
  call(t.Create, &info);
  time.advance(1000);
  pf::NotificationScheduler& s = pf::NotificationScheduler::shared();
  ASSERT_TRUE(quillon::test::eventually([&] { return !s.notificationCentre().empty(); }));
  EXPECT_EQ(call(t.GetScheduleSize), 0);
  EXPECT_EQ(s.applicationIconBadgeNumber(), 6);
  yield(0);
  EXPECT_TRUE(events.local.empty());
  EXPECT_TRUE(fromUI([&] { return s.openFromNotificationCentre(); }));
  ASSERT_TRUE(yieldUntil([&] { return events.local.size() == 1; }));
  EXPECT_EQ(events.local[0].message, Text("While away"));
  EXPECT_EQ(pf::UIApplication::sharedApplication().applicationState(), pf::kApplicationActive);
  EXPECT_FALSE(fromUI([&] { return s.openFromNotificationCentre(); }));
}

INSTANTIATE_TEST_SUITE_P(ResignedOrInTheBackground, NotificationsNotActive, ::testing::Bool());

// Registering settings is answered with what was asked, unless the user refuses the
// next registration: then with none of the types.
TEST_F(Notifications, SettingsRegistrationIsAnsweredWithWhatTheUserGranted) {
  listen(QMO_IOS_NOTIFICATIONS_SETTINGS, &Events::onSettings);
  runApplication(pf::kEventBecomeActive);
  pf::NotificationScheduler& s = pf::NotificationScheduler::shared();
  call(t.RegisterApp, 7u);
  ASSERT_TRUE(yieldUntil([&] { return events.settings.size() == 1; }));
  s.setRefuseNextSettings(true);
  call(t.RegisterApp, 7u);
  ASSERT_TRUE(yieldUntil([&] { return events.settings.size() == 2; }));
  call(t.RegisterApp, 3u);
  ASSERT_TRUE(yieldUntil([&] { return events.settings.size() == 3; }));
  s.setRefuseNextSettings(true);
  s.setRefuseNextSettings(false);
  call(t.RegisterApp, 5u);
  ASSERT_TRUE(yieldUntil([&] { return events.settings.size() == 4; }));
  // The types asked, whatever they are: bits beyond the three named ones, and none.
  call(t.RegisterApp, 0x1Du);
  ASSERT_TRUE(yieldUntil([&] { return events.settings.size() == 5; }));
  call(t.RegisterApp, 0u);
  ASSERT_TRUE(yieldUntil([&] { return events.settings.size() == 6; }));
  // A system before version 8 registers no settings: no answer comes before the next one's.
  setOSVersion("7.1");
  call(t.RegisterApp, 6u);
  setOSVersion("9.3");
  call(t.RegisterApp, 1u);
  ASSERT_TRUE(yieldUntil([&] { return events.settings.size() == 7; }));
  EXPECT_EQ(events.settings, (std::vector<int32_t>{7, 0, 3, 5, 0x1D, 0, 1}));
}

}  // namespace

namespace {

// Every event id: one that arrives while no callback is registered for it is dropped, and
// a callback registered afterwards hears nothing of it, but hears each one after.
TEST_F(Notifications, EveryEventThatArrivesWithNoCallbackIsDropped) {
  pf::LocalNotification note;
  note.alertBody = "Wake up";
  std::optional<pf::Dictionary> push = pf::userInfoFromJSON(R"({"aps": {"alert": "Hello"}})");
  ASSERT_TRUE(push);
  std::strcpy(g_DevicePushNotificationToken, "0a0b0c0d");
  std::string error = "3010: no valid aps-environment";
  pf::UserNotificationSettings granted{5};
  const struct {
    const char* what;
    int32_t event;
    void* data;
    int32_t id;
    qmoCallback fn;
  } kinds[] = {
      {"local", 105, &note, QMO_IOS_NOTIFICATIONS_LOCAL, &Events::onLocal},
      {"remote", 106, &*push, QMO_IOS_NOTIFICATIONS_REMOTE, &Events::onRemote},
      {"registration failed", 110, &error, QMO_IOS_NOTIFICATIONS_REGISTRATION_FAILED, &Events::onFailed},
      {"registered", 109, nullptr, QMO_IOS_NOTIFICATIONS_REGISTERED, &Events::onRegistered},
      {"settings", 111, &granted, QMO_IOS_NOTIFICATIONS_SETTINGS, &Events::onSettings},
  };
  static_assert(std::size(kinds) == QMO_IOS_NOTIFICATIONS_SETTINGS, "every event id");
  // Lets the event reach the program's yield; answers how many callbacks it has heard.
  const auto settled = [&] {
    yield(0);
    uiTurns();
    yield(0);
    return events.local.size() + events.remote.size() + events.failed.size() + events.settings.size() +
           size_t(events.registered);
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    raiseAppEvent(k.event, k.data);
    settled();
    listen(k.id, k.fn);
    EXPECT_EQ(settled(), 0u);
    // Heard once registered, and again: the event was raised as the extension takes
    // it, and no registration is one-shot.
    // Each callback runs on the registering thread, inside its yield: none before it.
    for (size_t heard = 1; heard <= 2; ++heard) {
      raiseAppEvent(k.event, k.data);
      EXPECT_EQ(events.heardOn.size(), heard - 1) << "not before the yield";
      EXPECT_EQ(settled(), heard);
    }
    EXPECT_EQ(events.heardOn, std::vector<std::thread::id>(2, std::this_thread::get_id()));
    ASSERT_EQ(call(t.UnRegister, k.id, k.fn), QMO_SUCCESS);
    events = Events{};
  }
}

// The line comes after the callback has taken the notification: when the callback runs,
// the line of its own notification has not been written yet (that of the one before
// has), for a local and a remote one alike.
size_t releasedLines() {
  const std::string text = pf::logCaptured();
  size_t n = 0;
  for (size_t at = text.find("releasing local notification strings"); at != std::string::npos;
       at = text.find("releasing local notification strings", at + 1))
    ++n;
  return n;
}

int32_t noteLinesAtCall(void*, void* user) {
  static_cast<std::vector<size_t>*>(user)->push_back(releasedLines());
  return 0;
}

TEST_F(Notifications, TheReleaseLineComesAfterTheCallbackHasTakenTheNotification) {
  pf::LocalNotification note;
  note.alertBody = "Wake up";
  std::optional<pf::Dictionary> push = pf::userInfoFromJSON(R"({"aps": {"alert": "Hello"}})");
  ASSERT_TRUE(push);
  const struct {
    const char* what;
    int32_t event;
    void* data;
    int32_t id;
  } kinds[] = {{"local", 105, &note, QMO_IOS_NOTIFICATIONS_LOCAL}, {"remote", 106, &*push, QMO_IOS_NOTIFICATIONS_REMOTE}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    std::vector<size_t> seen;
    ASSERT_EQ(call(t.Register, k.id, &noteLinesAtCall, static_cast<void*>(&seen)), QMO_SUCCESS);
    pf::logClearCapture();
    for (size_t n = 0; n < 2; ++n) {
      raiseAppEvent(k.event, k.data);
      yield(0);
      uiTurns();
      yield(0);
      EXPECT_EQ(releasedLines(), n + 1);
    }
    EXPECT_EQ(seen, (std::vector<size_t>{0, 1}));
    ASSERT_EQ(call(t.UnRegister, k.id, &noteLinesAtCall), QMO_SUCCESS);
  }
}
}  // namespace
