// Input scripts: reading, bad lines, and runs in virtual time and from the command line.
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/notifications/notifications.h"
#include "platform/reachability/reachability.h"
#include "platform/script/script.h"
#include "platform/view/compositor.h"
#include "tests/runloop/ui_fixture.h"
#include "tests/support/hostile_json.h"
#include "tests/support/test_support.h"

namespace {

using namespace quillon::platform;

struct BadLineCase {
  const char* text;
  int line;
  const char* message;
};

TEST(ScriptReader, RejectsAMalformedLineWithItsNumber) {
  const BadLineCase cases[] = {
      {"jump 3\n", 1, "unknown command"},
      {"# fine\n\nwait 10\nwait\n", 4, "\"wait\" takes 1 arguments"},
      {"wait -5\n", 1, "needs a number of milliseconds"},
      {"wait 10ms\n", 1, "needs a number of milliseconds"},
      {"touch 1 pressed 10 10\n", 1, "the phase is one of"},
      {"touch 1 began 10\n", 1, "takes 4 to 5 arguments"},
      {"touch 1 began ten 10\n", 1, "the point is two numbers"},
      {"touch 1 began 10 10 -1\n", 1, "the force is a number from 0"},
      {"key 65 sideways\n", 1, "a key goes down or up"},
      {"text hello\n", 1, "needs a string in double quotes"},
      {"text \"open\n", 1, "string not closed"},
      {"text \"a\\n\"\n", 1, "unknown escape in a string"},
      {"text \"a\"b\n", 1, "no blank after a string"},
      {"button\n", 1, "takes 1 arguments"},
      {"button -1\n", 1, "needs a button index or a title"},
      {"prompt \"x\" enter\n", 1, "only \"return\" may follow the text"},
      {"lifecycle sleep\n", 1, "the event is one of"},
      {"orientation 7\n", 1, "the orientation is 0 to 6"},
      {"battery charging 101\n", 1, "the level is a percentage"},
      {"reach 0x100000000\n", 1, "the flags are a number"},
      {"\"wait\" 1\n", 1, "a command is a word"},
      {"return now\n", 1, "takes 0 arguments"},
      {"picker first\n", 1, "needs an item number, cancel or dismiss"},
      {"picker -1\n", 1, "needs an item number, cancel or dismiss"},
      {"waitpicker\n", 1, "takes 1 arguments"},
      {"waitframe 0\n", 1, "needs a frame number from 1"},
      {"waitframe first\n", 1, "needs a frame number from 1"},
      {"waitframe 1 2\n", 1, "takes 0 to 1 arguments"},
      {"push\n", 1, "takes 1 arguments"},
      {"push {}\n", 1, "needs the payload in double quotes"},
      {"push \"{\\\"aps\\\": \"\n", 1, "the payload is no JSON table, or nests too deeply"},
      {"push \"not json\"\n", 1, "the payload is no JSON table, or nests too deeply"},
      {"push \"[1]\"\n", 1, "the payload is no JSON table, or nests too deeply"},
      {"notifysettings\n", 1, "takes 1 arguments"},
      {"notifysettings deny\n", 1, "the answer is grant or refuse"},
      {"notifysettings \"refuse\"\n", 1, "the answer is grant or refuse"},
      {"notifyopen 1\n", 1, "takes 0 arguments"},
  };
  for (const auto& c : cases) {
    Script script;
    ScriptError error;
    EXPECT_FALSE(script.parse(c.text, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_NE(error.message.find(c.message), std::string::npos) << c.text << " -> " << error.message;
    EXPECT_EQ(script.size(), 0u);
  }
}

TEST(ScriptReader, ReadsEveryCommandOfAGoodScript) {
  const char* text =
      "# every command once\n"
      "wait 0\n advance 10\n"
      "touch 1 began 1.5 2 0.25\ntouch 1 ended 1.5 2\n"
      "key 13 down\ntext \"say \\\"hi\\\" \\\\ bye\"\nreturn\n"
      "button 0\nbutton \"OK\"\nprompt \"abc\" return\nprompt \"\"\n"
      "waitalert 0\nalerttimeout 0\nlifecycle memory\nreach 0x2\norientation 3\n"
      "battery full 100\nurl \"demo://x\"\r\n"
      "waitpicker 0\npicker 2\npicker cancel\npicker dismiss\nsocial \"login cancel\"\n"
      "waitframe\nwaitframe 12\n"
      "push \"{\\\"aps\\\": {\\\"alert\\\": \\\"Hi\\\"}}\"\npush \"{}\"\n"
      "notifysettings refuse\nnotifysettings grant\nnotifyopen\n";
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse(text, &error)) << error.line << ": " << error.message;
  EXPECT_EQ(script.size(), 30u);
  Script missing;
  EXPECT_FALSE(missing.load("/nonexistent/quillon.script", &error));
  EXPECT_EQ(error.line, 0);
}

// A push payload is read as the system reads one: nested past the bound it is malformed,
// and the script does not load.
TEST(ScriptReader, APushPayloadBeyondTheJSONBoundIsMalformed) {
  for (const auto& c : quillon::test::hostileJSON()) {
    Script script;
    ScriptError error;
    EXPECT_EQ(script.parse("wait 0\npush \"{\\\"data\\\": " + c.text + "}\"\n", &error), c.withinBound) << c.what;
    if (!c.withinBound) {
      EXPECT_EQ(error.line, 2) << c.what;
      EXPECT_NE(error.message.find("nests too deeply"), std::string::npos) << error.message;
    }
  }
}

class ScriptRunTest : public quillon::test::WindowFixture {
 protected:
  // Runs the script on a thread of its own while this (UI) thread runs the loop.
  bool runScript(const Script& script) {
    std::atomic<bool> finished{false}, ok{false};
    std::thread runner([&] {
      ok.store(script.run());
      finished.store(true);
      RunLoop::main().post([] {});  // wakes the loop to look at `finished`
    });
    // No time-out here: the script itself moves the virtual clock.
    RunLoop::main().runUntil([&] { return finished.load(); }, kWaitForever);
    runner.join();
    drain();
    return ok.load();
  }
};

struct MemoryDelegate : UIApplicationDelegate {
  int warnings = 0;
  std::string url;
  void applicationDidReceiveMemoryWarning(UIApplication&) override { ++warnings; }
  bool applicationOpenURLSourceApplicationAnnotation(UIApplication&, const std::string& u, const std::string&,
                                                    const void*) override {
    url = u;
    return true;
  }
};

TEST_F(ScriptRunTest, AGoodScriptRunsToTheEndInVirtualTime) {
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  MemoryDelegate delegate;
  UIApplication::sharedApplication().setDelegate(&delegate);
  // The first prompt, which a tap brings up, is answered by the script; the second one
  // only by its time-out of a minute.
  std::vector<std::string> answers;
  auto ask = [&](const char* title) {
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(title, "", UIAlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler(nullptr);
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler("Cancel", UIAlertActionStyle::Cancel,
                                                                [&answers](UIAlertAction&) { answers.push_back("cancel"); }));
    UIAlertController* raw = alert.get();  // the alert owns the handler: no owning capture
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler("OK", UIAlertActionStyle::Default, [&answers, raw](UIAlertAction&) {
      answers.push_back("ok " + raw->textFields()[0]->text());
    }));
    root->presentViewControllerAnimatedCompletion(alert, false, nullptr);
  };
  struct Touchable : UIView {
    using UIView::UIView;
    std::vector<TouchPhase> phases;
    std::function<void()> onTap;
    void touchesBegan(const std::vector<UITouch>& t) override { phases.push_back(t[0].phase); }
    void touchesEnded(const std::vector<UITouch>& t) override {
      phases.push_back(t[0].phase);
      onTap();
    }
  };
  auto pad = std::make_shared<Touchable>(Rect{{0, 0}, {100, 100}});
  pad->onTap = [&] { ask("first"); };
  root->view()->addSubview(pad);
  const uint64_t start = clockNowMs();

  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("touch 5 began 50 50\n"
                           "touch 5 ended 50 50\n"
                           "waitalert 1000\n"
                           "prompt \"Grace\"\n"
                           "button \"OK\"\n"
                           "alerttimeout 60000\n"
                           "lifecycle memory\n"
                           "url \"demo://after\"\n"
                           "reach 0\n",
                           &error))
      << error.message;
  EXPECT_TRUE(runScript(script));
  EXPECT_EQ(pad->phases, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Ended}));
  EXPECT_EQ(answers, std::vector<std::string>{"ok Grace"});
  EXPECT_EQ(delegate.warnings, 1);
  EXPECT_EQ(delegate.url, "demo://after");
  EXPECT_EQ(reachabilityFlags(), 0u);
  EXPECT_EQ(alertTimeout(), 60000u);

  ask("second");
  drain();
  Script later;
  ASSERT_TRUE(later.parse("advance 60000\nwait 0\n", &error));
  EXPECT_TRUE(runScript(later));
  EXPECT_TRUE(pump([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers.back(), "cancel");
  EXPECT_GE(clockNowMs() - start, 60000u);
  EXPECT_NE(log.text().find("alert: \"second\" unanswered after 60000 ms: pressing \"Cancel\""), std::string::npos);
  reachabilitySetFlags(kReachabilityReachable);
  UIApplication::sharedApplication().setDelegate(nullptr);
}

// Nothing has the focus: a key is dropped and said so, as text is.
TEST_F(ScriptRunTest, KeysAndTextWithNoFirstResponderAreDroppedAndLogged) {
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("key 13 down\nkey 13 up\ntext \"hi\"\n", &error)) << error.message;
  ASSERT_EQ(UIResponder::firstResponder(), nullptr);
  EXPECT_TRUE(runScript(script));
  const std::string text = log.text();
  size_t keys = 0;
  for (size_t at = text.find("input: a key with no first responder was dropped"); at != std::string::npos;
       at = text.find("input: a key with no first responder was dropped", at + 1))
    ++keys;
  EXPECT_EQ(keys, 2u) << text;
  EXPECT_NE(text.find("input: text with no first responder was dropped"), std::string::npos) << text;
}

