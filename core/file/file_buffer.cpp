// Buffered reading and writing through the one 512-byte buffer shared by all files.
#include <algorithm>
#include <cstring>

#include "core/error/error.h"
#include "core/file/file_internal.h"

using namespace quillon::file;

namespace {

// Reads and writes files through a single buffer that belongs to one file at a time, its owner.
// The public calls check handle and arguments, then mostly go through qmoFileRead_buffered and
// qmoFileWrite_buffered, which call the file system when the buffer cannot serve. The owner's host
// position stands readAhead bytes past the buffer's first byte, while cursor marks the logical
// place. qmoFileInvalidateBuffer brings the two together and must run before another file takes
// the buffer. A failed write-back may surface long after its write, so a flag on the file keeps it
// until a call reports it.
qmoFileBuffer& B() noexcept { return G().buffer; }

// -1 once the file's slot is gone: a call into the hosted program may have let
// another thread remove it.
int64_t hostSeek(qmoFile* f, int64_t offset, int32_t origin) noexcept {
  if (f->fs == nullptr || f->fs->inUse == 0) return -1;
  return f->fs->ops->Seek(f->fs, f->fsHandle, offset, origin);
}

bool isAppend(const qmoFile* f) noexcept {
  return f->access == QMO_FILE_ACCESS_A || f->access == QMO_FILE_ACCESS_APLUS;
}

// Reads f->fs, so callers test slotLive first.
bool canWrite(const qmoFile* f) noexcept {
  return f->fs->readOnly == 0 && (f->access & QMO_FILE_ACCESS_WRITES) != 0;
}

// The buffer passes to f; appended data is gathered from the end of the file.
void takeBuffer(qmoFile* f, bool forWrite) noexcept {
  qmoFileBuffer& b = B();
  // The previous owner's unwritten bytes go out here. If that fails, the loss is flagged on that
  // file, not on f.
  if (b.owner != f) qmoFileInvalidateBuffer();
  b.owner = f;
  // Only an empty buffer needs the seek: once appended bytes are gathered, later ones follow them
  // in the buffer.
  if (forWrite && isAppend(f) && b.dirty == 0 && b.fill == 0) hostSeek(f, 0, 2);
}

// One byte through the buffer; -1 at the end.
int32_t nextByte(qmoFile* f) noexcept {
  uint8_t c = 0;
  return qmoFileRead_buffered(&c, 1, f) == 1 ? int32_t(c) : -1;
}

// Lets the callers hold back the end-of-file report while bytes read ahead are still to be
// delivered.
bool unreadInBuffer(const qmoFile* f) noexcept {
  const qmoFileBuffer& b = B();
  return b.owner == f && b.fill > b.cursor;
}

// Text mode: a carriage return and line feed become one line feed; a carriage return
// at the end is dropped; any other byte after one is kept as the lookahead.
int32_t textByte(qmoFile* f) noexcept {
  int32_t c;
  // A held byte passes the same test as a fresh one. For 13 13 10 the first call returns 13 and
  // holds the second 13; the next call joins that with the 10 and returns 10.
  if (f->lookahead >= 0) {
    c = f->lookahead;
    f->lookahead = -1;
  } else {
    c = nextByte(f);
  }
  if (c != 13) return c;
  const int32_t d = nextByte(f);
  if (d < 0) return -1;
  if (d == 10) return 10;
  f->lookahead = d;
  return 13;
}

// The logical position of an open file, or -1.
int64_t logicalPosition(qmoFile* f) noexcept {
  const int64_t host = hostSeek(f, 0, 1);
  if (host < 0) return -1;
  const qmoFileBuffer& b = B();
  // With 100 bytes read ahead from offset 0 and 10 consumed, this gives 100 - 100 + 10 = 10. With
  // 5 bytes written at offset 50 and nothing read ahead, it gives 50 - 0 + 5 = 55.
  if (b.owner == f) return host - int64_t(b.readAhead) + int64_t(b.cursor);
  return host;
}

// A file whose slot is gone fails with error 9, as its close does.
qmoResult flushRecord(qmoFile* f) noexcept {
  // Comes before the flag is read, because a failed write-back sets it, and before the host flush,
  // which must cover the buffered bytes.
  if (B().owner == f) qmoFileInvalidateBuffer();
  if (!slotLive(f)) return QMO_FAILURE;
  bool ok = (f->flags & QMO_FILE_FLAG_WRITE_LOST) == 0;
  // A loss is reported once; the bytes are gone, so a later flush does not fail for them again.
  f->flags &= ~uint32_t(QMO_FILE_FLAG_WRITE_LOST);
  if (f->written != 0) {
    // If the host flush fails, written stays set and the next flush tries again.
    if (f->fs->ops->Flush(f->fs, f->fsHandle) == 0)
      f->written = 0;
    else
      ok = false;
  }
  if (!ok) error(QMO_FILE_ERR_WRITE, 2);
  return ok ? QMO_SUCCESS : QMO_FAILURE;
}

// size times count in bytes; false when it overflows what one call can pass.
bool totalOf(uint64_t size, uint64_t count, uint64_t* total) noexcept {
  // File systems take 32-bit lengths. For size 4 the largest count is 1073741823; one more is
  // refused. A size of 0 passes and gives a total of 0.
  if (size != 0 && count > UINT32_MAX / size) return false;
  *total = size * count;
  return true;
}

}  // namespace

