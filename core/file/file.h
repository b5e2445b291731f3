// The file layer: buffered files on drive-prefixed runtime paths over sixteen
// file-system slots (host directories bound to drives, file systems of the hosted
// program, memory blocks), directory listings and file properties.
//
// Handles are 1000 + record number carried in the pointer type; the runtime's own
// opens inside an internal call may get the internal record, whose handle is never
// handed to the hosted program. Memory files read a block the caller owns and keeps
// alive until the handle is closed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ext/ext.h"
#include "base/types/types.h"
#include "quillon/file_numbers.h"

struct qmoFile;
struct qmoFS;
struct qmoFileUserFSCallbacks;

// Error codes of the file module (device 1) beyond the common ones (qmoFileError), the
// seek origins, the properties and the listing record (qmoFileList) are the SDK's.

// Search flags of qmoFileGetFS.
enum qmoFileSearchFlag : uint32_t {
  QMO_FILE_SEARCH_WRITE = 0x001,
  QMO_FILE_SEARCH_SKIP_HOSTED = 0x002,
  QMO_FILE_SEARCH_CREATE = 0x004,
  QMO_FILE_SEARCH_DIR = 0x010,
  QMO_FILE_SEARCH_DIR_OR_FILE = 0x020,
  QMO_FILE_SEARCH_SILENT = 0x100,
  QMO_FILE_SEARCH_NO_COPY = 0x200,
};

// Drive slots.
enum qmoFileSlot : int32_t {
  QMO_FILE_SLOT_ROM = 0,
  QMO_FILE_SLOT_RAM = 1,
  QMO_FILE_SLOT_RST = 2,
  QMO_FILE_SLOT_RAW = 3,
  QMO_FILE_SLOT_TMP = 4,
  QMO_FILE_SLOT_CACHE = 5,
  QMO_FILE_SLOT_EXTRA_FIRST = 6,
  QMO_FILE_SLOT_EXTRA_LAST = 10,
  QMO_FILE_SLOT_USER_FIRST = 11,
  QMO_FILE_SLOT_USER_LAST = 14,
  QMO_FILE_SLOT_MEMORY = 15,
  QMO_FILE_SLOTS = 16,
};

// "qmoVFS" for the extension registry.
using qmoFileExtension = qmoExtDescription;

