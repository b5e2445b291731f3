// Building the export table the hosted program imports from, and looking up its symbols.
#include "core/exports/exports.h"
#include "core/stackswitch/stackswitch.h"

#include <atomic>

#include "core/debug/debug.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"

namespace {

// The table built last; qmoExecLookupSymbol searches it.
std::atomic<const qmoSymbolsInfo*> gCurrent{nullptr};

void** allocFunctions() noexcept {
  return static_cast<void**>(qmoMallocLoader(sizeof(void*) * QMO_EXPORT_COUNT));
}

void* const kUnavailable = reinterpret_cast<void*>(&qmoGLUnavailable);

}  // namespace

extern "C" {

int32_t qmoGLUnavailable() noexcept { return 0; }

// Arrays that info already holds are overwritten, not freed, so a filled table must go through
// qmoFreeSymbolsInfo first. On success functions and plainFunctions name the same array.
qmoResult qmoGetSymbolsInfo_internal(qmoSymbolsInfo* info) noexcept {
  *info = {};
  void** fns = allocFunctions();
  if (!fns) return QMO_FAILURE;
  for (int32_t i = 0; i < QMO_EXPORT_COUNT; ++i) fns[i] = g_qmoExportEntries[i].function;
  *info = {QMO_EXPORT_COUNT, nullptr, g_SymbolsHashes, fns, g_SymbolAttribs, fns};
  const bool glAvailable = qmoGL_available();
  // Entries 0 to 437 never stay null: without GL all of them get the stub, with GL just the
  // missing ones. Later entries keep what g_qmoExportEntries holds.
  for (int32_t i = 0; i <= QMO_EXPORT_GL_LAST; ++i) {
    if (!glAvailable || !fns[i]) fns[i] = kUnavailable;
  }
  // Publishes the caller's own struct, not a copy, so info must stay in place until
  // qmoFreeSymbolsInfo.
  gCurrent.store(info, std::memory_order_release);
  return QMO_SUCCESS;
}

qmoResult qmoGetSymbolsInfo(qmoSymbolsInfo* info) noexcept {
  if (qmoGetSymbolsInfo_internal(info) != QMO_SUCCESS) return QMO_FAILURE;
  if (!quillon::hook::qmoStackSwitchThunksEnabled()) return QMO_SUCCESS;
  void** plain = allocFunctions();
  if (!plain) {
    qmoFreeSymbolsInfo(info);
    return QMO_FAILURE;
  }
  // Set before the loop so that a failure further down frees both arrays; until here both fields
  // named one array.
  info->plainFunctions = plain;
  for (int32_t i = 0; i < QMO_EXPORT_COUNT; ++i) {
    void* fn = info->functions[i];
    // For example, 0x48 gives a result size of 8 and, as an unlocked entry, 1 for the last
    // argument.
    const uint8_t attr = g_SymbolAttribs[i];
    plain[i] = fn;
    // Bit 0x10 of the attribute byte is not kept: nothing depends on it.
    void* veneer = quillon::hook::qmoStackSwitchGetDynamicCallbackAddr(
        fn, attr & QMO_EXPORT_RESULT_SIZE_MASK, 0, (attr & QMO_EXPORT_UNLOCKED) ? 1 : 0);
    if (!veneer) {
      // A null entry would send the hosted program to address 0 at its first call.
      NyDebugErrorShow("No call veneer left for the runtime function %s", g_qmoExportEntries[i].name);
      qmoFreeSymbolsInfo(info);
      return QMO_FAILURE;
    }
    info->functions[i] = veneer;
  }
  return QMO_SUCCESS;
}

void qmoFreeSymbolsInfo(qmoSymbolsInfo* info) noexcept {
  const qmoSymbolsInfo* expected = info;
  // Clears the current table just when it is this one, so freeing an older table leaves a newer
  // one in use.
  gCurrent.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  // Without veneers both fields name one array, which must be freed once.
  if (info->plainFunctions && info->plainFunctions != info->functions) {
    qmoFreeLoader(info->plainFunctions);
  }
  if (info->functions) qmoFreeLoader(info->functions);
  *info = {};
}

const char* qmoExecLookupSymbol(const void* function) noexcept {
  const qmoSymbolsInfo* info = gCurrent.load(std::memory_order_acquire);
  if (!function || !info || !info->names || !info->plainFunctions) return nullptr;
  // Searches the plain addresses, so the caller passes the function itself, not its veneer.
  for (int32_t i = 0; i < info->count; ++i) {
    if (info->plainFunctions[i] == function) return info->names[i];
  }
  return nullptr;
}

}  // extern "C"
