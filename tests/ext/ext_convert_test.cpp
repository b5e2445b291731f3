// Turning extension tables into call veneers: when, with which thunks, and what
// happens when no veneer is left.
#include <cstdint>
#include <map>
#include <vector>

#include "core/stackswitch/stackswitch.h"
#include "tests/ext/ext_fixture.h"

namespace {

using quillon::test::kPlainTable;
using quillon::test::SeamSwap;

// Hands out veneers from a small pool; a function keeps its veneer, as with the real ones.
struct FakeVeneers {
  // Only the addresses of these bytes matter: each slot number gives a distinct non-null pointer
  // to stand for a veneer, and the tests compare these pointers without calling them. The tests
  // hand out well under 16 slots between resets, so the index stays in range.
  static inline char space[16];
  // Veneers that can still be handed out. A test may raise it directly, without reset, to refill
  // the pool while functions keep the slots they have.
  static inline int left = 0;
  // Counts every request, including those for null, for a known function or with the pool empty,
  // so an unchanged count proves the converter did not ask at all.
  static inline int calls = 0;
  static inline std::map<void*, int> slots;
  // Holds result size, pass-on and no-lock values from the request that created the veneer; later
  // requests for the same function do not overwrite them.
  static inline std::map<void*, std::vector<int32_t>> args;
  static void reset(int available) {
    left = available;
    calls = 0;
    slots.clear();
    args.clear();
  }
  // The order of the checks matters: a known function is found before the pool is tested, so it
  // gets its veneer back even when none is left, and neither a null nor a repeated request uses
  // one up.
  static void* get(void* fn, int32_t resultSize, int32_t passOn, int32_t noLock) noexcept {
    ++calls;
    if (fn == nullptr) return nullptr;
    if (auto it = slots.find(fn); it != slots.end()) return &space[it->second];
    if (left == 0) return nullptr;
    --left;
    // Read the size before inserting: the first function gets slot 0, the second slot 1.
    const int slot = int(slots.size());
    slots[fn] = slot;
    args[fn] = {resultSize, passOn, noLock};
    return &space[slot];
  }
  // Looks a veneer up without going through get, so checking a result changes neither the call
  // count nor the pool.
  static void* veneerOf(void* fn) {
    const auto it = slots.find(fn);
    return it != slots.end() ? &space[it->second] : nullptr;
  }
};

class ExtConvert : public quillon::test::ExtFixture {
 protected:
  void SetUp() override {
    ExtFixture::SetUp();
    // The fake's state is static and outlives a test, so it is cleared here; 8 veneers are more
    // than the three-entry table needs.
    FakeVeneers::reset(8);
  }
  static void setRunning(bool running) { g_qmoDeviceGlobals.appRunning.store(running ? 1 : 0); }
  // The size 24 is three pointers of 8 bytes. The result is checked with EXPECT, so after a failed
  // fetch the caller still gets a vector, of nulls if nothing was copied.
  static std::vector<void*> fetch(const char* name) {
    std::vector<void*> table(3, nullptr);
    EXPECT_EQ(qmoExtGet(name, table.data(), 24), QMO_SUCCESS);
    return table;
  }
  // Fetches, then compares with the veneers the fetch should have produced: the
  // veneers are known only after it.
  static void expectVeneers(const char* name, const char* why = "") {
    const std::vector<void*> fetched = fetch(name);
    EXPECT_EQ(fetched, veneers()) << why;
  }
  static std::vector<void*> plain() { return {kPlainTable[0], kPlainTable[1], kPlainTable[2]}; }
  // A function without a veneer gives null here, so called before a conversion this would be three
  // nulls.
  static std::vector<void*> veneers() {
    return {FakeVeneers::veneerOf(kPlainTable[0]), FakeVeneers::veneerOf(kPlainTable[1]),
            FakeVeneers::veneerOf(kPlainTable[2])};
  }
  // Puts the fake in the hook that the conversion asks for veneers.
  SeamSwap<decltype(quillon::hook::qmoStackSwitchGetDynamicCallbackAddr), decltype(&FakeVeneers::get)> veneerHook_{
      quillon::hook::qmoStackSwitchGetDynamicCallbackAddr, &FakeVeneers::get};
};

TEST_F(ExtConvert, OnlyWhileTheProgramRunsAndOutsideInternalCalls) {
  struct Case {
    const char* what;
    bool running;
    bool internalCall;
    bool converted;
  } cases[] = {
      {"before the program runs", false, false, false},
      {"inside an internal call", true, true, false},
      {"while the program runs", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The converted mark stays with a registered table, so each case starts from a new registry
    // and registers the table again.
    qmoExtTerminate();
    ASSERT_EQ(qmoExtInit(), QMO_SUCCESS);
    FakeVeneers::reset(8);
    qmoExtRegister("qmoConv", kPlainTable, 24, nullptr, nullptr, nullptr, 0);
    setRunning(c.running);
    if (c.internalCall) qmoInternalCallBegin();
    const std::vector<void*> first = fetch("qmoConv");
    // Must close the internal call before the second fetch below, which is expected to convert.
    if (c.internalCall) qmoInternalCallEnd();
    EXPECT_EQ(qmoExtLookup(hashOf("qmoConv"))->converted, c.converted ? 1 : 0);
    if (c.converted) {
      EXPECT_EQ(first, veneers());
    } else {
      EXPECT_EQ(first, plain());
      EXPECT_EQ(FakeVeneers::calls, 0);
    }
    // The first fetch once the program runs, outside internal calls, converts.
    setRunning(true);
    expectVeneers("qmoConv");
    EXPECT_EQ(qmoExtLookup(hashOf("qmoConv"))->converted, 1);
  }
}

TEST_F(ExtConvert, TheTableIsConvertedOnceAndThenServedAsIs) {
  qmoExtRegister("qmoConv", kPlainTable, 24, nullptr, nullptr, nullptr, 0);
  setRunning(true);
  expectVeneers("qmoConv");
  // Taken after the first fetch has converted the table; the two later fetches, one of them with
  // the program no longer running, must add nothing to it.
  const int calls = FakeVeneers::calls;
  expectVeneers("qmoConv");
  setRunning(false);
  expectVeneers("qmoConv", "a converted table stays converted");
  EXPECT_EQ(FakeVeneers::calls, calls);
}

TEST_F(ExtConvert, FlagWordsChooseTheThunk) {
  // The third word also carries a bit, 0x1, that belongs to neither flag. The recorded arguments
  // below must not show it: they are the masked bits 0x10 and 0x40, not 0 or 1, after a result
  // size of 8.
  const uint32_t flags[3] = {0, QMO_EXT_FLAG_NO_LOCK, QMO_EXT_FLAG_PASS_ON | QMO_EXT_FLAG_NO_LOCK | 0x1};
  qmoExtRegister("qmoFlags", kPlainTable, 24, flags, nullptr, nullptr, 0);
  setRunning(true);
  fetch("qmoFlags");
  EXPECT_EQ(FakeVeneers::args.at(kPlainTable[0]), (std::vector<int32_t>{8, 0, 0}));
  EXPECT_EQ(FakeVeneers::args.at(kPlainTable[1]), (std::vector<int32_t>{8, 0, 0x40}));
  EXPECT_EQ(FakeVeneers::args.at(kPlainTable[2]), (std::vector<int32_t>{8, 0x10, 0x40}));
}

TEST_F(ExtConvert, WithoutFlagWordsEveryEntryTakesTheLockingThunk) {
  qmoExtRegister("qmoNoFlags", kPlainTable, 24, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(qmoExtLookup(hashOf("qmoNoFlags"))->flags, nullptr);
  setRunning(true);
  fetch("qmoNoFlags");
  for (void* fn : kPlainTable) EXPECT_EQ(FakeVeneers::args.at(fn), (std::vector<int32_t>{8, 0, 0}));
}

TEST_F(ExtConvert, NoVeneerLeftFailsTheFetchAndLeavesTheTablePlain) {
  qmoExtRegister("qmoConv", kPlainTable, 24, nullptr, nullptr, nullptr, 0);
  setRunning(true);
  // Two veneers for three functions: two requests succeed and the remaining one gets null, so the
  // failure comes when part of the work is already done.
  FakeVeneers::reset(2);
  void* table[3] = {};
  EXPECT_EQ(qmoExtGet("qmoConv", table, sizeof table), QMO_FAILURE);
  EXPECT_EQ(qmoExtGetError(), QMO_ERR_NO_MEMORY);
  EXPECT_EQ(table[0], nullptr) << "nothing handed out";
  const qmoExtInfo* ext = qmoExtLookup(hashOf("qmoConv"));
  EXPECT_EQ(ext->converted, 0);
  EXPECT_EQ(std::vector<void*>(ext->table, ext->table + 3), plain()) << "never half converted";

  // Only the count is raised. The two functions served before keep their slots, so the retry takes
  // one new veneer and leaves 7.
  FakeVeneers::left = 8;
  expectVeneers("qmoConv", "tried again at the next fetch");
}

TEST_F(ExtConvert, ANullEntryStaysNull) {
  // The maker returns null for a null function as well as for an empty pool; the successful fetch
  // below shows that the gap is not taken for a lack of veneers.
  void* const withGap[2] = {kPlainTable[0], nullptr};
  qmoExtRegister("qmoGap", withGap, 16, nullptr, nullptr, nullptr, 0);
  setRunning(true);
  void* table[2] = {};
  ASSERT_EQ(qmoExtGet("qmoGap", table, sizeof table), QMO_SUCCESS);
  EXPECT_EQ(table[0], FakeVeneers::veneerOf(kPlainTable[0]));
  EXPECT_EQ(table[1], nullptr);
}

TEST_F(ExtConvert, ConvertFnPtrsAnswersWhetherItConverted) {
  void* table[3] = {kPlainTable[0], kPlainTable[1], kPlainTable[2]};
  // The table is the caller's own array, converted in place without a registry entry; an answer of
  // 0 must leave its entries as they were.
  EXPECT_EQ(qmoExtConvertFnPtrs(table, sizeof table, nullptr), 0);
  EXPECT_EQ(std::vector<void*>(table, table + 3), plain());
  setRunning(true);
  EXPECT_EQ(qmoExtConvertFnPtrs(table, sizeof table, nullptr), 1);
  EXPECT_EQ(std::vector<void*>(table, table + 3), veneers());
}

// With thunks switched off (DisableThunks) the veneer maker hands back the function
// itself: the entries stay plain, yet the table counts as converted.
class ExtThunksOff : public quillon::test::ExtFixture {};

// This fixture does not replace the veneer hook, so the test goes through the runtime's own maker,
// and first asserts that thunks are really off.
TEST_F(ExtThunksOff, EntriesStayPlainButTheTableCountsAsConverted) {
  ASSERT_FALSE(qmoStackSwitchThunksEnabled());
  qmoExtRegister("qmoConv", kPlainTable, 24, nullptr, nullptr, nullptr, 0);
  g_qmoDeviceGlobals.appRunning.store(1);
  void* table[3] = {};
  ASSERT_EQ(qmoExtGet("qmoConv", table, sizeof table), QMO_SUCCESS);
  EXPECT_EQ(std::vector<void*>(table, table + 3), std::vector<void*>(kPlainTable, kPlainTable + 3));
  EXPECT_EQ(qmoExtLookup(qmoNameHash("qmoConv"))->converted, 1);
}

}  // namespace
