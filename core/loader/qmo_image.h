// The hosted image: its format (metadata offset table, header, extended header, the
// image record and the export hash table), the loader key, the compatibility table,
// and the reading, relocation and binding of an image.
#pragma once

#include <cstddef>
#include <cstdint>

struct qmoSHA1;

inline constexpr uint32_t QMO_LOADER_VERSION_MAJOR = 4;
inline constexpr uint32_t QMO_LOADER_VERSION_MINOR = 40;
inline constexpr uint32_t QMO_LOADER_VERSION_REVISION = 0;

// The offset table at the start of the metadata block: twelve signed words.
enum qmoMetaWord : uint32_t {
  QMO_META_HEADER = 0,
  QMO_META_EXT_HEADER = 1,
  QMO_META_CONFIG = 2,
  QMO_META_CONFIG_SIZE = 3,
  QMO_META_RELOC = 6,
  QMO_META_RELOC_SIZE = 7,
  QMO_META_SIGNATURE = 8,
  QMO_META_SIGNATURE_SIZE = 9,
  QMO_META_WORDS = 12,
};
inline constexpr uint32_t QMO_META_TABLE_SIZE = 4 * QMO_META_WORDS;

// Bit of the header's flags word: the signature covers the metadata block too
// (offset table, configuration text, whole relocation area).
inline constexpr uint32_t QMO_HEADER_FLAG_SIGNED_META = 1u;

struct NyQMOHeader {
  char magic[4];  // "ZQMV"
  uint32_t version;
  uint8_t marker;  // 0x1A
  uint8_t zero;
  uint8_t architecture;
  uint8_t fpu;
  uint32_t relocOffset;
  uint32_t relocSize;
  uint32_t signatureOffset;
  uint32_t loadSize;
  uint32_t totalSize;
  uint32_t unused;
  uint32_t signatureSize;  // 0 or 0xFFFFFFFF: none
  int32_t entryOffset;
  uint32_t configOffset;
  uint32_t configSize;
  uint32_t linkBase;
  uint32_t flags;
  uint32_t reserved;
};
static_assert(offsetof(NyQMOHeader, version) == 4 && offsetof(NyQMOHeader, architecture) == 10);
static_assert(offsetof(NyQMOHeader, fpu) == 11 && offsetof(NyQMOHeader, relocSize) == 16);
static_assert(offsetof(NyQMOHeader, loadSize) == 24 && offsetof(NyQMOHeader, totalSize) == 28);
static_assert(offsetof(NyQMOHeader, signatureSize) == 36 && offsetof(NyQMOHeader, entryOffset) == 40);
static_assert(offsetof(NyQMOHeader, linkBase) == 52 && offsetof(NyQMOHeader, flags) == 56);
static_assert(sizeof(NyQMOHeader) == 64);

struct NyQMOExtHeader {
  uint32_t level;     // kept as 12 when the image says 13 or more
  uint32_t codeSize;  // 0: the image has none
  uint32_t zero;
};
static_assert(offsetof(NyQMOExtHeader, codeSize) == 4 && sizeof(NyQMOExtHeader) == 12);

inline constexpr uint32_t QMO_EXPORT_HASH_BUCKETS = 1024;

struct NyQMOHashNode {
  NyQMOHashNode* next;
  uint16_t index;
};
static_assert(offsetof(NyQMOHashNode, index) == 8 && sizeof(NyQMOHashNode) == 16);

// The bucket array, with room for the node array's pointer behind the buckets.
struct NyQMOHashTable {
  NyQMOHashNode* buckets[QMO_EXPORT_HASH_BUCKETS];
  NyQMOHashNode* nodes;
};
static_assert(offsetof(NyQMOHashTable, nodes) == 8 * QMO_EXPORT_HASH_BUCKETS);

using NyQMOReadFn = int32_t (*)(void* buffer, int32_t size, void* user);

