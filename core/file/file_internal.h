// Records and state shared by the parts of the file module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/file/file.h"

using qmoUsrFile = void*;
using qmoUsrFileList = void*;

inline constexpr int32_t QMO_FILE_RECORDS = 128;
inline constexpr int32_t QMO_FILE_HOST_RECORDS = 129;
inline constexpr int32_t QMO_FILE_LISTS = 4;
inline constexpr uint32_t QMO_FILE_BUFFER_SIZE = 512;
// A refill takes this much from the host at once; transfers up to the buffer size are
// still what goes through the buffer.
inline constexpr uint32_t QMO_FILE_READ_AHEAD = 4096;
inline constexpr uintptr_t QMO_FILE_HANDLE_BASE = 1000;
inline constexpr size_t QMO_FILE_PATH_MAX = 128;      // a runtime path holds at most 127 characters
inline constexpr size_t QMO_FILE_RAW_PATH_MAX = 256;  // 255 on "raw://"
inline constexpr size_t QMO_FILE_HOST_PATH = 256;
inline constexpr size_t QMO_FILE_DRIVE_NAME = 16;
inline constexpr size_t QMO_FILE_LIST_NAME = 128;

// Access codes from the mode text.
enum qmoFileAccess : uint32_t {
  QMO_FILE_ACCESS_R = 9,
  QMO_FILE_ACCESS_W = 20,
  QMO_FILE_ACCESS_RPLUS = 25,
  QMO_FILE_ACCESS_WPLUS = 28,
  QMO_FILE_ACCESS_A = 50,
  QMO_FILE_ACCESS_APLUS = 58,
  QMO_FILE_ACCESS_MUST_EXIST = 0x01,
  QMO_FILE_ACCESS_WRITES = 0x10,
};

enum qmoFileFlag : uint32_t {
  QMO_FILE_FLAG_TEXT = 0x10,
  QMO_FILE_FLAG_EOF = 0x20,
  QMO_FILE_FLAG_INTERNAL = 0x40,
  QMO_FILE_FLAG_UNBUFFERED = 0x80,
  QMO_FILE_FLAG_WRITE_LOST = 0x100,  // a write-back failed; the next flush or close reports it
};

enum qmoFSKind : uint32_t { QMO_FS_HOST = 0, QMO_FS_USER = 1, QMO_FS_MEMORY = 3 };

struct qmoFSOps {
  uint32_t kind;
  uint8_t callsHosted;
  qmoUsrFile (*Open)(qmoFS* fs, const char* path, const char* mode, uint32_t access) noexcept;
  uint32_t (*Read)(qmoFS* fs, void* buffer, uint32_t count, qmoUsrFile file) noexcept;
  int64_t (*Seek)(qmoFS* fs, qmoUsrFile file, int64_t offset, int32_t origin) noexcept;
  int32_t (*Close)(qmoFS* fs, qmoUsrFile file) noexcept;
  qmoUsrFileList (*ListDir)(qmoFS* fs, const char* path) noexcept;
  int32_t (*ListNext)(qmoFS* fs, qmoUsrFileList list, char* buffer, int32_t size) noexcept;
  void (*ListClose)(qmoFS* fs, qmoUsrFileList list) noexcept;
  uint32_t (*Write)(qmoFS* fs, const void* data, uint32_t count, qmoUsrFile file) noexcept;
  int32_t (*Delete)(qmoFS* fs, const char* path) noexcept;
  int32_t (*MakeDir)(qmoFS* fs, const char* path) noexcept;
  int32_t (*DeleteDir)(qmoFS* fs, const char* path) noexcept;
  bool (*IsDir)(qmoFS* fs, const char* path) noexcept;
  int32_t (*Truncate)(qmoFS* fs, const char* path, uint32_t length) noexcept;
  int64_t (*GetWriteTime)(qmoFS* fs, const char* path) noexcept;
  bool (*CheckExists)(qmoFS* fs, const char* path) noexcept;
  int32_t (*Flush)(qmoFS* fs, qmoUsrFile file) noexcept;
  int32_t (*Rename)(qmoFS* fs, const char* source, const char* destination) noexcept;
  int64_t (*GetSize)(qmoFS* fs, const char* path) noexcept;
  uint64_t (*GetFree)(qmoFS* fs, const char* path) noexcept;
  uint64_t (*GetDriveSize)(qmoFS* fs, const char* path) noexcept;
};
static_assert(offsetof(qmoFSOps, callsHosted) == 4 && offsetof(qmoFSOps, Open) == 8);
static_assert(offsetof(qmoFSOps, GetDriveSize) == 8 + 19 * sizeof(void*) && sizeof(qmoFSOps) == 8 + 20 * sizeof(void*));

