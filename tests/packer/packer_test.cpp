// Reads the images the packer made at build time (tests/packer/CMakeLists.txt) and
// checks them byte by byte against the linked programs as readelf shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kLinkBase = 0x10000;

std::string path(const std::string& name) { return std::string(QUILLON_PACKER_DIR) + "/" + name; }

std::string readText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Bytes readBytes(const std::string& file) {
  const std::string s = readText(file);
  return Bytes(s.begin(), s.end());
}

uint32_t u32(const Bytes& b, size_t off) {
  uint32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}
int32_t i32(const Bytes& b, size_t off) { return int32_t(u32(b, off)); }
uint16_t u16(const Bytes& b, size_t off) { return uint16_t(b[off] | b[off + 1] << 8); }
uint64_t u64(const Bytes& b, size_t off) {
  uint64_t v;
  std::memcpy(&v, b.data() + off, 8);
  return v;
}

// What readelf -sW -rW printed about the linked program.
struct ElfFacts {
  struct Relocation {
    std::string section;  // the relocation section, ".rela.text.main"
    std::string type;
    std::string symbol;
  };
  std::map<std::string, uint64_t> symbols;
  std::vector<uint64_t> dataPointers;  // addresses of the 64-bit absolute relocations
  std::vector<Relocation> relocations;
};

ElfFacts readElfFacts(const std::string& file, const std::string& abs64) {
  ElfFacts facts;
  std::istringstream in(readText(file));
  std::string line, section;
  bool inRelocs = false, inData = false;
  while (std::getline(in, line)) {
    if (line.rfind("Relocation section", 0) == 0) {
      section = line.substr(line.find('\'') + 1);
      section = section.substr(0, section.find('\''));
      inRelocs = true;
      inData = line.find(".rela.text") == std::string::npos;
      continue;
    }
    if (line.rfind("Symbol table", 0) == 0) inRelocs = inData = false;
    std::istringstream f(line);
    std::vector<std::string> w;
    for (std::string x; f >> x;) w.push_back(x);
    if (inRelocs && w.size() >= 5 && w[0].find_first_not_of("0123456789abcdef") == std::string::npos)
      facts.relocations.push_back({section, w[2], w[4]});
    if (inData && w.size() >= 3 && w[2] == abs64) {
      facts.dataPointers.push_back(std::stoull(w[0], nullptr, 16));
    } else if (w.size() == 8 && w[0].back() == ':' && w[0] != "Num:") {
      facts.symbols[w[7]] = std::stoull(w[1], nullptr, 16);
    }
  }
  return facts;
}

struct Image {
  Bytes meta, code, data;
  ElfFacts elf;
};

struct ArchCase {
  const char* arch;
  uint8_t architectureId;
  const char* abs64;
};

class PackedImage : public ::testing::TestWithParam<ArchCase> {
 protected:
  void SetUp() override {
    const std::string base = std::string("prog_") + GetParam().arch;
    img_.meta = readBytes(path(base + ".meta"));
    img_.code = readBytes(path(base + ".code"));
    img_.data = readBytes(path(base + ".data"));
    img_.elf = readElfFacts(path(base + ".readelf"), GetParam().abs64);
    ASSERT_GE(img_.meta.size(), 120u);
  }
  uint64_t symbol(const std::string& name) {
    EXPECT_TRUE(img_.elf.symbols.count(name)) << name;
    return img_.elf.symbols[name];
  }
  Image img_;
};

