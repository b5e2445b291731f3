// The device's platform half: models, densities, string and integer properties, drives and the tick.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/shell/shell.h"
#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/config/config_platform.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "core/file/file.h"
#include "display/views/views.h"
#include "platform/app/app.h"
#include "platform/identifier/identifier.h"
#include "platform/log/log.h"
#include "platform/reachability/reachability.h"
#include "platform/runloop/runloop.h"
#include "platform/script/script.h"
#include "platform/sandbox/sandbox.h"
#include "platform/system/system.h"
#include "platform/view/view.h"
#include "tests/device/queued_events.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
namespace pf = quillon::platform;
namespace seam = quillon::seam;
using quillon::test::ConfigSettings;
using quillon::test::LogCapture;
using quillon::test::SeamSwap;

// Sets an environment variable for a scope and puts the old value back after it.
class EnvVar {
 public:
  // A null value removes the variable for the scope, so a test can also cover the unset case. The
  // old value is copied before the change, because setenv and unsetenv may invalidate the pointer
  // that getenv returned.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // An empty old_ means the variable did not exist, so it is removed again and not left behind as
  // an empty string. Scopes for the same variable must end in reverse order, as nested objects do,
  // or an inner value would come back last.
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  // A copy would run the destructor twice and could undo a value set in between.
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  // Held as a bare pointer and read again in the destructor, so the name must outlive the object;
  // the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// The device layer over a stand-in device that each test describes; this thread is
// the UI thread.
class DevicePlatform : public quillon::test::DeviceFixture {
 protected:
  // The base fixture starts the device layer first. The main run loop is then bound to this
  // thread, which lets drain() and the tests turn it by hand. The shell's table goes in after
  // reset(), so the platform half reads globals that are already cleared.
  void SetUp() override {
    DeviceFixture::SetUp();
    pf::RunLoop::main().bindToCurrentThread();
    reset();
    quillon::shell::handDownTables();  // the shell's state, as a launch hands it down
    qmoErrorEnable();
  }
  // The device layer is torn down before the shell's table is withdrawn and the globals are
  // cleared, so it still has its table while it stops. The final reset() keeps one test's device,
  // screen and network from reaching the next.
  void TearDown() override {
    qmoErrorDisable();
    DeviceFixture::TearDown();
    qmoDeviceSetShell_platform(nullptr);
    reset();
  }
  static void reset() {
    pf::RunLoop::main().discardPending();
    g_qmoIPhoneGlobals.osMajor = g_qmoIPhoneGlobals.osMinor = 0;
    g_qmoIPhoneGlobals.proximityFlag = 0;
    g_qmoIPhoneGlobals.memoryWarning.store(0);
    g_terminating.store(0);
    pf::UIDevice::currentDevice().configure(pf::DeviceDescription{});
    pf::UIDevice::currentDevice().setProximityMonitoringEnabled(false);
    pf::UIDevice::currentDevice().changeProximity(false);
    pf::UIScreen::mainScreen().configure(375, 667, 2, 2);
    pf::UIApplication::sharedApplication().resetForTest();
    pf::systemUseMachine();
    pf::reachabilitySetFlags(pf::kReachabilityReachable);
    // A second discard, after the changes above: whatever they put on the loop would otherwise run
    // in the first test that turns it.
    pf::RunLoop::main().discardPending();
  }
  // Replaces the whole description, so a name or version set earlier in the same test falls back
  // to its default. Tests that need those fields fill in a DeviceDescription themselves.
  static void device(const std::string& hardware, int32_t idiom = pf::kIdiomPhone) {
    pf::DeviceDescription d;
    d.hardwareModel = hardware;
    d.idiom = idiom;
    pf::UIDevice::currentDevice().configure(d);
  }
  // Turns the loop without waiting until a turn reports nothing done. The limit of 100 turns ends
  // the test even if some piece of work keeps queuing itself again.
  static void drain() {
    for (int i = 0; i < 100 && pf::RunLoop::main().runOnce(0) > 0; ++i) {
    }
  }
};

// Computes the expected hash apart from the device code: h = h * 33 + byte, starting at 5381 and
// wrapping at 32 bits. For "a" that is 5381 * 33 + 97 = 177670. The bytes are read as unsigned, so
// one above 127 adds a positive value.
uint32_t djb2(const std::string& text) {
  uint32_t h = 5381;
  for (unsigned char c : text) h = h * 33 + c;
  return h;
}

// ---- hardware model and screen density

struct ModelCase {
  const char* hardware;
  // The number qmoDeviceGetIOSModel must answer for this string.
  int32_t model;
};

// Listed strings must match whole and in the same case: "iphone1,1" and "iPhone1,1 " with a
// trailing space both fall through to 12. For the rest the content decides, and "iPod" is tried
// before "iPad", since "iPadiPod" answers 31 and not 24.
TEST_F(DevicePlatform, ModelTable) {
  const ModelCase cases[] = {
      {"iPhone1,1", 0},   {"iPhone1,2", 1},   {"iPhone2,1", 2},   {"iPhone3,1", 3},   {"iPhone3,3", 4},
      {"iPhone4,1", 4},   {"iPhone5,1", 5},   {"iPhone5,2", 5},   {"iPhone5,3", 6},   {"iPhone5,4", 6},
      {"iPhone6,1", 7},   {"iPhone6,2", 7},   {"iPhone7,2", 8},   {"iPhone7,1", 9},   {"iPhone8,1", 10},
      {"iPhone8,2", 11},  {"iPod1,1", 25},    {"iPod2,1", 26},    {"iPod3,1", 27},    {"iPod4,1", 28},
      {"iPod5,1", 29},    {"iPod7,1", 30},    {"iPad1,1", 13},    {"iPad2,1", 14},    {"iPad2,2", 14},
      {"iPad2,3", 14},    {"iPad2,4", 14},    {"iPad2,5", 15},    {"iPad2,6", 15},    {"iPad2,7", 15},
      {"iPad3,1", 16},    {"iPad3,2", 16},    {"iPad3,3", 16},    {"iPad3,4", 17},    {"iPad3,5", 17},
      {"iPad3,6", 17},    {"iPad4,1", 18},    {"iPad4,2", 18},    {"iPad4,4", 20},    {"iPad4,5", 20},
      {"iPad4,7", 21},    {"iPad4,8", 21},    {"iPad4,9", 21},    {"iPad5,1", 22},    {"iPad5,2", 22},
      {"iPad5,3", 19},    {"iPad5,4", 19},    {"iPad6,7", 23},    {"iPad6,8", 23},    {"i386", 32},
      {"x86_64", 32},
      // Not listed: by what the string contains.
      {"iPod9,1", 31},    {"iPad7,3", 24},    {"AppleTV5,3", 34}, {"iPhone9,1", 12},  {"Linux box", 12},
      {"", 12},           {"iphone1,1", 12},  {"iPhone1,1 ", 12}, {"xiPod", 31},      {"iPadiPod", 31},
  };
  for (const ModelCase& c : cases) {
    device(c.hardware);
    EXPECT_EQ(qmoDeviceGetIOSModel(), c.model) << '"' << c.hardware << '"';
  }
}

struct DensityCase {
  const char* hardware;
  int32_t idiom;
  // Affects the answer only for hardware whose density is not fixed by the table.
  double nativeScale;
  int32_t density;
};

// Property 39 takes listed hardware from a table, whatever the scale: "iPhone1,1" stays at 163
// with scale 2. Where the scale counts, the base is 163 for a phone and 132 for a tablet, and the
// product is cut: 163 * 2.61 = 425.43 gives 425, and 132 * 1.5 gives 198. An unknown name is not
// scaled: "Unlisted" at scale 3 answers 401, not 489.
TEST_F(DevicePlatform, ScreenDensityFromTheTableOrTheScreenScale) {
  const DensityCase cases[] = {
      {"iPhone1,1", pf::kIdiomPhone, 2, 163},  {"iPhone4,1", pf::kIdiomPhone, 2, 326},
      {"iPhone7,1", pf::kIdiomPhone, 2, 401},  {"iPad1,1", pf::kIdiomPad, 2, 132},
      {"iPad2,5", pf::kIdiomPad, 2, 163},      {"iPad3,1", pf::kIdiomPad, 2, 264},
      {"iPod7,1", pf::kIdiomPhone, 2, 326},    {"Unlisted", pf::kIdiomPhone, 3, 401},
      {"iPad9,9", pf::kIdiomPad, 2, 264},      {"iPad9,9", pf::kIdiomPad, 1.5, 198},
      {"iPod9,9", pf::kIdiomPhone, 2, 326},    {"x86_64", pf::kIdiomPhone, 3, 489},
      {"x86_64", pf::kIdiomPad, 2, 264},       {"AppleTV5,3", pf::kIdiomPhone, 2.61, 425},
      {"x86_64", pf::kIdiomPhone, 0.5, 163},   // a scale below 1 counts as 1
      {"x86_64", pf::kIdiomPhone, 0, 163},
  };
  for (const DensityCase& c : cases) {
    device(c.hardware, c.idiom);
    pf::UIScreen::mainScreen().configure(375, 667, 2, c.nativeScale);
    EXPECT_EQ(qmoDeviceGetInt(39), c.density) << c.hardware << " at " << c.nativeScale;
  }
}

// Property 40 is the density times the factor in percent, divided by the native scale, and cut to
// an integer. For "iPhone4,1" with "150", 326 * 1.5 / 2 = 244.5 gives 244; for "iPhone7,1" with
// "261", 401 * 2.61 / 3 = 348.87 gives 348. In the last row native scale 0 counts as 1: 163 * 2 /
// 1 = 326.
TEST_F(DevicePlatform, ScaledDensityFollowsTheDisplayScaleFactor) {
  ConfigSettings settings;
  struct Case {
    const char* hardware;
    double nativeScale;
    const char* factor;  // IOSDispScaleFactor
    int32_t density;
  };
  const Case cases[] = {
      {"iPhone4,1", 2, "200", 326},  {"iPhone4,1", 2, "100", 163},  {"iPhone4,1", 2, "150", 244},
      {"iPhone7,1", 3, "261", 348}, {"x86_64", 3, "300", 489},     {"x86_64", 0, "200", 326},
  };
  for (const Case& c : cases) {
    device(c.hardware);
    pf::UIScreen::mainScreen().configure(375, 667, 2, c.nativeScale);
    settings.set("IOSDispScaleFactor", c.factor);
    int32_t w = 0, h = 0;
    // The size itself is not checked. The call has to come after the setting and before the query,
    // because it brings the display scale factor up to date for property 40.
    qmoConfigGetScreenSize_platform(&w, &h);
    EXPECT_EQ(qmoDeviceGetInt(40), c.density) << c.hardware << " factor " << c.factor;
  }
}

TEST_F(DevicePlatform, WithoutAChosenFactorTheScaledDensityIsTheDensity) {
  ConfigSettings settings;
  device("iPhone6,1");
  pf::UIScreen::mainScreen().configure(320, 568, 2, 2);
  int32_t w = 0, h = 0;
  qmoConfigGetScreenSize_platform(&w, &h);  // no IOSDispScaleFactor: the native scale
  // With the native scale as the factor, multiplying and dividing cancel out: 326 * 2 / 2 = 326.
  EXPECT_EQ(qmoDeviceGetInt(40), qmoDeviceGetInt(39));
}

// The hardware string names a phone both times, so only the idiom can turn the answer from 0 to 1.
TEST_F(DevicePlatform, TabletTestFollowsTheIdiom) {
  device("iPhone8,1", pf::kIdiomPhone);
  EXPECT_EQ(qmoDeviceIsAnIPad(), 0);
  device("iPhone8,1", pf::kIdiomPad);
  EXPECT_EQ(qmoDeviceIsAnIPad(), 1);
}

// ---- string properties

// The device's identifier generator answers this text in the scope.
struct IdentifierSwap {
  // The end of the scope does not bring back an earlier identifier, so these swaps must not be
  // nested.
  explicit IdentifierSwap(const std::string& identifier) { pf::setIdentifierForVendor(identifier); }
  ~IdentifierSwap() { pf::setIdentifierForVendor(""); }
};

// Property 13 joins the system's name and version with a space, and property 20 cuts the locale at
// the dot, so "de_AT.UTF-8" answers "de_AT". LC_ALL is removed because the machine's own value
// could otherwise stand in for LANG.
TEST_F(DevicePlatform, StringProperties) {
  pf::DeviceDescription d;
  d.hardwareModel = "iPad4,7";
  d.name = "Ada's tablet";
  d.systemName = "iOS";
  d.systemVersion = "9.3.2";
  pf::UIDevice::currentDevice().configure(d);
  IdentifierSwap id("0123-ABCD");
  EnvVar all("LC_ALL", nullptr);
  EnvVar lang("LANG", "de_AT.UTF-8");

  const std::pair<int32_t, const char*> answers[] = {
      {0, "IPHONE"}, {1, "iPhone"},  {2, "iPad4,7"},     {13, "iOS 9.3.2"},
      {14, ""},      {20, "de_AT"},  {21, "Ada's tablet"}, {25, "0123-ABCD"},
  };
  for (const auto& [property, text] : answers) {
    EXPECT_STREQ(qmoDeviceGetString(property), text) << property;
    EXPECT_EQ(qmoDeviceGetError(), QMO_ERR_NONE) << property;
  }
}

// Two kinds of failure are told apart: 3 and 26 are known but unsupported, while the others are no
// string properties. Property 4 is valid as an integer query, the language, and still a parameter
// error here.
TEST_F(DevicePlatform, UnknownAndUnsupportedStringsRecordErrors) {
  const std::pair<int32_t, int32_t> cases[] = {{3, QMO_ERR_UNSUPPORTED}, {26, QMO_ERR_UNSUPPORTED}, {-1, QMO_ERR_PARAM},
                                               {4, QMO_ERR_PARAM},       {38, QMO_ERR_PARAM},       {1000, QMO_ERR_PARAM}};
  for (const auto& [property, error] : cases) {
    // Without this call the field could already be empty, and a failing query that forgot to clear
    // it would pass unnoticed.
    qmoDeviceGetString(0);  // leaves text in the shared field
    EXPECT_STREQ(qmoDeviceGetString(property), "") << property;
    EXPECT_EQ(qmoDeviceGetError(), error) << property;
  }
}

// Properties 36 and 37 name standard and daylight time, and 31 names whichever is in force now.
// The expected answer for 31 therefore depends on the day the test runs and is worked out from the
// local time.
TEST_F(DevicePlatform, TimeZoneNames) {
  EnvVar tz("TZ", "EST5EDT,M3.2.0,M11.1.0");
  // localtime_r need not read TZ by itself, so the C library has to be told of the new zone before
  // the expected value is computed.
  tzset();
  const time_t now = time(nullptr);
  struct tm local {};
  ASSERT_NE(localtime_r(&now, &local), nullptr);
  EXPECT_STREQ(qmoDeviceGetString(36), "EST");
  EXPECT_STREQ(qmoDeviceGetString(37), "EDT");
  EXPECT_STREQ(qmoDeviceGetString(31), local.tm_isdst > 0 ? "EDT" : "EST");
  {
    // The test makes no tzset call after this change, so the query has to pick up the new zone on
    // its own.
    EnvVar utc("TZ", "UTC0");
    EXPECT_STREQ(qmoDeviceGetString(31), "UTC");
  }
  tzset();
}

// Each input is longer than the answer can be, so the cut shows. Properties 13, 21 and 25 are
// formatted and keep 62 bytes; 2 and 20 are copied and keep 63. The 104-byte hardware string thus
// becomes "iPad" and 59 times 'x', which is still enough to name the model.
TEST_F(DevicePlatform, FormattedStringsKeep62BytesAndCopiesKeep63) {
  const std::string longText(100, 'x');
  pf::DeviceDescription d;
  d.hardwareModel = "iPad" + longText;
  d.name = longText;
  d.systemName = longText;
  pf::UIDevice::currentDevice().configure(d);
  IdentifierSwap id(longText + "!");
  // The temporary string dies at the end of this statement. That is allowed because EnvVar uses
  // the value only in its constructor, where setenv copies it.
  EnvVar all("LC_ALL", (std::string(70, 'l') + ".UTF-8").c_str());

  EXPECT_EQ(std::string(qmoDeviceGetString(21)), std::string(62, 'x')) << "\"%s\" answers";
  EXPECT_EQ(std::string(qmoDeviceGetString(13)), std::string(62, 'x'));
  EXPECT_EQ(std::string(qmoDeviceGetString(25)), std::string(62, 'x'));
  EXPECT_EQ(std::string(qmoDeviceGetString(2)), ("iPad" + longText).substr(0, 63)) << "copied answers";
  EXPECT_EQ(std::string(qmoDeviceGetString(20)), std::string(63, 'l'));
  EXPECT_EQ(qmoDeviceGetIOSModel(), 24) << "the cut string still names an iPad";
  EXPECT_EQ(uint32_t(qmoDeviceGetInt(25)), djb2(std::string(62, 'x'))) << "the identifier's hash is of the cut text";
  EXPECT_EQ(uint32_t(qmoDeviceGetInt(2)), djb2(("iPad" + longText).substr(0, 63)));
}

// The returned pointer is the shared field itself, so the second query changes the text behind the
// first. A caller that needs two answers has to copy the first one before it asks again.
TEST_F(DevicePlatform, AnswersShareOneField) {
  device("iPhone8,2");
  const char* first = qmoDeviceGetString(2);
  EXPECT_STREQ(first, "iPhone8,2");
  qmoDeviceGetString(0);
  EXPECT_STREQ(first, "IPHONE") << "a returned string lasts until the next query";
}

// ---- integer properties

TEST_F(DevicePlatform, FixedAndHardwareIntegers) {
  device("iPhone7,2");
  EXPECT_EQ(qmoDeviceGetInt_platform(0), 14);
  EXPECT_EQ(qmoDeviceGetInt_platform(1), 12000);
  EXPECT_EQ(qmoDeviceGetInt_platform(34), 1);
  EXPECT_EQ(qmoDeviceGetInt_platform(33), int32_t(getpid()));
  // A text property asked for as an integer gives the hash of its text. The comparison is unsigned
  // because a hash with its top bit set comes back as a negative int32_t.
  EXPECT_EQ(uint32_t(qmoDeviceGetInt(2)), djb2("iPhone7,2"));
  device("");
  EXPECT_EQ(qmoDeviceGetInt(2), 5381) << "the hash of nothing";
  EXPECT_EQ(qmoDeviceGetError(), QMO_ERR_NONE);

  // The earliest phone and iPod models and the two simulator names answer 1; a later model, a
  // tablet or a missing name answers 3.
  const std::pair<const char*, int32_t> fpu[] = {{"iPhone1,1", 1}, {"iPhone1,2", 1}, {"iPod1,1", 1}, {"iPod2,1", 1},
                                                 {"i386", 1},      {"x86_64", 1},    {"iPhone2,1", 3}, {"iPad1,1", 3},
                                                 {"", 3}};
  for (const auto& [hardware, value] : fpu) {
    device(hardware);
    EXPECT_EQ(qmoDeviceGetInt_platform(16), value) << hardware;
  }
  pf::UIDevice::currentDevice().configure(pf::DeviceDescription{});
  EXPECT_EQ(qmoDeviceGetInt_platform(16), 3) << "the model a headless run reports";
}

// A CPU type outside the known ones must give QMO_ARCH_UNKNOWN and not a default architecture.
// After the switch back to the real machine, the answer has to agree with the one the core gives
// for the host.
TEST_F(DevicePlatform, ArchitectureFollowsTheMachine) {
  const std::pair<int32_t, int32_t> cases[] = {
      {pf::kCpuTypeArm64, QMO_ARCH_ARMV8A_AARCH64}, {pf::kCpuTypeX86_64, QMO_ARCH_AMD64}, {7, QMO_ARCH_UNKNOWN}};
  for (const auto& [cpu, arch] : cases) {
    pf::systemSetCpuType(cpu);
    EXPECT_EQ(qmoDeviceGetInt_platform(8), arch) << cpu;
  }
  pf::systemUseMachine();
  EXPECT_EQ(qmoDeviceGetInt_platform(8), qmoDeviceHostArchitecture());
}

// -1 is also a regular answer, for example for unknown memory or with proximity monitoring off.
// Only the recorded error tells an unknown property from those.
TEST_F(DevicePlatform, UnknownIntegersRecordAParameterError) {
  for (int32_t property : {-1, 3, 5, 9, 14, 17, 18, 41, 1000}) {
    EXPECT_EQ(qmoDeviceGetInt_platform(property), -1) << property;
    EXPECT_EQ(qmoDeviceGetError(), QMO_ERR_PARAM) << property;
  }
}

// The platform half answers in KiB and the core turns that into bytes, and each step has its own
// limit. 2 GiB is 2097152 KiB, which fits, but as bytes it is 2147483648, one more than INT32_MAX,
// so property 7 saturates.
TEST_F(DevicePlatform, MemoryInKiB) {
  pf::systemSetMemory(int64_t(2) << 30, int64_t(300) << 20);
  EXPECT_EQ(qmoDeviceGetInt_platform(29), 2 * 1024 * 1024);
  EXPECT_EQ(qmoDeviceGetInt_platform(30), 300 * 1024);
  EXPECT_EQ(qmoDeviceGetInt(7), INT32_MAX) << "2 GiB in bytes saturates in the core";
  // 4 TiB is 4294967296 KiB and 3 TiB is 3221225472 KiB. Both exceed INT32_MAX before the core
  // multiplies, so the platform half must saturate and the core must not overflow on the saturated
  // value.
  pf::systemSetMemory(int64_t(4) << 40, int64_t(3) << 40);
  EXPECT_EQ(qmoDeviceGetInt_platform(29), INT32_MAX) << "more KiB than an int holds";
  EXPECT_EQ(qmoDeviceGetInt_platform(30), INT32_MAX);
  EXPECT_EQ(qmoDeviceGetInt(QMO_DEVICE_PHYSICAL_MEMORY_KB), INT32_MAX) << "as a program reads it";
  EXPECT_EQ(qmoDeviceGetInt(QMO_DEVICE_FREE_MEMORY_KB), INT32_MAX);
  EXPECT_EQ(qmoDeviceGetInt(QMO_DEVICE_FREE_MEMORY), INT32_MAX);
  // -1 stands for a failed system query and must pass through the division to KiB unchanged.
  pf::systemSetMemory(-1, -1);
  EXPECT_EQ(qmoDeviceGetInt_platform(29), -1);
  EXPECT_EQ(qmoDeviceGetInt_platform(30), -1);
  // The byte counts are the kilobytes times 1024: unknown reads -1024.
  EXPECT_EQ(qmoDeviceGetInt(QMO_DEVICE_TOTAL_MEMORY), -1024);
  EXPECT_EQ(qmoDeviceGetInt(QMO_DEVICE_FREE_MEMORY), -1024);
  EXPECT_EQ(qmoDeviceGetError(), QMO_ERR_NONE) << "a failed query records nothing";
  pf::systemUseMachine();
  EXPECT_GT(qmoDeviceGetInt_platform(29), 0);
  EXPECT_GE(qmoDeviceGetInt_platform(30), 0);
}

// QMO_DEVICE_PROCESSORS counts physical cores, as the system reports them (here fixed,
// so that a count of hardware threads would differ); -1 when the query fails.
TEST_F(DevicePlatform, ProcessorsAreThePhysicalCores) {
  for (const int32_t cores : {1, 3, 64}) {
    pf::systemSetPhysicalCpus(cores);
    EXPECT_EQ(qmoDeviceGetInt(QMO_DEVICE_PROCESSORS), cores);
  }
  pf::systemSetPhysicalCpus(-1);
  EXPECT_EQ(qmoDeviceGetInt(QMO_DEVICE_PROCESSORS), -1);
  EXPECT_EQ(qmoDeviceGetError(), QMO_ERR_NONE) << "a failed query records nothing";
  // Back to the host's real count, where only bounds can be checked, since the number differs
  // between machines.
  pf::systemUseMachine();
  const int32_t machine = qmoDeviceGetInt(QMO_DEVICE_PROCESSORS);
  EXPECT_GT(machine, 0);
  // The configured count includes processors that are switched off. The online count could drop
  // below the number of physical cores and fail this check without cause.
  EXPECT_LE(machine, int32_t(sysconf(_SC_NPROCESSORS_CONF))) << "no more cores than hardware threads";
}

// The percentage is level * 100, cut and not rounded: 0.999 gives 99, and the unknown level -1
// gives -100. The product must be taken in float: 0.57f * 100 rounds to exactly 57 there, but in
// double it is 56.9999993 and would be cut to 56.
TEST_F(DevicePlatform, BatteryProximityAndOsVersion) {
  pf::UIDevice& d = pf::UIDevice::currentDevice();
  const std::tuple<int32_t, float, int32_t, int32_t> battery[] = {
      {pf::kBatteryUnplugged, 0.57f, 57, 0}, {pf::kBatteryCharging, 0.999f, 99, 1}, {pf::kBatteryFull, 1.0f, 100, 1},
      {pf::kBatteryUnknown, -1.0f, -100, 0}};
  for (const auto& [state, level, percent, charging] : battery) {
    d.changeBattery(state, level);
    EXPECT_EQ(qmoDeviceGetInt_platform(10), percent) << level;
    // A full battery counts as charging too, while an unplugged one and an unknown state answer 0.
    EXPECT_EQ(qmoDeviceGetInt_platform(12), charging) << state;
  }

  // The shell notes at launch whether proximity monitoring is on.
  d.changeProximity(true);
  EXPECT_EQ(qmoDeviceGetInt_platform(24), -1) << "proximity monitoring is off";
  // With the flag set the answer follows the sensor; without it the sensor's value, already 1
  // here, is held back and -1 is given.
  g_qmoIPhoneGlobals.proximityFlag = 1;
  EXPECT_EQ(qmoDeviceGetInt_platform(24), 1);
  d.changeProximity(false);
  EXPECT_EQ(qmoDeviceGetInt_platform(24), 0);

  // The version the shell read at launch, not the device's current answer.
  const std::tuple<int32_t, int32_t, int32_t> versions[] = {{8, 4, (8 << 16) | 4}, {17, 0, 17 << 16}, {0, 0, 0}};
  // The major version sits in the upper 16 bits and the minor in the lower ones: 8.4 is 8 * 65536
  // + 4 = 524292.
  for (const auto& [major, minor, version] : versions) {
    g_qmoIPhoneGlobals.osMajor = major;
    g_qmoIPhoneGlobals.osMinor = minor;
    EXPECT_EQ(qmoDeviceGetInt_platform(13), version) << major << "." << minor;
  }
  // The last row above left 0.0 in the globals. A query that asked the device itself would answer
  // 9.3 here and fail.
  pf::DeviceDescription desc;
  desc.systemVersion = "9.3";
  d.configure(desc);
  EXPECT_EQ(qmoDeviceGetInt_platform(13), 0);
}

// The first entry of LANGUAGE decides before LANG does: "fr_CA:en" gives French, 2, although LANG
// is German. "C" and no locale at all both give 1. The region can matter, so "zh_TW" has its own
// number.
TEST_F(DevicePlatform, LanguageAndKeyMapping) {
  EnvVar all("LC_ALL", nullptr);
  const std::tuple<const char*, const char*, int32_t> languages[] = {
      {"fr_CA:en", "de_DE.UTF-8", 2}, {nullptr, "de_DE.UTF-8", 3}, {"", "ja_JP", 23},
      {"zh_TW", "en_US", 25},         {nullptr, "C", 1},           {nullptr, nullptr, 1}};
  for (const auto& [list, locale, id] : languages) {
    EnvVar language("LANGUAGE", list);
    EnvVar lang("LANG", locale);
    EXPECT_EQ(qmoDeviceGetInt_platform(4), id) << (list ? list : "-") << " / " << (locale ? locale : "-");
  }

  // The keyboard's first mapping of BSK: LSK by default.
  for (const auto& [name, answer] : {std::pair{"", 1}, std::pair{"RSK", 0}, std::pair{"NoSuchKey", 0}}) {
    ConfigSettings settings;
    if (name[0] != '\0') settings.set("KeyAbsBSK", name);
    // The module is started and stopped in each pass, after the setting is in place, so that the
    // mapping is built from this pass's name. The answer is 1 only when BSK maps to LSK; another
    // key or an unknown name gives 0.
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_KEYBOARD), QMO_SUCCESS);
    EXPECT_EQ(qmoDeviceGetInt_platform(11), answer) << name;
    qmoDeviceTerminate(QMO_MODULE_KEYBOARD);
  }
  EXPECT_EQ(qmoDeviceGetInt_platform(11), 0) << "no keyboard, no mapping";
  g_qmoDeviceGlobals.keyboardLayout[0] = g_qmoDeviceGlobals.keyboardLayout[1] = 0;
}