struct qmoFS {
  uint8_t inUse;
  uint8_t readOnly;
  uint32_t index;
  const qmoFSOps* ops;
  char driveName[QMO_FILE_DRIVE_NAME];
  union {
    char hostPrefix[QMO_FILE_HOST_PATH];
    void* callbacks[16];  // the hosted program's table, copied whole
  };
};
static_assert(offsetof(qmoFS, readOnly) == 1 && offsetof(qmoFS, index) == 4 && offsetof(qmoFS, ops) == 8);
static_assert(offsetof(qmoFS, driveName) == 16 && offsetof(qmoFS, hostPrefix) == 32 && sizeof(qmoFS) == 288);

struct qmoFile {
  uint32_t flags;
  qmoUsrFile fsHandle;  // 0 marks the internal record free
  qmoFS* fs;
  int32_t lookahead;
  uint8_t written;
  uint32_t pathHash;
  uint32_t access;
};
static_assert(offsetof(qmoFile, fsHandle) == 8 && offsetof(qmoFile, fs) == 16 && offsetof(qmoFile, lookahead) == 24);
static_assert(offsetof(qmoFile, written) == 28 && offsetof(qmoFile, pathHash) == 32 && offsetof(qmoFile, access) == 36);
static_assert(sizeof(qmoFile) == 40);

// The buffer shared by every open file; dirtyStart..dirtyEnd is the written range.
struct qmoFileBuffer {
  uint8_t data[QMO_FILE_READ_AHEAD];
  qmoFile* owner;
  uint32_t cursor;
  uint32_t fill;
  uint32_t readAhead;
  uint8_t dirty;
  uint32_t dirtyStart;
  uint32_t dirtyEnd;
};
static_assert(offsetof(qmoFileBuffer, owner) == 4096 && offsetof(qmoFileBuffer, cursor) == 4104);
static_assert(offsetof(qmoFileBuffer, readAhead) == 4112 && offsetof(qmoFileBuffer, dirty) == 4116);
static_assert(offsetof(qmoFileBuffer, dirtyEnd) == 4124 && sizeof(qmoFileBuffer) == 4128);

// A listing's record is the SDK's qmoFileList.
static_assert(sizeof(qmoFileList) == 16 && offsetof(qmoFileList, cursor) == 8);

// One open file of the host-directory or memory file system.
struct qmoHostFile {
  union {
    int32_t fd;
    uint8_t* block;
  };
  uint32_t size;
  uint32_t access;  // memory files: writes need write access
  uint64_t position;
};
static_assert(offsetof(qmoHostFile, size) == 8 && offsetof(qmoHostFile, access) == 12);
static_assert(offsetof(qmoHostFile, position) == 16 && sizeof(qmoHostFile) == 24);

struct qmoFileUserFSCallbacks {
  void* entry[16];
};
static_assert(sizeof(qmoFileUserFSCallbacks) == 128);

struct qmoFileGlobals {
  char root[QMO_FILE_PATH_MAX];
  qmoFile internal;
  qmoFS slots[QMO_FILE_SLOTS];
  qmoFSOps hostOps;
  qmoFSOps userOps;
  qmoFSOps memoryOps;
  qmoFileBuffer buffer;
  uint8_t useCase;
  uint8_t fileInUse[QMO_FILE_RECORDS];
  qmoFile files[QMO_FILE_RECORDS];
  uint64_t fileAllocations;
  uint8_t listInUse[QMO_FILE_LISTS];
  qmoFileList lists[QMO_FILE_LISTS];
  uint64_t listAllocations;
  uint8_t hostInUse[QMO_FILE_HOST_RECORDS];
  qmoHostFile hostFiles[QMO_FILE_HOST_RECORDS];
  uint64_t hostAllocations;
  // Per slot: the calls in progress that may let go of the global lock, and a removal
  // waiting for them to end (the slot is already out of use).
  uint32_t slotBusy[QMO_FILE_SLOTS];
  uint8_t slotLeaving[QMO_FILE_SLOTS];
  // Host reads that failed so far: a short read during which this grew has met an error,
  // not the end of its file.
  uint64_t readFailures;
};
static_assert(offsetof(qmoFileGlobals, internal) == 128 && offsetof(qmoFileGlobals, slots) == 168);
static_assert(offsetof(qmoFileGlobals, hostOps) == 168 + 16 * 288);

extern qmoFileGlobals g_qmoFileGlobals;

