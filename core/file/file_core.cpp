// The file layer's core: module start and end, records and handles, path checks,
// mode texts, the search over the file systems, opening and closing.
#include <cstring>

#include "base/ny/ny.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/file/file_internal.h"

// Opens and closes files over a table of file system slots, with all state in this one global. An
// open checks the path, takes a record, asks the slots from the highest down which one answers,
// and calls that slot's operations. A close empties the shared buffer, frees the record and then
// calls the file system. SlotHold counts calls in progress, so that a slot removed meanwhile is
// cleared by its last holder and not under a running call. Opening by path needs qmoFileInit
// first; qmoFileTerminate closes what is still open.
qmoFileGlobals g_qmoFileGlobals;

namespace quillon::file {

void error(int32_t code, int32_t priority) noexcept { qmoErrorSet_internal(QMO_DEVICE_FILE, code, priority); }
void errorFor(uint32_t module, int32_t code, int32_t priority) noexcept { qmoErrorSet_internal(module, code, priority); }

bool inInternalCall() noexcept {
  if (!qmoDeviceIsInitialised(QMO_MODULE_PLATFORM)) return false;
  const qmoDeviceTLS* tls = qmoDeviceGetTLS();
  return tls != nullptr && tls->internalCallDepth != 0;
}


// A record can outlive its file system, so this is asked before the operations are used. It sets
// the error itself; callers just clean up and return.
bool slotLive(const qmoFile* f) noexcept {
  if (f->fs != nullptr && f->fs->inUse != 0 && f->fs->ops != nullptr) return true;
  error(QMO_ERR_HOST, 2);
  return false;
}

// A removed slot is not free at once: while a call still runs in it or its files wait to be
// closed, a new file system there would receive the old one's handles.
bool slotFree(int32_t slot) noexcept {
  const qmoFileGlobals& g = G();
  return g.slots[slot].inUse == 0 && g.slotBusy[slot] == 0 && g.slotLeaving[slot] == 0;
}

}  // namespace quillon::file

namespace {

using namespace quillon::file;

void freeRecord(qmoFile* f) noexcept {
  qmoFileGlobals& g = G();
  // Buffered data is dropped here without a write, so closeRecord has to empty the buffer first.
  if (g.buffer.owner == f) g.buffer = qmoFileBuffer{};
  if (f == &g.internal) {
    g.internal.fsHandle = nullptr;
    return;
  }
  const size_t n = size_t(f - g.files);
  *f = qmoFile{};
  g.fileInUse[n] = 0;
}

// The record is freed before its file system is called, so that no other thread
// reaches it while the call runs.
int32_t detachAndClose(qmoFile* f, qmoFS* fs) noexcept {
  qmoUsrFile h = f->fsHandle;
  freeRecord(f);
  return fs->ops->Close(fs, h);
}

// Closes the files of a slot that is out of use and clears it, unless a holder has
// come meanwhile: the last one to let go finishes.
void finishRemoval(int32_t slot) noexcept {
  qmoFileGlobals& g = G();
  qmoFS* fs = &g.slots[slot];
  // This hold keeps the count above zero while Close runs. Otherwise a SlotHold made and dropped
  // inside Close would reach zero, see slotLeaving set and start a second removal.
  ++g.slotBusy[slot];
  for (int32_t i = 0; i < QMO_FILE_RECORDS; ++i)
    if (g.fileInUse[i] != 0 && g.files[i].fs == fs && g.files[i].fsHandle != nullptr) detachAndClose(&g.files[i], fs);
  if (g.internal.fsHandle != nullptr && g.internal.fs == fs) detachAndClose(&g.internal, fs);
  // With other holders left, slotLeaving stays set and the last SlotHold's destructor comes back
  // here.
  if (--g.slotBusy[slot] != 0) return;
  g.slotLeaving[slot] = 0;
  *fs = qmoFS{};
  if (slot <= QMO_FILE_SLOT_CACHE) NyStrlcpy(fs->driveName, kStandardDrives[slot], QMO_FILE_DRIVE_NAME);
}

}  // namespace

