// The text prompt: its answers, its field, the keyboard focus and termination.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/shell.h"
#include "app/shell/shell_platform.h"
#include "base/ny/ny.h"
#include "core/callbacks/callbacks.h"
#include "core/debug/debug.h"
#include "core/error/error.h"
#include "core/ext/ext.h"
#include "core/timer/timer.h"
#include "input/keyboard/keyboard.h"
#include "tests/shell/dialog_fixture.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

namespace {

namespace pf = quillon::platform;
using quillon::test::DialogFixture;
using quillon::test::HandedTask;

constexpr const char* kNull = "<null>";

class TextPrompt : public DialogFixture {
 protected:
  // The prompt's answer as text (kNull for NULL), copied while the global lock is held.
  std::string prompt(const char* text, const char* defaultText, uint32_t flags, const std::function<void()>& answer) {
    return ask<std::string>(
        [=] {
          const char* r = defaultText == nullptr ? qmoOSReadStringUTF8(text, flags)
                                                 : qmoOSReadStringUTF8WithDefault(text, defaultText, flags);
          return std::string(r != nullptr ? r : kNull);
        },
        [&] {
          EXPECT_TRUE(pump([] { return g_qmoShellState.keyboardState.load() == QMO_KEYBOARD_UP; }));
          answer();
        });
  }
  static std::function<void()> typeAnd(const std::string& text, const char* button) {
    return [text, button] {
      EXPECT_TRUE(pf::alertTypeText(text, false));
      // A digit is the button's index, as a script's `button N` counts them.
      const bool byIndex = button[0] >= '0' && button[0] <= '9';
      EXPECT_TRUE(byIndex ? pf::alertPressButton(button[0] - '0') : pf::alertPressButtonTitled(button)) << button;
    };
  }
  static std::function<void()> typeAndReturn(const std::string& text) {
    return [text] { EXPECT_TRUE(pf::alertTypeText(text, true)); };
  }
};

struct AnswerCase {
  const char* systemVersion;
  const char* how;  // "OK", "Cancel", "return" or a button's index
  const char* typed;
  const char* expected;
};

TEST_F(TextPrompt, OkCancelAndReturnOnBothAlertKinds) {
  const AnswerCase cases[] = {
      {"9.3", "OK", "Ada", "Ada"},    {"9.3", "Cancel", "Ada", kNull}, {"9.3", "return", "Ada", "Ada"},
      {"9.3", "OK", "", kNull},       {"9.3", "return", "", kNull},    {"7.1", "OK", "Ada", "Ada"},
      {"7.1", "Cancel", "Ada", kNull}, {"7.1", "return", "Ada", "Ada"}, {"7.1", "return", "", kNull},
      // Cancel is button 0 and OK button 1 on both alert kinds.
      {"9.3", "0", "Ada", kNull},     {"9.3", "1", "Ada", "Ada"},      {"7.1", "0", "Ada", kNull},
      {"7.1", "1", "Ada", "Ada"},
  };
  std::string launched;
  for (const AnswerCase& c : cases) {
    if (launched != c.systemVersion) {
      app.reset();
      delegate.reset();
      launch(c.systemVersion);
      launched = c.systemVersion;
    }
    const std::string what = std::string(c.systemVersion) + " " + c.how + " \"" + c.typed + "\"";
    const bool viaReturn = std::strcmp(c.how, "return") == 0;
    const std::string answer =
        prompt("Your name?", nullptr, 0, viaReturn ? typeAndReturn(c.typed) : typeAnd(c.typed, c.how));
    EXPECT_EQ(answer, c.expected) << what;
    // Whatever ended it, the prompt has left the screen and taken the keyboard with it.
    EXPECT_EQ(pf::alertShownCount(), 0u) << what;
    EXPECT_FALSE(pf::Keyboard::isVisible()) << what;
    EXPECT_EQ(g_qmoShellState.promptState.load(), QMO_PROMPT_NONE) << what;
    EXPECT_EQ(delegate->m_IsTextInput(), 1) << what;
  }
}

// While the application is inactive the waiting prompt's field loses the keyboard
// focus; it gets it back when the application is active again, and the prompt goes on.
TEST_F(TextPrompt, ResignActiveTakesTheFocusAndBecomeActiveGivesItBack) {
  for (const char* version : {"9.3", "7.1"}) {
    SCOPED_TRACE(version);
    app.reset();
    delegate.reset();
    launch(version);
    const std::string answer = prompt("Your name?", nullptr, 0, [&] {
      pf::UIApplication& application = pf::UIApplication::sharedApplication();
      pf::UITextField* field = delegate->m_TextField();
      ASSERT_NE(field, nullptr);
      EXPECT_TRUE(field->isFirstResponder());
      delegate->applicationWillResignActive(application);
      EXPECT_FALSE(field->isFirstResponder());
      EXPECT_TRUE(pump([] { return g_qmoShellState.keyboardState.load() == QMO_KEYBOARD_DOWN; }));
      EXPECT_EQ(g_qmoShellState.promptState.load(), QMO_PROMPT_WAITING) << "still waiting for its answer";
      delegate->applicationDidBecomeActive(application);
      EXPECT_TRUE(field->isFirstResponder());
      EXPECT_TRUE(pump([] { return g_qmoShellState.keyboardState.load() == QMO_KEYBOARD_UP; }));
      typeAnd("Ada", "OK")();
    });
    EXPECT_EQ(answer, "Ada");
  }
}

TEST_F(TextPrompt, TheFieldFollowsTheFlagsAndTheDefaultText) {
  struct Case {
    uint32_t flags;
    bool secure;
    int32_t keyboard;
  };
  const Case cases[] = {
      {0, false, pf::kKeyboardTypeDefault},
      {QMO_READ_STRING_SECURE, true, pf::kKeyboardTypeDefault},
      {QMO_READ_STRING_EMAIL, false, pf::kKeyboardTypeEmailAddress},
      {QMO_READ_STRING_URL, false, pf::kKeyboardTypeURL},
      {QMO_READ_STRING_NUMBER_PAD, false, pf::kKeyboardTypeNumberPad},
      {QMO_READ_STRING_EMAIL | QMO_READ_STRING_URL | QMO_READ_STRING_NUMBER_PAD, false, pf::kKeyboardTypeEmailAddress},
      {QMO_READ_STRING_URL | QMO_READ_STRING_NUMBER_PAD, false, pf::kKeyboardTypeURL},
      {QMO_READ_STRING_EMAIL | QMO_READ_STRING_URL, false, pf::kKeyboardTypeEmailAddress},
      {QMO_READ_STRING_EMAIL | QMO_READ_STRING_NUMBER_PAD, false, pf::kKeyboardTypeEmailAddress},
      {QMO_READ_STRING_SECURE | QMO_READ_STRING_NUMBER_PAD, true, pf::kKeyboardTypeNumberPad},
  };
  for (const char* version : {"9.3", "7.1"}) {
    app.reset();
    delegate.reset();
    launch(version);
    for (const Case& c : cases) {
      const std::string what = std::string(version) + " flags " + std::to_string(c.flags);
      const std::string answer = prompt("Code?", "1234", c.flags, [&] {
        pf::UITextField* field = delegate->m_TextField();
        ASSERT_NE(field, nullptr) << what;
        EXPECT_EQ(field->isSecureTextEntry(), c.secure) << what;
        EXPECT_EQ(field->keyboardType(), c.keyboard) << what;
        EXPECT_EQ(field->returnKeyType(), pf::kReturnKeyDone) << what;
        EXPECT_EQ(field->text(), "1234") << what;
        if (delegate->m_Dialog() != nullptr) {
          EXPECT_EQ(delegate->m_Dialog()->alertViewStyle(),
                    c.secure ? pf::kAlertViewStyleSecureTextInput : pf::kAlertViewStylePlainTextInput)
              << what;
        }
        EXPECT_TRUE(pf::alertPressButtonTitled("OK"));
      });
      EXPECT_EQ(answer, "1234") << what;  // the default text is the answer when nothing is typed
    }
  }
}

TEST_F(TextPrompt, WithoutADefaultTheFieldIsEmptyAndNullTextsAreEmpty) {
  launch();
  prompt(nullptr, nullptr, 0, [&] {
    EXPECT_EQ(delegate->m_TextField()->text(), "");
    EXPECT_EQ(delegate->m_DialogController()->message(), "");
    EXPECT_EQ(delegate->m_DialogController()->title(), "");  // IOSReadStringUseTitle is off
    pf::alertPressButtonTitled("Cancel");
  });
  const std::string answer = ask<std::string>(
      [] {
        const char* r = qmoOSReadStringUTF8WithDefault("Name?", nullptr, 0);
        return std::string(r != nullptr ? r : kNull);
      },
      [&] {
        EXPECT_EQ(delegate->m_TextField()->text(), "");
        pf::alertPressButtonTitled("Cancel");
      });
  EXPECT_EQ(answer, kNull);
}

// The setting is on when its number's low byte is not 0.
TEST_F(TextPrompt, WithIOSReadStringUseTitleThePromptIsAlsoTheTitle) {
  launch();
  const struct {
    const char* value;
    const char* title;
  } cases[] = {{"1", "Name?"},   {"2", "Name?"},    {"-1", "Name?"}, {"0", ""},    {"256", ""},
               {"257", "Name?"}, {"0x101", "Name?"}, {"on", "Name?"}, {"true", "Name?"}, {"off", ""},
               {"false", ""}};
  for (const auto& c : cases) {
    quillon::test::ConfigSettings settings({{"IOSReadStringUseTitle", c.value}});
    prompt("Name?", nullptr, 0, [&] {
      EXPECT_EQ(delegate->m_DialogController()->title(), c.title) << c.value;
      EXPECT_EQ(delegate->m_DialogController()->message(), "Name?") << c.value;
      pf::alertPressButtonTitled("Cancel");
    });
  }
}

TEST_F(TextPrompt, ALongAnswerIsCutAt511BytesOnACharacterBoundary) {
  const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC";
  struct Case {
    std::string typed;
    size_t kept;
  };
  const Case cases[] = {
      {std::string(600, 'a'), 511},
      {std::string(511, 'a'), 511},
      {std::string(510, 'a') + e + "b", 510},      // é would end at byte 512
      {std::string(508, 'a') + euro + "b", 511},   // € ends at byte 511
      {std::string(509, 'a') + euro, 509},         // € would end at byte 512
      {std::string(507, 'a') + "\xF0\x9F\x98\x80", 511},  // a 4-byte character ends at byte 511
      {std::string(508, 'a') + "\xF0\x9F\x98\x80", 508},  // and would end at byte 512
  };
  launch();
  for (const Case& c : cases) {
    const std::string answer = prompt("Long?", nullptr, 0, typeAnd(c.typed, "OK"));
    EXPECT_EQ(answer, c.typed.substr(0, c.kept)) << c.kept;
  }
}

TEST_F(TextPrompt, TerminationEndsThePromptWithNull) {
  launch();
  EXPECT_EQ(prompt("Name?", nullptr, 0, [] {
              EXPECT_TRUE(pf::alertTypeText("half typed", false));
              g_terminating.store(1);
            }),
            kNull);
  EXPECT_EQ(g_qmoShellState.promptState.load(), QMO_PROMPT_NONE);
}

TEST_F(TextPrompt, SecureTextLeavesTheFieldOnlyForOkAndIsWiped) {
  launch();
  EXPECT_EQ(prompt("Password?", nullptr, QMO_READ_STRING_SECURE, typeAnd("s3cret", "Cancel")), kNull);
  EXPECT_EQ(std::strlen(g_qmoShellState.answer), 0u);
  EXPECT_EQ(delegate->m_TextField()->text(), "");
  EXPECT_EQ(prompt("Password?", nullptr, QMO_READ_STRING_SECURE, typeAnd("s3cret", "OK")), "s3cret");
  EXPECT_EQ(delegate->m_TextField()->text(), "");
  // The next prompt begins with the buffer wiped whole.
  prompt("Again?", nullptr, 0, [] {
    EXPECT_EQ(std::memchr(g_qmoShellState.answer, 's', sizeof g_qmoShellState.answer), nullptr);
    pf::alertPressButtonTitled("Cancel");
  });
}

// OK pressed while the keyboard is up finishes only once the keyboard is down; pressed
// when it was already down, at once.
TEST_F(TextPrompt, TheAnswerWaitsForTheKeyboardToGoDown) {
  launch("7.1");
  EXPECT_EQ(prompt("Name?", nullptr, 0,
                   [] {
                     pf::alertTypeText("Ada", false);
                     pf::alertPressButtonTitled("OK");
                     EXPECT_EQ(g_qmoShellState.promptState.load(), QMO_PROMPT_OK);
                     EXPECT_FALSE(quillon::shell::dialogIsFinished());  // the keyboard is still up
                   }),
            "Ada");
  EXPECT_EQ(g_qmoShellState.keyboardState.load(), QMO_KEYBOARD_DOWN);

  EXPECT_EQ(prompt("Name?", nullptr, 0,
                   [&] {
                     delegate->m_TextField()->resignFirstResponder();
                     EXPECT_TRUE(pump([] { return g_qmoShellState.keyboardState.load() == QMO_KEYBOARD_DOWN; }));
                     pf::alertTypeText("Bob", false);
                     pf::alertPressButtonTitled("OK");
                     EXPECT_TRUE(quillon::shell::dialogIsFinished());
                   }),
            "Bob");
  EXPECT_EQ(g_qmoShellState.keyboardState.load(), QMO_KEYBOARD_DOWN_AT_ANSWER);
}

TEST_F(TextPrompt, TheExtensionOffersItsFourEntries) {
  launch();
  qmoExtInfo* info = nullptr;
  const HandedTask lookup = app->start([&] { info = qmoExtLookup(qmoNameHash("qmoOSReadString")); });
  ASSERT_TRUE(pump([&] { return lookup.done(); }));
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->name, "qmoOSReadString");
  ASSERT_EQ(info->tableBytes, 32u);
  const void* expected[] = {reinterpret_cast<void*>(&qmoOSReadStringUTF8),
                            reinterpret_cast<void*>(&qmoOSReadStringUTF8WithDefault),
                            reinterpret_cast<void*>(&qmoOSReadStringUTF8),
                            reinterpret_cast<void*>(&qmoOSReadStringUTF8WithDefault)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(info->table[i], expected[i]) << i;
    if (info->flags != nullptr) {
      EXPECT_EQ(info->flags[i], 0u) << i;
    }
  }
  EXPECT_EQ(info->init, nullptr);
  EXPECT_EQ(info->terminate, nullptr);
  EXPECT_EQ(info->globalsBytes, 0u);
}