namespace quillon::file {

inline qmoFileGlobals& G() noexcept { return g_qmoFileGlobals; }
void error(int32_t code, int32_t priority) noexcept;
void errorFor(uint32_t module, int32_t code, int32_t priority) noexcept;

// The open record a handle names, or null (no error recorded). Inline: every entry
// starts with it, a byte read included.
inline qmoFile* record(qmoFile* handle) noexcept {
  qmoFileGlobals& g = G();
  if (handle == &g.internal) return g.internal.fsHandle != nullptr ? &g.internal : nullptr;
  const auto n = reinterpret_cast<uintptr_t>(handle);
  if (n < QMO_FILE_HANDLE_BASE || n >= QMO_FILE_HANDLE_BASE + QMO_FILE_RECORDS) return nullptr;
  const size_t i = n - QMO_FILE_HANDLE_BASE;
  return g.fileInUse[i] != 0 ? &g.files[i] : nullptr;
}
// The same for a caller's handle: null records error 1 (priority 2).
inline qmoFile* checkedRecord(qmoFile* handle) noexcept {
  qmoFile* f = record(handle);
  if (f == nullptr) error(QMO_ERR_PARAM, 2);
  return f;
}
// True while the file's slot still holds its file system; else error 9 (priority 2).
bool slotLive(const qmoFile* f) noexcept;

// Keeps a slot's file system in place while its holder runs calls that release the
// global lock: a removal asked for meanwhile takes the slot out of use at once, but
// its files are closed and the slot is cleared only when the last holder lets go.
// After every such call the holder asks live() before using the slot again.
class SlotHold {
 public:
  explicit SlotHold(const qmoFS* fs) noexcept;
  ~SlotHold();
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;
  bool live() const noexcept;

 private:
  int32_t slot_;
};
// A slot that no file system holds, is waiting for, or is being left by.
bool slotFree(int32_t slot) noexcept;
bool inInternalCall() noexcept;

// Mode text: false with error 1000 when refused.
bool interpretMode(const char* mode, uint32_t* access, uint32_t* translation, bool* uFlag) noexcept;
const char* modeText(uint32_t access) noexcept;

// The operation tables of the three kinds.
void fillHostOps(qmoFSOps& ops) noexcept;
void fillUserOps(qmoFSOps& ops) noexcept;
void fillMemoryOps(qmoFSOps& ops) noexcept;
qmoUsrFile memoryOpen(const void* block, uint32_t size, uint32_t access) noexcept;
// Makes slot 15 the memory file system when it is not yet.
void ensureMemoryFS() noexcept;

// Host-file records shared by the host and memory file systems.
qmoHostFile* takeHostFile() noexcept;
void freeHostFile(qmoHostFile* h) noexcept;

// Drive names: non-empty, at most 15 characters, ending in "://".
bool validDriveName(const char* name) noexcept;
// True when a path, after normalising, stays inside the folder it is joined under.
bool staysInside(const char* normalised) noexcept;
bool hostDirectoryExists(const char* path) noexcept;
// Free bytes of the host volume that holds path; 0 when the host cannot tell.
uint64_t hostVolumeFree(const char* path) noexcept;

// The slot a path's size, by path; -1 when none.
int64_t sizeByPath(const char* path) noexcept;
// True when a file system holds path as a directory; reports no error.
bool directoryExists(const char* path) noexcept;
void closeAllLists() noexcept;

// The drive names of slots 0 to QMO_FILE_SLOT_CACHE.
inline constexpr const char* kStandardDrives[] = {"rom://", "ram://", "rst://", "raw://", "tmp://", "cache://"};
static_assert(sizeof kStandardDrives / sizeof kStandardDrives[0] == QMO_FILE_SLOT_CACHE + 1);

// Operations for file systems that do not offer them: a path operation, truncation and
// renaming are refused (1); a flush has nothing held back (0); the write time and the
// volume sizes are not known (0).
inline int32_t fsRefusePath(qmoFS*, const char*) noexcept { return 1; }
inline int32_t fsRefuseTruncate(qmoFS*, const char*, uint32_t) noexcept { return 1; }
inline int32_t fsRefuseRename(qmoFS*, const char*, const char*) noexcept { return 1; }
inline int32_t fsFlushNothing(qmoFS*, qmoUsrFile) noexcept { return 0; }
inline int64_t fsNoWriteTime(qmoFS*, const char*) noexcept { return 0; }
inline uint64_t fsNoVolumeBytes(qmoFS*, const char*) noexcept { return 0; }

}  // namespace quillon::file
