// The delegate's application events: URLs, notifications, push, memory warnings, battery, orientation, mail.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/shell.h"
#include "core/callbacks/callbacks.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "tests/shell/loader_hooks.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"
#include "tests/views/views_fixture.h"

namespace {

namespace pf = quillon::platform;
namespace seam = quillon::seam;
using quillon::test::SeamSwap;

// What the internal callbacks of device 200 saw, one line per delivery.
std::vector<std::string> gSeen;
// Run by every callback after it recorded (may change the system data).
std::function<void(int32_t id, void* data)> gAct;

// Turns one delivery into a line of text, so that tests can compare what arrived, and in which
// order, as strings. The id decides which type the untyped data is cast to, so each case must
// match the type sent with that event; an id without a case gives " ?" and its data is not
// touched. Null data gives "id -", for example "109 -".
std::string describe(int32_t id, const void* data) {
  std::string line = std::to_string(id);
  if (data == nullptr) return line + " -";
  switch (id) {
    case QMO_APP_EVENT_LOCAL_NOTIFICATION: return line + " " + static_cast<const pf::LocalNotification*>(data)->alertBody;
    case QMO_APP_EVENT_REMOTE_NOTIFICATION:
    case QMO_APP_EVENT_WATCH_REQUEST: {
      // Pairs are appended in the dictionary's own iteration order, which the expected strings of
      // the tests follow.
      for (const auto& [k, v] : *static_cast<const pf::Dictionary*>(data)) line += " " + k + "=" + v;
      return line;
    }
    case QMO_APP_EVENT_OPEN_URL:
    case QMO_APP_EVENT_PUSH_FAILED: return line + " " + *static_cast<const std::string*>(data);
    case QMO_APP_EVENT_OPEN_URL_INFO: {
      const auto& info = *static_cast<const qmoOpenURLInfo*>(data);
      // Both strings are reached through pointers that must not be null. The application is
      // compared by address with the shared one, and the annotation is only tested for presence,
      // never read.
      return line + " " + *info.url + " " + *info.sourceApplication +
             (info.application == &pf::UIApplication::sharedApplication() ? " app" : " ?") +
             (info.annotation != nullptr ? " annotated" : "");
    }
    case QMO_APP_EVENT_NOTIFICATION_SETTINGS:
      return line + " types " + std::to_string(static_cast<const pf::UserNotificationSettings*>(data)->types);
    case QMO_APP_EVENT_SHORTCUT_ITEM: return line + " " + static_cast<const qmoShortcutItemInfo*>(data)->item->type;
    default: return line + " ?";
  }
}

// One function serves all ids: take() stores the id itself in the user pointer, and it is
// converted back here. The line is recorded before gAct runs, so gSeen shows the data as delivered
// even when gAct then changes it.
int32_t seeAppEvent(void* data, void* user) {
  const auto id = int32_t(reinterpret_cast<intptr_t>(user));
  gSeen.push_back(describe(id, data));
  if (gAct) gAct(id, data);
  return 0;
}

// Does nothing, because the tests look at the copies waiting in the queue; its registration is
// what makes the runtime queue an event at all.
int32_t hostedCallback(void*, void*) { return 0; }

// The owner of the hosted program's registrations; never dereferenced while no
// thread runs.
_qmoThread gOwner{};

// One queued event reduced to what can be compared. An empty word means that the data was not four
// bytes long, which includes an event without data.
struct Queued {
  uint32_t device;
  int32_t id;
  std::optional<uint32_t> word;  // the data, when it is one u32
  bool operator==(const Queued&) const = default;
};

// Brings up the callbacks module under the views test bed and offers the steps the tests combine.
// launch() makes a delegate, take() registers internal callbacks whose deliveries land in gSeen,
// and listen() registers for the hosted program, whose events are inspected with queued(). The
// recording variables are globals since the callbacks are plain functions, so SetUp clears them.
class AppEventsTest : public quillon::test::ViewsFixture {
 protected:
  void SetUp() override {
    ViewsFixture::SetUp();
    gSeen.clear();
    gAct = nullptr;
    info({"QuillonDisableLaunchImages = YES"});
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS), QMO_SUCCESS);
    g_qmoDeviceGlobals.appRunning.store(1);  // queued events need a running program
  }
  // The delegate goes first, while the modules it works with are still up. The kept notifications,
  // the push token and the mail status are globals that outlive a test, so they are put back by
  // hand; the running flag is lowered before the modules are terminated.
  void TearDown() override {
    delegate.reset();
    g_InitialLocalNotification.reset();
    g_InitialRemoteNotification.reset();
    g_DevicePushNotificationToken[0] = '\0';
    gEmailStatus.store(0);
    gAct = nullptr;
    g_qmoDeviceGlobals.appRunning.store(0);
    qmoDeviceTerminate(0xFFFFFFFFu);
    ViewsFixture::TearDown();
  }
  // May be called repeatedly in one test: the new delegate is constructed before the assignment
  // destroys the old one. The drain lets work queued by the launch finish, so that it does not mix
  // with the events raised next.
  qmoAppDelegate& launch(const pf::LaunchOptions* options = nullptr) {
    delegate = std::make_unique<qmoAppDelegate>();
    EXPECT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(app(), options));
    drain();
    return *delegate;
  }
  static pf::UIApplication& app() { return pf::UIApplication::sharedApplication(); }
  // Registers each id with the id itself as user data, which is how seeAppEvent knows what it was
  // called for.
  static void take(std::initializer_list<int32_t> ids) {
    for (int32_t id : ids)
      ASSERT_EQ(qmoCallbacksRegisterInternal(QMO_DEVICE_APP_EVENTS, QMO_APP_EVENT_COUNT, id, &seeAppEvent,
                                             reinterpret_cast<void*>(intptr_t(id)), 0),
                QMO_SUCCESS);
  }
  // The hosted program listens to (device, id).
  static void listen(uint32_t device, int32_t id) {
    // Only the address of gOwner is handed over, to mark whose registration this is.
    ASSERT_EQ(qmoCallbacksRegisterThread(device, 34, id, &hostedCallback, nullptr, 0, &gOwner), QMO_SUCCESS);
  }
  // Takes the queued copies out of the queue.
  static std::vector<Queued> queued() {
    // Copies the whole queue before the final call drops the events. That call also ends the
    // registrations, so a test that loops must call listen() again for each row that needs one.
    std::vector<Queued> out;
    for (qmoEvent* e = g_qmoCallbacksGlobals.queueHead; e != nullptr; e = e->next) {
      std::optional<uint32_t> word;
      // Only four-byte data is decoded; the bytes are copied with memcpy, so the event's buffer
      // needs no particular alignment or type.
      if (e->dataSize == sizeof(uint32_t)) {
        uint32_t w = 0;
        std::memcpy(&w, e->systemData, sizeof w);
        word = w;
      }
      out.push_back({e->device, e->callbackId, word});
    }
    qmoCallbacksUnRegisterAll();  // drops the copies
    return out;
  }

  std::unique_ptr<qmoAppDelegate> delegate;
  quillon::test::FakeLoader loader_;
};

