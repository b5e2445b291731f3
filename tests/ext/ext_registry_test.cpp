// Registration, the built-in order, the add-on list, the module's start and stop, and
// the extension error slots.
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/memory/memory.h"
#include "extensions/kit/kit.h"
#include "quillon/backgroundaudio.h"
#include "tests/ext/ext_fixture.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::countingInit;
using quillon::test::countingTerminate;
using quillon::test::ExtCalls;
using quillon::test::kPlainTable;

// These tests drive qmoExtRegister, the module's start and stop and the error calls by hand, then
// read the outcome straight from g_qmoExtGlobals, from the last error code or from the log.
// Expectations such as a count of 2 after two registrations hold because the fixture hands over a
// registry with no slot taken.
class ExtRegistry : public quillon::test::ExtFixture {};

TEST_F(ExtRegistry, SlotsHoldCopiesAndFillInRegistrationOrder) {
  // A local array is needed because the test overwrites it after registering; the shared
  // kPlainTable stays as it is for the other tests.
  void* table[3] = {kPlainTable[0], kPlainTable[1], kPlainTable[2]};
  uint32_t flags[3] = {0, 0x40, 0x10};
  // The size is given in bytes: 24 is three entries of 8 bytes each, so flags has three elements
  // to match.
  qmoExtRegister("qmoFirst", table, 24, flags, &countingInit<QMO_SUCCESS>, &countingTerminate, 12);
  // The second registration names 16 bytes, so two of the three entries belong to it, and it gives
  // no flags.
  qmoExtRegister("qmoSecond", table, 16, nullptr, nullptr, nullptr, 0);
  // Changing both arrays after the calls tells a copy from a kept address: with a kept address the
  // checks below would read null for the first entry and 0 instead of 0x40 for the second flag.
  table[0] = nullptr;
  flags[1] = 0;

  ASSERT_EQ(g_qmoExtGlobals.count, 2);
  const qmoExtInfo& first = g_qmoExtGlobals.slots[0];
  EXPECT_STREQ(first.name, "qmoFirst");
  EXPECT_EQ(first.hash, qmoNameHash("qmoFirst"));
  EXPECT_EQ(first.tableBytes, 24u);
  EXPECT_EQ(first.globalsBytes, 12u);
  EXPECT_EQ(first.table[0], kPlainTable[0]) << "the registrant's later changes do not reach the copy";
  ASSERT_NE(first.flags, nullptr);
  EXPECT_EQ(first.flags[1], 0x40u);
  EXPECT_EQ(first.flags[2], 0x10u);
  // The three states are joined with OR, so a single one that is set fails the check. Registering
  // runs no init function and allocates no globals; the 12 bytes are just noted in the slot.
  EXPECT_EQ(first.initialised | first.initFailed | first.converted, 0);
  EXPECT_EQ(first.globals, nullptr);
  EXPECT_STREQ(g_qmoExtGlobals.slots[1].name, "qmoSecond");
  EXPECT_EQ(g_qmoExtGlobals.slots[1].flags, nullptr);
  EXPECT_EQ(g_qmoExtGlobals.slots[1].tableBytes, 16u);
}

