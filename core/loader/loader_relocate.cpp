// The relocation walk: data pointers moved to the load address, imports bound to
// the export table by name, and the list of imports the export table lacks.
#include <cstring>

#include "base/ny/ny.h"
#include "core/debug/debug.h"
#include "core/exports/exports.h"
#include "core/loader/loader.h"
#include "core/loader/loader_internal.h"
#include "core/loader/qmo_image.h"
#include "core/memory/memory.h"

namespace {

using quillon::loader::badData;
using quillon::loader::readI32;
using quillon::loader::readU16;

// Fixes up a loaded image by walking its relocation area section by section. NyQMORelocate64 first
// builds a hash table over the exports, then hands each section to a handler by its type: the
// import names are read and hashed, data pointers are shifted, and import records are checked or
// bound. The handlers share the import list and hash table held in the NyQMO object, so the import
// section has to come before the records that refer to it. Missing imports are gathered and
// reported together instead of stopping at the first.
constexpr uint32_t kMissingListSize = 1024;
// Once the text is longer than this, no further name is appended, though missing names are still
// counted.
constexpr uint32_t kMissingListFull = 896;

// A section of the relocation area: {i32 type, i32 size including this head, body};
// its size has been checked against the area.
struct Section {
  const uint8_t* start;
  int32_t size;

  const uint8_t* body() const noexcept { return start + 8; }
  int64_t bodySize() const noexcept { return int64_t(size) - 8; }
  const uint8_t* end() const noexcept { return start + size; }
};

// Reads the size without checking it; NyQMORelocate64 checks it before the section reaches a
// handler.
Section sectionAt(const uint8_t* start) noexcept { return {start, readI32(start + 4)}; }

// The record count of a section of fixed-size records, or -1 when it does not fit.
int32_t recordCount(const Section& s, int64_t recordSize) noexcept {
  if (s.bodySize() < 4) return -1;
  const int32_t count = readI32(s.body());
  // The four bytes of the count come off the body first. A section of 32 bytes has a body of 24,
  // leaving 20 for records, so 3 records of 6 bytes fit and a count of 4 is refused. The product
  // is 64-bit so that a large count cannot wrap.
  if (count < 0 || int64_t(count) * recordSize > s.bodySize() - 4) return -1;
  return count;
}

// A 64-bit word of the image to write: it must lie within the total size.
uint8_t* imageWord(NyQMO* qmo, int32_t offset) noexcept {
  // All eight bytes must fit: with a total size of 0x5800, offset 0x57F8 is the last one accepted.
  if (offset < 0 || int64_t(offset) + 8 > int64_t(qmo->header.totalSize)) return nullptr;
  return qmo->code + offset;
}

// The n-th name of the import list (checked when the list was built).
const char* importName(const NyQMO* qmo, int32_t n) noexcept {
  const char* p = qmo->importNames;
  // Names have no index, so each lookup walks from the first one; n must be below the import
  // count.
  for (int32_t i = 0; i < n; ++i) p += NyStrlen(p) + 1;
  return p;
}

// The export whose hash and whole name match; -1 when none does.
int32_t findExport(NyQMO* qmo, uint32_t hash, const char* name) noexcept {
  const qmoSymbolsInfo& table = g_qmoExecGlobals.symbols;
  if (qmo->hashTable == nullptr) return -1;
  for (const NyQMOHashNode* n = qmo->hashTable->buckets[hash & (QMO_EXPORT_HASH_BUCKETS - 1)]; n; n = n->next) {
    // Different names can share a bucket or even a hash, so the name decides. The index is also
    // held below the size of the entry table before that table is read.
    if (table.hashes[n->index] == hash && n->index < QMO_EXPORT_COUNT &&
        NyStrcmp(g_qmoExportEntries[n->index].name, name) == 0)
      return n->index;
  }
  return -1;
}

// The imports the export table lacks: each name once, the list text bounded.
class MissingImports {
 public:
  explicit MissingImports(const NyQMO* qmo) noexcept : qmo_(qmo) {}
  ~MissingImports() {
    qmoFreeOS(list_);
    qmoFreeOS(counted_);
  }
  MissingImports(const MissingImports&) = delete;
  MissingImports& operator=(const MissingImports&) = delete;