// ---- network watch

constexpr int32_t kDeviceCallbacks = 34;

// Two different functions let FollowsTheNetworkCallbackRegistrations remove one registration while
// the other stays. They do nothing because the tests look at the queued events, not at calls.
int32_t onNetwork(void*, void*) { return 0; }
int32_t onNetwork2(void*, void*) { return 0; }

// An application thread listens for the network events: each change queues one event
// of the device module for it.
class NetworkWatch : public DevicePlatform {
 protected:
  // Event 24 means the network is up and 25 that it is down. The device layer has to run before a
  // thread can listen, and the macro stops the setup if listen() fails, since a fatal failure
  // inside a helper only leaves that helper.
  void SetUp() override {
    DevicePlatform::SetUp();
    ASSERT_NO_FATAL_FAILURE(queued_.listen(QMO_DEVICE_DEVICE, kDeviceCallbacks, {24, 25}));
  }
  // The listening thread has to end while the device layer still runs, so it is stopped before the
  // base class tears that down.
  void TearDown() override {
    queued_.stop();
    DevicePlatform::TearDown();
  }
  // Changes the network and runs the UI loop that reports it.
  std::vector<int32_t> change(uint32_t flags) {
    // Throws away events queued earlier, so the returned ids belong to this change alone.
    queued_.take();
    pf::reachabilitySetFlags(flags);
    // The watch reports from the run loop, so nothing is queued until the loop has turned.
    drain();
    std::vector<int32_t> ids;
    for (const quillon::test::QueuedEvent& e : queued_.take()) {
      EXPECT_EQ(e.device, uint32_t(QMO_DEVICE_DEVICE));
      EXPECT_EQ(e.systemData, nullptr);
      EXPECT_EQ(e.dataSize, 0u);
      ids.push_back(e.callbackId);
    }
    return ids;
  }
  quillon::test::QueuedEvents queued_;
};

