// The execution stack and the names and folders of the programs pushed on it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/error/error.h"
#include "core/loader/loader.h"
#include "core/loader/loader_internal.h"
#include "core/loader/qmo_image.h"
#include "core/memory/memory.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Checks how qmoExecPushNext completes a program's name, derives its folder, copies its
// configuration texts and stores the result on the three-entry execution stack. The stack lives in
// the exec globals with the newest entry at index 0, so a test pushes, looks at top and pops.
// Refused pushes are checked through the device error, which takeError reads along with its
// priority. The memory module is started before the exec globals, and TearDown empties the stack
// before it takes both down in the opposite order.
class ExecStack : public quillon::test::DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    qmoInitGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
    qmoErrorEnable();
  }
  void TearDown() override {
    while (stack().Count() > 0) stack().Pop();
    // Runs after the stack has been emptied, since entries can still hold copied texts when a test
    // ends, and before the memory module goes.
    qmoFreeGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
    qmoMemoryFinalise();
    DeviceFixture::TearDown();
  }
  static CQMOExecStack& stack() { return g_qmoExecGlobals.stack; }
  static const CQMOExecStackEntry& top() { return stack().entries[0]; }
  // The device error and its priority, taken.
  std::pair<int32_t, uint32_t> takeError() {
    // Read ahead of qmoErrorGet, because that call takes the error and the priority belongs to the
    // same record.
    const uint32_t priority = tls().errors[QMO_DEVICE_DEVICE].priority;
    return {qmoErrorGet(QMO_DEVICE_DEVICE), priority};
  }
};