// "waitframe" holds the script until the running program has shown its first frame;
// "waitframe n" until the screen has composited frame n. The keys (which nothing
// receives) mark in the log how far the script has gone.
TEST_F(ScriptRunTest, WaitFrameHoldsTheScriptUntilTheProgramsFirstFrameOrFrameN) {
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  Compositor& screen = Compositor::main();
  ASSERT_EQ(screen.programFrameCount(), 0u);  // no program runs in this process
  const uint64_t frameN = screen.frameCount() + 2;
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("waitframe\nkey 1 down\nwaitframe " + std::to_string(frameN) + "\nkey 2 down\n", &error))
      << error.message;
  auto keysLogged = [&log] {
    size_t n = 0;
    const std::string text = log.text();
    for (size_t at = text.find("input: a key with no"); at != std::string::npos; at = text.find("input: a key with no", at + 1))
      ++n;
    return n;
  };
  std::atomic<bool> finished{false};
  std::thread runner([&] {
    EXPECT_TRUE(script.run());
    finished.store(true);
    RunLoop::main().post([] {});
  });
  // A minute later with nothing shown, the script still waits.
  clockAdvanceMs(60000);
  drain();
  EXPECT_EQ(keysLogged(), 0u);
  screen.noteProgramFrame();
  EXPECT_TRUE(pump([&] { return keysLogged() == 1; }));
  screen.composite();
  drain();
  EXPECT_EQ(keysLogged(), 1u);  // one frame short of n
  screen.composite();
  EXPECT_TRUE(pump([&] { return finished.load(); }));
  runner.join();
  drain();
  EXPECT_EQ(keysLogged(), 2u);
}

