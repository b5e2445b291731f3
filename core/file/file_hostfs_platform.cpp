// The host-directory file system: drives over folders of the host, reached with the
// POSIX file interface.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/ny/ny.h"
#include "core/file/file_internal.h"

using namespace quillon::file;

namespace {

// Serves drive slots from host folders: each operation turns a runtime path into a host path, or
// takes the descriptor from an open file's record, and makes the matching POSIX call. The records
// come from a fixed table that the memory file system also uses; one is taken before a file is
// opened and given back when it is closed. fillHostOps puts the operations into the table through
// which a slot's file system is called. Where a failed call is reported, hostError maps errno to a
// module error, so it has to run before anything else can change errno.
void hostError() noexcept {
  switch (errno) {
    case EPERM:
    case EACCES: error(QMO_FILE_ERR_DENIED, 1); break;
    case ENOENT:
    case ENOTDIR: error(QMO_ERR_NOT_FOUND, 1); break;
    case EEXIST: error(QMO_FILE_ERR_EXISTS, 1); break;
    case ENOTEMPTY: error(QMO_FILE_ERR_NOT_EMPTY, 1); break;
    default: error(QMO_ERR_HOST, 1); break;
  }
}

// The host path of a runtime path on this slot, into a 256-byte buffer.
bool host(qmoFS* fs, const char* path, char* out) noexcept {
  return qmoFileTranslateSysPath(int32_t(fs->index), path, out, QMO_FILE_HOST_PATH) == QMO_SUCCESS;
}

// Matches six exact codes, not single bits. Failure is -1 because 0 can be a valid result:
// O_RDONLY is 0 on Linux.
int openFlags(uint32_t access) noexcept {
  switch (access) {
    case QMO_FILE_ACCESS_R: return O_RDONLY;
    case QMO_FILE_ACCESS_W: return O_WRONLY | O_CREAT | O_TRUNC;
    case QMO_FILE_ACCESS_RPLUS: return O_RDWR;
    case QMO_FILE_ACCESS_WPLUS: return O_RDWR | O_CREAT | O_TRUNC;
    case QMO_FILE_ACCESS_A: return O_WRONLY | O_CREAT | O_APPEND;
    case QMO_FILE_ACCESS_APLUS: return O_RDWR | O_CREAT | O_APPEND;
    default: return -1;
  }
}

int fdOf(qmoUsrFile file) noexcept { return static_cast<qmoHostFile*>(file)->fd; }

qmoUsrFile hostOpen(qmoFS* fs, const char* path, const char*, uint32_t access) noexcept {
  char p[QMO_FILE_HOST_PATH];
  const int flags = openFlags(access);
  if (flags < 0 || !host(fs, path, p)) return nullptr;
  // The record is taken before the open, so a full table fails without having created or emptied
  // the host file.
  qmoHostFile* h = takeHostFile();
  if (h == nullptr) return nullptr;
  // Used only when the open creates the file, and narrowed further by the process umask.
  const mode_t perms = fs->index == QMO_FILE_SLOT_RST ? 0666 : 0600;
  int fd;
  do fd = ::open(p, flags | O_CLOEXEC, perms);
  while (fd < 0 && errno == EINTR);
  // The error is recorded before the record is freed, while errno still belongs to the open.
  if (fd < 0) {
    hostError();
    freeHostFile(h);
    return nullptr;
  }
  h->fd = fd;
  return h;
}

uint32_t hostRead(qmoFS*, void* buffer, uint32_t count, qmoUsrFile file) noexcept {
  ssize_t n;
  do n = ::read(fdOf(file), buffer, count);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    hostError();
    // The 0 returned here looks the same as the end of the file; only this counter lets a caller
    // tell them apart.
    ++G().readFailures;
    return 0;
  }
  return uint32_t(n);
}

