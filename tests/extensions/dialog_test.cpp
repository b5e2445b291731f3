// The alert box through its entries: the buttons shown, the presses that come back at
// the yield, the records refused on both system paths, a second alert while one is
// up: dropped from version 8, stacked on version 7, and the turn its log line comes on.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "extensions/dialog/dialog.h"
#include "platform/log/log.h"
#include "tests/support/entry_answers.h"
#include "tests/support/extension_harness.h"
#include "tests/support/test_support.h"

namespace {

struct DialogFns {
  const char* (*GetErrorString)();
  int32_t (*GetError)();
  qmoResult (*Register)(int32_t, qmoCallback, void*);
  qmoResult (*UnRegister)(int32_t, qmoCallback);
  qmoResult (*AlertBox)(const qmoDialogAlertInfo*);
  int32_t (*IsOpen)();
  qmoResult (*Close)(int32_t);
};
static_assert(sizeof(DialogFns) == 8 * QMO_DIALOG_SLOTS);

struct Presses {
  std::vector<qmoDialogButtonResult> seen;
  static int32_t callback(void* data, void* user) noexcept {
    static_cast<Presses*>(user)->seen.push_back(*static_cast<qmoDialogButtonResult*>(data));
    return 0;
  }
};

class Dialog : public quillon::test::ExtensionHarness {
 protected:
  void SetUp() override {
    ExtensionHarness::SetUp();
    t = fetch<DialogFns>(&qmoDialogRegisterExt, "qmoDialog");
    ASSERT_EQ(call(t.Register, 0, &Presses::callback, static_cast<void*>(&presses)), QMO_SUCCESS);
  }
  DialogFns t{};
  Presses presses;
};

struct ButtonsCase {
  const char* version;
  const char* b1;
  const char* b2;
  std::vector<std::string> shown;
  int64_t press;
};

TEST_F(Dialog, ShowsTheGivenButtonsAndDeliversThePressAtTheYield) {
  const ButtonsCase cases[] = {
      {"9.3", nullptr, nullptr, {"OK"}, 0},
      {"9.3", nullptr, "Never", {"OK"}, 0},  // button2 only after button1
      {"9.3", "Later", "Never", {"OK", "Later", "Never"}, 2},
      {"7.1", nullptr, "Never", {"OK"}, 0},
      {"7.1", "Later", nullptr, {"OK", "Later"}, 1},
  };
  int32_t id = 40;
  for (const ButtonsCase& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + std::to_string(c.shown.size()));
    setOSVersion(c.version);
    presses.seen.clear();
    const qmoDialogAlertInfo info{"message", "title", "OK", c.b1, c.b2, ++id};
    ASSERT_EQ(call(t.AlertBox, &info), QMO_SUCCESS);
    uiTurns();
    std::string title;
    std::vector<std::string> buttons;
    ASSERT_TRUE(topAlert(&title, &buttons));
    EXPECT_EQ(title, "title");
    EXPECT_EQ(buttons, c.shown);
    ASSERT_TRUE(pressButton(c.press));
    uiTurns();
    EXPECT_TRUE(presses.seen.empty()) << "delivered only at the yield";
    yield(0);
    ASSERT_EQ(presses.seen.size(), 1u);
    EXPECT_EQ(presses.seen[0].id, id);
    EXPECT_EQ(presses.seen[0].button, c.press);
  }
  EXPECT_EQ(call(t.IsOpen), 0);
  EXPECT_EQ(call(t.Close, id), QMO_FAILURE);
  EXPECT_EQ(call(t.GetErrorString), nullptr);
}