TEST_F(ExtRegistry, InvalidRegistrationsAreRefusedAndReported) {
  // Each row breaks one rule and keeps the rest valid, so a refusal points at that rule. -8 is a
  // multiple of 8 and fails by its sign alone, 12 and 4 fail the multiple, and 16 is a good size
  // that fails for its null table.
  struct Case {
    const char* what;
    const char* name;
    const void* table;
    int32_t tableBytes;
    int32_t globalsBytes;
  } cases[] = {
      {"no name", nullptr, kPlainTable, 24, 0},
      {"negative table size", "qmoBad", kPlainTable, -8, 0},
      {"table size not a multiple of 8", "qmoBad", kPlainTable, 12, 0},
      {"table size of a partial entry", "qmoBad", kPlainTable, 4, 0},
      {"no table for its size", "qmoBad", nullptr, 16, 0},
      {"negative globals size", "qmoBad", kPlainTable, 24, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each row ties the message to that row; one shared by the loop would let
    // the first refusal satisfy the rows after it.
    quillon::test::LogCapture log;
    qmoExtRegister(c.name, c.table, c.tableBytes, nullptr, nullptr, nullptr, c.globalsBytes);
    EXPECT_EQ(g_qmoExtGlobals.count, 0);
    EXPECT_EQ(qmoExtGetError(), QMO_ERR_PARAM);
    EXPECT_NE(log.text().find("refused"), std::string::npos) << log.text();
  }
}

TEST_F(ExtRegistry, The65thRegistrationIsRefused) {
  // One name more than there are slots: qmoExt0 to qmoExt63 fill the registry and qmoExt64 is the
  // one refused. Static storage keeps the texts readable after the test body has ended.
  static std::array<std::string, QMO_EXT_MAX + 1> names;
  for (int i = 0; i <= QMO_EXT_MAX; ++i) names[size_t(i)] = "qmoExt" + std::to_string(i);
  for (int i = 0; i < QMO_EXT_MAX; ++i) qmoExtRegister(names[size_t(i)].c_str(), kPlainTable, 8, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(g_qmoExtGlobals.count, QMO_EXT_MAX);
  // The error is checked before the extra registration, so the code read afterwards can only come
  // from the refusal.
  EXPECT_EQ(qmoExtGetError(), 0);

  quillon::test::LogCapture log;
  qmoExtRegister(names[QMO_EXT_MAX].c_str(), kPlainTable, 8, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(g_qmoExtGlobals.count, QMO_EXT_MAX);
  EXPECT_EQ(qmoExtGetError(), QMO_ERR_NO_SLOT);
  EXPECT_NE(log.text().find("qmoExt64 refused"), std::string::npos) << log.text();
  EXPECT_EQ(qmoExtLookup(qmoNameHash("qmoExt64")), nullptr);
  // Both sides of the limit are looked up: the refused name finds nothing, and the last accepted
  // one sits in slot 63, not overwritten by the attempt after it.
  EXPECT_EQ(qmoExtLookup(qmoNameHash("qmoExt63")), &g_qmoExtGlobals.slots[QMO_EXT_MAX - 1]);
}

TEST_F(ExtRegistry, ATableThatCannotBeCopiedIsRefused) {
  // Larger than the loader heap's own region: the copy needs an OS segment.
  static std::array<void*, 8192> big;
  // 8192 entries of 8 bytes make a table of 65536 bytes, filled with a real function so that its
  // size is the sole unusual thing about it.
  big.fill(kPlainTable[0]);
  quillon::test::LogCapture log;
  // One OS allocation is made to fail, which is the one the table's copy asks for. The setting
  // goes back to 0 and the out-of-memory mark is cleared before the checks, so that neither
  // reaches the second attempt.
  qmoMemoryFailNextOSAllocations(1);
  qmoExtRegister("qmoBig", big.data(), int32_t(sizeof big), nullptr, nullptr, nullptr, 0);
  qmoMemoryFailNextOSAllocations(0);
  qmoMemoryClearOutOfMemory();
  EXPECT_EQ(g_qmoExtGlobals.count, 0);
  EXPECT_EQ(qmoExtGetError(), QMO_ERR_NO_MEMORY);
  EXPECT_NE(log.text().find("qmoBig refused"), std::string::npos) << log.text();

  // The same call again must take the first slot: a refusal leaves no half-filled slot behind.
  qmoExtRegister("qmoBig", big.data(), int32_t(sizeof big), nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(g_qmoExtGlobals.count, 1) << "registers once memory is there";
}

// Every built-in is its own module's registration.
using ExtBuiltins = quillon::test::ExtFixture;

TEST_F(ExtBuiltins, StartRegistersTheBuiltInsInTheirOrder) {
  // A start on a running registry keeps what it finds, as ASecondStartKeepsTheRegistry below
  // shows. Stopping first makes the start register the built-ins into an empty registry, whatever
  // the fixture left.
  qmoExtTerminate();
  ASSERT_EQ(qmoExtInit(), QMO_SUCCESS);
  // The 27 names are compared letter for letter and in slot order. Lookup goes by a hash of the
  // name, so one changed letter would be another extension to a program. Some modules appear under
  // two names and take a slot for each.
  const std::vector<std::string> golden = {
      "qmoLibrary",     "qmoExtLoadLibaray", "qmoCamera",       "qmoVFS",
      "qmoContacts",    "qmoDeviceIdentifier", "qmoSoundRecord", "qmoCompass",
      "Compass",        "qmoDebugHeap",      "qmoExtDebugHeap", "qmoClipboard",
      "qmoOSExec",      "qmoExtOSExec",      "qmoHighResTimer", "qmoIOSBackgroundAudio",
      "qmoExtBackgroundAudio", "qmoCameraCapture", "qmoOSReadString", "qmoEMail",
      "qmoThread",      "qmoSocketOpt",      "qmoExtSocketOpt", "qmoImagePicker",
      "qmoTest",        "qmoLocation",       "Location",
  };
  std::vector<std::string> registered;
  for (int32_t i = 0; i < g_qmoExtGlobals.count; ++i) registered.emplace_back(g_qmoExtGlobals.slots[i].name);
  EXPECT_EQ(registered, golden);
}

// A program can fetch each built-in the registry holds by a name its SDK header gives:
// the headers are read as text, so a built-in added without a header is found.
TEST_F(ExtBuiltins, EveryBuiltInHasANameInTheSDKsHeaders) {
  qmoExtTerminate();
  ASSERT_EQ(qmoExtInit(), QMO_SUCCESS);
  // Takes the quoted text of defines whose name holds _EXT_ and ends in NAME, with an optional
  // word between: QMO_BACKGROUNDAUDIO_EXT_NAME matches, and so does
  // QMO_BACKGROUNDAUDIO_EXT_OTHER_NAME. Group 1 is the text without its quotes.
  const std::regex name(R"re(#define\s+\w*_EXT_(?:\w+_)?NAME\s+"([^"]*)")re");
  std::set<std::string> named;
  // The walk does not go into subdirectories, so a header that names a built-in has to lie
  // directly in include/quillon to be seen.
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(QUILLON_SOURCE_DIR) / "include" / "quillon")) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    for (std::sregex_iterator it(s.begin(), s.end(), name), end; it != end; ++it) named.insert((*it)[1].str());
  }
  // Without this check an empty registry would pass, since the loop below would have nothing to
  // compare.
  ASSERT_GE(g_qmoExtGlobals.count, 27);
  for (int32_t i = 0; i < g_qmoExtGlobals.count; ++i)
    EXPECT_EQ(named.count(g_qmoExtGlobals.slots[i].name), 1u) << g_qmoExtGlobals.slots[i].name << " has no header";
}

// backgroundaudio.h: under either name the table holds its three entries twice.
TEST_F(ExtBuiltins, TheBackgroundAudioTableHoldsItsEntriesTwiceUnderBothNames) {
  qmoExtTerminate();
  ASSERT_EQ(qmoExtInit(), QMO_SUCCESS);
  // Both structs start as nulls, so an entry the fetch did not fill shows up in the checks for
  // null.
  qmoBackgroundAudioFns first{}, other{};
  ASSERT_EQ(qmoExtGet(QMO_BACKGROUNDAUDIO_EXT_NAME, &first, sizeof first), QMO_SUCCESS);
  ASSERT_EQ(qmoExtGet(QMO_BACKGROUNDAUDIO_EXT_OTHER_NAME, &other, sizeof other), QMO_SUCCESS);
  for (const qmoBackgroundAudioFns* t : {&first, &other}) {
    // Equality alone is not enough, as two null entries are equal too; the checks for null after
    // it close that gap.
    EXPECT_EQ(t->IsPlaying2, t->IsPlaying);
    EXPECT_EQ(t->SetMix2, t->SetMix);
    EXPECT_EQ(t->GetMix2, t->GetMix);
    EXPECT_NE(t->IsPlaying, nullptr);
    EXPECT_NE(t->SetMix, nullptr);
    EXPECT_NE(t->GetMix, nullptr);
  }
  // Both names must lead to the same functions, not merely to two tables of the same shape.
  EXPECT_EQ(std::memcmp(&first, &other, sizeof first), 0);
}

TEST_F(ExtBuiltins, ASecondStartKeepsTheRegistryAndAStopLetsTheNextStartRegisterAgain) {
  qmoExtTerminate();
  ASSERT_EQ(qmoExtInit(), QMO_SUCCESS);
  ASSERT_EQ(g_qmoExtGlobals.count, 27);
  // A fetch with no destination and size 0 copies nothing but still initialises the extension,
  // which is what gives it the globals block read on the next line.
  ASSERT_EQ(qmoExtGet("qmoSoundRecord", nullptr, 0), QMO_SUCCESS);
  void* const soundRecordGlobals = qmoExtGlobalsGet(qmoNameHash("qmoSoundRecord"));
  ASSERT_NE(soundRecordGlobals, nullptr);

  ASSERT_EQ(qmoExtInit(), QMO_SUCCESS);
  EXPECT_EQ(g_qmoExtGlobals.count, 27) << "registered once";
  // The address is compared: a start that cleared and refilled the slots would leave this globals
  // pointer null.
  EXPECT_EQ(qmoExtGlobalsGet(qmoNameHash("qmoSoundRecord")), soundRecordGlobals) << "the globals were not zeroed again";

  qmoExtTerminate();
  EXPECT_EQ(g_qmoExtGlobals.count, 0);
  ASSERT_EQ(qmoExtInit(), QMO_SUCCESS);
  EXPECT_EQ(g_qmoExtGlobals.count, 27);
  // The new registration starts afresh: the initialised state from the fetch before the stop does
  // not carry over.
  EXPECT_EQ(qmoExtIsInitialised(qmoNameHash("qmoSoundRecord")), 0);
}

// A fetched table is the registered one (ExtFetch.FetchTable): in every table of the
// build, the built-ins' and the add-ons', each entry is a function a program can call.
TEST_F(ExtBuiltins, EveryTableOfTheBuildHoldsAFunctionInEachEntry) {
  qmoExtTerminate();
  ASSERT_EQ(qmoExtInit(), QMO_SUCCESS);
  // The built-ins come from the start, the add-ons from this call. Without it the loop would cover
  // just the first 27 slots.
  qmoExtReadConfig();
  ASSERT_GT(g_qmoExtGlobals.count, 27) << "the add-ons are registered too";
  for (int32_t i = 0; i < g_qmoExtGlobals.count; ++i) {
    const qmoExtInfo& slot = g_qmoExtGlobals.slots[i];
    SCOPED_TRACE(slot.name);
    EXPECT_GT(slot.tableBytes, 0u);
    // The byte size divided by 8 gives the number of entries, so 24 bytes are entries 0 to 2. The
    // size is checked first because a table of 0 bytes would skip this loop and pass unseen.
    for (uint32_t entry = 0; entry < slot.tableBytes / 8; ++entry) EXPECT_NE(slot.table[entry], nullptr) << "entry " << entry;
  }
}

TEST_F(ExtBuiltins, TheModuleTableStartsAndStopsTheRegistry) {
  const qmoDeviceModule* ext = qmoDeviceGetModule(QMO_MODULE_EXT);
  ASSERT_NE(ext, nullptr);
  EXPECT_STREQ(ext->name, "Ext");
  EXPECT_EQ(ext->globalsNumber, uint32_t(QMO_GLOBALS_EXT));
  qmoExtTerminate();
  // The start goes through the device's module list here instead of a direct call to qmoExtInit,
  // and must end in the same 27 registrations; the stop by the same way must empty the registry.
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_EXT), QMO_SUCCESS);
  EXPECT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_EXT));
  EXPECT_EQ(g_qmoExtGlobals.count, 27);
  qmoDeviceTerminate(QMO_MODULE_EXT);
  EXPECT_FALSE(qmoDeviceIsInitialised(QMO_MODULE_EXT));
  EXPECT_EQ(g_qmoExtGlobals.count, 0);
}

