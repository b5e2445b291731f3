// The device's module table and its platform-independent properties.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/callbacks/callbacks.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/surface/surface.h"
#include "core/thread/thread_platform.h"
#include "platform/runloop/runloop.h"
#include "platform/system/system.h"
#include "tests/support/entry_answers.h"
#include "tests/support/runtime_fixture.h"

namespace {

using quillon::test::SeamSwap;
namespace seam = quillon::seam;

// Fake modules: every Init and Terminate logs the module's name.
std::vector<std::string> gLog;
uint32_t gFailing = 0;      // bits whose Init fails
std::string gDisabled;      // a Disable key stored as set by the configuration's fake

// A table entry's Init takes no argument, so each bit needs a function of its own; the template
// makes one per bit and looks the name up in the module table when it runs.
template <uint32_t Bit>
qmoResult fakeInit() noexcept {
  // The log entry is written before the failure is decided, so a module that fails to start still
  // shows up as "+name". The tests below count on that.
  gLog.push_back(std::string("+") + qmoDeviceGetModule(Bit)->name);
  return (gFailing & Bit) ? QMO_FAILURE : QMO_SUCCESS;
}
template <uint32_t Bit>
void fakeTerminate() noexcept {
  gLog.push_back(std::string("-") + qmoDeviceGetModule(Bit)->name);
}

// The configuration's fake starts the real store as well, so the Disable keys of the
// modules after it are read from real settings.
qmoResult fakeConfigInit() noexcept {
  if (fakeInit<QMO_MODULE_CONFIG>() != QMO_SUCCESS || qmoConfigInit() != QMO_SUCCESS) return QMO_FAILURE;
  if (!gDisabled.empty()) qmoConfigSetString("QMO", gDisabled.c_str(), "1", 1);
  return QMO_SUCCESS;
}
void fakeConfigTerminate() noexcept {
  fakeTerminate<QMO_MODULE_CONFIG>();
  qmoConfigTerminate();
}

// The fold expands to one table entry per listed bit number, so 3 installs the pair made for mask
// 0x8.
template <uint32_t... Bits>
void installFakes() {
  (qmoDeviceSetModule(1u << Bits, fakeInit<1u << Bits>, fakeTerminate<1u << Bits>), ...);
  // This has to come after the fold, which would otherwise put the plain fakes back over the
  // configuration's entry and leave the real store unstarted.
  qmoDeviceSetModule(QMO_MODULE_CONFIG, fakeConfigInit, fakeConfigTerminate);
}

// Builds the expected log from bare names by putting the sign in front of each: "File" with '+'
// becomes "+File", the form the fakes write.
std::vector<std::string> names(std::initializer_list<const char*> list, char sign) {
  std::vector<std::string> out;
  for (const char* n : list) out.push_back(sign + std::string(n));
  return out;
}

// Swaps the process-wide module table for logging fakes during each test. SetUp copies the real
// entries first, and TearDown puts them back for the tests that follow.
class DeviceModules : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy must be taken before the fakes go in. A bit for which the table has no entry
    // answers null, and its saved slot stays zeroed.
    for (uint32_t i = 0; i < 32; ++i)
      if (const qmoDeviceModule* m = qmoDeviceGetModule(1u << i)) saved_[i] = *m;
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    installFakes<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 16, 17, 18, 19, 20, 21, 24, 25, 26, 27, 29>();
    gLog.clear();
    gFailing = 0;
    gDisabled.clear();
  }
  void TearDown() override {
    // Whatever the test left up is stopped while the fakes are still installed. If the real
    // entries went back first, real Terminates would run for modules whose real Init never did.
    qmoDeviceTerminate(0xFFFFFFFFu);
    for (uint32_t i = 0; i < 32; ++i) qmoDeviceSetModule(1u << i, saved_[i].init, saved_[i].terminate);
    qmoMemoryFinalise();
  }
  qmoDeviceModule saved_[32] = {};
};