// An alert nobody answers is answered at the alert time-out (set to 0 here: at once)
// with its first button, on both system paths and whatever buttons it has: the alerts of
// this extension have no cancel button. The log names the button pressed.
TEST_F(Dialog, AnUnansweredAlertGetsItsFirstButtonAtTheTimeOut) {
  const struct {
    const char* version;
    const char* b1;
    const char* b2;
  } cases[] = {{"9.3", nullptr, nullptr}, {"9.3", "Later", "Never"}, {"7.1", nullptr, nullptr}, {"7.1", "Later", "Never"}};
  int32_t id = 90;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.b1 != nullptr ? ", three buttons" : ", one button"));
    setOSVersion(c.version);
    presses.seen.clear();
    quillon::test::LogCapture log;
    quillon::platform::alertSetTimeout(0);
    const qmoDialogAlertInfo info{"message", "title", "OK", c.b1, c.b2, ++id};
    ASSERT_EQ(call(t.AlertBox, &info), QMO_SUCCESS);
    for (int turn = 0; turn < 1000 && presses.seen.empty(); ++turn) {
      uiTurns(1);
      yield(0);
    }
    quillon::platform::alertSetTimeout(~0ull >> 2);
    ASSERT_EQ(presses.seen.size(), 1u) << "the time-out pressed no button";
    EXPECT_EQ(presses.seen[0].id, id);
    EXPECT_EQ(presses.seen[0].button, 0);
    EXPECT_NE(log.text().find("alert: \"title\" unanswered after 0 ms: pressing \"OK\""), std::string::npos)
        << log.text();
  }
  EXPECT_EQ(call(t.IsOpen), 0);
}

// The alert's texts are UTF-8: titles and buttons with letters beyond ASCII show as
// given on both system paths, and a button is pressed by its UTF-8 title.
TEST_F(Dialog, TextsAreTakenAsUTF8) {
  const char* const title = "Sp\xC3\xA9l \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC";
  const char* const ok = "\xC3\x9C""ber";
  const char* const later = "Sp\xC3\xA4ter \xF0\x9F\x8E\xAE";
  int32_t id = 70;
  for (const char* version : {"9.3", "7.1"}) {
    SCOPED_TRACE(version);
    setOSVersion(version);
    presses.seen.clear();
    const qmoDialogAlertInfo info{"M\xC3\xB6ve", title, ok, later, nullptr, ++id};
    ASSERT_EQ(call(t.AlertBox, &info), QMO_SUCCESS);
    uiTurns();
    std::string shown;
    std::vector<std::string> buttons;
    ASSERT_TRUE(topAlert(&shown, &buttons));
    EXPECT_EQ(shown, title);
    EXPECT_EQ(buttons, (std::vector<std::string>{ok, later}));
    ASSERT_TRUE(fromUI([&] { return quillon::platform::alertPressButtonTitled(later); }));
    uiTurns();
    yield(0);
    ASSERT_EQ(presses.seen.size(), 1u);
    EXPECT_EQ(presses.seen[0].id, id);
    EXPECT_EQ(presses.seen[0].button, 1);
  }
}

// Each button of a three-button alert, on both system paths: the record's button is
// its place in the order the alert gave them.
TEST_F(Dialog, EachPressedButtonComesBackAsItsPlaceInTheGivenOrder) {
  int32_t id = 70;
  for (const char* version : {"9.3", "7.1"})
    for (int64_t press = 0; press < 3; ++press) {
      SCOPED_TRACE(std::string(version) + " button " + std::to_string(press));
      setOSVersion(version);
      presses.seen.clear();
      const qmoDialogAlertInfo info{"message", "title", "First", "Second", "Third", ++id};
      ASSERT_EQ(call(t.AlertBox, &info), QMO_SUCCESS);
      uiTurns();
      std::vector<std::string> buttons;
      ASSERT_TRUE(topAlert(nullptr, &buttons));
      ASSERT_EQ(buttons, (std::vector<std::string>{"First", "Second", "Third"}));
      ASSERT_TRUE(pressButton(press));
      uiTurns();
      yield(0);
      ASSERT_EQ(presses.seen.size(), 1u);
      EXPECT_EQ(presses.seen[0].id, id);
      EXPECT_EQ(presses.seen[0].button, press);
    }
}

// Version 7: an alert view the system cancels leaves the open alerts (and is freed),
// with no event.
TEST_F(Dialog, AnAlertViewTheSystemCancelsIsLetGoWithoutAnEvent) {
  setOSVersion("7.1");
  const qmoDialogAlertInfo info{"message", "title", "OK", "Later", nullptr, 7};
  ASSERT_EQ(call(t.AlertBox, &info), QMO_SUCCESS);
  uiTurns();
  std::weak_ptr<quillon::platform::UIAlertView> shown = fromUI([] {
    std::shared_ptr<quillon::platform::UIAlertView> view;
    for (const auto& v : quillon::platform::UIWindow::keyWindow()->subviews())
      if (auto alert = std::dynamic_pointer_cast<quillon::platform::UIAlertView>(v)) view = alert;
    return view;
  });
  ASSERT_FALSE(shown.expired());
  ASSERT_TRUE(fromUI([] { return quillon::platform::alertCancelBySystem(); }));
  uiTurns();
  yield(0);
  EXPECT_TRUE(presses.seen.empty());
  EXPECT_FALSE(topAlert(nullptr, nullptr));
  EXPECT_TRUE(shown.expired()) << "no longer among the open alerts";
}

