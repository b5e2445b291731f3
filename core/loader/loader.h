// The hosted-image loader: finds the hosted program in the executable's reserved
// sections, checks its header, version and optional signature, relocates its data
// pointers, binds its imports to the export table and zero-fills its tail. Also the
// execution globals the loader fills and the compatibility check of the program's
// recorded version, architecture and FPU need.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/exports/exports.h"
#include "core/types/types.h"

struct qmoSHA1;
struct qmoFibre;
struct qmoFile;

// ---------------------------------------------------------------------------
// Image format.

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

// ---------------------------------------------------------------------------
// Execution globals (globals number 1).

inline constexpr int32_t QMO_EXEC_STACK_ENTRIES = 3;

struct CQMOExecStackEntry {
  char name[128];
  char directory[256];
  char* append;
  char* prepend;
};
static_assert(offsetof(CQMOExecStackEntry, append) == 384 && sizeof(CQMOExecStackEntry) == 400);

// Entry 0 is the top: the next program to run.
struct CQMOExecStack {
  int32_t count;
  CQMOExecStackEntry entries[QMO_EXEC_STACK_ENTRIES];

  // False when the name has 128 or more characters or the stack is full. Null
  // directory and texts stand for none; a text that cannot be copied stays null.
  bool Push(const char* name, const char* directory, const char* append, const char* prepend) noexcept;
  int32_t Count() const noexcept;
  // Drops entry 0 and frees its texts; nothing when empty.
  void Pop() noexcept;
};
static_assert(offsetof(CQMOExecStack, entries) == 8 && sizeof(CQMOExecStack) == 1208);

struct qmoExecGlobals {
  NyQMO* currentProgram;
  qmoSymbolsInfo symbols;
  CQMOExecStack stack;
  NyQMO* imageBeingRead;
  std::atomic<uint8_t> deviceStarted;
  std::atomic<uint8_t> clockOriginSet;  // clockOrigin holds the start time (0 is a start time too)
  uint64_t clockOrigin;
  std::atomic<uint8_t> splashStarted;
  uint32_t applicationSize;
  qmoFibre* loaderFibre;
};
static_assert(offsetof(qmoExecGlobals, symbols) == 8 && offsetof(qmoExecGlobals, stack) == 56);
static_assert(offsetof(qmoExecGlobals, imageBeingRead) == 1264 && offsetof(qmoExecGlobals, deviceStarted) == 1272 &&
              offsetof(qmoExecGlobals, clockOriginSet) == 1273);
static_assert(offsetof(qmoExecGlobals, clockOrigin) == 1280 && offsetof(qmoExecGlobals, splashStarted) == 1288);
static_assert(offsetof(qmoExecGlobals, applicationSize) == 1292 && offsetof(qmoExecGlobals, loaderFibre) == 1296);
static_assert(sizeof(qmoExecGlobals) == 1304);

extern qmoExecGlobals g_qmoExecGlobals;

// [program architecture][device architecture]: 1 when the program runs on the device.
inline constexpr int32_t QMO_ARCH_COUNT = 17;
extern const uint8_t qmoArchCompatibility[QMO_ARCH_COUNT][QMO_ARCH_COUNT];