TEST_F(ExtRegistry, StopTerminatesInitialisedExtensionsAndFreesEverySlot) {
  // Taken before the first registration, so that the comparison after the stop covers the copies
  // made by this test.
  const uint32_t loaderInUse = qmoMemoryLoaderInUse();
  // The four extensions differ in what the stop owes them: one was initialised and has a terminate
  // function, one has no such function, one is never fetched and one fails its init. Counting a
  // single terminate call afterwards separates the first from the other three.
  qmoExtRegister("qmoUsed", kPlainTable, 24, nullptr, &countingInit<QMO_SUCCESS>, &countingTerminate, 8);
  // The values are all 0, but the array is there, so the slot gets a flags copy that the stop has
  // to give back as well.
  const uint32_t flags[3] = {};
  qmoExtRegister("qmoNoTerminate", kPlainTable, 24, flags, nullptr, nullptr, 8);
  qmoExtRegister("qmoNeverFetched", kPlainTable, 24, nullptr, &countingInit<QMO_SUCCESS>, &countingTerminate, 8);
  qmoExtRegister("qmoFailed", kPlainTable, 24, nullptr, &countingInit<QMO_FAILURE>, &countingTerminate, 8);
  ASSERT_EQ(qmoExtGet("qmoUsed", nullptr, 0), QMO_SUCCESS);
  ASSERT_EQ(qmoExtGet("qmoNoTerminate", nullptr, 0), QMO_SUCCESS);
  ASSERT_EQ(qmoExtGet("qmoFailed", nullptr, 0), QMO_FAILURE);
  // Placed by hand, as no debug heap was set up here: the stop has to release the block and clear
  // the pointer.
  g_qmoExtGlobals.debugHeapBlock = qmoMallocOS(64, 1);

  qmoExtTerminate();
  EXPECT_EQ(ExtCalls::terminates, 1) << "only the initialised extension with a terminate function";
  EXPECT_EQ(g_qmoExtGlobals.count, 0);
  EXPECT_EQ(g_qmoExtGlobals.debugHeapBlock, nullptr);
  EXPECT_EQ(qmoMemoryLoaderInUse(), loaderInUse) << "the table and flag copies went back to the loader heap";
  const qmoExtInfo empty{};
  // The whole array is compared, not just the four slots used, because the next start counts on
  // finding it blank.
  for (const qmoExtInfo& slot : g_qmoExtGlobals.slots) EXPECT_EQ(std::memcmp(&slot, &empty, sizeof slot), 0);
  // The leak checker of the sanitizer build sees any globals block or copy left behind.
  ASSERT_EQ(qmoExtInit(), QMO_SUCCESS);
}

