// The error display: dialogs, their answers and the error callback, across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/callbacks/callbacks.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/memory/memory.h"
#include "core/thread/thread.h"
#include "core/timer/timer.h"
#include "tests/shell/dialog_fixture.h"
#include "tests/support/test_support.h"

namespace {

namespace pf = quillon::platform;
using quillon::test::HandedTask;

constexpr const char* kTitle = "Error (Quillon v8.4.0 [475431])";

// A dialog as the user saw it.
struct Dialog {
  std::string title;
  std::string text;
  std::vector<std::string> buttons;
};

// What the error callback saw, and how it answers. Written on the application thread.
struct Recorder {
  std::vector<const void*> notified;
  int32_t lastCallback = 1;
  std::function<void()> duringCallback;
};

Recorder& rec() {
  static Recorder r;
  return r;
}

// The error display with the real dialog: the test's thread is the UI thread that
// answers it, and the errors are reported on the application thread.
class ErrorDisplay : public quillon::test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    rec() = Recorder{};
    launch();
  }
  void TearDown() override {
    onApp([] {
      qmoDebugUnRegister(QMO_DEBUG_CALLBACK_ERROR, &errorCallback);
      qmoCallbacksUnRegister(QMO_DEVICE_VIDEO, 3, 0, &videoCallback, nullptr);
    });
    DialogFixture::TearDown();
  }
  static int32_t errorCallback(void* systemData, void*) {
    rec().notified.push_back(systemData);
    if (rec().duringCallback) rec().duringCallback();
    return rec().lastCallback;
  }
  // Runs job on the application thread and waits for it, answering no dialog.
  void onApp(const std::function<void()>& job) {
    const HandedTask running = app->start(job);
    ASSERT_TRUE(pump([&] { return running.done(); }));
  }
  void registerErrorCallback(bool on) {
    onApp([on] {
      if (on)
        qmoDebugRegister(QMO_DEBUG_CALLBACK_ERROR, &errorCallback, nullptr);
      else
        qmoDebugUnRegister(QMO_DEBUG_CALLBACK_ERROR, &errorCallback);
    });
  }
  static void setMode(uint32_t mode) { g_qmoDebugGlobals.errorMode.store(mode); }

  // The dialog on screen.
  Dialog shown() {
    Dialog d;
    pf::alertTopInfo(&d.title, &d.buttons);
    for (pf::UIViewController* c = delegate->m_MainViewController(); c != nullptr; c = c->presentedViewController())
      if (auto* alert = dynamic_cast<pf::UIAlertController*>(c)) d.text = alert->message();
    return d;
  }
  // Reports an error with `report` on the application thread (or, appThread false, on
  // a thread without a thread record) and answers a dialog, if one comes, with the
  // button titled `button`; the dialogs seen are added to `dialogs`.
  int32_t report(bool appThread, const std::function<int32_t()>& report, const std::string& button,
                 std::vector<Dialog>& dialogs) {
    std::atomic<int32_t> result{-1};
    std::atomic<bool> done{false};
    std::thread other;
    std::optional<HandedTask> asked;
    if (appThread)
      asked.emplace(app->start([&] { result.store(report()); }));
    else
      other = std::thread([&] {
        result.store(report());
        done.store(true);
      });
    const auto finished = [&] { return appThread ? asked->done() : done.load(); };
    EXPECT_TRUE(pump([&] { return finished() || alertShown(); }));
    if (!finished()) {
      dialogs.push_back(shown());
      EXPECT_TRUE(pf::alertPressButtonTitled(button)) << button;
      EXPECT_TRUE(pump(finished));
    }
    if (other.joinable()) other.join();
    pump([] { return !alertShown(); });
    return result.load();
  }

  static std::atomic<int> videoCalls;
  static std::function<void()> duringDialog;
  static int32_t videoCallback(void*, void*) {
    if (duringDialog) duringDialog();
    videoCalls.fetch_add(1);
    return 0;
  }
  // Has `during` run on the application thread while its dialog waits: it is handed
  // over as an event that the waiting thread's yields deliver.
  void whileShown(std::function<void()> during) {
    duringDialog = std::move(during);
    videoCalls.store(0);
    onApp([] { qmoCallbacksRegister(QMO_DEVICE_VIDEO, 3, 0, &videoCallback, nullptr, 0); });
  }
  static void deliverDuringDialog() {
    qmoCallbacksEnqueue(QMO_DEVICE_VIDEO, 0, nullptr, 0, nullptr, 0, nullptr, nullptr);
    EXPECT_TRUE(pump([] { return videoCalls.load() > 0; }));
  }
};

