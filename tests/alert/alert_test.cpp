// Alerts of the stand-in: actions, time-outs, default buttons, prompts and the keyboard.
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "tests/runloop/ui_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace quillon::platform;

// A window with a root controller to present from, and a record of keyboard notifications.
class AlertTest : public quillon::test::WindowFixture {
 protected:
  // The handlers store a copy of each of the four keyboard notifications in order of arrival, so a
  // test can check both sequence and content afterwards.
  void SetUp() override {
    WindowFixture::SetUp();
    auto& center = NotificationCenter::defaultCenter();
    for (const char* name : {kKeyboardDidShowNotification, kKeyboardDidHideNotification,
                             kKeyboardDidChangeFrameNotification, kKeyboardReturnKeyPressedNotification})
      center.addObserverNameHandler(this, name, [this](const Notification& n) { notes.push_back(n); });
    drain();
  }
  // Comparing this list with an expected one checks the order and the number of notifications at
  // once.
  std::vector<std::string> noteNames() const {
    std::vector<std::string> names;
    for (const auto& n : notes) names.push_back(n.name);
    return names;
  }

  // Tests clear this between phases, so that its size counts only what the current phase caused.
  std::vector<Notification> notes;
};

// Writes each callback as text with its button index, so one vector comparison proves the order,
// the count and the index together. It must outlive the alert that calls it.
struct RecordingDelegate : UIAlertViewDelegate {
  std::vector<std::string> calls;
  void alertViewClickedButtonAtIndex(UIAlertView*, int64_t i) override { calls.push_back("clicked " + std::to_string(i)); }
  void didPresentAlertView(UIAlertView*) override { calls.push_back("presented"); }
  void alertViewWillDismissWithButtonIndex(UIAlertView*, int64_t i) override {
    calls.push_back("will dismiss " + std::to_string(i));
  }
  void alertViewDidDismissWithButtonIndex(UIAlertView*, int64_t i) override {
    calls.push_back("did dismiss " + std::to_string(i));
  }
};

// The handlers keep a reference to `answers`, so the vector must outlive the alert. The answers
// run 2, 1, 0 against button positions 0, 1, 2, so for the outer buttons an answer cannot be
// mistaken for a position.
std::shared_ptr<UIAlertController> threeButtonAlert(std::vector<int>& answers) {
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle("Error", "Something failed",
                                                                               UIAlertControllerStyle::Alert);
  const std::pair<const char*, UIAlertActionStyle> buttons[] = {
      {"Ignore", UIAlertActionStyle::Default}, {"Stop", UIAlertActionStyle::Destructive},
      {"Continue", UIAlertActionStyle::Cancel}};
  const int answerOf[] = {2, 1, 0};
  for (int i = 0; i < 3; ++i) {
    // A copy per round, captured by value: the handler runs long after the loop has ended.
    const int answer = answerOf[i];
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(buttons[i].first, buttons[i].second,
                                                                [&answers, answer](UIAlertAction&) { answers.push_back(answer); }));
  }
  return alert;
}

TEST_F(AlertTest, APressedActionReachesItsHandlerAndDismissesTheController) {
  quillon::test::LogCapture log;
  std::vector<int> answers;
  auto alert = threeButtonAlert(answers);
  bool presented = false;
  root->presentViewControllerAnimatedCompletion(alert, true, [&] { presented = true; });
  // Presentation completes through the run loop, so the test pumps until the completion has run
  // before it looks at the alert.
  EXPECT_TRUE(pump([&] { return presented; }));
  EXPECT_EQ(alertShownCount(), 1u);
  EXPECT_NE(log.text().find("alert: shown \"Error\" \"Something failed\" [Ignore] [Stop] [Continue]"), std::string::npos);

  EXPECT_TRUE(alertPressButtonTitled("Stop"));
  // Checked without pumping: the handler has run and the controller is gone by the time the press
  // returns.
  EXPECT_EQ(answers, std::vector<int>{1});
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(alertShownCount(), 0u);
  EXPECT_NE(log.text().find("alert: \"Error\" answered \"Stop\""), std::string::npos);
  // A second press of a gone alert does nothing.
  EXPECT_FALSE(alertPressButton(0));
  EXPECT_FALSE(alertPressButtonTitled("Nope"));
  EXPECT_EQ(answers.size(), 1u);
}

