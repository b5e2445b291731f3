// The text prompt through its entries: flags to keyboards, one delivery per prompt,
// one prompt at a time, and a secure text wiped once delivered.
#include <string>
#include <vector>

#include "extensions/readstring/readstring.h"
#include "extensions/readstring/readstring_platform.h"
#include "platform/script/script.h"
#include "tests/support/extension_harness.h"

namespace {

namespace pf = quillon::platform;

struct ReadStringFns {
  const char* (*GetErrorString)();
  int32_t (*GetError)();
  qmoResult (*Utf8Async)(const char*, const char*, int32_t, qmoCallback, void*);
  int32_t (*IsOpened)();
};
static_assert(sizeof(ReadStringFns) == 8 * ZEL_READ_STRING_SLOTS);

struct Texts {
  std::vector<std::string> seen;
  static int32_t callback(void* data, void* user) noexcept {
    static_cast<Texts*>(user)->seen.emplace_back(static_cast<const char*>(data));
    return 0;
  }
};

class ReadString : public quillon::test::ExtensionHarness {
 protected:
  void SetUp() override {
    ExtensionHarness::SetUp();
    t = fetch<ReadStringFns>(&zelReadStringRegisterExt, "zelReadString");
  }
  qmoResult prompt(const char* title, const char* text, int32_t flags) {
    return call(t.Utf8Async, title, text, flags, &Texts::callback, static_cast<void*>(&texts));
  }
  // The prompt's field: secure entry and keyboard.
  std::pair<bool, int32_t> field() {
    return fromUI([] {
      auto* f = dynamic_cast<pf::UITextField*>(pf::UIResponder::firstResponder());
      return f != nullptr ? std::pair(f->isSecureTextEntry(), f->keyboardType()) : std::pair(false, -1);
    });
  }
  ReadStringFns t{};
  Texts texts;
};

// Every combination of the four flags: SECURE hides the text; EMAIL gives its keyboard,
// else NUMBERS, else URL, else the default one.
TEST_F(ReadString, FlagsChooseTheFieldAndTheReturnKeyDeliversOnce) {
  struct Case {
    int32_t flags;
    bool secure;
    int32_t keyboard;
  };
  std::vector<Case> cases;
  for (int32_t flags = 0; flags < 16; ++flags) {
    const int32_t keyboard = (flags & ZEL_READ_STRING_EMAIL) != 0     ? pf::kKeyboardTypeEmailAddress
                             : (flags & ZEL_READ_STRING_NUMBERS) != 0 ? pf::kKeyboardTypeNumbersAndPunctuation
                             : (flags & ZEL_READ_STRING_URL) != 0     ? pf::kKeyboardTypeURL
                                                                      : pf::kKeyboardTypeDefault;
    cases.push_back({flags, (flags & ZEL_READ_STRING_SECURE) != 0, keyboard});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    texts.seen.clear();
    ASSERT_EQ(prompt("Name?", "dflt", c.flags), QMO_SUCCESS);
    uiTurns();
    EXPECT_EQ(field(), std::pair(c.secure, c.keyboard));
    onUI([] { pf::alertTypeText("typed", true); });  // the return key closes it
    uiTurns();
    yield(0);
    yield(0);
    ASSERT_EQ(texts.seen, std::vector<std::string>{"typed"});
    EXPECT_FALSE(qmoEdkCallbacksIsRegistered(zelReadStringHash(), 0, nullptr)) << "gone with the delivery";
  }
}

// A prompt is answered as an alert is: its one button, 0, pressed by the program's user
// or by the alert time-out (set to 0 here: at once), delivers the field's text.
TEST_F(ReadString, ButtonZeroPressedOrTheTimeOutDeliversTheFieldsText) {
  const struct {
    const char* what;
    bool timeOut;
    const char* delivered;
  } cases[] = {{"button 0 pressed", false, "Ada"}, {"the time-out", true, "dflt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    texts.seen.clear();
    quillon::test::LogCapture log;
    if (c.timeOut) pf::alertSetTimeout(0);
    ASSERT_EQ(prompt("Name?", "dflt", 0), QMO_SUCCESS);
    if (!c.timeOut) {
      uiTurns();
      onUI([] { pf::alertTypeText("Ada", false); });
      ASSERT_TRUE(pressButton(0));
    }
    for (int turn = 0; turn < 1000 && texts.seen.empty(); ++turn) {
      uiTurns(1);
      yield(0);
    }
    pf::alertSetTimeout(~0ull >> 2);
    ASSERT_EQ(texts.seen, std::vector<std::string>{c.delivered});
    if (c.timeOut) {
      EXPECT_NE(log.text().find("alert: \"Name?\" unanswered after 0 ms: pressing \"OK\""), std::string::npos)
          << log.text();
    }
  }
}

// The field is dark without autocorrection; a typed or pasted text that is exactly a
// newline closes the prompt as its button does and is not kept; one with more in it is
// text like any other.
TEST_F(ReadString, ANewlineAloneClosesTheDarkUncorrectedField) {
  ASSERT_EQ(prompt("Name?", "d", 0), QMO_SUCCESS);
  uiTurns();
  EXPECT_EQ(fromUI([] {
              auto* f = dynamic_cast<pf::UITextField*>(pf::UIResponder::firstResponder());
              return f != nullptr ? std::pair(f->keyboardAppearance(), f->autocorrectionType()) : std::pair(-1, -1);
            }),
            std::pair(int32_t(pf::kKeyboardAppearanceDark), int32_t(pf::kAutocorrectionTypeNo)));
  ASSERT_TRUE(fromUI([] { return pf::alertInsertText("a\nb"); }));
  uiTurns();
  yield(0);
  EXPECT_TRUE(texts.seen.empty()) << "still open";
  ASSERT_TRUE(fromUI([] { return pf::alertInsertText("\n"); }));
  uiTurns();
  yield(0);
  EXPECT_EQ(texts.seen, std::vector<std::string>{"da\nb"});
  EXPECT_FALSE(topAlert(nullptr, nullptr));
}

TEST_F(ReadString, OnePromptAtATimeAndTheArgumentsChecked) {
  ASSERT_EQ(prompt("First", "", 0), QMO_SUCCESS);
  EXPECT_TRUE(topAlert(nullptr, nullptr)) << "shown by the time the call returns";
  uiTurns();
  EXPECT_EQ(prompt("Second", "", 0), QMO_FAILURE);
  EXPECT_EQ(call(t.GetError), QMO_ERR_ALREADY_REGISTERED);
  std::string title;
  ASSERT_TRUE(topAlert(&title, nullptr));
  EXPECT_EQ(title, "First");
  EXPECT_EQ(prompt(nullptr, "", 0), QMO_FAILURE);
  EXPECT_EQ(call(t.GetError), QMO_ERR_PARAM);
  EXPECT_EQ(prompt("T", nullptr, 0), QMO_FAILURE);
  EXPECT_EQ(call(t.GetError), QMO_ERR_PARAM);
  EXPECT_EQ(call(t.Utf8Async, "T", "", 0, static_cast<qmoCallback>(nullptr), static_cast<void*>(nullptr)), QMO_FAILURE);
  EXPECT_EQ(call(t.GetError), QMO_ERR_PARAM);
  EXPECT_EQ(call(t.GetError), 0) << "read once, then cleared";
  ASSERT_TRUE(pressButton(0));  // "OK" with the field left empty
  uiTurns();
  // Closed, its text queued but not yet delivered: still awaited.
  EXPECT_FALSE(topAlert(nullptr, nullptr));
  EXPECT_EQ(prompt("Early", "", 0), QMO_FAILURE);
  EXPECT_EQ(call(t.GetError), QMO_ERR_ALREADY_REGISTERED);
  yield(0);
  ASSERT_EQ(texts.seen, std::vector<std::string>{""});
  ASSERT_EQ(prompt("Again", "x", 0), QMO_SUCCESS) << "the next prompt registers again";
  EXPECT_EQ(call(t.IsOpened), 0);
  EXPECT_EQ(call(t.GetErrorString), nullptr);
}

TEST_F(ReadString, ASecureTextIsWipedOnceDelivered) {
  const uint64_t before = zelReadStringWipedBytes_platform();
  ASSERT_EQ(prompt("PIN", "", ZEL_READ_STRING_SECURE), QMO_SUCCESS);
  uiTurns();
  onUI([] { pf::alertTypeText("4711", true); });
  uiTurns();
  yield(0);
  ASSERT_EQ(texts.seen, std::vector<std::string>{"4711"});
  // The queue's copy (with its zero), the handler's text and the field's text.
  EXPECT_EQ(zelReadStringWipedBytes_platform() - before, 5u + 4u + 4u);
}

// A prompt the system cancels closes as its button does: the text in the field comes
// back, once.
TEST_F(ReadString, APromptTheSystemCancelsDeliversItsText) {
  ASSERT_EQ(prompt("Name?", "d", 0), QMO_SUCCESS);
  uiTurns();
  onUI([] { pf::alertTypeText("ef", false); });  // typed over the default text
  ASSERT_TRUE(fromUI([] { return pf::alertCancelBySystem(); }));
  uiTurns();
  yield(0);
  yield(0);
  EXPECT_EQ(texts.seen, std::vector<std::string>{"ef"});
  EXPECT_FALSE(topAlert(nullptr, nullptr));
  EXPECT_FALSE(qmoEdkCallbacksIsRegistered(zelReadStringHash(), 0, nullptr));
}

}  // namespace