  // False when the list cannot be had.
  bool add(int32_t import) noexcept {
    // Both buffers are made on the first missing import, so an image with none allocates nothing.
    // If just one of them can be had, the destructor still frees it.
    if (list_ == nullptr) {
      list_ = static_cast<char*>(qmoMallocOS(kMissingListSize, 0));
      counted_ = static_cast<uint8_t*>(qmoMallocOS(size_t(qmo_->importCount), 0));
      if (list_ == nullptr || counted_ == nullptr) return false;
      list_[0] = '\0';
      std::memset(counted_, 0, size_t(qmo_->importCount));
    }
    // Many records can refer to the same import; it is counted once.
    if (counted_[import]) return true;
    const char* name = importName(qmo_, import);
    const char* other = qmo_->importNames;
    // The import list may hold the same name at two indexes. If the name was already counted under
    // another index, this one is only marked, so the name is listed once.
    for (int32_t i = 0; i < qmo_->importCount; other += NyStrlen(other) + 1, ++i) {
      if (counted_[i] && NyStrcmp(other, name) == 0) {
        counted_[import] = 1;
        return true;
      }
    }
    counted_[import] = 1;
    ++count_;
    const uint64_t used = NyStrlen(list_), length = NyStrlen(name);
    // Leaves room for the newline and the terminator: with 896 characters used, a name of 126
    // still fits and one of 127 is left out.
    if (used <= kMissingListFull && used + length + 1 < kMissingListSize) {
      NyStrlcat(list_, name, kMissingListSize);
      NyStrlcat(list_, "\n", kMissingListSize);
    }
    return true;
  }

  // 0 when nothing is missing.
  int32_t report() const noexcept {
    if (count_ == 0) return 0;
    // The bare count is shown only when not one of the missing names fitted into the list.
    if (list_ != nullptr && list_[0] != '\0') {
      NyDebugErrorShow("Error loading qmo!\n Functions required by game but not defined in loader:\n%s", list_);
    } else {
      NyDebugErrorShow("Error loading qmo!\n %d functions required by game but not defined in loader\n", count_);
    }
    return 1;
  }

 private:
  const NyQMO* qmo_;
  char* list_ = nullptr;
  uint8_t* counted_ = nullptr;  // one byte per import
  int32_t count_ = 0;
};

bool relocateData(NyQMO* qmo, const Section& s) noexcept {
  const int32_t count = recordCount(s, 4);
  if (count < 0) return badData();
  // Distance from the link base to the real address. With base 0x10000 and code at 0x7f0000000000,
  // a stored 0x13000 becomes 0x7f0000003000. The arithmetic is unsigned, so code placed below its
  // base works too.
  const uint64_t delta = reinterpret_cast<uint64_t>(qmo->code) - qmo->header.linkBase;
  const int32_t codeSize = int32_t(qmo->ext.codeSize);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t offset = readI32(s.body() + 4 + 4 * int64_t(i));
    // When the code size is known, entries that fall inside the code are passed over and only data
    // words change. Without it, every entry is applied.
    if (codeSize != 0 && offset < codeSize) continue;
    uint8_t* word = imageWord(qmo, offset);
    if (word == nullptr) return badData();
    uint64_t value;
    // Copied through memcpy because nothing requires the offset to be a multiple of eight.
    std::memcpy(&value, word, 8);
    value += delta;
    std::memcpy(word, &value, 8);
  }
  return true;
}

bool readImports(NyQMO* qmo, const Section& s) noexcept {
  if (s.bodySize() < 2) return badData();
  const int16_t count = int16_t(readU16(s.body()));
  if (count < 0) return badData();
  // A later import section replaces the earlier list instead of adding to it.
  qmoFreeOS(qmo->importHashes);
  // Stays 0 until the new list is complete, so a failure part-way leaves no count that refers to
  // unfilled hashes.
  qmo->importCount = 0;
  // At least one element is requested, so an empty list never asks for zero bytes.
  qmo->importHashes = static_cast<uint32_t*>(qmoMallocOS(sizeof(uint32_t) * (count > 0 ? count : 1), 0));
  if (qmo->importHashes == nullptr) return false;
  if (NyQMOBuildHashList(qmo, s.start, qmo->importHashes) != 0) return false;
  qmo->importCount = count;
  return true;
}

}  // namespace

