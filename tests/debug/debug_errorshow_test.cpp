#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/thread/thread.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

namespace {

namespace seam = quillon::seam;

struct Dialog {
  int32_t type;
  std::string text;
  int32_t titleKind;
};

// What the seams around the error display saw, and how they answer.
struct Recorder {
  std::mutex mutex;
  std::vector<Dialog> dialogs;
  std::vector<const void*> notified;
  qmoResult notifyResult = QMO_FAILURE;  // no registration matched
  int32_t lastCallback = 1;
  uint32_t button = 0;
  std::function<void(const char*)> duringDialog;
  std::function<void()> duringCallback;
};

Recorder& rec() {
  static Recorder r;
  return r;
}

class ErrorDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    rec().dialogs.clear();
    rec().notified.clear();
    rec().notifyResult = QMO_FAILURE;
    rec().lastCallback = 1;
    rec().button = 0;
    rec().duringDialog = nullptr;
    rec().duringCallback = nullptr;
    // The test's thread becomes the main application thread.
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FIBRE | QMO_MODULE_THREADCORE | QMO_MODULE_DEBUG), QMO_SUCCESS);
    ASSERT_NE(qmoThreadGetCurrent_internal(), nullptr);
    seam::qmoDebugDisplayError_platform.replace([](int32_t type, const char* text, int32_t kind) noexcept -> uint32_t {
      {
        std::lock_guard<std::mutex> lock(rec().mutex);
        rec().dialogs.push_back({type, text, kind});
      }
      if (rec().duringDialog) rec().duringDialog(text);
      return rec().button;
    });
    seam::qmoCallbacksNotifyEvent.replace(
        [](uint32_t device, int32_t id, void* systemData, int32_t* result) noexcept -> qmoResult {
          EXPECT_EQ(device, QMO_DEVICE_DEBUG);
          EXPECT_EQ(id, QMO_DEBUG_CALLBACK_ERROR);
          rec().notified.push_back(systemData);
          if (rec().duringCallback) rec().duringCallback();
          if (rec().notifyResult == QMO_SUCCESS) *result = rec().lastCallback;
          return rec().notifyResult;
        });
  }
  void TearDown() override {
    seam::qmoDebugDisplayError_platform.reset();
    seam::qmoCallbacksNotifyEvent.reset();
    qmoThreadMainAppThreadDone();
    qmoDeviceTerminate(0xFFFFFFFFu);
  }
  static void setMode(uint32_t mode) { g_qmoDebugGlobals.errorMode.store(mode); }
  // On the application thread, or on a thread without a thread record (as the UI thread).
  static int32_t show(bool appThread, qmoMessageType type, const char* text) {
    if (appThread) return qmoDebugErrorShow(type, text);
    int32_t result = -1;
    std::thread t([&] { result = qmoDebugErrorShow(type, text); });
    t.join();
    return result;
  }
};

TEST_F(ErrorDisplay, DecisionTable) {
  constexpr bool kApp = true, kOther = false;
  const struct {
    const char* what;
    bool appThread;
    qmoResult notifyResult;
    int32_t lastCallback;
    uint32_t mode;
    uint32_t button;
    int32_t result;
    bool notified, dialog;
  } cases[] = {
      {"no callback, ignore", kApp, QMO_FAILURE, 0, QMO_DEBUG_ERROR_IGNORE, 0, 0, true, false},
      {"callback returns 0: swallowed", kApp, QMO_SUCCESS, 0, QMO_DEBUG_ERROR_DIALOG, 1, 0, true, false},
      {"swallowed before exit", kApp, QMO_SUCCESS, 0, QMO_DEBUG_ERROR_EXIT, 0, 0, true, false},
      {"callback returns 1: dialog", kApp, QMO_SUCCESS, 1, QMO_DEBUG_ERROR_DIALOG, 1, 1, true, true},
      {"no callback, dialog Ignore", kApp, QMO_FAILURE, 0, QMO_DEBUG_ERROR_DIALOG, 2, 2, true, true},
      {"other thread: no callback", kOther, QMO_SUCCESS, 0, QMO_DEBUG_ERROR_DIALOG, 1, 1, false, true},
      {"other thread, ignore", kOther, QMO_SUCCESS, 0, QMO_DEBUG_ERROR_IGNORE, 2, 0, false, false},
  };
  for (const auto& c : cases) {
    rec().dialogs.clear();
    rec().notified.clear();
    rec().notifyResult = c.notifyResult;
    rec().lastCallback = c.lastCallback;
    rec().button = c.button;
    setMode(c.mode);
    EXPECT_EQ(show(c.appThread, QMO_MESSAGE_CONTINUE_STOP, "broken"), c.result) << c.what;
    EXPECT_EQ(rec().notified.size(), c.notified ? 1u : 0u) << c.what;
    ASSERT_EQ(rec().dialogs.size(), c.dialog ? 1u : 0u) << c.what;
    if (c.dialog) {
      EXPECT_EQ(rec().dialogs[0].type, QMO_MESSAGE_CONTINUE_STOP) << c.what;
      EXPECT_EQ(rec().dialogs[0].text, "broken") << c.what;
      EXPECT_EQ(rec().dialogs[0].titleKind, 0) << c.what;
    }
    EXPECT_EQ(g_qmoDebugGlobals.showing.load(), 0) << c.what;
  }
}

