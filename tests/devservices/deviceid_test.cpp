// The device identifier: the same text in every run of one application on one machine,
// from the machine id when there is one, else from a UUID kept in the data folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/identifier/identifier.h"
#include "services/deviceid/deviceid.h"
#include "platform/runloop/runloop.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_held.h"

namespace fs = std::filesystem;
namespace pf = quillon::platform;

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// One run of the helper process; its printed line, empty when it failed.
std::string helperRun(const std::string& args, const std::string& data) {
  const std::string cmd = "QUILLON_DATA=" + quoted(data) + " " + QUILLON_DEVICEID_EMULATOR + " " +
                          quoted(QUILLON_DEVICEID_HELPER) + " " + args;
  const quillon::test::CommandResult r = quillon::test::runCommand(cmd);
  if (r.status != 0) return {};
  std::string out = r.output;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

fs::path freshFolder(const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

bool looksLikeUUID(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i])) || std::islower(s[i])) return false;
  }
  return true;
}

TEST(DeviceIdentifier, TwoRunsOfTheApplicationGetTheSameText) {
  const fs::path data = freshFolder("quillon_deviceid_runs");
  const std::string first = helperRun("", data.string());
  EXPECT_TRUE(looksLikeUUID(first)) << first;
  EXPECT_EQ(helperRun("", data.string()), first);
}

TEST(DeviceIdentifier, AMachineIdIsHashedWithTheApplication) {
  const fs::path dir = freshFolder("quillon_deviceid_machine");
  const fs::path machineId = dir / "machine-id";
  std::ofstream(machineId) << "0123456789abcdef0123456789abcdef\n";
  const std::string first = helperRun(quoted(machineId.string()) + " " + quoted(dir.string()), dir.string());
  EXPECT_TRUE(looksLikeUUID(first)) << first;
  EXPECT_EQ(helperRun(quoted(machineId.string()) + " " + quoted(dir.string()), dir.string()), first);
  EXPECT_EQ(pf::identifierFrom({machineId.string()}, "deviceid_helper", dir.string()), first);
  EXPECT_NE(pf::identifierFrom({machineId.string()}, "another application", dir.string()), first);
  EXPECT_FALSE(fs::exists(dir / "device-identifier")) << "nothing kept while the machine has an id";
}

TEST(DeviceIdentifier, WithoutAMachineIdAUUIDIsMadeOnceAndKept) {
  const fs::path dir = freshFolder("quillon_deviceid_kept");
  const std::string missing = quoted((dir / "no-machine-id").string());
  const std::string first = helperRun(missing + " " + quoted(dir.string()), dir.string());
  ASSERT_TRUE(looksLikeUUID(first)) << first;
  EXPECT_EQ(helperRun(missing + " " + quoted(dir.string()), dir.string()), first);
  std::string kept;
  std::getline(std::ifstream(dir / "device-identifier"), kept);
  EXPECT_EQ(kept, first);

  const fs::path other = freshFolder("quillon_deviceid_other");
  EXPECT_NE(pf::identifierFrom({}, "deviceid_helper", other.string()), first) << "a new UUID for a new folder";
  EXPECT_EQ(pf::identifierFrom({}, "deviceid_helper", ""), "") << "nowhere to keep one";
}

TEST(DeviceIdentifier, TheExtensionAnswersTheGeneratorsText) {
  pf::setIdentifierForVendor("00000000-1111-2222-3333-444444444444");
  const char* first = qmoDeviceIdentifier_GetValue();
  EXPECT_STREQ(first, "00000000-1111-2222-3333-444444444444");
  // The answer is a copy: it holds its text until the next call, whatever the system says meanwhile.
  pf::setIdentifierForVendor("99999999-1111-2222-3333-444444444444");
  EXPECT_STREQ(first, "00000000-1111-2222-3333-444444444444");
  EXPECT_STREQ(qmoDeviceIdentifier_GetValue(), "99999999-1111-2222-3333-444444444444");
  pf::setIdentifierForVendor("");
  qmoDeviceIdentifierTerminate();
}

// The entry hands the question to the UI thread and waits for its answer: while the UI
// thread is held, the request sits in its queue; the answer is what the UI thread finds
// once it is let go, not what the system said when the call was made.
class DeviceIdentifierOnUI : public quillon::test::UIHeldTest {
 protected:
  void TearDown() override {
    UIHeldTest::TearDown();
    pf::setIdentifierForVendor("");
    qmoDeviceIdentifierTerminate();
  }
};

TEST_F(DeviceIdentifierOnUI, TheEntryWaitsInsideTheCallWhileTheUIThreadAsks) {
  pf::setIdentifierForVendor("AAAAAAAA-1111-2222-3333-444444444444");
  whileHeld([] { EXPECT_STREQ(qmoDeviceIdentifier_GetValue(), "BBBBBBBB-1111-2222-3333-444444444444"); },
            [] { pf::setIdentifierForVendor("BBBBBBBB-1111-2222-3333-444444444444"); });
}

// A thread the runtime did not start asks the system itself, with no wait.
TEST_F(DeviceIdentifierOnUI, AThreadTheRuntimeDidNotStartAsksItselfWithoutWaiting) {
  pf::setIdentifierForVendor("CCCCCCCC-1111-2222-3333-444444444444");
  quillon::test::offTheRuntimesThreadsWhileUIHeld(
      [] { EXPECT_STREQ(qmoDeviceIdentifier_GetValue(), "CCCCCCCC-1111-2222-3333-444444444444"); });
}

}  // namespace
