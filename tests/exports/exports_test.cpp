// The export table: names, hashes, attributes, the GL placeholder and veneers.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/ny/ny.h"
#include "core/debug/debug.h"
#include "core/error/error.h"
#include "core/exports/exports.h"
#include "core/memory/memory.h"
#include "core/stackswitch/stackswitch.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::SeamSwap;
namespace seam = quillon::seam;

// Checks the runtime's export table, in which names, hashes, attribute bytes and functions are
// parallel arrays that share one index. The static tests pin hashes, positions and attribute bits.
// The ExportTable tests have qmoGetSymbolsInfo build the function array in three situations: with
// GL off, with GL on, and with call veneers turned on or off through swapped hooks. GL entries
// that cannot be served point at the one placeholder kept here, so tests recognise them by
// comparing addresses. The last test lists the runtime entries that must be bound to real
// functions.
void* const kUnavailable = reinterpret_cast<void*>(&qmoGLUnavailable);

// Finds an entry by comparing the name's hash with the hash table from the front, without looking
// at the name itself. An absent name gives -1, so a caller that uses the result as an index must
// pass a name the table holds.
int32_t indexOf(const char* name) {
  const uint32_t hash = qmoNameHashExact(name);
  for (int32_t i = 0; i < QMO_EXPORT_COUNT; ++i) {
    if (g_SymbolsHashes[i] == hash) return i;
  }
  return -1;
}

// Lookup goes by hash alone, so two names with the same hash would make the later entry
// unreachable. The set drops duplicates, and its size therefore equals the entry count only when
// no two hashes collide.
TEST(ExportNames, HashesAreDistinctAndMatchTheNames) {
  std::set<uint32_t> hashes;
  for (int32_t i = 0; i < QMO_EXPORT_COUNT; ++i) {
    EXPECT_EQ(g_SymbolsHashes[i], qmoNameHashExact(g_qmoExportEntries[i].name)) << g_qmoExportEntries[i].name;
    hashes.insert(g_SymbolsHashes[i]);
  }
  EXPECT_EQ(hashes.size(), size_t(QMO_EXPORT_COUNT));
}

struct FixedEntry {
  const char* name;
  int32_t index;
  uint8_t attribute;
};

// Pins a sample of positions along with their attribute bytes. Adding or removing an entry shifts
// the ones behind it, and the numbers here, the bare indices in the veneer tests and the bounds in
// the exhaustion test must then move too.
TEST(ExportNames, IndicesAndAttributes) {
  const FixedEntry cases[] = {
      {"eglBindAPI", 0, 0x64},
      {"eglSwapBuffers", 28, 0x24},  // the one GL/EGL entry that takes the global lock
      {"eglWaitNative", 33, 0x64},
      {"glActiveShaderProgram", 34, 0x60},
      {"glClear", 63, 0x60},
      {"glCurrentPaletteMatrixOES", 95, 0x60},
      {"glGetString", 206, 0x64},
      {"glIsBuffer", 232, 0x61},
      {"glMatrixIndexPointerOES", 265, 0x60},
      {"glUnmapBuffer", 410, 0x61},
      {"glWeightPointerOES", 437, 0x60},
      {"qmoAccelerometerGetError", 438, 0x04},
      {"qmoDebugOutputString", 485, 0x00},
      {"qmoDeviceYield", 515, 0x08},
      {"qmoFileEOF", 526, 0x01},
      {"qmoGLUnavailable", 561, 0x04},
      {"qmoInetHtons", 565, 0x02},
      {"qmoKeyboardGetChar", 576, 0x02},
      {"qmoTimerGetInt", 669, 0x44},
      {"qmoTimerGetLocaltimeOffset", 670, 0x08},
      {"qmoTimerGetMs", 671, 0x48},
      {"qmoTimerGetUST", 672, 0x48},
      {"qmoTimerGetUTC", 673, 0x08},
      {"qmoTimerSetTimer", 674, 0x04},
      {"qmoVideoUnRegister", 693, 0x04},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(indexOf(c.name), c.index);
    EXPECT_STREQ(g_qmoExportEntries[c.index].name, c.name);
    // The low four bits give the result size in bytes, 0x20 marks a GL or EGL entry and 0x40 one
    // that is called without the global lock. So 0x64 is a GL call with a 4-byte result and no
    // lock, 0x24 is the same with the lock, and 0x48 is a runtime call with an 8-byte result and
    // no lock.
    EXPECT_EQ(g_SymbolAttribs[c.index], c.attribute);
  }
  EXPECT_EQ(indexOf("qmotimergetms"), -1);  // no case folding
  EXPECT_EQ(indexOf("QMOTIMERGETMS"), -1);
}

