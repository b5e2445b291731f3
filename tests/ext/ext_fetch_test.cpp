// Fetching tables: lookup, lazy init, failures, names.
#include <array>
#include <cstring>
#include <iterator>
#include <string>

#include "core/memory/memory.h"
#include "tests/ext/ext_fixture.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::countingInit;
using quillon::test::countingTerminate;
using quillon::test::ExtCalls;
using quillon::test::kPlainTable;

class ExtFetch : public quillon::test::ExtFixture {
 protected:
  // Two extensions with the same table but opposite init results. Both inits add to the one shared
  // counter, so a test that counts them should fetch from one extension or expect the sum.
  void registerTestExtensions() {
    qmoExtRegister("qmoTestExtA", kPlainTable, 24, nullptr, &countingInit<QMO_SUCCESS>, &countingTerminate, 16);
    qmoExtRegister("qmoTestExtFail", kPlainTable, 24, nullptr, &countingInit<QMO_FAILURE>, &countingTerminate, 32);
  }
};

// Each row gives the request and what it must leave behind: result, error code and number of init
// calls. The inits column shows how far a request got: 0 for an unknown name or a buffer of size
// 0, 1 for an oversized request, whose size is judged only after init has run.
TEST_F(ExtFetch, FetchTable) {
  struct Case {
    const char* what;
    const char* name;
    bool withBuffer;
    uint32_t size;
    qmoResult result;
    int32_t error;
    int inits;
  } cases[] = {
      {"availability test", "qmoTestExtA", false, 0, QMO_SUCCESS, 0, 1},
      {"whole table", "qmoTestExtA", true, 24, QMO_SUCCESS, 0, 1},
      {"prefix", "qmoTestExtA", true, 8, QMO_SUCCESS, 0, 1},
      {"prefix without a buffer", "qmoTestExtA", false, 16, QMO_SUCCESS, 0, 1},
      {"larger than the table", "qmoTestExtA", true, 32, QMO_FAILURE, QMO_ERR_PARAM, 1},
      {"larger than the table, no buffer", "qmoTestExtA", false, 32, QMO_FAILURE, QMO_ERR_PARAM, 1},
      {"buffer of size 0", "qmoTestExtA", true, 0, QMO_FAILURE, QMO_ERR_PARAM, 0},
      {"unknown name", "qmoNoSuchExt", false, 0, QMO_FAILURE, QMO_ERR_NOT_FOUND, 0},
      {"unknown name with a buffer", "qmoNoSuchExt", true, 8, QMO_FAILURE, QMO_ERR_NOT_FOUND, 0},
      {"upper case", "QMOTESTEXTA", true, 24, QMO_SUCCESS, 0, 1},
      {"mixed case", "QmOtEsTeXtA", true, 16, QMO_SUCCESS, 0, 1},
      {"failing init", "qmoTestExtFail", true, 8, QMO_FAILURE, 0, 1},
      {"failing init, availability test", "qmoTestExtFail", false, 0, QMO_FAILURE, 0, 1},
      {"failing init, larger than the table", "qmoTestExtFail", true, 32, QMO_FAILURE, 0, 1},
      {"failing init, prefix without a buffer", "qmoTestExtFail", false, 16, QMO_FAILURE, 0, 1},
      {"failing init, larger than the table, no buffer", "qmoTestExtFail", false, 32, QMO_FAILURE, 0, 1},
      {"failing init, by an upper-case name", "QMOTESTEXTFAIL", true, 24, QMO_FAILURE, 0, 1},
      {"failing init, buffer of size 0", "qmoTestExtFail", true, 0, QMO_FAILURE, QMO_ERR_PARAM, 0},
  };
  // qmoExtGetHash does the same as qmoExtGet by the name's hash: each case both ways.
  for (size_t run = 0; run < 2 * std::size(cases); ++run) {
    // The 18 cases are walked twice: runs 0 to 17 fetch by name and 18 to 35 by hash, so run 20 is
    // the prefix case, index 2, by its hash.
    const Case& c = cases[run % std::size(cases)];
    const bool byHash = run >= std::size(cases);
    SCOPED_TRACE(std::string(c.what) + (byHash ? ", by the hash" : ", by the name"));
    // Init runs once per registration and its failure sticks, so every run needs a new registry
    // and a zeroed counter for its inits column to hold.
    qmoExtTerminate();
    ASSERT_EQ(qmoExtInit(), QMO_SUCCESS);
    ExtCalls::reset();
    registerTestExtensions();

    // The largest request is 32 bytes, four entries; the fifth would show a write past the size
    // asked for.
    std::array<void*, 5> buffer;
    buffer.fill(reinterpret_cast<void*>(uintptr_t(0xA5A5A5A5)));
    const std::array<void*, 5> before = buffer;
    void* const into = c.withBuffer ? buffer.data() : nullptr;
    EXPECT_EQ(byHash ? qmoExtGetHash(hashOf(c.name), into, c.size) : qmoExtGet(c.name, into, c.size), c.result);
    // The text is empty, never null, whatever the code, and reading it keeps the code.
    const char* text = qmoExtGetErrorString();
    // The text is read before the code because reading the code clears it; the other way round
    // would not show that the text leaves it in place.
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(qmoExtGetError(), c.error);
    EXPECT_EQ(ExtCalls::inits, c.inits);
    // Entries expected from the table: a size of 16 gives 2, and the other three must keep the
    // fill pattern. A failed fetch gives 0, so it may not touch the buffer at all.
    const size_t copied = c.result == QMO_SUCCESS && c.withBuffer ? c.size / 8 : 0;
    for (size_t i = 0; i < buffer.size(); ++i)
      EXPECT_EQ(buffer[i], i < copied ? kPlainTable[i] : before[i]) << "entry " << i;
  }
}