TEST_F(Dialog, RefusesWhatCannotBeShownAlikeOnBothSystemPaths) {
  const qmoDialogAlertInfo incomplete[] = {
      {"message", nullptr, "OK", nullptr, nullptr, 1},
      {nullptr, "title", "OK", nullptr, nullptr, 2},
      {"message", "title", nullptr, "Later", nullptr, 3},
  };
  for (const char* version : {"9.3", "7.1"}) {
    SCOPED_TRACE(version);
    setOSVersion(version);
    EXPECT_EQ(call(t.AlertBox, static_cast<const qmoDialogAlertInfo*>(nullptr)), QMO_FAILURE);
    EXPECT_EQ(call(t.GetError), QMO_ERR_PARAM);
    for (const auto& info : incomplete) {
      EXPECT_EQ(call(t.AlertBox, &info), QMO_FAILURE);
      EXPECT_EQ(call(t.GetError), QMO_ERR_PARAM);
      EXPECT_EQ(call(t.GetError), 0) << "read once";
    }
  }
  uiTurns();
  yield(0);
  EXPECT_FALSE(topAlert(nullptr, nullptr));
  EXPECT_TRUE(presses.seen.empty());
  // Empty texts are given texts: such an alert is shown, on both paths.
  for (const char* version : {"9.3", "7.1"}) {
    SCOPED_TRACE(version);
    setOSVersion(version);
    const qmoDialogAlertInfo empty{"", "", "", nullptr, nullptr, 4};
    ASSERT_EQ(call(t.AlertBox, &empty), QMO_SUCCESS);
    EXPECT_EQ(call(t.GetError), 0);
    uiTurns();
    std::string title = "?";
    std::vector<std::string> buttons;
    ASSERT_TRUE(topAlert(&title, &buttons));
    EXPECT_EQ(title, "");
    EXPECT_EQ(buttons, std::vector<std::string>{""});
    ASSERT_TRUE(pressButton(0));
    uiTurns();
    yield(0);
  }
  EXPECT_EQ(presses.seen.size(), 2u);
}

