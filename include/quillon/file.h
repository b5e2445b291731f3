/* Files, directories, memory files and user file systems. */
#ifndef QUILLON_FILE_H
#define QUILLON_FILE_H

#include "quillon/file_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A file handle: 1000 to 1127, one of 128 slots (at most 128 files open at once); 0
 * stands for no file, and every open that fails answers 0. An open takes the first free
 * slot from the one after the slot the open before it started at (a failed open counts),
 * so a handle just closed comes back only when that turn reaches it. An entry given a
 * handle that is not open (0, a closed one, a number outside 1000-1127) records
 * QMO_ERR_PARAM: qmoFileRead and qmoFileWrite answer 0, qmoFileGetChar, qmoFilePutChar,
 * qmoFileTell and qmoFileGetSize -1, qmoFileReadString NULL, qmoFileEOF 1, qmoFileClose,
 * qmoFileFlush and qmoFileSeek QMO_FAILURE. */
typedef int32_t qmoFile;

/* A user file system: its callbacks run inside the file call that needs them, on the
 * calling thread. Sixteen callbacks, copied whole when added and compared whole when
 * removed. Entries 0-8 must be present (else QMO_ERR_PARAM), entry 2 too though it is
 * never called; write and remove are optional (without write the file system is
 * read-only); entries 11-15 are copied but never called. */
typedef void (*qmoFileUserFSUnused)(void);
typedef struct qmoFileUserFSCallbacks {
  void* (*open)(const char* path, const char* mode);
  uint32_t (*read)(void* buffer, uint32_t size, uint32_t count, void* handle);
  qmoFileUserFSUnused reserved2;
  int32_t (*seek)(void* handle, int32_t offset, int32_t origin);
  int32_t (*tell)(void* handle);
  int32_t (*close)(void* handle);
  void* (*listOpen)(const char* path);
  int32_t (*listNext)(void* list, char* buffer, int32_t bufferSize);
  int32_t (*listClose)(void* list);
  uint32_t (*write)(const void* buffer, uint32_t size, uint32_t count, void* handle);
  int32_t (*remove)(const char* path);
  qmoFileUserFSUnused reserved11[5];
} qmoFileUserFSCallbacks;
QMO_STATIC_ASSERT(sizeof(qmoFileUserFSCallbacks) == 16 * sizeof(void*), "qmoFileUserFSCallbacks size");
QMO_STATIC_ASSERT(offsetof(qmoFileUserFSCallbacks, seek) == 3 * sizeof(void*), "qmoFileUserFSCallbacks.seek");
QMO_STATIC_ASSERT(offsetof(qmoFileUserFSCallbacks, write) == 9 * sizeof(void*), "qmoFileUserFSCallbacks.write");
QMO_STATIC_ASSERT(offsetof(qmoFileUserFSCallbacks, remove) == 10 * sizeof(void*), "qmoFileUserFSCallbacks.remove");

/* mode: "r", "w" or "a", each with or without "+", as fopen takes them ("W" and "A" too;
 * the capitals C, M, R and V are passed over), then "b" for a binary mode or "t" for a
 * text mode (the default), then "U" to pass over the program's own file systems: "rb",
 * "rb+", "r+b", "wt", "rU", "r+bU", ...; fopen's exclusive "x" is refused
 * (QMO_FILE_ERR_MODE). The checks, the first that holds: a NULL mode or path
 * (QMO_ERR_PARAM), a path refused (QMO_FILE_ERR_PATH), no free file (QMO_ERR_NO_SLOT),
 * then the mode's letters. A path without a drive is looked for on the program's own
 * file systems (not with "U"), then on "cache://", "tmp://", "ram://" and "rom://", and
 * the first that holds it serves it; a write to it goes to "ram://", where a file found
 * on another of them is copied first. */