// The 23 faked modules in the order they start. Config is eighth, ahead of Crypto and Socket,
// which is why their Disable keys can be read by the time their turn comes.
const auto kStartOrder = {"Callbacks", "File",   "Debug",    "Fibre",    "ThreadCore",    "Surface", "Ext",   "Config",
                          "Crypto",    "Error",  "Memory",   "Timer",    "Socket",        "SecureStorage", "Vibra",
                          "Keyboard",  "Pointer", "Accelerometer", "Sound", "Audio",        "Video",   "GL",    "Compression"};
// The same 23 names, but not the start order reversed: Callbacks starts first, yet ThreadCore and
// Fibre stop after it. A change to one list does not carry over to the other.
const auto kStopOrder = {"Video",  "Audio", "Sound",  "Pointer", "Accelerometer", "GL",     "Vibra",       "Timer",
                         "SecureStorage", "Socket", "Config", "Error", "Memory", "Crypto", "Ext", "Surface",
                         "Keyboard", "Debug", "File", "Compression", "Callbacks", "ThreadCore", "Fibre"};

TEST_F(DeviceModules, StartAndStopInTheirFixedOrders) {
  ASSERT_EQ(qmoDeviceInit(0xFFFFFFFFu), QMO_SUCCESS);
  EXPECT_EQ(gLog, names(kStartOrder, '+'));
  EXPECT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_PLATFORM));
  // The cleared mask 0xC0C09C00 holds bits 10, 11, 12, 15, 22, 23, 30 and 31, which leaves 24 bits
  // up. That is one more than the 23 fakes: bit 28 is up too but has no fake, so it logs nothing.
  EXPECT_EQ(g_qmoDeviceGlobals.initialisedModules.load(), 0xFFFFFFFFu & ~0xC0C09C00u);
  gLog.clear();
  qmoDeviceTerminate(0xFFFFFFFFu);
  EXPECT_EQ(gLog, names(kStopOrder, '-'));
  EXPECT_EQ(g_qmoDeviceGlobals.initialisedModules.load(), 0u);
}

// The masks overlap on purpose: bit 13 is in the first three, and 0xFFFDFFFF asks for everything
// except bit 17, which the fourth call adds. A log of 23 entries means that no repeated bit ran
// its Init again, and the final mask of 0 adds none.
TEST_F(DeviceModules, TheLoaderSequenceOfMasksStartsEachModuleOnce) {
  ASSERT_EQ(qmoDeviceInit(0x00002000u), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(0x0A216148u), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(0xFFFDFFFFu), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(0x00020000u), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(0), QMO_SUCCESS);
  EXPECT_EQ(gLog.size(), 23u);
  EXPECT_EQ(gLog.front(), "+Debug");
  EXPECT_EQ(gLog.back(), "+Memory");
}

TEST_F(DeviceModules, AFailureAmongTheFirstTwelveFailsTheStart) {
  gFailing = QMO_MODULE_CRYPTO;
  EXPECT_EQ(qmoDeviceInit(0xFFFFFFFFu), QMO_FAILURE);
  // Crypto is the last entry because the start stops at the failure; the modules behind it in the
  // order are never tried.
  EXPECT_EQ(gLog.back(), "+Crypto");
  EXPECT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_CONFIG)) << "modules started before it stay up";
  EXPECT_FALSE(qmoDeviceIsInitialised(QMO_MODULE_CRYPTO | QMO_MODULE_ERROR | QMO_MODULE_SOCKET));
}

TEST_F(DeviceModules, ALaterFailureLeavesJustThatModuleOff) {
  gFailing = QMO_MODULE_SOCKET | QMO_MODULE_GL;
  EXPECT_EQ(qmoDeviceInit(0xFFFFFFFFu), QMO_SUCCESS);
  // Still 23 entries: the two failing Inits were called and logged, and the start went on past
  // each of them to Compression at the end.
  EXPECT_EQ(gLog.size(), 23u);
  EXPECT_FALSE(qmoDeviceIsInitialised(QMO_MODULE_SOCKET));
  EXPECT_FALSE(qmoDeviceIsInitialised(QMO_MODULE_GL));
  EXPECT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_COMPRESSION));
  gLog.clear();
  qmoDeviceTerminate(QMO_MODULE_SOCKET | QMO_MODULE_COMPRESSION);
  EXPECT_EQ(gLog, names({"Compression"}, '-')) << "modules that are not up are not stopped";
}

