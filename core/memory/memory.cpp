// The Memory module: bootstrap and finalise of the loader heap, module start and
// stop, per-thread records and the hosted program's allocator entries.
#include <cstring>

#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/format/format.h"
#include "core/memory/heap_engine.h"
#include "core/memory/memory.h"
#include "core/memory/memory_internal.h"
#include "core/memory/memory_platform.h"
#include "core/seam/seams.h"
#include "core/stackswitch/stackswitch.h"
#include "core/thread/thread_platform.h"

// Builds the loader heap, reads the settings of the numbered heaps and creates those that are
// active, and routes the hosted program's allocation calls. Bootstrap comes first, since it makes
// the thread-local key that the per-thread records hang on. Each record holds three function
// pointers, which the malloc, realloc and free entries call through the callback layer. Init gives
// the calling thread its record, other threads need their own, and finalise gives back what
// bootstrap made.
qmoMemoryGlobals g_qmoMemoryGlobals;

namespace {

using quillon::memory::G;
using quillon::memory::setError;

constexpr int32_t kDefaultHeap0 = 3145728;
constexpr int32_t kDefaultHeap7 = 51200;
constexpr size_t kProbe = 70000;

bool readInt(const char* key, int32_t* out) noexcept {
  return qmoConfigGetInt2("QMO", "CORE", key, out) == QMO_SUCCESS;
}

int32_t roundUp4(int32_t v) noexcept {
  // Widening to 64 bits keeps the addition from overflowing near the top of the range. For
  // example, 51201 becomes 51204, while 2147483647 reaches 2147483648 and has to be clamped back
  // into 32 bits.
  int64_t r = (int64_t(v) + 3) & ~int64_t{3};
  return NyClamp<int32_t>(r);
}

// Reads the flag words of a MemFlags setting: words separated by runs of "," and "|".
// A word keeps no trailing blanks.
uint32_t parseFlags(const char* text, const char* key) noexcept {
  static constexpr struct {
    const char* name;
    uint32_t flag;
  } kFlags[] = {{"NO_MSG_ON_FAIL", QMO_HEAP_NO_MSG_ON_FAIL},
                {"USE_STACK_ALLOCATOR", QMO_HEAP_USE_STACK_ALLOCATOR},
                {"INACTIVE", QMO_HEAP_INACTIVE},
                {"OS_DIRECT", QMO_HEAP_OS_DIRECT}};
  uint32_t flags = 0;
  for (const char* p = text;;) {
    char word[128];
    char separators[8];
    int32_t used = 0;
    // For "INACTIVE | OS_DIRECT" the first pass reads "INACTIVE " and "|", giving 2, and used then
    // points at "OS_DIRECT". The second pass finds no separator, gives 1 and ends the loop after
    // handling its word. Empty text gives less than 1 at once, so no flag is set. The widths 127
    // and 7 leave room for the terminators.
    const int32_t read = NySscanf(p, " %127[^,|] %7[,|] %n", word, separators, &used);
    if (read < 1) break;
    for (size_t n = NyStrlen(word); n > 0 && NyIsBlank(word[n - 1]); --n) word[n - 1] = '\0';
    bool known = false;
    for (const auto& f : kFlags)
      if (NyStrcmpi(word, f.name) == 0) {
        flags |= f.flag;
        known = true;
      }
    if (!known) NyDebugErrorShow("Invalid flag %s in %s setting", word, key);
    if (read < 2) break;
    p += used;
  }
  return flags;
}

void readHeapSettings(uint32_t n) noexcept {
  qmoMemoryHeap& h = G().heaps[n];
  char key[16];
  NySnprintf(key, sizeof key, "MemSize%d", int32_t(n));
  int32_t size = 0;
  if (!readInt(key, &size)) {
    size = 0;
    // Only heap 0 falls back to the unnumbered key, and only when its numbered key cannot be read.
    if (n == 0 && !readInt("MemSize", &size)) size = 0;
  }
  size = roundUp4(size);
  // Heaps 0 and 7 get a default for a missing, zero or negative size; any other heap keeps a size
  // below 1, which makes init skip it.
  if (n == 0 && size < 1) size = kDefaultHeap0;
  if (n == 7 && size < 1) size = kDefaultHeap7;
  h.size = size;
  NySnprintf(key, sizeof key, "MemFlags%d", int32_t(n));
  char text[QMO_CONFIG_STRING_MAX];
  if (qmoConfigGetString2("QMO", "CORE", key, text) == QMO_SUCCESS) h.flags = parseFlags(text, key);
  // Added after parsing because the parsed flags replace the whole word; the global switch
  // therefore holds whatever the heap's own setting says.
  if (G().noMsgOnFail) h.flags |= QMO_HEAP_NO_MSG_ON_FAIL;
}

qmoMemoryTLS* newRecord() noexcept {
  auto* tls = static_cast<qmoMemoryTLS*>(qmoMallocOS(sizeof(qmoMemoryTLS), 1));
  if (!tls) return nullptr;
  std::memset(tls, 0, sizeof *tls);
  // The slot must be set before the defaults are installed, because the installer finds the record
  // through it.
  qmoThreadTLSSet_platform(G().tlsKey, tls);
  tls->currentHeap = 0;
  qmoMemoryInstallDefault();
  return tls;
}

}  // namespace