// The image record: loader heap, zero-filled, kept until the loader heap is freed.
struct NyQMO {
  char name[128];
  NyQMOReadFn read;
  void* user;
  NyQMOHeader header;
  NyQMOExtHeader ext;
  const uint8_t* relocArea;
  uint8_t* code;
  uint32_t programSize;
  uint8_t* data;
  uint32_t dataSize;
  uint8_t* signature;
  NyQMOHashTable* hashTable;
  qmoSHA1* sha1;
  uint8_t hashing;
  // The import list of the relocation walk (type-0 section).
  int32_t importCount;
  uint32_t* importHashes;
  const char* importNames;
};
static_assert(offsetof(NyQMO, read) == 128 && offsetof(NyQMO, user) == 136);
static_assert(offsetof(NyQMO, header) == 144 && offsetof(NyQMO, ext) == 208);
static_assert(offsetof(NyQMO, relocArea) == 224 && offsetof(NyQMO, code) == 232);
static_assert(offsetof(NyQMO, programSize) == 240 && offsetof(NyQMO, data) == 248);
static_assert(offsetof(NyQMO, dataSize) == 256 && offsetof(NyQMO, signature) == 264);
static_assert(offsetof(NyQMO, hashTable) == 272 && offsetof(NyQMO, sha1) == 280);
static_assert(offsetof(NyQMO, hashing) == 288 && offsetof(NyQMO, importCount) == 292);
static_assert(offsetof(NyQMO, importHashes) == 296 && offsetof(NyQMO, importNames) == 304);
static_assert(sizeof(NyQMO) == 312);

// The first code word of a host that has no program placed; the run sequence tests it
// before entering anything.
inline constexpr uint32_t QMO_NO_PROGRAM_MARKER = 0x01234567u;

// The loader public key as deployed: modulus, public exponent, active marker.
inline constexpr uint32_t QMO_LOADER_KEY_MODULUS_SIZE = 128;
inline constexpr uint32_t QMO_LOADER_KEY_EXPONENT_SIZE = 3;
inline constexpr uint8_t QMO_LOADER_KEY_INACTIVE = 0xFF;
struct qmoLoaderKey {
  uint8_t modulus[QMO_LOADER_KEY_MODULUS_SIZE];
  uint8_t exponent[QMO_LOADER_KEY_EXPONENT_SIZE];
  uint8_t marker;
};
static_assert(offsetof(qmoLoaderKey, exponent) == 128 && offsetof(qmoLoaderKey, marker) == 131);
static_assert(sizeof(qmoLoaderKey) == 132);

// [program architecture][device architecture]: 1 when the program runs on the device.
inline constexpr int32_t QMO_ARCH_COUNT = 17;
extern const uint8_t qmoArchCompatibility[QMO_ARCH_COUNT][QMO_ARCH_COUNT];

extern "C" {

extern const qmoLoaderKey g_qmo_loader_key;

NyQMO* NyQMORead(const char* name, NyQMOReadFn read, void* user, uint8_t relocate) noexcept;
int32_t NyQMOLoadCode(NyQMO* qmo) noexcept;
int32_t NyQMORelocate64(NyQMO* qmo) noexcept;
int32_t NyQMOBuildHashtable(NyQMO* qmo) noexcept;
int32_t NyQMOBuildHashList(NyQMO* qmo, const uint8_t* section, uint32_t* out) noexcept;
int32_t NyQMOGetSymbolFromHash(NyQMO* qmo, uint32_t hash) noexcept;
int32_t NyQMODoExternalRelocs64(NyQMO* qmo, const uint8_t* section, uint32_t* importHashes, const char* importNames,
                                bool apply) noexcept;
// Frees what a loaded record holds from the OS allocator (export hash table, import
// list) and the record itself.
void NyQMOFree(NyQMO* qmo) noexcept;

// True when the code at this address is the marker block of a host with no program.
bool qmoLoaderNoProgram(const void* code) noexcept;

int32_t qmoExecCheckCompat(uint8_t revision) noexcept;

const uint8_t* qmoLoaderKeyGetModulus() noexcept;
uint32_t qmoLoaderKeyGetModulusLength() noexcept;
const uint8_t* qmoLoaderKeyGetExponent() noexcept;
uint32_t qmoLoaderKeyGetExponentLength() noexcept;
bool qmoLoaderKeyIsActive() noexcept;

}  // extern "C"
