// The clipboard extension: needed sizes, cut texts and a buffer of size 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/error/error.h"
#include "core/ext/ext.h"
#include "platform/pasteboard/pasteboard.h"
#include "services/clipboard/clipboard.h"
#include "tests/support/ui_held.h"

namespace {

TEST(Clipboard, SizesAndCutTexts) {
  quillon::platform::UIPasteboard::generalPasteboard().clear();
  char buffer[8] = "#######";
  EXPECT_EQ(qmoClipboardGetText(buffer, sizeof buffer), 0) << "no text";
  EXPECT_STREQ(buffer, "#######");
  EXPECT_EQ(qmoClipboardSetText(nullptr), QMO_FAILURE);

  struct Case {
    const char* text;
    int32_t size;
    int32_t needed;
    const char* stored;
  };
  const Case cases[] = {
      {"hello", 0, 6, "#######"},       // size 0 writes nothing
      {"hello", -1, 6, "#######"},      // nor does a negative size
      {"hello", INT32_MIN, 6, "#######"},
      {"hello", 1, 6, ""},              // room for the zero alone
      {"hello", 4, 6, "hel"},           // cut to the buffer
      {"hello", 5, 6, "hell"},          // one byte short
      {"hello", 6, 6, "hello"},
      {"h\xC3\xA9llo", 3, 7, "h"},      // never inside a character
      {"\xE2\x82\xAC\xE2\x82\xAC", 6, 7, "\xE2\x82\xAC"},
      {"", 8, 0, ""},
      {"", 1, 0, ""},
      {"", 0, 0, "#######"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(qmoClipboardSetText(c.text), QMO_SUCCESS);
    std::string b(8, '#');
    b[7] = '\0';
    EXPECT_EQ(qmoClipboardGetText(b.data(), c.size), c.needed) << c.text;
    EXPECT_EQ(qmoClipboardGetText(nullptr, 0), c.needed) << c.text;
    EXPECT_STREQ(b.c_str(), c.stored) << c.text << " " << c.size;
    EXPECT_EQ(qmoClipboardGetText(nullptr, 8), c.needed) << "no buffer, whatever the size";
  }
}

// Both text entries hand their work to the UI thread and wait inside the call: what the
// entry reads or writes is the pasteboard as the UI thread finds it once it is let go.
using ClipboardOnUI = quillon::test::UIHeldTest;

TEST_F(ClipboardOnUI, EachTextEntryWaitsInsideTheCallWhileTheUIThreadWorks) {
  auto& board = quillon::platform::UIPasteboard::generalPasteboard();
  board.setString("before");
  std::string seenWhileQueued;
  whileHeld([] { EXPECT_EQ(qmoClipboardSetText("set"), QMO_SUCCESS); },
            [&] { seenWhileQueued = board.string(); });
  EXPECT_EQ(seenWhileQueued, "before") << "nothing written before the UI thread ran";
  EXPECT_EQ(board.string(), "set");
  char buffer[16] = "";
  whileHeld([&] { EXPECT_EQ(qmoClipboardGetText(buffer, sizeof buffer), 6); }, [&] { board.setString("later"); });
  EXPECT_STREQ(buffer, "later");
  board.clear();
}

// A thread the runtime did not start hands nothing over: both entries do their work on
// that thread and return while the UI thread is still held.
TEST_F(ClipboardOnUI, AThreadTheRuntimeDidNotStartDoesTheWorkItselfWithoutWaiting) {
  auto& board = quillon::platform::UIPasteboard::generalPasteboard();
  board.setString("before");
  char buffer[16] = "";
  quillon::test::offTheRuntimesThreadsWhileUIHeld([&] {
    EXPECT_EQ(qmoClipboardSetText("mine"), QMO_SUCCESS);
    EXPECT_EQ(qmoClipboardGetText(buffer, sizeof buffer), 5);
  });
  EXPECT_STREQ(buffer, "mine");
  EXPECT_EQ(board.string(), "mine");
  board.clear();
}

}  // namespace

namespace {

// Every entry, with every kind of argument it takes, records no code: none in any
// module's slot of the calling thread, none for the extension registry, and the
// table's GetError answers 0.
TEST_F(ClipboardOnUI, NoEntryRecordsAnErrorCode) {
  auto& board = quillon::platform::UIPasteboard::generalPasteboard();
  char buffer[4] = "";
  const struct {
    const char* what;
    std::function<void()> call;
  } calls[] = {
      {"GetErrorString", [] { EXPECT_EQ(qmoClipboardGetErrorString(), nullptr); }},
      {"GetError", [] { EXPECT_EQ(qmoClipboardGetError(), 0); }},
      {"SetText NULL", [] { EXPECT_EQ(qmoClipboardSetText(nullptr), QMO_FAILURE); }},
      {"SetText", [] { EXPECT_EQ(qmoClipboardSetText("text"), QMO_SUCCESS); }},
      {"GetText no buffer", [] { EXPECT_EQ(qmoClipboardGetText(nullptr, 0), 5); }},
      {"GetText cut", [&] { EXPECT_EQ(qmoClipboardGetText(buffer, sizeof buffer), 5); }},
      {"GetText negative size", [&] { EXPECT_EQ(qmoClipboardGetText(buffer, -1), 5); }},
      {"GetText no text", [&] {
         board.clear();
         EXPECT_EQ(qmoClipboardGetText(buffer, sizeof buffer), 0);
       }},
  };
  for (uint32_t device = 0; device < QMO_DEVICE_MAX; ++device) qmoErrorGet(device);
  qmoExtGetError();
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    c.call();
    for (uint32_t device = 0; device < QMO_DEVICE_MAX; ++device) EXPECT_EQ(qmoErrorGet(device), 0) << device;
    EXPECT_EQ(qmoExtGetError(), 0);
    EXPECT_EQ(qmoClipboardGetError(), 0);
  }
  board.clear();
}

}  // namespace