extern "C" {

qmoResult qmoMemoryBootstrap() noexcept {
  qmoInitGlobals(QMO_GLOBALS_MEMORY, &g_qmoMemoryGlobals, sizeof g_qmoMemoryGlobals);
  // Makes repeated calls harmless: init calls this again even when the loader heap already exists.
  if (G().loaderHeap) return QMO_SUCCESS;
  // State and region share one OS block with the state in front, so freeing the state pointer
  // later frees both. The state's size is a multiple of 8, which keeps the region's start aligned
  // for the engine.
  void* block = qmoMallocOS_platform(sizeof(DL_Malloc_State) + size_t(QMO_MEMORY_LOADER_REGION));
  if (!block) return QMO_FAILURE;
  auto* st = static_cast<DL_Malloc_State*>(block);
  DL_Malloc_prime(st, static_cast<uint8_t*>(block) + sizeof(DL_Malloc_State), QMO_MEMORY_LOADER_REGION, 1);
  DL_Malloc_setnoncontiguous(st);
  const qmoThreadTLSKey key = qmoThreadTLSCreate_platform();
  pthread_mutex_t* mutex = qmoThreadLockCreate_platform();
  if (key == 0 || mutex == nullptr) {
    // Without its mutex the loader heap cannot be shared between threads.
    if (key != 0) qmoThreadTLSDestroy_platform(key);
    qmoThreadLockDestroy_platform(mutex);
    qmoFreeOS_platform(block);
    return QMO_FAILURE;
  }
  G().tlsKey = key;
  G().loaderMutex = mutex;
  // Published only once the key and mutex exist, so a failure above leaves the globals without a
  // half-built heap.
  G().loaderHeap = st;
  return qmoMemoryBootstrap_platform();
}

void qmoMemoryFinalise() noexcept {
  if (DL_Malloc_State* st = G().loaderHeap) {
    // The segment list is rooted in the state, so the segments have to go before the block that
    // contains it.
    DL_Malloc_freeSegments(st);
    qmoFreeOS_platform(st);
    G().loaderHeap = nullptr;
    if (G().loaderMutex) qmoThreadLockDestroy_platform(G().loaderMutex);
    G().loaderMutex = nullptr;
  }
  if (G().tlsKey) qmoThreadTLSDestroy_platform(G().tlsKey);
  qmoFreeGlobals(QMO_GLOBALS_MEMORY, &g_qmoMemoryGlobals, sizeof g_qmoMemoryGlobals);
}

qmoResult qmoMemoryInit() noexcept {
  if (qmoMemoryBootstrap() != QMO_SUCCESS) return QMO_FAILURE;
  // Clears sizes and flags from an earlier run; a heap without a flags setting would otherwise
  // keep its old ones.
  for (auto& h : G().heaps) h = {};
  // Has to be read before the loop, since each heap's settings take it into account.
  G().noMsgOnFail = qmoConfigGetBool("MemNoMsgOnFail", 0) != 0 ? 1 : 0;
  for (uint32_t n = 0; n < QMO_MEMORY_HEAPS; ++n) {
    readHeapSettings(n);
    qmoMemoryHeap& h = G().heaps[n];
    if (h.size >= 1 && !(h.flags & QMO_HEAP_INACTIVE) && qmoMemoryHeapCreate_internal(n, 0) != QMO_SUCCESS)
      return QMO_FAILURE;
  }
  // Checks that the OS can still supply 70000 bytes after the heaps are created; the block is
  // returned at once, and failure is recorded in the globals.
  void* probe = qmoMallocOS_platform(kProbe);
  if (!probe) {
    G().outOfMemory.store(1, std::memory_order_relaxed);
    return QMO_FAILURE;
  }
  qmoFreeOS_platform(probe);
  newRecord();
  return QMO_SUCCESS;
}

void qmoMemoryTerminate() noexcept {
  for (uint32_t n = 0; n < QMO_MEMORY_HEAPS; ++n) qmoMemoryHeapDestroy(n, 0);
  quillon::memory::releaseOSBlocks();
  qmoMemoryTermTLS();
}

qmoResult qmoMemoryInitTLS() noexcept { return newRecord() ? QMO_SUCCESS : QMO_FAILURE; }

// Affects the calling thread only. Clearing the slot at the end makes a second call on the same
// thread return early.
void qmoMemoryTermTLS() noexcept {
  qmoMemoryTLS* tls = qmoMemoryGetTLS();
  if (!tls) return;
  std::memset(tls, 0, sizeof *tls);
  qmoFreeOS(tls);
  qmoThreadTLSSet_platform(G().tlsKey, nullptr);
}

qmoMemoryTLS* qmoMemoryGetTLS() noexcept {
  // Zero stands for no key, matching the check in bootstrap.
  if (!G().tlsKey) return nullptr;
  return static_cast<qmoMemoryTLS*>(qmoThreadTLSGet_platform(G().tlsKey));
}

void qmoMemoryInstallDefault() noexcept {
  qmoMemoryTLS* tls = qmoMemoryGetTLS();
  auto veneer = [](void* fn) noexcept { return quillon::hook::qmoStackSwitchGetDynamicCallbackAddr(fn, 8, 0, 0); };
  void* m = veneer(reinterpret_cast<void*>(&qmoMallocBase));
  void* r = veneer(reinterpret_cast<void*>(&qmoReallocBase));
  void* f = veneer(reinterpret_cast<void*>(&qmoFreeBase));
  // All three addresses are obtained before any is stored, so a failure leaves the record's
  // previous functions in place as a set.
  if (!m || !r || !f || !tls) {
    setError(QMO_ERR_PARAM, 2);
    return;
  }
  tls->malloc = reinterpret_cast<qmoMallocFunction>(m);
  tls->realloc = reinterpret_cast<qmoReallocFunction>(r);
  tls->free = reinterpret_cast<qmoFreeFunction>(f);
}

void* qmoMalloc(size_t size) noexcept {
  // The record is looked up only while the module is initialised; a thread that has no record gets
  // the same not-initialised error.
  qmoMemoryTLS* tls = qmoDeviceIsInitialised(QMO_MODULE_MEMORY) ? qmoMemoryGetTLS() : nullptr;
  if (!tls) {
    setError(QMO_ERR_NOT_INITIALISED, 1);
    return nullptr;
  }
  if (!tls->malloc) return nullptr;
  return reinterpret_cast<void*>(
      qmoCallbacksInvoke(reinterpret_cast<void*>(tls->malloc), uint64_t(size), 0, 0, 0, 0));
}

void* qmoRealloc(void* pointer, size_t size) noexcept {
  qmoMemoryTLS* tls = qmoDeviceIsInitialised(QMO_MODULE_MEMORY) ? qmoMemoryGetTLS() : nullptr;
  if (!tls) {
    setError(QMO_ERR_NOT_INITIALISED, 1);
    return nullptr;
  }
  if (!tls->realloc) return nullptr;
  // A null pointer or zero size is passed on unchanged, so the installed function decides what it
  // means.
  return reinterpret_cast<void*>(qmoCallbacksInvoke(
      reinterpret_cast<void*>(tls->realloc), reinterpret_cast<uint64_t>(pointer), uint64_t(size), 0, 0, 0));
}

void qmoFree(void* pointer) noexcept {
  qmoMemoryTLS* tls = qmoDeviceIsInitialised(QMO_MODULE_MEMORY) ? qmoMemoryGetTLS() : nullptr;
  if (!tls) {
    setError(QMO_ERR_NOT_INITIALISED, 1);
    return;
  }
  // Comes after the record check, so freeing null on a thread without a record still sets the
  // not-initialised error.
  if (!pointer || !tls->free) return;
  qmoCallbacksInvoke(reinterpret_cast<void*>(tls->free), reinterpret_cast<uint64_t>(pointer), 0, 0, 0, 0);
}

// Changes the calling thread's functions only; other threads keep theirs. Null brings back the
// defaults.
qmoResult qmoMemorySetUserMemMgr(const qmoMemoryUserMemMgr* manager) noexcept {
  qmoMemoryTLS* tls = qmoMemoryGetTLS();
  if (!tls) {
    setError(QMO_ERR_NOT_INITIALISED, 1);
    return QMO_FAILURE;
  }
  if (!manager) {
    qmoMemoryInstallDefault();
    return QMO_SUCCESS;
  }
  // A partial set is refused before anything is written, so blocks from one allocator are not
  // handed to another's free.
  if (!manager->malloc || !manager->realloc || !manager->free) {
    setError(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  tls->malloc = manager->malloc;
  tls->realloc = manager->realloc;
  tls->free = manager->free;
  return QMO_SUCCESS;
}

qmoResult qmoMemoryGetUserMemMgr(qmoMemoryUserMemMgr* manager) noexcept {
  if (!manager) {
    setError(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  qmoMemoryTLS* tls = qmoMemoryGetTLS();
  if (!tls) {
    setError(QMO_ERR_NOT_INITIALISED, 1);
    return QMO_FAILURE;
  }
  // With the defaults in place these are the callback addresses made by the installer, not the
  // base functions themselves, so the result can be passed back to the setter to restore them.
  manager->malloc = tls->malloc;
  manager->realloc = tls->realloc;
  manager->free = tls->free;
  return QMO_SUCCESS;
}

int32_t qmoMemoryGetError() noexcept { return qmoErrorGet(QMO_DEVICE_MEMORY); }
const char* qmoMemoryGetErrorString() noexcept { return qmoErrorGetString(QMO_DEVICE_MEMORY); }

// Ignores its arguments, changes no protection and returns 1 for every call.
int32_t qmoMemoryProtect(void*, size_t, int32_t) noexcept { return 1; }

}  // extern "C"
