// Memory files: a fixed table of handles over caller-owned blocks.
#include <cstddef>
#include <mutex>

#include "core/error/error.h"
#include "services/file/file.h"

// Serves byte-by-byte reads over caller-owned blocks through 64 fixed slots, whose addresses are
// the handles. Opening claims the first slot not marked open, reading moves that slot's position
// towards its size, and closing zeroes the slot so that a later open can take it. Open and close
// hold the table lock while they search or change slots.
struct qmoFile {
  const uint8_t* data;
  int64_t size;
  int64_t position;
  uint8_t eof;
  uint8_t open;
  uint8_t pad[6];
};
static_assert(sizeof(qmoFile) == 32);
static_assert(offsetof(qmoFile, data) == 0 && offsetof(qmoFile, size) == 8 && offsetof(qmoFile, position) == 16 &&
              offsetof(qmoFile, eof) == 24 && offsetof(qmoFile, open) == 25);

namespace {

constexpr size_t kHandles = 64;
qmoFile gFiles[kHandles];
std::mutex gTableLock;

constexpr int32_t kBadHandle = 1;
constexpr int32_t kPriorityError = 2;

// A handle is good when it points at an open slot of the table.
bool isOpen(const qmoFile* file) noexcept {
  const auto p = reinterpret_cast<uintptr_t>(file);
  const auto first = reinterpret_cast<uintptr_t>(&gFiles[0]);
  // Judges the address alone first, so a foreign pointer is refused before anything is read
  // through it. With 32-byte slots, an offset of 40 leaves remainder 8 and fails, while 64 is slot
  // 2.
  if (p < first || p >= first + sizeof gFiles || (p - first) % sizeof(qmoFile) != 0) return false;
  return file->open != 0;
}

void badHandle() noexcept { qmoErrorSet_internal(QMO_DEVICE_FILE, kBadHandle, kPriorityError); }

}  // namespace

extern "C" {

qmoFile* qmoFileOpenFromMemory(void* buffer, int64_t size) noexcept {
  if (buffer == nullptr || size < 0) {
    badHandle();
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(gTableLock);
  for (qmoFile& f : gFiles) {
    if (f.open != 0) continue;
    f = qmoFile{static_cast<const uint8_t*>(buffer), size, 0, 0, 1, {}};
    return &f;
  }
  badHandle();
  return nullptr;
}

int32_t qmoFileGetChar(qmoFile* file) noexcept {
  if (!isOpen(file)) {
    badHandle();
    return -1;
  }
  // Taking the last byte does not set the flag; the read after it does. An empty block sets it at
  // the first read.
  if (file->position >= file->size) {
    file->eof = 1;
    return -1;
  }
  return file->data[file->position++];
}

int32_t qmoFileEOF(qmoFile* file) noexcept {
  if (!isOpen(file)) {
    badHandle();
    return 1;
  }
  return file->eof;
}

qmoResult qmoFileClose(qmoFile* file) noexcept {
  std::lock_guard<std::mutex> hold(gTableLock);
  if (!isOpen(file)) {
    badHandle();
    return QMO_FAILURE;
  }
  *file = qmoFile{};
  return QMO_SUCCESS;
}

}  // extern "C"