// Checks rules that hold across whole ranges, where the test above pins single entries. The GL bit
// must be set up to QMO_EXPORT_GL_LAST and clear behind it.
TEST(ExportNames, AttributeBitsByRange) {
  int unlockedRuntime = 0;
  for (int32_t i = 0; i < QMO_EXPORT_COUNT; ++i) {
    const uint8_t a = g_SymbolAttribs[i];
    SCOPED_TRACE(g_qmoExportEntries[i].name);
    EXPECT_EQ((a & QMO_EXPORT_GL) != 0, i <= QMO_EXPORT_GL_LAST);
    EXPECT_EQ(a & 0x10, 0);  // left open by the format; not used
    EXPECT_EQ(a & 0x80, 0);
    if (i > QMO_EXPORT_GL_LAST && (a & QMO_EXPORT_UNLOCKED)) ++unlockedRuntime;
    // Index 28 is eglSwapBuffers, left out because it runs under the global lock.
    if (i <= QMO_EXPORT_GL_LAST && i != 28) {
      EXPECT_TRUE(a & QMO_EXPORT_UNLOCKED);
    }
  }
  // These are qmoTimerGetInt, qmoTimerGetMs and qmoTimerGetUST, the three runtime entries with
  // 0x40 set in the cases above. Marking another runtime function as unlocked changes this count.
  EXPECT_EQ(unlockedRuntime, 3);
}

// Gives each test an empty symbols record and the loader heap that the table is allocated from.
class ExportTable : public quillon::test::DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);  // the table lives in the loader heap
  }
  void TearDown() override {
    // The table is released while the loader heap still exists. This also runs after a failed
    // build or an earlier free in the test, both of which leave the record with null pointers and
    // a count of 0.
    qmoFreeSymbolsInfo(&info_);
    qmoMemoryFinalise();
    DeviceFixture::TearDown();
  }
  qmoSymbolsInfo info_{};
};

TEST_F(ExportTable, GLUnavailableTable) {
  ASSERT_FALSE(qmoDeviceIsInitialised(QMO_MODULE_GL));  // GL off: nothing of it is offered
  ASSERT_EQ(qmoGetSymbolsInfo(&info_), QMO_SUCCESS);
  EXPECT_EQ(info_.count, QMO_EXPORT_COUNT);
  EXPECT_EQ(info_.names, nullptr);
  // Hashes and attributes are the static arrays themselves, not copies. The function array is what
  // has to be built, since it depends on the state of GL and of the veneers.
  EXPECT_EQ(info_.hashes, g_SymbolsHashes);
  EXPECT_EQ(info_.attributes, g_SymbolAttribs);
  for (int32_t i = 0; i <= QMO_EXPORT_GL_LAST; ++i) EXPECT_EQ(info_.functions[i], kUnavailable) << i;
  // Runtime entries do not depend on GL. The range includes qmoGLUnavailable, an exported function
  // in its own right whose entry points to the placeholder.
  for (int32_t i = QMO_EXPORT_GL_LAST + 1; i < QMO_EXPORT_COUNT; ++i) {
    EXPECT_EQ(info_.functions[i], g_qmoExportEntries[i].function) << i;
    EXPECT_NE(info_.functions[i], nullptr) << i;
  }
  // Calls the placeholder through the table as a program would: it takes no arguments and returns
  // 0, so a GL call made without GL has a defined result.
  auto glClear = reinterpret_cast<int32_t (*)() noexcept>(info_.functions[indexOf("glClear")]);
  EXPECT_EQ(glClear(), 0);
}

// With GL started, glClear gets its real function, but the three palette entries keep the
// placeholder. Entries up to QMO_EXPORT_GL_LAST must not be null in this state either, so a
// program can call through each slot.
TEST_F(ExportTable, PaletteEntriesStayUnavailableWithGL) {
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_GL), QMO_SUCCESS);
  ASSERT_EQ(qmoGetSymbolsInfo(&info_), QMO_SUCCESS);
  EXPECT_EQ(info_.functions[indexOf("glClear")], g_qmoExportEntries[indexOf("glClear")].function);
  EXPECT_NE(info_.functions[indexOf("glClear")], kUnavailable);
  for (const char* name :
       {"glCurrentPaletteMatrixOES", "glMatrixIndexPointerOES", "glWeightPointerOES", "qmoGLUnavailable"}) {
    EXPECT_EQ(info_.functions[indexOf(name)], kUnavailable) << name;
  }
  for (int32_t i = 0; i <= QMO_EXPORT_GL_LAST; ++i) EXPECT_NE(info_.functions[i], nullptr) << i;
}