// A second alert asked for while the first is up is answered 0 on both paths: from
// version 8 it is dropped without an event; version 7 shows it over the first, and each
// is answered.
TEST_F(Dialog, ASecondAlertWhileOneIsUp) {
  const struct {
    const char* version;
    std::vector<std::string> shown;  // the alert on top at each press, in turn
    std::vector<int32_t> ids;        // the presses delivered
  } cases[] = {
      {"9.3", {"first"}, {7}},
      {"8.0", {"first"}, {7}},
      {"7.1", {"second", "first"}, {8, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    setOSVersion(c.version);
    presses.seen.clear();
    const qmoDialogAlertInfo first{"m", "first", "OK", nullptr, nullptr, 7}, second{"m", "second", "OK", nullptr, nullptr, 8};
    ASSERT_EQ(call(t.AlertBox, &first), QMO_SUCCESS);
    uiTurns();
    EXPECT_EQ(call(t.AlertBox, &second), QMO_SUCCESS);
    EXPECT_EQ(call(t.GetError), 0);
    uiTurns();
    std::vector<std::string> shown;
    std::string title;
    for (int i = 0; i < 4 && topAlert(&title, nullptr); ++i) {
      shown.push_back(title);
      ASSERT_TRUE(pressButton(0));
      uiTurns();
    }
    EXPECT_EQ(shown, c.shown);
    yield(0);
    std::vector<int32_t> ids;
    for (const qmoDialogButtonResult& r : presses.seen) {
      ids.push_back(r.id);
      EXPECT_EQ(r.button, 0);
    }
    EXPECT_EQ(ids, c.ids);
  }
}

// Two requests before the main queue's turn: the later one is shown, once; the
// controller is presented by the root and dismissed by the press.
TEST_F(Dialog, TwoRequestsBeforeTheMainQueueTurnShowOnlyTheSecond) {
  const qmoDialogAlertInfo first{"m", "first", "OK", nullptr, nullptr, 1}, second{"m", "second", "OK", nullptr, nullptr, 2};
  onUI([&] {  // on the UI thread the entries run at once, inside one turn
    EXPECT_EQ(t.AlertBox(&first), QMO_SUCCESS);
    EXPECT_EQ(t.AlertBox(&second), QMO_SUCCESS);
  });
  uiTurns();
  std::string title;
  ASSERT_TRUE(topAlert(&title, nullptr));
  EXPECT_EQ(title, "second");
  EXPECT_EQ(fromUI([&] { return presentations().presentedCount(); }), 1u);
  ASSERT_TRUE(pressButton(0));
  uiTurns();
  EXPECT_EQ(fromUI([&] { return presentations().dismissedCount(); }), 1u);
  std::weak_ptr<quillon::platform::UIViewController> gone =
      fromUI([&] { return std::weak_ptr(presentations().entries().back().controller); });
  onUI([&] { presentations().releaseDismissed(); });
  uiTurns();
  EXPECT_TRUE(gone.expired()) << "nothing else keeps a dismissed alert";
  yield(0);
  ASSERT_EQ(presses.seen.size(), 1u);
  EXPECT_EQ(presses.seen[0].id, 2);
}

// The alert's line is written when the UI thread builds the alert, on a turn after the
// one that took the request: a line the caller writes right after AlertBox comes before
// it when that turn has not come yet, after it when it has.
TEST_F(Dialog, TheAlertsLineComesOnATurnAfterTheRequest) {
  setOSVersion("9.3");  // the system of a headless run
  const qmoDialogAlertInfo info{"m", "turns", "OK", nullptr, nullptr, 3};
  const auto order = [] {
    std::vector<std::string> lines;
    for (const std::string& line : quillon::platform::logCapturedEntries())
      if (line.starts_with("alert: shown") || line.starts_with("program:")) lines.push_back(line.substr(0, 12));
    return lines;
  };
  for (const bool turnFirst : {false, true}) {
    SCOPED_TRACE(turnFirst ? "the UI thread's turn first" : "the caller first");
    quillon::test::LogCapture log;
    if (turnFirst) {
      ASSERT_EQ(call(t.AlertBox, &info), QMO_SUCCESS);
      uiTurns();
      quillon::platform::logWrite("program: after the alert box");
    } else {
      // The UI thread stays in this turn until the caller's line is written.
      onUI([&] {
        EXPECT_EQ(t.AlertBox(&info), QMO_SUCCESS);
        quillon::platform::logWrite("program: after the alert box");
      });
      uiTurns();
    }
    const std::vector<std::string> expected =
        turnFirst ? std::vector<std::string>{"alert: shown", "program: aft"} : std::vector<std::string>{"program: aft", "alert: shown"};
    EXPECT_EQ(order(), expected) << log.text();
    ASSERT_TRUE(pressButton(0));
    uiTurns();
    yield(0);
  }
}

// The record of the header's example: the message first, then the title, and the
// press of the second button comes back as {7, 1}; on both system paths.
TEST_F(Dialog, TheRecordGivesTheMessageFirstThenTheTitle) {
  for (const char* version : {"9.3", "7.1"}) {
    SCOPED_TRACE(version);
    setOSVersion(version);
    presses.seen.clear();
    const qmoDialogAlertInfo alert = {"Save your game?", "Quit", "Yes", "No", 0, 7};
    ASSERT_EQ(call(t.AlertBox, &alert), QMO_SUCCESS);
    uiTurns();
    std::string title;
    std::vector<std::string> buttons;
    ASSERT_TRUE(topAlert(&title, &buttons));
    EXPECT_EQ(title, "Quit");
    EXPECT_EQ(buttons, (std::vector<std::string>{"Yes", "No"}));
    const std::string message = fromUI([&] {
      for (const auto& v : quillon::platform::UIWindow::keyWindow()->subviews())
        if (auto view = std::dynamic_pointer_cast<quillon::platform::UIAlertView>(v)) return view->message();
      const auto& entries = presentations().entries();
      if (entries.empty()) return std::string("<none>");
      auto controller = std::dynamic_pointer_cast<quillon::platform::UIAlertController>(entries.back().controller);
      return controller ? controller->message() : std::string("<none>");
    });
    EXPECT_EQ(message, "Save your game?");
    EXPECT_EQ(call(t.IsOpen), 0) << "0 with an alert up too";
    ASSERT_TRUE(pressButton(1));
    uiTurns();
    yield(0);
    ASSERT_EQ(presses.seen.size(), 1u);
    EXPECT_EQ(presses.seen[0].id, 7);
    EXPECT_EQ(presses.seen[0].button, 1);
  }
}

// Register refuses an id above the button event's, a null fn and a function registered
// already, and takes a negative id without an error; Close is refused for
// every id; AlertBox runs on the UI thread while the caller waits.
TEST_F(Dialog, RegisterCloseAndTheThreadAlertBoxRunsOn) {
  const qmoCallback other = [](void*, void*) noexcept -> int32_t { return 0; };
  const struct {
    const char* name;
    int32_t id;
    qmoCallback fn;
    qmoResult result;
    int32_t code;
  } registrations[] = {
      {"another id", 1, other, QMO_FAILURE, QMO_ERR_PARAM},
      {"the largest id", INT32_MAX, other, QMO_FAILURE, QMO_ERR_PARAM},
      {"a negative id, taken", -1, other, QMO_SUCCESS, 0},
      {"a null fn", QMO_DIALOG_EVENT_BUTTON, nullptr, QMO_FAILURE, QMO_ERR_PARAM},
      {"again", QMO_DIALOG_EVENT_BUTTON, &Presses::callback, QMO_FAILURE, QMO_ERR_ALREADY_REGISTERED},
      {"a second function", QMO_DIALOG_EVENT_BUTTON, other, QMO_SUCCESS, 0},
  };
  for (const auto& r : registrations) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(call(t.Register, r.id, r.fn, static_cast<void*>(&presses)), r.result);
    EXPECT_EQ(call(t.GetError), r.code);
  }
  // A function registered for a negative id answers 0 and no press ever reaches it.
  Presses negative;
  for (const int32_t id : {-1, INT32_MIN})
    ASSERT_EQ(call(t.Register, id, &Presses::callback, static_cast<void*>(&negative)), QMO_SUCCESS) << id;
  setOSVersion("9.3");
  const qmoDialogAlertInfo info{"message", "title", "OK", nullptr, nullptr, 5};
  ASSERT_EQ(call(t.AlertBox, &info), QMO_SUCCESS);
  uiTurns();
  ASSERT_TRUE(pressButton(0));
  uiTurns();
  yield(0);
  EXPECT_EQ(presses.seen.size(), 1u) << "the button's own registration hears it";
  EXPECT_TRUE(negative.seen.empty());
  EXPECT_EQ(call(t.UnRegister, QMO_DIALOG_EVENT_BUTTON, other), QMO_SUCCESS);
  for (int32_t id : {0, 1, -1, 7, INT32_MAX}) {
    EXPECT_EQ(call(t.Close, id), QMO_FAILURE) << id;
  }
  EXPECT_TRUE(waitsForTheUIThread([&] { call(t.AlertBox, static_cast<const qmoDialogAlertInfo*>(nullptr)); }));
  EXPECT_EQ(call(t.GetError), QMO_ERR_PARAM);
}

// What Register and UnRegister answer and the code GetError gives: a null fn, an id
// above the button event's and a repeat are refused; a negative id is taken as a valid
// one is; a removal fails when none matches, but one with id -1, which removes every
// registration this thread made and answers 0 even when there was none.
TEST_F(Dialog, TheRegistrationsAnswerAsTheCallbackServiceDoes) {
  quillon::test::expectRegistrationAnswers(t.Register, t.UnRegister, QMO_DIALOG_EVENT_BUTTON, 1, t.GetError, nullptr,
                                           true);
  quillon::test::expectRegistrationIdEdges(t.Register, t.UnRegister, 0, t.GetError, false, true);
  EXPECT_EQ(call(t.UnRegister, QMO_DIALOG_EVENT_BUTTON, &Presses::callback), QMO_FAILURE)
      << "SetUp's registration went with id -1";
}

// Across threads: another application thread's registrations are its own; a thread the
// runtime did not start is refused a registration and its removals take every thread's.
TEST_F(Dialog, RegistrationsOfEachThreadAreItsOwn) {
  expectRegistrationsOfEachThread({t.Register, t.UnRegister, QMO_DIALOG_EVENT_BUTTON, t.GetError});
}

// On a thread the runtime did not start each form of removal (fn, NULL, id -1) takes the
// registrations it names of every thread: the main thread's and another application
// thread's, which holds its own until the removal has been made.
struct Holder {
  const DialogFns* t;
  std::atomic<int> registered{0}, removed{0}, goneThere{0};
};
int32_t held(void*, void*) { return 0; }

TEST_F(Dialog, ARemovalOnAThreadTheRuntimeDidNotStartTakesEveryThreadsRegistrations) {
  const struct {
    const char* form;
    int32_t id;
    qmoCallback fn;
  } removals[] = {{"fn", QMO_DIALOG_EVENT_BUTTON, &held}, {"NULL", QMO_DIALOG_EVENT_BUTTON, nullptr}, {"id -1", -1, nullptr}};
  for (const auto& r : removals) {
    SCOPED_TRACE(r.form);
    Holder h;
    h.t = &t;
    const qmoThreadHandle second = spawn(
        [](void* argument) noexcept -> uint64_t {
          auto& holder = *static_cast<Holder*>(argument);
          const bool taken = call(holder.t->Register, QMO_DIALOG_EVENT_BUTTON, &held, nullptr) == QMO_SUCCESS;
          holder.registered.store(taken ? 1 : 2);
          if (!quillon::test::eventually([&] { return holder.removed.load() != 0; })) return 1;
          // Taken again only when the removal took this thread's registration.
          holder.goneThere.store(call(holder.t->Register, QMO_DIALOG_EVENT_BUTTON, &held, nullptr) == QMO_SUCCESS ? 1 : 2);
          call(holder.t->UnRegister, -1, qmoCallback(nullptr));
          return 0;
        },
        &h);
    ASSERT_NE(second, 0u);
    ASSERT_EQ(call(t.Register, QMO_DIALOG_EVENT_BUTTON, &held, nullptr), QMO_SUCCESS);
    ASSERT_TRUE(quillon::test::eventually([&] { return h.registered.load() != 0; }));
    EXPECT_EQ(h.registered.load(), 1);
    std::thread([&] { EXPECT_EQ(t.UnRegister(r.id, r.fn), QMO_SUCCESS); }).join();
    EXPECT_EQ(call(t.Register, QMO_DIALOG_EVENT_BUTTON, &held, nullptr), QMO_SUCCESS) << "the main thread's went";
    h.removed.store(1);
    EXPECT_EQ(join(second), QMO_SUCCESS);
    EXPECT_EQ(h.goneThere.load(), 1) << "the other application thread's went";
    call(t.UnRegister, -1, qmoCallback(nullptr));
  }
}


// A press reaches each thread that registered for it, inside that thread's own yield and
// on it: a second application thread as well as the main one.
struct Listener {
  const DialogFns* t;
  std::atomic<int> registered{0}, calls{0};
  std::atomic<bool> onItsThread{true};
  pthread_t self{};
  qmoDialogButtonResult seen{};
  static int32_t callback(void* data, void* user) noexcept {
    auto& l = *static_cast<Listener*>(user);
    if (!pthread_equal(pthread_self(), l.self)) l.onItsThread.store(false);
    l.seen = *static_cast<qmoDialogButtonResult*>(data);
    l.calls.fetch_add(1);
    return 0;
  }
};

TEST_F(Dialog, APressReachesEachRegisteringThreadInsideItsYield) {
  for (const char* version : {"9.3", "7.1"}) {
    SCOPED_TRACE(version);
    setOSVersion(version);
    presses.seen.clear();
    Listener l;
    l.t = &t;
    const qmoThreadHandle second = spawn(
        [](void* argument) noexcept -> uint64_t {
          auto& l = *static_cast<Listener*>(argument);
          l.self = pthread_self();
          const bool taken = call(l.t->Register, QMO_DIALOG_EVENT_BUTTON, &Listener::callback, argument) == QMO_SUCCESS;
          l.registered.store(taken ? 1 : 2);
          if (!yieldUntil([&] { return l.calls.load() > 0; })) return 1;
          call(l.t->UnRegister, -1, qmoCallback(nullptr));
          return 0;
        },
        &l);
    ASSERT_NE(second, 0u);
    ASSERT_TRUE(quillon::test::eventually([&] { return l.registered.load() != 0; }));
    ASSERT_EQ(l.registered.load(), 1);
    const qmoDialogAlertInfo info{"message", "title", "OK", "Later", nullptr, 12};
    ASSERT_EQ(call(t.AlertBox, &info), QMO_SUCCESS);
    uiTurns();
    ASSERT_TRUE(pressButton(1));
    uiTurns();
    EXPECT_EQ(join(second), QMO_SUCCESS);
    EXPECT_EQ(l.calls.load(), 1);
    EXPECT_TRUE(l.onItsThread.load()) << "the second thread's callback ran on another thread";
    EXPECT_EQ(l.seen.id, 12);
    EXPECT_EQ(l.seen.button, 1);
    EXPECT_TRUE(presses.seen.empty()) << "the main thread's copy waits for its yield";
    yield(0);
    ASSERT_EQ(presses.seen.size(), 1u);
    EXPECT_EQ(presses.seen[0].id, 12);
    EXPECT_EQ(presses.seen[0].button, 1);
  }
}

// Every text of the record is UTF-8, the message and the third button included, on both
// system paths.
TEST_F(Dialog, TheMessageAndEveryButtonAreUTF8) {
  const char* const message = "Spiel speichern? \xE2\x80\x94 \xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 \xF0\x9F\x8E\xAE";
  const char* const buttons[] = {"J\xC3\xA1", "N\xC3\xA9in", "Sp\xC3\xA4ter \xF0\x9F\x95\x92"};
  int32_t id = 80;
  for (const char* version : {"9.3", "7.1"}) {
    SCOPED_TRACE(version);
    setOSVersion(version);
    presses.seen.clear();
    const qmoDialogAlertInfo info{message, "T\xC3\xADtulo", buttons[0], buttons[1], buttons[2], ++id};
    ASSERT_EQ(call(t.AlertBox, &info), QMO_SUCCESS);
    uiTurns();
    std::string title;
    std::vector<std::string> shown;
    ASSERT_TRUE(topAlert(&title, &shown));
    EXPECT_EQ(title, "T\xC3\xADtulo");
    EXPECT_EQ(shown, (std::vector<std::string>{buttons[0], buttons[1], buttons[2]}));
    const std::string text = fromUI([&] {
      for (const auto& v : quillon::platform::UIWindow::keyWindow()->subviews())
        if (auto view = std::dynamic_pointer_cast<quillon::platform::UIAlertView>(v)) return view->message();
      const auto& entries = presentations().entries();
      if (entries.empty()) return std::string("<none>");
      auto controller = std::dynamic_pointer_cast<quillon::platform::UIAlertController>(entries.back().controller);
      return controller ? controller->message() : std::string("<none>");
    });
    EXPECT_EQ(text, message);
    ASSERT_TRUE(fromUI([&] { return quillon::platform::alertPressButtonTitled(buttons[2]); }));
    uiTurns();
    yield(0);
    ASSERT_EQ(presses.seen.size(), 1u);
    EXPECT_EQ(presses.seen[0].id, id);
    EXPECT_EQ(presses.seen[0].button, 2);
  }
}

}  // namespace