qmoFile qmoFileOpen(const char* path, const char* mode);
qmoFile qmoFileOpenFromMemory(const void* buffer, uint32_t size);
qmoResult qmoFileClose(qmoFile file);
qmoResult qmoFileFlush(qmoFile file);
/* qmoFileRead gives the whole elements of size bytes it read, as fread does.
 * qmoFileWrite gives count when every byte was taken (a size of 0 gives 0, with no
 * code), else 0: with QMO_FILE_ERR_WRITE when the bytes did not all pass, even when some
 * whole elements reached the file (fwrite would count those), with QMO_ERR_UNSUPPORTED
 * for a file not open for writing (a memory file too; qmoFilePutChar answers -1 so),
 * with QMO_ERR_PARAM for NULL data or a size times count past 32 bits.
 * A read that stops short at the end of the file records QMO_FILE_ERR_EOF and
 * qmoFileEOF answers 1 after it; one the host fails (a file that opens but whose bytes
 * cannot be read) records QMO_ERR_HOST and the file has not ended (qmoFileEOF 0). So
 * for qmoFileGetChar's -1 and qmoFileReadString's NULL, but qmoFileReadString records
 * no code at the end of the file. */
uint32_t qmoFileRead(void* buffer, uint32_t size, uint32_t count, qmoFile file);
uint32_t qmoFileWrite(const void* buffer, uint32_t size, uint32_t count, qmoFile file);
/* The byte read (0-255), or -1. */
int32_t qmoFileGetChar(qmoFile file);
int32_t qmoFilePutChar(int32_t character, qmoFile file);
char* qmoFileReadString(char* buffer, uint32_t size, qmoFile file);
qmoResult qmoFileSeek(qmoFile file, int32_t offset, qmoFileSeekOrigin origin);
int32_t qmoFileTell(qmoFile file);
int32_t qmoFileGetSize(qmoFile file);
uint8_t qmoFileEOF(qmoFile file);

/* 1 when a file is there; 0 for a folder (see QMO_FILE_PATH_IS_DIRECTORY). */
uint8_t qmoFileCheckExists(const char* path);
qmoResult qmoFileDelete(const char* path);
qmoResult qmoFileRename(const char* source, const char* destination);
qmoResult qmoFileTruncate(const char* path, uint32_t length);
/* The parent must exist (else QMO_ERR_NOT_FOUND). */
qmoResult qmoFileMakeDirectory(const char* path);
qmoResult qmoFileDeleteDirectory(const char* path);
/* When the file or folder was last written: milliseconds since 1970 counted in whole
 * seconds (a multiple of 1000); -1 when neither is there. */
int64_t qmoFileGetLastWriteTime(const char* path);
/* A qmoFilePathProperty but the two strings (7 and 9: qmoFileGetFileString); -1 and
 * QMO_ERR_PARAM for a null path, a number outside 0-8, or 7 (of a path that is not
 * refused). A path that is not there, or is refused (QMO_FILE_ERR_PATH), answers 0 for
 * a yes or no and for the bytes of its file system, -1 for whether it is writable, its
 * size, its write time and 7. */
int64_t qmoFileGetFileInt(const char* path, int32_t property);
/* QMO_FILE_PATH_FS_NAME or QMO_FILE_PATH_HOST_PATH: the buffer, or NULL. */
char* qmoFileGetFileString(const char* path, int32_t property, char* buffer, uint32_t bufferSize);
uint64_t qmoFileGetFree(int32_t drive);

/* NULL with the first that holds: QMO_FILE_ERR_PATH for a path refused (the empty one
 * too), QMO_ERR_NOT_FOUND when nothing is there, QMO_ERR_NO_MEMORY when the names cannot
 * be held, QMO_ERR_NO_SLOT when four lists are open. */
qmoFileList* qmoFileListDirectory(const char* path);
/* The next name; QMO_FILE_ERR_LIST_END when there is none. qmoFileListNext and
 * qmoFileListClose refuse a list that is not open (NULL, a closed one) with
 * QMO_ERR_PARAM, and qmoFileListNext so a NULL buffer, and a size below 1 while a name
 * is left. */
qmoResult qmoFileListNext(qmoFileList* list, char* buffer, int32_t bufferSize);
qmoResult qmoFileListClose(qmoFileList* list);

qmoResult qmoFileAddUserFileSys(const qmoFileUserFSCallbacks* callbacks);
qmoResult qmoFileRemoveUserFileSys(const qmoFileUserFSCallbacks* callbacks);

/* A qmoFileProperty; -1 for another. qmoFileSetInt takes none (always 1). */
int32_t qmoFileGetInt(int32_t property);
int32_t qmoFileSetInt(int32_t property, int32_t value);
int32_t qmoFileGetError(void);
const char* qmoFileGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
