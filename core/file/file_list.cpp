// Directory listings across the file systems, and the properties of the module, of a
// path and of a drive.
#include <cstring>

#include "core/error/error.h"
#include "core/memory/memory.h"
#include "base/ny/ny.h"
#include "core/file/file_internal.h"

using namespace quillon::file;

namespace {

// Merges the names that the file systems report for a directory into one sorted block, and answers
// queries about the module, a path or a drive. A listing runs from qmoFileListDirectory through
// qmoFileEnumAllInDirectory to each slot asked, with addToFileList collecting the names. The
// finished block then belongs to one of a few shared list records until the listing is closed.
// Queries about a path check it first, then flush buffered writes where sizes or times depend on
// them, and then ask the file system that holds it.
constexpr int32_t kMaxInt = 0x7FFFFFFF;

// The names gathered so far: one block of NUL-terminated names in ascending byte
// order, free of duplicates, ended by an empty name.
struct Names {
  // Stays null until a first name is stored, so a directory without names yields a null block.
  // Nothing frees it automatically: the holder must pass it to a list record or free it.
  char* block = nullptr;
  size_t used = 0;  // bytes of names, without the final empty name
  size_t capacity = 0;
  bool failed = false;
};

bool addToFileList(const char* name, void* context) noexcept {
  auto* n = static_cast<Names*>(context);
  // An empty name is skipped because it would read as the end of the block. False tells the caller
  // to stop collecting.
  if (n->failed || name[0] == '\0') return !n->failed;
  size_t at = 0;
  // Walks to the first name that sorts after the new one. With "a" and "c" stored, used is 4; "b"
  // stops at offset 2, "c" moves to offset 4 and used becomes 6.
  while (at < n->used) {
    const int32_t c = std::strcmp(n->block + at, name);
    if (c == 0) return true;
    if (c > 0) break;
    at += std::strlen(n->block + at) + 1;
  }
  const size_t len = std::strlen(name) + 1;
  // The extra byte is for the final empty name. With 500 bytes used of 512, a name of 20
  // characters needs 500 + 21 + 1 = 522, so the block grows to 1024.
  if (n->used + len + 1 > n->capacity) {
    size_t grown = n->capacity < 256 ? 512 : n->capacity * 2;
    while (grown < n->used + len + 1) grown *= 2;
    // The old pointer is replaced only on success, so on failure qmoFileListDirectory still has
    // the block to free.
    void* bigger = qmoReallocOS(n->block, grown, 0);
    if (bigger == nullptr) {
      n->failed = true;
      return false;
    }
    n->block = static_cast<char*>(bigger);
    n->capacity = grown;
  }
  // The final empty name is not moved along; it is written anew below.
  std::memmove(n->block + at + len, n->block + at, n->used - at);
  std::memcpy(n->block + at, name, len);
  n->used += len;
  n->block[n->used] = '\0';
  return true;
}

bool listSlot(qmoFS* fs, const char* path, bool (*collector)(const char*, void*), void* context) noexcept {
  // Held until after ListClose, so that the slot is not cleared while its listing is still open.
  SlotHold hold(fs);
  qmoUsrFileList list = fs->ops->ListDir(fs, path);
  if (list == nullptr) return false;
  char name[QMO_FILE_LIST_NAME];
  while (fs->ops->ListNext(fs, list, name, sizeof name) == 0) {
    name[sizeof name - 1] = '\0';
    // Stopping early still closes the listing and returns true: the result says that the directory
    // was opened, not that all names were taken.
    if (!collector(name, context)) break;
  }
  fs->ops->ListClose(fs, list);
  return true;
}

// Compares addresses only and never reads through the caller's pointer, so a stray or closed
// handle just gives null.
qmoFileList* listRecord(qmoFileList* list) noexcept {
  qmoFileGlobals& g = G();
  for (int32_t i = 0; i < QMO_FILE_LISTS; ++i)
    if (list == &g.lists[i]) return g.listInUse[i] == 1 ? list : nullptr;
  return nullptr;
}

// Copies text into a caller's buffer; false (nothing usable stored) when it does not fit.
bool copyOut(char* buffer, uint32_t size, const char* text) noexcept {
  // NyStrlcpy's result is taken as the full length of text: "user" gives 4, which fits a size of 5
  // but not of 4.
  if (NyStrlcpy(buffer, text, size) < size) return true;
  if (size != 0) buffer[0] = '\0';
  return false;
}

// Keeps a byte count positive in an int32_t: 3221225472 becomes 2147483647.
uint64_t capInt(uint64_t v) noexcept { return v > uint64_t(kMaxInt) ? uint64_t(kMaxInt) : v; }

}  // namespace