// The fetches go by name, by hash and by a name in mixed case, and all must reach the same started
// extension.
TEST_F(ExtFetch, InitRunsOnceAndTheGlobalsBlockStays) {
  registerTestExtensions();
  const uint32_t hash = hashOf("qmoTestExtA");
  EXPECT_EQ(qmoExtIsInitialised(hash), 0);
  EXPECT_EQ(qmoExtGlobalsGet(hash), nullptr) << "no globals before the first fetch";

  void* table[3] = {};
  ASSERT_EQ(qmoExtGet("qmoTestExtA", table, sizeof table), QMO_SUCCESS);
  auto* globals = static_cast<uint8_t*>(qmoExtGlobalsGet(hash));
  ASSERT_NE(globals, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(globals[i], 0) << "zero-filled";
  // A mark in the last of the 16 bytes. It would be lost if a later fetch allocated or cleared the
  // block again.
  globals[15] = 0x5A;

  EXPECT_EQ(qmoExtGetHash(hash, table, 8), QMO_SUCCESS);
  EXPECT_EQ(qmoExtGet("QMOtestEXTa", nullptr, 0), QMO_SUCCESS);
  EXPECT_EQ(ExtCalls::inits, 1);
  EXPECT_EQ(qmoExtIsInitialised(hash), 1);
  EXPECT_EQ(qmoExtGlobalsGet(hash), globals);
  EXPECT_EQ(globals[15], 0x5A);
}

TEST_F(ExtFetch, FailedInitIsStickySilentAndLeavesNoGlobals) {
  registerTestExtensions();
  const uint32_t hash = hashOf("qmoTestExtFail");
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(qmoExtGetHash(hash, nullptr, 0), QMO_FAILURE);
    EXPECT_EQ(qmoExtGetError(), 0) << "a failed init records nothing";
    EXPECT_EQ(ExtCalls::inits, 1) << "init is not tried again";
    EXPECT_EQ(qmoExtIsInitialised(hash), 0);
    EXPECT_EQ(qmoExtGlobalsGet(hash), nullptr);
    // Looks at the registry record itself, so a block that was kept but hidden by the getter would
    // show up too.
    EXPECT_EQ(qmoExtLookup(hash)->globals, nullptr);
    // Whatever the fetch asks, the failed start-up answers for it without a code; only
    // a buffer of size 0, refused before any start-up, records one.
    void* table[5] = {};
    // Asks for 40 bytes of a 24-byte table. With a working init that is QMO_ERR_PARAM, but here
    // the failed init answers first and leaves no code.
    EXPECT_EQ(qmoExtGet("qmoTestExtFail", table, sizeof table), QMO_FAILURE);
    EXPECT_EQ(qmoExtGetError(), 0) << "a table larger than asked for";
    EXPECT_EQ(qmoExtGet("qmoTestExtFail", table, 0), QMO_FAILURE);
    // This read also clears the code; otherwise the next attempt would find it at its first check,
    // where 0 is expected.
    EXPECT_EQ(qmoExtGetError(), QMO_ERR_PARAM) << "a buffer of size 0";
    EXPECT_EQ(ExtCalls::inits, 1);
  }
}

