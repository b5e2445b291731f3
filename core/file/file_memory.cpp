// The memory file system (slot 15): files over blocks the caller owns.
#include <algorithm>
#include <cstring>

#include "core/file/file_internal.h"

using namespace quillon::file;

namespace {

// Serves reads, writes and seeks from a block of memory through a qmoFSOps table. memoryOpen puts
// the block, its size and the access bits into a qmoHostFile record, the other operations get that
// record back as the file handle, and memoryClose releases it. The table's own open entry returns
// null, so files come from memoryOpen.
qmoHostFile* rec(qmoUsrFile file) noexcept { return static_cast<qmoHostFile*>(file); }

uint32_t memoryRead(qmoFS*, void* buffer, uint32_t count, qmoUsrFile file) noexcept {
  qmoHostFile* m = rec(file);
  // A read near the end is cut short: with size 100 and position 90, a count of 32 gives 10.
  const uint64_t left = m->position < m->size ? m->size - m->position : 0;
  const uint32_t n = uint32_t(std::min<uint64_t>(count, left));
  if (n != 0) std::memcpy(buffer, m->block + m->position, n);
  m->position += n;
  return n;
}

// A block opened for reading is never written.
uint32_t memoryWrite(qmoFS*, const void* data, uint32_t count, qmoUsrFile file) noexcept {
  qmoHostFile* m = rec(file);
  // All or nothing: the block cannot grow, so 20 bytes at position 90 of 100 store nothing and
  // return 0.
  if ((m->access & QMO_FILE_ACCESS_WRITES) == 0 || m->position + count > m->size) return 0;
  std::memcpy(m->block + m->position, data, count);
  m->position += count;
  return count;
}

// Negative offsets from the current position or the end work through unsigned wraparound: origin 2
// with -10 on 100 bytes gives 90. An unknown origin leaves the position alone.
int64_t memorySeek(qmoFS*, qmoUsrFile file, int64_t offset, int32_t origin) noexcept {
  qmoHostFile* m = rec(file);
  if (origin == 0)
    m->position = uint64_t(uint32_t(offset));
  else if (origin == 1)
    m->position += uint64_t(offset);
  else if (origin == 2)
    m->position = uint64_t(m->size) + uint64_t(offset);
  if (m->position > m->size) m->position = m->size;
  return int64_t(m->position);
}

int32_t memoryClose(qmoFS*, qmoUsrFile file) noexcept {
  freeHostFile(rec(file));
  return 0;
}

// The memory file system answers no question about paths.
qmoUsrFile noOpen(qmoFS*, const char*, const char*, uint32_t) noexcept { return nullptr; }
qmoUsrFileList noList(qmoFS*, const char*) noexcept { return nullptr; }
// Zero would announce a name, so 1 ends the listing.
int32_t noNext(qmoFS*, qmoUsrFileList, char*, int32_t) noexcept { return 1; }
void noListClose(qmoFS*, qmoUsrFileList) noexcept {}
bool no(qmoFS*, const char*) noexcept { return false; }
int64_t noSize(qmoFS*, const char*) noexcept { return -1; }

}  // namespace

namespace quillon::file {

void fillMemoryOps(qmoFSOps& o) noexcept {
  // The initializer is positional: its order must match the fields of qmoFSOps.
  o = qmoFSOps{QMO_FS_MEMORY,    0,              noOpen,         memoryRead,      memorySeek,     memoryClose,
               noList,           noNext,         noListClose,    memoryWrite,     fsRefusePath,   fsRefusePath,
               fsRefusePath,     no,             fsRefuseTruncate, fsNoWriteTime, no,             fsFlushNothing,
               fsRefuseRename,   noSize,         fsNoVolumeBytes, fsNoVolumeBytes};
}

qmoUsrFile memoryOpen(const void* block, uint32_t size, uint32_t access) noexcept {
  qmoHostFile* m = takeHostFile();
  if (m == nullptr) return nullptr;
  // The const is dropped for storage only; memoryWrite checks the access bits before it stores
  // anything.
  m->block = static_cast<uint8_t*>(const_cast<void*>(block));
  m->size = size;
  m->access = access;
  m->position = 0;
  return m;
}

}  // namespace quillon::file
