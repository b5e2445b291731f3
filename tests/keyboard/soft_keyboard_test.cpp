// The soft keyboard on the UI thread (the test's thread): shown and hidden by property
// 4, typed text, backspaces on the virtual clock, dictation, the keyboard put away by
// the user, and an interface rotation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/device/device.h"
#include "core/error/error.h"
#include "input/keyboard/keyboard.h"
#include "platform/alert/alert.h"
#include "platform/keyinput/keyinput.h"
#include "platform/script/script.h"
#include "tests/runloop/ui_fixture.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

namespace quillon::test {
namespace {

namespace pf = quillon::platform;

class SoftKeyboard : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_EQ(qmoDeviceInit(0), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInitTLS(), QMO_SUCCESS);
    qmoErrorEnable();
    config_ = std::make_unique<ConfigSettings>();
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_KEYBOARD), QMO_SUCCESS);
  }
  void TearDown() override {
    qmoKeyboardSetInt(4, 0);
    qmoDeviceTerminate(QMO_MODULE_KEYBOARD);
    config_.reset();
    qmoErrorDisable();
    qmoDeviceTermTLS();
    qmoDeviceTerminate(0xFFFFFFFFu);
    g_qmoDeviceGlobals.keyboardLayout[0] = g_qmoDeviceGlobals.keyboardLayout[1] = 0;
    WindowFixture::TearDown();
  }
  static pf::UIKeyInputView* keyInput() { return dynamic_cast<pf::UIKeyInputView*>(pf::UIResponder::firstResponder()); }
  static std::u16string typed() {
    std::u16string s;
    for (uint16_t c; (c = qmoKeyboardGetChar()) != QMO_KEY_NO_CHAR;) s.push_back(char16_t(c));
    return s;
  }
  static void backspace() {
    pf::inputBackspace();
    drain();
  }

  std::unique_ptr<ConfigSettings> config_;
};

TEST_F(SoftKeyboard, PropertyFourShowsTheKeyboardOnceAndHidesIt) {
  ASSERT_EQ(qmoKeyboardSetInt(5, 2), QMO_SUCCESS);
  ASSERT_EQ(qmoKeyboardSetInt(4, 1), QMO_SUCCESS);
  pf::UIKeyInputView* view = keyInput();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(pf::Keyboard::isVisible());
  EXPECT_EQ(view->keyboardType(), pf::kKeyboardTypeEmailAddress);
  EXPECT_EQ(view->autocapitalizationType(), pf::kAutocapitalizationNone);
  EXPECT_EQ(view->autocorrectionType(), pf::kAutocorrectionNo);
  EXPECT_EQ(window->subviews().front().get(), view) << "behind everything else";
  EXPECT_EQ(qmoKeyboardSetInt(4, 1), QMO_SUCCESS);
  EXPECT_EQ(keyInput(), view) << "shown once";
  EXPECT_EQ(qmoKeyboardGetInt(4), 1);
  ASSERT_EQ(qmoKeyboardSetInt(4, 0), QMO_SUCCESS);
  EXPECT_EQ(keyInput(), nullptr);
  EXPECT_FALSE(pf::Keyboard::isVisible());
  EXPECT_EQ(qmoKeyboardGetInt(4), 0);
}

// The type set first chooses the keyboard shown next: a URL, e-mail or number pad
// keyboard (and a phone pad); any other number the default one.
TEST_F(SoftKeyboard, TheTypeSetFirstChoosesTheKeyboardShown) {
  struct Case {
    int32_t type, system;
  };
  for (const Case c : {Case{QMO_SOFT_KEYBOARD_URL, pf::kKeyboardTypeURL},
                       Case{QMO_SOFT_KEYBOARD_EMAIL, pf::kKeyboardTypeEmailAddress},
                       Case{QMO_SOFT_KEYBOARD_NUMBER_PAD, pf::kKeyboardTypeNumberPad}, Case{QMO_SOFT_KEYBOARD_PHONE_PAD, 5},
                       Case{QMO_SOFT_KEYBOARD_DEFAULT, pf::kKeyboardTypeDefault}, Case{9, pf::kKeyboardTypeDefault}}) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(qmoKeyboardSetInt(QMO_KEYBOARD_SOFT_KEYBOARD_TYPE, c.type), QMO_SUCCESS);
    ASSERT_EQ(qmoKeyboardSetInt(QMO_KEYBOARD_CHAR_INPUT, 1), QMO_SUCCESS);
    ASSERT_NE(keyInput(), nullptr);
    EXPECT_EQ(keyInput()->keyboardType(), c.system);
    ASSERT_EQ(qmoKeyboardSetInt(QMO_KEYBOARD_CHAR_INPUT, 0), QMO_SUCCESS);
  }
}