TEST_F(ExtFetch, GlobalsThatCannotBeAllocatedFailTheExtensionForGood) {
  registerTestExtensions();
  quillon::test::LogCapture log;
  // Makes one allocation fail, the 16-byte globals block of qmoTestExtA, which is the size looked
  // for in the log below.
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoExtGet("qmoTestExtA", nullptr, 0), QMO_FAILURE);
  // The injected failure and the out-of-memory state are both cleared here, so the second fetch
  // cannot fail for want of memory: if it fails, the first failure has stuck.
  qmoMemoryFailNextOSAllocations(0);
  qmoMemoryClearOutOfMemory();
  EXPECT_NE(log.text().find("Out of memory in qmoMallocOS allocating 16 bytes"), std::string::npos) << log.text();
  EXPECT_EQ(ExtCalls::inits, 0) << "init does not run without its globals";
  EXPECT_EQ(qmoExtGet("qmoTestExtA", nullptr, 0), QMO_FAILURE);
  EXPECT_EQ(ExtCalls::inits, 0);
  EXPECT_EQ(qmoExtGetError(), 0);
}

// Same table, functions and globals size under two names. Starting one must not start the other,
// and each gets its own globals block and table copy, although both were registered from
// kPlainTable.
TEST_F(ExtFetch, TwoNamesOfOneExtensionAreKeptApart) {
  qmoExtRegister("qmoCompass", kPlainTable, 24, nullptr, &countingInit<QMO_SUCCESS>, &countingTerminate, 24);
  qmoExtRegister("Compass", kPlainTable, 24, nullptr, &countingInit<QMO_SUCCESS>, &countingTerminate, 24);
  const uint32_t longName = hashOf("qmoCompass");
  const uint32_t shortName = hashOf("Compass");

  // Only the short name is fetched first, so the checks that follow can tell the two records
  // apart.
  ASSERT_EQ(qmoExtGet("Compass", nullptr, 0), QMO_SUCCESS);
  EXPECT_EQ(qmoExtIsInitialised(shortName), 1);
  EXPECT_EQ(qmoExtIsInitialised(longName), 0);
  EXPECT_EQ(qmoExtGlobalsGet(longName), nullptr);

  ASSERT_EQ(qmoExtGet("qmoCompass", nullptr, 0), QMO_SUCCESS);
  EXPECT_EQ(ExtCalls::inits, 2);
  ASSERT_NE(qmoExtGlobalsGet(longName), nullptr);
  EXPECT_NE(qmoExtGlobalsGet(longName), qmoExtGlobalsGet(shortName));
  EXPECT_NE(qmoExtLookup(longName)->table, qmoExtLookup(shortName)->table) << "each name has its own copy";
}

