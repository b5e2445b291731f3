// The file of secure storage: written beside the old one and renamed over it, read from
// "ram://" first and then from whichever file system holds it.
#include <string>

#include "core/error/error.h"
#include "platform/sandbox/sandbox.h"
#include "core/file/file.h"
#include "services/securestorage/securestorage.h"
#include "services/securestorage/securestorage_platform.h"

namespace {

constexpr char kRamFile[] = "ram://appdata.vbx";
constexpr int64_t kSizeProperty = 4;

qmoResult failWith(int32_t code) noexcept {
  qmoErrorSet_internal(QMO_DEVICE_SECURESTORAGE, code, 1);
  return QMO_FAILURE;
}

// Whether the file's first byte, if it has one, can be read.
bool readable(const char* path) noexcept {
  qmoFile* f = qmoFileOpen(path, "rb");
  if (f == nullptr) return false;
  uint8_t first = 0;
  const bool read = qmoFileRead(&first, 1, 1, f) == 1 || qmoFileEOF(f) != 0;
  qmoFileClose(f);
  return read;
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
  // The block reaches the disk under a temporary name before it takes the file's place,
  // so a put that fails on the way leaves the old block whole.
  namespace pf = quillon::platform;
  const std::string file = path;
  pf::AtomicWriteOptions options;
  options.mode = 0600;
  options.temporary = file + ".tmp";
  return pf::writeFileAtomically(file, std::string(reinterpret_cast<const char*>(block), length), options)
             ? QMO_SUCCESS
             : failWith(QMO_ERR_SYSTEM);
}

qmoResult qmoSecureStorageGet_platform(uint8_t* block, uint16_t capacity) noexcept {
  const char* path = qmoFileCheckExists(kRamFile) != 0 ? kRamFile : QMO_SECURESTORAGE_FILE;
  if (path != kRamFile && qmoFileCheckExists(path) == 0) return failWith(QMO_ERR_NOT_FOUND);
  const int64_t size = qmoFileGetFileInt(path, kSizeProperty);
  if (size < 0) return failWith(QMO_ERR_SYSTEM);
  if (size > capacity) return failWith(QMO_SECURESTORAGE_ERR_TOO_LONG);
  // A shorter block cannot carry the checksum of the size asked; a file whose bytes
  // cannot be read holds no block at all.
  if (size < capacity) return failWith(readable(path) ? int32_t(QMO_SECURESTORAGE_ERR_CHECKSUM) : int32_t(QMO_ERR_SYSTEM));
  qmoFile* f = qmoFileOpen(path, "rb");
  if (f == nullptr) return failWith(QMO_ERR_SYSTEM);
  const uint64_t got = qmoFileRead(block, 1, uint64_t(size), f);
  qmoFileClose(f);
  return got == uint64_t(size) ? QMO_SUCCESS : failWith(QMO_ERR_SYSTEM);
}

}  // extern "C"
