// The export table's file entries that take the hosted program's 32-bit handles and
// sizes, passed on to the runtime's functions.
#include "core/error/error.h"
#include "core/file/file_internal.h"

using namespace quillon::file;

namespace {

// The runtime's handle for an open table record, or null with error 1 recorded.
qmoFile* openHandle(qmoFileHandle file) noexcept {
  qmoFile* handle = reinterpret_cast<qmoFile*>(uintptr_t(uint32_t(file)));
  if (record(handle) != nullptr) return handle;
  error(QMO_ERR_PARAM, 2);
  return nullptr;
}

// The hosted program's handle for an open result. The internal record has none: an
// open that took it is undone and fails as when no record is free.
qmoFileHandle hostedHandle(qmoFile* handle) noexcept {
  if (handle == nullptr) return 0;
  const auto n = reinterpret_cast<uintptr_t>(handle);
  if (n >= QMO_FILE_HANDLE_BASE && n < QMO_FILE_HANDLE_BASE + QMO_FILE_RECORDS) return qmoFileHandle(n);
  qmoFileClose_internal(handle);
  error(QMO_ERR_NO_SLOT, 2);
  return 0;
}

}  // namespace

extern "C" {

qmoFileHandle qmoFileOpen_entry(const char* path, const char* mode) noexcept {
  return hostedHandle(qmoFileOpen(path, mode));
}

qmoFileHandle qmoFileOpenFromMemory_entry(const void* buffer, uint32_t size) noexcept {
  // Memory files are only read: the block is never written through the handle.
  return hostedHandle(qmoFileOpenFromMemory(const_cast<void*>(buffer), int64_t(size)));
}

qmoResult qmoFileClose_entry(qmoFileHandle file) noexcept {
  qmoFile* handle = openHandle(file);
  return handle != nullptr ? qmoFileClose(handle) : QMO_FAILURE;
}

qmoResult qmoFileFlush_entry(qmoFileHandle file) noexcept {
  qmoFile* handle = openHandle(file);
  return handle != nullptr ? qmoFileFlush(handle) : QMO_FAILURE;
}

uint32_t qmoFileRead_entry(void* buffer, uint32_t size, uint32_t count, qmoFileHandle file) noexcept {
  qmoFile* handle = openHandle(file);
  // At most count items are read, so the result fits the hosted width.
  return handle != nullptr ? uint32_t(qmoFileRead(buffer, size, count, handle)) : 0;
}

uint32_t qmoFileWrite_entry(const void* data, uint32_t size, uint32_t count, qmoFileHandle file) noexcept {
  qmoFile* handle = openHandle(file);
  return handle != nullptr ? uint32_t(qmoFileWrite(data, size, count, handle)) : 0;
}

int32_t qmoFileGetChar_entry(qmoFileHandle file) noexcept {
  qmoFile* handle = openHandle(file);
  return handle != nullptr ? qmoFileGetChar(handle) : -1;
}

int32_t qmoFilePutChar_entry(int32_t character, qmoFileHandle file) noexcept {
  qmoFile* handle = openHandle(file);
  return handle != nullptr ? qmoFilePutChar(character, handle) : -1;
}

char* qmoFileReadString_entry(char* buffer, uint32_t size, qmoFileHandle file) noexcept {
  qmoFile* handle = openHandle(file);
  return handle != nullptr ? qmoFileReadString(buffer, size, handle) : nullptr;
}

qmoResult qmoFileSeek_entry(qmoFileHandle file, int32_t offset, int32_t origin) noexcept {
  qmoFile* handle = openHandle(file);
  return handle != nullptr ? qmoFileSeek(handle, offset, origin) : QMO_FAILURE;
}

int32_t qmoFileTell_entry(qmoFileHandle file) noexcept {
  qmoFile* handle = openHandle(file);
  return handle != nullptr ? qmoFileTell(handle) : -1;
}

int32_t qmoFileGetSize_entry(qmoFileHandle file) noexcept {
  qmoFile* handle = openHandle(file);
  return handle != nullptr ? qmoFileGetSize(handle) : -1;
}

uint8_t qmoFileEOF_entry(qmoFileHandle file) noexcept {
  qmoFile* handle = openHandle(file);
  return handle != nullptr ? qmoFileEOF(handle) : 1;
}

}  // extern "C"