std::atomic<int> ErrorDisplay::videoCalls{0};
std::function<void()> ErrorDisplay::duringDialog;

TEST_F(ErrorDisplay, DecisionTable) {
  constexpr bool kApp = true, kOther = false;
  const struct {
    const char* what;
    bool appThread;
    bool registered;
    int32_t lastCallback;
    uint32_t mode;
    const char* button;
    int32_t result;
    bool notified, dialog, logged;
  } cases[] = {
      {"no callback, ignore", kApp, false, 0, QMO_DEBUG_ERROR_IGNORE, "", 0, false, false, false},
      // The callback hears every report of its thread, also one the mode would not show.
      {"callback in ignore mode", kApp, true, 1, QMO_DEBUG_ERROR_IGNORE, "", 0, true, false, false},
      {"callback returns 0: swallowed", kApp, true, 0, QMO_DEBUG_ERROR_DIALOG, "Stop", 0, true, false, false},
      {"swallowed before exit", kApp, true, 0, QMO_DEBUG_ERROR_EXIT, "", 0, true, false, false},
      {"callback returns 1: dialog", kApp, true, 1, QMO_DEBUG_ERROR_DIALOG, "Stop", 1, true, true, false},
      {"no callback, dialog Ignore", kApp, false, 0, QMO_DEBUG_ERROR_DIALOG, "Ignore", 2, false, true, false},
      // A thread that cannot wait for a dialog has the error logged and continues.
      {"other thread: no callback", kOther, true, 0, QMO_DEBUG_ERROR_DIALOG, "Stop", 0, false, false, true},
      {"other thread, ignore", kOther, true, 0, QMO_DEBUG_ERROR_IGNORE, "Ignore", 0, false, false, false},
  };
  for (const auto& c : cases) {
    rec().notified.clear();
    rec().lastCallback = c.lastCallback;
    registerErrorCallback(c.registered);
    setMode(c.mode);
    quillon::test::LogCapture log;
    std::vector<Dialog> dialogs;
    const int32_t result =
        report(c.appThread, [] { return qmoDebugErrorShow(QMO_MESSAGE_CONTINUE_STOP_IGNORE, "broken"); }, c.button, dialogs);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(rec().notified.size(), c.notified ? 1u : 0u) << c.what;
    ASSERT_EQ(dialogs.size(), c.dialog ? 1u : 0u) << c.what;
    if (c.dialog) {
      EXPECT_EQ(dialogs[0].title, kTitle) << c.what;
      EXPECT_EQ(dialogs[0].text, "broken") << c.what;
      EXPECT_EQ(dialogs[0].buttons, (std::vector<std::string>{"Ignore", "Stop", "Continue"})) << c.what;
    }
    EXPECT_EQ(("\n" + log.text()).find("\nbroken\n") != std::string::npos, c.logged) << c.what;
    EXPECT_EQ(g_qmoDebugGlobals.showing.load(), 0) << c.what;
  }
}

// An assertion is never shown, nor handed to the error callback, nor logged: in every
// error mode, of every message type, with a text or none, on the application thread and
// on another, it returns 0 (Continue) and the run goes on.
TEST_F(ErrorDisplay, AssertionsAreNeverShown) {
  rec().lastCallback = 1;  // the callback would let an error through to its dialog
  registerErrorCallback(true);
  for (const uint32_t mode : {QMO_DEBUG_ERROR_IGNORE, QMO_DEBUG_ERROR_DIALOG, QMO_DEBUG_ERROR_EXIT})
    for (const qmoMessageType type : {QMO_MESSAGE_CONTINUE, QMO_MESSAGE_CONTINUE_STOP, QMO_MESSAGE_CONTINUE_STOP_IGNORE})
      for (const char* text : {"assertion", static_cast<const char*>(nullptr)})
        for (const bool appThread : {true, false}) {
          SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(type) + (text != nullptr ? " text" : " null") +
                       (appThread ? " app thread" : " other thread"));
          rec().notified.clear();
          setMode(mode);
          quillon::test::LogCapture log;
          std::vector<Dialog> dialogs;
          EXPECT_EQ(report(appThread, [type, text] { return qmoDebugAssertShow(type, text); }, "Stop", dialogs),
                    QMO_ERROR_SHOW_CONTINUE);
          EXPECT_TRUE(dialogs.empty());
          EXPECT_TRUE(rec().notified.empty());
          EXPECT_EQ(log.text().find("assertion"), std::string::npos) << log.text();
          EXPECT_EQ(log.text().find("<null text pointer>"), std::string::npos) << log.text();
        }
}