TEST_F(ExecStack, NamesGainTheProgramSuffixOnlyWithoutAnExtension) {
  struct Case {
    const char* name;
    const char* directory;
    const char* expectedName;
    const char* expectedDirectory;
  } cases[] = {
      {"game", nullptr, "game_aarch64.qmo", ""},
      {"game.qmo", nullptr, "game.qmo", ""},
      {"games.v2/one", nullptr, "games.v2/one_aarch64.qmo", "games.v2"},
      {"games/one.qmo", nullptr, "games/one.qmo", "games"},
      {"a.b\\game", nullptr, "a.b\\game_aarch64.qmo", "a.b"},
      {"a\\b.c/game", nullptr, "a\\b.c/game_aarch64.qmo", "a\\b.c"},
      {"raw://tmp/game.qmo", nullptr, "raw://tmp/game.qmo", ""},
      {"RAW://tmp/game.qmo", nullptr, "RAW://tmp/game.qmo", ""},
      {"games/one.qmo", "elsewhere", "games/one.qmo", "elsewhere"},
      {"(Embedded)", nullptr, "(Embedded)_aarch64.qmo", ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(qmoExecPushNext(c.name, c.directory, nullptr, nullptr), QMO_SUCCESS) << c.name;
    EXPECT_STREQ(top().name, c.expectedName);
    EXPECT_STREQ(top().directory, c.expectedDirectory) << c.name;
    stack().Pop();
  }
}

TEST_F(ExecStack, NamesOf128CharactersOrMoreAreRefusedOnceCompleted) {
  // The suffix "_aarch64.qmo" is 12 characters long. 115 + 12 gives 127, which with the closing
  // zero byte fills 128, while 116 + 12 gives 128 and is refused. The dotted name is 123 + 4 = 127
  // characters and gains nothing.
  const std::string fits(115, 'n'), tooLong(116, 'n'), dotted = std::string(123, 'n') + ".qmo";
  ASSERT_EQ(qmoExecPushNext(fits.c_str(), nullptr, nullptr, nullptr), QMO_SUCCESS);
  EXPECT_EQ(std::strlen(top().name), 127u);
  EXPECT_EQ(takeError().first, 0);
  stack().Pop();

  ASSERT_EQ(qmoExecPushNext(dotted.c_str(), nullptr, nullptr, nullptr), QMO_SUCCESS) << "127 characters, no suffix";
  stack().Pop();

  // The second name has an extension and is 128 characters as it stands, so the limit also holds
  // where no suffix is added. A refused push leaves the stack empty instead of storing a shortened
  // name.
  for (const std::string& name : {tooLong, dotted + "x", std::string(300, 'n')}) {
    EXPECT_EQ(qmoExecPushNext(name.c_str(), nullptr, nullptr, nullptr), QMO_FAILURE) << name.size();
    EXPECT_EQ(takeError(), std::make_pair(2, 1u)) << name.size();
    EXPECT_EQ(stack().Count(), 0);
  }
}

TEST_F(ExecStack, HoldsThreeEntriesTheLastPushedOnTop) {
  ASSERT_EQ(qmoExecPushNext("one.qmo", nullptr, "append one", nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoExecPushNext("two.qmo", nullptr, nullptr, "prepend two"), QMO_SUCCESS);
  ASSERT_EQ(qmoExecPushNext("three.qmo", "dir", nullptr, nullptr), QMO_SUCCESS);
  // The fourth push reports the same error as a name that is too long and leaves the three stored
  // entries as they were.
  EXPECT_EQ(qmoExecPushNext("four.qmo", nullptr, nullptr, nullptr), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(2, 1u));
  ASSERT_EQ(stack().Count(), 3);
  EXPECT_STREQ(stack().entries[0].name, "three.qmo");
  EXPECT_STREQ(stack().entries[1].name, "two.qmo");
  EXPECT_STREQ(stack().entries[1].prepend, "prepend two");
  EXPECT_STREQ(stack().entries[2].append, "append one");

  // A pop moves the lower entries up by one: "two.qmo" goes from index 1 to 0 and "one.qmo" from 2
  // to 1.
  stack().Pop();
  EXPECT_EQ(stack().Count(), 2);
  EXPECT_STREQ(top().name, "two.qmo");
  EXPECT_STREQ(stack().entries[1].name, "one.qmo");
  EXPECT_STREQ(stack().entries[2].name, "") << "the last used entry is cleared";
  EXPECT_EQ(stack().entries[2].append, nullptr);
  stack().Pop();
  stack().Pop();
  EXPECT_EQ(stack().Count(), 0);
  stack().Pop();
  EXPECT_EQ(stack().Count(), 0) << "popping an empty stack changes nothing";
}

TEST_F(ExecStack, TextsAreCopiesAndAFailedCopyStaysNull) {
  char text[] = "[QMO]\nKey=1\n";
  ASSERT_EQ(qmoExecPushNext("one.qmo", nullptr, text, text), QMO_SUCCESS);
  // The entry must not point at the caller's buffer, which may be gone by the time the program
  // runs.
  EXPECT_NE(top().append, text);
  EXPECT_STREQ(top().prepend, text);
  stack().Pop();

  quillon::test::LogCapture log;
  // One failure is enough to hit the append text, as it is copied first; the prepend text still
  // gets its copy. The push succeeds all the same, so code that uses an entry must expect a null
  // text.
  qmoMemoryFailNextOSAllocations(1);
  ASSERT_EQ(qmoExecPushNext("two.qmo", nullptr, text, text), QMO_SUCCESS);
  EXPECT_EQ(top().append, nullptr);
  EXPECT_STREQ(top().prepend, text);
  // Ends the out-of-memory state that the forced failure caused, before TearDown and later tests
  // use the memory module.
  qmoMemoryClearOutOfMemory();
}

TEST_F(ExecStack, WithoutANameTheCurrentProgramIsPushedAsARawPath) {
  EXPECT_EQ(qmoExecPushNext(nullptr, nullptr, nullptr, nullptr), QMO_FAILURE) << "no program is current";
  EXPECT_EQ(takeError().first, 0);
  EXPECT_EQ(stack().Count(), 0);

  NyQMO current{};
  g_qmoExecGlobals.currentProgram = &current;
  std::strcpy(current.name, "games/now.qmo");
  ASSERT_EQ(qmoExecPushNext(nullptr, nullptr, nullptr, nullptr), QMO_SUCCESS);
  EXPECT_STREQ(top().name, "raw://games/now.qmo");
  EXPECT_STREQ(top().directory, "");
  std::strcpy(current.name, "Raw://games/now.qmo");
  ASSERT_EQ(qmoExecPushNext(nullptr, nullptr, nullptr, nullptr), QMO_SUCCESS);
  EXPECT_STREQ(top().name, "Raw://games/now.qmo");
  // The pointer refers to a local variable of this test, so it is cleared before TearDown works on
  // the exec globals.
  g_qmoExecGlobals.currentProgram = nullptr;
}

TEST_F(ExecStack, TheExecutableIsTheEmbeddedProgram) {
  char name[16] = {};
  EXPECT_EQ(qmoExecGetExecutable(name), QMO_SUCCESS);
  EXPECT_STREQ(name, "(Embedded)");
  EXPECT_EQ(qmoExecGetExecutable(nullptr), QMO_FAILURE);
}

}  // namespace