extern "C" {

// The code-offset word and the marker block of a host with no program placed.
extern const int32_t g_qmo_code_offset;
extern const uint32_t g_qmo_code[2];
// The code address, computed before the application starts.
extern uint8_t* g_qmo_entry;
extern const qmoLoaderKey g_qmo_loader_key;

// ---------------------------------------------------------------------------
// Loading.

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

// The run: the loader thread's entry and the loader's main function. 1 when the start
// failed, else the exit value of the last program run as a signed byte.
int32_t VelmoraMain() noexcept;
int32_t qmoLoaderMain() noexcept;

// Start-up: the execution globals, the platform start hook, then module phases 1 and 2
// with the drives, the configuration texts and the free-memory check. 0 or 1.
qmoResult qmoExecInit() noexcept;
// Phases 1 and 2 alone; a null or empty root leaves the file root as it is.
qmoResult qmoExecInit_internal(const char* root) noexcept;
// Binds "rom://" to the installed files and "ram://" to the application data and
// makes the installed files the working directory. 0 or 1.
qmoResult qmoExecSetupPaths() noexcept;
// Reads the configuration texts in their order: 0 all read, 1 a file is missing,
// 2 out of memory before reading.
int32_t qmoExecReadConfigFiles() noexcept;
// Hands one open text to the configuration reader and closes it.
void qmoExecReadConfigFile(qmoFile* file, const char* label) noexcept;
void qmoExecInsufficientMemory() noexcept;
// Writes "(Embedded)" (11 bytes with the terminator).
qmoResult qmoExecGetExecutable(char* out) noexcept;
// Pushes a program on the execution stack; 1 (device error 2) when it cannot.
qmoResult qmoExecPushNext(const char* name, const char* directory, const char* append, const char* prepend) noexcept;
// Runs the programs of the execution stack in turn; the last exit value as a signed byte.
int32_t qmoExecDoExecuteLoop() noexcept;
// Enters one loaded program and returns once it has ended; 1 when there is nothing to enter.
qmoResult qmoExecExecute(NyQMO* image) noexcept;
// Runs the entry on a new fibre of the given stack size and waits for it; 0.
int32_t qmoExecStart(void* entry, uint32_t stackSize) noexcept;
// Leaves the hosted program from anywhere inside it, back to the loader's fibre.
// Returns only when no program is running on a fibre of this thread.
void qmoExecExit() noexcept;
// The teardown of one run: every module stopped, the export table freed.
void qmoExecTerminate() noexcept;

const uint8_t* qmoLoaderKeyGetModulus() noexcept;
uint32_t qmoLoaderKeyGetModulusLength() noexcept;
const uint8_t* qmoLoaderKeyGetExponent() noexcept;
uint32_t qmoLoaderKeyGetExponentLength() noexcept;
bool qmoLoaderKeyIsActive() noexcept;

// ---------------------------------------------------------------------------
// Platform half: the reserved sections of the running executable.

int32_t qmoCalculateLoadDisp(uint64_t* out) noexcept;
int32_t qmoGetDataLoadAddress(uint64_t* address, uint32_t* size) noexcept;
// The metadata block (section qmo_meta); 0 or 1.
int32_t qmoLoaderGetMetaBlock_platform(const uint8_t** block, uint32_t* size) noexcept;
// The size of the code section (__symbolstub1) as linked; 0 or 1.
int32_t qmoLoaderGetCodeSectionSize_platform(uint32_t* size) noexcept;
// Makes the whole pages of the code read-only and executable; 0 or 1.
int32_t qmoLoaderProtectCode_platform(void* code, uint32_t size) noexcept;

}  // extern "C"

// ---------------------------------------------------------------------------
// Tests and the fuzz target: an image in memory in place of the executable's.
struct qmoLoaderImage {
  uint8_t* code;  // the data section follows the code
  uint8_t* data;
  uint32_t dataSize;
  const uint8_t* meta;
  uint32_t metaSize;
  bool protectCode;
  uint32_t codeSectionSize;  // what the code section of an executable would hold
};
// Null returns to the executable's own image.
void qmoLoaderUseImage(const qmoLoaderImage* image) noexcept;

// The fibre stack of the hosted program: SysStackSize ([QMO]; 0 or less, or absent:
// 1,048,576) rounded up to the memory page unit.
uint32_t qmoExecFibreStackSize() noexcept;
// Null returns to the deployed key.
void qmoLoaderUseKey(const qmoLoaderKey* key) noexcept;

// ---------------------------------------------------------------------------
// Defined by the splash screens: the loader thread's start, its read of the program
// and the end of its loading, as the splash screens follow them.
extern "C" {
// Once per process, prepares the surface for splashes.
void qmoInitiateSplashScreens() noexcept;
// Queues the application splash once.
void qmoSplashNotifyNectryApp() noexcept;
// Waits until the splash list has run out.
void qmoLoadingFinished() noexcept;
}  // extern "C"
