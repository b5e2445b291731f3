// Operations on paths: existence, deletion, renaming, directories, truncation, write
// times, sizes, and the copy of a file onto "ram://" before it is written.
#include <cstring>

#include "core/error/error.h"
#include "base/ny/ny.h"
#include "core/file/file_internal.h"

using namespace quillon::file;

namespace {

// Carries out operations that name a file or directory by path instead of by an open handle. Most
// entry points check the path into a local buffer, let qmoFileGetFS choose the slot from the
// caller's path, and pass the checked path to that slot's operation table. The copy to RAM and the
// recursive directory call work on a given slot instead and skip that lookup. Operations that
// answer with a status use zero for success, which is turned into QMO_SUCCESS here.
bool validate(char* out, const char* path) noexcept { return qmoFileCheckPath(out, path, QMO_DEVICE_FILE) == QMO_SUCCESS; }

// The file system other than "ram://" that holds a path without a drive as a file.
qmoFS* copySource(const char* path) noexcept {
  // Walks from the highest user slot down, so when several file systems hold the path, the one in
  // the higher slot is the source.
  for (int32_t s = QMO_FILE_SLOT_USER_LAST; s >= 0; --s) {
    qmoFS* fs = &G().slots[s];
    if (s == QMO_FILE_SLOT_RAM || s == QMO_FILE_SLOT_RAW || fs->inUse == 0) continue;
    bool holds;
    {
      SlotHold hold(fs);
      holds = fs->ops->CheckExists(fs, path) && !fs->ops->IsDir(fs, path);
    }
    // The checks may have run callbacks of the hosted program, during which the slot can be
    // removed, so it is asked again before it is handed out.
    if (holds && fs->inUse != 0) return fs;
  }
  return nullptr;
}

// Copies the file from src onto ram; created tells whether the copy made a new file
// there. A failed write or close of the copy fails it.
bool copyInto(qmoFS* ram, qmoFS* src, const char* path, bool* created) noexcept {
  *created = false;
  // Must be asked before the open below, since opening with "wb" makes the file and the answer
  // would then always be yes.
  const bool existed = ram->ops->CheckExists(ram, path);
  qmoUsrFile to = ram->ops->Open(ram, path, "wb", QMO_FILE_ACCESS_W);
  if (to == nullptr) return false;
  *created = !existed;
  qmoUsrFile from = src->ops->Open(src, path, "rb", QMO_FILE_ACCESS_R);
  if (from == nullptr) {
    ram->ops->Close(ram, to);
    return false;
  }
  // Read answers 0 both at the end and on failure, so the size is fetched to tell them apart. A
  // source of 10000 bytes arrives as 4096, 4096 and 1808; if reading stops after 8192, the total
  // differs and the copy fails. A size of -1 never matches.
  const int64_t size = src->ops->GetSize(src, path);
  uint8_t block[4096];
  int64_t total = 0;
  bool whole = true;
  for (;;) {
    const uint32_t n = src->ops->Read(src, block, sizeof block, from);
    if (n == 0) break;
    total += n;
    if (ram->ops->Write(ram, block, n, to) != n) {
      whole = false;
      break;
    }
  }
  src->ops->Close(src, from);
  // Closed in a statement of its own, so that a failed write cannot skip the close through the
  // short-circuit below.
  const bool closed = ram->ops->Close(ram, to) == 0;
  return whole && closed && total == size;
}

}  // namespace

namespace quillon::file {

int64_t sizeByPath(const char* path) noexcept {
  char valid[QMO_FILE_RAW_PATH_MAX];
  if (!validate(valid, path)) return -1;
  qmoFS* fs = qmoFileGetFS(path, 0, QMO_DEVICE_FILE);
  if (fs == nullptr) return -1;
  const int64_t size = fs->ops->GetSize(fs, valid);
  // Raised only when a file system was found but could not tell the size; the earlier exits just
  // return -1.
  if (size < 0) error(QMO_ERR_SYSTEM, 1);
  return size;
}

bool directoryExists(const char* path) noexcept {
  return qmoFileGetFS(path, QMO_FILE_SEARCH_DIR | QMO_FILE_SEARCH_SILENT, QMO_DEVICE_FILE) != nullptr;
}

}  // namespace quillon::file