uint32_t hostWrite(qmoFS*, const void* data, uint32_t count, qmoUsrFile file) noexcept {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  // A write may take only part of the data. With count 1000 and 600 bytes taken, the next turn
  // writes 400 from p + 600. On an error the bytes written so far are returned, so a result below
  // count means failure.
  while (done < count) {
    const ssize_t n = ::write(fdOf(file), p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 does not set errno, so hostError would otherwise map a value left
      // by some earlier call.
      if (n == 0) errno = ENOSPC;
      hostError();
      break;
    }
    done += uint32_t(n);
  }
  return done;
}

int64_t hostSeek(qmoFS*, qmoUsrFile file, int64_t offset, int32_t origin) noexcept {
  // An origin other than 0 or 1 counts from the end of the file.
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  const off_t r = ::lseek(fdOf(file), off_t(offset), whence);
  if (r < 0) {
    hostError();
    return -1;
  }
  return int64_t(r);
}

// A close that fails may have lost written data: 1. After EINTR the descriptor is
// closed on Linux, so that is no failure.
int32_t hostClose(qmoFS*, qmoUsrFile file) noexcept {
  const bool failed = ::close(fdOf(file)) != 0 && errno != EINTR;
  if (failed) hostError();
  // The record is given back even when the close failed, since the descriptor must not be used or
  // closed again.
  freeHostFile(static_cast<qmoHostFile*>(file));
  return failed ? 1 : 0;
}

qmoUsrFileList hostListDir(qmoFS* fs, const char* path) noexcept {
  char p[QMO_FILE_HOST_PATH];
  if (!host(fs, path, p)) return nullptr;
  return ::opendir(p);
}

// Names that do not fit the buffer are passed over rather than handed out cut.
int32_t hostListNext(qmoFS*, qmoUsrFileList list, char* buffer, int32_t size) noexcept {
  while (const dirent* e = ::readdir(static_cast<DIR*>(list))) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // The size is tested first because a negative one would become huge as size_t. A size of 128
    // takes names of up to 127 characters.
    if (size < 1 || std::strlen(e->d_name) >= size_t(size)) continue;
    NyStrlcpy(buffer, e->d_name, uint64_t(size));
    return 0;
  }
  return 1;
}

void hostListClose(qmoFS*, qmoUsrFileList list) noexcept { ::closedir(static_cast<DIR*>(list)); }

// Shared frame of the calls that take one path: call gets the host path and must return 0, or
// leave its reason in errno. A path that cannot be translated gives 1 without reaching hostError,
// as errno then says nothing about it.
template <class F>
int32_t pathCall(qmoFS* fs, const char* path, F call) noexcept {
  char p[QMO_FILE_HOST_PATH];
  if (!host(fs, path, p)) return 1;
  if (call(p) == 0) return 0;
  hostError();
  return 1;
}

int32_t hostDelete(qmoFS* fs, const char* path) noexcept {
  return pathCall(fs, path, [](const char* p) { return std::remove(p); });
}
int32_t hostMakeDir(qmoFS* fs, const char* path) noexcept {
  return pathCall(fs, path, [](const char* p) { return ::mkdir(p, 0770); });
}
int32_t hostDeleteDir(qmoFS* fs, const char* path) noexcept {
  return pathCall(fs, path, [](const char* p) { return ::rmdir(p); });
}
// A length beyond the present size extends the file with zero bytes.
int32_t hostTruncate(qmoFS* fs, const char* path, uint32_t length) noexcept {
  return pathCall(fs, path, [length](const char* p) { return ::truncate(p, off_t(length)); });
}

// False covers both a path that cannot be translated and a failed stat; hostError is not called,
// so a query for something absent leaves no host error behind.
bool statOf(qmoFS* fs, const char* path, struct stat* st) noexcept {
  char p[QMO_FILE_HOST_PATH];
  return host(fs, path, p) && ::stat(p, st) == 0;
}

bool hostIsDir(qmoFS* fs, const char* path) noexcept {
  struct stat st {};
  return statOf(fs, path, &st) && S_ISDIR(st.st_mode);
}