TEST_F(AppEventsTest, OpenURLGoesToItsTakersOrIsKept) {
  struct Case {
    std::vector<int32_t> takers;
    std::vector<std::string> seen;
    const char* kept;  // m_InitialOpenURL afterwards
  };
  const int annotation = 0;
  // With no taker the new URL replaces the launch URL. With a taker it is delivered and the launch
  // URL stays. When both ids are taken both get it, 107 as a plain string and 108 with the
  // details.
  const Case cases[] = {
      {{}, {}, "quillon://new"},
      {{107}, {"107 quillon://new"}, "quillon://launch"},
      {{108}, {"108 quillon://new com.source app annotated"}, "quillon://launch"},
      {{107, 108}, {"107 quillon://new", "108 quillon://new com.source app annotated"}, "quillon://launch"},
  };
  pf::LaunchOptions options;
  options.url = "quillon://launch";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.takers.size());
    qmoAppDelegate& d = launch(&options);
    for (int32_t id : c.takers) take({id});
    take({109});  // a registration of another id does not count
    gSeen.clear();
    EXPECT_TRUE(d.applicationOpenURLSourceApplicationAnnotation(app(), "quillon://new", "com.source", &annotation));
    EXPECT_EQ(gSeen, c.seen);
    EXPECT_EQ(d.m_InitialOpenURL(), c.kept);
    // Ends the registrations so that the next row has just the takers it names.
    qmoCallbacksUnRegisterAll();
  }
}