// The add-on registration functions, collected by static initialisers.
template <int N>
void addOn() noexcept {
  // Each N has its own static string, so one template yields plain functions with different names
  // that fit qmoExtRegisterFn, which has no room for a captured value.
  static const std::string name = "qmoAddOn" + std::to_string(N);
  qmoExtRegister(name.c_str(), kPlainTable, 8, nullptr, nullptr, nullptr, 0);
}

// Starts from an empty list; the build's own add-ons are put back afterwards.
class ExtAddOns : public quillon::test::ExtFixture {
 protected:
  // The copy has to come before the clearing, or the saved list would be empty and the build's
  // add-ons lost to the tests that run later.
  void SetUp() override {
    ExtFixture::SetUp();
    std::memcpy(saved_, g_StaticInitArray, sizeof saved_);
    std::memset(g_StaticInitArray, 0, sizeof g_StaticInitArray);
  }
  void TearDown() override {
    std::memcpy(g_StaticInitArray, saved_, sizeof saved_);
    ExtFixture::TearDown();
  }
  // Holds the full length of the list with its null slots, so the restore brings back the end mark
  // too.
  qmoExtRegisterFn saved_[g_StaticArrayLen];
};

// A plain TEST, because it needs the list as the static initialisers left it; the ExtAddOns
// fixture would have emptied it.
TEST(ExtAddOnList, TheBuildsAddOnsAreCollectedInTheirOrder) {
  const qmoExtRegisterFn expected[] = {&zelDeviceInfoRegisterExt, &zelReadStringRegisterExt,
                                       &zelSharedPropertiesRegisterExt, &qmoWebViewRegisterExt,
                                       &qmoDialogRegisterExt,
                                       &zelPlatformUtilsRegisterExt, &FlurryRegisterExt,
                                       &zelFacebookAppEventsRegisterExt, &zelVkontakteRegisterExt, &qmoIOSGameCenterRegisterExt,
                                       &qmoFacebookRegisterExt,
                                       &qmoIOSNotificationsRegisterExt, &qmoIOSiCloudRegisterExt,
                                       &zelGAnalyticsRegisterExt};
  ASSERT_EQ(qmoExtKitAddOnCount(), int32_t(std::size(expected)));
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(g_StaticInitArray[i], expected[i]) << i;
  // The slot behind the last add-on has to be null, since that is where qmoExtReadConfig stops.
  EXPECT_EQ(g_StaticInitArray[std::size(expected)], nullptr);
}

