// The file entries as the hosted program calls them: through the export table, with
// 32-bit handles and sizes.
#include <gtest/gtest.h>

#include <climits>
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

class FileEntries : public FileFixture {
 protected:
  void SetUp() override {
    FileFixture::SetUp();
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);  // the table lives in the loader heap
    ASSERT_EQ(qmoGetSymbolsInfo_internal(&info_), QMO_SUCCESS);
  }
  void TearDown() override {
    qmoFreeSymbolsInfo(&info_);
    qmoMemoryFinalise();
    FileFixture::TearDown();
  }
  template <typename F>
  F entry(const char* name) const {
    const uint32_t hash = qmoNameHashExact(name);
    for (int32_t i = 0; i < info_.count; ++i)
      if (info_.hashes[i] == hash) return reinterpret_cast<F>(info_.functions[i]);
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
  EXPECT_EQ(write("abcdef", 2, 3, f), 3u);
  EXPECT_EQ(seek(f, -4, 2), QMO_SUCCESS) << "a negative offset stays negative";
  EXPECT_EQ(tell(f), 2);
  char got[8] = {};
  EXPECT_EQ(read(got, 2, 3, f), 2u) << "whole items only";
  EXPECT_EQ(std::string(got), "cdef");
  EXPECT_EQ(eof(f), 1);
  EXPECT_EQ(size(f), 6);
  EXPECT_EQ(close(f), QMO_SUCCESS);
  EXPECT_EQ(get('a', "entries.bin"), "abcdef");

  static const char block[] = "xyz";
  const int32_t m = entry<OpenFromMemory>("qmoFileOpenFromMemory")(block, 3);
  ASSERT_GE(m, 1000);
  EXPECT_EQ(entry<OnHandle>("qmoFileGetChar")(m), 'x');
  EXPECT_EQ(close(m), QMO_SUCCESS);
}

// Handles count up from 1000, one a slot: with every slot taken the opens answered
// 1000, 1001, ... in turn; the open that finds no slot, like any failed open, answers 0,
// and a closed slot's handle is the next one given.
TEST_F(FileEntries, HandlesAre1000PlusTheirSlotAndAFailedOpenIs0) {
  const auto open = entry<Open>("qmoFileOpen");
  const auto close = entry<OnHandle>("qmoFileClose");
  EXPECT_EQ(open("ram://missing.txt", "r"), 0);
  takeError();
  std::vector<int32_t> handles;
  for (int32_t f; handles.size() < 100000 && (f = open("ram://slots.txt", "w")) != 0;) handles.push_back(f);
  ASSERT_GT(handles.size(), 1u);
  ASSERT_LT(handles.size(), 100000u) << "the slots ran out";
  takeError();
  for (size_t slot = 0; slot < handles.size(); ++slot) EXPECT_EQ(handles[slot], int32_t(1000 + slot));
  ASSERT_EQ(close(handles[1]), QMO_SUCCESS);
  EXPECT_EQ(open("ram://slots.txt", "w"), 1001);
  for (const int32_t f : handles) EXPECT_EQ(close(f), QMO_SUCCESS);
}

TEST_F(FileEntries, AHandleThatIsNotOpenFails) {
  const auto close = entry<OnHandle>("qmoFileClose");
  const int32_t closed = entry<Open>("qmoFileOpen")("ram://closed.txt", "w");
  ASSERT_GE(closed, 1000);
  ASSERT_EQ(close(closed), QMO_SUCCESS);
  char buffer[4];
  for (const int32_t h : {0, 999, closed, 1128, -1, INT_MIN}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(close(h), QMO_FAILURE);
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
    EXPECT_EQ(entry<Transfer>("qmoFileRead")(buffer, 1, 4, h), 0u);
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
    EXPECT_EQ(entry<Seek>("qmoFileSeek")(h, 0, 0), QMO_FAILURE);
    EXPECT_EQ(entry<OnHandle>("qmoFileTell")(h), -1);
    EXPECT_EQ(entry<Eof>("qmoFileEOF")(h), 1);
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
  }
}

}  // namespace
}  // namespace quillon::test