bool hostCheckExists(qmoFS* fs, const char* path) noexcept {
  struct stat st {};
  return statOf(fs, path, &st) && S_ISREG(st.st_mode);
}

int64_t hostGetWriteTime(qmoFS* fs, const char* path) noexcept {
  struct stat st {};
  // Whole seconds scaled to milliseconds: 5 becomes 5000.
  return statOf(fs, path, &st) ? int64_t(st.st_mtime) * 1000 : -1;
}

int64_t hostGetSize(qmoFS* fs, const char* path) noexcept {
  struct stat st {};
  return statOf(fs, path, &st) && !S_ISDIR(st.st_mode) ? int64_t(st.st_size) : -1;
}

int32_t hostRename(qmoFS* fs, const char* source, const char* destination) noexcept {
  char from[QMO_FILE_HOST_PATH], to[QMO_FILE_HOST_PATH];
  if (!host(fs, source, from) || !host(fs, destination, to)) return 1;
  // On POSIX an existing destination file is replaced.
  if (std::rename(from, to) == 0) return 0;
  hostError();
  return 1;
}

uint64_t volume(qmoFS* fs, const char* path, bool free) noexcept {
  char p[QMO_FILE_HOST_PATH];
  struct statvfs st {};
  if (!host(fs, path, p) || ::statvfs(p, &st) != 0) return 0;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 give 4096000 bytes. Both are widened before the product.
  return uint64_t(free ? st.f_bavail : st.f_blocks) * uint64_t(st.f_frsize);
}

uint64_t hostGetFree(qmoFS* fs, const char* path) noexcept {
  if (NyStrncmpi(path, "rom://", 6) == 0) return 0;
  return volume(fs, path, true);
}

uint64_t hostGetDriveSize(qmoFS* fs, const char* path) noexcept { return volume(fs, path, false); }

}  // namespace

namespace quillon::file {

void fillHostOps(qmoFSOps& o) noexcept {
  // The values are positional and must keep the member order of qmoFSOps. Writes go straight to
  // the descriptor, so a flush has nothing to do.
  o = qmoFSOps{QMO_FS_HOST, 0,           hostOpen,       hostRead,        hostSeek,      hostClose,
               hostListDir, hostListNext, hostListClose, hostWrite,       hostDelete,    hostMakeDir,
               hostDeleteDir, hostIsDir,  hostTruncate,  hostGetWriteTime, hostCheckExists, fsFlushNothing,
               hostRename,  hostGetSize,  hostGetFree,   hostGetDriveSize};
}

bool hostDirectoryExists(const char* path) noexcept {
  struct stat st {};
  return path != nullptr && path[0] != '\0' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

uint64_t hostVolumeFree(const char* path) noexcept {
  struct statvfs st {};
  if (path == nullptr || ::statvfs(path, &st) != 0) return 0;
  return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}

// The search starts one record further after each success, so a record just freed is not normally
// the next one handed out. After 130 allocations it starts at 130 % 129 = 1. Null means that all
// records are taken.
qmoHostFile* takeHostFile() noexcept {
  qmoFileGlobals& g = G();
  for (int32_t i = 0; i < QMO_FILE_HOST_RECORDS; ++i) {
    const size_t n = size_t((g.hostAllocations + uint64_t(i)) % QMO_FILE_HOST_RECORDS);
    if (g.hostInUse[n] != 0) continue;
    ++g.hostAllocations;
    g.hostInUse[n] = 1;
    g.hostFiles[n] = qmoHostFile{};
    return &g.hostFiles[n];
  }
  return nullptr;
}

// h must point into the record table, as its index is worked out from its address; null is not
// accepted.
void freeHostFile(qmoHostFile* h) noexcept {
  qmoFileGlobals& g = G();
  const size_t n = size_t(h - g.hostFiles);
  g.hostFiles[n] = qmoHostFile{};
  g.hostInUse[n] = 0;
}

}  // namespace quillon::file
