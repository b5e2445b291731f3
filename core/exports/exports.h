// The export table: the runtime functions a hosted program may import, found by
// the hash of their public names, each with an attribute byte for the call boundary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"

inline constexpr int32_t QMO_EXPORT_COUNT = 694;
// Entries 0 to this one are the OpenGL ES and EGL functions.
inline constexpr int32_t QMO_EXPORT_GL_LAST = 437;

// Attribute byte of an entry.
inline constexpr uint8_t QMO_EXPORT_RESULT_SIZE_MASK = 0x0F;
inline constexpr uint8_t QMO_EXPORT_GL = 0x20;
inline constexpr uint8_t QMO_EXPORT_UNLOCKED = 0x40;

struct qmoSymbolsInfo {
  int32_t count;
  const char* const* names;  // always null: the table knows entries by hash only
  const uint32_t* hashes;
  void** functions;       // call veneers when veneers are in use, else the plain functions
  const uint8_t* attributes;
  void** plainFunctions;  // the functions array itself when veneers are not in use
};
static_assert(offsetof(qmoSymbolsInfo, names) == 8);
static_assert(offsetof(qmoSymbolsInfo, hashes) == 16);
static_assert(offsetof(qmoSymbolsInfo, functions) == 24);
static_assert(offsetof(qmoSymbolsInfo, attributes) == 32);
static_assert(offsetof(qmoSymbolsInfo, plainFunctions) == 40);
static_assert(sizeof(qmoSymbolsInfo) == 48);

extern const uint32_t g_SymbolsHashes[QMO_EXPORT_COUNT];
extern const uint8_t g_SymbolAttribs[QMO_EXPORT_COUNT];

// What the build knows of each entry: its public name, the module that owns it and
// the function that serves it today. `placeholder` marks an entry whose runtime
// function is not built yet (a generated stand-in, or no GL wrapper).
struct qmoExportEntry {
  const char* name;
  const char* module;
  void* function;
  bool placeholder;
};
extern const qmoExportEntry g_qmoExportEntries[QMO_EXPORT_COUNT];

extern "C" {

// Served for OpenGL ES and EGL entries that are not offered: does nothing, returns 0.
int32_t qmoGLUnavailable() noexcept;
// Whether OpenGL ES can be offered to the hosted program. The GL module.
bool qmoGL_available() noexcept;

// Fills the table with the plain functions. 1 when out of memory.
qmoResult qmoGetSymbolsInfo_internal(qmoSymbolsInfo* info) noexcept;
// Fills the table and, when veneers are in use, turns every entry into its call
// veneer. Fails (table cleared, message naming the entry) when no veneer is left.
qmoResult qmoGetSymbolsInfo(qmoSymbolsInfo* info) noexcept;
// Frees the table's arrays (each once) and clears it.
void qmoFreeSymbolsInfo(qmoSymbolsInfo* info) noexcept;

// The public name of the entry of the current table served by this plain function;
// null for null, for no match, and while the table carries no names (always so).
const char* qmoExecLookupSymbol(const void* function) noexcept;

}  // extern "C"