TEST_F(AppEventsTest, NotificationsAndActions) {
  qmoAppDelegate& d = launch();
  take({105, 106});
  const pf::LocalNotification local{"wake up", {}};
  const pf::Dictionary remote{{"aps", "hi"}};
  int completions = 0;
  auto done = [&completions] { ++completions; };

  // Called on the delegate directly, so the delivery is complete on return and needs no drain,
  // unlike the actions raised through the platform below.
  d.applicationDidReceiveLocalNotification(app(), local);
  d.applicationDidReceiveRemoteNotification(app(), remote);
  EXPECT_EQ(gSeen, (std::vector<std::string>{"105 wake up", "106 aps=hi"}));
  EXPECT_EQ(g_InitialLocalNotification, nullptr);  // plain deliveries keep nothing
  EXPECT_EQ(g_InitialRemoteNotification, nullptr);

  gSeen.clear();
  // An action both reaches the takers and is kept for the extensions, and each completion handler
  // runs exactly once, which makes the count 2. The remote one gains the action's identifier as an
  // extra entry.
  pf::raiseLocalNotificationAction("snooze", local, done);
  pf::raiseRemoteNotificationAction("reply", remote, done);
  drain();
  EXPECT_EQ(gSeen, (std::vector<std::string>{"105 wake up", "106 aps=hi ipn-action-identifier=reply"}));
  EXPECT_EQ(completions, 2);
  ASSERT_NE(qmoEdkAppGetInitialLocalNotification(), nullptr);
  EXPECT_EQ(qmoEdkAppGetInitialLocalNotification()->alertBody, "wake up");
  ASSERT_NE(qmoEdkAppGetInitialRemoteNotification(), nullptr);
  EXPECT_EQ(qmoEdkAppGetInitialRemoteNotification()->at("ipn-action-identifier"), "reply");
  EXPECT_EQ(remote.size(), 1u);  // the copy carries the identifier, not the original

  // A later action replaces the kept one.
  pf::raiseRemoteNotificationAction("open", remote, nullptr);
  // This action came with a null completion handler, so storing the notification must not depend
  // on having one.
  drain();
  EXPECT_EQ(qmoEdkAppGetInitialRemoteNotification()->at("ipn-action-identifier"), "open");
}

TEST_F(AppEventsTest, PushTokenIsKeptWhenItFits) {
  struct Case {
    size_t bytes;
    const char* seen;
    size_t tokenLength;  // what the extensions read afterwards
  };
  // Four bytes make eight hex digits, and a space parts each group of four bytes.
  const Case cases[] = {
      {0, "109 -", 0}, {4, "109 -", 8}, {32, "109 -", 71}, {33, "110 -", 0}, {64, "110 -", 0},
  };
  qmoAppDelegate& d = launch();
  take({109, 110});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Text from an earlier registration is planted first. The rows of 0, 33 and 64 bytes expect
    // length 0, so they prove that the old token is wiped and not merely left unreplaced.
    std::snprintf(g_DevicePushNotificationToken, QMO_PUSH_TOKEN_BYTES, "earlier");
    std::vector<uint8_t> token(c.bytes);
    for (size_t i = 0; i < c.bytes; ++i) token[i] = uint8_t(0xA0 + i);
    quillon::test::LogCapture log;
    gSeen.clear();
    pf::raisePushToken(token);
    drain();
    EXPECT_EQ(gSeen, std::vector<std::string>{c.seen});
    const std::string text = qmoEdkAppGetRemoteNotificationToken();
    // Compares addresses, not text: the extensions read the global buffer itself, so a later token
    // changes what an earlier returned pointer shows.
    EXPECT_EQ(qmoEdkAppGetRemoteNotificationToken(), g_DevicePushNotificationToken);
    EXPECT_EQ(text.size(), c.tokenLength);
    if (c.tokenLength != 0) {
      // The kept text is the platform's description of the token without the angle brackets around
      // it.
      EXPECT_EQ("<" + text + ">", pf::deviceTokenDescription(token));
    }
    // The second and third characters tell "110" from "109", so the message is required in the
    // rows that end in a failure event and forbidden in the others.
    EXPECT_EQ(log.text().find("Notification data too big") != std::string::npos, c.seen[1] == '1' && c.seen[2] == '0');
  }
  gSeen.clear();
  // The same event 110 also reports a failure from the platform, then with its text as data; a
  // token that is too long sends it with none.
  d.applicationDidFailToRegisterForRemoteNotificationsWithError(app(), "no network");
  EXPECT_EQ(gSeen, std::vector<std::string>{"110 no network"});
}

