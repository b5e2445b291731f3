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
  // The file is read whole, whatever its size, up to its end: one whose bytes do not all
  // arrive, or that does not end where its size says (a read that fails at once), could
  // not be read; a shorter block that did cannot carry the checksum of the size asked.
  qmoFile* f = qmoFileOpen(path, "rb");
  if (f == nullptr) return failWith(QMO_ERR_SYSTEM);
  const uint64_t got = qmoFileRead(block, 1, capacity, f);
  const bool ended = got == capacity || qmoFileEOF(f) != 0;
  qmoFileClose(f);
  if (got != uint64_t(size) || !ended) return failWith(QMO_ERR_SYSTEM);
  return size == capacity ? QMO_SUCCESS : failWith(QMO_SECURESTORAGE_ERR_CHECKSUM);
}

}  // extern "C"