TEST_F(DeviceModules, DisableKeysKeepModulesOffWithoutFailingTheStart) {
  for (const char* key : {"DisableCrypto", "DisableSocket"}) {
    gDisabled = key;
    gLog.clear();
    EXPECT_EQ(qmoDeviceInit(0xFFFFFFFFu), QMO_SUCCESS) << key;
    // One entry fewer than the full 23, since a disabled module's Init is not called at all. On
    // the second pass, 22 also shows that the first key did not outlive the store it was set in.
    EXPECT_EQ(gLog.size(), 22u) << key;
    // Everything has to go down before the next pass; modules still up would not be started again,
    // and the configuration's fake would not store the next key.
    qmoDeviceTerminate(0xFFFFFFFFu);
  }
}

class Device : public quillon::test::DeviceFixture {};

TEST_F(Device, FixedAndDerivedProperties) {
  quillon::platform::systemSetMemory(int64_t(1) << 30, int64_t(3) << 30);  // 1 GiB total, 3 GiB free
  // 3 GiB is 3221225472 bytes, above the 32-bit maximum of 2147483647, so the answer is held at
  // that maximum. The 1 GiB total below fits and comes back exactly.
  EXPECT_EQ(qmoDeviceGetInt(6), 0x7FFFFFFF) << "saturates rather than wrapping negative";
  EXPECT_EQ(qmoDeviceGetInt(7), 1 << 30);
  EXPECT_EQ(qmoDeviceGetInt(5), 5);
  // Versions are packed as major << 16 plus minor << 8: 4.40 gives 262144 + 10240 = 272384, and
  // 8.4 below gives 524288 + 1024 = 525312. The strings at the same numbers spell them out.
  EXPECT_EQ(qmoDeviceGetInt(9), 272384);
  EXPECT_EQ(qmoDeviceGetInt(19), 525312);
  EXPECT_EQ(qmoDeviceGetInt(22), 1);
  EXPECT_EQ(qmoDeviceGetInt(27), 0);
  EXPECT_EQ(qmoDeviceGetInt(35), -1);
  EXPECT_EQ(qmoDeviceGetInt(41), -1);
  EXPECT_GT(qmoDeviceGetInt(28), 0);
  EXPECT_EQ(qmoDeviceGetInt(1), 12000) << "other numbers go to the platform";
  quillon::platform::systemUseMachine();
  EXPECT_STREQ(qmoDeviceGetString(9), "4.40.0");
  EXPECT_STREQ(qmoDeviceGetString(19), "8.4.0 [475431]");
  EXPECT_STREQ(qmoDeviceGetFullVersionString(), "Quillon v8.4.0 [475431]");
}

TEST_F(Device, KeyboardLayoutIsRotatedByTheUserOrientation) {
  // The surface's rotation is the user's orientation unless the blit follows the OS.
  g_qmoSurfaceGlobals.rotation = 3;
  g_qmoDeviceGlobals.keyboardLayout[0] = 1;
  g_qmoDeviceGlobals.keyboardLayout[1] = 2;
  EXPECT_EQ(qmoDeviceGetUserOrientation(), 3);
  // The orientation is added to the stored layout and wraps at 4: 1 + 3 = 4 gives 0, and 2 + 3 = 5
  // gives 1 for the second one.
  EXPECT_EQ(qmoDeviceGetInt(17), 0);
  EXPECT_EQ(qmoDeviceGetInt(18), 1);
  g_qmoSurfaceGlobals.rotation = 0;
}