extern "C" {

bool qmoFileInvalidateBuffer() noexcept {
  qmoFileBuffer& b = B();
  qmoFile* f = b.owner;
  bool ok = true;
  if (f != nullptr && f->fs != nullptr && f->fs->inUse != 0) {
    if (b.dirty != 0) {
      if (f->fs->readOnly == 0) {
        const uint32_t len = b.dirtyEnd - b.dirtyStart;
        // Moves the host from the end of the read-ahead back to the first changed byte. With 100
        // bytes read ahead and bytes 10 to 15 rewritten, the seek is 10 - 100 = -90.
        ok = hostSeek(f, int64_t(b.dirtyStart) - int64_t(b.readAhead), 1) >= 0;
        const uint32_t put = ok ? f->fs->ops->Write(f->fs, b.data + b.dirtyStart, len, f->fsHandle) : 0;
        ok = ok && put == len;
        // Leaves the host at the logical position even after a short write: if only 3 of those 5
        // bytes went out, 15 - 10 - 3 = 2 moves it from 13 to 15.
        if (hostSeek(f, int64_t(b.cursor) - int64_t(b.dirtyStart) - int64_t(put), 1) < 0) ok = false;
      }
    } else if (b.readAhead > b.cursor) {
      // Unread bytes are given back: with 10 of 100 consumed the host moves by -90, and the next
      // read fetches them again.
      hostSeek(f, int64_t(b.cursor) - int64_t(b.readAhead), 1);
    }
    // The caller may be working on a different file, so the loss is noted on the owner.
    if (!ok) f->flags |= QMO_FILE_FLAG_WRITE_LOST;
  }
  // The buffer is emptied even after a failure or when the slot is gone, so the bytes are not
  // written a second time.
  b.owner = nullptr;
  b.cursor = b.fill = b.readAhead = 0;
  b.dirty = 0;
  b.dirtyStart = b.dirtyEnd = 0;
  return ok;
}

uint64_t qmoFileRead_buffered(void* buffer, uint64_t count, qmoFile* f) noexcept {
  qmoFileBuffer& b = B();
  auto* out = static_cast<uint8_t*>(buffer);
  uint64_t delivered = 0;
  const bool unbuffered = (f->flags & QMO_FILE_FLAG_UNBUFFERED) != 0;
  // Compared after the host reads, to tell a failed read from the end of the file.
  const uint64_t failures = G().readFailures;
  SlotHold hold(f->fs);
  if (!slotLive(f)) return 0;
  if (b.owner == f && b.dirty != 0) qmoFileInvalidateBuffer();  // a read after a write
  if (b.owner == f) {
    const uint32_t avail = b.fill - b.cursor;
    if (avail >= count) {
      std::memcpy(out, b.data + b.cursor, size_t(count));
      b.cursor += uint32_t(count);
      return count;
    }
    if (avail > 0) {
      std::memcpy(out, b.data + b.cursor, avail);
      delivered = avail;
      // The host already stands just past these bytes, so the emptied buffer agrees with the
      // logical position.
      b.cursor = b.fill = b.readAhead = 0;
    }
  } else if (!unbuffered) {
    takeBuffer(f, false);
  }
  const uint64_t rest = count - delivered;
  // Large rests go straight to the caller's memory, without a copy through the buffer.
  if (rest > QMO_FILE_BUFFER_SIZE - 1 || unbuffered) {
    delivered += f->fs->ops->Read(f->fs, out + delivered, uint32_t(rest), f->fsHandle);
  } else {
    const uint32_t got = f->fs->ops->Read(f->fs, b.data, QMO_FILE_READ_AHEAD, f->fsHandle);
    if (got >= 1) {
      b.cursor = 0;
      b.fill = b.readAhead = got;
      // If the host gives 200 bytes for a rest of 20, cursor becomes 20 and the other 180 wait for
      // later reads.
      const uint32_t take = uint32_t(std::min<uint64_t>(rest, got));
      std::memcpy(out + delivered, b.data, take);
      b.cursor = take;
      delivered += take;
    }
  }
  // A read the host failed has not reached the end: its error stands.
  if (delivered < count && G().readFailures == failures) f->flags |= QMO_FILE_FLAG_EOF;
  return delivered;
}

// A count returned for a small write means only that the bytes are in the buffer; a host failure
// shows at a later write-back.
uint64_t qmoFileWrite_buffered(const void* data, uint64_t count, qmoFile* f) noexcept {
  qmoFileBuffer& b = B();
  f->written = 1;
  SlotHold hold(f->fs);
  if (!slotLive(f)) return 0;
  if (count <= QMO_FILE_BUFFER_SIZE && (f->flags & QMO_FILE_FLAG_UNBUFFERED) == 0) {
    // Appending after reading starts again from the end of the file.
    if (b.owner == f && isAppend(f) && b.dirty == 0) qmoFileInvalidateBuffer();
    takeBuffer(f, true);
    // With the cursor at 500, a write of 20 bytes does not fit: the buffer is written back and the
    // 20 bytes start again at its beginning.
    if (b.cursor + count > QMO_FILE_BUFFER_SIZE) {
      if (!qmoFileInvalidateBuffer()) {
        f->flags &= ~uint32_t(QMO_FILE_FLAG_WRITE_LOST);  // reported by this write
        return 0;
      }
      takeBuffer(f, true);
    }
    std::memcpy(b.data + b.cursor, data, size_t(count));
    // Writes follow one another at the cursor, so the changed range has no gaps: 5 and then 7
    // bytes from cursor 10 give the range 10 to 22.
    b.dirtyStart = b.dirty != 0 ? std::min(b.dirtyStart, b.cursor) : b.cursor;
    b.cursor += uint32_t(count);
    b.dirtyEnd = b.dirty != 0 ? std::max(b.dirtyEnd, b.cursor) : b.cursor;
    b.dirty = 1;
    // Bytes read ahead beyond the written ones stay counted.
    b.fill = std::max(b.fill, b.cursor);
    return count;
  }
  // The file's own buffered bytes must reach the host before this larger block. The failure is
  // reported by this write, so the flag is cleared.
  if (b.owner == f && !qmoFileInvalidateBuffer()) {
    f->flags &= ~uint32_t(QMO_FILE_FLAG_WRITE_LOST);
    return 0;
  }
  // Another file's read-ahead may hold the bytes this write replaces (the same host file
  // opened twice): given back, it is read again when next needed.
  if (b.owner != nullptr && b.owner != f && b.dirty == 0) qmoFileInvalidateBuffer();
  if (f->fs->readOnly != 0) return 0;
  return f->fs->ops->Write(f->fs, data, uint32_t(count), f->fsHandle);
}

uint64_t qmoFileRead(void* buffer, uint64_t size, uint64_t count, qmoFile* handle) noexcept {
  qmoFile* f = record(handle);
  if (f == nullptr || buffer == nullptr) {
    error(QMO_ERR_PARAM, 2);
    return 0;
  }
  SlotHold hold(f->fs);
  uint64_t total = 0;
  if (!totalOf(size, count, &total)) {
    error(QMO_ERR_PARAM, 1);
    return 0;
  }
  // Also keeps a size of 0 away from the division at the end.
  if (total == 0) return 0;
  const uint64_t failures = G().readFailures;
  uint64_t delivered = 0;
  if ((f->flags & QMO_FILE_FLAG_TEXT) != 0) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (delivered < total) {
      const int32_t c = textByte(f);
      if (c < 0) break;
      out[delivered++] = uint8_t(c);
    }
  } else if ((f->flags & QMO_FILE_FLAG_UNBUFFERED) != 0) {
    if (slotLive(f)) delivered = f->fs->ops->Read(f->fs, buffer, uint32_t(total), f->fsHandle);
  } else {
    delivered = qmoFileRead_buffered(buffer, total, f);
  }
  if (delivered < total && G().readFailures == failures) {
    f->flags |= QMO_FILE_FLAG_EOF;
    if (!unreadInBuffer(f)) error(QMO_FILE_ERR_EOF, 0);
  }
  // Counts whole items only: 10 bytes delivered at size 4 return 2, though all 10 are in the
  // caller's buffer.
  return delivered / size;
}