// The prompt's wait yields: a timer the prompting thread set before it, and a queued
// event (a key, raised on the UI thread as the soft keyboard raises one), run while the
// prompt is still up, on that thread, and the prompt then gives its answer.
std::atomic<int> gTimerFired{0}, gKeyHeard{0};
std::atomic<bool> gTimerOnAnotherThread{false};
std::thread::id gPromptingThread;
int32_t onTimer(void*, void*) noexcept {
  if (std::this_thread::get_id() != gPromptingThread) gTimerOnAnotherThread.store(true);
  gTimerFired.fetch_add(1);
  return 0;
}
int32_t onKey(void*, void*) noexcept {
  if (std::this_thread::get_id() != gPromptingThread) gTimerOnAnotherThread.store(true);
  gKeyHeard.fetch_add(1);
  return 0;
}

TEST_F(TextPrompt, TimersRunWhileThePromptWaitsAndNoCodeIsRecorded) {
  launch();
  gTimerFired.store(0);
  gKeyHeard.store(0);
  const std::string answer = ask<std::string>(
      [] {
        gPromptingThread = std::this_thread::get_id();
        EXPECT_EQ(qmoTimerSetTimer(50, &onTimer, nullptr), QMO_SUCCESS);
        EXPECT_EQ(qmoKeyboardRegister(QMO_KEYBOARD_CALLBACK_KEY, &onKey, nullptr), QMO_SUCCESS);
        const char* r = qmoOSReadStringUTF8("Wait?", 0);
        EXPECT_EQ(qmoKeyboardUnRegister(QMO_KEYBOARD_CALLBACK_KEY, &onKey), QMO_SUCCESS);
        return std::string(r != nullptr ? r : kNull);
      },
      [] {
        EXPECT_TRUE(pump([] { return gTimerFired.load() > 0; })) << "the timer fired while the prompt waited";
        qmoKeyboardEvent key{QMO_KEY_OK, 1};
        EXPECT_EQ(qmoCallbacksEnqueue(QMO_DEVICE_KEYBOARD, QMO_KEYBOARD_CALLBACK_KEY, &key, sizeof key, nullptr, 0,
                                      nullptr, nullptr),
                  QMO_SUCCESS);
        EXPECT_TRUE(pump([] { return gKeyHeard.load() > 0; })) << "the key came while the prompt waited";
        EXPECT_EQ(pf::alertShownCount(), 1u);
        EXPECT_TRUE(pump([] { return g_qmoShellState.keyboardState.load() == QMO_KEYBOARD_UP; }));
        typeAnd("Ada", "OK")();
      });
  EXPECT_EQ(answer, "Ada");
  EXPECT_EQ(gTimerFired.load(), 1);
  EXPECT_EQ(gKeyHeard.load(), 1);
  EXPECT_FALSE(gTimerOnAnotherThread.load());
  // Neither an answer nor a cancel records a code of its own: none for the registry, and
  // in the module slots of the prompting thread only what its yields leave: here, where
  // neither has its output, the sound and socket ticks' QMO_ERR_NOT_INITIALISED.
  for (const char* button : {"OK", "Cancel"}) {
    const std::string codes = ask<std::string>(
        [] {
          qmoExtGetError();
          for (uint32_t device = 0; device < QMO_DEVICE_MAX; ++device) qmoErrorGet(device);
          qmoOSReadStringUTF8WithDefault("Code?", "1", 0);
          std::string found = qmoExtGetError() != 0 ? " registry" : "";
          for (uint32_t device = 0; device < QMO_DEVICE_MAX; ++device) {
            const int32_t code = qmoErrorGet(device);
            const bool ofAYield = (device == QMO_DEVICE_SOUND || device == QMO_DEVICE_SOCKET) && code == QMO_ERR_NOT_INITIALISED;
            if (code != 0 && !ofAYield) found += " device " + std::to_string(device) + ": " + std::to_string(code);
          }
          return found;
        },
        [button] { EXPECT_TRUE(pf::alertPressButtonTitled(button)); });
    EXPECT_EQ(codes, "") << button;
  }
}

