// The error dialog: its buttons on both alert kinds, one dialog at a time, and termination.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/debug/debug.h"
#include "app/shell/shell.h"
#include "app/shell/shell_platform.h"
#include "tests/shell/dialog_fixture.h"

namespace {

namespace pf = quillon::platform;
using quillon::test::DialogFixture;
using quillon::test::HandedTask;

// The full title of the dialog, compared exactly with the alert and with the log line. A change to
// the version or number in the dialog's title has to be made here too.
constexpr const char* kTitle = "Error (Quillon v8.4.0 [475431])";

// The alert controller on screen, if any.
pf::UIAlertController* shownController(qmoAppDelegate& d) {
  // Walks the chain of presented controllers from the main one. With the older alert view no alert
  // controller is found and the result is null, which the button test uses to tell the two kinds
  // apart.
  for (pf::UIViewController* c = d.m_MainViewController(); c != nullptr; c = c->presentedViewController())
    if (auto* alert = dynamic_cast<pf::UIAlertController*>(c)) return alert;
  return nullptr;
}

class ErrorDialog : public DialogFixture {
 protected:
  // The dialog call blocks the application thread while `answer` runs on this one, the UI thread,
  // once ask() has seen the alert. Only the pointer `text` is copied, so the string must outlive
  // the call; the tests pass literals.
  uint32_t error(int32_t type, const char* text, const std::function<void()>& answer) {
    return ask<uint32_t>([=] { return qmoDebugDisplayError_platform(type, text, 0); }, answer);
  }
  // The closure holds its own copy of the title, so it does not depend on the argument's lifetime.
  static std::function<void()> press(const std::string& title) {
    return [title] { EXPECT_TRUE(pf::alertPressButtonTitled(title)) << title; };
  }
};

struct ButtonsCase {
  const char* systemVersion;
  int32_t type;
  std::vector<std::string> buttons;  // in the order shown
};

// Opens one dialog per button, since a press ends the dialog: 1 + 2 + 3 for each alert kind, 12 in
// all.
TEST_F(ErrorDialog, EachButtonOfEachMessageTypeAnswersOnBothAlertKinds) {
  const ButtonsCase cases[] = {
      {"9.3", QMO_MESSAGE_CONTINUE, {"Continue"}},
      {"9.3", QMO_MESSAGE_CONTINUE_STOP, {"Stop", "Continue"}},
      {"9.3", QMO_MESSAGE_CONTINUE_STOP_IGNORE, {"Ignore", "Stop", "Continue"}},
      {"7.1", QMO_MESSAGE_CONTINUE, {"Continue"}},
      {"7.1", QMO_MESSAGE_CONTINUE_STOP, {"Continue", "Stop"}},
      {"7.1", QMO_MESSAGE_CONTINUE_STOP_IGNORE, {"Continue", "Stop", "Ignore"}},
  };
  // The answer goes with the title, not the position: for the Continue/Stop type, "Stop" is shown
  // first on 9.3 and second on 7.1, yet answers 1 on both.
  const std::map<std::string, uint32_t> answerOf = {{"Continue", 0}, {"Stop", 1}, {"Ignore", 2}};
  std::string launched;
  for (const ButtonsCase& c : cases) {
    // The cases are grouped by version, so the shell is launched only twice. The application
    // thread is ended before the delegate goes.
    if (launched != c.systemVersion) {
      app.reset();
      delegate.reset();
      launch(c.systemVersion);
      launched = c.systemVersion;
    }
    for (const std::string& button : c.buttons) {
      const std::string what = std::string(c.systemVersion) + " type " + std::to_string(c.type) + " " + button;
      quillon::test::LogCapture log;
      const uint32_t answer = error(c.type, "broken", [&] {
        std::string title;
        std::vector<std::string> buttons;
        // A failure here leaves only the closure, not the test; the dialog then stays unanswered.
        ASSERT_TRUE(pf::alertTopInfo(&title, &buttons));
        EXPECT_EQ(title, kTitle) << what;
        EXPECT_EQ(buttons, c.buttons) << what;
        EXPECT_EQ(shownController(*delegate) != nullptr, launched == "9.3") << what;
        EXPECT_TRUE(pf::alertPressButtonTitled(button));
      });
      EXPECT_EQ(answer, answerOf.at(button)) << what;
      EXPECT_NE(log.text().find(std::string("alert: shown \"") + kTitle + "\" \"broken\""), std::string::npos) << what;
      EXPECT_EQ(delegate->m_IsTextInput(), 0) << what;
      // The job can return before the alert has left the screen. Without this wait the next ask()
      // could take the old alert for its own.
      pump([] { return !alertShown(); });
    }
  }
}

TEST_F(ErrorDialog, ControllerActionsHaveTheirStyles) {
  launch();
  error(QMO_MESSAGE_CONTINUE_STOP_IGNORE, "styled", [&] {
    pf::UIAlertController* alert = shownController(*delegate);
    ASSERT_NE(alert, nullptr);
    ASSERT_EQ(alert->actions().size(), 3u);
    EXPECT_EQ(alert->actions()[0]->style(), pf::UIAlertActionStyle::Default);
    EXPECT_EQ(alert->actions()[1]->style(), pf::UIAlertActionStyle::Destructive);
    EXPECT_EQ(alert->actions()[2]->style(), pf::UIAlertActionStyle::Cancel);
    EXPECT_EQ(alert->message(), "styled");
    // The job returns only once the dialog has been answered, so the checks come before this
    // press.
    pf::alertPressButtonTitled("Continue");
  });
}

TEST_F(ErrorDialog, AnUnexpectedAlertViewIndexAnswersStop) {
  launch("7.1");
  // The delegate is called directly with an index beyond the single button. That ends the dialog
  // with 1, but nothing has dismissed the alert.
  EXPECT_EQ(error(QMO_MESSAGE_CONTINUE, "odd", [&] { delegate->alertViewClickedButtonAtIndex(nullptr, 7); }), 1u);
  EXPECT_TRUE(pf::alertPressButton(0));  // the alert itself is still up
}

// The keyboard's coming and going ends a text prompt, never an error dialog.
TEST_F(ErrorDialog, TheKeyboardDoesNotEndAnErrorDialog) {
  launch();
  // No button answers 9, so a value that was never written shows up in the check below.
  uint32_t answer = 9;
  const HandedTask asking =
      app->start([&] { answer = qmoDebugDisplayError_platform(QMO_MESSAGE_CONTINUE_STOP, "still here", 0); });
  EXPECT_TRUE(pump(alertShown));
  pf::Notification hidden;
  hidden.name = pf::kKeyboardDidHideNotification;
  pf::NotificationCenter::defaultCenter().postNotification(hidden);
  pf::Notification away;
  away.name = pf::kKeyboardDidChangeFrameNotification;
  away.frameEnd = {{0, 568}, {320, 216}};
  pf::NotificationCenter::defaultCenter().postNotification(away);
  // Gives the loop and the asking thread time to react, so that a dialog wrongly ended by either
  // notification would be seen as done below.
  for (int i = 0; i < 50; ++i) pf::RunLoop::main().runOnce(1);
  EXPECT_FALSE(asking.done());
  EXPECT_FALSE(quillon::shell::dialogIsFinished());
  pf::alertPressButtonTitled("Stop");
  EXPECT_TRUE(pump([&] { return asking.done(); }));
  EXPECT_EQ(answer, 1u);
}

TEST_F(ErrorDialog, EachDialogStartsWithAClearedAnswer) {
  launch();
  EXPECT_EQ(error(QMO_MESSAGE_CONTINUE_STOP_IGNORE, "first", press("Ignore")), 2u);
  // Ended by termination without a button: the answer of the first is not taken over.
  EXPECT_EQ(error(QMO_MESSAGE_CONTINUE_STOP_IGNORE, "second", [] { g_terminating.store(1); }), 0u);
}

TEST_F(ErrorDialog, TerminationAnswersContinue) {
  launch();
  g_terminating.store(1);
  uint32_t answer = 9;
  // Started by hand, as ask() would expect an alert and none comes here.
  const HandedTask late =
      app->start([&] { answer = qmoDebugDisplayError_platform(QMO_MESSAGE_CONTINUE_STOP, "late", 0); });
  EXPECT_TRUE(pump([&] { return late.done(); }));
  EXPECT_EQ(answer, 0u);
  EXPECT_EQ(pf::alertShownCount(), 0u);  // nothing was shown
}

// Runs on a thread of its own, so it takes the global lock itself, which AppThread does for its
// jobs. `result` points to a local of the test.
uint64_t secondDialog(void* result) {
  *static_cast<uint32_t*>(result) = quillon::test::locked(
      [] { return qmoDebugDisplayError_platform(QMO_MESSAGE_CONTINUE_STOP_IGNORE, "second", 0); });
  return 0;
}

// A second thread's dialog waits until the first has been answered.
TEST_F(ErrorDialog, OneDialogAtATime) {
  launch();
  uint32_t first = 9, second = 9;
  const HandedTask dialogs = app->start([&] {
    const qmoThreadHandle other = qmoThreadCreate(&secondDialog, &second, nullptr, quillon::test::kBodyStack, nullptr);
    first = qmoDebugDisplayError_platform(QMO_MESSAGE_CONTINUE_STOP_IGNORE, "first", 0);
    // The job ends only after the second dialog too, so one done() covers both answers.
    qmoThreadJoin(other, nullptr);
  });
  // Each is answered by its text: "first" with Stop, "second" with Ignore.
  for (int n = 0; n < 2; ++n) {
    ASSERT_TRUE(pump(alertShown));
    // Turns the loop long enough for a second alert to appear if the dialogs did not exclude each
    // other.
    for (int i = 0; i < 50; ++i) pf::RunLoop::main().runOnce(1);
    EXPECT_EQ(pf::alertShownCount(), 1u);
    pf::UIAlertController* alert = shownController(*delegate);
    ASSERT_NE(alert, nullptr);
    // Choosing by text keeps the test independent of which thread gets its dialog up first.
    EXPECT_TRUE(pf::alertPressButtonTitled(alert->message() == "first" ? "Stop" : "Ignore"));
    pump([] { return !alertShown(); });
  }
  EXPECT_TRUE(pump([&] { return dialogs.done(); }));
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
}

// A thread that cannot yield gets Continue at once, the error going to the log.
TEST_F(ErrorDialog, ThreadsThatCannotYieldLogTheErrorAndContinue) {
  launch();
  quillon::test::LogCapture log;
  // Waiting here would stop the very thread whose loop has to run for the alert to be answered.
  EXPECT_EQ(qmoDebugDisplayError_platform(QMO_MESSAGE_CONTINUE_STOP, "on the UI thread", 0), 0u);
  uint32_t answer = 9;
  // A plain std::thread, not created through qmoThreadCreate; it also passes a null text, which
  // must be accepted.
  std::thread plain([&] { answer = qmoDebugDisplayError_platform(QMO_MESSAGE_CONTINUE_STOP, nullptr, 0); });
  plain.join();
  EXPECT_EQ(answer, 0u);
  EXPECT_EQ(pf::alertShownCount(), 0u);
  EXPECT_NE(log.text().find("on the UI thread"), std::string::npos);
}

}  // namespace