namespace quillon::file {

// The slot number is the pointer's distance from the table start divided by the slot size. For a
// pointer outside the table it stays -1 and the hold does nothing.
SlotHold::SlotHold(const qmoFS* fs) noexcept : slot_(-1) {
  qmoFileGlobals& g = G();
  const auto at = reinterpret_cast<uintptr_t>(fs), first = reinterpret_cast<uintptr_t>(g.slots);
  if (at < first || at >= first + sizeof g.slots) return;  // null, or no slot of the table
  slot_ = int32_t((at - first) / sizeof(qmoFS));
  ++g.slotBusy[slot_];
}

// Once a hold has ended the slot may already be cleared, so its state must be checked again, as
// qmoFileGetFS does.
SlotHold::~SlotHold() {
  if (slot_ < 0) return;
  qmoFileGlobals& g = G();
  if (--g.slotBusy[slot_] == 0 && g.slotLeaving[slot_] != 0) finishRemoval(slot_);
}

bool SlotHold::live() const noexcept { return slot_ >= 0 && G().slots[slot_].inUse != 0; }

// Splits a mode into a head (r, w or a, with or without a plus) and suffixes. "rb+" loses its
// second letter and becomes "r+", with translation 1 for binary; 0 means text and is the default.
// Only the first nine characters are looked at, and access is written only when a head matches.
bool interpretMode(const char* mode, uint32_t* access, uint32_t* translation, bool* uFlag) noexcept {
  char copy[10] = {};
  size_t n = 0;
  // The upper-case letters C, M, R and V are not part of the mode: they are passed over.
  for (size_t i = 0; i < 9 && mode[i] != '\0'; ++i)
    if (std::strchr("CMRV", mode[i]) == nullptr) copy[n++] = mode[i];
  *translation = 0;
  *uFlag = false;
  if (n >= 2 && (copy[1] == 'U' || copy[1] == 't' || copy[1] == 'b')) {
    if (copy[1] == 'U') *uFlag = true;
    if (copy[1] == 'b') *translation = 1;
    std::memmove(copy + 1, copy + 2, n - 1);
    --n;
  }
  // The heads with a plus stand first: "r" also matches the start of "r+" and would leave the plus
  // as an unknown rest.
  static constexpr struct {
    const char* text;
    uint32_t access;
  } kHeads[] = {{"r+", QMO_FILE_ACCESS_RPLUS}, {"w+", QMO_FILE_ACCESS_WPLUS}, {"a+", QMO_FILE_ACCESS_APLUS},
                {"r", QMO_FILE_ACCESS_R},      {"w", QMO_FILE_ACCESS_W},      {"a", QMO_FILE_ACCESS_A}};
  const char* rest = nullptr;
  for (const auto& h : kHeads) {
    const size_t len = std::strlen(h.text);
    if (NyStrncmpi(copy, h.text, len) == 0) {
      *access = h.access;
      rest = copy + len;
      break;
    }
  }
  if (rest != nullptr && (*rest == 't' || *rest == 'b')) {
    *translation = *rest == 'b' ? 1 : 0;
    ++rest;
  }
  if (rest != nullptr && *rest == 'U') {
    *uFlag = true;
    ++rest;
  }
  if (rest == nullptr || *rest != '\0') {
    error(QMO_FILE_ERR_MODE, 2);
    return false;
  }
  return true;
}

// The file system gets a binary mode in every case; a text open is kept apart, as
// QMO_FILE_FLAG_TEXT on the record.
const char* modeText(uint32_t access) noexcept {
  switch (access) {
    case QMO_FILE_ACCESS_R: return "rb";
    case QMO_FILE_ACCESS_W: return "wb";
    case QMO_FILE_ACCESS_RPLUS: return "r+b";
    case QMO_FILE_ACCESS_WPLUS: return "w+b";
    case QMO_FILE_ACCESS_A: return "ab";
    case QMO_FILE_ACCESS_APLUS: return "a+b";
    default: return "rb";
  }
}

bool validDriveName(const char* name) noexcept {
  if (name == nullptr) return false;
  const size_t len = NyStrnlen(name, QMO_FILE_DRIVE_NAME);
  return len > 3 && len < QMO_FILE_DRIVE_NAME && std::strcmp(name + len - 3, "://") == 0;
}

// Expects a path without its drive. Leading slashes are skipped, and a colon in second place, as
// in "c:", is refused. A segment must be exactly ".." to fail, so "..a" passes.
bool staysInside(const char* p) noexcept {
  while (*p == '/') ++p;
  if (p[0] != '\0' && p[1] == ':') return false;
  // Any ".." segment left after normalising climbs above the folder.
  for (const char* s = p; *s != '\0';) {
    const char* e = s;
    while (*e != '\0' && *e != '/') ++e;
    if (e - s == 2 && s[0] == '.' && s[1] == '.') return false;
    s = *e == '/' ? e + 1 : e;
  }
  return true;
}

// qmoFileOpenFromMemory calls this again because the slot can be removed like any other. Its drive
// name stays empty, so qmoFileReadDriveIndex does not find it.
void ensureMemoryFS() noexcept {
  qmoFileGlobals& g = G();
  qmoFS& m = g.slots[QMO_FILE_SLOT_MEMORY];
  if (m.inUse != 0) return;
  fillMemoryOps(g.memoryOps);
  m = qmoFS{};
  m.ops = &g.memoryOps;
  m.index = QMO_FILE_SLOT_MEMORY;
  m.inUse = 1;
}

}  // namespace quillon::file