TEST_F(TextPrompt, AThreadThatCannotYieldGetsNull) {
  launch();
  EXPECT_EQ(qmoOSReadStringUTF8("on the UI thread", 0), nullptr);
  EXPECT_EQ(pf::alertShownCount(), 0u);
  // A thread the runtime did not start cannot yield either.
  const char* fromOther = "";
  std::thread([&] { fromOther = qmoOSReadStringUTF8("on a thread of its own", 0); }).join();
  EXPECT_EQ(fromOther, nullptr);
  EXPECT_EQ(pf::alertShownCount(), 0u);
}

// A prompt or an error dialog asked from a callback that runs while the same thread's
// prompt or error dialog waits shows nothing and answers at once (NULL; the error
// dialog 0, its text logged); the waiting one goes on to its answer.
std::atomic<int> gNestedCalls{0};
std::atomic<bool> gNestedAnsweredNothing{false};
std::atomic<bool> gNestedIsPrompt{false};
int32_t askFromTimer(void*, void*) noexcept {
  gNestedAnsweredNothing.store(gNestedIsPrompt.load()
                                   ? qmoOSReadStringUTF8("Nested?", 0) == nullptr
                                   : qmoDebugDisplayError_platform(QMO_MESSAGE_CONTINUE_STOP, "nested", 0) == 0);
  gNestedCalls.fetch_add(1);
  return 0;
}