int32_t qmoFileGetChar(qmoFile* handle) noexcept {
  qmoFile* f = checkedRecord(handle);
  if (f == nullptr) return -1;
  // A byte this binary file already holds read ahead is taken straight from the buffer:
  // the buffered read would do just that, and nothing here calls out of the layer.
  qmoFileBuffer& b = B();
  if (b.owner == f && b.dirty == 0 && b.cursor < b.fill && (f->flags & QMO_FILE_FLAG_TEXT) == 0 &&
      f->fs != nullptr && f->fs->inUse != 0 && f->fs->ops != nullptr)
    return b.data[b.cursor++];
  SlotHold hold(f->fs);
  const int32_t c = (f->flags & QMO_FILE_FLAG_TEXT) != 0 ? textByte(f) : nextByte(f);
  // A failed host read also gives -1 but sets no end flag.
  if (c < 0 && (f->flags & QMO_FILE_FLAG_EOF) != 0 && !unreadInBuffer(f)) error(QMO_FILE_ERR_EOF, 0);
  return c;
}

char* qmoFileReadString(char* buffer, uint32_t size, qmoFile* handle) noexcept {
  qmoFile* f = record(handle);
  if (f == nullptr || buffer == nullptr) {
    error(QMO_ERR_PARAM, 2);
    return nullptr;
  }
  if (size == 0) {
    error(QMO_ERR_PARAM, 1);
    return nullptr;
  }
  SlotHold hold(f->fs);
  uint32_t n = 0;
  // Keeps one byte for the terminator: size 8 takes at most 7 bytes, and size 1 gives an empty
  // string without reading.
  while (n + 1 < size) {
    const int32_t c = nextByte(f);
    if (c < 0) {
      // The end before the first byte gives null and leaves the caller's buffer untouched; after
      // that, the partial line is returned.
      if (n == 0) return nullptr;
      break;
    }
    buffer[n++] = char(c);
    if (c == 10) break;
  }
  buffer[n] = '\0';
  return buffer;
}

