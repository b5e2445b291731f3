// Images for the loader tests: the packer's output read back, placed in memory and re-signed.
#include "tests/loader/loader_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/error/error.h"
#include "core/exports/exports.h"
#include "core/loader/loader.h"
#include "core/loader/loader_platform.h"
#include "core/memory/memory.h"

namespace quillon::test {

// Reads the packer's output, lays it out in memory as one span of code, data and tail, has the
// loader load it, and works out the bytes a correct load must leave. Metadata is edited by
// appending a new relocation area or signature block and redirecting the words that point to it.
// Signing covers those words, the code and the data, so the order is edit, sign, load. The
// signature comes from the openssl command, with a key made once per process. The fixture brings
// up the memory, device and symbol table that loading and checking share.
uint32_t get32(const Bytes& b, size_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}

// The copy lets the offset be unaligned. Nothing checks the bounds, so callers make the buffer
// large enough first, as append32 does.
void put32(Bytes& b, size_t offset, uint32_t value) { std::memcpy(b.data() + offset, &value, 4); }

uint64_t get64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

namespace {

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  return Bytes(text.begin(), text.end());
}

void append32(Bytes& b, uint32_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, v);
}

void append16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

int run(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

Packed readPacked(const std::string& name) {
  const std::string base = std::string(QUILLON_LOADER_IMAGES) + "/" + name;
  return {readFile(base + ".code"), readFile(base + ".data"), readFile(base + ".meta")};
}

// Walks the area section by section: a type, a size that counts its own 8-byte header, then the
// body. The area's start is an offset into the whole metadata.
Relocations readRelocations(const Bytes& m) {
  Relocations r;
  size_t p = get32(m, 24);
  const size_t end = p + get32(m, kHeader + 16);
  while (p + 8 <= end) {
    const int32_t type = int32_t(get32(m, p)), size = int32_t(get32(m, p + 4));
    // Offset 0 stands for a type not seen yet, so the first section of each type is the one kept.
    if (type >= 0 && type < 5 && r.sectionAt[type] == 0) r.sectionAt[type] = p;
    const int32_t count = int32_t(get32(m, p + 8));
    if (type == 0) {
      size_t q = p + 10;
      // The count of names has only 16 bits, unlike the other sections' 32, so the upper half read
      // with it already belongs to the first name.
      for (int n = 0; n < int16_t(count & 0xFFFF); ++n) {
        r.imports.emplace_back(reinterpret_cast<const char*>(&m[q]));
        q += r.imports.back().size() + 1;
      }
    } else if (type == 1) {
      for (int32_t n = 0; n < count; ++n) r.dataOffsets.push_back(int32_t(get32(m, p + 12 + 4 * n)));
    } else if (type == 4) {
      for (int32_t n = 0; n < count; ++n) {
        const size_t rec = p + 12 + 6 * n;
        // The high half of the offset comes first, each half low byte first: 0x00012340 is stored
        // as 01 00 40 23.
        const uint32_t off = uint32_t(m[rec] | m[rec + 1] << 8) << 16 | uint32_t(m[rec + 2] | m[rec + 3] << 8);
        r.importSlots.emplace_back(int32_t(off), uint16_t(m[rec + 4] | m[rec + 5] << 8));
      }
    }
    // A size below 8 does not even cover the section's header; with 0 the walk would never
    // advance.
    if (size < 8) break;
    p += size_t(size);
  }
  return r;
}

// Zeros pad the section, header included, to a multiple of pad, which must not be 0. One name
// "abc" gives 2 + 4 + 8 = 14 bytes, so pad 8 adds two.
Area& Area::names(const std::vector<std::string>& names, size_t pad) {
  Bytes body;
  append16(body, uint16_t(names.size()));
  for (const auto& n : names) body.insert(body.end(), n.c_str(), n.c_str() + n.size() + 1);
  while ((body.size() + 8) % pad != 0) body.push_back(0);
  return raw(0, int32_t(body.size() + 8), body);
}

Area& Area::dataOffsets(const std::vector<int32_t>& offsets) {
  Bytes body;
  append32(body, uint32_t(offsets.size()));
  for (int32_t o : offsets) append32(body, uint32_t(o));
  return raw(1, int32_t(body.size() + 8), body);
}

// Writes the 6-byte records readRelocations takes apart. Three records make a body of 4 + 18 = 22
// bytes, padded to 24, and a section size of 32.
Area& Area::imports(int32_t type, const std::vector<std::pair<int32_t, uint16_t>>& records) {
  Bytes body;
  append32(body, uint32_t(records.size()));
  for (const auto& [offset, import] : records) {
    append16(body, uint16_t(uint32_t(offset) >> 16));
    append16(body, uint16_t(offset));
    append16(body, import);
  }
  while (body.size() % 8 != 0) body.push_back(0);
  return raw(type, int32_t(body.size() + 8), body);
}

// The size is written as given and not compared with the body, so a caller can state a length the
// body does not have.
Area& Area::raw(int32_t type, int32_t size, const Bytes& body) {
  append32(bytes_, uint32_t(type));
  append32(bytes_, uint32_t(size));
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  return *this;
}

MemoryImage::MemoryImage(const Packed& packed) : meta(packed.meta) {
  codeSize_ = uint32_t(packed.code.size());
  spanSize_ = packed.totalSize();
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with pages of 4096 bytes, a span of 5000 maps 8192.
  mapped_ = uint32_t((spanSize_ + page - 1) / page * page);
  void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) std::abort();
  span_ = static_cast<uint8_t*>(p);
  std::memcpy(span_, packed.code.data(), packed.code.size());
  std::memcpy(span_ + codeSize_, packed.data.data(), packed.data.size());
  // A fresh mapping is already zero, so without this filling expectLoaded could not tell whether
  // the loader cleared the tail.
  std::memset(span_ + packed.loadSize(), 0xA5, spanSize_ - packed.loadSize());
}