namespace {

// Two alerts asked for by the program one right after the other, with no turn of the UI
// thread of its own in between: from version 8 the first is shown and answered, the
// second (asked for while the first is on its way) gives no event; version 7 shows both.
TEST_F(Dialog, TwoAlertsAskedForInARowByTheProgram) {
  const struct {
    const char* version;
    std::vector<std::string> shown;
    std::vector<int32_t> ids;
  } cases[] = {{"9.3", {"first"}, {21}}, {"7.1", {"second", "first"}, {22, 21}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    setOSVersion(c.version);
    presses.seen.clear();
    const qmoDialogAlertInfo first{"m", "first", "OK", nullptr, nullptr, 21}, second{"m", "second", "OK", nullptr, nullptr, 22};
    ASSERT_EQ(call(t.AlertBox, &first), QMO_SUCCESS);
    ASSERT_EQ(call(t.AlertBox, &second), QMO_SUCCESS);
    uiTurns();
    std::vector<std::string> shown;
    std::string title;
    for (int i = 0; i < 4 && topAlert(&title, nullptr); ++i) {
      shown.push_back(title);
      ASSERT_TRUE(pressButton(0));
      uiTurns();
    }
    EXPECT_EQ(shown, c.shown);
    yield(0);
    std::vector<int32_t> ids;
    for (const qmoDialogButtonResult& r : presses.seen) ids.push_back(r.id);
    EXPECT_EQ(ids, c.ids);
  }
}

}  // namespace
