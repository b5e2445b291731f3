// The extension kit's forwarders with a rule of their own: extension errors, the iOS
// values, audio input, the temporary folder and the limited UTF-8 copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/shell/shell.h"
#include "base/ny/ny.h"
#include "core/device/device_platform.h"
#include "core/edk/edk.h"
#include "core/error/error.h"
#include "core/ext/ext.h"
#include "core/file/file.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "media/sound/sound.h"
#include "platform/sandbox/sandbox.h"
#include "platform/view/view.h"
#include "tests/ext/ext_fixture.h"
#include "tests/file/file_fixture.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::SeamSwap;
namespace seam = quillon::seam;

// The function returns true only when the whole text was converted. The limit counts the
// terminator: four ASCII characters need a max of 5. A max of 0 or below returns false and writes
// nothing, not even a terminator, whereas a failed conversion leaves an empty string.
TEST(EdkLimitedUTF8, CopiesWholeOrCutOrNothing) {
  struct Case {
    const char* what;
    std::u16string text;
    int64_t max;
    bool complete;
    std::string buffer;  // "untouched": the buffer keeps its old contents
  };
  // Two separate limits are at work. Three é are three UTF-16 units, within max - 1 = 4, so
  // nothing is cut, but their 6 bytes plus the terminator exceed 5 and the result is empty. The
  // text of "a" and an emoji has three units: max 3 keeps two of them and splits the pair, while
  // max 6 just holds 1 + 4 bytes and the terminator.
  const Case cases[] = {
      {"max 0", u"abc", 0, false, "untouched"},
      {"max below 0", u"abc", -5, false, "untouched"},
      {"exactly max - 1 ASCII characters", u"abcd", 5, true, "abcd"},
      {"longer ASCII text is cut to max - 1", u"abcdefgh", 5, false, "abcd"},
      {"empty text", u"", 1, true, ""},
      {"two-byte characters that fit", u"\u00e9\u00e9", 5, true, "\xc3\xa9\xc3\xa9"},
      {"fewer characters whose UTF-8 form is too long", u"\u00e9\u00e9\u00e9", 5, false, ""},
      {"a cut through a surrogate pair", u"a\U0001F600", 3, false, ""},
      {"a whole surrogate pair", u"a\U0001F600", 6, true, "a\xf0\x9f\x98\x80"},
      {"an unpaired surrogate never converts", u"a\xd800", 10, false, ""},
  };
  for (const Case& c : cases) {
    // Filled afresh for each case, so that an early return shows as the old text and cannot be
    // mistaken for an empty result.
    char buffer[16] = "untouched";
    EXPECT_EQ(getLimitedUTF8CStringMaxLength(c.text, buffer, c.max), c.complete) << c.what;
    EXPECT_EQ(std::string(buffer), c.buffer) << c.what;
  }
}

TEST(EdkShell, VersionComesFromTheShellAndAudioInputIsAlwaysEnabled) {
  quillon::platform::DeviceDescription device;
  device.systemVersion = "17.4";
  quillon::platform::UIDevice::currentDevice().configure(device);
  // The version is parsed here, from the description configured just above, and the getters reach
  // it only through the table that handDownTables installs. Both steps are needed before 17 and 4
  // come back.
  quillon::shell::readSystemVersion();
  qmoDeviceSetShell_platform(nullptr);
  EXPECT_EQ(qmoEdkIPhoneGetVerMaj(), 0) << "without the shell's table: the plain answer";
  EXPECT_EQ(qmoEdkIPhoneGetVerMin(), 0);
  quillon::shell::handDownTables();
  EXPECT_EQ(qmoEdkIPhoneGetVerMaj(), 17);
  EXPECT_EQ(qmoEdkIPhoneGetVerMin(), 4);
  // The device description, the parsed version and the table outlive this test, so all three are
  // put back for the tests that run after it.
  quillon::platform::UIDevice::currentDevice().configure(quillon::platform::DeviceDescription{});
  quillon::shell::readSystemVersion();
  qmoDeviceSetShell_platform(nullptr);

  while (qmoSoundRecordingSession()) qmoSoundAudioInputRelease();
  // The loop above has dropped every hold on the recording session, so the session seen next can
  // only come from this call.
  EXPECT_EQ(qmoEdkIPhoneSetAudioInputEnabled(0), 0);
  EXPECT_TRUE(qmoSoundRecordingSession()) << "a zero flag enables audio input too";
  // Gives back the hold that the enabling call took, so that no recording session is left for
  // later tests.
  qmoSoundAudioInputRelease();
}

