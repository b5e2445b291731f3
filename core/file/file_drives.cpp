// The drive table, extra drives from the configuration and mounts, the turning of
// runtime paths into host paths, and the "qmoVFS" extension.
#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/error/error.h"
#include "core/file/file_internal.h"
#include "core/format/format.h"
#include "quillon/vfs_numbers.h"

using namespace quillon::file;

namespace {

// A slot of another kind has no folder to build a host path from, so the path functions ask here
// first.
bool isHostDirFS(const qmoFS& fs) noexcept { return fs.inUse != 0 && fs.ops != nullptr && fs.ops->kind == QMO_FS_HOST; }

// Binds a free extra-drive slot to a host directory; false when none is free, the
// names do not fit, or the directory does not exist.
bool bindExtraDrive(const char* drive, const char* hostDirectory) noexcept {
  if (!validDriveName(drive) || hostDirectory == nullptr || NyStrnlen(hostDirectory, QMO_FILE_HOST_PATH) >= QMO_FILE_HOST_PATH)
    return false;
  qmoFileGlobals& g = G();
  for (int32_t s = QMO_FILE_SLOT_EXTRA_FIRST; s <= QMO_FILE_SLOT_EXTRA_LAST; ++s) {
    qmoFS& fs = g.slots[s];
    if (!slotFree(s)) continue;
    // The free slot is filled in place before the add. If the directory is missing, the name stays
    // in a slot still out of use, where a later bind overwrites it or qmoFileUnmountDrive blanks
    // it.
    fs = qmoFS{};
    NyStrlcpy(fs.driveName, drive, sizeof fs.driveName);
    NyStrlcpy(fs.hostPrefix, hostDirectory, sizeof fs.hostPrefix);
    if (!hostDirectoryExists(hostDirectory)) return false;
    fillHostOps(g.hostOps);
    fs.ops = &g.hostOps;
    return qmoFileAddFileSys(&fs, s) == QMO_SUCCESS;
  }
  return false;
}

// Appends text to out (size bytes); false when it does not fit.
bool append(char* out, const char* text, uint32_t size) noexcept { return NyStrlcat(out, text, size) < size; }

}  // namespace