TEST_F(AppEventsTest, SettingsShortcutAndWatchRequests) {
  // act changes the delivered data in the middle of the event and raise sends it; seen is what the
  // callback recorded before the change, answer is what came back to the sender.
  struct Case {
    const char* what;
    std::function<void(int32_t, void*)> act;
    std::function<void()> raise;
    std::vector<std::string> seen;
    std::string answer;
  };
  std::string answer;
  const pf::ShortcutItem item{"new-game", "New game"};
  const pf::Dictionary request{{"ask", "score"}};
  auto shortcut = [&] { pf::raiseShortcutItem(item, [&](bool handled) { answer = handled ? "YES" : "NO"; }); };
  // A null reply is written as "nil". Otherwise the number of entries comes before the value, so
  // "1 42" also shows that the entry was replaced and none was added.
  auto watch = [&] {
    pf::raiseWatchKitRequest(request, [&](const pf::Dictionary* reply) {
      answer = reply == nullptr ? "nil" : std::to_string(reply->size()) + " " + reply->at("ask");
    });
  };
  // The callbacks answer by changing the data they were given. Setting handled to 1 turns the
  // shortcut's answer from NO to YES. A watch request gets a reply when the dictionary was
  // changed, and a null one when it was left as it came.
  const Case cases[] = {
      {"settings", nullptr, [] { pf::raiseUserNotificationSettings({7}); }, {"111 types 7"}, ""},
      {"shortcut not taken", nullptr, shortcut, {"113 new-game"}, "NO"},
      {"shortcut taken", [](int32_t, void* data) { static_cast<qmoShortcutItemInfo*>(data)->handled = 1; }, shortcut,
       {"113 new-game"}, "YES"},
      {"watch unchanged", nullptr, watch, {"112 ask=score"}, "nil"},
      {"watch answered",
       [](int32_t, void* data) { (*static_cast<pf::Dictionary*>(data))["ask"] = "42"; }, watch, {"112 ask=score"},
       "1 42"},
  };
  launch();
  take({111, 112, 113});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gSeen.clear();
    answer.clear();
    // A row without an act stores an empty function here, which also switches off the act of the
    // row before.
    gAct = c.act;
    c.raise();
    drain();
    EXPECT_EQ(gSeen, c.seen);
    EXPECT_EQ(answer, c.answer);
  }
}