// Id 0 is never raised: not while an error is reported in any mode, nor when id 1 is
// raised beside it, nor when nothing is registered for id 1.
TEST_F(ErrorDisplay, IdZeroIsTakenAndNeverRaised) {
  static std::atomic<int> zeroCalls{0};
  static const qmoCallback zero = [](void*, void*) -> int32_t {
    zeroCalls.fetch_add(1);
    return 0;
  };
  onApp([] { ASSERT_EQ(qmoDebugRegister(0, zero, nullptr), QMO_SUCCESS); });
  for (const bool withIdOne : {false, true}) {
    for (const uint32_t mode : {QMO_DEBUG_ERROR_IGNORE, QMO_DEBUG_ERROR_DIALOG}) {
      SCOPED_TRACE(std::to_string(mode) + (withIdOne ? " with id 1" : ""));
      rec().notified.clear();
      rec().lastCallback = 0;  // id 1 swallows the error: no dialog
      registerErrorCallback(withIdOne);
      setMode(mode);
      std::vector<Dialog> dialogs;
      report(true, [] { return qmoDebugErrorShow(QMO_MESSAGE_CONTINUE_STOP_IGNORE, "broken"); }, "Ignore", dialogs);
      if (withIdOne && mode == QMO_DEBUG_ERROR_DIALOG) {
        EXPECT_EQ(rec().notified.size(), 1u) << "id 1 was raised";
      }
      EXPECT_EQ(zeroCalls.load(), 0);
    }
  }
  onApp([] { qmoDebugUnRegister(0, zero); });
}

TEST_F(ErrorDisplay, ErrorsRaisedWhileOneIsShownReturnAtOnce) {
  setMode(QMO_DEBUG_ERROR_DIALOG);
  registerErrorCallback(true);
  std::vector<int32_t> nested;  // application thread
  whileShown([&] {
    nested.push_back(qmoDebugErrorShow(QMO_MESSAGE_CONTINUE_STOP_IGNORE, "inner"));
    nested.push_back(NyDebugErrorShow("inner %d", 2));
  });
  rec().duringCallback = [&] { nested.push_back(qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "from the callback")); };
  std::atomic<int32_t> result{-1};
  const HandedTask outer = app->start([&] { result.store(qmoDebugErrorShow(QMO_MESSAGE_CONTINUE_STOP, "outer")); });
  ASSERT_TRUE(pump(alertShown));
  deliverDuringDialog();
  EXPECT_EQ(pf::alertShownCount(), 1u);
  EXPECT_EQ(shown().text, "outer");
  EXPECT_TRUE(pf::alertPressButtonTitled("Stop"));
  ASSERT_TRUE(pump([&] { return outer.done(); }));
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(nested, (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(rec().notified.size(), 1u);

  // Once it is over the next error is shown again.
  duringDialog = nullptr;
  rec().duringCallback = nullptr;
  std::vector<Dialog> dialogs;
  EXPECT_EQ(report(true, [] { return qmoDebugErrorShow(QMO_MESSAGE_CONTINUE_STOP, "again"); }, "Stop", dialogs), 1);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].text, "again");
}

TEST_F(ErrorDisplay, ANullTextIsShownAsSuchAndReachesTheCallbackAsNull) {
  setMode(QMO_DEBUG_ERROR_DIALOG);
  registerErrorCallback(true);
  std::vector<Dialog> dialogs;
  EXPECT_EQ(report(true, [] { return qmoDebugErrorShow(QMO_MESSAGE_CONTINUE_STOP_IGNORE, nullptr); }, "Continue", dialogs),
            0);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].text, "<null text pointer>");
  EXPECT_EQ(dialogs[0].buttons, (std::vector<std::string>{"Ignore", "Stop", "Continue"}));
  EXPECT_EQ(rec().notified, (std::vector<const void*>{nullptr}));

  static const char* const text = "seen by the callback";
  report(true, [] { return qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, text); }, "Continue", dialogs);
  EXPECT_EQ(rec().notified.back(), text);
}

