// The extension registry: extensions register a function table under a name, and
// the hosted program fetches the table by name or by name hash. The first fetch of
// an extension runs its init; once the hosted program runs, the table is turned
// into call veneers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"

inline constexpr int32_t QMO_EXT_MAX = 64;
inline constexpr int32_t g_StaticArrayLen = 128;

// Flag word bits, one word per table entry.
inline constexpr uint32_t QMO_EXT_FLAG_PASS_ON = 0x10;
inline constexpr uint32_t QMO_EXT_FLAG_NO_LOCK = 0x40;

using qmoExtInitFn = qmoResult (*)();
using qmoExtTerminateFn = void (*)();
using qmoExtRegisterFn = void (*)();

// An extension's error slot, shared by all threads: the runtime reads and writes it
// only as one atomic word (std::atomic_ref), never field by field.
struct alignas(8) qmoExtErrorSlot {
  uint32_t code;
  uint32_t priority;
};
static_assert(sizeof(qmoExtErrorSlot) == 8 && offsetof(qmoExtErrorSlot, priority) == 4);

// One registered name.
struct qmoExtInfo {
  uint32_t hash;
  uint8_t initialised;
  uint8_t initFailed;
  const char* name;  // the registrant's string, not copied
  qmoExtInitFn init;
  qmoExtTerminateFn terminate;
  void** table;       // the registry's copy; turned into veneers in place
  uint32_t* flags;    // the registry's copy of the flag words, or null
  uint32_t tableBytes;
  uint8_t converted;
  qmoExtErrorSlot error;  // the extension's last error, shared by all threads
  void* globals;
  uint32_t globalsBytes;
};
static_assert(offsetof(qmoExtInfo, initialised) == 4 && offsetof(qmoExtInfo, initFailed) == 5);
static_assert(offsetof(qmoExtInfo, name) == 8 && offsetof(qmoExtInfo, init) == 16);
static_assert(offsetof(qmoExtInfo, terminate) == 24 && offsetof(qmoExtInfo, table) == 32);
static_assert(offsetof(qmoExtInfo, flags) == 40 && offsetof(qmoExtInfo, tableBytes) == 48);
static_assert(offsetof(qmoExtInfo, converted) == 52 && offsetof(qmoExtInfo, error) == 56);
static_assert(offsetof(qmoExtInfo, globals) == 64 && offsetof(qmoExtInfo, globalsBytes) == 72);
static_assert(sizeof(qmoExtInfo) == 80);

// The registry globals (globals number 25).
struct qmoExtGlobals {
  void* debugHeapBlock;  // allocated by the debug heap extension, freed here at terminate
  int32_t count;
  qmoExtInfo slots[QMO_EXT_MAX];
};
static_assert(offsetof(qmoExtGlobals, count) == 8 && offsetof(qmoExtGlobals, slots) == 16);
static_assert(sizeof(qmoExtGlobals) == 16 + 80 * QMO_EXT_MAX);

extern qmoExtGlobals g_qmoExtGlobals;

extern "C" {

// The registration functions of the add-on extensions, filled from slot 0 by their
// static initialisers; a null slot ends the list.
extern qmoExtRegisterFn g_StaticInitArray[g_StaticArrayLen];

// Module start and stop.
qmoResult qmoExtInit() noexcept;
void qmoExtTerminate() noexcept;
// Runs the registration functions collected in g_StaticInitArray.
void qmoExtReadConfig() noexcept;

void qmoExtRegister(const char* name, const void* table, int32_t tableBytes, const uint32_t* flags, qmoExtInitFn init,
                    qmoExtTerminateFn terminate, int32_t globalsBytes) noexcept;

// Public entries.
qmoResult qmoExtGet(const char* name, void* buffer, uint32_t bufferSize) noexcept;
qmoResult qmoExtGetHash(uint32_t hash, void* buffer, uint32_t bufferSize) noexcept;
int32_t qmoExtGetError() noexcept;
const char* qmoExtGetErrorString() noexcept;

// Runtime-internal entries.
qmoResult qmoExtGetHash_internal(const char* name, uint32_t hash, void* buffer, uint32_t bufferSize) noexcept;
uint8_t qmoExtIsInitialised(uint32_t hash) noexcept;
void* qmoExtGlobalsGet(uint32_t hash) noexcept;
qmoExtInfo* qmoExtLookup(uint32_t hash) noexcept;
// 1 when the table now holds veneers; 0 when conversion must wait (the hosted
// program is not running, or the caller is inside an internal call) or failed.
uint8_t qmoExtConvertFnPtrs(void** table, uint32_t tableBytes, const uint32_t* flags) noexcept;

}  // extern "C"

// For an add-on's static initialiser: stores fn into the first null slot of
// g_StaticInitArray. False when the array is full.
bool qmoExtAddStaticInit(qmoExtRegisterFn fn) noexcept;

// A built-in extension as its module describes it: the function table in slot order,
// one flag word per slot, its Init and Terminate, and its globals size.
struct qmoExtDescription {
  const char* name;
  void* const* table;
  int32_t tableBytes;
  const uint32_t* flags;
  qmoResult (*init)() noexcept;
  void (*terminate)() noexcept;
  int32_t globalsBytes;
};
void qmoExtRegisterDescribed(const qmoExtDescription& extension) noexcept;