TEST_F(AlertTest, AnUnansweredAlertGetsItsCancelButtonAfterTheTimeOutInVirtualTime) {
  // Created before the alert is presented, so that the time-out is measured on the virtual clock
  // and the test need not wait ten real seconds.
  quillon::test::VirtualTime time;
  quillon::test::LogCapture log;
  std::vector<int> answers;
  root->presentViewControllerAnimatedCompletion(threeButtonAlert(answers), false, nullptr);
  drain();
  // One millisecond short of the 10000 ms limit: nothing may be answered yet. The single
  // millisecond added below reaches it exactly, which pins the boundary.
  time.advance(9999);
  drain();
  EXPECT_TRUE(answers.empty());
  time.advance(1);
  EXPECT_TRUE(pump([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, std::vector<int>{0});  // "Continue", the cancel-style action
  EXPECT_NE(log.text().find("alert: \"Error\" unanswered after 10000 ms: pressing \"Continue\""), std::string::npos);
}

// A cancel title takes index 0 and pushes the others up by one; without it the others start at 0.
// The three cases therefore expect 0 for different reasons: the cancel button, the only button and
// the first of several.
struct DefaultButtonCase {
  const char* cancel;                 // cancel button title or null
  std::vector<const char*> others;
  int64_t expected;
};

TEST_F(AlertTest, TheTimeOutPressesTheCancelOrOnlyOrFirstButtonOfAnAlertView) {
  const DefaultButtonCase cases[] = {
      {"Cancel", {"OK"}, 0},
      {nullptr, {"Continue"}, 0},
      {nullptr, {"Continue", "Stop", "Ignore"}, 0},
  };
  alertSetTimeout(0);  // answered at once
  for (const auto& c : cases) {
    RecordingDelegate delegate;
    auto view = std::make_shared<UIAlertView>("T", "M", &delegate, c.cancel);
    for (const char* o : c.others) view->addButtonWithTitle(o);
    view->show();
    view.reset();  // the shown alert keeps itself
    // rfind with position 0 is a prefix test. The dismissal is the last callback, so waiting for
    // it means the whole sequence has been recorded.
    EXPECT_TRUE(pump([&] { return !delegate.calls.empty() && delegate.calls.back().rfind("did dismiss", 0) == 0; }));
    const std::string idx = std::to_string(c.expected);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"presented", "clicked " + idx, "will dismiss " + idx,
                                                        "did dismiss " + idx}));
  }
}

// Every alert is answered in the end: one without buttons is dismissed at its time-out.
TEST_F(AlertTest, TheTimeOutDismissesAnAlertViewWithoutButtons) {
  alertSetTimeout(0);  // answered at once
  RecordingDelegate delegate;
  auto view = std::make_shared<UIAlertView>("T", "M", &delegate, nullptr);
  view->show();
  view.reset();
  EXPECT_TRUE(pump([&] { return alertShownCount() == 0; })) << "still up";
  // Only the first call is checked, so the button index reported when there is no button stays
  // open.
  EXPECT_EQ(delegate.calls.front(), "presented");
}

// Walks through a prompt in three phases: the keyboard rises, text and the return key arrive, and
// OK answers before the keyboard falls. `notes` is emptied between phases.
TEST_F(AlertTest, APromptTakesTypedTextAndItsReturnKeyAndTheKeyboardComesAndGoesWithFrames) {
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle("", "Your name?",
                                                                               UIAlertControllerStyle::Alert);
  std::string answer;
  bool keyboardUpAtAnswer = false;
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler("Cancel", UIAlertActionStyle::Cancel, nullptr));
  // `alert` is captured by reference; a copy of the shared pointer would make the alert own itself
  // through its action and never be freed.
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler("OK", UIAlertActionStyle::Default, [&](UIAlertAction&) {
    answer = alert->textFields()[0]->text();
    keyboardUpAtAnswer = Keyboard::isVisible();
  }));
  alert->addTextFieldWithConfigurationHandler([](UITextField& f) {
    f.setReturnKeyType(kReturnKeyDone);
    f.setSecureTextEntry(true);
    f.setKeyboardType(kKeyboardTypeEmailAddress);
    // A preset text, so that the later check also shows that typing replaces the field's content
    // instead of adding to it.
    f.setText("default");
  });
  root->presentViewControllerAnimatedCompletion(alert, true, nullptr);
  EXPECT_TRUE(pump([&] { return notes.size() >= 2; }));
  EXPECT_EQ(noteNames(), (std::vector<std::string>{kKeyboardDidChangeFrameNotification, kKeyboardDidShowNotification}));
  const UITextField& field = *alert->textFields()[0];
  EXPECT_TRUE(field.isFirstResponder());
  EXPECT_TRUE(field.isSecureTextEntry());
  EXPECT_EQ(field.keyboardType(), kKeyboardTypeEmailAddress);
  // Portrait 320 x 568 points: the keyboard rises from below the screen to its bottom 216 points.
  EXPECT_EQ(notes[1].frameBegin, (Rect{{0, 568}, {320, 216}}));
  // 568 - 216 = 352 is the top edge of the raised keyboard.
  EXPECT_EQ(notes[1].frameEnd, (Rect{{0, 352}, {320, 216}}));

  notes.clear();
  ASSERT_TRUE(alertTypeText("Ada Lovelace", true));
  // An assertion that stops the test, because the next lines index the first element. Exactly one
  // notification also shows that the return key alone does not lower the keyboard.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].name, kKeyboardReturnKeyPressedNotification);
  EXPECT_EQ(notes[0].object, &field);
  EXPECT_EQ(field.text(), "Ada Lovelace");

  notes.clear();
  EXPECT_TRUE(alertPressButtonTitled("OK"));
  EXPECT_EQ(answer, "Ada Lovelace");
  EXPECT_TRUE(keyboardUpAtAnswer);  // the keyboard goes down after the answer is seen
  // Pressing OK runs the handler at once, but the keyboard notifications come only when the loop
  // is pumped below.
  EXPECT_TRUE(notes.empty());
  EXPECT_TRUE(pump([&] { return notes.size() >= 2; }));
  EXPECT_EQ(noteNames(), (std::vector<std::string>{kKeyboardDidChangeFrameNotification, kKeyboardDidHideNotification}));
  EXPECT_EQ(notes[1].frameEnd, (Rect{{0, 568}, {320, 216}}));
  EXPECT_FALSE(Keyboard::isVisible());
}