TEST_F(Device, ArchitectureNamesFamiliesAndOverrides) {
#if defined(__aarch64__)
  EXPECT_EQ(qmoDeviceGetInt(8), 15);
  EXPECT_STREQ(qmoDeviceGetString(8), "ARMv8-A_AARCH64");
  EXPECT_STREQ(qmoDeviceGetArchFamily(qmoDeviceGetInt(8)), "AARCH64");
#else
  EXPECT_EQ(qmoDeviceGetInt(8), 11);
  EXPECT_STREQ(qmoDeviceGetString(8), "AMD64");
  EXPECT_STREQ(qmoDeviceGetArchFamily(qmoDeviceGetInt(8)), "X86_64");
#endif
  g_qmoDeviceGlobals.archOverride = 16;
  EXPECT_STREQ(qmoDeviceGetString(8), "NACLX86_64");
  g_qmoDeviceGlobals.archOverride = 17;
  // A number without a name gives an empty string here, as 13 does below, while the family lookup
  // answers "UNKNOWN" for the same 17. Callers cannot test both results the same way.
  EXPECT_STREQ(qmoDeviceGetString(8), "");
  EXPECT_STREQ(qmoDeviceArchitectureToString(-1), "UNKNOWN");
  EXPECT_STREQ(qmoDeviceArchitectureToString(13), "");
  EXPECT_STREQ(qmoDeviceGetArchFamily(-1), "UNKNOWN");
  EXPECT_STREQ(qmoDeviceGetArchFamily(1), "UNKNOWN");
  EXPECT_STREQ(qmoDeviceGetArchFamily(10), "POWERPC");
  EXPECT_STREQ(qmoDeviceGetArchFamily(17), "UNKNOWN");
}

// The two machines a run has, each as the architecture property answers it on that
// machine (here set as an override, as the other machine's run would read it): its
// number, its name and its family.
TEST_F(Device, EachHostMachineHasItsNumberNameAndFamily) {
  const struct {
    int32_t architecture;
    const char* name;
    const char* family;
  } machines[] = {{QMO_ARCH_ARMV8A_AARCH64, "ARMv8-A_AARCH64", "AARCH64"}, {QMO_ARCH_AMD64, "AMD64", "X86_64"}};
  for (const auto& m : machines) {
    g_qmoDeviceGlobals.archOverride = m.architecture;
    EXPECT_EQ(qmoDeviceGetInt(QMO_DEVICE_ARCHITECTURE), m.architecture);
    EXPECT_STREQ(qmoDeviceGetString(QMO_DEVICE_STRING_ARCHITECTURE), m.name);
    EXPECT_STREQ(qmoDeviceGetArchFamily(qmoDeviceGetInt(QMO_DEVICE_ARCHITECTURE)), m.family);
  }
  g_qmoDeviceGlobals.archOverride = -1;
}

TEST_F(Device, ConfigurationOverridesArchitectureAndFpu) {
  quillon::test::ConfigSettings config{{"SysOverrideArch", "9"}, {"SysOverrideVfp", "3"}};
  // The settings take effect when they are read into the device, so this call has to follow each
  // change of them, as it does again in the loop below.
  qmoDeviceReadConfig();
  EXPECT_EQ(qmoDeviceGetInt(8), 9);
  EXPECT_STREQ(qmoDeviceGetString(QMO_DEVICE_STRING_ARCHITECTURE), "X86") << "the name follows";
  EXPECT_EQ(qmoDeviceGetInt(16), 3);
  // A value other than the device's own (3 on this one) replaces it too.
  ASSERT_EQ(qmoDeviceGetInt_platform(QMO_DEVICE_FPU), 3);
  for (const auto& [setting, fpu] : {std::pair{"1", 1}, std::pair{"2", 2}}) {
    quillon::test::ConfigSettings other{{"SysOverrideVfp", setting}};
    qmoDeviceReadConfig();
    EXPECT_EQ(qmoDeviceGetInt(QMO_DEVICE_FPU), fpu) << setting;
  }
}