TEST_F(ErrorDisplay, FormattedErrorsAlwaysUseMessageTypeZero) {
  setMode(QMO_DEBUG_ERROR_DIALOG);
  std::vector<Dialog> dialogs;
  EXPECT_EQ(report(true, [] { return NyDebugErrorShow(""); }, "Continue", dialogs), 0);
  EXPECT_EQ(report(true, [] { return NyDebugErrorShow(nullptr); }, "Continue", dialogs), 0);
  EXPECT_EQ(report(true, [] { return NyDebugErrorShow("heap %d of %s", 3, "eight"); }, "Continue", dialogs), 0);
  report(true, [] { return NyDebugErrorShow("%s", std::string(3000, 'y').c_str()); }, "Continue", dialogs);
  ASSERT_EQ(dialogs.size(), 4u);
  const std::vector<std::string> texts = {"Error", "Error", "heap 3 of eight", std::string(2046, 'y')};
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(dialogs[i].text, texts[i]);
    EXPECT_EQ(dialogs[i].buttons, std::vector<std::string>{"Continue"});  // message type 0
  }
}

// A formatted error raised while another is on screen must not overwrite its text.
TEST_F(ErrorDisplay, EachFormattedErrorHasItsOwnBuffer) {
  setMode(QMO_DEBUG_ERROR_DIALOG);
  registerErrorCallback(true);
  static std::atomic<const char*> firstText{nullptr};
  firstText.store(nullptr);
  rec().duringCallback = [] {
    if (firstText.load() == nullptr) firstText.store(static_cast<const char*>(rec().notified.back()));
  };
  whileShown([] {
    NyDebugErrorShow("second error %d", 2);
    std::thread t([] { NyDebugErrorShow("error on thread %d", 3); });
    t.join();
  });
  const HandedTask first = app->start([] { NyDebugErrorShow("first error %d", 1); });
  ASSERT_TRUE(pump(alertShown));
  deliverDuringDialog();
  ASSERT_NE(firstText.load(), nullptr);
  EXPECT_STREQ(firstText.load(), "first error 1");  // the text the dialog still shows
  EXPECT_EQ(shown().text, "first error 1");
  pf::alertPressButtonTitled("Continue");
  ASSERT_TRUE(pump([&] { return first.done(); }));
}

// Only one caller at a time is past the guard, whichever threads report errors; those
// that cannot wait for a dialog continue at once.
TEST_F(ErrorDisplay, TheShowingGuardAdmitsOneCallerAtATime) {
  setMode(QMO_DEBUG_ERROR_DIALOG);
  std::atomic<int> nonZero{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int n = 0; n < 200; ++n)
        if (qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "busy") != 0) nonZero.fetch_add(1);
    });
  // Meanwhile the application thread's errors are shown, one dialog at a time.
  size_t most = 0, shownDialogs = 0;
  const HandedTask errors = app->start([] {
    for (int n = 0; n < 5; ++n) qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "busy");
  });
  while (pump([&] { return errors.done() || alertShown(); }) && !errors.done()) {
    if (!alertShown()) continue;
    most = std::max(most, pf::alertShownCount());
    ++shownDialogs;
    pf::alertPressButtonTitled("Continue");
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(nonZero.load(), 0);
  EXPECT_EQ(most, shownDialogs > 0 ? 1u : 0u);
  EXPECT_EQ(g_qmoDebugGlobals.showing.load(), 0);
}

// Error mode 2 ends the process with status 1 once no callback swallowed the error,
// on the application thread and on any other thread. No dialog is involved: the test's
// thread is the main application thread here.
class ErrorDisplayExit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FIBRE | QMO_MODULE_THREADCORE | QMO_MODULE_DEBUG | QMO_MODULE_CALLBACKS),
              QMO_SUCCESS);
    ASSERT_NE(qmoThreadGetCurrent_internal(), nullptr);
  }
  void TearDown() override {
    qmoDebugUnRegister(QMO_DEBUG_CALLBACK_ERROR, &keepGoing);
    qmoThreadMainAppThreadDone();
    qmoDeviceTerminate(0xFFFFFFFFu);
  }
  static int32_t keepGoing(void*, void*) { return 1; }
};