MemoryImage::~MemoryImage() { munmap(span_, mapped_); }

// Appends the area at the next multiple of 8 and leaves the old one in place, unreferenced. The
// words hold offsets from the start of the metadata, the header fields offsets from kHeader.
void MemoryImage::setRelocationArea(const Bytes& area) {
  meta.resize((meta.size() + 7) / 8 * 8);
  const uint32_t at = uint32_t(meta.size());
  meta.insert(meta.end(), area.begin(), area.end());
  setWord(QMO_META_RELOC, int32_t(at));
  setWord(QMO_META_RELOC_SIZE, int32_t(area.size()));
  setHeader(12, at - kHeader);
  setHeader(16, uint32_t(area.size()));
}

// The block starts with its own length; sign puts the 128 signature bytes at offset 8, and the
// last 4 stay zero.
size_t MemoryImage::addSignatureBlock() {
  const size_t at = meta.size();
  meta.resize(at + 140);
  put32(meta, at, 140);
  setWord(QMO_META_SIGNATURE, int32_t(at));
  setWord(QMO_META_SIGNATURE_SIZE, 140);
  setHeader(20, uint32_t(at - kHeader));
  setHeader(36, 140);
  return at;
}

NyQMO* MemoryImage::load(uint8_t relocate, uint8_t* dataAt) {
  // Filled in anew for each load, since editing the metadata can move its buffer.
  placement_ = {span_,      dataAt != nullptr ? dataAt : data(), dataSectionSize(), meta.data(), uint32_t(meta.size()),
                protectCode, codeSize_};
  qmoLoaderUseImage_platform(&placement_);
  NyQMO* qmo = NyQMORead(nullptr, nullptr, nullptr, relocate);
  qmoLoaderUseImage_platform(nullptr);
  return qmo;
}

// Gives the permission letters, such as "r-xp", of the mapping that holds the address, or an empty
// string if none does. A mapping's end address is outside it.
std::string permissionsAt(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto a = reinterpret_cast<uintptr_t>(address);
  for (std::string line; std::getline(maps, line);) {
    unsigned long long from = 0, to = 0;
    char perms[8] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %7s", &from, &to, perms) == 3 && a >= from && a < to) return perms;
  }
  return "";
}

// Gathers the signed bytes in the order they are hashed. Code and data come from the span, which a
// load rewrites, so this must run before it.
Bytes coveredBytes(const MemoryImage& image) {
  const Bytes& m = image.meta;
  auto take = [&](Bytes& out, size_t at, size_t n) { out.insert(out.end(), m.begin() + at, m.begin() + at + n); };
  Bytes out;
  take(out, size_t(image.word(QMO_META_HEADER)), 64);
  const uint32_t version = image.header(4), ext = uint32_t(image.word(QMO_META_EXT_HEADER));
  uint32_t codeSize = 0;
  // True from version 4.10 on: 0x040A00 has major 4 and minor 10. For older versions codeSize
  // stays 0 and no code is covered.
  if ((version >> 16 & 0xFF) > 4 || ((version >> 16 & 0xFF) == 4 && (version >> 8 & 0xFF) >= 10)) {
    take(out, ext, 4);
    if (get32(m, ext) >= 5) {
      take(out, ext + 4, 4);
      codeSize = get32(m, ext + 4);
    }
  }
  take(out, size_t(image.word(QMO_META_RELOC)), 4);
  out.insert(out.end(), image.code(), image.code() + codeSize);
  out.insert(out.end(), image.data(), image.data() + image.dataSectionSize());
  if (image.header(56) & QMO_HEADER_FLAG_SIGNED_META) {
    take(out, 0, 48);
    take(out, size_t(image.word(QMO_META_CONFIG)), size_t(image.word(QMO_META_CONFIG_SIZE)));
    take(out, size_t(image.word(QMO_META_RELOC)), image.header(16));
  }
  return out;
}

