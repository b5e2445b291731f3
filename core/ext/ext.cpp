// Registration, the built-in extensions and the registry's start and stop.
#include "core/ext/ext.h"

#include <cstring>
#include <iterator>

#include "app/shell/shell.h"
#include "app/testhooks/testhooks.h"
#include "base/ny/ny.h"
#include "core/debug/debug.h"
#include "core/debugheap/debugheap.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/file/file.h"
#include "core/memory/memory.h"
#include "core/thread/thread.h"
#include "core/timer/timer.h"
#include "extensions/kit/kit.h"
#include "input/compass/compass.h"
#include "input/location/location.h"
#include "media/camera/camera.h"
#include "media/imagepicker/imagepicker.h"
#include "media/sound/sound_platform.h"
#include "media/soundrecord/soundrecord.h"
#include "services/clipboard/clipboard.h"
#include "services/contacts/contacts.h"
#include "services/deviceid/deviceid.h"
#include "services/email/email.h"
#include "services/library/library.h"
#include "services/osexec/osexec.h"
#include "services/socket/socket.h"

// Keeps the table of registered extensions: a registration is checked, its function table and flag
// words are copied to the loader heap, and the next slot is filled. qmoExtInit prepares the heap
// and this shared object, then registers the built-ins; qmoExtReadConfig, called after it, runs
// the add-on functions that static initialisers queued. A new slot is not yet initialised, because
// its globals and init wait for the first fetch. qmoExtTerminate shuts down what was initialised
// and empties the slots for another start.
qmoExtGlobals g_qmoExtGlobals;

extern "C" {
// Static storage is zero before any dynamic initialiser runs, so add-ons in other source files can
// add themselves in any order.
qmoExtRegisterFn g_StaticInitArray[g_StaticArrayLen];
}

namespace {

// The add-ons' static initialiser fills g_StaticInitArray; naming it here links the
// add-ons in with the registry.
[[gnu::used]] int32_t (*const kAddOns)() noexcept = &qmoExtKitAddOnCount;

// The file module returns a description instead of registering itself, so this wrapper gives it
// the shape the list needs.
void registerVFS() noexcept { qmoExtRegisterDescribed(qmoFileExtRegister()); }

// The built-in registrations, in the order the hosted program sees their slots.
void (*const kBuiltins[])() noexcept = {
    qmoLibraryRegisterExt,                         qmoCameraRegisterExt,
    registerVFS,                                   qmoContactsRegisterExt,
    qmoDeviceIdentifierRegisterExt,                qmoSoundRecordRegisterExt,
    qmoCompassRegisterExt,                         qmoDebugHeapRegisterExt,
    qmoClipboardRegisterExt,                       qmoOSExecRegisterExt,
    qmoHighResTimerRegisterExt,                    qmoIOSBackgroundAudioRegisterExt,
    qmoCameraCaptureRegisterExt,                   qmoOSReadStringRegisterExt,
    qmoEMailRegisterExt,                           qmoThreadRegisterExt,
    qmoSocketOptRegisterExt,                       qmoImagePickerRegisterExt,
    qmoTestRegisterExt,                            qmoLocationRegisterExt,
};
// Catches an entry added or dropped by accident, which would move the slots of those after it.
static_assert(std::size(kBuiltins) == 20);

// Returns void so that qmoExtRegister can refuse and leave in one statement. The name may be null
// here, and printing null with %s is undefined, hence the substitute text.
void refuse(const char* name, const char* why, int32_t code) noexcept {
  qmoDebugOutputPrintf("qmoExtRegister: extension %s refused: %s", name != nullptr ? name : "(null)", why);
  qmoErrorSet_internal(QMO_DEVICE_EXT, code, 1);
}

void* copyOf(const void* source, size_t bytes) noexcept {
  void* copy = qmoMallocLoader(bytes);
  if (copy != nullptr) std::memcpy(copy, source, bytes);
  return copy;
}

}  // namespace