TEST_F(Device, OnlyTheExitValueCanBeSet) {
  qmoErrorEnable();
  // A read answers the exit value handed on from the program that ran before this one
  // in the run: none did, so 0, and setting this program's own value does not show.
  EXPECT_EQ(qmoDeviceGetInt(QMO_DEVICE_EXIT_VALUE), 0);
  EXPECT_EQ(qmoDeviceSetInt(15, 0x1FE), QMO_SUCCESS);
  // Just the low byte of the value is kept: 0x1FE & 0xFF is 0xFE.
  EXPECT_EQ(g_qmoDeviceGlobals.exitValue, 0xFE);
  EXPECT_EQ(qmoDeviceGetInt(QMO_DEVICE_EXIT_VALUE), 0);
  EXPECT_EQ(qmoDeviceSetInt(5, 1), QMO_FAILURE);
  EXPECT_EQ(qmoDeviceGetError(), 1);
  EXPECT_EQ(qmoDeviceExecPushNext(), QMO_FAILURE);
  EXPECT_EQ(qmoDeviceGetError(), 7);
  EXPECT_STREQ(qmoDeviceGetErrorString(), "");
  // Every other property, named or not, is refused and left as it was.
  for (int32_t property = -1; property <= QMO_DEVICE_DPI_SCALED + 1; ++property) {
    if (property == QMO_DEVICE_EXIT_VALUE) continue;
    const int32_t before = qmoDeviceGetInt(property);
    // The result is dropped: the call takes away an error the read before it may have left, so
    // that the check after the set sees the set's own.
    qmoDeviceGetError();
    // Adding one gives a value that differs from the current one, so a set that took effect would
    // show. The sum is done unsigned because free memory can read 0x7FFFFFFF, where a signed
    // addition would overflow.
    EXPECT_EQ(qmoDeviceSetInt(property, int32_t(uint32_t(before) + 1u)), QMO_FAILURE) << property;
    EXPECT_EQ(qmoDeviceGetError(), QMO_ERR_PARAM) << property;
    // Free memory and battery level can change by themselves between two reads, so equality is not
    // asked of them.
    if (property != QMO_DEVICE_FREE_MEMORY && property != QMO_DEVICE_FREE_MEMORY_KB &&
        property != QMO_DEVICE_BATTERY_LEVEL) {
      EXPECT_EQ(qmoDeviceGetInt(property), before) << property;
    }
  }
}

// Case does not matter and both '-' and '_' separate the parts. Chinese is split by script or
// region, 24 or 25, while fr_FR goes by its language alone. Unknown, empty and overlong names all
// give 0.
TEST(DeviceLocale, LanguageIds) {
  const struct {
    const char* locale;
    int32_t id;
  } cases[] = {{"fr_FR", 2},  {"ZH-Hant-TW", 25}, {"zh", 24}, {"zh_CN", 24}, {"zh_TW", 25}, {"zh-Hans", 24},
               {"zh-cht", 25}, {"zn", 25},        {"xx", 0},  {"he", 47},    {"iw", 47},    {"EN-gb", 1},
               {"", 0},       {"a-very-long-locale-name-beyond-buffer", 0}};
  for (const auto& c : cases) EXPECT_EQ(qmoDeviceLocaleToLang(c.locale), c.id) << c.locale;
}

TEST(DeviceVersion, ImageRuntimeVersionCheck) {
  const struct {
    uint8_t major, minor;
    bool ok;
  } cases[] = {{4, 40, true}, {5, 0, true}, {4, 39, false}, {3, 99, false}};
  // The minor number counts only when the majors are equal: 5.0 passes against 4.40 although 0 is
  // below 40, and 3.99 fails although 99 is above it.
  for (const auto& c : cases) {
    g_qmoDeviceGlobals.imageVersionMajor = c.major;
    g_qmoDeviceGlobals.imageVersionMinor = c.minor;
    EXPECT_EQ(qmoDeviceVersionCheck(4, 40), c.ok) << int(c.major) << "." << int(c.minor);
  }
}

// Two separate functions, so that one id can hold two registrations; the same function again at
// that id is refused as a duplicate.
int32_t cbA(void*, void*) { return 1; }
int32_t cbB(void*, void*) { return 1; }