// Start and stop answer 1 only when they change something. Only the reachable bit decides between
// up and down: ConnectionRequired alone is down, and Reachable together with IsWWAN is up. A
// second start that added another watch would show as two events for one change.
TEST_F(NetworkWatch, ReportsUpAndDownWhileRunning) {
  EXPECT_EQ(change(0), std::vector<int32_t>{}) << "no watch yet";
  EXPECT_EQ(qmoDeviceNetworkCheckStart_platform(), 1);
  EXPECT_EQ(qmoDeviceNetworkCheckStart_platform(), 0) << "a second start changes nothing";
  EXPECT_EQ(change(pf::kReachabilityReachable), std::vector<int32_t>{24});
  EXPECT_EQ(change(pf::kReachabilityConnectionRequired), std::vector<int32_t>{25}) << "reachable bit clear";
  EXPECT_EQ(change(pf::kReachabilityReachable | pf::kReachabilityIsWWAN), std::vector<int32_t>{24})
      << "exactly one event per change, even after the second start";
  EXPECT_EQ(qmoDeviceNetworkCheckStop_platform(), 1);
  EXPECT_EQ(qmoDeviceNetworkCheckStop_platform(), 0) << "nothing left to stop";
  EXPECT_EQ(change(0), std::vector<int32_t>{});
  EXPECT_EQ(qmoDeviceNetworkCheckStart_platform(), 1) << "a stopped watch starts again";
  EXPECT_EQ(change(pf::kReachabilityReachable), std::vector<int32_t>{24});
}