TEST_F(ExtFetch, ASecondRegistrationOfANameIsNeverReached) {
  // Differs from the first registration in size and init, so reaching it would show: a 24-byte
  // request would exceed its 8 bytes, and its init would be counted.
  void* const other[1] = {reinterpret_cast<void*>(&quillon::test::entryC)};
  qmoExtRegister("qmoDup", kPlainTable, 24, nullptr, nullptr, nullptr, 0);
  qmoExtRegister("QMODUP", other, 8, nullptr, &countingInit<QMO_SUCCESS>, nullptr, 0);
  // The duplicate is accepted and takes a slot; it is the lookup, stopping at the first match,
  // that hides it.
  EXPECT_EQ(g_qmoExtGlobals.count, 2);
  void* table[3] = {};
  ASSERT_EQ(qmoExtGet("qmoDup", table, sizeof table), QMO_SUCCESS);
  EXPECT_EQ(table[2], kPlainTable[2]);
  EXPECT_EQ(ExtCalls::inits, 0);
  EXPECT_EQ(qmoExtLookup(hashOf("qmoDup")), &g_qmoExtGlobals.slots[0]);
}

TEST_F(ExtFetch, GlobalsGetIsNullForAnExtensionWithoutGlobals) {
  qmoExtRegister("qmoNoGlobals", kPlainTable, 24, nullptr, &countingInit<QMO_SUCCESS>, nullptr, 0);
  ASSERT_EQ(qmoExtGet("qmoNoGlobals", nullptr, 0), QMO_SUCCESS);
  EXPECT_EQ(ExtCalls::inits, 1);
  // Null globals do not mean that the extension is not started: here init has run and there is
  // simply no block. Ask qmoExtIsInitialised for that.
  EXPECT_EQ(qmoExtIsInitialised(hashOf("qmoNoGlobals")), 1);
  EXPECT_EQ(qmoExtGlobalsGet(hashOf("qmoNoGlobals")), nullptr);
  EXPECT_EQ(qmoExtGlobalsGet(hashOf("qmoNotThere")), nullptr);
  EXPECT_EQ(qmoExtIsInitialised(hashOf("qmoNotThere")), 0);
}

// With a table of 0 bytes, a request for even one entry is larger than the table and fails as a
// parameter error.
TEST_F(ExtFetch, AnExtensionWithAnEmptyTableAnswersOnlyTheAvailabilityTest) {
  qmoExtRegister("qmoEmpty", nullptr, 0, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(qmoExtGet("qmoEmpty", nullptr, 0), QMO_SUCCESS);
  void* entry = nullptr;
  EXPECT_EQ(qmoExtGet("qmoEmpty", &entry, 8), QMO_FAILURE);
  EXPECT_EQ(qmoExtGetError(), QMO_ERR_PARAM);
}

TEST_F(ExtFetch, ANullNameIsAnInvalidParameter) {
  registerTestExtensions();
  EXPECT_EQ(qmoExtGet(nullptr, nullptr, 0), QMO_FAILURE);
  EXPECT_EQ(qmoExtGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoExtGetError(), 0) << "reading the error clears it";
  EXPECT_STREQ(qmoExtGetErrorString(), "");
}

TEST_F(ExtFetch, FetchErrorsArePerThreadAndKeepTheirPriority) {
  EXPECT_EQ(qmoExtGet("qmoNoSuchExt", nullptr, 0), QMO_FAILURE);
  // The code is read straight from the thread's record, since qmoExtGetError would clear it and
  // the last check needs it still there.
  EXPECT_EQ(tls().errors[QMO_DEVICE_EXT].code, uint32_t(QMO_ERR_NOT_FOUND));
  EXPECT_EQ(tls().errors[QMO_DEVICE_EXT].priority, 1u);
  // With recording off, the null name still fails, but its QMO_ERR_PARAM is dropped and the
  // earlier QMO_ERR_NOT_FOUND stays to be read.
  qmoErrorDisable();
  EXPECT_EQ(qmoExtGet(nullptr, nullptr, 0), QMO_FAILURE);
  qmoErrorEnable();
  EXPECT_EQ(qmoExtGetError(), QMO_ERR_NOT_FOUND) << "nothing is recorded while recording is off";
}

}  // namespace