TEST_F(ExtAddOns, ReadConfigRunsTheCollectedRegistrationsInSlotOrder) {
  // Added as 2, 0, 1, so that running by slot cannot be mistaken for running by name or number.
  EXPECT_TRUE(qmoExtAddStaticInit(&addOn<2>));
  EXPECT_TRUE(qmoExtAddStaticInit(&addOn<0>));
  EXPECT_TRUE(qmoExtAddStaticInit(&addOn<1>));
  g_StaticInitArray[4] = &addOn<9>;  // behind the null slot 3: never reached
  qmoExtReadConfig();
  ASSERT_EQ(g_qmoExtGlobals.count, 3);
  EXPECT_STREQ(g_qmoExtGlobals.slots[0].name, "qmoAddOn2");
  EXPECT_STREQ(g_qmoExtGlobals.slots[1].name, "qmoAddOn0");
  EXPECT_STREQ(g_qmoExtGlobals.slots[2].name, "qmoAddOn1");
}

TEST_F(ExtAddOns, TheListHoldsAtMost128AndAFullListIsRunWhole) {
  // The same function may be added again and again, and its one name registered again and again:
  // neither the list nor the registry drops duplicates. A full list has no null slot, so the run
  // has to end at the array's length.
  for (int i = 0; i < g_StaticArrayLen; ++i) ASSERT_TRUE(qmoExtAddStaticInit(&addOn<7>));
  EXPECT_FALSE(qmoExtAddStaticInit(&addOn<8>));
  qmoExtReadConfig();
  EXPECT_EQ(g_qmoExtGlobals.count, QMO_EXT_MAX) << "64 slots taken, the rest refused";
}