// Start answers 0 both for a failure and for a watch that already runs. The stop that also answers
// 0 shows that the failed attempt left nothing behind, and the injected failure covers one
// schedule only, so the next start works.
TEST_F(NetworkWatch, AFailedScheduleLeavesNoWatch) {
  pf::reachabilityFailNextSchedule(true);
  EXPECT_EQ(qmoDeviceNetworkCheckStart_platform(), 0);
  EXPECT_EQ(qmoDeviceNetworkCheckStop_platform(), 0);
  EXPECT_EQ(change(0), std::vector<int32_t>{});
  EXPECT_EQ(qmoDeviceNetworkCheckStart_platform(), 1) << "the next start makes a new watch";
  EXPECT_EQ(change(pf::kReachabilityReachable), std::vector<int32_t>{24});
}

// No start call is made here: registering for 24 or 25 starts the watch, and it runs until the
// last of the two is gone. Removing the first registration must therefore not stop it.
TEST_F(NetworkWatch, FollowsTheNetworkCallbackRegistrations) {
  ASSERT_EQ(qmoDeviceRegister(25, onNetwork, nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceRegister(24, onNetwork2, nullptr), QMO_SUCCESS);
  EXPECT_EQ(change(0), std::vector<int32_t>{25});
  ASSERT_EQ(qmoDeviceUnRegister(25, onNetwork), QMO_SUCCESS);
  EXPECT_EQ(change(pf::kReachabilityReachable), std::vector<int32_t>{24}) << "one registration is left";
  ASSERT_EQ(qmoDeviceUnRegister(24, onNetwork2), QMO_SUCCESS);
  EXPECT_EQ(change(0), std::vector<int32_t>{}) << "the last one stopped the watch";
}

// The watch hangs on the UI loop, not on the listening thread, so ending the device layer has to
// remove it. Otherwise a later network change would still report into a layer that was stopped or
// started anew.
TEST_F(NetworkWatch, DeviceTerminateStopsTheWatch) {
  ASSERT_EQ(qmoDeviceNetworkCheckStart_platform(), 1);
  queued_.stop();
  // The thread's own data is released before the modules end; the mask with its 32 bits set ends
  // whichever modules are running.
  qmoDeviceTermTLS();
  qmoDeviceTerminate(0xFFFFFFFFu);
  // Started again with a thread listening: the change finds no watch to report it.
  ASSERT_EQ(qmoDeviceInit(0), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInitTLS(), QMO_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(queued_.listen(QMO_DEVICE_DEVICE, kDeviceCallbacks, {24, 25}));
  EXPECT_EQ(change(0), std::vector<int32_t>{});
  EXPECT_EQ(qmoDeviceNetworkCheckStop_platform(), 0);
}

// ---- backlight, debug output, exit

TEST_F(DevicePlatform, BacklightRestartsTheIdleCountdown) {
  pf::UIApplication& app = pf::UIApplication::sharedApplication();
  const uint32_t before = app.idleTimerRestarts();
  qmoDeviceBacklightOn();
  EXPECT_EQ(app.idleTimerRestarts(), before + 1);
  // The backlight call only starts the countdown afresh. It must not switch the idle timer off,
  // which would keep the screen lit for good.
  EXPECT_FALSE(app.isIdleTimerDisabled());
}

// The stamp is dropped only if the line is longer than 22 bytes and has a slash at both offset 2
// and offset 5; the two lines with one dash each show that a single slash is not enough. A newline
// is added only where the line lacks one, so "ab" gains one and "hello" does not get a second.
TEST_F(DevicePlatform, DebugLinesLoseTheirDateStamp) {
  const std::string stamp = "12/14/2026 12:00:00.0 ";  // 22 bytes
  const std::pair<std::string, std::string> cases[] = {
      {stamp + "hello\n", "hello\n"},
      {stamp + "\n", "\n"},           // 23 bytes
      {stamp, stamp + "\n"},           // 22 bytes: logged whole
      {"12-14/2026 12:00:00.0 hello\n", "12-14/2026 12:00:00.0 hello\n"},
      {"12/14-2026 12:00:00.0 hello\n", "12/14-2026 12:00:00.0 hello\n"},
      {"ab", "ab\n"},
  };
  for (const auto& [line, logged] : cases) {
    LogCapture log;
    qmoDebugOutputString_platform(line.c_str());
    EXPECT_EQ(log.text(), logged) << line;
  }
}

// Each call runs in a child process, because it does not return; the parent compares the exit
// status.
TEST(DeviceExitLoader, EndsTheProcessWithTheStatus) {
  EXPECT_EXIT(qmoDeviceExitLoader(3), ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(qmoDeviceExitLoader(0), ::testing::ExitedWithCode(0), "");
}

// The process ends on the loader thread while the UI loop may stand still: a script whose
// last step has run says "script: done" before the process is gone, though the loop never
// came round to the check that follows the step. Here the loop stands still once the
// step has run, and the process ends from this thread.
TEST(DeviceExitLoader, AScriptWhoseLastStepRanSaysDoneFirst) {
#ifdef QUILLON_TEST_EMULATED
  GTEST_SKIP() << "the child starts as this program run again, which the emulator cannot exec";
#endif
  const std::string path = std::string(::testing::TempDir()) + "quillon_exit_last_step.script";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the script is read.
  std::ofstream(path) << "battery charging 50\n";
  // Runs in the child only. The statuses 10 and 11 mark a script that did not start and a step
  // that did not run, so neither can be mistaken for the expected 3.
  const auto endOnTheLastStep = [&path] {
    pf::logSetEcho(true);  // the log's lines reach standard error, which the test reads
    pf::RunLoop::main().bindToCurrentThread();
    pf::UIDevice& device = pf::UIDevice::currentDevice();
    device.changeBattery(pf::kBatteryUnplugged, 1.0f);  // charging once the step has run, not before
    pf::ScriptError error;
    if (!pf::keepLaunchScript(path, &error) || !pf::startKeptScript()) _exit(10);
    // The loop is turned only until the battery shows that the step has run. From then on it
    // stands still, so the exit call itself has to see to the last line of the script's log.
    if (!quillon::test::waitUntil([&device] { return device.batteryState() == pf::kBatteryCharging; },
                                  [] { pf::RunLoop::main().runOnce(1); }))
      _exit(11);
    qmoDeviceExitLoader(3);
  };
  // The child starts afresh rather than as a copy of this process and its threads, which
  // a thread it starts could otherwise meet holding a lock.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // In this style the test program is run again for the child and repeats the test from its
  // beginning, including the writing of the script. The flag holds for the whole program, so the
  // old style is put back afterwards.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(endOnTheLastStep(), ::testing::ExitedWithCode(3), "script: done\n");
  GTEST_FLAG_SET(death_test_style, style);
}

// ---- drive bindings

std::string gRamFolder;

// The position of a name is its slot number in the drive table, which boundDrives() relies on; the
// order must match the file module's.
constexpr const char* kStandardDrives[] = {"rom://", "ram://", "rst://", "raw://", "tmp://", "cache://"};

// The drives of the started file module bound to a host folder, read from its drive table.
std::map<std::string, std::string> boundDrives() {
  std::map<std::string, std::string> bound;
  for (int32_t slot = 0; slot < 6; ++slot) {
    // An unbound drive is left out of the map, so comparing the whole map also proves that no
    // other drive was bound.
    const char* folder = qmoFileGetDrivePrefix(slot);
    if (folder != nullptr && *folder != '\0') bound[kStandardDrives[slot]] = folder;
  }
  return bound;
}

class DriveBindings : public DevicePlatform {
 protected:
  void SetUp() override {
    DevicePlatform::SetUp();
    // mkdtemp writes the chosen name into its argument, so this has to be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/quillon-drives-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    home_ = root_ + "/home";
    gRamFolder = root_ + "/ram";
    fs::create_directories(home_ + "/Library/Caches");
    fs::create_directories(gRamFolder + "/saves");
    std::ofstream(gRamFolder + "/a.dat") << "a";
    std::ofstream(gRamFolder + "/saves/b.dat") << "b";
    std::ofstream(home_ + "/Library/Caches/a.dat") << "kept";  // a name that is taken
    std::ofstream(gRamFolder + "/c.dat") << "c";
    ASSERT_TRUE(pf::Sandbox::current().choose(root_ + "/bundle", root_ + "/data"));
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FILE), QMO_SUCCESS);
    resetDrives();
  }
  void TearDown() override {
    fs::remove_all(root_);
    DevicePlatform::TearDown();
  }
  // Only "ram://" bound, to its folder.
  static void resetDrives() {
    // Bindings outlast a call of qmoDeviceReadConfig, so tests that read the configuration several
    // times clear them in between; an old binding could otherwise pass for a new one.
    for (const char* drive : {"ram://", "tmp://", "cache://"}) qmoFileSetDrivePrefix(drive, nullptr);
    ASSERT_EQ(qmoFileSetDrivePrefix("ram://", gRamFolder.c_str()), QMO_SUCCESS);
  }
  std::string caches() const { return home_ + "/Library/Caches"; }
  std::string root_, home_;
};

TEST_F(DriveBindings, TmpAndCacheWithTheDefaultSettings) {
  ConfigSettings settings;
  EnvVar home("HOME", home_.c_str());
  // Reads the settings and HOME and binds the drives from them, so both have to be in place before
  // the call.
  qmoDeviceReadConfig();
  const std::map<std::string, std::string> expected = {
      {"tmp://", root_ + "/data/tmp/"}, {"cache://", caches()}, {"ram://", gRamFolder}};
  EXPECT_EQ(boundDrives(), expected) << "ram:// keeps its binding";
  EXPECT_STREQ(g_qmoDeviceGlobals.tmpPath, (root_ + "/data/tmp/").c_str());
  EXPECT_TRUE(fs::exists(gRamFolder + "/a.dat")) << "nothing is moved";
}

struct CacheCase {
  const char* what;
  const char* useCacheForRam;
  const char* moveDataToCache;
  bool ramRebound;
  // Whether the files must have left the ram folder for the cache folder.
  bool moved;
};

TEST_F(DriveBindings, CacheSettings) {
  const CacheCase cases[] = {
      {"cache for ram alone", "1", "0", true, false},
      {"move alone: the data would be lost to ram://", "0", "1", false, false},
      {"both", "true", "on", true, true},
  };
  for (const CacheCase& c : cases) {
    SCOPED_TRACE(c.what);
    resetDrives();
    ConfigSettings settings({{"IOSFileUseCacheForRam", c.useCacheForRam}, {"IOSFileMoveDataToCache", c.moveDataToCache}});
    EnvVar home("HOME", home_.c_str());
    qmoDeviceReadConfig();
    EXPECT_EQ(boundDrives()["ram://"], c.ramRebound ? caches() : gRamFolder);
    EXPECT_EQ(fs::exists(caches() + "/c.dat"), c.moved);
    EXPECT_EQ(fs::exists(caches() + "/saves/b.dat"), c.moved) << "folders move whole";
    EXPECT_EQ(fs::exists(gRamFolder + "/c.dat"), !c.moved);
  }
  // Checked after the pass that moves: the clashing "a.dat" keeps its text in the cache folder,
  // and its namesake stays in the ram folder, so neither file is lost.
  std::ifstream kept(caches() + "/a.dat");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "kept") << "a move never replaces what is there";
  EXPECT_TRUE(fs::exists(gRamFolder + "/a.dat"));
}