using namespace quillon::file;

namespace {

// Takes a record: the internal one inside a runtime-internal call while it is free,
// else the first free table record from the allocation counter on.
qmoFile* takeRecord(qmoFile** handle) noexcept {
  qmoFileGlobals& g = G();
  if (inInternalCall() && g.internal.fsHandle == nullptr) {
    g.internal = qmoFile{};
    g.internal.flags = QMO_FILE_FLAG_INTERNAL;
    g.internal.lookahead = -1;
    g.internal.fsHandle = reinterpret_cast<qmoUsrFile>(uintptr_t(1));  // taken while the open runs
    *handle = &g.internal;
    return &g.internal;
  }
  for (int32_t i = 0; i < QMO_FILE_RECORDS; ++i) {
    // The start moves on with each allocation: after three, the search in a larger table begins at
    // record 3, even if record 0 is free again.
    const size_t n = size_t((g.fileAllocations + uint64_t(i)) % QMO_FILE_RECORDS);
    if (g.fileInUse[n] != 0) continue;
    ++g.fileAllocations;
    g.fileInUse[n] = 1;
    g.files[n] = qmoFile{};
    g.files[n].lookahead = -1;
    *handle = reinterpret_cast<qmoFile*>(QMO_FILE_HANDLE_BASE + n);
    // The handle given out is a base number plus the index, not this address, so it must go
    // through checkedRecord before use.
    return &g.files[n];
  }
  error(QMO_ERR_NO_SLOT, 2);
  return nullptr;
}

// Paths count as the same file when their hashes are equal. Several readers may share it, but a
// writer on either side is a conflict.
bool openConflicts(uint32_t hash, uint32_t access) noexcept {
  qmoFileGlobals& g = G();
  for (int32_t i = 0; i < QMO_FILE_RECORDS; ++i) {
    // Access is still 0 in the caller's own record, which thus does not conflict with itself, and
    // in records from qmoFileOpenFromMemory.
    if (g.fileInUse[i] == 0 || g.files[i].access == 0 || g.files[i].pathHash != hash) continue;
    if ((access & QMO_FILE_ACCESS_WRITES) != 0 || (g.files[i].access & QMO_FILE_ACCESS_WRITES) != 0) return true;
  }
  return false;
}

bool isHosted(const qmoFS& fs) noexcept { return fs.ops != nullptr && fs.ops->callsHosted != 0; }

// The question the search asks of one slot.
bool slotAnswers(qmoFS* fs, const char* path, const char* parent, uint32_t flags) noexcept {
  const qmoFSOps* ops = fs->ops;
  if ((flags & QMO_FILE_SEARCH_CREATE) != 0) return ops->IsDir(fs, parent);
  if ((flags & QMO_FILE_SEARCH_DIR_OR_FILE) != 0) return ops->IsDir(fs, path) || ops->CheckExists(fs, path);
  if ((flags & QMO_FILE_SEARCH_DIR) != 0) return ops->IsDir(fs, path);
  return ops->CheckExists(fs, path);
}

// Before a write to a path without a drive: its directory and the file itself are
// brought onto "ram://" from whichever file system holds them. False when the copy of
// the file failed.
bool prepareRamCopy(const char* path, const char* parent) noexcept {
  qmoFileGlobals& g = G();
  qmoFS* ram = &g.slots[QMO_FILE_SLOT_RAM];
  SlotHold holdRam(ram);
  if (!ram->ops->IsDir(ram, parent)) {
    for (int32_t s = QMO_FILE_SLOT_USER_LAST; s >= 0; --s) {
      qmoFS* fs = &g.slots[s];
      if (s == QMO_FILE_SLOT_RAM || fs->inUse == 0 || s == QMO_FILE_SLOT_RAW) continue;
      if (fs->ops->IsDir(fs, parent)) {
        qmoFileMakeDirectoryRecursive(parent, ram);
        break;
      }
    }
  }
  if (!holdRam.live() || ram->ops->CheckExists(ram, path)) return true;
  for (int32_t s = QMO_FILE_SLOT_USER_LAST; s >= 0; --s) {
    qmoFS* fs = &g.slots[s];
    if (s == QMO_FILE_SLOT_RAM || fs->inUse == 0 || s == QMO_FILE_SLOT_RAW) continue;
    SlotHold hold(fs);
    if (fs->ops->CheckExists(fs, path) && !fs->ops->IsDir(fs, path)) return qmoFileCopyFromROMtoRAM(path) == QMO_SUCCESS;
  }
  return true;
}

// Writes back, closes and frees a record. False when its slot is gone (error 9), or
// when written data was lost or the file system failed to close it (error 12); the
// record is freed in every case.
bool closeRecord(qmoFile* f) noexcept {
  // The buffer is emptied while the record and its slot are still whole. The lost flag is read
  // afterwards, so that a loss in this step counts too.
  if (G().buffer.owner == f) qmoFileInvalidateBuffer();
  const bool lost = (f->flags & QMO_FILE_FLAG_WRITE_LOST) != 0;
  if (!slotLive(f)) {
    freeRecord(f);
    return false;
  }
  qmoFS* fs = f->fs;
  SlotHold hold(fs);
  const bool closed = detachAndClose(f, fs) == 0;
  if (lost || !closed) error(QMO_FILE_ERR_WRITE, 2);
  return !lost && closed;
}

}  // namespace