TEST_P(PackedImage, OffsetTableHeaderAndExtendedHeader) {
  const Bytes& m = img_.meta;
  const std::string config = readText(std::string(QUILLON_PACKER_SRC) + "/prog.cnx");
  const uint32_t relocOff = u32(m, 24), relocSize = u32(m, 28);
  const uint32_t configBlock = uint32_t(config.size() + 1 + 7) / 8 * 8;
  const int32_t expectedTable[12] = {48, 112, 120, int32_t(config.size()), 0, 0, int32_t(120 + configBlock),
                                     int32_t(relocSize), 0, 0, 0, 0};
  for (int w = 0; w < 12; ++w) EXPECT_EQ(i32(m, 4 * w), expectedTable[w]) << "word " << w;
  EXPECT_EQ(relocOff + relocSize, m.size());  // nothing follows: unsigned

  const size_t h = 48;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[h]), 4), "ZQMV");
  EXPECT_EQ(u32(m, h + 4), 0x00042800u);  // 4.40.0, new form: the loader's own image version
  EXPECT_EQ(m[h + 8], 0x1A);
  EXPECT_EQ(m[h + 9], 0);
  EXPECT_EQ(m[h + 10], GetParam().architectureId);
  EXPECT_EQ(m[h + 11], 1);  // built for a floating-point unit
  EXPECT_EQ(u32(m, h + 12), relocOff - h);
  EXPECT_EQ(u32(m, h + 16), relocSize);
  EXPECT_EQ(u32(m, h + 20), 0u);
  EXPECT_EQ(u32(m, h + 24), symbol("qmo_sdk_load_end") - kLinkBase);
  EXPECT_EQ(u32(m, h + 24), img_.code.size() + img_.data.size());
  EXPECT_EQ(u32(m, h + 28), symbol("qmo_sdk_end") - kLinkBase);
  EXPECT_GT(u32(m, h + 28), u32(m, h + 24) + 400);  // gZeroed lies in the zero-filled tail
  EXPECT_EQ(u32(m, h + 32), 0u);
  EXPECT_EQ(u32(m, h + 36), 0u);  // no signature
  EXPECT_EQ(i32(m, h + 40), int32_t(symbol("_qmo_start") - kLinkBase));
  EXPECT_EQ(u32(m, h + 44), 120u - h);
  EXPECT_EQ(u32(m, h + 48), config.size());
  EXPECT_EQ(u32(m, h + 52), kLinkBase);
  EXPECT_EQ(u32(m, h + 56), 1u);  // the signature covers the metadata block
  EXPECT_EQ(u32(m, h + 60), 0u);

  EXPECT_EQ(u32(m, 112), 5u);  // extended header level: code size follows
  EXPECT_EQ(u32(m, 116), img_.code.size());
  EXPECT_EQ(u32(m, 116), symbol("qmo_sdk_code_end") - kLinkBase);
  EXPECT_EQ(img_.code.size() % 4096, 0u);

  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[120]), config.size()), config);
  for (uint32_t i = 120 + uint32_t(config.size()); i < 120 + configBlock; ++i) EXPECT_EQ(m[i], 0) << i;
}

// The relocation area of a metadata block: its sections' kinds, the imports' names, the
// data relocations and the import relocations (slot offset, import number).
struct RelocationArea {
  std::vector<int32_t> kinds;
  std::vector<std::string> imports;
  std::vector<uint32_t> dataRelocs;
  std::vector<std::pair<uint32_t, uint16_t>> importRelocs;
};

void readRelocationArea(const Bytes& m, RelocationArea* area) {
  size_t p = u32(m, 24);
  const size_t end = p + u32(m, 28);
  while (p < end) {
    const int32_t kind = i32(m, p), size = i32(m, p + 4);
    ASSERT_EQ(size % 8, 0) << "section " << kind << " is not padded to 8 bytes";
    area->kinds.push_back(kind);
    if (kind == 0) {
      size_t q = p + 10;
      for (int n = 0; n < int16_t(u16(m, p + 8)); ++n) {
        area->imports.emplace_back(reinterpret_cast<const char*>(&m[q]));
        q += area->imports.back().size() + 1;
      }
      EXPECT_LE(q, p + size);
    } else if (kind == 1) {
      for (int32_t n = 0; n < i32(m, p + 8); ++n) area->dataRelocs.push_back(u32(m, p + 12 + 4 * n));
    } else if (kind == 4) {
      for (int32_t n = 0; n < i32(m, p + 8); ++n) {
        const size_t r = p + 12 + 6 * n;
        area->importRelocs.emplace_back(uint32_t(u16(m, r)) << 16 | u16(m, r + 2), u16(m, r + 4));
      }
    }
    p += size;
  }
  EXPECT_EQ(p, end);
}