// The cache path is HOME plus "/Library/Caches", 15 bytes, and may take up to 254. With a 26-byte
// root, the string "fits" holds 26 + 1 + 212 = 239 bytes, and 239 + 15 = 254 is just bound. The
// folder need not exist for that.
TEST_F(DriveBindings, NoHomeOrATooLongHomeLeavesCacheAndRamAlone) {
  ConfigSettings settings({{"IOSFileUseCacheForRam", "1"}, {"IOSFileMoveDataToCache", "1"}});
  // Folders that do not exist: moves into them fail, which is ignored.
  const std::string fits = root_ + "/" + std::string(255 - 15 - 1 - root_.size() - 1, 'h');
  const std::pair<const char*, bool> cases[] = {{nullptr, false}, {fits.c_str(), true}};
  for (const auto& [homeValue, bound] : cases) {
    resetDrives();
    EnvVar home("HOME", homeValue);
    qmoDeviceReadConfig();
    EXPECT_EQ(boundDrives().count("cache://"), bound ? 1u : 0u) << (homeValue ? homeValue : "unset");
    // The temporary drive comes from the sandbox, so it is bound whatever HOME says.
    EXPECT_EQ(boundDrives().count("tmp://"), 1u);
  }
  resetDrives();
  // One byte more makes the cache path 255 bytes, and the drive stays unbound.
  const std::string tooLong = fits + "h";
  EnvVar home("HOME", tooLong.c_str());
  qmoDeviceReadConfig();
  EXPECT_EQ(boundDrives().count("cache://"), 0u);
  EXPECT_EQ(boundDrives()["ram://"], gRamFolder);
  EXPECT_TRUE(fs::exists(gRamFolder + "/c.dat"));
}