extern "C" {

// The copy is taken from whichever file system holds the file; a copy that fails is
// removed again when it made the file, and only then.
qmoResult qmoFileCopyFromROMtoRAM(const char* path) noexcept {
  qmoFS* ram = &G().slots[QMO_FILE_SLOT_RAM];
  if (path == nullptr || ram->inUse == 0) return QMO_FAILURE;
  // Taken before the search, because copySource may run hosted callbacks that let the RAM slot be
  // removed; live() asks about that afterwards.
  SlotHold holdRam(ram);
  qmoFS* src = copySource(path);
  if (src == nullptr || !holdRam.live()) return QMO_FAILURE;
  SlotHold holdSrc(src);
  // Has to be paired with qmoInternalCallEnd, so no return may be added between the two.
  qmoInternalCallBegin();
  bool created = false;
  const bool ok = copyInto(ram, src, path, &created);
  // copyInto has closed its handle by now, whichever way it failed, so the partial file is no
  // longer open when it is deleted.
  if (!ok && created) ram->ops->Delete(ram, path);
  qmoInternalCallEnd();
  return ok ? QMO_SUCCESS : QMO_FAILURE;
}

qmoResult qmoFileMakeDirectoryRecursive(const char* path, qmoFS* fs) noexcept {
  if (path == nullptr || fs == nullptr || fs->inUse == 0) return QMO_FAILURE;
  SlotHold hold(fs);
  // A directory that is already there counts as success, unlike in qmoFileMakeDirectory.
  if (fs->ops->IsDir(fs, path)) return QMO_SUCCESS;
  qmoInternalCallBegin();
  char p[QMO_FILE_RAW_PATH_MAX];
  NyStrlcpy(p, path, sizeof p);
  NyPathNorm(p);
  size_t lead = 0;
  while (p[lead] == '/' && p[lead + 1] != '\0') ++lead;
  // Drops leading slashes, so "//a/b" becomes "a/b", while a lone "/" stays. The ranges overlap,
  // hence memmove; the extra byte is the terminator.
  if (lead != 0) std::memmove(p, p + lead, std::strlen(p + lead) + 1);
  char* s = std::strstr(p, "://");
  s = s != nullptr ? s + 3 : p;
  for (char* c = s; *c != '\0'; ++c) {
    if (*c != '/' || c == s) continue;
    *c = '\0';
    // The result is ignored because a parent may exist already; the last call alone decides the
    // outcome.
    fs->ops->MakeDir(fs, p);
    *c = '/';
  }
  const int32_t r = fs->ops->MakeDir(fs, p);
  qmoInternalCallEnd();
  return r == 0 ? QMO_SUCCESS : QMO_FAILURE;
}

uint8_t qmoFileCheckExists(const char* path) noexcept {
  char valid[QMO_FILE_RAW_PATH_MAX];
  if (!validate(valid, path)) return 0;
  qmoFS* fs = qmoFileGetFS(path, QMO_FILE_SEARCH_SILENT, QMO_DEVICE_FILE);
  return fs != nullptr && fs->ops->CheckExists(fs, valid) ? 1 : 0;
}

int64_t qmoFileGetLastWriteTime(const char* path) noexcept {
  char valid[QMO_FILE_RAW_PATH_MAX];
  if (!validate(valid, path)) return -1;
  qmoFS* fs = qmoFileGetFS(path, QMO_FILE_SEARCH_DIR_OR_FILE, QMO_DEVICE_FILE);
  return fs != nullptr ? fs->ops->GetWriteTime(fs, valid) : -1;
}

qmoResult qmoFileRename(const char* source, const char* destination) noexcept {
  char from[QMO_FILE_RAW_PATH_MAX], to[QMO_FILE_RAW_PATH_MAX];
  if (!validate(from, source) || !validate(to, destination)) return QMO_FAILURE;
  // Equal names succeed at once, without asking whether the file exists.
  if (std::strcmp(from, to) == 0) return QMO_SUCCESS;
  qmoFileFlushAll();
  // A directory or a file of the new name blocks the rename, and this is reported before a missing
  // source is.
  if (directoryExists(destination) || qmoFileCheckExists(destination) != 0) {
    error(QMO_FILE_ERR_EXISTS, 1);
    return QMO_FAILURE;
  }
  qmoFileFlushAll();
  // Only files can be renamed: a source that is a directory is reported as not found.
  if (directoryExists(source) || qmoFileCheckExists(source) == 0) {
    error(QMO_ERR_NOT_FOUND, 1);
    return QMO_FAILURE;
  }
  const uint32_t newEntry = QMO_FILE_SEARCH_WRITE | QMO_FILE_SEARCH_CREATE | QMO_FILE_SEARCH_NO_COPY;
  qmoFS* dst = qmoFileGetFS(destination, newEntry, QMO_DEVICE_FILE);
  if (dst == nullptr) {
    error(QMO_ERR_NOT_FOUND, 1);
    return QMO_FAILURE;
  }
  qmoFS* src = qmoFileGetFS(source, 0, QMO_DEVICE_FILE);
  if (src == nullptr) return QMO_FAILURE;
  // Rename is an operation of a single file system, so a move between two of them is refused
  // rather than done as a copy.
  if (src != dst) {
    error(QMO_FILE_ERR_DENIED, 1);
    return QMO_FAILURE;
  }
  return src->ops->Rename(src, from, to) == 0 ? QMO_SUCCESS : QMO_FAILURE;
}

qmoResult qmoFileDelete(const char* path) noexcept {
  char valid[QMO_FILE_RAW_PATH_MAX];
  if (!validate(valid, path)) return QMO_FAILURE;
  qmoFS* fs = qmoFileGetFS(path, QMO_FILE_SEARCH_WRITE | QMO_FILE_SEARCH_NO_COPY, QMO_DEVICE_FILE);
  if (fs == nullptr) return QMO_FAILURE;
  return fs->ops->Delete(fs, valid) == 0 ? QMO_SUCCESS : QMO_FAILURE;
}

qmoResult qmoFileMakeDirectory(const char* path) noexcept {
  char valid[QMO_FILE_RAW_PATH_MAX];
  if (!validate(valid, path)) return QMO_FAILURE;
  qmoFS* fs = qmoFileGetFS(path, QMO_FILE_SEARCH_WRITE | QMO_FILE_SEARCH_CREATE, QMO_DEVICE_FILE);
  if (fs == nullptr) return QMO_FAILURE;
  // Held across three calls in a row, so that the slot's table stays in place between them.
  SlotHold hold(fs);
  if (fs->ops->CheckExists(fs, valid) || fs->ops->IsDir(fs, valid)) {
    error(QMO_FILE_ERR_EXISTS, 1);
    return QMO_FAILURE;
  }
  return fs->ops->MakeDir(fs, valid) == 0 ? QMO_SUCCESS : QMO_FAILURE;
}

qmoResult qmoFileDeleteDirectory(const char* path) noexcept {
  char valid[QMO_FILE_RAW_PATH_MAX];
  if (!validate(valid, path)) return QMO_FAILURE;
  const uint32_t existingDirectory = QMO_FILE_SEARCH_WRITE | QMO_FILE_SEARCH_DIR | QMO_FILE_SEARCH_NO_COPY;
  qmoFS* fs = qmoFileGetFS(path, existingDirectory, QMO_DEVICE_FILE);
  if (fs == nullptr) return QMO_FAILURE;
  return fs->ops->DeleteDir(fs, valid) == 0 ? QMO_SUCCESS : QMO_FAILURE;
}

// Buffered data is passed on first, so that it cannot land beyond the new end.
qmoResult qmoFileTruncate(const char* path, uint32_t length) noexcept {
  char valid[QMO_FILE_RAW_PATH_MAX];
  if (!validate(valid, path)) return QMO_FAILURE;
  qmoFS* fs = qmoFileGetFS(path, QMO_FILE_SEARCH_WRITE, QMO_DEVICE_FILE);
  if (fs == nullptr) return QMO_FAILURE;
  qmoFileFlushAll();
  return fs->ops->Truncate(fs, valid, length) == 0 ? QMO_SUCCESS : QMO_FAILURE;
}

}  // extern "C"