TEST_P(PackedImage, RelocationAreaImportsAndPointers) {
  const Bytes& m = img_.meta;
  const uint32_t codeSize = uint32_t(img_.code.size());
  Bytes image = img_.code;
  image.insert(image.end(), img_.data.begin(), img_.data.end());
  RelocationArea area;
  ASSERT_NO_FATAL_FAILURE(readRelocationArea(m, &area));
  const auto& [kinds, imports, dataRelocs, importRelocs] = area;
  EXPECT_EQ(kinds, (std::vector<int32_t>{0, 1, 4}));  // names before the relocations that use them
  EXPECT_EQ(imports, (std::vector<std::string>{"qmoDebugOutputString", "qmoDeviceExit", "qmoDeviceGetInt"}));

  // Each import's slot is an 8-byte word of the data, zero until the loader binds it.
  ASSERT_EQ(importRelocs.size(), imports.size());
  for (uint16_t n = 0; n < imports.size(); ++n) {
    SCOPED_TRACE(imports[n]);
    EXPECT_EQ(importRelocs[n].first, symbol("qmo_sdk_slot_" + imports[n]) - kLinkBase);
    EXPECT_EQ(importRelocs[n].second, n);
    EXPECT_GE(importRelocs[n].first, codeSize);
    EXPECT_EQ(u64(image, importRelocs[n].first), 0u);
  }

  // Data relocations: exactly the linker's absolute pointers, all in the data.
  std::vector<uint32_t> expected;
  for (uint64_t a : img_.elf.dataPointers) expected.push_back(uint32_t(a - kLinkBase));
  EXPECT_EQ(dataRelocs, expected);
  ASSERT_EQ(dataRelocs.size(), 2u);  // kWords
  const char* words[] = {"alpha", "beta"};
  for (size_t n = 0; n < 2; ++n) {
    EXPECT_GE(dataRelocs[n], codeSize);
    const uint64_t target = u64(image, dataRelocs[n]);
    ASSERT_GE(target, kLinkBase);
    ASSERT_LT(target - kLinkBase, image.size());
    EXPECT_STREQ(reinterpret_cast<const char*>(&image[target - kLinkBase]), words[n]);
  }
  EXPECT_EQ(dataRelocs[0], symbol("kWords") - kLinkBase);
}

INSTANTIATE_TEST_SUITE_P(Arches, PackedImage,
                         ::testing::Values(ArchCase{"x86_64", 11, "R_X86_64_64"},
                                           ArchCase{"aarch64", 15, "R_AARCH64_ABS64"}),
                         [](const auto& info) { return std::string(info.param.arch); });

// A dispatch table of GL, EGL and runtime functions, and one of the program's own from
// another file, packs on both architectures: the code takes each address PC-relative (no
// GOT), the table in data holds the same addresses, relocated by the loader, and each is
// the import stub's, which a call goes through.
class PackedDispatchTable : public ::testing::TestWithParam<ArchCase> {};