TEST_F(TextPrompt, ADialogFromACallbackOfAWaitingDialogAnswersAtOnce) {
  launch();
  for (const bool outerPrompt : {true, false}) {
    for (const bool innerPrompt : {true, false}) {
      SCOPED_TRACE(std::string(outerPrompt ? "prompt" : "error dialog") + " waits, " +
                   (innerPrompt ? "prompt" : "error dialog") + " asked");
      quillon::test::LogCapture log;
      gNestedCalls.store(0);
      gNestedAnsweredNothing.store(false);
      gNestedIsPrompt.store(innerPrompt);
      const std::string answer = ask<std::string>(
          [outerPrompt] {
            EXPECT_EQ(qmoTimerSetTimer(50, &askFromTimer, nullptr), QMO_SUCCESS);
            if (!outerPrompt) return std::to_string(qmoDebugDisplayError_platform(QMO_MESSAGE_CONTINUE_STOP, "outer", 0));
            const char* r = qmoOSReadStringUTF8("Outer?", 0);
            return std::string(r != nullptr ? r : kNull);
          },
          [outerPrompt] {
            EXPECT_TRUE(pump([] { return gNestedCalls.load() > 0; })) << "the timer ran while the dialog waited";
            EXPECT_EQ(pf::alertShownCount(), 1u) << "the nested one showed nothing";
            if (outerPrompt) {
              EXPECT_TRUE(pump([] { return g_qmoShellState.keyboardState.load() == QMO_KEYBOARD_UP; }));
              typeAnd("Ada", "OK")();
            } else {
              EXPECT_TRUE(pf::alertPressButtonTitled("Stop"));
            }
          });
      EXPECT_EQ(answer, outerPrompt ? "Ada" : "1");
      EXPECT_TRUE(gNestedAnsweredNothing.load());
      if (!innerPrompt) {
        EXPECT_NE(log.text().find("nested"), std::string::npos);
      }
      EXPECT_TRUE(pump([] { return !alertShown(); }));
    }
  }
}