TEST_F(ExportTable, DisableThunksGivesPlainPointers) {
  SeamSwap thunks(quillon::hook::qmoStackSwitchThunksEnabled, []() noexcept { return false; });
  // This hook hands out no veneer at all. A build that asked for one would fail as in the
  // exhaustion test, so the success below shows that none was requested.
  SeamSwap veneer(quillon::hook::qmoStackSwitchGetDynamicCallbackAddr,
                  [](void*, int32_t, int32_t, int32_t) noexcept -> void* { return nullptr; });
  ASSERT_EQ(qmoGetSymbolsInfo(&info_), QMO_SUCCESS);
  // Without veneers both members refer to one array. Code that frees the record has to notice this
  // and release the array a single time.
  EXPECT_EQ(info_.plainFunctions, info_.functions);
  EXPECT_EQ(info_.functions[indexOf("qmoDeviceGetInt")], reinterpret_cast<void*>(&qmoDeviceGetInt));
  qmoFreeSymbolsInfo(&info_);  // the shared array is freed once (ASan would report twice)
  EXPECT_EQ(info_.functions, nullptr);
  EXPECT_EQ(info_.plainFunctions, nullptr);
  EXPECT_EQ(info_.count, 0);
}

// A veneer stand-in: one slot per distinct function, arguments remembered.
struct FakeVeneers {
  // The hook is a plain function pointer that cannot carry state, so the bookkeeping is static. It
  // lasts from one test to the next, which is why a test calls reset before it installs get.
  static inline std::map<void*, int> slots;
  static inline std::map<void*, std::vector<int32_t>> args;
  // Only the addresses of these bytes matter: each slot number becomes a distinct pointer to
  // compare, and nothing is executed through it. A limit above 2048 would hand out addresses past
  // the array.
  static inline char space[2048];
  static inline int limit = 2048;
  // Gives a function the same slot each time it is asked for and a new one on first sight. With a
  // limit of 10, the eleventh distinct function gets null, while functions already known are still
  // served.
  static void* get(void* fn, int32_t size, int32_t passOn, int32_t noLock) noexcept {
    auto it = slots.find(fn);
    if (it == slots.end()) {
      if (int(slots.size()) >= limit) return nullptr;
      it = slots.emplace(fn, int(slots.size())).first;
    }
    // Overwritten on each request, so for a function shared by several entries the arguments of
    // the last one remain.
    args[fn] = {size, passOn, noLock};
    return &space[it->second];
  }
  static void reset(int newLimit) {
    slots.clear();
    args.clear();
    limit = newLimit;
  }
};

