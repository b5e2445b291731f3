// Images for the loader tests: the packer's output read back, placed in memory and
// changed field by field; the loader's fixture; signing with a key made at run time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/loader/loader_platform.h"
#include "core/loader/qmo_image.h"
#include "tests/support/runtime_fixture.h"

namespace quillon::test {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kLinkBase = 0x10000;
inline constexpr size_t kHeader = 48;  // where the packer puts the header

uint32_t get32(const Bytes& b, size_t offset);
void put32(Bytes& b, size_t offset, uint32_t value);
uint64_t get64(const uint8_t* p);

// What the packer wrote for one program: prog_<arch> or signed.
struct Packed {
  Bytes code, data, meta;
  uint32_t loadSize() const { return get32(meta, kHeader + 24); }
  uint32_t totalSize() const { return get32(meta, kHeader + 28); }
};
Packed readPacked(const std::string& name);

// The relocation area of a metadata block, read section by section.
struct Relocations {
  std::vector<std::string> imports;
  std::vector<int32_t> dataOffsets;
  std::vector<std::pair<int32_t, uint16_t>> importSlots;  // {offset, import}
  size_t sectionAt[5] = {0, 0, 0, 0, 0};                  // meta offset of the first section of each type
};
Relocations readRelocations(const Bytes& meta);

// A relocation area built section by section.
class Area {
 public:
  Area& names(const std::vector<std::string>& names, size_t pad = 8);
  Area& dataOffsets(const std::vector<int32_t>& offsets);
  Area& imports(int32_t type, const std::vector<std::pair<int32_t, uint16_t>>& records);
  Area& raw(int32_t type, int32_t size, const Bytes& body);
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// An image placed in memory: code, data and tail in one mapping (the tail filled with
// a pattern, so that the zero fill shows), the metadata block in a vector.
class MemoryImage {
 public:
  explicit MemoryImage(const Packed& packed);
  ~MemoryImage();
  MemoryImage(const MemoryImage&) = delete;
  MemoryImage& operator=(const MemoryImage&) = delete;

  uint8_t* code() const { return span_; }
  uint32_t codeSize() const { return codeSize_; }
  uint8_t* data() const { return span_ + codeSize_; }
  uint32_t dataSectionSize() const { return spanSize_ - codeSize_; }
  uint32_t spanSize() const { return spanSize_; }

  uint32_t header(size_t field) const { return get32(meta, kHeader + field); }
  void setHeader(size_t field, uint32_t value) { put32(meta, kHeader + field, value); }
  int32_t word(int n) const { return int32_t(get32(meta, 4 * n)); }
  void setWord(int n, int32_t value) { put32(meta, 4 * n, uint32_t(value)); }
  // The tail as deployed: zero.
  void clearTail() { std::memset(span_ + header(24), 0, spanSize_ - header(24)); }
  // Appends the area to the block and points the table and the header at it.
  void setRelocationArea(const Bytes& area);
  // Appends a signature block of the loader's shape (unsigned) and points at it.
  size_t addSignatureBlock();

  // Loads it through the loader; the record, or null.
  NyQMO* load(uint8_t relocate = 1, uint8_t* dataAt = nullptr);

  Bytes meta;
  bool protectCode = false;

 private:
  uint8_t* span_ = nullptr;
  uint32_t codeSize_ = 0, spanSize_ = 0, mapped_ = 0;
  qmoLoaderImage placement_{};
};

// The bytes the loader digests for an image in memory, in its order.
Bytes coveredBytes(const MemoryImage& image);

// An RSA key of the loader key's shape, made with openssl once per process.
class RunTimeKey {
 public:
  static const RunTimeKey& get();
  const qmoLoaderKey& key() const { return key_; }
  // Signs what the loader digests and writes the signature into the image's block.
  void sign(MemoryImage& image) const;

 private:
  RunTimeKey();
  std::string dir_;
  qmoLoaderKey key_{};
};
qmoLoaderKey keyFromModulusFile(const std::string& path);

// Device layer, loader heap, crypto and the export table in the execution globals.
class LoaderFixture : public DeviceFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Frees the record at the end of the test.
  NyQMO* keep(NyQMO* qmo) {
    if (qmo != nullptr) loaded_.push_back(qmo);
    return qmo;
  }
  std::vector<NyQMO*> loaded_;
};

int32_t exportIndex(const std::string& name);

// The permissions of the mapping that holds the address, as /proc/self/maps shows them.
std::string permissionsAt(const void* address);

// The image as the loader must leave it: code as packed, data pointers moved,
// import slots holding the export table's functions, the tail zero.
void expectLoaded(const uint8_t* code, const Packed& packed);

}  // namespace quillon::test