TEST_F(AppEventsTest, MemoryWarningQueuesOrLeavesAFlag) {
  struct Case {
    bool listened;
    const char* setting;  // iPhoneErrorOnMemoryWarning, null: absent
    std::vector<Queued> queued;
    uint8_t flag;
  };
  // A listener gets an event without data and the flag stays 0. With no listener the flag is
  // raised when the setting is absent, 0 or 1, and stays down when it is 2.
  const Case cases[] = {
      {true, "2", {{QMO_DEVICE_DEVICE, 16, std::nullopt}}, 0},
      {false, nullptr, {}, 1},
      {false, "0", {}, 1},
      {false, "1", {}, 1},
      {false, "2", {}, 0},
  };
  launch();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting != nullptr ? c.setting : "absent");
    quillon::test::ConfigSettings settings;
    if (c.setting != nullptr) settings.set("iPhoneErrorOnMemoryWarning", c.setting);
    // Lowered before each row, so that the value checked at the end was produced by this row's
    // warning.
    g_qmoIPhoneGlobals.memoryWarning.store(0);
    // Rows that do not listen rely on queued() having ended the registration made in an earlier
    // row.
    if (c.listened) listen(QMO_DEVICE_DEVICE, 16);
    pf::raiseLifeCycleEvent(pf::kEventMemoryWarning);
    drain();
    EXPECT_EQ(queued(), c.queued);
    EXPECT_EQ(g_qmoIPhoneGlobals.memoryWarning.load(), c.flag);
  }
}

TEST_F(AppEventsTest, BatteryStateQueuesTheChargerState) {
  struct Case {
    int32_t state;
    std::vector<Queued> queued;
  };
  // The first row sets a known state, whatever an earlier test left; a state that does
  // not change (only the level moves) queues nothing.
  const Case cases[] = {
      {pf::kBatteryUnknown, {}},
      {pf::kBatteryCharging, {{QMO_DEVICE_DEVICE, 20, 1u}}},
      {pf::kBatteryCharging, {}},
      {pf::kBatteryUnplugged, {{QMO_DEVICE_DEVICE, 20, 0u}}},
      {pf::kBatteryUnplugged, {}},
      {pf::kBatteryFull, {}},
      {pf::kBatteryCharging, {{QMO_DEVICE_DEVICE, 20, 1u}}},
      {pf::kBatteryUnknown, {}},
  };
  launch();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // Registered again in each row because queued() unregisters everything; without it the rows
    // expecting an empty queue would pass for the wrong reason.
    listen(QMO_DEVICE_DEVICE, 20);
    pf::UIDevice::currentDevice().changeBattery(c.state, 0.5f);
    drain();
    EXPECT_EQ(queued(), c.queued);
  }
}

TEST_F(AppEventsTest, OrientationChangesQueueOnlyWhenTheStatusBarTurned) {
  qmoAppDelegate& d = launch();
  struct Case {
    int32_t statusBar;
    size_t queued;
  };
  // The rows build on one another. The first portrait counts as a turn after the launch, the
  // second changes nothing and queues nothing, and the same holds for the landscape pair.
  const Case cases[] = {{pf::kOrientationPortrait, 1},
                        {pf::kOrientationPortrait, 0},
                        {pf::kOrientationLandscapeLeft, 1},
                        {pf::kOrientationLandscapeLeft, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statusBar);
    listen(QMO_DEVICE_SURFACE, 2);
    // The status bar has to be turned before the delegate is told, as its orientation is what
    // decides whether an event is queued.
    app().setStatusBarOrientationAnimated(c.statusBar, false);
    d.deviceOrientationChanged();
    EXPECT_EQ(queued().size(), c.queued);
    EXPECT_TRUE(d.window()->isKeyWindow());
  }
}

TEST_F(AppEventsTest, MailResultSetsTheStatusWordAndDismissesTheComposer) {
  struct Case {
    int32_t result;
    int32_t status;
  };
  const Case cases[] = {{pf::kMailComposeResultCancelled, 3},
                        {pf::kMailComposeResultSaved, 2},
                        {pf::kMailComposeResultSent, 2},
                        {pf::kMailComposeResultFailed, 3}};
  qmoAppDelegate& d = launch();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    auto composer = std::make_shared<pf::MailComposeViewController>();
    composer->setMailComposeDelegate(&d);
    // Set to 1, a value no row expects, so that a 2 or 3 afterwards must come from the composer's
    // result.
    gEmailStatus.store(1);
    d.m_MainViewController()->presentViewControllerAnimatedCompletion(composer, false, nullptr);
    drain();
    // Makes sure the composer is really up; otherwise the null check at the end would hold without
    // any dismissal.
    ASSERT_EQ(d.m_MainViewController()->presentedViewController(), composer.get());
    composer->finishWithResult(c.result, c.result == pf::kMailComposeResultFailed ? "offline" : "");
    drain();
    EXPECT_EQ(gEmailStatus.load(), c.status);
    EXPECT_EQ(d.m_MainViewController()->presentedViewController(), nullptr);
  }
}