extern "C" {

int32_t qmoFileGetError() noexcept { return qmoErrorGet(QMO_DEVICE_FILE); }
const char* qmoFileGetErrorString() noexcept { return ""; }

qmoResult qmoFileInit() noexcept {
  qmoFileGlobals& g = G();
  qmoInitGlobals(QMO_GLOBALS_FILE, &g, sizeof g);
  // Only names are set; these drives stay out of use until qmoFileSetDrivePrefix binds them.
  for (int32_t s = 0; s <= QMO_FILE_SLOT_CACHE; ++s) NyStrlcpy(g.slots[s].driveName, kStandardDrives[s], QMO_FILE_DRIVE_NAME);
  fillHostOps(g.hostOps);
  fillUserOps(g.userOps);
  qmoFS raw{};
  raw.ops = &g.hostOps;
  NyStrlcpy(raw.driveName, "raw://", QMO_FILE_DRIVE_NAME);
  qmoFileAddFileSys(&raw, QMO_FILE_SLOT_RAW);
  ensureMemoryFS();
  return QMO_SUCCESS;
}

void qmoFileTerminate() noexcept {
  qmoFileGlobals& g = G();
  qmoFileRemoveAllCallbacks();
  // Files are closed while their slots still stand, and the globals are freed last because each
  // close reads them.
  for (int32_t i = 0; i < QMO_FILE_RECORDS; ++i)
    if (g.fileInUse[i] != 0) qmoFileClose_internal(&g.files[i]);
  if (g.internal.fsHandle != nullptr) qmoFileClose_internal(&g.internal);
  g.fileAllocations = 0;
  closeAllLists();
  qmoFreeGlobals(QMO_GLOBALS_FILE, &g, sizeof g);
}

// Copies the structure, so the caller's own may go away, but ops is kept as a pointer and must
// outlive the slot. An occupied slot is refused, not replaced.
qmoResult qmoFileAddFileSys(const qmoFS* fs, int32_t slot) noexcept {
  if (fs == nullptr || slot < 0 || slot >= QMO_FILE_SLOTS) return QMO_FAILURE;
  qmoFS& s = G().slots[slot];
  if (!slotFree(slot)) {
    error(QMO_ERR_NO_SLOT, 1);
    return QMO_FAILURE;
  }
  if (&s != fs) s = *fs;
  s.inUse = 1;
  s.index = uint32_t(slot);
  return QMO_SUCCESS;
}

qmoResult qmoFileRemoveFileSys(int32_t slot) noexcept {
  if (slot < 0 || slot >= QMO_FILE_SLOTS) return QMO_FAILURE;
  qmoFileGlobals& g = G();
  qmoFS* fs = &g.slots[slot];
  if (fs->inUse == 0) return QMO_FAILURE;
  if (g.buffer.owner != nullptr && g.buffer.owner->fs == fs) qmoFileInvalidateBuffer();
  // Out of use at once; its files are closed when no call into it is in progress.
  fs->inUse = 0;
  g.slotLeaving[slot] = 1;
  // When calls are in progress, the last SlotHold finishes the removal, so success means out of
  // use, not necessarily closed.
  if (g.slotBusy[slot] == 0) finishRemoval(slot);
  return QMO_SUCCESS;
}

// A given out must hold QMO_FILE_RAW_PATH_MAX bytes, however short the path is; null asks for the
// check alone.
qmoResult qmoFileCheckPath(char* out, const char* path, uint32_t module) noexcept {
  if (path == nullptr) {
    errorFor(module, QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  const bool raw = std::strncmp(path, "raw://", 6) == 0;
  const size_t limit = raw ? QMO_FILE_RAW_PATH_MAX : QMO_FILE_PATH_MAX;
  if (NyStrnlen(path, limit) >= limit) {
    errorFor(module, QMO_FILE_ERR_PATH, 1);
    return QMO_FAILURE;
  }
  char scratch[QMO_FILE_RAW_PATH_MAX];
  if (out == nullptr) out = scratch;
  NyStrlcpy(out, path, QMO_FILE_RAW_PATH_MAX);
  if (raw) return QMO_SUCCESS;
  NyPathNorm(out);
  // Leading slashes go, but a lone one stays: "//a" becomes "a" and "//" becomes "/".
  size_t lead = 0;
  while (out[lead] == '/' && out[lead + 1] != '\0') ++lead;
  if (lead != 0) std::memmove(out, out + lead, std::strlen(out + lead) + 1);
  // No runtime path climbs above the folder of its drive.
  const char* drive = std::strstr(out, "://");
  if (!staysInside(drive != nullptr ? drive + 3 : out)) {
    errorFor(module, QMO_FILE_ERR_PATH, 1);
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

qmoFS* qmoFileGetFS(const char* path, uint32_t flags, uint32_t module) noexcept {
  qmoFileGlobals& g = G();
  const bool silent = (flags & QMO_FILE_SEARCH_SILENT) != 0;
  const bool write = (flags & QMO_FILE_SEARCH_WRITE) != 0;
  if (path == nullptr) {
    if (!silent) errorFor(module, QMO_ERR_PARAM, 2);
    return nullptr;
  }
  // Raw paths skip the search: the slot is returned without asking whether the file exists, unless
  // a directory is wanted.
  if (qmoFileReadDriveIndex(path) == QMO_FILE_SLOT_RAW) {
    qmoFS* raw = &g.slots[QMO_FILE_SLOT_RAW];
    if ((flags & QMO_FILE_SEARCH_DIR) != 0 && !raw->ops->IsDir(raw, path)) {
      if (!silent) errorFor(module, QMO_ERR_NOT_FOUND, 1);
      return nullptr;
    }
    return raw;
  }
  char valid[QMO_FILE_RAW_PATH_MAX];
  if (qmoFileCheckPath(valid, path, module) != QMO_SUCCESS) return nullptr;
  char parent[QMO_FILE_RAW_PATH_MAX] = "";
  if ((flags & (QMO_FILE_SEARCH_WRITE | QMO_FILE_SEARCH_CREATE)) != 0) {
    NyPathGetDirname(valid, parent, sizeof parent);
    const size_t len = std::strlen(parent);
    if (len == 0)
      NyStrlcpy(parent, "/", sizeof parent);
    else if (parent[len - 1] == ':')
      NyStrlcat(parent, "//", sizeof parent);
  }
  const bool driveless = !NyPathHasDrive(valid);
  if (write && driveless && (flags & QMO_FILE_SEARCH_NO_COPY) == 0 && g.slots[QMO_FILE_SLOT_RAM].inUse != 0) {
    if (!prepareRamCopy(valid, parent)) {
      if (!silent) errorFor(module, QMO_FILE_ERR_WRITE, 2);
      return nullptr;
    }
  }
  for (int32_t s = QMO_FILE_SLOT_USER_LAST; s >= 0; --s) {
    qmoFS* fs = &g.slots[s];
    if (s == QMO_FILE_SLOT_RAW || fs->inUse == 0) continue;
    if ((flags & QMO_FILE_SEARCH_SKIP_HOSTED) != 0 && isHosted(*fs)) continue;
    if (write && driveless && s != QMO_FILE_SLOT_RAM) continue;
    bool answers;
    {
      // The hold ends before the answer is used. If the call removed its own slot, inUse is 0 by
      // then and the slot is passed over.
      SlotHold hold(fs);
      answers = slotAnswers(fs, valid, parent, flags);
    }
    if (!answers || fs->inUse == 0) continue;
    // The first slot that answers decides: a read-only one ends the search with an error instead
    // of giving way to a lower slot.
    if (write && fs->readOnly != 0) {
      if (!silent) errorFor(module, QMO_FILE_ERR_DENIED, 1);
      return nullptr;
    }
    return fs;
  }
  if (!silent) errorFor(module, QMO_ERR_NOT_FOUND, 1);
  return nullptr;
}

qmoFile* qmoFileOpen(const char* path, const char* mode) noexcept {
  if (!qmoDeviceIsInitialised(QMO_MODULE_FILE)) {
    error(QMO_ERR_NOT_INITIALISED, 1);
    return nullptr;
  }
  if (mode == nullptr) {
    error(QMO_ERR_PARAM, 2);
    return nullptr;
  }
  char valid[QMO_FILE_RAW_PATH_MAX];
  if (qmoFileCheckPath(valid, path, QMO_DEVICE_FILE) != QMO_SUCCESS) return nullptr;
  qmoFile* handle = nullptr;
  // From here on each failure must free the record, or it stays taken.
  qmoFile* f = takeRecord(&handle);
  if (f == nullptr) return nullptr;
  uint32_t access = 0, translation = 0;
  bool uFlag = false;
  if (!interpretMode(mode, &access, &translation, &uFlag)) {
    freeRecord(f);
    return nullptr;
  }
  if (translation == 0) f->flags |= QMO_FILE_FLAG_TEXT;
  uint32_t flags = 0;
  // "r+" needs the file itself to exist, while the "w" and "a" modes need only its directory, so
  // they add the create flag.
  if (access == QMO_FILE_ACCESS_RPLUS)
    flags = QMO_FILE_SEARCH_WRITE;
  else if (access != QMO_FILE_ACCESS_R)
    flags = QMO_FILE_SEARCH_WRITE | QMO_FILE_SEARCH_CREATE;
  if (uFlag) flags |= QMO_FILE_SEARCH_SKIP_HOSTED;
  qmoFS* fs = qmoFileGetFS(path, flags, QMO_DEVICE_FILE);
  if (fs == nullptr) {
    freeRecord(f);
    return nullptr;
  }
  SlotHold hold(fs);
  f->fs = fs;
  if (fs->ops->callsHosted != 0) f->flags |= QMO_FILE_FLAG_UNBUFFERED;
  const uint32_t hash = qmoNameHash(valid);
  if (f != &G().internal && openConflicts(hash, access)) {
    error(QMO_FILE_ERR_DENIED, 1);
    freeRecord(f);
    return nullptr;
  }
  // Set after the conflict check but before Open, so that another open of the same path during
  // that call meets the conflict.
  f->pathHash = hash;
  f->access = access;
  qmoUsrFile h = fs->ops->Open(fs, valid, modeText(access), access);
  if (h == nullptr) {
    // Only a slot removed during the call is reported here; another failed open leaves the error
    // state as the file system left it.
    if (!hold.live()) error(QMO_ERR_HOST, 2);
    freeRecord(f);
    return nullptr;
  }
  f->fsHandle = h;
  return handle;
}

// A size of 0 is accepted, and the upper limit comes from the 32-bit size memoryOpen takes. No
// access is recorded, so these files take no part in openConflicts.
qmoFile* qmoFileOpenFromMemory(void* buffer, int64_t size) noexcept {
  if (buffer == nullptr || size < 0 || size > int64_t(UINT32_MAX)) {
    error(QMO_ERR_PARAM, 2);
    return nullptr;
  }
  ensureMemoryFS();
  qmoFile* handle = nullptr;
  qmoFile* f = takeRecord(&handle);
  if (f == nullptr) return nullptr;
  qmoFS* fs = &G().slots[QMO_FILE_SLOT_MEMORY];
  f->fs = fs;
  f->flags |= QMO_FILE_FLAG_UNBUFFERED;
  f->fsHandle = memoryOpen(buffer, uint32_t(size), QMO_FILE_ACCESS_R);
  if (f->fsHandle == nullptr) {
    freeRecord(f);
    error(QMO_ERR_NO_SLOT, 2);
    return nullptr;
  }
  return handle;
}

void qmoFileClose_internal(qmoFile* f) noexcept { closeRecord(f); }

qmoResult qmoFileClose(qmoFile* handle) noexcept {
  qmoFile* f = checkedRecord(handle);
  if (f == nullptr) return QMO_FAILURE;
  return closeRecord(f) ? QMO_SUCCESS : QMO_FAILURE;
}

}  // extern "C"
