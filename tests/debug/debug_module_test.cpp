// The debug module: start and stop, configuration, properties, fixed results and callbacks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/callbacks/callbacks.h"
#include "core/debug/debug.h"
#include "core/error/error.h"
#include "tests/support/entry_answers.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::ConfigSettings;
using quillon::test::SeamSwap;
namespace seam = quillon::seam;

// Starts the debug module for each test, so g_qmoDebugGlobals is freshly set up whenever a test
// body begins. Tests that must not depend on a running module use plain TEST instead.
class DebugModule : public quillon::test::DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    // Switched on before the module starts; Properties compares the codes that qmoDebugGetError
    // gives back after each call.
    tls().errorRecording = 1;
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on against a module
    // that did not start.
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_DEBUG), QMO_SUCCESS);
    ASSERT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_DEBUG));
  }
};

// Properties 5 and 6 are the text cell's width and height, 6 and 9 at scale 1. A running module
// keeps its scale between 1 and 40, so the 0 after the stop can only come from the record being
// cleared.
TEST_F(DebugModule, StartsWithScaleOneAndTheDialogModeAndStopsZeroed) {
  EXPECT_EQ(qmoDebugGetInt(4), 1);
  EXPECT_EQ(qmoDebugGetInt(5), 6);
  EXPECT_EQ(qmoDebugGetInt(6), 9);
  EXPECT_EQ(g_qmoDebugGlobals.errorMode.load(), QMO_DEBUG_ERROR_DIALOG);
  EXPECT_EQ(g_qmoDebugGlobals.quitAfterTime, 0);
  qmoDeviceTerminate(QMO_MODULE_DEBUG);
  EXPECT_FALSE(qmoDeviceIsInitialised(QMO_MODULE_DEBUG));
  EXPECT_EQ(g_qmoDebugGlobals.textScale, 0);
}

// Only 1, -1, an absent value or a text taken as on or unset gives IGNORE; 2, 256 and 0x101 give
// DIALOG, so neither a nonzero test nor a look at the low byte would pass.
TEST_F(DebugModule, ConfigurationChoosesTheErrorModeAndTheQuitTime) {
  const struct {
    const char* dontStop;  // null: absent
    // The larger of the two times counts: 1000 beside 3000 gives 3000, 5000 beside 3000 gives
    // 5000. With both below 0 no time is set, and the mode stays DIALOG.
    const char* quitAfter;
    const char* autoStop;
    // A time of 0 or more turns DIALOG into EXIT but leaves IGNORE alone. The time is stored
    // either way: "1" with "500" expects IGNORE and 500.
    uint32_t mode;
    int32_t quitAfterTime;
  } cases[] = {
      {nullptr, nullptr, nullptr, QMO_DEBUG_ERROR_IGNORE, 0},
      {"1", nullptr, nullptr, QMO_DEBUG_ERROR_IGNORE, 0},
      {"-1", nullptr, nullptr, QMO_DEBUG_ERROR_IGNORE, 0},
      {"0", nullptr, nullptr, QMO_DEBUG_ERROR_DIALOG, 0},
      {"2", nullptr, nullptr, QMO_DEBUG_ERROR_DIALOG, 0},
      {"256", nullptr, nullptr, QMO_DEBUG_ERROR_DIALOG, 0},
      {"0x101", nullptr, nullptr, QMO_DEBUG_ERROR_DIALOG, 0},
      {"on", nullptr, nullptr, QMO_DEBUG_ERROR_IGNORE, 0},
      {"true", nullptr, nullptr, QMO_DEBUG_ERROR_IGNORE, 0},
      {"off", nullptr, nullptr, QMO_DEBUG_ERROR_DIALOG, 0},
      {"false", nullptr, nullptr, QMO_DEBUG_ERROR_DIALOG, 0},
      // true and on in any case and as a text's start; a text that is no number counts as unset.
      {"TRUE", nullptr, nullptr, QMO_DEBUG_ERROR_IGNORE, 0},
      {"online", nullptr, nullptr, QMO_DEBUG_ERROR_IGNORE, 0},
      {"OFF", nullptr, nullptr, QMO_DEBUG_ERROR_DIALOG, 0},
      {"yes", nullptr, nullptr, QMO_DEBUG_ERROR_IGNORE, 0},
      {"2", "60000", nullptr, QMO_DEBUG_ERROR_EXIT, 60000},
      {"0", "60000", nullptr, QMO_DEBUG_ERROR_EXIT, 60000},
      {"0", "0", nullptr, QMO_DEBUG_ERROR_EXIT, 0},  // errors end the process, no deadline
      {"0", "1000", "3000", QMO_DEBUG_ERROR_EXIT, 3000},
      {"0", "5000", "3000", QMO_DEBUG_ERROR_EXIT, 5000},
      {nullptr, nullptr, "250", QMO_DEBUG_ERROR_IGNORE, 250},
      {"1", "500", nullptr, QMO_DEBUG_ERROR_IGNORE, 500},
      {"0", "-5", "-2", QMO_DEBUG_ERROR_DIALOG, 0},
      // Either one alone, and one at 0 or more beside one below 0.
      {"0", nullptr, "0", QMO_DEBUG_ERROR_EXIT, 0},
      {"0", nullptr, "700", QMO_DEBUG_ERROR_EXIT, 700},
      {"0", "-5", "300", QMO_DEBUG_ERROR_EXIT, 300},
      {"0", "400", "-3", QMO_DEBUG_ERROR_EXIT, 400},
  };
  for (const auto& c : cases) {
    // Restarting before each row puts mode and time back to their starting values, so a row cannot
    // pass on what the row before it left behind.
    qmoDebugTerminate();
    ASSERT_EQ(qmoDebugInit(), QMO_SUCCESS);
    // The settings have to be in place before qmoDebugReadConfig, which is what turns them into
    // the mode and time checked below.
    ConfigSettings settings;
    if (c.dontStop) settings.set("SysErrorDontStop", c.dontStop);
    if (c.quitAfter) settings.set("SysQuitAfterTime", c.quitAfter);
    if (c.autoStop) settings.set("AutoStop", c.autoStop);
    qmoDebugReadConfig();
    const std::string what = std::string(c.dontStop ? c.dontStop : "-") + "/" + (c.quitAfter ? c.quitAfter : "-") +
                             "/" + (c.autoStop ? c.autoStop : "-");
    EXPECT_EQ(g_qmoDebugGlobals.errorMode.load(), c.mode) << what;
    EXPECT_EQ(g_qmoDebugGlobals.quitAfterTime, c.quitAfterTime) << what;
    // Reading the configuration only notes the time; even the 60000 rows leave the deadline
    // unarmed.
    EXPECT_EQ(g_qmoDebugGlobals.deadlineArmed, 0) << what;
  }
}