TEST_P(PackedDispatchTable, AddressesTakenInCodeAndHeldInData) {
  const std::string base = std::string("table_") + GetParam().arch;
  const std::string log = readText(path(base + ".log"));
  ASSERT_NE(log.find("exit status 0\n"), std::string::npos) << log;
  const std::string readelf = readText(path(base + ".readelf"));
  EXPECT_EQ(readelf.find(" .got"), std::string::npos) << readelf;
  EXPECT_EQ(readelf.find("GOT"), std::string::npos) << readelf;
  const ElfFacts elf = readElfFacts(path(base + ".readelf"), GetParam().abs64);
  const std::vector<std::string> pcRelative =
      std::string(GetParam().arch) == "x86_64"
          ? std::vector<std::string>{"R_X86_64_PC32"}
          : std::vector<std::string>{"R_AARCH64_ADR_PREL_PG_HI21", "R_AARCH64_ADD_ABS_LO12_NC"};
  const char* const names[] = {"glEnable", "glClear", "eglGetError", "eglSwapBuffers", "qmoDeviceYield", "tableOwn"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    size_t inCode = 0;
    for (const ElfFacts::Relocation& r : elf.relocations) {
      if (r.symbol != name || r.section.rfind(".rela.text", 0) != 0) continue;
      ++inCode;
      EXPECT_NE(std::find(pcRelative.begin(), pcRelative.end(), r.type), pcRelative.end()) << r.type;
    }
    EXPECT_GE(inCode, 1u);
  }

  const Bytes meta = readBytes(path(base + ".meta")), code = readBytes(path(base + ".code"));
  Bytes image = code;
  const Bytes data = readBytes(path(base + ".data"));
  image.insert(image.end(), data.begin(), data.end());
  RelocationArea area;
  ASSERT_NO_FATAL_FAILURE(readRelocationArea(meta, &area));
  const uint64_t table = elf.symbols.at("gInData");
  for (size_t n = 0; n < std::size(names); ++n) {
    SCOPED_TRACE(names[n]);
    // The program's own function is no import.
    EXPECT_EQ(std::find(area.imports.begin(), area.imports.end(), names[n]) != area.imports.end(), n < 5);
    const uint32_t at = uint32_t(table + 8 * n - kLinkBase);
    EXPECT_NE(std::find(area.dataRelocs.begin(), area.dataRelocs.end(), at), area.dataRelocs.end());
    EXPECT_GE(at, code.size());
    EXPECT_EQ(u64(image, at), elf.symbols.at(names[n]));  // the stub (or function), at its link address
    EXPECT_LT(elf.symbols.at(names[n]) - kLinkBase, code.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Arches, PackedDispatchTable,
                         ::testing::Values(ArchCase{"x86_64", 11, "R_X86_64_64"},
                                           ArchCase{"aarch64", 15, "R_AARCH64_ABS64"}),
                         [](const auto& info) { return std::string(info.param.arch); });

// Every entry of the export table, the runtime's, OpenGL ES's and EGL's, may be called
// through its address: a program that takes each one in code and holds each in data
// packs on both architectures, with no GOT, each address taken PC-relative.
class PackedEveryEntry : public ::testing::TestWithParam<ArchCase> {};

TEST_P(PackedEveryEntry, EachAddressIsTakenPCRelativeWithoutAGOT) {
  const std::string base = std::string("every_") + GetParam().arch;
  const std::string log = readText(path(base + ".log"));
  ASSERT_NE(log.find("exit status 0\n"), std::string::npos) << log;
  const std::string readelf = readText(path(base + ".readelf"));
  EXPECT_EQ(readelf.find(" .got"), std::string::npos);
  EXPECT_EQ(readelf.find("GOT"), std::string::npos);
  const ElfFacts elf = readElfFacts(path(base + ".readelf"), GetParam().abs64);
  // The SDK's start code also calls one of them (qmoDeviceExit): a direct call.
  const std::vector<std::string> pcRelative =
      std::string(GetParam().arch) == "x86_64"
          ? std::vector<std::string>{"R_X86_64_PC32", "R_X86_64_PLT32"}
          : std::vector<std::string>{"R_AARCH64_ADR_PREL_PG_HI21", "R_AARCH64_ADD_ABS_LO12_NC", "R_AARCH64_CALL26"};
  std::map<std::string, std::set<std::string>> inCode;  // each symbol's relocation types in code
  for (const ElfFacts::Relocation& r : elf.relocations)
    if (r.section.rfind(".rela.text", 0) == 0) inCode[r.symbol].insert(r.type);
  std::ifstream names(QUILLON_EXPORT_NAMES);
  size_t count = 0;
  for (std::string line; std::getline(names, line);) {
    std::istringstream fields(line);
    std::string name;
    if (!(fields >> name) || name[0] == '#') continue;
    ++count;
    SCOPED_TRACE(name);
    ASSERT_EQ(inCode.count(name), 1u);
    for (const std::string& type : inCode.at(name))
      EXPECT_NE(std::find(pcRelative.begin(), pcRelative.end(), type), pcRelative.end()) << type;
  }
  EXPECT_GT(count, 600u);
}

INSTANTIATE_TEST_SUITE_P(Arches, PackedEveryEntry,
                         ::testing::Values(ArchCase{"x86_64", 11, "R_X86_64_64"},
                                           ArchCase{"aarch64", 15, "R_AARCH64_ABS64"}),
                         [](const auto& info) { return std::string(info.param.arch); });

TEST(PackedSignedImage, SignatureVerifiesAndKeyBecomesTheLoaderKey) {
  const Bytes m = readBytes(path("signed.meta"));
  const Bytes code = readBytes(path("signed.code"));
  const Bytes data = readBytes(path("signed.data"));
  const uint32_t sigOff = u32(m, 32), sigSize = u32(m, 36);
  const size_t h = 48;
  EXPECT_EQ(sigSize, 140u);
  EXPECT_EQ(u32(m, h + 36), sigSize);
  EXPECT_EQ(u32(m, h + 20), sigOff - h);
  EXPECT_EQ(sigOff, u32(m, 24) + u32(m, 28));
  ASSERT_EQ(sigOff + sigSize, m.size());

  // What the loader digests: header, extended header, the relocation area's first
  // word, the code, and the data section (initialised data and zero tail); the
  // header's flag adds the offset table, the configuration text (none here) and the
  // whole relocation area.
  ASSERT_EQ(u32(m, h + 56), 1u);
  ASSERT_EQ(u32(m, 12), 0u);
  Bytes signedBytes(m.begin() + h, m.begin() + h + 64 + 8);
  signedBytes.insert(signedBytes.end(), m.begin() + u32(m, 24), m.begin() + u32(m, 24) + 4);
  signedBytes.insert(signedBytes.end(), code.begin(), code.end());
  signedBytes.insert(signedBytes.end(), data.begin(), data.end());
  signedBytes.resize(signedBytes.size() + (u32(m, h + 28) - u32(m, h + 24)), 0);
  signedBytes.insert(signedBytes.end(), m.begin(), m.begin() + 48);
  signedBytes.insert(signedBytes.end(), m.begin() + u32(m, 24), m.begin() + u32(m, 24) + u32(m, 28));
  const std::string input = path("signed.digested"), sig = path("signed.sig");
  std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(signedBytes.data()), signedBytes.size());
  std::ofstream(sig, std::ios::binary).write(reinterpret_cast<const char*>(&m[sigOff + 8]), sigSize - 12);
  const std::string cmd = std::string(QUILLON_OPENSSL) + " dgst -sha1 -verify " + path("key1024.pub") +
                          " -signature " + sig + " " + input + " >/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0);

  // The image's assembly carries the public half as the loader key.
  std::string modulus = readText(path("key1024.modulus"));  // "Modulus=HEX\n"
  modulus = modulus.substr(modulus.find('=') + 1, 256);
  std::string bytes;
  for (size_t i = 0; i < modulus.size(); i += 2) {
    bytes += std::to_string(std::stoi(modulus.substr(i, 2), nullptr, 16)) + (i + 2 < modulus.size() ? "," : "");
  }
  const std::string s = readText(path("signed.S"));
  EXPECT_NE(s.find("g_qmo_loader_key:\n  .byte " + bytes + "\n  .byte 1,0,1\n  .byte 1\n"), std::string::npos);
}

struct Refusal {
  const char* log;
  const char* message;
};

TEST(PackerRefusals, EachWithItsMessage) {
  const Refusal cases[] = {
      {"refuse_absolute.log", "qmopack: absolute relocation R_X86_64_32 in code at .text+0x"},
      {"refuse_absolute.log", "compile the program position independent (-fPIE)"},
      {"refuse_got.log",
       "qmopack: refuse_got.o: the code asks for a GOT entry for gShared (R_X86_64_GOTPCREL in .text.startup.main), "
       "and a hosted program has no GOT: reach it PC-relative (no @GOTPCREL or :got: in assembly)"},
      // The cause, not a flag the SDK gives already: on x86_64 the linker has turned the load
      // from the GOT into an absolute address in code, on arm64 it has made a GOT.
      {"refuse_default_x86_64.log",
       "qmopack: refuse_default_visibility.o: glEnable is reached through a GOT entry (R_X86_64_REX_GOTPCRELX in "
       ".text.startup.main), which a hosted program does not have, because it is declared with default visibility: "
       "compile with the SDK's flags (quillon_add_app), whose -include of visibility.h declares every function and "
       "variable hidden"},
      {"refuse_default_aarch64.log",
       "qmopack: refuse_default_visibility.o: glEnable is reached through a GOT entry (R_AARCH64_ADR_GOT_PAGE in "
       ".text.startup.main), which a hosted program does not have, because it is declared with default visibility"},
      {"refuse_narrow.log",
       "qmopack: relocation R_X86_64_32 at .data+0x0 against gBuffer is narrower than a pointer and cannot be "
       "relocated"},
      {"refuse_tls.log", "qmopack: thread-local storage (.tbss.tCount) is not supported in a hosted program"},
      {"refuse_thread_local.log",
       "qmopack: thread-local storage (.tbss.tTotal) is not supported in a hosted program"},
      {"refuse_ctor.log", "qmopack: constructors and destructors (.init_array) are not supported in a hosted program"},
      {"refuse_dtor.log", "qmopack: constructors and destructors (.fini_array) are not supported in a hosted program"},
      // C++ static objects: a constructor is one; a destructor is registered through the
      // C++ library's __cxa_atexit, which the refusal names as the static object it is.
      {"refuse_cxx_constructor.log",
       "qmopack: constructors and destructors (.init_array) are not supported in a hosted program"},
      {"refuse_cxx_destructor.log",
       "qmopack: the program has a C++ static object with a destructor, which would be registered through "
       "__cxa_atexit at the start: constructors and destructors are not supported in a hosted program (\"No "
       "constructors or destructors\" in docs/programs/rules.md); initialise the state at the start of main instead"},
      {"refuse_libc.log",
       "qmopack: the program calls strlen, a C library function: a hosted program has no C library (\"No C "
       "library\" in docs/programs/rules.md)"},
      {"refuse_libc.log", "qmopack: the program calls printf, a C library function"},
      {"refuse_libc.log", "use qmoDebugOutputString (formatting into a buffer of your own) instead"},
      {"refuse_libc.log", "qmopack: the program calls malloc, a C library function"},
      {"refuse_libc.log", "use qmoMalloc, qmoRealloc and qmoFree instead"},
      {"refuse_libc.log", "qmopack: the program calls fopen, a C library function"},
      {"refuse_libc.log", "use qmoFileOpen, qmoFileRead, qmoFileWrite, qmoFileSeek and qmoFileClose instead"},
      {"refuse_machine.log", "prog.o: built for AArch64, not x86-64"},
      {"refuse_key.log",
       "key2048.pem: the loader key must be RSA with a 1024-bit modulus and a 3-byte public exponent "
       "(this key: 2048-bit modulus, exponent 65537)"},
      {"refuse_exponent.log",
       "key1024e3.pem: the loader key must be RSA with a 1024-bit modulus and a 3-byte public exponent "
       "(this key: 1024-bit modulus, exponent 3)"},
      {"refuse_key512.log",
       "key512.pem: the loader key must be RSA with a 1024-bit modulus and a 3-byte public exponent "
       "(this key: 512-bit modulus, exponent 65537)"},
      {"refuse_exponent4.log",
       "key1024e4.pem: the loader key must be RSA with a 1024-bit modulus and a 3-byte public exponent "
       "(this key: 1024-bit modulus, exponent 16777259)"},
      {"refuse_ec.log", "keyec.pem: not an RSA private key"},
      {"refuse_public.log", "key1024.pub: not an RSA private key"},
      {"refuse_no_key.log", "prog.c: not an RSA private key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    const std::string log = readText(path(c.log));
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_NE(log.find("exit status 1\n"), std::string::npos) << log;
  }
}

}  // namespace
