// The insufficient-memory message and the hosted program's fibre stack size.
#include <gtest/gtest.h>

#include <string>

#include "core/error/error.h"
#include "core/loader/loader.h"
#include "core/loader/loader_internal.h"
#include "core/memory/memory.h"
#include "platform/system/system.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::ConfigSettings;

// Checks the message that qmoExecInsufficientMemory logs and the rounding of the configured fibre
// stack size. The message fixture fixes the reported free memory at 1000 KB, and tests that expect
// numbers write the application and heap sizes straight into the module globals. The helper shown
// then captures the log around a single call. An application size that was never set selects the
// load text, a known one the text with numbers. The stack size test needs no fixture and works
// through ConfigSettings alone.
class InsufficientMemory : public quillon::test::DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    qmoInitGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
    quillon::platform::systemSetMemory(int64_t(1) << 32, int64_t(1000) * 1024);
  }
  void TearDown() override {
    // Gives up the fixed 1000 KB, which would otherwise carry over into later tests in the same
    // process.
    quillon::platform::systemUseMachine();
    qmoMemoryFinalise();
    qmoFreeGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
    DeviceFixture::TearDown();
  }
  static std::string shown() {
    quillon::test::LogCapture log;
    qmoExecInsufficientMemory();
    std::string text = log.text();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
};

TEST_F(InsufficientMemory, WithTheApplicationSizeKnownTheNumbersAreGiven) {
  ConfigSettings config;  // starts the memory module's globals over
  // Sizes are cut down to whole KB: the extra 1023 bytes here and the 512 below vanish, giving
  // 3072k and 2048k.
  g_qmoExecGlobals.applicationSize = 3 * 1024 * 1024 + 1023;
  g_qmoMemoryGlobals.totalHeapSize = 2048 * 1024 + 512;
  EXPECT_EQ(shown(),
            "Insufficient memory to start application. Memory for heaps = 2048k, Application size = 3072k, OS reports "
            "free ram = 1000k");
}

// The configured text is no format: only "%d" (three at most) and "%%" are filled in.
TEST_F(InsufficientMemory, TheConfiguredTextIsNeverAFormat) {
  ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
  g_qmoExecGlobals.applicationSize = 3 * 1024 * 1024;
  g_qmoMemoryGlobals.totalHeapSize = 2048 * 1024;
  // Values are filled in the order heaps, application, free memory. In the second case they become
  // 2048, 3072 and 1000, and the fourth "%d" stays as written. In "%%d %d" the first two
  // characters give one percent sign, so the d after it is plain text and 2048 goes to the later
  // "%d".
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"%s%n%x %p", "%s%n%x %p"},
      {"heaps %dk of %d%%, free %d, then %d", "heaps 2048k of 3072%, free 1000, then %d"},
      {"trailing %", "trailing %"},
      {"%%d %d", "%d 2048"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    ConfigSettings config({{"MemTooSmallToRunApp", c.text}});
    EXPECT_EQ(shown(), c.expected) << c.text;
  }
}

TEST_F(InsufficientMemory, BeforeTheImageIsReadTheLoadTextIsShownAsItStands) {
  {
    ConfigSettings config;
    EXPECT_EQ(shown(), "Insufficient memory to start application. Not enough memory to begin loading qmo file.");
  }
  // Even "%d" stays untouched in the load text, and the run text is ignored while the application
  // size is unknown.
  ConfigSettings config({{"MemTooSmallToLoadApp", "no room %s %d %n"}, {"MemTooSmallToRunApp", "unused"}});
  EXPECT_EQ(shown(), "no room %s %d %n");
}

TEST(FibreStackSize, SysStackSizeIsRoundedUpToThePageUnit) {
  {
    ConfigSettings config;
    EXPECT_EQ(qmoExecFibreStackSize(), 1048576u) << "absent";
  }
  // The unit is 16384 bytes: 100000 needs 7 units, so 114688. Zero and negative values fall back
  // to the default of 1048576. Rounding 2147483647 up would give 2147483648, which an int cannot
  // hold, so the result is one unit less.
  const struct {
    const char* value;
    uint32_t expected;
  } cases[] = {
      {"100000", 114688},    {"16384", 16384},   {"1", 16384},
      {"0", 1048576},        {"-5", 1048576},    {"-2147483648", 1048576},
      {"2147483647", 2147467264u},  // the largest page multiple an int holds
  };
  for (const auto& c : cases) {
    ConfigSettings config({{"SysStackSize", c.value}});
    EXPECT_EQ(qmoExecFibreStackSize(), c.expected) << c.value;
  }
}

}  // namespace