TEST_F(SoftKeyboard, WithoutAWindowCharacterInputStaysOff) {
  window.reset();
  EXPECT_EQ(qmoKeyboardSetInt(4, 1), QMO_FAILURE);
  EXPECT_EQ(qmoKeyboardGetInt(4), 0) << "no keyboard appeared";
  qmoKeyboardAddChar('x');
  EXPECT_EQ(typed(), u"") << "so nothing is typed";
}

TEST_F(SoftKeyboard, TypedTextGivesDigitKeysAndCharacters) {
  ASSERT_EQ(qmoKeyboardSetInt(4, 1), QMO_SUCCESS);
  pf::inputText("a1\xC3\xA9");  // a, 1, e acute
  drain();
  EXPECT_EQ(typed(), u"a1\u00E9");
  ASSERT_EQ(qmoKeyboardUpdate(), QMO_SUCCESS);
  EXPECT_EQ(qmoKeyboardGetState(14), 6) << "the digit was pressed and released";
}

// Each digit 0-9 presses its key; the characters beside them in the code ('/' and ':')
// come as characters only.
TEST_F(SoftKeyboard, EveryDigitAndNoOtherCharacterGivesAKey) {
  ASSERT_EQ(qmoKeyboardSetInt(4, 1), QMO_SUCCESS);
  pf::inputText("/0123456789:");
  drain();
  EXPECT_EQ(typed(), u"/0123456789:");
  ASSERT_EQ(qmoKeyboardUpdate(), QMO_SUCCESS);
  for (int32_t key = 0; key <= 218; ++key) {
    // Game keys A-D follow digits 1-4, their defaults.
    const bool digit = (key >= QMO_KEY_0 && key <= QMO_KEY_9) || (key >= QMO_KEY_ABS_GAME_A && key <= QMO_KEY_ABS_GAME_D);
    EXPECT_EQ(qmoKeyboardGetState(key), digit ? 6 : 0) << key;
  }
}

TEST_F(SoftKeyboard, QuickBackspacesArePairedOnTheVirtualClock) {
  VirtualTime time;
  ASSERT_EQ(qmoKeyboardSetInt(4, 1), QMO_SUCCESS);
  // Gaps before each backspace, and how many backspaces the run adds up to.
  struct Run {
    std::vector<uint64_t> gaps;
    size_t deleted;
  };
  const Run runs[] = {
      {{100}, 1},
      {{100, 5}, 1},
      {{100, 5, 5}, 2},
      {{100, 5, 5, 5}, 2},
      {{100, 10}, 2},
      {{100, 9, 20}, 2},
  };
  for (const Run& r : runs) {
    for (uint64_t gap : r.gaps) {
      time.advance(gap);
      backspace();
    }
    EXPECT_EQ(typed(), std::u16string(r.deleted, u'\b')) << r.gaps.size() << " backspaces";
  }
}

TEST_F(SoftKeyboard, TextAfterADictationIsRefused) {
  ASSERT_EQ(qmoKeyboardSetInt(4, 1), QMO_SUCCESS);
  pf::inputDictation(true);
  pf::inputText(" ");
  pf::inputText("ok");
  drain();
  EXPECT_EQ(typed(), u"ok") << "the dictation's spare text was dropped";
  EXPECT_EQ(qmoKeyboardGetError(), QMO_ERR_SYSTEM);
  pf::inputDictation(true);
  pf::inputDictation(false);
  pf::inputText("x");
  drain();
  EXPECT_EQ(typed(), u"x") << "a failed dictation leaves nothing to drop";
}