struct QuietDelegate : UIApplicationDelegate {};

TEST(ScriptFromCommandLine, UIApplicationMainRunsTheNamedScriptUntilItTerminates) {
  quillon::test::LogCapture log;
  const std::string path = std::string(::testing::TempDir()) + "quillon_good.script";
  std::ofstream(path) << "# ends the application\nlifecycle background\nlifecycle terminate\n";
  registerApplicationDelegateClass("QuietDelegate", [] { return std::unique_ptr<UIApplicationDelegate>(new QuietDelegate); });
  std::string arg0 = "demo", flag = "--script";
  char* argv[] = {arg0.data(), flag.data(), const_cast<char*>(path.c_str()), nullptr};
  EXPECT_EQ(UIApplicationMain(3, argv, nullptr, "QuietDelegate"), 0);
  EXPECT_EQ(UIApplication::sharedApplication().applicationState(), kApplicationBackground);
  EXPECT_NE(log.text().find("script: done"), std::string::npos);
  UIApplication::sharedApplication().resetForTest();

  const std::string bad = std::string(::testing::TempDir()) + "quillon_bad.script";
  std::ofstream(bad) << "wait 1\nlifecycle nap\n";
  char* badArgv[] = {arg0.data(), flag.data(), const_cast<char*>(bad.c_str()), nullptr};
  EXPECT_FALSE(startScriptFromArguments(3, badArgv));
  EXPECT_NE(log.text().find("script " + bad + ": line 2: \"lifecycle\": the event is one of"), std::string::npos);
  EXPECT_FALSE(startScriptFromArguments(1, badArgv));  // no script named
}

