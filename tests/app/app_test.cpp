// The stand-in's application object: life-cycle and outside events reaching the delegate on the UI thread.
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sandbox/sandbox.h"
#include "tests/runloop/ui_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace quillon::platform;

// What the delegate heard, in order, and on which thread.
std::mutex gMutex;
std::vector<std::string> gCalls;
// The driver thread in runApplication waits for this flag, so it is set only after "launch" has
// been recorded.
std::atomic<bool> gLaunched{false};
// Counts the delegate calls and posted blocks that ran on a thread other than the UI thread. It is
// atomic because it would be raised from exactly those threads.
std::atomic<int> gOffUIThread{0};
// The options need no lock: the launch writes them on the thread inside UIApplicationMain, and the
// test body reads them on that same thread after the main has returned.
LaunchOptions gSeenOptions;
bool gHadOptions = false;

// Each entry goes through here, the delegate's calls as well as the markers that tests post to the
// UI loop. A call on the wrong thread is still recorded, so the order can be compared even when
// the thread count is not 0.
void record(const std::string& call) {
  if (!RunLoop::main().isUIThread()) gOffUIThread.fetch_add(1);
  std::lock_guard<std::mutex> lock(gMutex);
  gCalls.push_back(call);
}

// Returns a copy, so a test can search and cut the list without holding the lock.
std::vector<std::string> calls() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCalls;
}

// Writes each call down as a word, followed by the detail worth comparing. The numbers are the
// application state at the moment of the call: 0 is active, 1 inactive and 2 background, as the
// table of steps below shows.
struct RecordingDelegate : UIApplicationDelegate {
  bool applicationDidFinishLaunchingWithOptions(UIApplication&, const LaunchOptions* options) override {
    gHadOptions = options != nullptr;
    // The options are copied because the test looks at them after the application has ended.
    if (options != nullptr) gSeenOptions = *options;
    record("launch");
    // This must stay after the record above. The driver starts raising events as soon as it sees
    // the flag, and "launch" has to be the first entry.
    gLaunched.store(true);
    return true;
  }
  void applicationWillResignActive(UIApplication& app) override {
    // Reads 0 and not 1: the delegate hears of the resign while the application still counts as
    // active.
    record("resign " + std::to_string(app.applicationState()));
  }
  void applicationDidBecomeActive(UIApplication& app) override { record("active " + std::to_string(app.applicationState())); }
  void applicationDidEnterBackground(UIApplication& app) override {
    record("background " + std::to_string(app.applicationState()));
  }
  void applicationWillEnterForeground(UIApplication&) override { record("foreground"); }
  void applicationWillTerminate(UIApplication&) override { record("terminate"); }
  void applicationDidReceiveMemoryWarning(UIApplication&) override { record("memory"); }
  bool applicationOpenURLSourceApplicationAnnotation(UIApplication&, const std::string& url, const std::string&,
                                                    const void*) override {
    record("url " + url);
    return true;
  }
  void applicationDidReceiveLocalNotification(UIApplication&, const LocalNotification& n) override {
    record("local " + n.alertBody);
  }
  void applicationDidReceiveRemoteNotification(UIApplication&, const Dictionary& info) override {
    // The text is taken from the "aps" entry, so a remote notification raised in a test has to
    // carry one.
    record("remote " + info.at("aps"));
  }
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(UIApplication&, const std::string& token) override {
    record("token " + token);
  }
  void applicationDidFailToRegisterForRemoteNotificationsWithError(UIApplication&, const std::string& error) override {
    record("token failed " + error);
  }
  void applicationPerformActionForShortcutItemCompletionHandler(UIApplication&, const ShortcutItem& item,
                                                                std::function<void(bool)> done) override {
    record("shortcut " + item.type);
    // Answers true for the type "new" and false for others, which lets a test see both answers
    // arrive at the caller's handler.
    done(item.type == "new");
  }
};