TEST_F(AppEventsTest, LaunchItemsAreHandedOutUntilReleased) {
  pf::LaunchOptions options;
  options.localNotification = std::make_shared<pf::LocalNotification>(pf::LocalNotification{"local", {}});
  options.remoteNotification = std::make_shared<pf::Dictionary>(pf::Dictionary{{"k", "v"}});
  struct Case {
    const pf::LaunchOptions* options;
    int32_t started;
  };
  // The launch without options runs first and must show nothing kept; the second hands out what
  // the options carried.
  for (const Case& c : {Case{nullptr, 0}, Case{&options, 1}}) {
    SCOPED_TRACE(c.started);
    // Releasing the notifications leaves this mark alone, so it is lowered by hand before each
    // launch.
    g_qmoIPhoneGlobals.launchedByRemote.store(0);
    launch(c.options);
    EXPECT_EQ(qmoEdkAppStartedWithNotification(), c.started);
    EXPECT_STREQ(qmoEdkAppGetRemoteNotificationToken(), "");
    // These shared pointers are held across the releases below on purpose. The comparison with the
    // options' pointers shows that the very same objects are handed out, not copies.
    std::shared_ptr<const pf::LocalNotification> local = qmoEdkAppGetInitialLocalNotification();
    std::shared_ptr<const pf::Dictionary> remote = qmoEdkAppGetInitialRemoteNotification();
    EXPECT_EQ(local, c.options != nullptr ? options.localNotification : nullptr);
    EXPECT_EQ(remote, c.options != nullptr ? options.remoteNotification : nullptr);
    qmoEdkAppReleaseInitialLocalNotification();
    qmoEdkAppReleaseInitialRemoteNotification();
    EXPECT_EQ(qmoEdkAppGetInitialLocalNotification(), nullptr);
    EXPECT_EQ(qmoEdkAppGetInitialRemoteNotification(), nullptr);
    EXPECT_EQ(qmoEdkAppStartedWithNotification(), c.started);  // never cleared
    if (local) {
      EXPECT_EQ(local->alertBody, "local");  // what was taken outlives the release
    }
    delegate.reset();
  }
}

// An extension takes and releases the kept notification on its thread while the UI
// thread stores new ones from notification actions.
TEST_F(AppEventsTest, KeptNotificationIsSafeAcrossThreads) {
  qmoAppDelegate& d = launch();
  std::atomic<bool> stop{false};
  // Takes and releases as fast as it can. The shared pointer n keeps its notification alive while
  // it is read, even if the other thread replaces the kept one in between; finding nothing is
  // allowed, as a release may have come just before.
  std::thread extension([&stop] {
    while (!stop.load()) {
      if (std::shared_ptr<const pf::LocalNotification> n = qmoEdkAppGetInitialLocalNotification()) {
        // Each stored text begins with "note ", so a damaged or half-replaced notification would
        // fail here.
        EXPECT_EQ(n->alertBody.substr(0, 5), "note ");
      }
      qmoEdkAppReleaseInitialLocalNotification();
    }
  });
  // This thread plays the UI thread and calls the delegate directly, so the 2000 stores overlap
  // with the other thread's loop instead of waiting for a drain.
  for (int i = 0; i < 2000; ++i)
    d.applicationHandleActionWithIdentifierForLocalNotificationCompletionHandler(
        app(), "a", pf::LocalNotification{"note " + std::to_string(i), {}}, [] {});
  // The flag must be set before the join, or the loop would never end; the join in turn must come
  // before stop, which the thread uses by reference, goes out of scope.
  stop.store(true);
  extension.join();
}

}  // namespace