// The script's "dictation end" ends a dictation into the focused key-input view (the
// space the system sends after it is dropped); "dictation fail" says it was not
// understood, and the next text is typed whole.
TEST_F(SoftKeyboard, TheScriptsDictationEndsOrFailsInTheFocusedView) {
  ASSERT_EQ(qmoKeyboardSetInt(4, 1), QMO_SUCCESS);
  drain();
  ASSERT_NE(keyInput(), nullptr);
  const struct {
    const char* steps;
    std::u16string typed;
  } cases[] = {{"dictation end\n", u"ok"}, {"dictation end\ndictation fail\n", u" ok"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    pf::Script script;
    pf::ScriptError error;
    ASSERT_TRUE(script.parse(std::string(c.steps) + "text \" \"\ntext \"ok\"\n", &error)) << error.message;
    ASSERT_TRUE(script.run());
    drain();
    EXPECT_EQ(typed(), c.typed);
  }
}

// The script's "dismisskeyboard": the focused view loses the focus.
TEST_F(SoftKeyboard, PuttingTheKeyboardAwayEndsCharacterInput) {
  ASSERT_EQ(qmoKeyboardSetInt(4, 1), QMO_SUCCESS);
  drain();
  ASSERT_NE(pf::UIResponder::firstResponder(), nullptr);
  pf::Script script;
  pf::ScriptError error;
  ASSERT_TRUE(script.parse("dismisskeyboard\n", &error)) << error.message;
  ASSERT_TRUE(script.run());
  drain();
  EXPECT_EQ(pf::UIResponder::firstResponder(), nullptr);
  EXPECT_EQ(qmoKeyboardGetInt(4), 0);
  EXPECT_FALSE(pf::Keyboard::isVisible());
}

TEST_F(SoftKeyboard, ARotationKeepsCharacterInputAndShowsTheKeyboardAgain) {
  ASSERT_EQ(qmoKeyboardSetInt(4, 1), QMO_SUCCESS);
  qmoKeyboardSetOrientation();
  EXPECT_EQ(keyInput(), nullptr);
  EXPECT_EQ(qmoKeyboardGetInt(4), 1);
  qmoKeyboardOrientationDidChange();
  EXPECT_NE(keyInput(), nullptr);
  pf::inputText("z");
  drain();
  EXPECT_EQ(typed(), u"z");
}

// KeyCharDisable=0 starts character input on with the keyboard hidden: a set of 1 finds
// it on already and shows nothing; an interface rotation shows the keyboard.
TEST_F(SoftKeyboard, CharacterInputOnFromTheStartShowsTheKeyboardOnlyAfterARotation) {
  qmoDeviceTerminate(QMO_MODULE_KEYBOARD);
  config_->set("KeyCharDisable", "0");
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_KEYBOARD), QMO_SUCCESS);
  EXPECT_EQ(qmoKeyboardGetInt(4), 1);
  EXPECT_EQ(keyInput(), nullptr);
  EXPECT_FALSE(pf::Keyboard::isVisible());
  EXPECT_EQ(qmoKeyboardSetInt(4, 1), QMO_SUCCESS);
  EXPECT_EQ(keyInput(), nullptr) << "already on: nothing shown";
  qmoKeyboardSetOrientation();
  qmoKeyboardOrientationDidChange();
  EXPECT_NE(keyInput(), nullptr);
  EXPECT_TRUE(pf::Keyboard::isVisible());
}

// A key of the soft keyboard (a script's `key`) reaches the program only while the
// keyboard is shown: not with character input off, nor in the hidden start that
// KeyCharDisable=0 gives, where character input is already on.
TEST_F(SoftKeyboard, ASoftKeyboardKeyReachesTheProgramOnlyWhileTheKeyboardIsShown) {
  enum class Start { Off, OnHidden, Shown };
  struct KeyCase {
    const char* name;
    Start start;
    int32_t charInput;  // QMO_KEYBOARD_CHAR_INPUT as the key comes
    int32_t state;      // the key's state after an update
  };
  const KeyCase cases[] = {{"off", Start::Off, 0, 0}, {"on, hidden", Start::OnHidden, 1, 0}, {"shown", Start::Shown, 1, 3}};
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    qmoKeyboardSetInt(4, 0);
    qmoDeviceTerminate(QMO_MODULE_KEYBOARD);
    config_->set("KeyCharDisable", c.start == Start::OnHidden ? "0" : "1");
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_KEYBOARD), QMO_SUCCESS);
    if (c.start == Start::Shown) {
      ASSERT_EQ(qmoKeyboardSetInt(4, 1), QMO_SUCCESS);
    }
    EXPECT_EQ(qmoKeyboardGetInt(4), c.charInput);
    EXPECT_EQ(pf::Keyboard::isVisible(), c.start == Start::Shown);
    pf::inputKey(QMO_KEY_5, true);
    drain();
    ASSERT_EQ(qmoKeyboardUpdate(), QMO_SUCCESS);
    EXPECT_EQ(qmoKeyboardGetState(QMO_KEY_5), c.state);
    pf::inputKey(QMO_KEY_5, false);
    drain();
  }
}

}  // namespace
}  // namespace quillon::test