extern "C" {

// ---- Exported to the hosted program --------------------------------------------
int32_t qmoFileGetError() noexcept;
const char* qmoFileGetErrorString() noexcept;
qmoFile* qmoFileOpen(const char* path, const char* mode) noexcept;
// A memory block as a readable file; null on failure (a null buffer or a size that is
// negative or above 32 bits records file error 1).
qmoFile* qmoFileOpenFromMemory(void* buffer, int64_t size) noexcept;
// 0 closed; 1 for a handle that is not open (error 1), for a file whose file system
// is gone (error 9), or when data written to the file could not be passed on or the
// host failed to close it (error 12); the handle is closed all the same.
qmoResult qmoFileClose(qmoFile* file) noexcept;
uint64_t qmoFileRead(void* buffer, uint64_t size, uint64_t count, qmoFile* file) noexcept;
uint64_t qmoFileWrite(const void* data, uint64_t size, uint64_t count, qmoFile* file) noexcept;
char* qmoFileReadString(char* buffer, uint32_t size, qmoFile* file) noexcept;
// The next byte (0 to 255), or -1 at the end or for a handle that is not open.
int32_t qmoFileGetChar(qmoFile* file) noexcept;
int32_t qmoFilePutChar(int32_t character, qmoFile* file) noexcept;
// 1 once a read has met the end, and 1 for a handle that is not open (error 1).
uint8_t qmoFileEOF(qmoFile* file) noexcept;
qmoResult qmoFileSeek(qmoFile* file, int64_t offset, int32_t origin) noexcept;
int32_t qmoFileTell(qmoFile* file) noexcept;
int32_t qmoFileGetSize(qmoFile* file) noexcept;
// 1 for a handle that is not open (error 1), a file whose file system is gone
// (error 9), or written data that could not be passed on (error 12).
qmoResult qmoFileFlush(qmoFile* file) noexcept;

uint8_t qmoFileCheckExists(const char* path) noexcept;
qmoResult qmoFileDelete(const char* path) noexcept;
qmoResult qmoFileRename(const char* source, const char* destination) noexcept;
qmoResult qmoFileMakeDirectory(const char* path) noexcept;
qmoResult qmoFileDeleteDirectory(const char* path) noexcept;
qmoResult qmoFileTruncate(const char* path, uint32_t length) noexcept;
int64_t qmoFileGetLastWriteTime(const char* path) noexcept;

qmoFileList* qmoFileListDirectory(const char* path) noexcept;
qmoResult qmoFileListNext(qmoFileList* list, char* buffer, int32_t size) noexcept;
qmoResult qmoFileListClose(qmoFileList* list) noexcept;
int32_t qmoFileGetInt(int32_t property) noexcept;
int32_t qmoFileSetInt(int32_t property, int32_t value) noexcept;
int64_t qmoFileGetFileInt(const char* path, int32_t property) noexcept;
char* qmoFileGetFileString(const char* path, int32_t property, char* buffer, uint32_t size) noexcept;
uint64_t qmoFileGetFree(int32_t slot) noexcept;

qmoResult qmoFileAddUserFileSys(const qmoFileUserFSCallbacks* callbacks) noexcept;
qmoResult qmoFileRemoveUserFileSys(const qmoFileUserFSCallbacks* callbacks) noexcept;

// ---- The entries of the export table --------------------------------------------
// The hosted program sees a file as a 32-bit handle (1000 + record number) and passes
// 32-bit sizes; these serve the entries whose signatures differ from the runtime's.
// An unknown handle records error 1 (priority 2) and returns the entry's failure value.
typedef int32_t qmoFileHandle;
qmoFileHandle qmoFileOpen_entry(const char* path, const char* mode) noexcept;
qmoFileHandle qmoFileOpenFromMemory_entry(const void* buffer, uint32_t size) noexcept;
qmoResult qmoFileClose_entry(qmoFileHandle file) noexcept;
qmoResult qmoFileFlush_entry(qmoFileHandle file) noexcept;
uint32_t qmoFileRead_entry(void* buffer, uint32_t size, uint32_t count, qmoFileHandle file) noexcept;
uint32_t qmoFileWrite_entry(const void* data, uint32_t size, uint32_t count, qmoFileHandle file) noexcept;
int32_t qmoFileGetChar_entry(qmoFileHandle file) noexcept;
int32_t qmoFilePutChar_entry(int32_t character, qmoFileHandle file) noexcept;
char* qmoFileReadString_entry(char* buffer, uint32_t size, qmoFileHandle file) noexcept;
qmoResult qmoFileSeek_entry(qmoFileHandle file, int32_t offset, int32_t origin) noexcept;
int32_t qmoFileTell_entry(qmoFileHandle file) noexcept;
int32_t qmoFileGetSize_entry(qmoFileHandle file) noexcept;
uint8_t qmoFileEOF_entry(qmoFileHandle file) noexcept;

// ---- The runtime's own --------------------------------------------------------------
qmoResult qmoFileInit() noexcept;
void qmoFileTerminate() noexcept;
qmoFS* qmoFileGetFS(const char* path, uint32_t flags, uint32_t module) noexcept;
qmoResult qmoFileAddFileSys(const qmoFS* fs, int32_t slot) noexcept;
qmoResult qmoFileRemoveFileSys(int32_t slot) noexcept;
// Validates a path; with out (256 bytes) the normalised form is stored.
qmoResult qmoFileCheckPath(char* out, const char* path, uint32_t module) noexcept;
qmoResult qmoFileCopyFromROMtoRAM(const char* path) noexcept;
qmoResult qmoFileMakeDirectoryRecursive(const char* path, qmoFS* fs) noexcept;
void qmoFileClose_internal(qmoFile* record) noexcept;
uint64_t qmoFileRead_buffered(void* buffer, uint64_t count, qmoFile* record) noexcept;
uint64_t qmoFileWrite_buffered(const void* data, uint64_t count, qmoFile* record) noexcept;
// Gives back or writes back the shared buffer; false when a write-back failed.
bool qmoFileInvalidateBuffer() noexcept;
void qmoFileFlushAll() noexcept;
qmoResult qmoFileSeek_internal(qmoFile* record, int64_t offset, int32_t origin) noexcept;
int32_t qmoFileGetSize_internal(qmoFile* record) noexcept;
qmoResult qmoFileEnumAllInDirectory(const char* path, bool (*collector)(const char* name, void* context),
                                    void* context) noexcept;

// Drives, host paths and configuration.
qmoResult qmoFileReadConfig() noexcept;
qmoResult qmoFileSetRoot(const char* folder) noexcept;
qmoResult qmoFileSetDrivePrefix(const char* drive, const char* hostDirectory) noexcept;
const char* qmoFileGetDrivePrefix(int32_t slot) noexcept;
const char* qmoFileGetDriveName(int32_t slot) noexcept;
int32_t qmoFileReadDriveIndex(const char* path) noexcept;
qmoResult qmoFileGetInstalledLocation(char* buffer, uint32_t size) noexcept;
qmoResult qmoFileGetApplicationDataLocation(char* buffer, uint32_t size) noexcept;
qmoResult qmoFileMountDrive(const char* hostDirectory, const char* drive) noexcept;
qmoResult qmoFileUnmountDrive(const char* drive) noexcept;
qmoResult qmoFileTranslateSysPath(int32_t slot, const char* path, char* out, uint32_t size) noexcept;
qmoResult qmoFileGetSystemPathManual(char* out, const char* path, int32_t slot, uint32_t size, uint32_t module) noexcept;
qmoResult qmoFileGetSystemPath(char* out, const char* path, uint32_t access, uint32_t size, uint32_t module) noexcept;
bool qmoFileGetNameIgnoreCase(char* hostPath) noexcept;
void qmoFileFixSeperators(char* path) noexcept;
void qmoFileRemoveAllCallbacks() noexcept;

// The "qmoVFS" extension.
const char* qmoVFSGetErrorString() noexcept;
int32_t qmoVFSGetError() noexcept;
qmoResult qmoVFSMount(const char* hostDirectory, const char* drive) noexcept;
qmoResult qmoVFSUnmount(const char* drive) noexcept;

}  // extern "C"

// The table, flag words and hooks of "qmoVFS" for the extension registry.
const qmoFileExtension& qmoFileExtRegister() noexcept;
