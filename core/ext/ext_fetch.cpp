// Fetching an extension's table: lookup, lazy init and conversion into veneers.
#include <cstring>

#include "base/ny/ny.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/ext/ext.h"
#include "core/memory/memory.h"
#include "core/stackswitch/stackswitch.h"

namespace {

// Hands out an extension's function table by name or hash, preparing it on demand. A fetch finds
// the slot, allocates the globals and runs init if that has not happened, tries to turn the table
// into call veneers, and copies the requested bytes to the caller. The slot's initialised,
// initFailed and converted marks carry the state between fetches. Conversion may have to wait, and
// then the plain functions are handed out and a later fetch tries again; running out of veneers
// makes the fetch fail instead.
enum class Conversion { Later, Done, NoVeneer };

qmoResult fail(int32_t code) noexcept {
  qmoErrorSet_internal(QMO_DEVICE_EXT, code, 1);
  return QMO_FAILURE;
}

Conversion convert(void** table, uint32_t tableBytes, const uint32_t* flags) noexcept {
  if (!qmoDeviceAppIsRunning()) return Conversion::Later;
  // Inside an internal call the caller is the runtime itself, so it gets the plain functions.
  if (const qmoDeviceTLS* tls = qmoDeviceGetTLS(); tls != nullptr && tls->internalCallDepth != 0) return Conversion::Later;
  const uint32_t entries = tableBytes / 8;
  if (entries == 0) return Conversion::Done;
  // The veneers are gathered first so that a table is never left half converted.
  auto* veneers = static_cast<void**>(qmoMallocOS(size_t(entries) * sizeof(void*), 1));
  if (veneers == nullptr) return Conversion::NoVeneer;
  for (uint32_t i = 0; i < entries; ++i) {
    // The flags are passed as masked bits, not as 0 or 1: a word of 0x50 passes 16 and 64. Without
    // flag words both are 0.
    const uint32_t flag = flags != nullptr ? flags[i] : 0;
    veneers[i] = quillon::hook::qmoStackSwitchGetDynamicCallbackAddr(
        table[i], 8, int32_t(flag & QMO_EXT_FLAG_PASS_ON), int32_t(flag & QMO_EXT_FLAG_NO_LOCK));
    // A null entry has no veneer and stays null.
    if (veneers[i] == nullptr && table[i] != nullptr) {
      qmoFreeOS(veneers);
      return Conversion::NoVeneer;
    }
  }
  std::memcpy(table, veneers, size_t(entries) * sizeof(void*));
  qmoFreeOS(veneers);
  return Conversion::Done;
}

// Allocates the globals block and runs init. False when the extension failed.
bool initialise(qmoExtInfo& ext) noexcept {
  if (ext.globalsBytes != 0) {
    ext.globals = qmoMallocOS(ext.globalsBytes, 1);
    if (ext.globals == nullptr) {
      ext.initFailed = 1;
      return false;
    }
    // Zeroed before init runs, so init can already reach the block through qmoExtGlobalsGet.
    std::memset(ext.globals, 0, ext.globalsBytes);
  }
  // A missing init counts as success. A failure is final for this run: initFailed stops later
  // fetches until qmoExtTerminate clears the slot.
  if (ext.init != nullptr && ext.init() != QMO_SUCCESS) {
    qmoFreeOS(ext.globals);
    ext.globals = nullptr;
    ext.initFailed = 1;
    return false;
  }
  ext.initialised = 1;
  return true;
}

}  // namespace

extern "C" {

// The first slot with the hash wins. The result points into the registry itself and its contents
// are cleared by qmoExtTerminate.
qmoExtInfo* qmoExtLookup(uint32_t hash) noexcept {
  qmoExtGlobals& g = g_qmoExtGlobals;
  const int32_t count = g.count < QMO_EXT_MAX ? g.count : QMO_EXT_MAX;
  for (int32_t i = 0; i < count; ++i) {
    if (g.slots[i].hash == hash) return &g.slots[i];
  }
  return nullptr;
}

uint8_t qmoExtIsInitialised(uint32_t hash) noexcept {
  const qmoExtInfo* ext = qmoExtLookup(hash);
  return ext != nullptr ? ext->initialised : 0;
}

// Null before the first fetch too, because the block is allocated then.
void* qmoExtGlobalsGet(uint32_t hash) noexcept {
  const qmoExtInfo* ext = qmoExtLookup(hash);
  return ext != nullptr && ext->globalsBytes != 0 ? ext->globals : nullptr;
}

// Both waiting and failing come back as 0, and nothing is recorded, so the caller must remember
// that its table is done.
uint8_t qmoExtConvertFnPtrs(void** table, uint32_t tableBytes, const uint32_t* flags) noexcept {
  return convert(table, tableBytes, flags) == Conversion::Done ? 1 : 0;
}

qmoResult qmoExtGetHash_internal(const char*, uint32_t hash, void* buffer, uint32_t bufferSize) noexcept {
  // A null buffer is allowed and asks for no copy; the extension is still initialised and
  // converted.
  if (buffer != nullptr && bufferSize == 0) return fail(QMO_ERR_PARAM);
  qmoExtInfo* ext = qmoExtLookup(hash);
  if (ext == nullptr) return fail(QMO_ERR_NOT_FOUND);
  // Returns without recording a new error, unlike the other refusals here.
  if (ext->initFailed != 0) return QMO_FAILURE;
  if (ext->initialised == 0 && !initialise(*ext)) return QMO_FAILURE;
  if (ext->converted == 0) {
    switch (convert(ext->table, ext->tableBytes, ext->flags)) {
      case Conversion::Later: break;
      case Conversion::Done: ext->converted = 1; break;
      // Plain runtime functions must never reach the running program: no table at all.
      case Conversion::NoVeneer: return fail(QMO_ERR_NO_MEMORY);
    }
  }
  // A smaller request gets the leading entries: from a 40-byte table, 24 bytes give the first
  // three, while 48 is refused. The check comes after init, so a refused size has still
  // initialised the extension.
  if (ext->tableBytes < bufferSize) return fail(QMO_ERR_PARAM);
  if (buffer != nullptr) std::memcpy(buffer, ext->table, bufferSize);
  return QMO_SUCCESS;
}

qmoResult qmoExtGetHash(uint32_t hash, void* buffer, uint32_t bufferSize) noexcept {
  return qmoExtGetHash_internal(nullptr, hash, buffer, bufferSize);
}

qmoResult qmoExtGet(const char* name, void* buffer, uint32_t bufferSize) noexcept {
  if (name == nullptr) return fail(QMO_ERR_PARAM);
  return qmoExtGetHash_internal(name, qmoNameHash(name), buffer, bufferSize);
}

int32_t qmoExtGetError() noexcept { return qmoErrorGet(QMO_DEVICE_EXT); }

const char* qmoExtGetErrorString() noexcept { return qmoErrorGetString(QMO_DEVICE_EXT); }

}  // extern "C"