extern "C" {

// All checks and copies come before the slot is touched, so a refusal leaves the registry as it
// was. A name registered twice takes two slots, and qmoExtLookup finds the first.
void qmoExtRegister(const char* name, const void* table, int32_t tableBytes, const uint32_t* flags, qmoExtInitFn init,
                    qmoExtTerminateFn terminate, int32_t globalsBytes) noexcept {
  qmoExtGlobals& g = g_qmoExtGlobals;
  // A refused registration is reported: an extension that silently fails to register
  // is only noticed when the hosted program cannot find it.
  if (name == nullptr) return refuse(name, "no name", QMO_ERR_PARAM);
  // An entry is one 8-byte pointer: 24 bytes are three entries, 20 are refused. Zero is allowed
  // and registers an extension without a table.
  if (tableBytes < 0 || tableBytes % 8 != 0) return refuse(name, "table size is not a whole number of entries", QMO_ERR_PARAM);
  if (tableBytes > 0 && table == nullptr) return refuse(name, "no function table", QMO_ERR_PARAM);
  if (globalsBytes < 0) return refuse(name, "negative globals size", QMO_ERR_PARAM);
  if (g.count < 0 || g.count >= QMO_EXT_MAX) return refuse(name, "no free registry slot", QMO_ERR_NO_SLOT);

  void** tableCopy = nullptr;
  uint32_t* flagsCopy = nullptr;
  if (tableBytes > 0) {
    tableCopy = static_cast<void**>(copyOf(table, size_t(tableBytes)));
    if (flags != nullptr && tableCopy != nullptr) {
      // One 4-byte word per entry: a 24-byte table has 3 flag words, so 12 bytes are copied.
      flagsCopy = static_cast<uint32_t*>(copyOf(flags, size_t(tableBytes) / 8 * sizeof(uint32_t)));
      // A table without its flag words would later be converted as if all flags were 0, so the
      // table copy is dropped too and the check below refuses the registration.
      if (flagsCopy == nullptr) {
        qmoFreeLoader(tableCopy);
        tableCopy = nullptr;
      }
    }
    if (tableCopy == nullptr) return refuse(name, "out of memory copying its table", QMO_ERR_NO_MEMORY);
  }

  qmoExtInfo& slot = g.slots[g.count];
  slot = {};
  slot.hash = qmoNameHash(name);
  slot.name = name;
  slot.init = init;
  slot.terminate = terminate;
  slot.table = tableCopy;
  slot.flags = flagsCopy;
  slot.tableBytes = uint32_t(tableBytes);
  slot.globalsBytes = uint32_t(globalsBytes);
  ++g.count;
}

qmoResult qmoExtInit() noexcept {
  // The table copies come from the loader heap.
  qmoMemoryBootstrap();
  qmoInitGlobals(QMO_GLOBALS_EXT, &g_qmoExtGlobals, sizeof g_qmoExtGlobals);
  // A repeated start that finds slots in use must not register the built-ins a second time.
  if (g_qmoExtGlobals.count == 0) {
    for (auto registerBuiltin : kBuiltins) registerBuiltin();
  }
  return QMO_SUCCESS;
}

// Must follow qmoExtInit, whose first zero-fill would wipe earlier registrations. The list is not
// emptied, so it can run again after a restart.
void qmoExtReadConfig() noexcept {
  for (int32_t i = 0; i < g_StaticArrayLen && g_StaticInitArray[i] != nullptr; ++i) g_StaticInitArray[i]();
}

void qmoExtTerminate() noexcept {
  qmoExtGlobals& g = g_qmoExtGlobals;
  const int32_t count = g.count < QMO_EXT_MAX ? g.count : QMO_EXT_MAX;
  for (int32_t i = 0; i < count; ++i) {
    qmoExtInfo& slot = g.slots[i];
    // Runs before the globals are freed, as the extension may still use them. An extension that
    // was never fetched, or whose init failed, is not terminated.
    if (slot.initialised != 0 && slot.terminate != nullptr) slot.terminate();
    // Every slot gives its memory back, terminate function or not: the next start
    // registers into the same slots again.
    if (slot.globals != nullptr) qmoFreeOS(slot.globals);
    qmoFreeLoader(slot.table);
    qmoFreeLoader(slot.flags);
    slot = {};
  }
  g.count = 0;
  // Libraries the hosted program opened and left open go with it.
  qmoLibraryCloseAll();
  // Freed after the terminate functions have run, and set to null so that a second terminate does
  // not free it again.
  if (g.debugHeapBlock != nullptr) qmoFreeOSGuarded(g.debugHeapBlock);
  g.debugHeapBlock = nullptr;
  qmoFreeGlobals(QMO_GLOBALS_EXT, &g, sizeof g);
}

}  // extern "C"

// The description may be a temporary, but its name string must outlive the registration, since
// just the pointer is kept.
void qmoExtRegisterDescribed(const qmoExtDescription& e) noexcept {
  qmoExtRegister(e.name, e.table, e.tableBytes, e.flags, e.init, e.terminate, e.globalsBytes);
}

// Slots fill without gaps: after three adds, 0 to 2 are taken and qmoExtReadConfig stops at 3.
bool qmoExtAddStaticInit(qmoExtRegisterFn fn) noexcept {
  for (int32_t i = 0; i < g_StaticArrayLen; ++i) {
    if (g_StaticInitArray[i] == nullptr) {
      g_StaticInitArray[i] = fn;
      return true;
    }
  }
  return false;
}