namespace quillon::file {

void closeAllLists() noexcept {
  qmoFileGlobals& g = G();
  for (int32_t i = 0; i < QMO_FILE_LISTS; ++i) {
    // base is freed, not cursor, which moves as names are read.
    if (g.listInUse[i] != 0) qmoFreeOS(const_cast<char*>(g.lists[i].base));
    g.lists[i] = qmoFileList{};
    g.listInUse[i] = 0;
  }
  g.listAllocations = 0;
}

}  // namespace quillon::file

extern "C" {

qmoResult qmoFileEnumAllInDirectory(const char* path, bool (*collector)(const char*, void*), void* context) noexcept {
  qmoFileGlobals& g = G();
  if (path == nullptr) {
    // A null path lists the drives themselves, leaving out the raw slot.
    for (int32_t s = 0; s <= QMO_FILE_SLOT_EXTRA_LAST; ++s)
      if (s != QMO_FILE_SLOT_RAW && g.slots[s].inUse != 0) collector(g.slots[s].driveName, context);
    return QMO_SUCCESS;
  }
  bool listed = false;
  if (NyPathHasDrive(path)) {
    const int32_t s = qmoFileReadDriveIndex(path);
    if (s >= 0) listed = listSlot(&g.slots[s], path, collector, context);
  } else {
    // A path without a drive is looked up on both rom and ram, and the results are merged.
    if (g.slots[QMO_FILE_SLOT_ROM].inUse != 0) listed = listSlot(&g.slots[QMO_FILE_SLOT_ROM], path, collector, context);
    if (g.slots[QMO_FILE_SLOT_RAM].inUse != 0)
      listed = listSlot(&g.slots[QMO_FILE_SLOT_RAM], path, collector, context) || listed;
  }
  for (int32_t s = 0; s <= QMO_FILE_SLOT_USER_LAST; ++s) {
    qmoFS* fs = &g.slots[s];
    // listSlot stands before the || so that it runs even when an earlier slot has already listed
    // something.
    if (fs->inUse != 0 && fs->ops->callsHosted != 0) listed = listSlot(fs, path, collector, context) || listed;
  }
  return listed ? QMO_SUCCESS : QMO_FAILURE;
}

qmoFileList* qmoFileListDirectory(const char* path) noexcept {
  char valid[QMO_FILE_RAW_PATH_MAX];
  const char* p = nullptr;
  if (path != nullptr) {
    if (qmoFileCheckPath(valid, path, QMO_DEVICE_FILE) != QMO_SUCCESS) return nullptr;
    // Refused here since an empty path is not the same as null, which asks for the drive names.
    if (valid[0] == '\0') {
      error(QMO_FILE_ERR_PATH, 1);
      return nullptr;
    }
    p = valid;
  }
  Names names;
  const qmoResult r = qmoFileEnumAllInDirectory(p, addToFileList, &names);
  // failed is tested as well because a listing cut short by lack of memory still counts as listed,
  // and would be handed out incomplete.
  if (names.failed || r != QMO_SUCCESS) {
    qmoFreeOS(names.block);
    error(names.failed ? QMO_ERR_NO_MEMORY : QMO_ERR_NOT_FOUND, names.failed ? 2 : 1);
    return nullptr;
  }
  qmoFileGlobals& g = G();
  for (int32_t i = 0; i < QMO_FILE_LISTS; ++i) {
    // Starts at a different record after each success: with 5 allocations made, the search begins
    // at record 1.
    const size_t n = size_t((g.listAllocations + uint64_t(i)) % QMO_FILE_LISTS);
    if (g.listInUse[n] != 0) continue;
    ++g.listAllocations;
    g.listInUse[n] = 1;
    g.lists[n] = qmoFileList{names.block, names.block};
    return &g.lists[n];
  }
  // No record took the block over, so it is freed here.
  qmoFreeOS(names.block);
  error(QMO_ERR_NO_SLOT, 2);
  return nullptr;
}

// A name that does not fit the buffer is handed out cut, and the listing moves on:
// programs read until the end is reported.
qmoResult qmoFileListNext(qmoFileList* list, char* buffer, int32_t size) noexcept {
  qmoFileList* l = listRecord(list);
  if (l == nullptr || buffer == nullptr) {
    error(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  // A null cursor comes from a listing without names. The end is tested before size, so it is
  // reported whatever size is passed.
  if (l->cursor == nullptr || l->cursor[0] == '\0') {
    error(QMO_FILE_ERR_LIST_END, 0);
    return QMO_FAILURE;
  }
  if (size < 1) {
    error(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  NyStrlcpy(buffer, l->cursor, uint64_t(size));
  // Moves by the stored name's length, not by what was copied, so a cut name does not leave its
  // rest as the next entry.
  l->cursor += std::strlen(l->cursor) + 1;
  return QMO_SUCCESS;
}

qmoResult qmoFileListClose(qmoFileList* list) noexcept {
  qmoFileList* l = listRecord(list);
  if (l == nullptr) {
    error(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  qmoFreeOS(const_cast<char*>(l->base));
  const size_t n = size_t(l - G().lists);
  G().lists[n] = qmoFileList{};
  G().listInUse[n] = 0;
  return QMO_SUCCESS;
}

int32_t qmoFileGetInt(int32_t property) noexcept {
  switch (property) {
    case QMO_FILE_ROM_BOUND: return qmoFileGetDrivePrefix(QMO_FILE_SLOT_ROM) != nullptr ? 1 : 0;
    case QMO_FILE_RAM_TOTAL_BYTES:
    case QMO_FILE_RAM_FREE_BYTES: {
      // Bytes still in the shared buffer have not reached the file system and would be missing
      // from its figures.
      qmoFileFlushAll();
      qmoFS* fs = qmoFileGetFS("ram://", QMO_FILE_SEARCH_DIR, QMO_DEVICE_FILE);
      if (fs == nullptr) return 0;
      const uint64_t v = property == QMO_FILE_RAM_TOTAL_BYTES ? fs->ops->GetDriveSize(fs, "ram://") : fs->ops->GetFree(fs, "ram://");
      return int32_t(capInt(v));
    }
    default: error(QMO_ERR_PARAM, 1); return -1;
  }
}

int32_t qmoFileSetInt(int32_t, int32_t) noexcept {
  error(QMO_ERR_PARAM, 1);
  return 1;
}

int64_t qmoFileGetFileInt(const char* path, int32_t property) noexcept {
  if (path == nullptr || property < 0 || property > QMO_FILE_PATH_TOTAL_BYTES) {
    error(QMO_ERR_PARAM, 1);
    return -1;
  }
  char valid[QMO_FILE_RAW_PATH_MAX];
  // A refused path is on no file system: what each property gives for a path that
  // nothing holds.
  if (qmoFileCheckPath(valid, path, QMO_DEVICE_FILE) != QMO_SUCCESS)
    return property <= QMO_FILE_PATH_USER_FS_ONLY || property == QMO_FILE_PATH_FREE_BYTES ||
                   property == QMO_FILE_PATH_TOTAL_BYTES
               ? 0
               : -1;
  qmoFileFlushAll();
  switch (property) {
    case QMO_FILE_PATH_IS_FILE: return qmoFileCheckExists(path);
    case QMO_FILE_PATH_IS_DIRECTORY: return directoryExists(path) ? 1 : 0;
    case QMO_FILE_PATH_USER_FS_ONLY: {
      const uint32_t unhosted = QMO_FILE_SEARCH_SKIP_HOSTED | QMO_FILE_SEARCH_SILENT;
      // The search leaves out the file systems that call the hosted program; finding none while
      // the file does exist means that only such a file system has it.
      const bool onlyHosted = qmoFileGetFS(path, unhosted, QMO_DEVICE_FILE) == nullptr;
      return onlyHosted && qmoFileCheckExists(path) != 0 ? 1 : 0;
    }
    case QMO_FILE_PATH_WRITABLE:
      // A missing file gives -1, which keeps it apart from 0 for one that exists but cannot be
      // written.
      if (qmoFileCheckExists(path) == 0) {
        error(QMO_ERR_NOT_FOUND, 1);
        return -1;
      }
      return qmoFileGetFS(path, QMO_FILE_SEARCH_WRITE | QMO_FILE_SEARCH_SILENT, QMO_DEVICE_FILE) != nullptr ? 1 : 0;
    case QMO_FILE_PATH_SIZE: {
      const int64_t size = sizeByPath(path);
      if (size < 0) {
        error(QMO_ERR_NOT_FOUND, 1);
        return -1;
      }
      return size;
    }
    case QMO_FILE_PATH_LAST_WRITE_TIME: return qmoFileGetLastWriteTime(path);
    case QMO_FILE_PATH_FREE_BYTES:
    case QMO_FILE_PATH_TOTAL_BYTES: {
      qmoFS* fs = qmoFileGetFS(path, QMO_FILE_SEARCH_DIR, QMO_DEVICE_FILE);
      if (fs == nullptr) return 0;
      return int64_t(property == QMO_FILE_PATH_FREE_BYTES ? fs->ops->GetFree(fs, valid) : fs->ops->GetDriveSize(fs, valid));
    }
    default: error(QMO_ERR_PARAM, 1); return -1;
  }
}

char* qmoFileGetFileString(const char* path, int32_t property, char* buffer, uint32_t size) noexcept {
  if (path == nullptr || buffer == nullptr) {
    error(QMO_ERR_PARAM, 2);
    return nullptr;
  }
  char valid[QMO_FILE_RAW_PATH_MAX];
  if (qmoFileCheckPath(valid, path, QMO_DEVICE_FILE) != QMO_SUCCESS) return nullptr;
  if (property == QMO_FILE_PATH_FS_NAME) {
    qmoFS* fs = qmoFileGetFS(path, 0, QMO_DEVICE_FILE);
    if (fs == nullptr) return nullptr;
    // File systems that call the hosted program share the name "user" whatever their drive; the
    // others give their drive name, up to the last extra slot.
    const char* name = fs->ops->callsHosted != 0 ? "user" : fs->index <= QMO_FILE_SLOT_EXTRA_LAST ? fs->driveName : nullptr;
    if (name == nullptr) return nullptr;
    if (!copyOut(buffer, size, name)) {
      error(QMO_ERR_PARAM, 1);
      return nullptr;
    }
    return buffer;
  }
  if (property == QMO_FILE_PATH_HOST_PATH) {
    if (qmoFileCheckExists(path) == 0 && !directoryExists(path)) {
      error(QMO_ERR_NOT_FOUND, 1);
      return nullptr;
    }
    // The path is first looked up as a file and then as a directory, since either may be asked
    // for.
    qmoFS* fs = qmoFileGetFS(path, QMO_FILE_SEARCH_SILENT, QMO_DEVICE_FILE);
    if (fs == nullptr) fs = qmoFileGetFS(path, QMO_FILE_SEARCH_DIR | QMO_FILE_SEARCH_SILENT, QMO_DEVICE_FILE);
    if (fs == nullptr || qmoFileTranslateSysPath(int32_t(fs->index), valid, buffer, size) != QMO_SUCCESS) {
      // Leaves an empty string, not whatever a failed translation may have stored.
      if (size != 0) buffer[0] = '\0';
      error(QMO_ERR_PARAM, 1);
      return nullptr;
    }
    return buffer;
  }
  error(QMO_ERR_PARAM, 1);
  return nullptr;
}

// Measures the host volume under the slot's folder directly, without the slot's operations. A slot
// with no folder, or an empty one, gives 0.
uint64_t qmoFileGetFree(int32_t slot) noexcept {
  const char* prefix = qmoFileGetDrivePrefix(slot);
  if (prefix == nullptr || prefix[0] == '\0') return 0;
  return hostVolumeFree(prefix);
}

}  // extern "C"
