// The file of secure storage: written beside the old one and renamed over it, read from
// "ram://" first and then from whichever file system holds it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/error/error.h"
#include "services/file/file.h"
#include "services/securestorage/securestorage.h"
#include "services/securestorage/securestorage_platform.h"

namespace {

constexpr char kRamFile[] = "ram://appdata.vbx";
constexpr int64_t kSizeProperty = 4;

qmoResult failWith(int32_t code) noexcept {
  qmoErrorSet_internal(QMO_DEVICE_SECURESTORAGE, code, 1);
  return QMO_FAILURE;
}

bool writeAll(int fd, const uint8_t* data, size_t length) noexcept {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= size_t(n);
  }
  return true;
}

// The block reaches the disk under a temporary name before it takes the file's place,
// so a put that fails on the way leaves the old block whole.
bool replaceFile(const std::string& path, const uint8_t* block, uint16_t length) noexcept {
  const std::string temporary = path + ".tmp";
  int fd;
  do fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  const bool written = writeAll(fd, block, length) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);  // the rename itself; a failure here leaves either block whole
    ::close(dir);
  }
  return true;
}

}  // namespace

extern "C" {

qmoResult qmoSecureStoragePut_platform(const uint8_t* block, uint16_t length) noexcept {
  if (block == nullptr) {
    if (qmoFileCheckExists(QMO_SECURESTORAGE_FILE) == 0) return QMO_SUCCESS;
    return qmoFileDelete(QMO_SECURESTORAGE_FILE) == QMO_SUCCESS ? QMO_SUCCESS : failWith(QMO_ERR_SYSTEM);
  }
  char path[1024];
  if (qmoFileTranslateSysPath(QMO_FILE_SLOT_RAM, kRamFile, path, sizeof path) != QMO_SUCCESS || path[0] == '\0')
    return failWith(QMO_ERR_SYSTEM);
  return replaceFile(path, block, length) ? QMO_SUCCESS : failWith(QMO_ERR_SYSTEM);
}

qmoResult qmoSecureStorageGet_platform(uint8_t* block, uint16_t capacity) noexcept {
  const char* path = qmoFileCheckExists(kRamFile) != 0 ? kRamFile : QMO_SECURESTORAGE_FILE;
  if (path != kRamFile && qmoFileCheckExists(path) == 0) return failWith(QMO_ERR_NOT_FOUND);
  const int64_t size = qmoFileGetFileInt(path, kSizeProperty);
  if (size < 0) return failWith(QMO_ERR_SYSTEM);
  if (size > capacity) return failWith(QMO_SECURESTORAGE_ERR_TOO_LONG);
  // A shorter block cannot carry the checksum of the size asked.
  if (size < capacity) return failWith(QMO_SECURESTORAGE_ERR_CHECKSUM);
  qmoFile* f = qmoFileOpen(path, "rb");
  if (f == nullptr) return failWith(QMO_ERR_SYSTEM);
  const uint64_t got = qmoFileRead(block, 1, uint64_t(size), f);
  qmoFileClose(f);
  return got == uint64_t(size) ? QMO_SUCCESS : failWith(QMO_ERR_SYSTEM);
}

}  // extern "C"