TEST_F(DriveBindings, ATooLongTemporaryFolderIsNotBound) {
  ConfigSettings settings;
  // With a 26-byte root this is 267 bytes even before the temporary folder's own name. The cache
  // drive is still bound, so one path that is too long does not hold up the other.
  const std::string deep = root_ + "/" + std::string(240, 'd');
  ASSERT_TRUE(pf::Sandbox::current().choose(root_ + "/bundle", deep));
  EnvVar home("HOME", home_.c_str());
  qmoDeviceReadConfig();
  EXPECT_EQ(boundDrives().count("tmp://"), 0u);
  EXPECT_EQ(boundDrives().count("cache://"), 1u);
}

// ---- device tick

std::vector<std::string> gTicks;

// The tick reads the shell's termination flag and memory-warning flag.
class DeviceTick : public DevicePlatform {
 protected:
  // A quit request left pending would keep the tick from making a new one, so it is cleared before
  // each test.
  void SetUp() override {
    DevicePlatform::SetUp();
    gTicks.clear();
    g_qmoDeviceGlobals.quitRequested.store(0);
  }
};

// The video tick does nothing. Neither the socket module nor the sound module is
// started here, so each of their ticks leaves code 5 for its module.
TEST_F(DeviceTick, TicksSocketsAndSound) {
  // The answers are thrown away: these two reads take earlier errors out of the way, so the codes
  // checked below come from the tick.
  qmoErrorGet(QMO_DEVICE_SOCKET);
  qmoErrorGet(QMO_DEVICE_SOUND);
  qmoDeviceTick(1234);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_SOCKET), QMO_ERR_NOT_INITIALISED);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_SOUND), QMO_ERR_NOT_INITIALISED);
  EXPECT_EQ(g_qmoDeviceGlobals.quitRequested.load(), 0);
}

