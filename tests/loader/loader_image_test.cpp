// Images the packer made, loaded from memory: binding, relocation, zero fill,
// versions, architectures and the import cases.
#include "tests/loader/loader_image.h"

#include <gtest/gtest.h>

#include <string>

#include "core/device/device.h"
#include "core/loader/loader.h"
#include "core/loader/qmo_image.h"
#include "tests/support/test_support.h"

namespace {

using namespace quillon::test;

// Loads the packer's images from memory through the loader and compares code, data, record,
// globals and log with what was packed. The parameterised tests run for both architectures; the
// others take the host's image, change a field or replace the relocation area, and load that.
// Edits go into a freshly placed MemoryImage before load(), a LogCapture is opened ahead of the
// load where messages are checked, and records from loads that should succeed go through keep(),
// so the fixture frees them at the end.
class ImageLoad : public LoaderFixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(ImageLoad, BindsRelocatesAndZeroesTheTail) {
  const Packed packed = readPacked("prog_" + GetParam());
  MemoryImage image(packed);
  LogCapture log;
  NyQMO* qmo = keep(image.load());
  ASSERT_NE(qmo, nullptr) << log.text();
  expectLoaded(image.code(), packed);

  EXPECT_EQ(qmo->code, image.code());
  EXPECT_EQ(qmo->data, image.data());
  EXPECT_EQ(qmo->ext.level, 5u);
  EXPECT_EQ(qmo->ext.codeSize, packed.code.size());
  EXPECT_EQ(qmo->programSize, packed.code.size());
  EXPECT_EQ(qmo->dataSize, packed.data.size());
  EXPECT_EQ(qmo->signature, nullptr);
  EXPECT_EQ(g_qmoExecGlobals.imageBeingRead, qmo);
  EXPECT_EQ(g_qmoExecGlobals.applicationSize, packed.totalSize());
  EXPECT_EQ(g_qmoDeviceGlobals.imageVersionMajor, 4);
  EXPECT_EQ(g_qmoDeviceGlobals.imageVersionMinor, 40);
  EXPECT_EQ(g_qmoDeviceGlobals.imageFpu, 1);
  // The test never enters the loaded code, so an image for the other architecture can be loaded
  // here as well. A native image must load silently, the other one with a message.
  const bool native = GetParam() == QUILLON_HOST_ARCH;
  EXPECT_EQ(g_qmoDeviceGlobals.imageArchitecture, GetParam() == "x86_64" ? 11 : 15);
  if (native) {
    EXPECT_EQ(log.text(), "");
  } else {
    // Loads all the same: the message is all the check does.
    const std::string names = GetParam() == "x86_64" ? "(AMD64) used by this application is not compatible with the "
                                                       "architecture (ARMv8-A_AARCH64)"
                                                     : "(ARMv8-A_AARCH64) used by this application is not compatible "
                                                       "with the architecture (AMD64)";
    EXPECT_NE(log.text().find("Architecture " + names), std::string::npos) << log.text();
  }
}

// With relocate 0 the pointers and import slots keep their packed values, but the tail must still
// be cleared. The placed tail starts out as a pattern, so zeros there can only come from the load.
TEST_P(ImageLoad, WithoutRelocationNothingIsBound) {
  const Packed packed = readPacked("prog_" + GetParam());
  MemoryImage image(packed);
  ASSERT_NE(keep(image.load(0)), nullptr);
  EXPECT_EQ(std::memcmp(image.code(), packed.code.data(), packed.code.size()), 0);
  EXPECT_EQ(std::memcmp(image.data(), packed.data.data(), packed.data.size()), 0);
  for (uint32_t i = packed.loadSize(); i < packed.totalSize(); ++i) ASSERT_EQ(image.code()[i], 0) << i;
}

INSTANTIATE_TEST_SUITE_P(BothArchitectures, ImageLoad,
                         ::testing::Values(std::string("x86_64"), std::string("aarch64")));

class HostImage : public LoaderFixture {
 protected:
  // The unchanged reference: tests edit the image placed from it and compare against this.
  Packed packed_ = readPacked(std::string("prog_") + QUILLON_HOST_ARCH);
};

struct VersionCase {
  uint32_t version;
  bool loads;
  uint32_t linkBase;    // the base the data pointers are moved from
  const char* message;  // "" for none
};

// In the newer form the major version starts at bit 16 and the minor fills bits 8 to 15, so
// 0x00042900 is 4.41. With the upper half zero the old form applies: 0x00002005 is 2.5, with the
// major starting at bit 12. Newer versions than the loader's only draw a message in the newer
// form, while in the old form 1.6 and 2.5 are refused.
TEST_F(HostImage, VersionWords) {
  const VersionCase cases[] = {
      {0x00042800, true, kLinkBase, ""},
      {0x00042900, true, kLinkBase, "Game QMO version 4.41.0 is incompatible with loader QMO version 4.40.0"},
      {0x00050000, true, kLinkBase, "(Major versions are different)"},
      {0x0001FF00, true, kLinkBase, ""},
      {0x00001005, true, kLinkBase, ""},
      {0x00001004, true, 0x8000, ""},
      {0x00001006, false, 0, "Application built for QMO version 1.6, which is not compatible with current version 1.5"},
      {0x00002005, false, 0, "Application built for QMO version 2.5, which is not compatible with current version 1.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.version);
    // Cleared for each case, so that the check after the loop sees what the last load recorded and
    // not a value left by an earlier one.
    g_qmoDeviceGlobals.imageVersionMajor = 0;
    g_qmoDeviceGlobals.imageVersionMinor = 0;
    MemoryImage image(packed_);
    image.setHeader(4, c.version);
    LogCapture log;
    NyQMO* qmo = keep(image.load());
    EXPECT_EQ(qmo != nullptr, c.loads) << log.text();
    if (c.message[0] == '\0') {
      EXPECT_EQ(log.text(), "");
    } else {
      EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
    if (!c.loads) {
      // Earlier cases left their own record here, so null shows that the refused load cleared it.
      EXPECT_EQ(g_qmoExecGlobals.imageBeingRead, nullptr);
      continue;
    }
    // Offsets in the relocation area count from the start of the code, so the code size is taken
    // off to index the packed data section.
    const int32_t off = readRelocations(packed_.meta).dataOffsets[0];
    // The pointer moves by the distance between the link base and the real code address. A stored
    // 0x10040 becomes code + 0x40 with base 0x10000, but code + 0x8040 with the 0x8000 of version
    // 1.4.
    EXPECT_EQ(get64(image.code() + off), get64(packed_.data.data() + off - packed_.code.size()) +
                                             reinterpret_cast<uint64_t>(image.code()) - c.linkBase);
  }
  // The refused old forms still record what they carried.
  EXPECT_EQ(g_qmoDeviceGlobals.imageVersionMajor, 2);
  EXPECT_EQ(g_qmoDeviceGlobals.imageVersionMinor, 5);
}

TEST_F(HostImage, ExtendedLevelAbove12IsKeptAs12) {
  MemoryImage image(packed_);
  // The first word of the extended header is its level, and the code size follows it. A level
  // above 12 is lowered in the record, and the fields behind it must still be read.
  put32(image.meta, size_t(image.word(QMO_META_EXT_HEADER)), 20);
  NyQMO* qmo = keep(image.load());
  ASSERT_NE(qmo, nullptr);
  EXPECT_EQ(qmo->ext.level, 12u);
  EXPECT_EQ(qmo->ext.codeSize, packed_.code.size());
}

// The code is the code section, whether or not the extended header gives its size:
// the data must follow it, and it is made read-only and executable.
TEST_F(HostImage, CodeSectionIsBoundAndProtectedWithOrWithoutACodeSize) {
  for (const bool sized : {true, false}) {
    SCOPED_TRACE(sized ? "code size given" : "no code size (level 4)");
    // At level 4 the record's code size stays 0, so the loader has to take the extent of the code
    // from the section it was given.
    const auto prepare = [sized](MemoryImage& image) {
      if (!sized) put32(image.meta, size_t(image.word(QMO_META_EXT_HEADER)), 4);
    };
    {
      MemoryImage moved(packed_);
      prepare(moved);
      LogCapture log;
      EXPECT_EQ(moved.load(1, moved.data() + 8), nullptr) << "the data does not start where the code ends";
      EXPECT_NE(log.text().find("Invalid QMO file - incorrect data"), std::string::npos) << log.text();
    }
    MemoryImage image(packed_);
    prepare(image);
    image.protectCode = true;
    NyQMO* qmo = keep(image.load());
    ASSERT_NE(qmo, nullptr);
    EXPECT_EQ(qmo->ext.codeSize, sized ? image.codeSize() : 0u);
    // Code and data share one mapping. The first and last code bytes together with the first data
    // byte show that the protection covers the whole code and stops where the data begins.
    EXPECT_EQ(permissionsAt(image.code()).substr(0, 3), "r-x");
    EXPECT_EQ(permissionsAt(image.code() + image.codeSize() - 1).substr(0, 3), "r-x");
    EXPECT_EQ(permissionsAt(image.data()).substr(0, 2), "rw");
  }
}

TEST_F(HostImage, EmptyRelocationAreaBindsNothing) {
  MemoryImage image(packed_);
  // Field 16 is the size of the relocation area. Zero is valid and means there is nothing to walk,
  // not a broken image.
  image.setHeader(16, 0);
  ASSERT_NE(keep(image.load()), nullptr);
  EXPECT_EQ(std::memcmp(image.data(), packed_.data.data(), packed_.data.size()), 0);
}

TEST_F(HostImage, DataRelocationsStartAtTheCodeSize) {
  MemoryImage image(packed_);
  const int32_t codeSize = int32_t(image.codeSize());
  // The first offset lies 8 bytes below the end of the code and must be passed over without
  // failing the load; the second is the first data word and must be moved.
  image.setRelocationArea(Area().dataOffsets({codeSize - 8, codeSize}).bytes());
  ASSERT_NE(keep(image.load()), nullptr);
  EXPECT_EQ(std::memcmp(image.code(), packed_.code.data(), packed_.code.size()), 0);  // code untouched
  EXPECT_EQ(get64(image.code() + codeSize),
            get64(packed_.data.data()) + reinterpret_cast<uint64_t>(image.code()) - kLinkBase);
}

TEST_F(HostImage, NamesMayEndExactlyAtTheirSectionsEnd) {
  const std::vector<std::string> names = {"qmoDeviceGetInt", "qmoDeviceExit"};
  for (const bool oneFurther : {false, true}) {
    SCOPED_TRACE(oneFurther);
    MemoryImage image(packed_);
    Area area;
    // A pad of 1 adds no filler, so the terminator of the last name is the last byte of the
    // section.
    area.names(names, 1);
    Bytes bytes = area.bytes();
    if (oneFurther) bytes.pop_back();  // the last terminator now lies past the section
    // The size word counts the section from its type word, so it equals the length of this
    // one-section area. It is rewritten because the shortened area would otherwise claim a byte it
    // no longer has.
    put32(bytes, 4, uint32_t(bytes.size()));
    image.setRelocationArea(bytes);
    LogCapture log;
    NyQMO* qmo = keep(image.load());
    EXPECT_EQ(qmo != nullptr, !oneFurther) << log.text();
    EXPECT_EQ(log.text().find("Symbol table error") != std::string::npos, oneFurther) << log.text();
  }
}

struct ImportCase {
  const char* what;
  std::vector<std::string> names;
  std::vector<std::pair<int32_t, uint16_t>> records;  // {offset from the code size, import}
  // Type 4 binds the slots, type 2 checks the names; slot contents are compared for type 4 alone.
  int32_t type;
  const char* message;  // "" when the load succeeds
};

TEST_F(HostImage, ImportsBindByWholeName) {
  const std::string longName(1100, 'x');
  std::vector<std::string> many;
  std::vector<std::pair<int32_t, uint16_t>> manyRecords;
  // Each name takes about 66 characters with its newline, so forty need over 2600 and cannot fit a
  // list of about 1024. Every import gets two records, which must not list its name twice.
  for (uint16_t i = 0; i < 40; ++i) {
    many.push_back("qmoNotAnExport" + std::string(50, char('a' + i % 26)) + std::to_string(i));
    manyRecords.push_back({8 * i, i});
    manyRecords.push_back({8 * i, i});
  }
  many.push_back(many[3]);  // the same name under a second import number
  manyRecords.push_back({0, 40});
  // The colliding name fits a hash that multiplies by 33: "nt" gives 110 * 33 + 116 and "oS" gives
  // 111 * 33 + 83, both 3746. Only a comparison of the whole name can refuse it.
  const ImportCase cases[] = {
      {"known names", {"qmoDeviceGetInt", "qmoDeviceExit"}, {{0, 0}, {8, 1}}, 4, ""},
      {"checked only", {"qmoDeviceGetInt"}, {{0, 0}}, 2, ""},
      {"no records", {"qmoDeviceGetInt"}, {}, 2, ""},
      {"unknown name, listed once",
       {"qmoDeviceGetInt", "qmoNoSuchCall"},
       {{0, 1}, {8, 0}, {16, 1}},
       4,
       "Error loading qmo!\n Functions required by game but not defined in loader:\nqmoNoSuchCall\n"},
      {"unknown in a checked section", {"qmoNoSuchCall"}, {{0, 0}}, 2, "loader:\nqmoNoSuchCall\n"},
      // Same length and the same hash as qmoDeviceGetInt: "nt" becomes "oS".
      {"hash without the name", {"qmoDeviceGetIoS"}, {{0, 0}}, 4, "loader:\nqmoDeviceGetIoS\n"},
      {"a name longer than the list",
       {longName},
       {{0, 0}},
       4,
       "Error loading qmo!\n 1 functions required by game but not defined in loader\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryImage image(packed_);
    std::vector<std::pair<int32_t, uint16_t>> records;
    // The table gives offsets within the data section, but a record counts from the start of the
    // code.
    for (const auto& [off, n] : c.records) records.push_back({int32_t(image.codeSize()) + off, n});
    image.setRelocationArea(Area().names(c.names).imports(c.type, records).bytes());
    LogCapture log;
    NyQMO* qmo = keep(image.load());
    EXPECT_EQ(qmo != nullptr, c.message[0] == '\0') << log.text();
    if (c.message[0] != '\0') {
      EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
    if (qmo != nullptr && c.type == 4) {
      for (const auto& [off, n] : c.records) {
        EXPECT_EQ(get64(image.data() + off),
                  reinterpret_cast<uint64_t>(g_qmoExecGlobals.symbols.functions[exportIndex(c.names[n])]));
      }
    }
  }

  // Forty long names: each listed once, the list bounded, the rest counted.
  MemoryImage image(packed_);
  std::vector<std::pair<int32_t, uint16_t>> records;
  for (const auto& [off, n] : manyRecords) records.push_back({int32_t(image.codeSize()) + off, n});
  image.setRelocationArea(Area().names(many).imports(4, records).bytes());
  LogCapture log;
  EXPECT_EQ(image.load(), nullptr);
  const std::string text = log.text();
  const std::string head = "Error loading qmo!\n Functions required by game but not defined in loader:\n";
  // Stops the test here if the heading is absent, since the substring below is cut at its
  // position.
  ASSERT_NE(text.find(head), std::string::npos) << text;
  const std::string list = text.substr(text.find(head) + head.size());
  EXPECT_LT(list.size(), 1024u + 2);
  EXPECT_NE(list.find(many[0] + "\n"), std::string::npos);
  EXPECT_EQ(list.find(many[3] + "\n"), list.rfind(many[3] + "\n"));
  EXPECT_EQ(list.find(many[39]), std::string::npos);  // did not fit
}

}  // namespace