extern "C" {

// All nodes sit in one array and are linked into buckets by index, so freeing takes two calls.
// With no exports the table is still made, with every bucket empty.
int32_t NyQMOBuildHashtable(NyQMO* qmo) noexcept {
  const qmoSymbolsInfo& table = g_qmoExecGlobals.symbols;
  const int32_t count = table.hashes != nullptr && table.count > 0 ? table.count : 0;
  auto* t = static_cast<NyQMOHashTable*>(qmoMallocOS(sizeof(NyQMOHashTable), 0));
  if (t == nullptr) return 1;
  std::memset(t, 0, sizeof *t);
  t->nodes = static_cast<NyQMOHashNode*>(qmoMallocOS(sizeof(NyQMOHashNode) * size_t(count > 0 ? count : 1), 0));
  if (t->nodes == nullptr) {
    qmoFreeOS(t);
    return 1;
  }
  for (int32_t i = 0; i < count; ++i) {
    NyQMOHashNode*& bucket = t->buckets[table.hashes[i] & (QMO_EXPORT_HASH_BUCKETS - 1)];
    // The reference still holds the old head of the chain here, so the new node goes in front. Of
    // two exports with the same hash, the later one is therefore met first.
    t->nodes[i] = {bucket, uint16_t(i)};
    bucket = &t->nodes[i];
  }
  qmo->hashTable = t;
  return 0;
}

// The caller must have checked that the section holds the count, that the count is not negative,
// and that out has room for it. importNames points into the section itself, so that memory must
// stay in place while the names are used.
int32_t NyQMOBuildHashList(NyQMO* qmo, const uint8_t* section, uint32_t* out) noexcept {
  const Section s = sectionAt(section);
  const int16_t count = int16_t(readU16(s.body()));
  const char* p = reinterpret_cast<const char*>(s.body() + 2);
  qmo->importNames = p;
  for (int16_t i = 0; i < count; ++i) {
    // The search stops at the end of the section, so a list with fewer names than its count fails
    // here instead of running into the next section.
    const auto* terminator =
        static_cast<const char*>(std::memchr(p, 0, size_t(s.end() - reinterpret_cast<const uint8_t*>(p))));
    if (terminator == nullptr) {
      NyDebugErrorShow("Symbol table error");
      return 1;
    }
    out[i] = qmoNameHashExact(p);
    p = terminator + 1;
  }
  return 0;
}

// Compares hashes only and returns the first match in the chain; findExport also compares the
// names.
int32_t NyQMOGetSymbolFromHash(NyQMO* qmo, uint32_t hash) noexcept {
  if (qmo->hashTable == nullptr) return -1;
  for (const NyQMOHashNode* n = qmo->hashTable->buckets[hash & (QMO_EXPORT_HASH_BUCKETS - 1)]; n; n = n->next) {
    if (g_qmoExecGlobals.symbols.hashes[n->index] == hash) return n->index;
  }
  return -1;
}

int32_t NyQMODoExternalRelocs64(NyQMO* qmo, const uint8_t* section, uint32_t* importHashes, const char* importNames,
                                bool apply) noexcept {
  const Section s = sectionAt(section);
  const int32_t count = recordCount(s, 6);
  // Null lists are acceptable only when there are no records to resolve.
  if (count < 0 || (count > 0 && (importHashes == nullptr || importNames == nullptr))) return badData(), 1;
  MissingImports missing(qmo);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* r = s.body() + 4 + 6 * int64_t(i);
    // The offset is stored as two 16-bit halves, high half first: 0x0001 and 0x2340 make 0x12340.
    const int32_t offset = int32_t(uint32_t(readU16(r)) << 16 | readU16(r + 2));
    const uint16_t import = readU16(r + 4);
    if (import >= qmo->importCount) return badData(), 1;
    const int32_t index = findExport(qmo, importHashes[import], importName(qmo, import));
    // The loop goes on after a missing import, so that the report can name the others as well.
    if (index < 0) {
      if (!missing.add(import)) return 1;
      continue;
    }
    // A checking pass only proves that the import resolves; the offset is tested just when it is
    // about to be written.
    if (!apply) continue;
    uint8_t* word = imageWord(qmo, offset);
    if (word == nullptr) return badData(), 1;
    const auto fn = reinterpret_cast<uint64_t>(g_qmoExecGlobals.symbols.functions[index]);
    std::memcpy(word, &fn, 8);
  }
  // Imports that did resolve may already have been written when this returns 1, so the image must
  // not be run after a failure.
  return missing.report();
}

int32_t NyQMORelocate64(NyQMO* qmo) noexcept {
  // Built even when there is nothing to relocate, since NyQMOGetSymbolFromHash searches the same
  // table.
  if (NyQMOBuildHashtable(qmo) != 0) return 1;
  if (int32_t(qmo->header.relocSize) < 1) return 0;
  const uint8_t* p = qmo->relocArea;
  const uint8_t* end = p + qmo->header.relocSize;
  bool ok = true;
  while (ok && p < end) {
    if (end - p < 8) return badData(), 1;
    const Section s = sectionAt(p);
    // A size of at least 8 keeps the walk moving forward, and one within the remaining bytes keeps
    // the handlers inside the area. The import hashes are not freed on this early return; the
    // failure path of NyQMORead releases them.
    if (s.size < 8 || s.size > end - p) return badData(), 1;
    switch (readI32(p)) {
      case 0:
        ok = readImports(qmo, s);
        break;
      case 1:
        ok = relocateData(qmo, s);
        break;
      // Types 2 and 4 hold the same kind of records: 2 only checks that the imports exist, 4 also
      // writes the function addresses.
      case 2:
        ok = NyQMODoExternalRelocs64(qmo, p, qmo->importHashes, qmo->importNames, false) == 0;
        break;
      case 4:
        ok = NyQMODoExternalRelocs64(qmo, p, qmo->importHashes, qmo->importNames, true) == 0;
        break;
      default:
        NyDebugErrorShow("Unknown section type %d", readI32(p));
        ok = false;
    }
    p += s.size;
  }
  // The import list is of no use once the imports are bound.
  qmoFreeOS(qmo->importHashes);
  qmo->importHashes = nullptr;
  qmo->importNames = nullptr;
  qmo->importCount = 0;
  return ok ? 0 : 1;
}

}  // extern "C"