uint64_t qmoFileWrite(const void* data, uint64_t size, uint64_t count, qmoFile* handle) noexcept {
  qmoFile* f = checkedRecord(handle);
  if (f == nullptr) return 0;
  SlotHold hold(f->fs);
  if (data == nullptr) {
    error(QMO_ERR_PARAM, 1);
    return 0;
  }
  uint64_t total = 0;
  if (!totalOf(size, count, &total)) {
    error(QMO_ERR_PARAM, 1);
    return 0;
  }
  if (total == 0) return 0;
  if ((f->flags & QMO_FILE_FLAG_TEXT) != 0) f->lookahead = -1;
  // Must precede canWrite, which reads the slot.
  if (!slotLive(f)) return 0;
  if (!canWrite(f)) {
    error(QMO_ERR_UNSUPPORTED, 1);
    return 0;
  }
  if (qmoFileWrite_buffered(data, total, f) != total) {
    error(QMO_FILE_ERR_WRITE, 2);
    return 0;
  }
  return count;
}

int32_t qmoFilePutChar(int32_t character, qmoFile* handle) noexcept {
  qmoFile* f = checkedRecord(handle);
  if (f == nullptr) return -1;
  SlotHold hold(f->fs);
  if (!slotLive(f)) return -1;
  if (!canWrite(f)) {
    error(QMO_ERR_UNSUPPORTED, 1);
    return -1;
  }
  const uint8_t c = uint8_t(character);
  if (qmoFileWrite_buffered(&c, 1, f) != 1) {
    error(QMO_FILE_ERR_WRITE, 1);
    return -1;
  }
  // Returns the argument unchanged although only its low byte is written: 321 writes 65 and
  // returns 321.
  return character;
}