TEST_F(ErrorDisplay, ErrorsRaisedWhileOneIsShownReturnAtOnce) {
  setMode(QMO_DEBUG_ERROR_DIALOG);
  rec().button = 1;
  std::vector<int32_t> nested;
  rec().duringDialog = [&](const char*) {
    nested.push_back(qmoDebugErrorShow(QMO_MESSAGE_CONTINUE_STOP_IGNORE, "inner"));
    nested.push_back(NyDebugErrorShow("inner %d", 2));
  };
  rec().duringCallback = [&] { nested.push_back(qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "from the callback")); };
  EXPECT_EQ(qmoDebugErrorShow(QMO_MESSAGE_CONTINUE_STOP, "outer"), 1);
  EXPECT_EQ(nested, (std::vector<int32_t>{0, 0, 0}));
  ASSERT_EQ(rec().dialogs.size(), 1u);
  EXPECT_EQ(rec().dialogs[0].text, "outer");
  EXPECT_EQ(rec().notified.size(), 1u);

  // Once it is over the next error is shown again.
  rec().duringDialog = nullptr;
  rec().duringCallback = nullptr;
  EXPECT_EQ(qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "again"), 1);
  EXPECT_EQ(rec().dialogs.size(), 2u);
}

TEST_F(ErrorDisplay, ANullTextIsShownAsSuchAndReachesTheCallbackAsNull) {
  setMode(QMO_DEBUG_ERROR_DIALOG);
  EXPECT_EQ(qmoDebugErrorShow(QMO_MESSAGE_CONTINUE_STOP_IGNORE, nullptr), 0);
  ASSERT_EQ(rec().dialogs.size(), 1u);
  EXPECT_EQ(rec().dialogs[0].text, "<null text pointer>");
  EXPECT_EQ(rec().dialogs[0].type, QMO_MESSAGE_CONTINUE_STOP_IGNORE);
  EXPECT_EQ(rec().notified, (std::vector<const void*>{nullptr}));

  const char* text = "seen by the callback";
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, text);
  EXPECT_EQ(rec().notified.back(), text);
}

TEST_F(ErrorDisplay, FormattedErrorsAlwaysUseMessageTypeZero) {
  setMode(QMO_DEBUG_ERROR_DIALOG);
  rec().button = 2;
  EXPECT_EQ(NyDebugErrorShow(""), 2);
  EXPECT_EQ(NyDebugErrorShow(nullptr), 2);
  EXPECT_EQ(NyDebugErrorShow("heap %d of %s", 3, "eight"), 2);
  const std::string huge(3000, 'y');
  NyDebugErrorShow("%s", huge.c_str());
  ASSERT_EQ(rec().dialogs.size(), 4u);
  const std::vector<std::string> texts = {"Error", "Error", "heap 3 of eight", std::string(2046, 'y')};
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(rec().dialogs[i].text, texts[i]);
    EXPECT_EQ(rec().dialogs[i].type, QMO_MESSAGE_CONTINUE);
  }
}

// A formatted error raised while another is on screen must not overwrite its text.
TEST_F(ErrorDisplay, EachFormattedErrorHasItsOwnBuffer) {
  setMode(QMO_DEBUG_ERROR_DIALOG);
  std::string afterwards;
  rec().duringDialog = [&](const char* text) {
    NyDebugErrorShow("second error %d", 2);
    std::thread t([] { NyDebugErrorShow("error on thread %d", 3); });
    t.join();
    afterwards = text;
  };
  NyDebugErrorShow("first error %d", 1);
  EXPECT_EQ(afterwards, "first error 1");
}

// Only one caller at a time is past the guard, whichever threads report errors.
TEST_F(ErrorDisplay, TheShowingGuardAdmitsOneCallerAtATime) {
  setMode(QMO_DEBUG_ERROR_DIALOG);
  static std::atomic<int> inside{0}, most{0}, shown{0};
  inside = most = shown = 0;
  seam::qmoDebugDisplayError_platform.replace([](int32_t, const char*, int32_t) noexcept -> uint32_t {
    const int now = ++inside;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::yield();
    --inside;
    ++shown;
    return 0;
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([] {
      for (int n = 0; n < 200; ++n) qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "busy");
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_GE(shown.load(), 1);
  EXPECT_EQ(g_qmoDebugGlobals.showing.load(), 0);
}

// Error mode 2 ends the process with status 1 once no callback swallowed the error,
// on the application thread and on any other thread.
TEST_F(ErrorDisplay, ExitModeEndsTheProcessWithStatusOne) {
  setMode(QMO_DEBUG_ERROR_EXIT);
  rec().notifyResult = QMO_SUCCESS;
  rec().lastCallback = 1;
  EXPECT_EXIT(qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "fatal"), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(show(false, QMO_MESSAGE_CONTINUE, "fatal"), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(NyDebugErrorShow("fatal %d", 7), ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(rec().dialogs.empty());
}

TEST(ErrorDisplayTitle, IsTheRuntimeName) { EXPECT_STREQ(qmoDebugGetErrorTitle(0), "Error (Quillon v8.4.0 [475431])"); }

}  // namespace