// debug.h: an error reported from a callback that runs while the same thread's text
// prompt waits is not shown: its text goes to the log and the report returns 0 at once;
// the prompt then gives its answer.
std::atomic<int32_t> gReportedDuringPrompt{-1};
int32_t reportOnTimer(void*, void*) noexcept {
  gReportedDuringPrompt.store(qmoDebugErrorShow(QMO_MESSAGE_CONTINUE_STOP, "reported during the prompt"));
  return 0;
}

TEST_F(TextPrompt, AnErrorReportedFromACallbackDuringThePromptIsLoggedNotShown) {
  launch();
  g_qmoDebugGlobals.errorMode.store(QMO_DEBUG_ERROR_DIALOG);
  gReportedDuringPrompt.store(-1);
  quillon::test::LogCapture log;
  const std::string answer = ask<std::string>(
      [] {
        EXPECT_EQ(qmoTimerSetTimer(50, &reportOnTimer, nullptr), QMO_SUCCESS);
        const char* r = qmoOSReadStringUTF8("Name?", 0);
        return std::string(r != nullptr ? r : kNull);
      },
      [] {
        EXPECT_TRUE(pump([] { return gReportedDuringPrompt.load() != -1; })) << "the timer ran during the prompt";
        EXPECT_EQ(pf::alertShownCount(), 1u) << "the prompt alone";
        EXPECT_TRUE(pump([] { return g_qmoShellState.keyboardState.load() == QMO_KEYBOARD_UP; }));
        typeAnd("Ada", "OK")();
      });
  EXPECT_EQ(answer, "Ada");
  EXPECT_EQ(gReportedDuringPrompt.load(), 0);
  EXPECT_NE(log.text().find("reported during the prompt"), std::string::npos) << log.text();
  g_qmoDebugGlobals.errorMode.store(QMO_DEBUG_ERROR_IGNORE);
}

}  // namespace