class ApplicationTest : public ::testing::Test {
 protected:
  // Brings the shared application, the UI loop and the recorded globals back to their start. It
  // can be run again in the middle of a test, which the table test does before each case.
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(gMutex);
      gCalls.clear();
    }
    gLaunched.store(false);
    gOffUIThread.store(0);
    gHadOptions = false;
    gSeenOptions = {};
    UIApplication::sharedApplication().resetForTest();
    // Blocks left in the loop by an earlier run would otherwise be run by the next application and
    // add to its calls.
    RunLoop::main().discardPending();
    registerApplicationDelegateClass("RecordingDelegate",
                                     [] { return std::unique_ptr<UIApplicationDelegate>(new RecordingDelegate); });
    // Has to be set before UIApplicationMain, since the launch reads it. The last argument
    // replaces a value already in the environment.
    setenv("QUILLON_DATA", (std::string(::testing::TempDir()) + "quillon_app_test").c_str(), 1);
  }
  void TearDown() override { unsetenv("QUILLON_DATA"); }

  // Runs the application on this thread while `drive` runs on another, after the launch.
  int runApplication(const std::function<void()>& drive) {
    std::thread driver([&] {
      while (!gLaunched.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      drive();
    });
    char name[] = "app_test";
    char* argv[] = {name, nullptr};
    const int rc = UIApplicationMain(1, argv, nullptr, "RecordingDelegate");
    // The driver uses `drive` and this frame by reference, so it must have finished before the
    // function returns.
    driver.join();
    return rc;
  }
};

TEST_F(ApplicationTest, ALifeCycleSequenceReachesTheDelegateInOrderOnTheUIThread) {
  const int rc = runApplication([] {
    for (int32_t e : {kEventResignActive, kEventEnterBackground, kEventMemoryWarning, kEventEnterForeground,
                      kEventBecomeActive, kEventResignActive, kEventTerminate})
      raiseLifeCycleEvent(e);
  });
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(gHadOptions);
  // The first "active 0" belongs to the launch, not to a raised event. "resign 0" is heard before
  // the state changes, "background 2" after.
  EXPECT_EQ(calls(), (std::vector<std::string>{"launch", "active 0", "resign 0", "background 2", "memory", "foreground",
                                               "active 0", "resign 0", "terminate"}));
  EXPECT_EQ(gOffUIThread.load(), 0);
  EXPECT_EQ(UIApplication::sharedApplication().delegate(), nullptr);
  // The sandbox was chosen at launch, under $QUILLON_DATA.
  EXPECT_EQ(Sandbox::current().documentsPath(), std::string(::testing::TempDir()) + "quillon_app_test/Documents");
  EXPECT_STREQ(getenv("HOME"), (std::string(::testing::TempDir()) + "quillon_app_test").c_str());
}

// A step that skips a state the device always passes through goes through it: to the
// background by way of a resign, from the background to active by way of the
// foreground. A step towards the state the application is in changes nothing.
TEST_F(ApplicationTest, ALifeCycleStepPassesThroughTheStatesBetween) {
  struct Case {
    // Only names the case in the trace; the events in `before` are what bring the application to
    // that state.
    const char* from;
    std::vector<int32_t> before;  // from the active state after the launch
    int32_t step;
    std::vector<std::string> heard;  // the step's delegate calls, then the state it leaves
    const char* logged;              // null: nothing
  };
  const std::vector<int32_t> inactive{kEventResignActive};
  const std::vector<int32_t> background{kEventResignActive, kEventEnterBackground};
  const Case cases[] = {
      {"active", {}, kEventResignActive, {"resign 0", "state 1"}, nullptr},
      {"inactive", inactive, kEventResignActive, {"state 1"}, "platform: no resign: the application is not active"},
      {"background", background, kEventResignActive, {"state 2"}, "platform: no resign: the application is not active"},
      {"active", {}, kEventBecomeActive, {"state 0"}, "platform: no become-active: the application is active already"},
      {"inactive", inactive, kEventBecomeActive, {"active 0", "state 0"}, nullptr},
      {"background", background, kEventBecomeActive, {"foreground", "active 0", "state 0"}, nullptr},
      {"active", {}, kEventEnterBackground, {"resign 0", "background 2", "state 2"}, nullptr},
      {"inactive", inactive, kEventEnterBackground, {"background 2", "state 2"}, nullptr},
      {"background", background, kEventEnterBackground, {"state 2"},
       "platform: no enter-background: the application is in the background already"},
      {"active", {}, kEventEnterForeground, {"state 0"},
       "platform: no enter-foreground: the application is not in the background"},
      {"inactive", inactive, kEventEnterForeground, {"state 1"},
       "platform: no enter-foreground: the application is not in the background"},
      {"background", background, kEventEnterForeground, {"foreground", "state 1"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("from ") + c.from + ", event " + std::to_string(c.step));
    // Without this the launch flag would still be set from the case before, and the driver would
    // raise its events ahead of the new launch.
    SetUp();
    // Made anew for each case, so a message logged by one case cannot satisfy the next.
    quillon::test::LogCapture log;
    const int rc = runApplication([&c] {
      for (int32_t e : c.before) raiseLifeCycleEvent(e);
      // Marks where the preparation ends. This and the state entry below rely on the loop handling
      // posted blocks and raised events in the order they were queued.
      RunLoop::main().post([] { record("step"); });
      raiseLifeCycleEvent(c.step);
      // Reads the state on the UI thread, after the step and before the terminate.
      RunLoop::main().post([] { record("state " + std::to_string(UIApplication::sharedApplication().applicationState())); });
      raiseLifeCycleEvent(kEventTerminate);
    });
    EXPECT_EQ(rc, 0);
    std::vector<std::string> heard = calls();
    const auto step = std::find(heard.begin(), heard.end(), "step");
    // Stops here if the marker is missing, since the erase below steps one past it.
    ASSERT_NE(step, heard.end());
    // Cuts everything up to and including the marker. For the inactive case with become-active,
    // "launch, active 0, resign 0, step, active 0, state 0, terminate" becomes "active 0, state 0,
    // terminate".
    heard.erase(heard.begin(), step + 1);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "terminate");
    heard.pop_back();
    // The terminate adds no call but its own, even from the active state: there the list ends in
    // "state 0", with no resign after it.
    EXPECT_EQ(heard, c.heard);
    // The log covers the whole run, so a null entry also demands that the preparation and the
    // terminate were not refused.
    if (c.logged != nullptr)
      EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    else
      EXPECT_EQ(log.text().find("platform: no "), std::string::npos) << log.text();
  }
}