struct NotificationDelegate : UIApplicationDelegate {
  std::vector<Dictionary> remote;
  std::vector<std::string> local;
  std::vector<uint32_t> settings;
  void applicationDidReceiveRemoteNotification(UIApplication&, const Dictionary& userInfo) override {
    remote.push_back(userInfo);
  }
  void applicationDidReceiveLocalNotification(UIApplication&, const LocalNotification& note) override {
    local.push_back(note.alertBody);
  }
  void applicationDidRegisterUserNotificationSettings(UIApplication&, const UserNotificationSettings& s) override {
    settings.push_back(s.types);
  }
};

// "push" hands the application a remote notification; "notifysettings refuse" answers
// the next registration with no types; "notifyopen" opens the notification that fired
// while the application was not active, and says so when there is none.
TEST_F(ScriptRunTest, NotificationCommandsReachTheApplication) {
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  NotificationScheduler& scheduler = NotificationScheduler::shared();
  scheduler.reset();
  NotificationDelegate delegate;
  UIApplication::sharedApplication().setDelegate(&delegate);
  LocalNotification note;
  note.alertBody = "while inactive";
  scheduler.scheduleLocalNotification(note);
  drain();
  ASSERT_EQ(scheduler.notificationCentre().size(), 1u);
  Script script;
  ScriptError error;
  ASSERT_TRUE(script.parse("push \"{\\\"aps\\\": {\\\"alert\\\": \\\"Hi\\\"}, \\\"name\\\": \\\"n1\\\"}\"\n"
                           "notifysettings refuse\nnotifyopen\nnotifyopen\n",
                           &error))
      << error.message;
  EXPECT_TRUE(runScript(script));
  ASSERT_EQ(delegate.remote.size(), 1u);
  EXPECT_EQ(userInfoValue(delegate.remote[0], "name"), "n1");
  EXPECT_EQ(userInfoValue(delegate.remote[0], "aps"), nlohmann::json({{"alert", "Hi"}}));
  EXPECT_EQ(delegate.local, std::vector<std::string>{"while inactive"});
  EXPECT_EQ(UIApplication::sharedApplication().applicationState(), kApplicationActive);
  EXPECT_NE(log.text().find("input: no notification in the notification centre to open"), std::string::npos);
  scheduler.registerUserNotificationSettings(7, {});
  scheduler.registerUserNotificationSettings(7, {});
  drain();
  EXPECT_EQ(delegate.settings, (std::vector<uint32_t>{0, 7}));
  scheduler.reset();
}

}  // namespace
