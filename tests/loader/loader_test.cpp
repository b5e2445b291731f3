// The compatibility check of the recorded version, architecture and FPU need.
#include <gtest/gtest.h>

#include <string>

#include "core/loader/loader_platform.h"
#include "core/loader/qmo_image.h"
#include "tests/file/file_fixture.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::ConfigSettings;
using quillon::test::LogCapture;

// Pins down how a program's recorded needs are judged against the device. One test reads the
// compatibility table directly; the CompatCheck tests write program and device values into
// g_qmoDeviceGlobals, call qmoExecCheckCompat and compare both its result and the captured log.
// Version, architecture and FPU mismatches are logged with result 0, while a program architecture
// id past the table gives 1. The remaining tests cover the no-program marker and the loader key,
// which is put back to inactive at the end.
TEST(ArchCompatibility, RowsAsListed) {
  // How many device ids each program id runs on, and the cells that show the table's shape.
  const int expectedCounts[QMO_ARCH_COUNT] = {10, 11, 9, 8, 8, 6, 3, 3, 3, 1, 0, 1, 2, 0, 1, 1, 1};
  // Cells are summed as numbers, so the expected 0 for row 10 means that program id runs on no
  // device id, not even its own.
  for (int p = 0; p < QMO_ARCH_COUNT; ++p) {
    int n = 0;
    for (int d = 0; d < QMO_ARCH_COUNT; ++d) n += qmoArchCompatibility[p][d];
    EXPECT_EQ(n, expectedCounts[p]) << "program id " << p;
  }
  EXPECT_EQ(qmoArchCompatibility[1][0], 1);  // an ARMv4 program runs on an ARMv4T device
  EXPECT_EQ(qmoArchCompatibility[0][1], 0);  // not the reverse
  EXPECT_EQ(qmoArchCompatibility[10][10], 0);
  EXPECT_EQ(qmoArchCompatibility[12][15], 1);
  EXPECT_EQ(qmoArchCompatibility[14][15], 0);
  EXPECT_EQ(qmoArchCompatibility[11][11], 1);
}

struct CompatCase {
  const char* what;
  uint8_t major, minor, revision;
  int32_t programArch;
  uint8_t programFpu;
  int32_t deviceArch;  // SysOverrideArch
  int32_t deviceFpu;
  // 1 only in the row with an unknown program id; rows that merely expect a warning still expect
  // 0.
  int32_t result;
  const char* message;  // "" for none
};