TEST_F(ExtRegistry, ErrorsOfAnExtensionAreHeldInItsSlotAndSharedByAllThreads) {
  qmoExtRegister("qmoErrExt", kPlainTable, 8, nullptr, nullptr, nullptr, 0);
  const uint32_t hash = qmoNameHash("qmoErrExt");
  qmoExtInfo* ext = qmoExtLookup(hash);
  ASSERT_NE(ext, nullptr);

  // The error call takes an extension's hash in place of a module number and finds the slot by it.
  qmoErrorSet_internal(hash, 1001, 2);
  EXPECT_EQ(ext->error.code, 1001u);
  EXPECT_EQ(ext->error.priority, 2u);
  EXPECT_EQ(tls().errors[QMO_DEVICE_EXT].code, 0u) << "not the registry's own slot";

  // The second thread reads the 1001 set by the first, then replaces it with 1002, although that
  // has the lower priority number. Peek leaves the code in place, unlike Get. The thread needs its
  // own TLS before it uses the error calls, and the join makes its write visible to the checks
  // below.
  std::thread other([hash] {
    ASSERT_EQ(qmoDeviceInitTLS(), QMO_SUCCESS);
    qmoErrorEnable();
    EXPECT_EQ(qmoErrorPeek(hash, nullptr), 1001);
    qmoErrorSet_internal(hash, 1002, 1);
    qmoDeviceTermTLS();
  });
  other.join();
  // Get hands the code out once and clears it, so the second call answers 0; the priority stays in
  // the slot.
  EXPECT_EQ(qmoErrorGet(hash), 1002);
  EXPECT_EQ(qmoErrorGet(hash), 0);
  EXPECT_EQ(ext->error.priority, 1u);

  // A hash with no slot has nowhere to hold an error, so the code is dropped and reads back as 0.
  qmoErrorSet_internal(qmoNameHash("qmoNotRegistered"), 1003, 1);
  EXPECT_EQ(qmoErrorGet(qmoNameHash("qmoNotRegistered")), 0);
}

}  // namespace

#include "services/library/library.h"

namespace {

// The registry's stop is the library extension's stop: it closes every library the
// program left open, whose handles are refused afterwards as any foreign one, and ends
// the last failure's text (NULL after it).
TEST_F(ExtRegistry, TheStopClosesTheLibrariesLeftOpenAndEndsTheirText) {
  ASSERT_EQ(qmoExtInit(), QMO_SUCCESS);
  void* lib = qmoLibraryOpen("libm.so.6");
  ASSERT_NE(lib, nullptr) << qmoLibraryGetErrorString();
  // Both opens give the same handle, so a single close would still leave the library held. The
  // stop has to drop both holds.
  ASSERT_EQ(qmoLibraryOpen("libm.so.6"), lib) << "opened twice: held open twice";
  // This failure creates the text that the stop must end; the check after it makes sure there was
  // one to lose.
  EXPECT_EQ(qmoLibraryOpen("/quillon/no/such/library.so"), nullptr);
  ASSERT_NE(qmoLibraryGetErrorString(), nullptr);
  qmoExtTerminate();
  // Read before the stale handle is tried, because that refusal writes a new text.
  EXPECT_EQ(qmoLibraryGetErrorString(), nullptr) << "the stop ends the text";
  EXPECT_EQ(qmoLibraryGetSymbol(lib, "cos"), nullptr) << "no longer held open";
  EXPECT_STREQ(qmoLibraryGetErrorString(), "not a library handle of this extension");
  EXPECT_EQ(qmoLibraryClose(lib), 0) << "no longer held open, though opened twice";
  EXPECT_STREQ(qmoLibraryGetErrorString(), "not a library handle of this extension");
}

}  // namespace
