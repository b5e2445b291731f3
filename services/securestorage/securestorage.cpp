// Secure storage: the checksum around the block and the checks of the entries.
#include "services/securestorage/securestorage.h"

#include <zlib.h>

#include <cstring>

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "services/securestorage/securestorage_platform.h"

namespace {

// Keeps one block of data with an Adler-32 checksum in front, so that damage to the stored bytes
// can be noticed when they are read back. Put builds checksum and data in a temporary block and
// passes it to the platform half; Get reads the same layout, recomputes the sum and compares. Both
// need the module initialised and free the temporary block once the platform call is done with it.
void setError(int32_t code) noexcept { qmoErrorSet_internal(QMO_DEVICE_SECURESTORAGE, code, 1); }

bool started() noexcept {
  if (qmoDeviceIsInitialised(QMO_MODULE_SECURESTORAGE)) return true;
  setError(QMO_ERR_NOT_INITIALISED);
  return false;
}

uint32_t checksum(const uint8_t* data, uint32_t size) noexcept {
  // The inner call, with a null buffer, yields Adler-32's starting value, 1, from which the sum
  // over the data runs.
  return uint32_t(adler32(adler32(0, nullptr, 0), data, size));
}

// The checksum and the data as they are stored; null, with the error set, when memory
// runs short.
uint8_t* newBlock(uint32_t length) noexcept {
  auto* block = static_cast<uint8_t*>(qmoMallocOS(length, 1));
  if (block == nullptr) setError(QMO_ERR_NO_MEMORY);
  return block;
}

}  // namespace

extern "C" {

qmoResult qmoSecureStorageInit() noexcept { return QMO_SUCCESS; }

void qmoSecureStorageTerminate() noexcept {}

int32_t qmoSecureStorageGetError() noexcept { return qmoErrorGet(QMO_DEVICE_SECURESTORAGE); }

const char* qmoSecureStorageGetErrorString() noexcept { return ""; }

qmoResult qmoSecureStoragePut(const void* data, uint32_t size) noexcept {
  if (!started()) return QMO_FAILURE;
  // Null is tested before the size, so a delete ignores whatever size comes with it.
  if (data == nullptr) return qmoSecureStoragePut_platform(nullptr, 0);
  // The largest size let through is 65531, which with the 4 checksum bytes makes 65535, the most a
  // uint16_t holds; 65532 would make 65536 and be cut to 0 by the cast below.
  if (size == 0 || size >= QMO_SECURESTORAGE_SIZE_LIMIT) {
    setError(QMO_ERR_PARAM);
    return QMO_FAILURE;
  }
  const uint32_t length = size + QMO_SECURESTORAGE_CHECKSUM_SIZE;
  uint8_t* block = newBlock(length);
  if (block == nullptr) return QMO_FAILURE;
  const uint32_t sum = checksum(static_cast<const uint8_t*>(data), size);
  // Lowest byte first whatever the machine's order: a sum of 0x11223344 is stored as 44 33 22 11.
  for (uint32_t i = 0; i < QMO_SECURESTORAGE_CHECKSUM_SIZE; ++i) block[i] = uint8_t(sum >> (8 * i));
  std::memcpy(block + QMO_SECURESTORAGE_CHECKSUM_SIZE, data, size);
  const qmoResult r = qmoSecureStoragePut_platform(block, uint16_t(length));
  qmoFreeOS(block);
  return r;
}

qmoResult qmoSecureStorageGet(void* buffer, uint32_t size) noexcept {
  if (!started()) return QMO_FAILURE;
  if (buffer == nullptr || size == 0 || size >= QMO_SECURESTORAGE_SIZE_LIMIT) {
    setError(QMO_ERR_PARAM);
    return QMO_FAILURE;
  }
  const uint32_t length = size + QMO_SECURESTORAGE_CHECKSUM_SIZE;
  uint8_t* block = newBlock(length);
  if (block == nullptr) return QMO_FAILURE;
  // The size asked must be the size put: the platform half fails a file shorter or longer than
  // length and records that error itself.
  qmoResult r = qmoSecureStorageGet_platform(block, uint16_t(length));
  if (r == QMO_SUCCESS) {
    const uint8_t* data = block + QMO_SECURESTORAGE_CHECKSUM_SIZE;
    uint32_t stored = 0;
    for (uint32_t i = 0; i < QMO_SECURESTORAGE_CHECKSUM_SIZE; ++i) stored |= uint32_t(block[i]) << (8 * i);
    // The caller's buffer is written only once the block has proved sound.
    if (stored == checksum(data, size)) {
      std::memcpy(buffer, data, size);
    } else {
      setError(QMO_SECURESTORAGE_ERR_CHECKSUM);
      r = QMO_FAILURE;
    }
  }
  qmoFreeOS(block);
  return r;
}

}  // extern "C"
