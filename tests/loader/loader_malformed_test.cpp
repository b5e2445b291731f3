// Images with one bad field each: every one fails with its message, never a crash,
// a stray write or an endless walk.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/loader/loader.h"
#include "core/loader/qmo_image.h"
#include "tests/loader/loader_image.h"
#include "tests/support/test_support.h"

namespace {

using namespace quillon::test;

// Breaks one aspect of a good image at a time and checks that the loader refuses it with the
// expected message. Each table entry carries a change that runs on a freshly placed image before
// the load, so no damage carries over between entries. Positions inside the relocation area come
// from the unchanged metadata block and fit because every image starts as a copy of it. After each
// refusal the execution globals must hold no image.
constexpr const char* kBadData = "Invalid QMO file - incorrect data";

struct MalformedCase {
  const char* what;
  // Gets the image to damage and the positions of the original relocation sections. Those
  // positions describe the original area only, so a change that installs a new area ignores them.
  std::function<void(MemoryImage&, const Relocations&)> change;
  const char* message;
};

// Field offsets inside a section of the relocation area.
constexpr size_t kSize = 4, kCount = 8, kFirst = 12;

class Malformed : public LoaderFixture {};

TEST_F(Malformed, EachBadFieldFailsWithItsMessage) {
  const Packed packed = readPacked(std::string("prog_") + QUILLON_HOST_ARCH);
  const uint32_t total = packed.totalSize();
  // Each change leaves the fields around the bad one valid where it can, so that the load gets as
  // far as the check meant. Lambdas that need the total size capture it by value.
  const MalformedCase cases[] = {
      {"block shorter than the offset table", [](MemoryImage& i, auto&) { i.meta.resize(40); }, kBadData},
      {"header past the block", [](MemoryImage& i, auto&) { i.setWord(QMO_META_HEADER, int32_t(i.meta.size()) - 32); },
       kBadData},
      {"negative header offset", [](MemoryImage& i, auto&) { i.setWord(QMO_META_HEADER, -8); }, kBadData},
      {"magic", [](MemoryImage& i, auto&) { i.meta[kHeader + 3] = 'X'; }, kBadData},
      {"extended header past the block",
       [](MemoryImage& i, auto&) { i.setWord(QMO_META_EXT_HEADER, int32_t(i.meta.size()) - 6); }, kBadData},
      {"relocation area past the block",
       [](MemoryImage& i, auto&) { i.setWord(QMO_META_RELOC, int32_t(i.meta.size()) - 2); }, kBadData},
      {"relocation size past the block", [](MemoryImage& i, auto&) { i.setHeader(16, uint32_t(i.meta.size())); },
       kBadData},
      {"signature past the block",
       [](MemoryImage& i, auto&) {
         // Field 36 is the size of the signature. Counted from offset 0, 4096 bytes reach past the
         // block as long as the block is smaller than that.
         i.setHeader(36, 4096);
         i.setWord(QMO_META_SIGNATURE, 0);
       },
       kBadData},
      {"signature too small for its head and tail",
       [](MemoryImage& i, auto&) {
         // The block is appended first so that the offset is valid and only the size is wrong.
         // Setting the size afterwards keeps the 12 from being replaced.
         i.addSignatureBlock();
         i.setHeader(36, 12);
       },
       kBadData},
      {"load size above the total", [total](MemoryImage& i, auto&) { i.setHeader(24, total + 8); }, kBadData},
      {"code size above the load size",
       [](MemoryImage& i, auto&) { put32(i.meta, size_t(i.word(QMO_META_EXT_HEADER)) + 4, i.header(24) + 8); },
       kBadData},
      {"total past the data section", [](MemoryImage& i, auto&) { i.setHeader(28, i.spanSize() + 8); }, kBadData},
      {"code section past the load size without a code size",
       [](MemoryImage& i, auto&) {
         // Level 4 takes away the code size in the extended header, so this cannot fail on that
         // field as the case above does. The load size then ends 8 bytes before the code section
         // does.
         put32(i.meta, size_t(i.word(QMO_META_EXT_HEADER)), 4);
         i.setHeader(24, i.codeSize() - 8);
       },
       kBadData},
      {"negative entry offset", [](MemoryImage& i, auto&) { i.setHeader(40, uint32_t(-4)); }, kBadData},
      {"entry offset past the code", [](MemoryImage& i, auto&) { i.setHeader(40, i.codeSize()); }, kBadData},
      {"section of size 0",
       [](MemoryImage& i, const Relocations& r) { put32(i.meta, r.sectionAt[1] + kSize, 0); }, kBadData},
      {"section of negative size",
       [](MemoryImage& i, const Relocations& r) { put32(i.meta, r.sectionAt[1] + kSize, uint32_t(-64)); }, kBadData},
      {"section past the area",
       [](MemoryImage& i, const Relocations& r) { put32(i.meta, r.sectionAt[4] + kSize, 4096); }, kBadData},
      {"area ending inside a section head",
       [](MemoryImage& i, auto&) {
         // One complete section, then 4 bytes, too few for another section head.
         i.setRelocationArea(Area().dataOffsets({}).bytes());
         i.setHeader(16, i.header(16) + 4);
         // The block grows along with the area. Otherwise the area would reach past the block and
         // fail for that reason instead.
         i.meta.resize(i.meta.size() + 4);
       },
       kBadData},
      {"negative import count",
       [](MemoryImage& i, const Relocations& r) { i.meta[r.sectionAt[0] + kCount + 1] = 0x80; }, kBadData},
      {"more imports than names",
       [](MemoryImage& i, const Relocations& r) { i.meta[r.sectionAt[0] + kCount] = 40; }, "Symbol table error"},
      {"data relocation count past its section",
       [](MemoryImage& i, const Relocations& r) { put32(i.meta, r.sectionAt[1] + kCount, 1000); }, kBadData},
      {"data relocation past the total",
       [total](MemoryImage& i, const Relocations& r) { put32(i.meta, r.sectionAt[1] + kFirst, total - 4); }, kBadData},
      {"data relocation at a negative offset without a code size",
       [](MemoryImage& i, const Relocations& r) {
         // With a code size, an offset below it can be passed over as lying in the code. Level 4
         // removes that limit, so -8 has to be refused by itself, or the write would land in front
         // of the image.
         put32(i.meta, size_t(i.word(QMO_META_EXT_HEADER)), 4);
         put32(i.meta, r.sectionAt[1] + kFirst, uint32_t(-8));
       },
       kBadData},
      {"import relocation count past its section",
       [](MemoryImage& i, const Relocations& r) { put32(i.meta, r.sectionAt[4] + kCount, 1000); }, kBadData},
      {"import number past the names",
       [](MemoryImage& i, const Relocations& r) { i.meta[r.sectionAt[4] + kFirst + 4] = 3; }, kBadData},
      {"import slot past the total",
       [](MemoryImage& i, const Relocations& r) {
         // A record holds the upper half of its offset first, each half in little-endian order.
         // The bytes 00 10 make that half 0x1000, so the slot lies at least 0x10000000 bytes, or
         // 256 MiB, into the image.
         i.meta[r.sectionAt[4] + kFirst] = 0x00;
         i.meta[r.sectionAt[4] + kFirst + 1] = 0x10;  // offset bits 31-16: 0x1000 << 16
       },
       kBadData},
      {"imports before their names",
       [](MemoryImage& i, auto&) { i.setRelocationArea(Area().imports(4, {{int32_t(i.codeSize()), 0}}).bytes()); },
       kBadData},
      {"section type 3", [](MemoryImage& i, const Relocations& r) { put32(i.meta, r.sectionAt[1], 3); },
       "Unknown section type 3"},
      {"section type -1", [](MemoryImage& i, const Relocations& r) { put32(i.meta, r.sectionAt[1], uint32_t(-1)); },
       "Unknown section type -1"},
  };
  // Read once from the packed block, before any change, because a damaged area could not be walked
  // to find its sections.
  const Relocations relocs = readRelocations(packed.meta);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryImage image(packed);
    c.change(image, relocs);
    LogCapture log;
    EXPECT_EQ(image.load(), nullptr);
    EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    // A failed load must not leave the globals pointing at a record that was given up.
    EXPECT_EQ(g_qmoExecGlobals.imageBeingRead, nullptr);
  }
}

TEST_F(Malformed, DataSectionMustFollowTheCode) {
  const Packed packed = readPacked(std::string("prog_") + QUILLON_HOST_ARCH);
  MemoryImage image(packed);
  LogCapture log;
  // The image itself is unchanged; only the data address handed to the loader is 8 bytes beyond
  // the end of the code.
  EXPECT_EQ(image.load(1, image.data() + 8), nullptr);
  EXPECT_NE(log.text().find(kBadData), std::string::npos) << log.text();
}

}  // namespace