// The rows run in order on one module without a reset, so moving or removing one changes what
// later rows expect: property 5 reads 12 only because the scale was set to 2 before it.
TEST_F(DebugModule, Properties) {
  enum Op { kGet, kSet };
  const struct {
    Op op;
    int32_t property, value;
    // A refused set returns 1 and a get of an unknown property returns -1, both with error 1.
    // Property 3 differs by direction: reading it gives 0 without an error, setting it is refused.
    int32_t result, error;
    // Out-of-range scales are clamped, not refused: 0, -7 and INT32_MIN become 1, while 41, 100
    // and INT32_MAX become 40.
    int32_t scale;  // text scale afterwards
  } cases[] = {
      {kSet, 4, 2, 0, 0, 2},     {kGet, 4, 0, 2, 0, 2},     {kGet, 5, 0, 12, 0, 2},    {kGet, 6, 0, 18, 0, 2},
      {kSet, 4, 0, 0, 0, 1},     {kSet, 4, 100, 0, 0, 40},  {kGet, 5, 0, 240, 0, 40}, {kGet, 6, 0, 360, 0, 40},
      {kSet, 4, -7, 0, 0, 1},    {kSet, 4, 41, 0, 0, 40},   {kSet, 4, 40, 0, 0, 40},   {kSet, 4, INT32_MIN, 0, 0, 1},
      {kSet, 4, INT32_MAX, 0, 0, 40}, {kSet, 4, -1, 0, 0, 1}, {kSet, 4, 1, 0, 0, 1},
      {kSet, 1, 5, 0, 0, 1},     {kSet, 0, 9, 0, 0, 1},     {kSet, 2, 9, 0, 0, 1},
      {kSet, 3, 1, 1, 1, 1},     {kSet, 5, 1, 1, 1, 1},     {kSet, 6, 1, 1, 1, 1},     {kSet, 7, 1, 1, 1, 1},
      {kSet, -1, 1, 1, 1, 1},    {kGet, 0, 0, 0, 0, 1},     {kGet, 1, 0, 0, 0, 1},     {kGet, 2, 0, 0, 0, 1},
      {kGet, 3, 0, 0, 0, 1},     {kGet, 7, 0, -1, 1, 1},    {kGet, -1, 0, -1, 1, 1},
  };
  for (const auto& c : cases) {
    const int32_t result = c.op == kGet ? qmoDebugGetInt(c.property) : qmoDebugSetInt(c.property, c.value);
    const std::string what = std::string(c.op == kGet ? "get " : "set ") + std::to_string(c.property) + " " +
                             std::to_string(c.value);
    EXPECT_EQ(result, c.result) << what;
    // Successful rows that follow a failed one expect 0 here, so an error must not linger into the
    // next call.
    EXPECT_EQ(qmoDebugGetError(), c.error) << what;
    EXPECT_EQ(g_qmoDebugGlobals.textScale, c.scale) << what;
    // Checked after refused sets too: the cell has to follow the scale exactly, up to 240 by 360
    // at scale 40.
    EXPECT_EQ(g_qmoDebugGlobals.cellWidth, 6 * c.scale) << what;
    EXPECT_EQ(g_qmoDebugGlobals.cellHeight, 9 * c.scale) << what;
  }
  EXPECT_STREQ(qmoDebugGetErrorString(), "");
}