// Here the return key is wired to dismiss the alert in code. The delegate must then see the
// dismissal but no click, unlike when a button is pressed.
TEST_F(AlertTest, AnAlertViewWithATextFieldCanBeDismissedFromItsReturnKey) {
  struct PromptDelegate : RecordingDelegate {
    std::shared_ptr<UIAlertView> dialog;
  } delegate;
  auto dialog = std::make_shared<UIAlertView>("", "Code?", &delegate, "Cancel");
  dialog->setAlertViewStyle(kAlertViewStylePlainTextInput);
  dialog->addButtonWithTitle("OK");
  // Stops the test if the text style did not create a field, since the next line dereferences it.
  // The style has one field, so index 1 gives null.
  ASSERT_NE(dialog->textFieldAtIndex(0), nullptr);
  EXPECT_FALSE(dialog->textFieldAtIndex(0)->isSecureTextEntry());
  EXPECT_EQ(dialog->textFieldAtIndex(1), nullptr);
  NotificationCenter::defaultCenter().addObserverNameHandler(
      &delegate, kKeyboardReturnKeyPressedNotification,
      [&](const Notification&) { dialog->dismissWithClickedButtonIndexAnimated(0, true); });
  dialog->show();
  EXPECT_TRUE(pump([&] { return Keyboard::isVisible(); }));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->superview(), window.get());
  ASSERT_TRUE(alertTypeText("1234", true));
  // No pump is needed before this: the return key's observer dismisses the alert within the typing
  // call. The delegate calls and the keyboard's fall are awaited below.
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(alertShownCount(), 0u);
  EXPECT_TRUE(pump([&] { return !Keyboard::isVisible() && delegate.calls.size() == 3; }));
  // Dismissed without a click.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"presented", "will dismiss 0", "did dismiss 0"}));
  // The typed text can still be read after the dismissal, as `dialog` keeps the alert view alive.
  EXPECT_EQ(dialog->textFieldAtIndex(0)->text(), "1234");
}

// The alert shown last is on top; answering it uncovers the earlier one, whose title is then
// reported. Passing null for the button list is allowed when only the title is wanted.
TEST_F(AlertTest, AlertsStackAndTheTopOneIsAnswered) {
  RecordingDelegate a, b;
  auto first = std::make_shared<UIAlertView>("first", "", &a, "A");
  auto second = std::make_shared<UIAlertView>("second", "", &b, "B");
  first->show();
  second->show();
  std::string title;
  std::vector<std::string> buttons;
  ASSERT_TRUE(alertTopInfo(&title, &buttons));
  EXPECT_EQ(title, "second");
  EXPECT_EQ(buttons, std::vector<std::string>{"B"});
  EXPECT_TRUE(alertPressButton(0));
  EXPECT_TRUE(alertTopInfo(&title, nullptr));
  EXPECT_EQ(title, "first");
  EXPECT_TRUE(alertPressButton(0));
  EXPECT_FALSE(alertTopInfo(&title, nullptr));
  // Lets the remaining callbacks run while the local delegates still exist.
  drain();
}

TEST(TextField, DeleteBackwardRemovesOneUtf8Character) {
  UITextField field;
  // Three bytes but two characters: the second one takes two bytes. The first deletion must remove
  // both of them, leaving "a"; the second empties the field, and the third shows that deleting
  // from an empty field does nothing.
  field.insertText("a\xC3\xA9");
  field.deleteBackward();
  EXPECT_EQ(field.text(), "a");
  field.deleteBackward();
  field.deleteBackward();
  EXPECT_EQ(field.text(), "");
}

}  // namespace