// Before the shell hands its table down, or for a member it leaves out, the platform
// half answers plainly: whatever the shell's state, no version, no proximity
// monitoring, no termination and no memory warning.
TEST_F(DeviceTick, WithoutTheShellsTableTheAnswersArePlain) {
  // The shell's state is filled with values that would show, so a plain answer can only come from
  // the missing table.
  g_qmoIPhoneGlobals.osMajor = 9;
  g_qmoIPhoneGlobals.osMinor = 3;
  g_qmoIPhoneGlobals.proximityFlag = 1;
  g_terminating.store(1);
  // Value initialisation leaves each member empty, which stands for a table that is there but
  // offers nothing. The loop expects the same answers from it as from no table at all.
  const qmoDeviceShell none{};
  for (const qmoDeviceShell* table : {static_cast<const qmoDeviceShell*>(nullptr), &none}) {
    qmoDeviceSetShell_platform(table);
    g_qmoIPhoneGlobals.memoryWarning.store(1);
    EXPECT_EQ(qmoDeviceGetInt_platform(13), 0);
    EXPECT_EQ(qmoDeviceGetInt_platform(24), -1);
    qmoDeviceTick(0);
    EXPECT_EQ(g_qmoDeviceGlobals.quitRequested.load(), 0);
    EXPECT_EQ(g_qmoIPhoneGlobals.memoryWarning.load(), 1) << "the warning waits for the shell's table";
  }
  // The globals have not changed since the loop, apart from the table being back: now the version
  // reads 9 * 65536 + 3 = 589827, and one tick takes up both the termination and the warning.
  quillon::shell::handDownTables();
  EXPECT_EQ(qmoDeviceGetInt_platform(13), (9 << 16) | 3);
  qmoDeviceTick(0);
  EXPECT_EQ(g_qmoDeviceGlobals.quitRequested.load(), 1);
  EXPECT_EQ(g_qmoIPhoneGlobals.memoryWarning.load(), 0);
  g_qmoDeviceGlobals.quitRequested.store(0);
}