TEST_F(Device, NetworkWatchFollowsNetworkCallbackRegistrations) {
  ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS), QMO_SUCCESS);
  // The watch schedules itself on the UI loop: this thread is the UI thread here.
  quillon::platform::RunLoop::main().bindToCurrentThread();

  EXPECT_EQ(qmoDeviceRegister(24, cbA, nullptr), QMO_SUCCESS);
  EXPECT_EQ(qmoDeviceRegister(24, cbB, nullptr), QMO_SUCCESS);
  EXPECT_EQ(qmoDeviceRegister(24, cbB, nullptr), QMO_FAILURE) << "a duplicate does not count";
  EXPECT_EQ(qmoDeviceRegister(0, cbA, nullptr), QMO_SUCCESS) << "other ids do not count";
  // The null function matches whichever callback is registered at the id: cbA and cbB are there,
  // and no null one is.
  EXPECT_TRUE(qmoCallbacksIsRegistered(QMO_DEVICE_DEVICE, 24, nullptr, nullptr));
  // The platform call serves as a probe: it answers 0 when the watch is already running. The stop
  // call further down answers 0 in the same way when nothing is left to stop.
  EXPECT_EQ(qmoDeviceNetworkCheckStart_platform(), 0) << "the first registration started the watch";
  EXPECT_EQ(qmoDeviceUnRegister(24, cbA), QMO_SUCCESS);
  EXPECT_EQ(qmoDeviceNetworkCheckStart_platform(), 0) << "a registration is left: still watching";
  // cbB is registered at 24 and not at 25, so this fails and must not lower the count that keeps
  // the watch alive.
  EXPECT_EQ(qmoDeviceUnRegister(25, cbB), QMO_FAILURE);
  EXPECT_EQ(qmoDeviceUnRegister(24, cbB), QMO_SUCCESS);
  EXPECT_FALSE(qmoCallbacksIsRegistered(QMO_DEVICE_DEVICE, 24, nullptr, nullptr));
  EXPECT_EQ(qmoDeviceNetworkCheckStop_platform(), 0) << "the last one stopped the watch";
  // With the watch stopped, a start changes something and answers 1, and so does the stop that
  // follows, which leaves no watch behind.
  EXPECT_EQ(qmoDeviceNetworkCheckStart(), 1);
  EXPECT_EQ(qmoDeviceNetworkCheckStop(), 1);
}

// The registrations at an id that starts no watch, and refused past the last id.
TEST_F(Device, TheRegistrationsAnswerAsEveryRegistrationDoes) {
  tls().errorRecording = 1;
  ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS), QMO_SUCCESS);
  quillon::test::expectRegistrationAnswers(&qmoDeviceRegister, &qmoDeviceUnRegister, QMO_DEVICE_CALLBACK_PAUSE,
                                           QMO_DEVICE_CALLBACK_MAX, &qmoDeviceGetError, nullptr);
}

TEST_F(Device, ThreadBlocksCarryAWakeSemaphore) {
  ASSERT_NE(tls().wakeSemaphore, nullptr);
  EXPECT_EQ(qmoThreadSemPost_platform(tls().wakeSemaphore), 0);
  // A timeout of 0 does not wait, so success means the post above was there to take. Taking it
  // also leaves the semaphore as it was found.
  EXPECT_EQ(qmoThreadSemWait_platform(tls().wakeSemaphore, 0), 0);
}

TEST(DeviceTLS, AFailedAllocationFailsTheRegistration) {
  ASSERT_EQ(qmoDeviceInit(0), QMO_SUCCESS);
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoDeviceInitTLS(), QMO_FAILURE);
  // A failed registration leaves the thread with no block at all, so a caller sees null and not a
  // half-built one.
  EXPECT_EQ(qmoDeviceGetTLS(), nullptr);
  // This test has no fixture to tidy up, so it ends the forced failures and clears the
  // out-of-memory state itself before stopping the modules.
  qmoMemoryFailNextOSAllocations(0);
  qmoMemoryClearOutOfMemory();
  qmoDeviceTerminate(0xFFFFFFFFu);
}

}  // namespace