TEST(EdkShell, ObjectsAreNullBeforeTheLaunch) {
  EXPECT_EQ(qmoEdkGetUIWindow(), nullptr);
  EXPECT_EQ(qmoEdkGetUIView(), nullptr);
  EXPECT_EQ(qmoEdkGetUIViewController(), nullptr);
}

class EdkExtension : public quillon::test::ExtFixture {};

TEST_F(EdkExtension, ErrorsAndGlobalsAreTheExtensionsOwn) {
  qmoEdkRegister("qmoEdkProbe", quillon::test::kPlainTable, 24, nullptr, nullptr, nullptr, 32);
  const uint32_t id = hashOf("qmoEdkProbe");
  EXPECT_EQ(qmoEdkGlobalsGet(id), nullptr) << "no globals before the first fetch";
  // Fetched with no table and size 0, purely for the effect: registering alone creates no globals,
  // the first fetch does.
  ASSERT_EQ(qmoExtGet("qmoEdkProbe", nullptr, 0), QMO_SUCCESS);
  EXPECT_NE(qmoEdkGlobalsGet(id), nullptr);

  EXPECT_EQ(qmoEdkErrorSet(id, 1003, 2), 0);
  qmoEdkErrorSetString("ignored %d", 1);
  // The slot is read directly before the getter is used, because the getter clears the code. It
  // still holding 1003 also shows that the string call above left it alone.
  EXPECT_EQ(qmoExtLookup(id)->error.code, 1003u);
  EXPECT_EQ(qmoExtLookup(id)->error.priority, 2u);
  EXPECT_EQ(qmoEdkErrorGet(id), 1003);
  EXPECT_EQ(qmoEdkErrorGet(id), 0) << "taken once";
}

TEST_F(EdkExtension, OSMemoryReportsFailuresOnRequest) {
  for (int32_t report : {0, 1}) {
    quillon::test::LogCapture log;
    // Arms one failure only, so it is set again before the reallocation.
    qmoMemoryFailNextOSAllocations(1);
    EXPECT_EQ(qmoEdkMallocOS(64, report), nullptr);
    qmoMemoryFailNextOSAllocations(1);
    EXPECT_EQ(qmoEdkReallocOS(nullptr, 96, report), nullptr);
    // A failed allocation leaves the out-of-memory flag set, which would otherwise carry over into
    // the next round and the calls after the loop.
    qmoMemoryClearOutOfMemory();
    const bool shown = log.text().find("Out of memory in qmoMallocOS allocating 64 bytes") != std::string::npos &&
                       log.text().find("Out of memory in qmoReallocOS allocating 96 bytes") != std::string::npos;
    EXPECT_EQ(shown, report != 0) << log.text();
  }
  // The reallocation takes over the 8-byte block, so only the pointer it returns is freed.
  void* p = qmoEdkReallocOS(qmoEdkMallocOS(8, 1), 32, 1);
  ASSERT_NE(p, nullptr);
  qmoEdkFreeOS(p);
}

class EdkTempPath : public quillon::test::FileFixture {};

TEST_F(EdkTempPath, BindsTheTemporaryDriveOnlyWhenItHasNoFolder) {
  // A null folder unbinds the drive, which is why the prefix getter then answers null.
  ASSERT_EQ(qmoFileSetDrivePrefix("tmp://", nullptr), QMO_SUCCESS);
  EXPECT_EQ(qmoEdkIPhoneGetTempPathPrefix(), nullptr);
  const std::string tmp = quillon::platform::Sandbox::current().temporaryDirectory();
  const char* path = qmoEdkIPhoneGetTempPath();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), tmp);
  EXPECT_STREQ(qmoEdkIPhoneGetTempPathPrefix(), "tmp://");
  ASSERT_NE(qmoFileGetDrivePrefix(4), nullptr);

  const std::string elsewhere = folder('x');
  std::filesystem::create_directories(elsewhere);
  // The call above left the drive bound, so it is unbound before it gets another folder. The next
  // request for the path must then leave that folder in place.
  ASSERT_EQ(qmoFileSetDrivePrefix("tmp://", nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoFileSetDrivePrefix("tmp://", elsewhere.c_str()), QMO_SUCCESS);
  ASSERT_NE(qmoEdkIPhoneGetTempPath(), nullptr);
  EXPECT_NE(std::string(qmoFileGetDrivePrefix(4)).find(elsewhere), std::string::npos) << "an existing binding stays";
}

}  // namespace
