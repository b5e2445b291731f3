// Whole runs of the hosted test program through the loader's main function.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/loader/loader.h"
#include "core/loader/loader_internal.h"
#include "core/memory/memory.h"
#include "platform/log/log.h"
#include "tests/exec/exec_fixture.h"

namespace {

using namespace quillon::test;

constexpr const char* kShown = "[QMO]\nSysErrorDontStop=0\n";

class Run : public RunFixture {};

TEST_F(Run, ReturnsTheProgramsExitValueAsASignedByteAndStopsEverything) {
  struct Case {
    const char* setting;
    int32_t expected;
  } cases[] = {
      {"", 0},                // main returns without setting one
      {"RunExit=7\n", 7},     // main's result
      {"RunExit=255\n", -1},  // qmoDeviceExit(255)
      {"RunExit=128\n", -128},
  };
  for (const Case& c : cases) {
    RunImage image;
    image.setConfig(std::string(kShown) + "Winner=embedded\n" + c.setting);
    EXPECT_EQ(run(image), c.expected) << c.setting;
    EXPECT_TRUE(logged("embedded")) << "the program ran and saw the embedded text: " << c.setting;
    expectEverythingStopped();
  }
}

// Every exit value, returned from main or given to qmoDeviceExit, is kept as one byte
// read as signed: 128 to 255 come out negative, and higher values lose their upper bits.
TEST_F(Run, EveryExitValueIsKeptAsOneSignedByte) {
  std::vector<int32_t> values = {300, 511, 512, 65535, -128, -129};
  for (int32_t value = -1; value <= 256; ++value) values.push_back(value);
  for (const bool byCall : {false, true})
    for (const int32_t value : values) {
      RunImage image;
      image.setConfig(std::string(kShown) + "RunExit=" + std::to_string(value) + "\nRunExitCall=" +
                      (byCall ? "1" : "0") + "\n");
      ASSERT_EQ(run(image), int32_t(int8_t(uint8_t(value & 0xFF)))) << value << (byCall ? " by qmoDeviceExit" : "");
    }
}

TEST_F(Run, AHostWithNoProgramEntersNothingAndStillStopsEverything) {
  RunImage image;
  image.setConfig(kShown);
  image.markNoProgram();
  EXPECT_EQ(run(image), 0);
  EXPECT_TRUE(logged("this loader has no game embedded!"));
  EXPECT_FALSE(logged("embedded")) << "the program was not entered";
  expectEverythingStopped();
}

// The debug module's quit time counts from the program's start.
TEST_F(Run, TheAutomaticQuitTimeIsArmedWhenTheProgramStarts) {
  RunImage image;
  image.setConfig("[QMO]\nSysQuitAfterTime=1\nRunUntilQuit=1\n");
  EXPECT_EQ(run(image), 0);
  EXPECT_TRUE(logged("quit requested")) << ::testing::PrintToString(entries());
  expectEverythingStopped();
}

// Which configuration text the program sees, with the image's own text or without one.
TEST_F(Run, ConfigurationFilesAreReadOnlyWithoutAnEmbeddedText) {
  struct Case {
    const char* name;
    bool embedded, qmo, app, game;
    const char* winner;
    const char* message;  // one that must be logged, or null
  } cases[] = {
      {"embedded", true, true, true, false, "embedded", nullptr},
      {"qmo.cnx alone", false, true, false, false, "qmo", nullptr},
      {"app.cnx after qmo.cnx", false, true, true, false, "app", nullptr},
      {"game.cnx after qmo.cnx", false, true, false, true, "game", nullptr},
      {"app.cnx rather than game.cnx", false, true, true, true, "app", "app.cnx and game.cnx both found on device."},
      {"no qmo.cnx", false, false, true, false, "app",
       "could not find qmo.cnx, either embedded or as an external file"},
  };
  for (const Case& c : cases) {
    for (const char* file : {"qmo.cnx", "app.cnx", "game.cnx"}) std::filesystem::remove(bundle_ + "/" + file);
    if (c.qmo) writeBundleFile("qmo.cnx", "[QMO]\nWinner=qmo\n");
    if (c.app) writeBundleFile("app.cnx", "[QMO]\nWinner=app\n");
    if (c.game) writeBundleFile("game.cnx", "[QMO]\nWinner=game\n");
    RunImage image;
    image.setConfig(c.embedded ? "[QMO]\nWinner=embedded\n" : "");
    EXPECT_EQ(run(image), 0) << c.name;
    EXPECT_TRUE(logged(c.winner)) << c.name;
    for (const char* other : {"embedded", "qmo", "app", "game"}) {
      if (std::string(other) != c.winner) {
        EXPECT_FALSE(logged(other)) << c.name << ": " << other;
      }
    }
    if (c.message != nullptr) {
      EXPECT_TRUE(logged(c.message)) << c.name;
    }
    EXPECT_EQ(c.message == nullptr, entries().size() == 1) << c.name << ": no message but the program's line";
    expectEverythingStopped();
  }
}

TEST_F(Run, TooLittleFreeMemoryStopsTheStartUnlessTheCheckIsOff) {
  struct Case {
    int64_t freeKB;
    const char* settings;
    int32_t expected;
  } cases[] = {
      {1000, "MemRequiredToRunApp=1048576\n", 1},
      {1024, "MemRequiredToRunApp=1048576\n", 0},  // exactly enough
      {1024, "MemRequiredToRunApp=1049599\n", 0},  // the requirement is rounded down to whole KB
      {-1, "MemRequiredToRunApp=1048576\n", 0},    // unknown: not checked
      {1000, "MemRequiredToRunApp=1048576\nMemTooSmallSkipCheck=1\n", 0},
      {63, "", 1},  // the default requirement is 64 KB
      {64, "", 0},
  };
  for (const Case& c : cases) {
    setFreeKB(c.freeKB);
    RunImage image;
    image.setConfig(std::string(kShown) + "Winner=entered\n" + c.settings);
    EXPECT_EQ(run(image), c.expected) << c.freeKB << " " << c.settings;
    EXPECT_EQ(logged("entered"), c.expected == 0) << c.freeKB << " " << c.settings;
    EXPECT_EQ(logged("Insufficient memory to start application. Not enough memory to begin loading qmo file."),
              c.expected == 1)
        << "before the image is read its size is unknown: " << c.freeKB << " " << c.settings;
    expectEverythingStopped();
  }
}

// The image's size is known from a run before: the message gives the numbers.
TEST_F(Run, TheMessageOfAStartAfterALoadGivesTheSizes) {
  setFreeKB(1000);
  RunImage image;
  image.setConfig(std::string(kShown) + "MemRequiredToRunApp=1048576\n");
  image.use();
  qmoInitGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
  g_qmoExecGlobals.applicationSize = 4096 * 1024 + 1023;
  quillon::platform::logClearCapture();
  EXPECT_EQ(qmoExecInit(), QMO_FAILURE);
  const std::string log = quillon::platform::logCaptured();
  EXPECT_NE(log.find("Insufficient memory to start application. Memory for heaps = 0k, Application size = 4096k, OS "
                     "reports free ram = 1000k"),
            std::string::npos)
      << log;
  qmoExecTerminate();
  qmoDeviceShutdown();
  g_qmoExecGlobals.deviceStarted.store(0);
  qmoFreeGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
  qmoMemoryFinalise();
  qmoFreeGlobals();
  expectEverythingStopped();
}

// A start that fails on a later pass of the loop ends the loop with 0 and does not
// leave the modules of that start running.
TEST_F(Run, AFailedStartOfALaterPassEndsTheLoopWithEverythingStopped) {
  RunImage image;
  image.setConfig(std::string(kShown) + "RunExit=7\nWinner=first\n");
  image.use();
  setFreeKB(1000);
  qmoInitGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
  ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
  quillon::platform::logClearCapture();
  ASSERT_EQ(qmoExecInit(), QMO_SUCCESS);
  // Entry 0 runs first; the second pass starts with the texts of the entry below it.
  ASSERT_EQ(qmoExecPushNext("second", nullptr, nullptr, "[QMO]\nMemRequiredToRunApp=1048576\n"), QMO_SUCCESS);
  ASSERT_EQ(qmoExecPushNext("first", nullptr, nullptr, nullptr), QMO_SUCCESS);
  EXPECT_EQ(qmoExecDoExecuteLoop(), 0);
  const std::string log = quillon::platform::logCaptured();
  EXPECT_NE(log.find("first\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Insufficient memory to start application. Memory for heaps = "), std::string::npos)
      << "the first load made the size known: " << log;
  EXPECT_EQ(g_qmoDeviceGlobals.initialisedModules.load(), 0u);
  EXPECT_EQ(g_qmoExecGlobals.deviceStarted.load(), 0);
  EXPECT_EQ(g_qmoExecGlobals.stack.Count(), 1);
  g_qmoExecGlobals.stack.Pop();
  qmoFreeGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
  qmoMemoryFinalise();
  qmoFreeGlobals();
  expectEverythingStopped();
}

}  // namespace
