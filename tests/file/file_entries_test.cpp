// The file entries as the hosted program calls them: through the export table, with
// 32-bit handles and sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "base/ny/ny.h"
#include "core/exports/exports.h"
#include "core/memory/memory.h"
#include "tests/file/file_fixture.h"

namespace quillon::test {
namespace {

using Open = int32_t (*)(const char*, const char*) noexcept;
using OpenFromMemory = int32_t (*)(const void*, uint32_t) noexcept;
using Transfer = uint32_t (*)(void*, uint32_t, uint32_t, int32_t) noexcept;
using WriteFn = uint32_t (*)(const void*, uint32_t, uint32_t, int32_t) noexcept;
using Seek = qmoResult (*)(int32_t, int32_t, int32_t) noexcept;
using OnHandle = int32_t (*)(int32_t) noexcept;
using Eof = uint8_t (*)(int32_t) noexcept;

// Calls the file entries through pointers found in the export table by the hash of their names, so
// each call passes the 32-bit handles and sizes of the aliases above. SetUp builds the table after
// the memory module is up, and entry looks a name up in it for the tests. One test follows a file
// from open to close, one follows the turn of the slots through failures and a full table, and one
// passes handles that are not open. takeError both reads and clears the recorded error, so a check
// covers what happened since the last one.
class FileEntries : public FileFixture {
 protected:
  void SetUp() override {
    FileFixture::SetUp();
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);  // the table lives in the loader heap
    ASSERT_EQ(qmoGetSymbolsInfo_internal(&info_), QMO_SUCCESS);
  }
  void TearDown() override {
    // The reverse of SetUp: the table is freed while the heap that holds it still stands.
    qmoFreeSymbolsInfo(&info_);
    qmoMemoryFinalise();
    FileFixture::TearDown();
  }
  // F must match the entry's real signature, since the cast checks nothing.
  template <typename F>
  F entry(const char* name) const {
    const uint32_t hash = qmoNameHashExact(name);
    for (int32_t i = 0; i < info_.count; ++i)
      if (info_.hashes[i] == hash) return reinterpret_cast<F>(info_.functions[i]);
    // A non-fatal failure, because ASSERT macros return void and this method returns a pointer.
    ADD_FAILURE() << name << " is not in the table";
    return nullptr;
  }
  qmoSymbolsInfo info_{};
};

TEST_F(FileEntries, AFileThroughTheTable) {
  const auto open = entry<Open>("qmoFileOpen");
  const auto write = entry<WriteFn>("qmoFileWrite");
  const auto read = entry<Transfer>("qmoFileRead");
  const auto seek = entry<Seek>("qmoFileSeek");
  const auto tell = entry<OnHandle>("qmoFileTell");
  const auto size = entry<OnHandle>("qmoFileGetSize");
  const auto eof = entry<Eof>("qmoFileEOF");
  const auto close = entry<OnHandle>("qmoFileClose");

  const int32_t f = open("ram://entries.bin", "wb+");
  ASSERT_GE(f, 1000);
  ASSERT_LT(f, 1128);
  // The answer counts items, not bytes: 3 items of 2 write 6 bytes.
  EXPECT_EQ(write("abcdef", 2, 3, f), 3u);
  EXPECT_EQ(write("abcdef", 0, 3, f), 0u) << "a size of 0";
  EXPECT_EQ(takeError().first, 0);
  // As a 32-bit product 0x10000 * 0x10000 wraps to 0 and would pass for the empty write above; the
  // error code tells the two apart.
  EXPECT_EQ(write("abcdef", 0x10000, 0x10000, f), 0u) << "2^32 bytes";
  EXPECT_EQ(takeError().first, QMO_ERR_PARAM);
  // Origin 2 is the end: 6 - 4 = 2. Widened as unsigned, -4 would become 4294967292.
  EXPECT_EQ(seek(f, -4, 2), QMO_SUCCESS) << "a negative offset stays negative";
  EXPECT_EQ(tell(f), 2);
  char got[8] = {};
  // From offset 2 only 4 of the 6 bytes asked for remain, which is 2 items; running short also
  // sets the end-of-file state checked below.
  EXPECT_EQ(read(got, 2, 3, f), 2u) << "whole items only";
  EXPECT_EQ(std::string(got), "cdef");
  EXPECT_EQ(eof(f), 1);
  EXPECT_EQ(size(f), 6);
  EXPECT_EQ(close(f), QMO_SUCCESS);
  EXPECT_EQ(get('a', "entries.bin"), "abcdef");

  static const char block[] = "xyz";
  // The size of 3 leaves out the literal's NUL, and the static block outlives the handle.
  const int32_t m = entry<OpenFromMemory>("qmoFileOpenFromMemory")(block, 3);
  ASSERT_GE(m, 1000);
  EXPECT_EQ(entry<OnHandle>("qmoFileGetChar")(m), 'x');
  EXPECT_EQ(close(m), QMO_SUCCESS);
}

// Handles are 1000 to 1127, one a slot; each open tries the slots from the one after
// the slot the open before it tried first, so a closed slot comes back only when the
// turn reaches it. Every failed open answers 0 and keeps no slot: after any number of
// them all 128 are still to be had; the open that finds none free answers 0 too.
TEST_F(FileEntries, HandlesAre1000PlusTheirSlotAndAFailedOpenIs0) {
  const auto open = entry<Open>("qmoFileOpen");
  const auto close = entry<OnHandle>("qmoFileClose");
  // Stays open through the failures, as the last case needs a file held for writing.
  const int32_t writer = open("ram://held.txt", "w");
  ASSERT_EQ(writer, 1000);
  const struct {
    const char* what;
    const char* path;
    const char* mode;
  } failures[] = {
      {"a missing file read", "ram://missing.txt", "r"},
      {"a missing folder written", "ram://no/such/folder/x.txt", "w"},
      {"no mode", "ram://x.txt", nullptr},
      {"a mode not of fopen", "ram://x.txt", "q"},
      {"no path", nullptr, "r"},
      {"a path above its drive", "ram://../x.txt", "r"},
      {"a drive that does not exist", "nodrive://x.txt", "r"},
      {"a file open for writing", "ram://held.txt", "r"},
  };
  // These loops can't show a lost slot themselves, since a full table answers 0 too; the 128 opens
  // further down do.
  for (const auto& f : failures)
    for (int i = 0; i < 200; ++i) ASSERT_EQ(open(f.path, f.mode), 0) << f.what;
  for (int i = 0; i < 200; ++i) ASSERT_EQ(entry<OpenFromMemory>("qmoFileOpenFromMemory")(nullptr, 4), 0);
  takeError();
  ASSERT_EQ(close(writer), QMO_SUCCESS);
  std::vector<int32_t> handles;
  auto name = [](size_t n) { return "ram://slot" + std::to_string(n) + ".txt"; };
  for (size_t n = 0; n < 128; ++n) handles.push_back(open(name(n).c_str(), "w"));
  // Compared with the handle before, as the failures have moved the starting slot. After 1127
  // comes 1000 + (127 + 1) % 128 = 1000.
  for (size_t n = 1; n < handles.size(); ++n)
    EXPECT_EQ(handles[n], 1000 + (handles[n - 1] - 1000 + 1) % 128) << "in turn, wrapping";
  std::vector<int32_t> sorted = handles;
  std::sort(sorted.begin(), sorted.end());
  // Sorted, the handles must be exactly 1000 to 1127, so no slot was given twice or left out.
  for (size_t slot = 0; slot < sorted.size(); ++slot) EXPECT_EQ(sorted[slot], int32_t(1000 + slot));
  EXPECT_EQ(open(name(128).c_str(), "w"), 0) << "all 128 are taken";
  takeError();
  for (const int32_t f : handles) ASSERT_EQ(close(f), QMO_SUCCESS);
  const int32_t a = open(name(0).c_str(), "w"), b = open(name(1).c_str(), "w");
  ASSERT_NE(a, 0);
  ASSERT_EQ(close(a), QMO_SUCCESS);
  const int32_t c = open(name(2).c_str(), "w");
  // If a is 1005 and b 1006, c is 1007 although 1005 is free again.
  EXPECT_EQ(c, 1000 + (b - 1000 + 1) % 128) << "not the slot just closed";
  EXPECT_EQ(open("ram://missing.txt", "r"), 0);
  takeError();
  const int32_t d = open(name(3).c_str(), "w");
  // With c at 1007, the failed open tried 1008 first, so d is 1009.
  EXPECT_EQ(d, 1000 + (c - 1000 + 2) % 128) << "the failed open took its turn";
  for (const int32_t f : {b, c, d}) EXPECT_EQ(close(f), QMO_SUCCESS);
}

// Every entry that takes a handle, given one that is not open: its answer, and
// QMO_ERR_PARAM.
TEST_F(FileEntries, AHandleThatIsNotOpenFails) {
  const auto close = entry<OnHandle>("qmoFileClose");
  // A handle within the valid range whose slot is free again, so a range check alone would let it
  // through.
  const int32_t closed = entry<Open>("qmoFileOpen")("ram://closed.txt", "w");
  ASSERT_GE(closed, 1000);
  ASSERT_EQ(close(closed), QMO_SUCCESS);
  char buffer[4];
  const auto putChar = entry<int32_t (*)(int32_t, int32_t) noexcept>("qmoFilePutChar");
  const auto readString = entry<char* (*)(char*, uint32_t, int32_t) noexcept>("qmoFileReadString");
  // Answers are widened to int64_t so that counts, results and flags fit one table; the string
  // reader's pointer is reduced to 0 or 1.
  const struct {
    const char* name;
    int64_t answer;
    std::function<int64_t(int32_t)> call;
  } entries[] = {
      {"qmoFileRead", 0, [&](int32_t h) { return int64_t(entry<Transfer>("qmoFileRead")(buffer, 1, 4, h)); }},
      {"qmoFileWrite", 0, [&](int32_t h) { return int64_t(entry<WriteFn>("qmoFileWrite")("abcd", 1, 4, h)); }},
      {"qmoFileGetChar", -1, [&](int32_t h) { return int64_t(entry<OnHandle>("qmoFileGetChar")(h)); }},
      {"qmoFilePutChar", -1, [&](int32_t h) { return int64_t(putChar('x', h)); }},
      {"qmoFileTell", -1, [&](int32_t h) { return int64_t(entry<OnHandle>("qmoFileTell")(h)); }},
      {"qmoFileGetSize", -1, [&](int32_t h) { return int64_t(entry<OnHandle>("qmoFileGetSize")(h)); }},
      {"qmoFileReadString", 0, [&](int32_t h) { return int64_t(readString(buffer, sizeof buffer, h) != nullptr); }},
      {"qmoFileEOF", 1, [&](int32_t h) { return int64_t(entry<Eof>("qmoFileEOF")(h)); }},
      {"qmoFileClose", QMO_FAILURE, [&](int32_t h) { return int64_t(close(h)); }},
      {"qmoFileFlush", QMO_FAILURE, [&](int32_t h) { return int64_t(entry<OnHandle>("qmoFileFlush")(h)); }},
      {"qmoFileSeek", QMO_FAILURE, [&](int32_t h) { return int64_t(entry<Seek>("qmoFileSeek")(h, 0, 0)); }},
  };
  // 0 is what a failed open answers, and 999 and 1128 lie just outside the range on either side.
  for (const int32_t h : {0, 999, closed, 1128, -1, INT_MIN}) {
    for (const auto& e : entries) {
      SCOPED_TRACE(std::string(e.name) + " " + std::to_string(h));
      // Drops any earlier error, so that the check below sees only this call's.
      takeError();
      EXPECT_EQ(e.call(h), e.answer);
      EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
    }
  }
}

}  // namespace
}  // namespace quillon::test