// Follows each entry from its plain function to its slot and on to the address stored in the
// table. GL is not started here, so the GL entries share the placeholder's slot as well, and 2048
// slots are more than enough for the rest.
TEST_F(ExportTable, EveryEntryBecomesItsVeneer) {
  FakeVeneers::reset(2048);
  SeamSwap thunks(quillon::hook::qmoStackSwitchThunksEnabled, []() noexcept { return true; });
  SeamSwap veneer(quillon::hook::qmoStackSwitchGetDynamicCallbackAddr, &FakeVeneers::get);
  ASSERT_EQ(qmoGetSymbolsInfo(&info_), QMO_SUCCESS);
  // With veneers on there are two arrays: functions holds what a program calls, plainFunctions the
  // real addresses behind them at the same index.
  ASSERT_NE(info_.plainFunctions, info_.functions);
  for (int32_t i = 0; i < QMO_EXPORT_COUNT; ++i) {
    void* plain = info_.plainFunctions[i];
    ASSERT_EQ(info_.functions[i], &FakeVeneers::space[FakeVeneers::slots.at(plain)]) << i;
  }
  // The four entries served by the GL placeholder share one veneer.
  EXPECT_EQ(info_.functions[95], info_.functions[561]);
  // The plain array still shows which function lies behind the shared veneer.
  EXPECT_EQ(info_.plainFunctions[561], kUnavailable);
  // Result size and lock rule come from the attribute byte; pass-on stays 0.
  EXPECT_EQ(FakeVeneers::args.at(info_.plainFunctions[671]), (std::vector<int32_t>{8, 0, 1}));
  // An attribute byte of 0x04 gives a 4-byte result and leaves 0x40 clear, so the no-lock argument
  // is 0. The entry checked above has 0x48, which splits into size 8 and no lock.
  EXPECT_EQ(FakeVeneers::args.at(reinterpret_cast<void*>(&qmoDeviceGetInt)), (std::vector<int32_t>{4, 0, 0}));
  // The byte is 0x00: no result to pass back, and the call is made under the global lock.
  EXPECT_EQ(FakeVeneers::args.at(reinterpret_cast<void*>(&qmoDebugOutputString)), (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(ExportTable, VeneerExhaustionFailsNamingTheEntry) {
  // Ten slots run out early in the runtime range: one goes to the placeholder and nine to entries
  // 438 to 446. A new export sorted in before qmoAudioGetErrorString would change the name
  // expected in the message.
  FakeVeneers::reset(10);
  SeamSwap thunks(quillon::hook::qmoStackSwitchThunksEnabled, []() noexcept { return true; });
  SeamSwap veneer(quillon::hook::qmoStackSwitchGetDynamicCallbackAddr, &FakeVeneers::get);
  quillon::test::LogCapture log;
  // The GL entries share the placeholder's slot, entries 438-446 take the other
  // nine, and entry 447 finds none.
  EXPECT_EQ(qmoGetSymbolsInfo(&info_), QMO_FAILURE);
  // A failed build hands nothing back, not even the part already filled, so a caller need not
  // clean up after it.
  EXPECT_EQ(info_.functions, nullptr);
  EXPECT_EQ(info_.count, 0);
  EXPECT_NE(log.text().find("No call veneer left for the runtime function qmoAudioGetErrorString"), std::string::npos)
      << log.text();
}

TEST_F(ExportTable, MediaEntriesAreServedByTheirModules) {
  ASSERT_EQ(qmoGetSymbolsInfo(&info_), QMO_SUCCESS);
  qmoErrorEnable();
  // Neither module is started: their availability properties answer 0 without an
  // error, and a play fails with "not started".
  for (const char* name : {"qmoAudioGetInt", "qmoVideoGetInt", "qmoAudioPlay", "qmoVideoPlay"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(g_qmoExportEntries[indexOf(name)].placeholder);
  }
  // The table stores untyped addresses, so each call casts to the function's exact signature,
  // including noexcept. A cast that no longer matches the function would not be caught by the
  // compiler.
  EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t) noexcept>(info_.functions[indexOf("qmoAudioGetInt")])(6), 0);
  EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t) noexcept>(info_.functions[indexOf("qmoVideoGetInt")])(5), 0);
  // Checked before the play call, because that call sets an error on this same device and would
  // hide one left by the property queries.
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_AUDIO), 0);
  EXPECT_EQ(reinterpret_cast<qmoResult (*)(const char*, int32_t) noexcept>(info_.functions[indexOf("qmoAudioPlay")])(
                "a.wav", 1),
            QMO_FAILURE);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_AUDIO), QMO_ERR_NOT_INITIALISED);
  qmoErrorDisable();
}

// The table is built with names set to null, so an address cannot be turned back into a name. The
// result is null both for a null address and for a function that the table does contain.
TEST_F(ExportTable, LookupSymbolFindsNothingWithoutNames) {
  ASSERT_EQ(qmoGetSymbolsInfo(&info_), QMO_SUCCESS);
  EXPECT_EQ(qmoExecLookupSymbol(nullptr), nullptr);
  EXPECT_EQ(qmoExecLookupSymbol(reinterpret_cast<void*>(&qmoDeviceGetInt)), nullptr);
}