// Each quit request queues the quit event (device module, id 2) for the threads that
// listen for it; one listens here.
TEST_F(DeviceTick, TerminationBecomesOneQuitRequest) {
  quillon::test::QueuedEvents queued;
  ASSERT_NO_FATAL_FAILURE(queued.listen(QMO_DEVICE_DEVICE, kDeviceCallbacks, {2}));
  // Takes the queue empty, so each call counts only the quit events that came since the call
  // before.
  const auto quitRequests = [&queued] {
    size_t n = 0;
    for (const quillon::test::QueuedEvent& e : queued.take()) n += e.callbackId == 2 ? 1 : 0;
    return n;
  };
  qmoDeviceTick(0);
  EXPECT_EQ(quitRequests(), 0u);
  EXPECT_EQ(g_qmoDeviceGlobals.appState.load(), uint32_t(QMO_APP_RUNNING));
  g_terminating.store(1);
  qmoDeviceTick(10);
  // The termination flag is still set in this second tick; the pending quitRequested is what keeps
  // it from queuing another event.
  qmoDeviceTick(20);
  EXPECT_EQ(quitRequests(), 1u) << "not asked again while one is pending";
  EXPECT_EQ(g_qmoDeviceGlobals.quitRequested.load(), 1);
  EXPECT_EQ(g_qmoDeviceGlobals.appState.load(), uint32_t(QMO_APP_QUITTING));
  EXPECT_EQ(tls().unYield.load(), 1) << "the requesting thread's yield ends";
  // The listening thread is ended before the fixture tears the device layer down.
  queued.stop();
  g_qmoDeviceGlobals.quitRequested.store(0);
}

// In the error mode that ends the process, a shown error ends it with status 1.
TEST_F(DeviceTick, MemoryWarningIsShownOnlyWhenConfigured) {
  // Keeps the old mode for the end of the test. In this mode a warning shown by mistake in the
  // loop below would end the whole test program, so a wrong answer cannot go unnoticed.
  const uint32_t mode = g_qmoDebugGlobals.errorMode.exchange(QMO_DEBUG_ERROR_EXIT);
  // Only the value "1" turns the message on: a missing setting, "0" and even "2" leave it off. The
  // flag is cleared all the same, so an old warning does not appear if the setting changes later.
  for (const char* value : {static_cast<const char*>(nullptr), "0", "2"}) {
    ConfigSettings settings;
    if (value != nullptr) settings.set("iPhoneErrorOnMemoryWarning", value);
    g_qmoIPhoneGlobals.memoryWarning.store(1);
    LogCapture log;
    qmoDeviceTick(0);
    EXPECT_EQ(g_qmoIPhoneGlobals.memoryWarning.load(), 0)
        << "the warning is used up silently: " << (value ? value : "absent");
    EXPECT_EQ(log.text().find("memory warning"), std::string::npos) << log.text();
  }
  {
    ConfigSettings settings({{"iPhoneErrorOnMemoryWarning", "1"}});
    qmoDeviceTick(0);  // no warning pending: nothing to show
    g_qmoIPhoneGlobals.memoryWarning.store(1);
    // The child works on its own copy of the flag, so its tick does not clear the one in this
    // process; the next line does that by hand.
    EXPECT_EXIT(qmoDeviceTick(0), ::testing::ExitedWithCode(1), "");
    g_qmoIPhoneGlobals.memoryWarning.store(0);  // taken in the child only
    // With the dialog and no shell launched, the error goes to the log.
    g_qmoDebugGlobals.errorMode.store(QMO_DEBUG_ERROR_DIALOG);
    LogCapture log;
    // The first tick has no warning pending and must log nothing, which shows that the line found
    // further down comes from the second tick.
    qmoDeviceTick(0);
    EXPECT_EQ(log.text().find("memory warning"), std::string::npos) << "no warning pending";
    g_qmoIPhoneGlobals.memoryWarning.store(1);
    qmoDeviceTick(0);
    EXPECT_NE(log.text().find("iOS low memory warning occured"), std::string::npos) << log.text();
    EXPECT_EQ(g_qmoIPhoneGlobals.memoryWarning.load(), 0);
  }
  // The mode is global and would otherwise stay on the dialog for the tests that follow.
  g_qmoDebugGlobals.errorMode.store(mode);
}

}  // namespace