// A started file module over a sandbox of its own, where the version-mismatch file may be put.
class CompatCheck : public quillon::test::FileFixture {
 protected:
  void check(const CompatCase& c) {
    SCOPED_TRACE(c.what);
    // All six values are written on each call, so no case inherits a setting from the one before
    // it.
    qmoDeviceGlobals& g = g_qmoDeviceGlobals;
    g.imageVersionMajor = c.major;
    g.imageVersionMinor = c.minor;
    g.imageArchitecture = c.programArch;
    g.imageFpu = c.programFpu;
    g.archOverride = c.deviceArch;
    g.fpuOverride = c.deviceFpu;
    LogCapture log;
    EXPECT_EQ(qmoExecCheckCompat(c.revision), c.result);
    // An empty message needs its own branch: find("") succeeds on any text, so the search below
    // would accept unwanted output.
    if (c.message[0] == '\0') {
      EXPECT_EQ(log.text(), "");
    } else {
      EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
  }
};

TEST_F(CompatCheck, VersionArchitectureAndFpu) {
  // Device ids 40 and -5 lie outside the table's 0 to 16, so the check must test the range before
  // indexing; the expected text then has nothing between the parentheses for the device's name.
  const CompatCase cases[] = {
      {"4.40 ARMv7-A on ARMv8-A_AARCH64", 4, 40, 0, 12, 1, 15, 1, 0, ""},
      {"4.41", 4, 41, 3, 15, 1, 15, 1, 0,
       "Game QMO version 4.41.3 is incompatible with loader QMO version 4.40.0\n(Game minor version number is "
       "greater)\nThere may be unexpected behaviour\n"},
      {"5.0", 5, 0, 0, 15, 1, 15, 1, 0, "(Major versions are different)"},
      {"3.99", 3, 99, 0, 15, 1, 15, 1, 0, "(Major versions are different)"},
      {"1.x", 1, 77, 0, 15, 1, 15, 1, 0, ""},
      {"ARMv8-A on ARMv8-A_AARCH64", 4, 40, 0, 14, 1, 15, 1, 0,
       "Architecture (ARMv8-A) used by this application is not compatible with the architecture (ARMv8-A_AARCH64) "
       "of this device.  This application may crash.\n"},
      {"ARMv4T on ARMv4", 4, 40, 0, 0, 0, 1, 1, 0, "Architecture (ARMv4T)"},
      {"ARMv4 on ARMv4T", 4, 40, 0, 1, 0, 0, 1, 0, ""},
      {"PPC on PPC", 4, 40, 0, 10, 0, 10, 1, 0, "Architecture (PPC)"},
      {"AMD64 on AMD64", 4, 40, 0, 11, 1, 11, 1, 0, ""},
      {"unknown program id, no FPU check", 4, 40, 0, 17, 1, 15, 0, 1,
       "Unknown processor architecture 17 in game binary\n"},
      {"device id outside the table", 4, 40, 0, 15, 0, 40, 1, 0,
       "Architecture (ARMv8-A_AARCH64) used by this application is not compatible with the architecture () of"},
      {"negative device id", 4, 40, 0, 15, 0, -5, 1, 0, "with the architecture () of this device"},
      {"no FPU on the device", 4, 40, 0, 15, 1, 15, 0, 0,
       "This application was build to run on devices with floating point units.  This application is likely to "
       "crash"},
      {"no FPU needed", 4, 40, 0, 15, 0, 15, 0, 0, ""},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(CompatCheck, AnUnknownArchitectureSkipsTheFpuCheck) {
  // 17 is the first id past the table. With an FPU needed and none on the device, the FPU warning
  // would be due if the check went on after the unknown architecture.
  g_qmoDeviceGlobals.imageArchitecture = 17;
  g_qmoDeviceGlobals.imageFpu = 1;
  g_qmoDeviceGlobals.fpuOverride = 0;
  LogCapture log;
  EXPECT_EQ(qmoExecCheckCompat(0), 1);
  EXPECT_EQ(log.text().find("floating point"), std::string::npos) << log.text();
}

TEST_F(CompatCheck, AVersionMismatchMayBePermitted) {
  {
    // The inner block ends the setting's life before the next check, which needs the warning back.
    ConfigSettings settings({{"SysAppVersionPermitNewer", "true"}});
    check({"permitted by setting", 5, 0, 0, 15, 1, 15, 1, 0, ""});
  }
  check({"no file, no setting", 4, 41, 0, 15, 1, 15, 1, 0, "Game minor version number is greater"});
  // The file is put in place only after the warning has been seen without it; otherwise the last
  // check would not show that the file makes the difference.
  put('r', "ignore_version_mismatch", "");
  ASSERT_EQ(qmoFileCheckExists("ignore_version_mismatch"), 1);
  check({"permitted by file", 4, 41, 0, 15, 1, 15, 1, 0, ""});
}

TEST(NoProgramMarker, TheValueTheRunSequenceTests) {
  EXPECT_EQ(QMO_NO_PROGRAM_MARKER, 0x01234567u);
  // The second word differs from the marker, so a match must not depend on it.
  const uint32_t marker[2] = {0x01234567u, 0};
  const uint32_t other[2] = {0x12345678u, 0x12345678u};
  EXPECT_TRUE(qmoLoaderNoProgram(marker));
  EXPECT_FALSE(qmoLoaderNoProgram(other));
  EXPECT_FALSE(qmoLoaderNoProgram(nullptr));
}

TEST(LoaderKey, InactiveAsDelivered) {
  EXPECT_FALSE(qmoLoaderKeyIsActive());
  EXPECT_EQ(qmoLoaderKeyGetModulusLength(), 128u);
  EXPECT_EQ(qmoLoaderKeyGetExponentLength(), 3u);
  qmoLoaderKey key{};
  key.marker = 0;
  qmoLoaderUseKey_platform(&key);
  EXPECT_TRUE(qmoLoaderKeyIsActive());
  EXPECT_EQ(qmoLoaderKeyGetModulus(), key.modulus);
  EXPECT_EQ(qmoLoaderKeyGetExponent(), key.exponent);
  // The key is a local of this test, so it is taken out of use before it goes away. This also
  // restores the inactive state that the first expectation relies on when the test is repeated in
  // one process.
  qmoLoaderUseKey_platform(nullptr);
  EXPECT_FALSE(qmoLoaderKeyIsActive());
}

}  // namespace