TEST_F(ApplicationTest, LaunchOptionsAndOutsideRequestsReachTheDelegate) {
  LaunchOptions options;
  options.url = "demo://start";
  options.remoteNotification = std::make_shared<Dictionary>(Dictionary{{"aps", "hello"}});
  options.shortcutItem = std::make_shared<ShortcutItem>(ShortcutItem{"new", "New game"});
  // Must come before the main runs, because the options are handed over at the launch.
  setNextLaunchOptions(options);
  // Starts at -1, so a handler that was never called differs from one that was told false (0) or
  // true (1).
  std::atomic<int> handled{-1}, ignored{-1};
  const int rc = runApplication([&] {
    raiseOpenURL("demo://level/2", "com.example.source");
    raiseLocalNotification({"Your turn", {}});
    raiseRemoteNotification({{"aps", "ping"}});
    // Five bytes show the grouping: lower-case hex with a space after the fourth byte, "<0102abcd
    // ef>".
    raisePushToken({0x01, 0x02, 0xab, 0xcd, 0xef});
    raisePushTokenFailure("no network");
    raiseShortcutItem({"new", "New"}, [&](bool h) { handled.store(h); });
    raiseShortcutItem({"other", "Other"}, [&](bool h) { ignored.store(h); });
    raiseLifeCycleEvent(kEventTerminate);
  });
  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(gHadOptions);
  EXPECT_EQ(gSeenOptions.url, "demo://start");
  ASSERT_TRUE(gSeenOptions.remoteNotification);
  EXPECT_EQ(gSeenOptions.remoteNotification->at("aps"), "hello");
  ASSERT_TRUE(gSeenOptions.shortcutItem);
  EXPECT_EQ(gSeenOptions.shortcutItem->title, "New game");
  // Left unset above, so it must arrive empty.
  EXPECT_FALSE(gSeenOptions.localNotification);
  EXPECT_EQ(calls(), (std::vector<std::string>{"launch", "active 0", "url demo://level/2", "local Your turn",
                                               "remote ping", "token <0102abcd ef>", "token failed no network",
                                               "shortcut new", "shortcut other", "terminate"}));
  EXPECT_EQ(handled.load(), 1);
  EXPECT_EQ(ignored.load(), 0);
}

// Calls the main directly, because runApplication's driver would wait for a launch that never
// comes.
TEST_F(ApplicationTest, AnUnknownDelegateClassEndsTheMainAtOnce) {
  quillon::test::LogCapture log;
  char name[] = "app_test";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(UIApplicationMain(1, argv, nullptr, "NoSuchDelegate"), 1);
  EXPECT_NE(log.text().find("no application delegate class named NoSuchDelegate"), std::string::npos);
}

TEST(Application, TheIdleTimerRestartsWhenItIsEnabledAgain) {
  UIApplication& app = UIApplication::sharedApplication();
  app.resetForTest();
  app.setIdleTimerDisabled(true);
  app.setIdleTimerDisabled(false);
  // The timer is enabled already, so this second call is no change and the count stays at 1.
  app.setIdleTimerDisabled(false);
  EXPECT_EQ(app.idleTimerRestarts(), 1u);
  // The refused value leaves the portrait orientation in place.
  app.setStatusBarOrientationAnimated(9, false);  // no such orientation
  EXPECT_EQ(app.statusBarOrientation(), kOrientationPortrait);
  app.resetForTest();
}

}  // namespace
