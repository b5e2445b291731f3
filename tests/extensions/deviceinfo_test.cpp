// Device facts and the URL question through their entries.
#include <sys/statvfs.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <regex>
#include <string>

#include "extensions/deviceinfo/deviceinfo.h"
#include "quillon/deviceinfo_numbers.h"
#include "extensions/platformutils/platformutils.h"
#include "quillon/platformutils_numbers.h"
#include "platform/reachability/reachability.h"
#include "platform/sandbox/sandbox.h"
#include "tests/support/extension_harness.h"
#include "tests/support/test_support.h"

namespace {

namespace pf = quillon::platform;

// Calls the device-information entries and the URL question through tables of function pointers
// and checks their answers, their buffers, their log lines and the thread they run on.
// DeviceInfoFns gives one such table its types: it is filled by position, so its fields must keep
// the order of the extension's slots. The fixture fetches the table for each test once the harness
// is up, and the tests reach the entries through the harness's call. Machine name, reachability
// flags, sandbox folders and openable schemes are set from outside the entries, so a test sets its
// conditions first and then asks.
struct DeviceInfoFns {
  int32_t (*GetRealWidth)();
  int32_t (*GetRealHeight)();
  int32_t (*GetSdCardPath)(char*, int32_t);
  uint64_t (*GetCRC)();
  int64_t (*GetID)(char*, int32_t);
  int32_t (*GetSMSC)(char*, int32_t);
  int32_t (*GetPackageName)(char*, int32_t);
  int32_t (*CheckInternetConnection)();
  int64_t (*GetFreeSpace)(bool);
  int32_t (*GetSysId)(char*, int32_t);
  int32_t (*ExternalFilesDir)(char*, int32_t);
  int32_t (*GetManifestParamater)(const char*, char*, int32_t);
  uint64_t (*GetNetworkConnectionInfo)();
};
// Thirteen pointers of 8 bytes make 104 bytes. A field added or lost stops the build here, but two
// fields swapped would still pass.
static_assert(sizeof(DeviceInfoFns) == 8 * ZEL_DEVICE_INFO_SLOTS);

class DeviceInfo : public quillon::test::ExtensionHarness {
 protected:
  void SetUp() override {
    ExtensionHarness::SetUp();
    // The table is fetched only after the base SetUp, which starts the run the entries belong to.
    t = fetch<DeviceInfoFns>(&zelDeviceInfoRegisterExt, "zelDeviceInfo");
  }
  void TearDown() override {
    // The flags are held outside the fixture, so without this the last case of the internet check
    // would carry over into later tests.
    pf::reachabilitySetFlags(pf::kReachabilityReachable);
    ExtensionHarness::TearDown();
  }
  DeviceInfoFns t{};
};

TEST_F(DeviceInfo, IdentifierFillsOnlyABufferWithRoomForItsZero) {
  // The identifier is 36 characters: 32 hexadecimal digits and 4 hyphens. With its closing zero it
  // needs 37 bytes, so tight is exactly one byte short.
  char room[37], tight[36];
  std::memset(tight, '#', sizeof tight);
  EXPECT_EQ(call(t.GetID, room, int32_t(sizeof room)), 36);
  // The form of a random (version 4) UUID in capitals: the third group starts with 4, the fourth
  // with 8, 9, A or B.
  EXPECT_TRUE(std::regex_match(room, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << room;
  EXPECT_EQ(call(t.GetID, tight, int32_t(sizeof tight)), 36);
  // Nothing may be written when the whole does not fit, not even a shortened text. The length is
  // given explicitly because tight holds no closing zero.
  EXPECT_EQ(std::string(tight, sizeof tight), std::string(36, '#'));
  EXPECT_EQ(call(t.GetID, static_cast<char*>(nullptr), 100), 36);
  // INT32_MIN would become a huge size if the entry compared it as unsigned, and the identifier
  // would then be written.
  for (const int32_t size : {0, -1, INT32_MIN}) {
    EXPECT_EQ(call(t.GetID, tight, size), 36) << size;
    EXPECT_EQ(std::string(tight, sizeof tight), std::string(36, '#')) << size;
  }
  char again[37];
  call(t.GetID, again, int32_t(sizeof again));
  EXPECT_STREQ(again, room) << "one identifier for the run";
  // A new run: the extension ends and starts again, and makes a new identifier.
  ExtensionHarness::TearDown();
  // The base methods are called by name to restart only the harness. The fixture's own TearDown
  // later ends this second run.
  ExtensionHarness::SetUp();
  // The table belongs to the run that ended, so it is fetched anew before the next call.
  t = fetch<DeviceInfoFns>(&zelDeviceInfoRegisterExt, "zelDeviceInfo");
  char next[37];
  EXPECT_EQ(call(t.GetID, next, int32_t(sizeof next)), 36);
  EXPECT_STRNE(next, room) << "a new one each run";
}

TEST_F(DeviceInfo, MachineNameAndTheQueriesWithoutAValue) {
  setMachine("iPhone5,2");
  // The answer counts the closing zero: 9 characters of "iPhone5,2" and 1 make 10. GetID differs,
  // answering 36 without its zero.
  EXPECT_EQ(call(t.GetSysId, static_cast<char*>(nullptr), 0), 10);
  EXPECT_EQ(call(t.GetSysId, static_cast<char*>(nullptr), 16), 10);
  // One byte less than the 10 needed, so the name must be refused whole and "unmoved" must stay.
  char small[9] = "unmoved", room[16];
  for (const int32_t size : {int32_t(sizeof small), 0, -1, INT32_MIN}) {
    EXPECT_EQ(call(t.GetSysId, small, size), 10) << size;
    EXPECT_STREQ(small, "unmoved") << size;
  }
  EXPECT_EQ(call(t.GetSysId, room, int32_t(sizeof room)), 10);
  EXPECT_STREQ(room, "iPhone5,2");
  char exact[10];
  EXPECT_EQ(call(t.GetSysId, exact, int32_t(sizeof exact)), 10);
  EXPECT_STREQ(exact, "iPhone5,2") << "a buffer of just the length with the zero";
  char buffer[8] = "kept";
  // These four share one signature, so one loop serves them; each answers 0 and leaves the buffer
  // as it was.
  for (auto fn : {t.GetSdCardPath, t.GetSMSC, t.GetPackageName, t.ExternalFilesDir})
    EXPECT_EQ(call(fn, buffer, int32_t(sizeof buffer)), 0);
  EXPECT_EQ(call(t.GetManifestParamater, "key", buffer, int32_t(sizeof buffer)), 0);
  EXPECT_STREQ(buffer, "kept");
  EXPECT_EQ(call(t.GetRealWidth), -1);
  EXPECT_EQ(call(t.GetRealHeight), -1);
  EXPECT_EQ(call(t.GetCRC), 0u);
  EXPECT_EQ(call(t.GetNetworkConnectionInfo), 0u);
  quillon::test::LogCapture log;
  const int64_t free = call(t.GetFreeSpace, false);  // -1 while there is no Documents folder
  // The number depends on the machine, so the log is compared with the answer just given, not with
  // a fixed value.
  EXPECT_NE(log.text().find("freeSpaceInBytes = " + std::to_string(free)), std::string::npos) << log.text();
}

TEST_F(DeviceInfo, InternetCheckDecidesFromTheFlagsAlone) {
  const struct {
    uint32_t flags;
    int32_t answer;
    const char* reachableLine;
  } cases[] = {
      {0, 0, "isReachable = false"},  // flight mode
      {pf::kReachabilityReachable, 1, "isReachable = true"},
      {pf::kReachabilityReachable | pf::kReachabilityConnectionRequired, 0, "isReachable = true"},
      {pf::kReachabilityReachable | pf::kReachabilityConnectionRequired | pf::kReachabilityIsWWAN, 1,
       "isReachable = true"},
  };
  // A required connection turns the answer to 0 unless the WWAN flag is set too. The logged
  // isReachable follows the reachable flag alone, so the third case logs true yet answers 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    pf::reachabilitySetFlags(c.flags);
    quillon::test::LogCapture log;
    EXPECT_EQ(call(t.CheckInternetConnection), c.answer);
    EXPECT_NE(log.text().find(c.reachableLine), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("receivedFlags = true"), std::string::npos);
  }
}

// The free bytes of the file system that holds Documents, whatever the flag; -1 while
// there is no Documents folder.
TEST_F(DeviceInfo, FreeSpaceIsThatOfTheDocumentsFileSystem) {
  // A writable array, because mkdtemp replaces the X's in place.
  char dir[] = "/tmp/quillon-deviceinfo-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_TRUE(pf::Sandbox::current().choose(std::string(dir) + "/bundle", std::string(dir) + "/data"));
  const std::string documents = pf::Sandbox::current().documentsPath();
  for (const bool flag : {false, true}) {
    SCOPED_TRACE(flag);
    // Other processes write to the same disk: read until the free space held still
    // around the call.
    bool still = false;
    for (int attempt = 0; attempt < 1000 && !still; ++attempt) {
      struct statvfs before {}, after {};
      ASSERT_EQ(statvfs(documents.c_str(), &before), 0);
      const int64_t answer = call(t.GetFreeSpace, flag);
      ASSERT_EQ(statvfs(documents.c_str(), &after), 0);
      // Free space that changed around the call proves nothing about the answer, so the attempt is
      // dropped and the next one measures again.
      if (before.f_bavail != after.f_bavail) continue;
      still = true;
      // Blocks times block size, widened to 64 bits before multiplying: 1000 free blocks of 4096
      // bytes give 4096000.
      EXPECT_EQ(answer, int64_t(uint64_t(before.f_bavail) * before.f_frsize));
    }
    EXPECT_TRUE(still) << "the disk never held still";
  }
  // Only the Documents folder goes; the sandbox still names its path, which is the case that must
  // answer -1.
  std::filesystem::remove_all(documents);
  EXPECT_EQ(call(t.GetFreeSpace, false), -1);
  EXPECT_EQ(call(t.GetFreeSpace, true), -1);
  std::filesystem::remove_all(dir);
}

// Every entry, with good and bad arguments (no buffer, a negative or too small size),
// runs on the calling thread and records no error code.
TEST_F(DeviceInfo, EveryEntryRunsOnTheCallingThreadAndRecordsNoErrorCode) {
  char buffer[64];
  char* const none = nullptr;
  const Walked entries[] = {
      {"GetRealWidth", [&] { call(t.GetRealWidth); }},
      {"GetRealHeight", [&] { call(t.GetRealHeight); }},
      {"GetSdCardPath", [&] { call(t.GetSdCardPath, none, -1); call(t.GetSdCardPath, buffer, 64); }},
      {"GetCRC", [&] { call(t.GetCRC); }},
      {"GetID", [&] { call(t.GetID, none, -1); call(t.GetID, buffer, 1); call(t.GetID, buffer, 64); }},
      {"GetSMSC", [&] { call(t.GetSMSC, none, -1); call(t.GetSMSC, buffer, 64); }},
      {"GetPackageName", [&] { call(t.GetPackageName, none, -1); call(t.GetPackageName, buffer, 64); }},
      {"CheckInternetConnection", [&] { call(t.CheckInternetConnection); }},
      {"GetFreeSpace", [&] { call(t.GetFreeSpace, true); }},
      {"GetSysId", [&] { call(t.GetSysId, none, -1); call(t.GetSysId, buffer, 1); call(t.GetSysId, buffer, 64); }},
      {"ExternalFilesDir", [&] { call(t.ExternalFilesDir, none, -1); call(t.ExternalFilesDir, buffer, 64); }},
      {"GetManifestParamater",
       [&] {
         call(t.GetManifestParamater, static_cast<const char*>(nullptr), none, -1);
         call(t.GetManifestParamater, "key", buffer, 64);
       }},
      {"GetNetworkConnectionInfo", [&] { call(t.GetNetworkConnectionInfo); }},
  };
  // Ties the list to the slot count, so an entry added to the table cannot be left out of the
  // walk.
  static_assert(std::size(entries) == ZEL_DEVICE_INFO_SLOTS);
  walkOnTheCallingThread(entries, ZEL_DEVICE_INFO_EXT_HASH);
  // Nor does any leave a code in the registry or the device.
  walkLeavingNoErrorToRead(entries);
}

struct UtilsFns {
  uint8_t (*CanOpenUrl)(const char*);
};

TEST_F(DeviceInfo, CanOpenUrlAsksTheApplication) {
  const UtilsFns u = fetch<UtilsFns>(&zelPlatformUtilsRegisterExt, "zelPlatformUtils");
  EXPECT_EQ(call(u.CanOpenUrl, static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(call(u.CanOpenUrl, "https://example.org/a?b=c"), 1);
  EXPECT_EQ(call(u.CanOpenUrl, "fb123://authorize"), 0);
  EXPECT_EQ(call(u.CanOpenUrl, "not a url"), 0);
  // Once an installed application takes its scheme, that scheme's URLs can be opened.
  pf::setOpenableURLSchemes({"http", "https", "myother"});
  EXPECT_EQ(call(u.CanOpenUrl, "myother://"), 1);
  // Schemes are matched without regard to case: "MyOther" finds "myother".
  EXPECT_EQ(call(u.CanOpenUrl, "MyOther://open?x=1"), 1);
  EXPECT_EQ(call(u.CanOpenUrl, "fb123://authorize"), 0);
  // Takes "myother" out again, since the list is kept outside the fixture and would outlast this
  // test.
  pf::setOpenableURLSchemes({"http", "https"});
  // Each answer is asked of the UI thread while the caller waits, and leaves no error code,
  // neither the extension's nor one in any module's slot.
  moduleCodes(true);
  for (const char* url : {static_cast<const char*>(nullptr), "https://example.org/", "fb123://authorize", "not a url"}) {
    // The null URL needs a text of its own here, as a null pointer cannot be printed as a string.
    SCOPED_TRACE(url != nullptr ? url : "NULL");
    EXPECT_TRUE(waitsForTheUIThread([&] { call(u.CanOpenUrl, url); }));
    EXPECT_EQ(qmoEdkErrorGet(ZEL_PLATFORM_UTILS_EXT_HASH), 0);
    EXPECT_EQ(moduleCodes(true), "");
  }
}

}  // namespace