qmoLoaderKey keyFromModulusFile(const std::string& path) {
  const Bytes text = readFile(path);  // "Modulus=HEX\n"
  const std::string s(text.begin(), text.end());
  const std::string hex = s.substr(s.find('=') + 1, 256);
  qmoLoaderKey key{};
  // Two hex digits make a byte, in openssl's order, most significant first. An empty file ends in
  // an exception from stoi, not in a zero key.
  for (size_t i = 0; i < 128; ++i) key.modulus[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  key.exponent[0] = 1;  // 65537, openssl's default
  key.exponent[2] = 1;
  key.marker = 1;
  return key;
}

const RunTimeKey& RunTimeKey::get() {
  static const RunTimeKey key;
  return key;
}

// The process id in the directory's name keeps test programs running at once apart. A 1024-bit key
// gives the 128-byte modulus and signature expected elsewhere.
RunTimeKey::RunTimeKey() {
  dir_ = ::testing::TempDir() + "quillon_loader_" + std::to_string(getpid());
  const std::string ssl = QUILLON_OPENSSL;
  EXPECT_EQ(run("mkdir -p " + dir_), 0);
  EXPECT_EQ(run(ssl + " genrsa -out " + dir_ + "/key.pem 1024 2>/dev/null"), 0);
  EXPECT_EQ(run(ssl + " rsa -in " + dir_ + "/key.pem -noout -modulus > " + dir_ + "/key.modulus"), 0);
  key_ = keyFromModulusFile(dir_ + "/key.modulus");
}

void RunTimeKey::sign(MemoryImage& image) const {
  const Bytes covered = coveredBytes(image);
  const std::string input = dir_ + "/covered", sig = dir_ + "/sig";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char*>(covered.data()), std::streamsize(covered.size()));
  ASSERT_EQ(run(std::string(QUILLON_OPENSSL) + " dgst -sha1 -sign " + dir_ + "/key.pem -out " + sig + " " + input), 0);
  const Bytes signature = readFile(sig);
  ASSERT_EQ(signature.size(), 128u);
  std::memcpy(image.meta.data() + image.word(QMO_META_SIGNATURE) + 8, signature.data(), 128);
}

void LoaderFixture::SetUp() {
  DeviceFixture::SetUp();
  ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CRYPTO), QMO_SUCCESS);
  qmoInitGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
  // The symbol table lives inside the exec globals, so it is filled only after they are
  // initialised.
  ASSERT_EQ(qmoGetSymbolsInfo(&g_qmoExecGlobals.symbols), QMO_SUCCESS);
  g_qmoDeviceGlobals.fpuOverride = 1;  // as SysOverrideVfp: this device has a floating-point unit
  g_qmoDeviceGlobals.imageVersionMajor = 0;
  g_qmoDeviceGlobals.imageVersionMinor = 0;
}

void LoaderFixture::TearDown() {
  // Images go first, while the symbol table and the memory manager still stand.
  for (NyQMO* qmo : loaded_) NyQMOFree(qmo);
  qmoLoaderUseImage_platform(nullptr);
  qmoLoaderUseKey_platform(nullptr);
  qmoFreeSymbolsInfo(&g_qmoExecGlobals.symbols);
  qmoFreeGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
  qmoMemoryFinalise();
  DeviceFixture::TearDown();
}

int32_t exportIndex(const std::string& name) {
  for (int32_t i = 0; i < QMO_EXPORT_COUNT; ++i) {
    if (name == g_qmoExportEntries[i].name) return i;
  }
  return -1;
}

void expectLoaded(const uint8_t* code, const Packed& packed) {
  const Relocations r = readRelocations(packed.meta);
  const qmoSymbolsInfo& table = g_qmoExecGlobals.symbols;
  Bytes expected = packed.code;
  expected.insert(expected.end(), packed.data.begin(), packed.data.end());
  // How far the image lies from its link address. Unsigned wrap-around makes the addition right
  // for a lower address too.
  const uint64_t delta = reinterpret_cast<uint64_t>(code) - kLinkBase;
  ASSERT_FALSE(r.dataOffsets.empty());
  for (int32_t off : r.dataOffsets) {
    ASSERT_GE(off, int32_t(packed.code.size()));
    // Offsets count from the start of the code, so the first data byte is at code.size(). The slot
    // holds a link-time address, moved by the same distance as the image.
    const uint64_t moved = get64(&expected[size_t(off)]) + delta;
    std::memcpy(&expected[size_t(off)], &moved, 8);
  }
  ASSERT_EQ(r.importSlots.size(), r.imports.size());
  for (const auto& [off, n] : r.importSlots) {
    const int32_t index = exportIndex(r.imports[n]);
    ASSERT_GE(index, 0) << r.imports[n];
    const auto fn = reinterpret_cast<uint64_t>(table.functions[index]);
    std::memcpy(&expected[size_t(off)], &fn, 8);
    if (table.functions != table.plainFunctions) {
      EXPECT_NE(table.functions[index], table.plainFunctions[index]) << r.imports[n] << " is bound to a veneer";
    }
  }
  // Comparing the whole image also catches a write outside the listed slots.
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(code[i], expected[i]) << "image byte " << i;
  }
  for (size_t i = expected.size(); i < packed.totalSize(); ++i) ASSERT_EQ(code[i], 0) << "tail byte " << i;
}

}  // namespace quillon::test
