// File systems of the hosted program: a table of sixteen callbacks, each called on the
// program's stack with the global lock released. Meanwhile another thread may remove
// the file system: every operation holds its slot, so the table stays in place, and
// asks after each call whether the slot is still in use before making another one.
// A read or write that answers more than was asked has failed.
#include <cstring>

#include "core/seam/seams.h"
#include "core/file/file_internal.h"

using namespace quillon::file;

namespace {

enum Entry { kOpen = 0, kRead = 1, kSeek = 3, kTell = 4, kClose = 5, kListOpen = 6, kListNext = 7, kListClose = 8,
             kWrite = 9, kDelete = 10 };

uint64_t word(const void* p) noexcept { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

uint64_t call(qmoFS* fs, Entry e, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0) noexcept {
  void* fn = fs->callbacks[e];
  return fn != nullptr ? qmoCallbacksInvoke(fn, a1, a2, a3, a4, 0) : 0;
}

bool live(const qmoFS* fs) noexcept { return fs->inUse != 0; }

// Bytes moved by a read or write callback; an answer above the count (-1 among
// them) is a failed transfer.
uint32_t transferred(uint64_t answer, uint32_t count) noexcept {
  const uint32_t n = uint32_t(answer);
  return n > count ? 0 : n;
}

qmoUsrFile userOpen(qmoFS* fs, const char* path, const char* mode, uint32_t) noexcept {
  SlotHold hold(fs);
  if (!live(fs)) return nullptr;
  auto h = reinterpret_cast<qmoUsrFile>(uintptr_t(call(fs, kOpen, word(path), word(mode))));
  if (h != nullptr && !live(fs)) {
    call(fs, kClose, word(h));
    return nullptr;
  }
  return h;
}

uint32_t userRead(qmoFS* fs, void* buffer, uint32_t count, qmoUsrFile file) noexcept {
  SlotHold hold(fs);
  if (!live(fs)) return 0;
  return transferred(call(fs, kRead, word(buffer), 1, count, word(file)), count);
}

int64_t userSeek(qmoFS* fs, qmoUsrFile file, int64_t offset, int32_t origin) noexcept {
  SlotHold hold(fs);
  if (!live(fs)) return -1;
  if (int32_t(call(fs, kSeek, word(file), uint64_t(int64_t(int32_t(offset))), uint64_t(origin))) != 0) return -1;
  if (!live(fs)) return -1;
  return int32_t(call(fs, kTell, word(file)));
}

// Also called while the slot is leaving: its files are closed then.
int32_t userClose(qmoFS* fs, qmoUsrFile file) noexcept {
  SlotHold hold(fs);
  call(fs, kClose, word(file));
  return 0;
}

qmoUsrFileList userListDir(qmoFS* fs, const char* path) noexcept {
  SlotHold hold(fs);
  if (!live(fs)) return nullptr;
  auto list = reinterpret_cast<qmoUsrFileList>(uintptr_t(call(fs, kListOpen, word(path))));
  if (list != nullptr && !live(fs)) {
    call(fs, kListClose, word(list));
    return nullptr;
  }
  return list;
}

int32_t userListNext(qmoFS* fs, qmoUsrFileList list, char* buffer, int32_t size) noexcept {
  if (size < 1) return 1;
  SlotHold hold(fs);
  buffer[0] = '\0';
  if (!live(fs)) return 1;
  const int32_t r = int32_t(call(fs, kListNext, word(list), word(buffer), uint64_t(size)));
  buffer[size - 1] = '\0';
  return r;
}

void userListClose(qmoFS* fs, qmoUsrFileList list) noexcept {
  SlotHold hold(fs);
  call(fs, kListClose, word(list));
}

uint32_t userWrite(qmoFS* fs, const void* data, uint32_t count, qmoUsrFile file) noexcept {
  SlotHold hold(fs);
  if (!live(fs) || fs->callbacks[kWrite] == nullptr) return 0;
  return transferred(call(fs, kWrite, word(data), 1, count, word(file)), count);
}

// A table without a delete entry cannot delete.
int32_t userDelete(qmoFS* fs, const char* path) noexcept {
  SlotHold hold(fs);
  if (!live(fs) || fs->callbacks[kDelete] == nullptr) return 1;
  return int32_t(call(fs, kDelete, word(path))) == 0 ? 0 : 1;
}

// A directory counts when it lists at least one name.
bool userIsDir(qmoFS* fs, const char* path) noexcept {
  SlotHold hold(fs);
  qmoUsrFileList list = userListDir(fs, path);
  if (list == nullptr) return false;
  char name[QMO_FILE_LIST_NAME];
  const bool any = userListNext(fs, list, name, sizeof name) == 0;
  userListClose(fs, list);
  return any && live(fs);
}

bool userCheckExists(qmoFS* fs, const char* path) noexcept {
  SlotHold hold(fs);
  qmoUsrFile f = userOpen(fs, path, "rb", QMO_FILE_ACCESS_R);
  if (f == nullptr) return false;
  userClose(fs, f);
  return live(fs);
}

int64_t userGetSize(qmoFS* fs, const char* path) noexcept {
  SlotHold hold(fs);
  qmoUsrFile f = userOpen(fs, path, "rb", QMO_FILE_ACCESS_R);
  if (f == nullptr) return -1;
  const int64_t size = userSeek(fs, f, 0, 2);
  userClose(fs, f);
  return live(fs) ? size : -1;
}

}  // namespace

namespace quillon::file {

void fillUserOps(qmoFSOps& o) noexcept {
  o = qmoFSOps{QMO_FS_USER,      1,              userOpen,       userRead,        userSeek,       userClose,
               userListDir,      userListNext,   userListClose,  userWrite,       userDelete,     fsRefusePath,
               fsRefusePath,     userIsDir,      fsRefuseTruncate, fsNoWriteTime, userCheckExists, fsFlushNothing,
               fsRefuseRename,   userGetSize,    fsNoVolumeBytes, fsNoVolumeBytes};
}

}  // namespace quillon::file

extern "C" {

qmoResult qmoFileAddUserFileSys(const qmoFileUserFSCallbacks* callbacks) noexcept {
  if (callbacks == nullptr) {
    error(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  for (int32_t e = 0; e <= kListClose; ++e) {
    if (callbacks->entry[e] == nullptr) {
      error(QMO_ERR_PARAM, 1);
      return QMO_FAILURE;
    }
  }
  qmoFileGlobals& g = G();
  for (int32_t s = QMO_FILE_SLOT_USER_FIRST; s <= QMO_FILE_SLOT_USER_LAST; ++s) {
    if (!slotFree(s)) continue;
    qmoFS fs{};
    fillUserOps(g.userOps);
    fs.ops = &g.userOps;
    fs.readOnly = callbacks->entry[kWrite] == nullptr ? 1 : 0;
    std::memcpy(fs.callbacks, callbacks->entry, sizeof callbacks->entry);
    return qmoFileAddFileSys(&fs, s);
  }
  error(QMO_ERR_NO_SLOT, 1);
  return QMO_FAILURE;
}

qmoResult qmoFileRemoveUserFileSys(const qmoFileUserFSCallbacks* callbacks) noexcept {
  if (callbacks == nullptr || callbacks->entry[kOpen] == nullptr) {
    error(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  qmoFileGlobals& g = G();
  for (int32_t s = 0; s <= QMO_FILE_SLOT_USER_LAST; ++s) {
    const qmoFS& fs = g.slots[s];
    if (fs.inUse == 0 || fs.ops == nullptr || fs.ops->callsHosted == 0) continue;
    if (std::memcmp(fs.callbacks, callbacks->entry, sizeof callbacks->entry) != 0) continue;
    return qmoFileRemoveFileSys(s);
  }
  error(QMO_ERR_NOT_FOUND, 1);
  return QMO_FAILURE;
}

void qmoFileRemoveAllCallbacks() noexcept {
  qmoCallbacksUnRegisterDevice(QMO_DEVICE_FILE, nullptr);
  qmoFileGlobals& g = G();
  for (int32_t s = 0; s <= QMO_FILE_SLOT_USER_LAST; ++s) {
    qmoFS& fs = g.slots[s];
    if (fs.inUse == 0 || fs.ops == nullptr || fs.ops->callsHosted == 0) continue;
    // Their open files stay open but no longer reach any file system, not even one
    // added later into the same slot.
    for (int32_t i = 0; i < QMO_FILE_RECORDS; ++i)
      if (g.fileInUse[i] != 0 && g.files[i].fs == &fs) g.files[i].fs = nullptr;
    if (g.internal.fsHandle != nullptr && g.internal.fs == &fs) g.internal.fs = nullptr;
    qmoFileRemoveFileSys(s);
  }
}

}  // extern "C"