// The flag is set by a read that falls short, not by one that takes the last byte: after reading
// exactly 10 bytes of a 10-byte file this still returns 0.
uint8_t qmoFileEOF(qmoFile* handle) noexcept {
  qmoFile* f = checkedRecord(handle);
  if (f == nullptr) return 1;
  if (unreadInBuffer(f)) return 0;
  return (f->flags & QMO_FILE_FLAG_EOF) != 0 ? 1 : 0;
}

qmoResult qmoFileSeek_internal(qmoFile* f, int64_t offset, int32_t origin) noexcept {
  if (origin < 0 || origin > 2 || (origin == 0 && offset < 0)) {
    error(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  SlotHold hold(f->fs);
  if (!slotLive(f)) return QMO_FAILURE;
  if (origin != 0) {
    // The base serves only to refuse a target before the start of the file; the host seek below
    // applies origin and offset itself.
    const int64_t base = origin == 1 ? logicalPosition(f) : int64_t(qmoFileGetSize_internal(f));
    if (base < 0 || base + offset < 0) {
      error(QMO_ERR_PARAM, 1);
      return QMO_FAILURE;
    }
  }
  bool lost = false;
  // Has to come before the host seek, which for origin 1 counts from the host position. With 10 of
  // 100 bytes consumed, a seek of +5 gives 15; from the end of the read-ahead it would give 105.
  if (B().owner == f) lost = !qmoFileInvalidateBuffer();
  if ((f->flags & QMO_FILE_FLAG_TEXT) != 0) f->lookahead = -1;
  if (lost) {
    f->flags &= ~uint32_t(QMO_FILE_FLAG_WRITE_LOST);
    error(QMO_FILE_ERR_WRITE, 2);
    return QMO_FAILURE;
  }
  if (hostSeek(f, offset, origin) < 0) {
    error(QMO_ERR_SYSTEM, 1);
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

qmoResult qmoFileSeek(qmoFile* handle, int64_t offset, int32_t origin) noexcept {
  qmoFile* f = checkedRecord(handle);
  if (f == nullptr) return QMO_FAILURE;
  if (qmoFileSeek_internal(f, offset, origin) != QMO_SUCCESS) return QMO_FAILURE;
  // Only this public call clears the end flag, and only after the seek has worked.
  f->flags &= ~uint32_t(QMO_FILE_FLAG_EOF);
  return QMO_SUCCESS;
}

int32_t qmoFileTell(qmoFile* handle) noexcept {
  qmoFile* f = checkedRecord(handle);
  if (f == nullptr) return -1;
  SlotHold hold(f->fs);
  if (!slotLive(f)) return -1;
  return int32_t(logicalPosition(f));
}

int32_t qmoFileGetSize_internal(qmoFile* f) noexcept {
  SlotHold hold(f->fs);
  if (!slotLive(f)) return -1;
  const int64_t here = logicalPosition(f);
  int64_t size = -1;
  // Buffered bytes are written back first so that the size includes them: 20 bytes appended to a
  // file of 100 give 120.
  if (here >= 0 && (B().owner != f || qmoFileInvalidateBuffer())) {
    size = hostSeek(f, 0, 2);
    // If the position cannot be restored the call fails, even though the size is known.
    if (size >= 0 && hostSeek(f, here, 0) < 0) size = -1;
  }
  if (size < 0) {
    error(QMO_ERR_SYSTEM, 1);
    return -1;
  }
  return int32_t(size);
}

int32_t qmoFileGetSize(qmoFile* handle) noexcept {
  qmoFile* f = checkedRecord(handle);
  if (f == nullptr) return -1;
  return qmoFileGetSize_internal(f);
}

qmoResult qmoFileFlush(qmoFile* handle) noexcept {
  qmoFile* f = checkedRecord(handle);
  if (f == nullptr) return QMO_FAILURE;
  return flushRecord(f);
}

// Writes back the one shared buffer, then flushes the files still marked as written. Nothing is
// reported here: a failed file keeps its marks for its own flush.
void qmoFileFlushAll() noexcept {
  qmoFileGlobals& g = G();
  qmoFileInvalidateBuffer();
  for (int32_t i = 0; i < QMO_FILE_RECORDS; ++i) {
    qmoFile& f = g.files[i];
    if (g.fileInUse[i] == 0 || f.written == 0 || f.fs == nullptr || f.fs->inUse == 0) continue;
    if (f.fs->ops->Flush(f.fs, f.fsHandle) == 0) f.written = 0;
  }
}

}  // extern "C"