extern "C" {

// The name must match a standard drive in full; a null directory unbinds it. Unlike
// bindExtraDrive, this does not check that the directory exists.
qmoResult qmoFileSetDrivePrefix(const char* drive, const char* hostDirectory) noexcept {
  if (drive == nullptr) return QMO_FAILURE;
  int32_t slot = -1;
  for (int32_t s = 0; s <= QMO_FILE_SLOT_CACHE; ++s)
    if (NyStrcmpi(drive, kStandardDrives[s]) == 0) slot = s;
  if (slot < 0) return QMO_FAILURE;
  if (hostDirectory == nullptr) return qmoFileRemoveFileSys(slot);
  if (NyStrnlen(hostDirectory, QMO_FILE_HOST_PATH) >= QMO_FILE_HOST_PATH) return QMO_FAILURE;
  qmoFileGlobals& g = G();
  qmoFS& fs = g.slots[slot];
  // A bound drive is pointed at the new directory although the add then fails.
  NyStrlcpy(fs.hostPrefix, hostDirectory, sizeof fs.hostPrefix);
  qmoFS bound{};
  fillHostOps(g.hostOps);
  bound.ops = &g.hostOps;
  // Makes qmoFileGetFS refuse writes that reach this slot.
  bound.readOnly = slot == QMO_FILE_SLOT_ROM ? 1 : 0;
  NyStrlcpy(bound.driveName, kStandardDrives[slot], sizeof bound.driveName);
  NyStrlcpy(bound.hostPrefix, hostDirectory, sizeof bound.hostPrefix);
  return qmoFileAddFileSys(&bound, slot);
}

// Raw gives an empty text because its paths are host paths already. The pointer leads into the
// slot table, so the text changes when the drive is rebound or removed.
const char* qmoFileGetDrivePrefix(int32_t slot) noexcept {
  if (slot == QMO_FILE_SLOT_RAW) return "";
  if (slot < 0 || slot >= QMO_FILE_SLOTS || !isHostDirFS(G().slots[slot])) return nullptr;
  return G().slots[slot].hostPrefix;
}

const char* qmoFileGetDriveName(int32_t slot) noexcept {
  if (slot == QMO_FILE_SLOT_RAW) return "";
  if (slot < 0 || slot >= QMO_FILE_SLOTS || G().slots[slot].inUse == 0) return nullptr;
  return G().slots[slot].driveName;
}

// The lowest slot in use whose name starts the path wins. An unbound standard drive gives -1, just
// like no drive. Empty names are skipped, since a compare of length 0 would match every path.
int32_t qmoFileReadDriveIndex(const char* path) noexcept {
  if (path == nullptr) return -1;
  for (int32_t s = 0; s <= QMO_FILE_SLOT_EXTRA_LAST; ++s) {
    const qmoFS& fs = G().slots[s];
    const size_t len = NyStrnlen(fs.driveName, QMO_FILE_DRIVE_NAME);
    if (fs.inUse != 0 && len != 0 && NyStrncmpi(path, fs.driveName, len) == 0) return s;
  }
  return -1;
}

// The folder is put between the drive's directory and the path, on the ROM and RAM slots alone;
// "." and "/" clear it.
qmoResult qmoFileSetRoot(const char* folder) noexcept {
  char valid[QMO_FILE_RAW_PATH_MAX];
  if (qmoFileCheckPath(valid, folder, QMO_DEVICE_FILE) != QMO_SUCCESS) return QMO_FAILURE;
  if (NyPathHasDrive(valid) || !staysInside(valid) || std::strlen(valid) >= QMO_FILE_PATH_MAX) {
    error(QMO_FILE_ERR_PATH, 1);
    return QMO_FAILURE;
  }
  if (std::strcmp(valid, ".") == 0 || std::strcmp(valid, "/") == 0) valid[0] = '\0';
  NyStrlcpy(G().root, valid, sizeof G().root);
  return QMO_SUCCESS;
}

// Drives are read from number 0 to the first missing ID, so with IDs 0, 1 and 3 the last is not
// seen. An ID without a prefix fails before FileUseCase is read, while a drive that cannot be
// bound is passed over.
qmoResult qmoFileReadConfig() noexcept {
  char id[QMO_CONFIG_STRING_MAX], prefix[QMO_CONFIG_STRING_MAX], key[64];
  for (int32_t n = 0;; ++n) {
    NySnprintf(key, sizeof key, "FileExtraDrive%dID", n);
    if (qmoConfigGetStringQMO(key, id) != QMO_SUCCESS) break;
    NySnprintf(key, sizeof key, "FileExtraDrive%dPrefix", n);
    if (qmoConfigGetStringQMO(key, prefix) != QMO_SUCCESS) return QMO_FAILURE;
    bindExtraDrive(id, prefix);
  }
  G().useCase = qmoConfigGetBool("FileUseCase", 0) != 0 ? 1 : 0;
  return QMO_SUCCESS;
}

qmoResult qmoFileMountDrive(const char* hostDirectory, const char* drive) noexcept {
  return bindExtraDrive(drive, hostDirectory) ? QMO_SUCCESS : QMO_FAILURE;
}

qmoResult qmoFileUnmountDrive(const char* drive) noexcept {
  if (drive == nullptr) return QMO_SUCCESS;
  for (int32_t s = QMO_FILE_SLOT_EXTRA_FIRST; s <= QMO_FILE_SLOT_EXTRA_LAST; ++s) {
    qmoFS& fs = G().slots[s];
    // The name must match exactly, case included. The second test keeps an empty drive text from
    // matching a blank slot.
    if (std::strncmp(fs.driveName, drive, QMO_FILE_DRIVE_NAME) != 0 || fs.driveName[0] == '\0') continue;
    if (fs.inUse != 0)
      qmoFileRemoveFileSys(s);
    else
      fs.driveName[0] = '\0';
    break;
  }
  return QMO_SUCCESS;
}

qmoResult qmoFileTranslateSysPath(int32_t slot, const char* path, char* out, uint32_t size) noexcept {
  if (path == nullptr || out == nullptr || size == 0) return QMO_FAILURE;
  out[0] = '\0';
  if (slot == QMO_FILE_SLOT_RAW) {
    const char* host = NyPathHasDrive(path) ? path + std::strlen("raw://") : path;
    if (NyStrlcpy(out, host, size) >= size) return QMO_FAILURE;
    return QMO_SUCCESS;
  }
  // A path without a drive suits any standard slot, but an extra drive is reached only by its own
  // name.
  if (!(slot <= QMO_FILE_SLOT_CACHE && !NyPathHasDrive(path)) && qmoFileReadDriveIndex(path) != slot) return QMO_FAILURE;
  return qmoFileGetSystemPathManual(out, path, slot, size, QMO_DEVICE_FILE);
}

qmoResult qmoFileGetSystemPathManual(char* out, const char* path, int32_t slot, uint32_t size, uint32_t module) noexcept {
  if (out != nullptr && size != 0) out[0] = '\0';
  if (path == nullptr || path[0] == '\0' || out == nullptr || size == 0) {
    errorFor(module, QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  if (slot == QMO_FILE_SLOT_RAW) {
    const char* host = std::strlen(path) >= 6 ? path + 6 : "";
    return NyStrlcpy(out, host, size) < size ? QMO_SUCCESS : QMO_FAILURE;
  }
  if (NyStrnlen(path, QMO_FILE_PATH_MAX) >= QMO_FILE_PATH_MAX) {
    errorFor(module, QMO_FILE_ERR_PATH, 2);
    return QMO_FAILURE;
  }
  char rel[QMO_FILE_PATH_MAX];
  NyStrlcpy(rel, path, sizeof rel);
  if (NyPathHasDrive(rel)) NyPathStripDrive(rel);
  NyPathNorm(rel);
  if (std::strcmp(rel, ".") == 0 || std::strcmp(rel, "/") == 0) rel[0] = '\0';
  out[0] = '\0';
  // Nothing may reach above the drive's folder.
  if (std::strncmp(rel, "../", 3) == 0 || (rel[0] != '\0' && rel[1] == ':') || !staysInside(rel)) {
    NyStrlcpy(out, " <invalid path>", size);
    errorFor(module, QMO_FILE_ERR_PATH, 1);
    return QMO_FAILURE;
  }
  if (slot < 0 || slot >= QMO_FILE_SLOTS || !isHostDirFS(G().slots[slot])) {
    errorFor(module, QMO_FILE_ERR_NO_DRIVE, 1);
    return QMO_FAILURE;
  }
  const qmoFileGlobals& g = G();
  bool fits = append(out, g.slots[slot].hostPrefix, size);
  if (fits && (slot == QMO_FILE_SLOT_ROM || slot == QMO_FILE_SLOT_RAM) && g.root[0] != '\0') {
    // Checked before the join, with 1 for the slash: "/data" and "app" need 5 + 1 + 3 = 9
    // characters, so size must be at least 10.
    fits = std::strlen(out) + 1 + std::strlen(g.root) < size;
    if (fits) NyPathJoin(out, g.root, size);
  }
  if (fits && rel[0] != '\0') {
    const char* r = rel;
    while (*r == '/') ++r;
    fits = std::strlen(out) + 1 + std::strlen(r) < size;
    if (fits) NyPathJoin(out, r, size);
  }
  if (!fits) {
    out[0] = '\0';
    errorFor(module, QMO_FILE_ERR_PATH, 1);
    return QMO_FAILURE;
  }
  qmoFileFixSeperators(out);
  // The fix-up keeps the length, so it works in place in a buffer of any size.
  if (g.useCase == 0) qmoFileGetNameIgnoreCase(out);
  return QMO_SUCCESS;
}

// Any access but plain reading counts as creating, so only the parent directory must exist. For
// such a path without a drive, qmoFileGetFS may copy the file to RAM, so this lookup can change
// files.
qmoResult qmoFileGetSystemPath(char* out, const char* path, uint32_t access, uint32_t size, uint32_t module) noexcept {
  uint32_t flags = QMO_FILE_SEARCH_SKIP_HOSTED;
  if (access != QMO_FILE_ACCESS_R) flags |= QMO_FILE_SEARCH_WRITE | QMO_FILE_SEARCH_CREATE;
  qmoFS* fs = qmoFileGetFS(path, flags, module);
  if (fs == nullptr) return QMO_FAILURE;
  if (fs->index == QMO_FILE_SLOT_RAW) return qmoFileTranslateSysPath(QMO_FILE_SLOT_RAW, path, out, size);
  return qmoFileGetSystemPathManual(out, path, int32_t(fs->index), size, module);
}

// Corrects the path in place from the top down: for "/d/Data/A.TXT" with "/d/data/a.txt" on disk,
// the inner call turns "Data" into "data", then "a.txt" is found there. A name directly under "/"
// or without a slash is not corrected. If only the last name is missing the result is false, but
// the directories before it stay corrected.
bool qmoFileGetNameIgnoreCase(char* path) noexcept {
  if (path == nullptr || path[0] == '\0') return false;
  if (::access(path, F_OK) == 0) return true;
  const size_t len = std::strlen(path);
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr || slash == path || len >= QMO_FILE_HOST_PATH) return false;
  char dir[QMO_FILE_HOST_PATH];
  const size_t dirLen = size_t(slash - path);
  std::memcpy(dir, path, dirLen);
  dir[dirLen] = '\0';
  if (::access(dir, F_OK) != 0) {
    if (!qmoFileGetNameIgnoreCase(dir)) return false;
    std::memcpy(path, dir, dirLen);  // the corrected directory has the same length
  }
  DIR* d = ::opendir(dir);
  if (d == nullptr) return false;
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (strcasecmp(e->d_name, slash + 1) != 0) continue;
    std::memcpy(slash + 1, e->d_name, std::strlen(e->d_name));  // same length, other case
    found = true;
    break;
  }
  ::closedir(d);
  return found;
}

void qmoFileFixSeperators(char* path) noexcept {
  for (; path != nullptr && *path != '\0'; ++path)
    if (*path == '\\') *path = '/';
}

const char* qmoVFSGetErrorString() noexcept { return nullptr; }
// Reads the error kept under the hash of the extension's name, not the one of QMO_DEVICE_FILE.
int32_t qmoVFSGetError() noexcept { return qmoErrorGet(qmoNameHash(QMO_VFS_EXT_NAME)); }
qmoResult qmoVFSMount(const char* hostDirectory, const char* drive) noexcept {
  return qmoFileMountDrive(hostDirectory, drive);
}
qmoResult qmoVFSUnmount(const char* drive) noexcept { return qmoFileUnmountDrive(drive); }

}  // extern "C"

namespace {

int32_t vfsInit() noexcept { return 0; }
// Mounts live in the file layer's slots, so they outlast the extension's end.
void vfsTerminate() noexcept {}

void* const kVFSTable[] = {reinterpret_cast<void*>(&qmoVFSGetErrorString), reinterpret_cast<void*>(&qmoVFSGetError),
                           reinterpret_cast<void*>(&qmoVFSMount), reinterpret_cast<void*>(&qmoVFSUnmount)};
const uint32_t kVFSFlags[] = {0, 0, 0, 0};
// The table size is in bytes, not entries: four pointers give 32 on a 64-bit host.
const qmoFileExtension kVFS{QMO_VFS_EXT_NAME, kVFSTable, int32_t(sizeof kVFSTable), kVFSFlags, vfsInit, vfsTerminate, 0};

}  // namespace

const qmoFileExtension& qmoFileExtRegister() noexcept { return kVFS; }