TEST(DebugFixedResults, EveryStubAnswersTheSame) {
  const struct {
    const char* name;
    // One signature lets int and pointer results share the table; the pointer goes through
    // intptr_t, so a null one compares as 0.
    std::function<int64_t()> call;
    int64_t result;
  } cases[] = {
      {"qmoDebugAssertShow", [] { return qmoDebugAssertShow(QMO_MESSAGE_CONTINUE_STOP_IGNORE, "x"); }, 0},
      {"qmoDebugIsDebuggerPresent", [] { return qmoDebugIsDebuggerPresent(); }, 0},
      {"qmoDebugTraceChannelSwitch", [] { return qmoDebugTraceChannelSwitch(3); }, 0},
      {"qmoDebugBacktrace", [] { return qmoDebugBacktrace(nullptr, 4); }, 0},
      {"qmoDebugBacktraceSymbols",
       [] { return int64_t(reinterpret_cast<intptr_t>(qmoDebugBacktraceSymbols(nullptr, 4))); }, 0},
      {"qmoDebugBacktraceSymbolsFree", [] { return qmoDebugBacktraceSymbolsFree(nullptr); }, 1},
      {"qmoDebugSignalAction", [] { return qmoDebugSignalAction(11, nullptr); }, 1},
      {"qmoDebugSignalStack", [] { return qmoDebugSignalStack(nullptr, 0); }, 1},
      {"qmoExtTestSetBacktraceCallback", [] { return qmoExtTestSetBacktraceCallback(nullptr); }, 1},
      {"qmoExtTestSetBacktraceCallback, a function",
       [] { return qmoExtTestSetBacktraceCallback(reinterpret_cast<void*>(&qmoDebugBacktrace)); }, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.result) << c.name;
  // The rest do nothing at all.
  quillon::test::LogCapture log;
  qmoDebugTraceLine(1, "%d", 5);
  qmoDebugTraceChannelOverride(2);
  qmoDebugTraceChannelOverrideReset();
  qmoDebugTraceFlush();
  qmoDebugTraceClearFile();
  NyDebugClearConfigCache();
  // The capture begins after the table, so the empty text speaks for the six calls above, which
  // have no result to compare.
  EXPECT_EQ(log.text(), "");
}

// Without the fixture the test starts only memory and the callbacks module, so registering must
// work without the debug module having been started here.
TEST(DebugCallbacks, RegisterForDeviceSevenWithTwoIds) {
  ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS), QMO_SUCCESS);
  const qmoCallback fn = [](void*, void*) -> int32_t { return 0; };
  int marker = 0;
  EXPECT_EQ(qmoDebugRegister(QMO_DEBUG_CALLBACK_ERROR, fn, &marker), QMO_SUCCESS);
  EXPECT_TRUE(qmoCallbacksIsRegistered(QMO_DEVICE_DEBUG, QMO_DEBUG_CALLBACK_ERROR, nullptr, nullptr));
  EXPECT_EQ(qmoDebugRegister(2, fn, &marker), QMO_FAILURE);  // two callback ids: 0 and 1
  EXPECT_EQ(qmoDebugRegister(0, fn, &marker), QMO_SUCCESS);
  // Removing id 0 must not take the error callback with it: the next removal still succeeds, and
  // only its repeat fails.
  EXPECT_EQ(qmoDebugUnRegister(0, fn), QMO_SUCCESS);
  EXPECT_EQ(qmoDebugUnRegister(QMO_DEBUG_CALLBACK_ERROR, fn), QMO_SUCCESS);
  EXPECT_FALSE(qmoCallbacksIsRegistered(QMO_DEVICE_DEBUG, QMO_DEBUG_CALLBACK_ERROR, nullptr, nullptr));
  EXPECT_EQ(qmoDebugUnRegister(QMO_DEBUG_CALLBACK_ERROR, fn), QMO_FAILURE);
  // No fixture cleans up here, so the test ends what it started itself, with every module bit set.
  qmoDeviceTerminate(0xFFFFFFFFu);
}

// The registrations answer alike while the module runs and while it is off, and at the
// ids' edges: id 0 and a negative id are taken as id 1 is, -1 removes all.
TEST_F(DebugModule, TheRegistrationsAnswerAlikeOnAndOffAndAtTheIdEdges) {
  ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS), QMO_SUCCESS);
  quillon::test::expectRegistrationIdEdges(&qmoDebugRegister, &qmoDebugUnRegister, 1, &qmoDebugGetError);
  // Has to stay last: the lambda stops the debug module so that the answers can be compared on and
  // off. The 2 is the id that qmoDebugRegister refuses in the test above.
  quillon::test::expectRegistrationAnswers(&qmoDebugRegister, &qmoDebugUnRegister, QMO_DEBUG_CALLBACK_ERROR, 2,
                                           &qmoDebugGetError, [] { qmoDeviceTerminate(QMO_MODULE_DEBUG); });
}

}  // namespace