// The runtime entries served by their real function today, and the entries still
// bound to a placeholder, by the module whose work replaces them.
TEST(ExportPlaceholders, UnconnectedEntriesAreExactlyThese) {
  // Keeps table order, and the comparison below depends on it: a new runtime export goes into the
  // expected list at its place in the table, not at the end.
  std::vector<std::string> connected;
  std::map<std::string, int> unconnected;
  for (int32_t i = 0; i < QMO_EXPORT_COUNT; ++i) {
    const auto& e = g_qmoExportEntries[i];
    // Placeholders are counted over the whole table, GL entries included, whereas real functions
    // are listed only for the runtime range. A GL entry bound to a placeholder would therefore
    // still show up, under its module's name.
    if (e.placeholder) {
      ++unconnected[e.module];
    } else if (i > QMO_EXPORT_GL_LAST) {
      connected.push_back(e.name);
    }
  }
  const std::vector<std::string> expectedConnected = {
      "qmoAccelerometerGetError", "qmoAccelerometerGetErrorString", "qmoAccelerometerGetInt",
      "qmoAccelerometerGetX", "qmoAccelerometerGetY", "qmoAccelerometerGetZ", "qmoAccelerometerStart",
      "qmoAccelerometerStop", "qmoAudioGetError", "qmoAudioGetErrorString", "qmoAudioGetInt",
      "qmoAudioIsCodecSupported", "qmoAudioIsPlaying", "qmoAudioPause", "qmoAudioPlay", "qmoAudioPlayFromBuffer",
      "qmoAudioRegister", "qmoAudioResume", "qmoAudioSetInt", "qmoAudioStop", "qmoAudioUnRegister",
      "qmoCompressionDecomp",
      "qmoCompressionDecompFinal", "qmoCompressionDecompInit", "qmoCompressionDecompRead", "qmoCompressionGetError",
      "qmoCompressionGetErrorString", "qmoConfigGetError", "qmoConfigGetErrorString", "qmoConfigGetInt",
      "qmoConfigGetIntHash", "qmoConfigGetString", "qmoConfigGetStringHash", "qmoCryptoGetError",
      "qmoCryptoGetErrorString", "qmoCryptoRand", "qmoCryptoSha1", "qmoCryptoSha1Final", "qmoCryptoSha1Init",
      "qmoCryptoSha1Update", "qmoCryptoVerifyRsa", "qmoDebugAssertShow", "qmoDebugErrorShow", "qmoDebugGetError",
      "qmoDebugGetErrorString", "qmoDebugGetInt", "qmoDebugIsDebuggerPresent", "qmoDebugOutputString",
      "qmoDebugPrint", "qmoDebugRegister", "qmoDebugSetInt", "qmoDebugTraceChannelOverride",
      "qmoDebugTraceChannelOverrideReset", "qmoDebugTraceChannelSwitch", "qmoDebugTraceClearFile",
      "qmoDebugTraceFlush", "qmoDebugTraceLine", "qmoDebugUnRegister", "qmoDeviceAbort", "qmoDeviceBacklightOn",
      "qmoDeviceCheckPauseRequest", "qmoDeviceCheckQuitRequest", "qmoDeviceExecPushNext", "qmoDeviceExit",
      "qmoDeviceGetError", "qmoDeviceGetErrorString", "qmoDeviceGetInt", "qmoDeviceGetString",
      "qmoDeviceLoaderCallDone", "qmoDeviceLoaderCallStart", "qmoDeviceNetworkCheckStart",
      "qmoDeviceNetworkCheckStop", "qmoDeviceRegister", "qmoDeviceRequestQuit", "qmoDeviceSetInt",
      "qmoDeviceUnRegister", "qmoDeviceUnYield", "qmoDeviceYield", "qmoDeviceYieldUntilEvent", "qmoExtGet",
      "qmoExtGetError", "qmoExtGetErrorString", "qmoExtGetHash", "qmoFileAddUserFileSys", "qmoFileCheckExists",
      "qmoFileClose", "qmoFileDelete", "qmoFileDeleteDirectory", "qmoFileEOF", "qmoFileFlush", "qmoFileGetChar",
      "qmoFileGetError", "qmoFileGetErrorString", "qmoFileGetFileInt", "qmoFileGetFileString", "qmoFileGetFree",
      "qmoFileGetInt", "qmoFileGetLastWriteTime", "qmoFileGetSize", "qmoFileListClose", "qmoFileListDirectory",
      "qmoFileListNext", "qmoFileMakeDirectory", "qmoFileOpen", "qmoFileOpenFromMemory", "qmoFilePutChar",
      "qmoFileRead", "qmoFileReadString", "qmoFileRemoveUserFileSys", "qmoFileRename", "qmoFileSeek", "qmoFileSetInt",
      "qmoFileTell", "qmoFileTruncate", "qmoFileWrite", "qmoFree", "qmoFreeBase", "qmoGLGetError",
      "qmoGLGetErrorString", "qmoGLGetInt", "qmoGLGetNativeWindow", "qmoGLRegister", "qmoGLUnRegister",
      "qmoGLUnavailable", "qmoInetAddrFree", "qmoInetAton", "qmoInetHtonl", "qmoInetHtons", "qmoInetLookup",
      "qmoInetLookupCancel", "qmoInetNtoa", "qmoInetNtohl", "qmoInetNtohs", "qmoInetNtop", "qmoInetPton",
      "qmoInetToString", "qmoKeyboardAnyKey", "qmoKeyboardClearState", "qmoKeyboardGetChar",
      "qmoKeyboardGetDisplayName", "qmoKeyboardGetError", "qmoKeyboardGetErrorString", "qmoKeyboardGetInt",
      "qmoKeyboardGetState", "qmoKeyboardRegister", "qmoKeyboardSetInt", "qmoKeyboardUnRegister", "qmoKeyboardUpdate",
      "qmoMalloc", "qmoMallocBase", "qmoMemoryGetError", "qmoMemoryGetErrorString", "qmoMemoryGetInt",
      "qmoMemoryGetUserMemMgr", "qmoMemoryHeapAddress", "qmoMemoryHeapCreate", "qmoMemoryHeapDestroy",
      "qmoMemorySetInt", "qmoMemorySetUserMemMgr", "qmoPointerGetError", "qmoPointerGetErrorString",
      "qmoPointerGetInt", "qmoPointerGetPressure", "qmoPointerGetState", "qmoPointerGetTouchPressure",
      "qmoPointerGetTouchState", "qmoPointerGetTouchX", "qmoPointerGetTouchY", "qmoPointerGetX", "qmoPointerGetY",
      "qmoPointerRegister", "qmoPointerSetInt", "qmoPointerUnRegister", "qmoPointerUpdate", "qmoRealloc",
      "qmoReallocBase", "qmoSecureStorageGet", "qmoSecureStorageGetError", "qmoSecureStorageGetErrorString",
      "qmoSecureStoragePut", "qmoSocketAccept", "qmoSocketBind", "qmoSocketClose", "qmoSocketConnect",
      "qmoSocketCreate", "qmoSocketGetError", "qmoSocketGetErrorString", "qmoSocketGetInt", "qmoSocketGetLocalName",
      "qmoSocketGetPeerName", "qmoSocketGetString", "qmoSocketListen", "qmoSocketReadable", "qmoSocketRecv",
      "qmoSocketRecvFrom", "qmoSocketSend", "qmoSocketSendTo", "qmoSocketWritable", "qmoSoundChannelGetInt",
      "qmoSoundChannelGetInt64", "qmoSoundChannelPause", "qmoSoundChannelPlay", "qmoSoundChannelRegister",
      "qmoSoundChannelResume", "qmoSoundChannelSetInt", "qmoSoundChannelSetInt64", "qmoSoundChannelStop",
      "qmoSoundChannelUnRegister", "qmoSoundGetError", "qmoSoundGetErrorString", "qmoSoundGetFreeChannel",
      "qmoSoundGetInt", "qmoSoundPauseAllChannels", "qmoSoundResumeAllChannels", "qmoSoundSetInt",
      "qmoSoundStopAllChannels", "qmoSurfaceConvertRGB", "qmoSurfaceGetError", "qmoSurfaceGetErrorString",
      "qmoSurfaceGetInt", "qmoSurfaceInvalidate", "qmoSurfacePtr", "qmoSurfaceRegister", "qmoSurfaceSetDisplayID",
      "qmoSurfaceSetInt", "qmoSurfaceSetup", "qmoSurfaceShow", "qmoSurfaceUnRegister", "qmoTimerCancelTimer",
      "qmoTimerGetError", "qmoTimerGetErrorString", "qmoTimerGetInt", "qmoTimerGetLocaltimeOffset", "qmoTimerGetMs",
      "qmoTimerGetUST", "qmoTimerGetUTC", "qmoTimerSetTimer", "qmoVibraGetError", "qmoVibraGetErrorString",
      "qmoVibraGetInt", "qmoVibraSetInt", "qmoVibraStop", "qmoVibraVibrate", "qmoVideoGetError",
      "qmoVideoGetErrorString", "qmoVideoGetInt", "qmoVideoIsCodecSupported", "qmoVideoIsPlaying", "qmoVideoPause",
      "qmoVideoPlay", "qmoVideoPlayFromBuffer", "qmoVideoRegister", "qmoVideoResume", "qmoVideoSetInt", "qmoVideoStop",
      "qmoVideoUnRegister",
  };

  EXPECT_EQ(connected, expectedConnected);
  // An empty map means that no entry may be a placeholder. If one appears, the failure output
  // gives its module and how many that module has.
  const std::map<std::string, int> expectedUnconnected = {};
  EXPECT_EQ(unconnected, expectedUnconnected);
}

}  // namespace
