// The configuration texts of a start-up, read in the order that decides which value
// wins: prepend, the embedded text or the files, append.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/config/config.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/loader/loader.h"
#include "core/loader/loader_internal.h"
#include "core/memory/memory.h"
#include "tests/exec/exec_fixture.h"

namespace {

using namespace quillon::test;

class ConfigTexts : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FILE | QMO_MODULE_CONFIG | QMO_MODULE_DEBUG), QMO_SUCCESS);
    qmoInitGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
    ASSERT_EQ(qmoExecSetupPaths(), QMO_SUCCESS);
  }
  void TearDown() override {
    while (g_qmoExecGlobals.stack.Count() > 0) g_qmoExecGlobals.stack.Pop();
    qmoFreeGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
    qmoDeviceTerminate(0xFFFFFFFFu);
    qmoMemoryFinalise();
    RunFixture::TearDown();
  }
  static std::string setting(const char* key) {
    char value[QMO_CONFIG_STRING_MAX] = {};
    return qmoConfigGetStringQMO(key, value) == QMO_SUCCESS ? value : "(none)";
  }
};

TEST_F(ConfigTexts, LaterTextsWin) {
  struct Case {
    const char* name;
    const char* prepend;
    const char* embedded;  // empty: the image has none
    bool files;            // qmo.cnx and game.cnx in the bundle
    const char* append;
    const char* winner;
    int32_t result;
  } cases[] = {
      {"prepend alone", "[QMO]\nWinner=prepend\n", "", false, nullptr, "prepend", 1},
      {"embedded over prepend", "[QMO]\nWinner=prepend\n", "[QMO]\nWinner=embedded\n", false, nullptr, "embedded", 0},
      {"files over prepend", "[QMO]\nWinner=prepend\n", "", true, nullptr, "game", 0},
      {"append over embedded", nullptr, "[QMO]\nWinner=embedded\n", true, "[QMO]\nWinner=append\n", "append", 0},
      {"append over files", "[QMO]\nWinner=prepend\n", "", true, "[QMO]\nWinner=append\n", "append", 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(bundle_ + "/qmo.cnx");
    std::filesystem::remove(bundle_ + "/game.cnx");
    if (c.files) {
      writeBundleFile("qmo.cnx", "[QMO]\nWinner=qmo\nFromQmo=1\n");
      writeBundleFile("game.cnx", "[QMO]\nWinner=game\n");
    }
    RunImage image;
    image.setConfig(c.embedded);
    image.use();
    ASSERT_EQ(qmoExecPushNext("next", nullptr, c.append, c.prepend), QMO_SUCCESS);
    // Each case starts with an empty store.
    qmoDeviceTerminate(QMO_MODULE_CONFIG);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CONFIG), QMO_SUCCESS);
    EXPECT_EQ(qmoExecReadConfigFiles(), c.result) << c.name;
    EXPECT_EQ(setting("Winner"), c.winner) << c.name;
    EXPECT_EQ(setting("FromQmo"), c.files && c.embedded[0] == '\0' ? "1" : "(none)") << c.name;
    g_qmoExecGlobals.stack.Pop();
  }
}

// A configuration file that is there but whose bytes cannot be read (a link to the
// process's memory file, which even the superuser cannot read at 0) is no empty text:
// the files count as not all read, and the other file's settings still come.
TEST_F(ConfigTexts, AFileThatCannotBeReadIsNotReadAsEmpty) {
  RunImage image;
  image.setConfig("");
  image.use();
  for (const char* name : {"qmo.cnx", "game.cnx"}) {
    SCOPED_TRACE(name);
    for (const char* file : {"qmo.cnx", "game.cnx"}) std::filesystem::remove(bundle_ + "/" + file);
    writeBundleFile("qmo.cnx", "[QMO]\nWinner=qmo\n");
    writeBundleFile("game.cnx", "[QMO]\nWinner=game\n");
    std::filesystem::remove(bundle_ + "/" + name);
    std::filesystem::create_symlink("/proc/self/mem", bundle_ + "/" + name);
    qmoDeviceTerminate(QMO_MODULE_CONFIG);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CONFIG), QMO_SUCCESS);
    EXPECT_EQ(qmoExecReadConfigFiles(), 1);
    EXPECT_EQ(setting("Winner"), std::string(name) == "qmo.cnx" ? "game" : "qmo");
  }
}

TEST_F(ConfigTexts, AnOutOfMemoryFlagReadsNothing) {
  writeBundleFile("qmo.cnx", "[QMO]\nWinner=qmo\n");
  RunImage image;
  image.setConfig("");
  image.use();
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoMallocOS(16, 0), nullptr);
  ASSERT_TRUE(qmoMemoryOutOfMemory());
  EXPECT_EQ(qmoExecReadConfigFiles(), 2);
  qmoMemoryClearOutOfMemory();
  EXPECT_EQ(setting("Winner"), "(none)");
}

// The embedded text is taken only when it lies wholly inside the metadata block.
TEST_F(ConfigTexts, AnEmbeddedTextOutsideTheBlockIsNotRead) {
  writeBundleFile("qmo.cnx", "[QMO]\nWinner=qmo\n");
  writeBundleFile("app.cnx", "[QMO]\n");
  RunImage image;
  image.setConfig("[QMO]\nWinner=embedded\n");
  image.stretchConfig(4096);
  image.use();
  EXPECT_EQ(qmoExecReadConfigFiles(), 0);
  EXPECT_EQ(setting("Winner"), "qmo");
}

}  // namespace