TEST_F(ErrorDisplayExit, ExitModeEndsTheProcessWithStatusOne) {
  g_qmoDebugGlobals.errorMode.store(QMO_DEBUG_ERROR_EXIT);
  qmoDebugRegister(QMO_DEBUG_CALLBACK_ERROR, &keepGoing, nullptr);
  EXPECT_EXIT(qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "fatal"), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        std::thread t([] { qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "fatal"); });
        t.join();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(NyDebugErrorShow("fatal %d", 7), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(pf::alertShownCount(), 0u);
}

TEST(ErrorDisplayTitle, IsTheRuntimeName) { EXPECT_STREQ(qmoDebugGetErrorTitle(0), "Error (Quillon v8.4.0 [475431])"); }

// debug.h: the thread showing an error yields while the dialog waits: its timer fires
// meanwhile, on that thread, and the dialog then gives its answer.
std::atomic<int> gTimerFired{0};
std::atomic<bool> gTimerElsewhere{false};
std::atomic<std::thread::id> gShowingThread{};
int32_t onTimer(void*, void*) {
  if (std::this_thread::get_id() != gShowingThread.load()) gTimerElsewhere.store(true);
  gTimerFired.fetch_add(1);
  return 0;
}

TEST_F(ErrorDisplay, TimersRunOnTheShowingThreadWhileTheDialogWaits) {
  setMode(QMO_DEBUG_ERROR_DIALOG);
  gTimerFired.store(0);
  gTimerElsewhere.store(false);
  std::atomic<int32_t> result{-1};
  const HandedTask outer = app->start([&] {
    gShowingThread.store(std::this_thread::get_id());
    EXPECT_EQ(qmoTimerSetTimer(50, &onTimer, nullptr), QMO_SUCCESS);
    result.store(qmoDebugErrorShow(QMO_MESSAGE_CONTINUE_STOP, "waiting"));
  });
  ASSERT_TRUE(pump(alertShown));
  EXPECT_TRUE(pump([] { return gTimerFired.load() > 0; })) << "the timer fired while the dialog waited";
  EXPECT_EQ(pf::alertShownCount(), 1u);
  EXPECT_TRUE(pf::alertPressButtonTitled("Stop"));
  ASSERT_TRUE(pump([&] { return outer.done(); }));
  EXPECT_EQ(result.load(), int32_t(QMO_ERROR_SHOW_STOP));
  EXPECT_EQ(gTimerFired.load(), 1);
  EXPECT_FALSE(gTimerElsewhere.load());
}

// debug.h: while an error is being reported, another report returns 0 at once and is
// neither shown nor logged nor handed to the error callback: from a callback the
// reporting thread runs while its dialog waits, and from a thread the runtime did not
// start (which, with no report under way, would log its text).
TEST_F(ErrorDisplay, AReportWhileAnotherIsUnderWayReturnsZeroShowingAndLoggingNothing) {
  setMode(QMO_DEBUG_ERROR_DIALOG);
  registerErrorCallback(true);
  rec().lastCallback = 1;  // let the outer error through to its dialog
  std::vector<int32_t> answers;  // application thread
  whileShown([&] { answers.push_back(qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "inner")); });
  quillon::test::LogCapture log;
  std::atomic<int32_t> result{-1};
  const HandedTask outer = app->start([&] { result.store(qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "outer")); });
  ASSERT_TRUE(pump(alertShown));
  deliverDuringDialog();
  int32_t elsewhere = -1;
  std::thread other([&] { elsewhere = qmoDebugErrorShow(QMO_MESSAGE_CONTINUE_STOP, "from another thread"); });
  other.join();
  EXPECT_EQ(elsewhere, 0);
  EXPECT_EQ(pf::alertShownCount(), 1u);
  EXPECT_TRUE(pf::alertPressButtonTitled("Continue"));
  ASSERT_TRUE(pump([&] { return outer.done(); }));
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(answers, (std::vector<int32_t>{0}));
  EXPECT_EQ(rec().notified.size(), 1u) << "only the outer error reached the callback";
  EXPECT_EQ(log.text().find("inner"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("from another thread"), std::string::npos) << log.text();
  duringDialog = nullptr;
}

}  // namespace
