// The fibre records of each thread: creating, switching to, exiting and joining fibres.
#include "core/fibre/fibre.h"

#include <cstring>

#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/fibre/fibre_platform.h"
#include "core/memory/memory.h"
#include "core/stackswitch/stackswitch.h"
#include "core/thread/thread_platform.h"

#if defined(QMO_FIBRE_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

// Runs up to three cooperative fibres per OS thread, the thread's main fibre included, from a
// fixed array of records in a thread-local block. qmoFibreInit makes the key, then qmoFibreInitTLS
// gives a thread its block and main fibre; without a block, creating, switching and joining do
// nothing. A created fibre stays suspended until switchTo first runs it, begins in
// qmoFibreRunStart and ends through qmoFibreExit, which stores its value and hands control on. Its
// record and stack last until qmoFibreJoin or the thread's teardown frees them.
qmoFibreGlobals g_qmoFibreGlobals;

namespace {

qmoFibreTLS* fibreTLS() noexcept {
  return static_cast<qmoFibreTLS*>(qmoThreadTLSGet_platform(g_qmoFibreGlobals.fibreKey));
}

int recordIndex(const qmoFibreTLS* tls, const qmoFibre* fibre) noexcept {
  for (int i = 0; i < QMO_FIBRE_RECORDS; ++i)
    if (fibre == &tls->records[i]) return i;
  return -1;
}

bool inUse(const qmoFibreTLS* tls, const qmoFibre* fibre) noexcept {
  const int i = recordIndex(tls, fibre);
  return i >= 0 && tls->inUse[i] != 0;
}

bool isValid(const qmoFibreTLS* tls, const qmoFibre* fibre) noexcept { return inUse(tls, fibre) && fibre->finished == 0; }

// Takes the first free record from next onwards, wrapping round: with next at 4 the order is 1, 2,
// 0. The record comes back zeroed, and next advances only on success. Null when all three are
// taken.
qmoFibre* takeRecord(qmoFibreTLS* tls) noexcept {
  const int64_t start = tls->next;
  for (int64_t k = 0; k < QMO_FIBRE_RECORDS; ++k) {
    const int i = int((start + k) % QMO_FIBRE_RECORDS);
    if (tls->inUse[i] != 0) continue;
    tls->inUse[i] = 1;
    ++tls->next;
    std::memset(&tls->records[i], 0, sizeof(qmoFibre));
    return &tls->records[i];
  }
  return nullptr;
}

// The fibre must be one of this block's records, because the index is used without a test for -1.
void releaseRecord(qmoFibreTLS* tls, qmoFibre* fibre) noexcept {
  tls->inUse[recordIndex(tls, fibre)] = 0;
  std::memset(fibre, 0, sizeof *fibre);
}

// Frees what a fibre other than the current and the main one holds, then its record.
void freeFibre(qmoFibreTLS* tls, qmoFibre* fibre) noexcept {
  if (fibre != tls->current && fibre != tls->main) {
    // Memory given by the caller has ownsStack 0 and stays the caller's. This has to come before
    // releaseRecord, which zeroes stackBase and guarded.
    if (fibre->ownsStack != 0) qmoFibreStackFree_platform(fibre->stackBase, fibre->guarded);
    qmoFibreDelete_platform(fibre);
  }
  releaseRecord(tls, fibre);
}

void freeAllRecords(qmoFibreTLS* tls) noexcept {
  for (auto& record : tls->records)
    if (inUse(tls, &record) && &record != tls->current && &record != tls->main) freeFibre(tls, &record);
  std::memset(tls->inUse, 0, sizeof tls->inUse);
  std::memset(tls->records, 0, sizeof tls->records);
  tls->next = 0;
  // With current null, the next qmoFibreGetCurrent or qmoFibreGetMain sets up a new main fibre in
  // the emptied records.
  tls->current = nullptr;
  tls->main = nullptr;
}

qmoFibre* setUpMainFibre(qmoFibreTLS* tls) noexcept {
  qmoFibre* fibre = takeRecord(tls);
  if (fibre == nullptr) return nullptr;
  // qmoFibreExit refuses to end a fibre with this size. The stack fields stay zero from
  // takeRecord, so the OS thread's stack is never taken for one to free.
  fibre->stackSize = -1;
  qmoFibreInit_platform(fibre);
  tls->current = fibre;
  tls->main = fibre;
  return fibre;
}

void switchTo(qmoFibreTLS* tls, qmoFibre* target, bool ending) noexcept {
  void* tsanFibre = qmoFibreSanitizerLeave(tls->current, target, ending);
#if defined(QMO_FIBRE_TSAN)
  // Called from this frame: what runs between this call and the switch must return
  // before it, or ThreadSanitizer's call stacks of the two fibres come apart.
  __tsan_switch_to_fiber(tsanFibre, 0);
#else
  (void)tsanFibre;
#endif
  qmoFibreSwitch_platform(target, &tls->current);
  // Reached only when some fibre switches back to this one, perhaps much later. A fibre's first
  // run does not come through here, so qmoFibreRunStart makes this call itself.
  qmoFibreSanitizerArrive();
}

}  // namespace

extern "C" {

qmoResult qmoFibreInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_FIBRE, &g_qmoFibreGlobals, sizeof g_qmoFibreGlobals);
  g_qmoFibreGlobals.fibreKey = qmoThreadTLSCreate_platform();
  if (g_qmoFibreGlobals.fibreKey == 0) return QMO_FAILURE;
  return qmoStackSwitchInit();
}

void qmoFibreTerminate() noexcept {
  qmoStackSwitchTerminate();
  // The loader thread's block stays allocated; the thread frees it when it ends.
  if (qmoFibreTLS* tls = fibreTLS()) freeAllRecords(tls);
  // The key goes after the records, since fibreTLS finds the block through it.
  if (g_qmoFibreGlobals.fibreKey != 0) qmoThreadTLSDestroy_platform(g_qmoFibreGlobals.fibreKey);
  qmoFreeGlobals(QMO_GLOBALS_FIBRE, &g_qmoFibreGlobals, sizeof g_qmoFibreGlobals);
}

void qmoFibreInitTLS() noexcept {
  if (fibreTLS() != nullptr) return;
  auto* tls = static_cast<qmoFibreTLS*>(qmoMallocOS(sizeof(qmoFibreTLS), 1));
  if (tls == nullptr) return;
  std::memset(tls, 0, sizeof *tls);
  if (qmoThreadTLSSet_platform(g_qmoFibreGlobals.fibreKey, tls) != 0) {
    // The thread is left without a block, so qmoFibreGetCurrent returns null and qmoFibreCreate
    // refuses.
    qmoFreeOS(tls);
    return;
  }
  setUpMainFibre(tls);
}

void qmoFibreTermTLS() noexcept {
  qmoFibreTLS* tls = fibreTLS();
  if (tls == nullptr) return;
  freeAllRecords(tls);
  qmoThreadTLSSet_platform(g_qmoFibreGlobals.fibreKey, nullptr);
  qmoFreeOS(tls);
}

qmoFibre* qmoFibreGetCurrent() noexcept {
  qmoFibreTLS* tls = fibreTLS();
  if (tls == nullptr) return nullptr;
  return tls->current != nullptr ? tls->current : setUpMainFibre(tls);
}

qmoFibre* qmoFibreGetMain() noexcept {
  qmoFibreTLS* tls = fibreTLS();
  if (tls == nullptr) return nullptr;
  if (tls->current == nullptr) setUpMainFibre(tls);
  return tls->main;
}

qmoFibre* qmoFibreCreate(qmoFibreStartFunc start, int32_t stackSize, void* argument, void* stackMemory,
                         uint8_t guarded) noexcept {
  qmoFibreTLS* tls = fibreTLS();
  if (tls == nullptr || start == nullptr) return nullptr;
  // Given memory cannot grow: a stack too small for the trampoline and a few frames is refused.
  if (stackMemory != nullptr && stackSize < QMO_FIBRE_MIN_STACK) return nullptr;
  // A request for 4096 bytes becomes 16384 here, while 4096 bytes of given memory were refused
  // above.
  if (stackMemory == nullptr && stackSize < QMO_FIBRE_MIN_STACK) stackSize = QMO_FIBRE_MIN_STACK;

  qmoFibre* fibre = takeRecord(tls);
  if (fibre == nullptr) return nullptr;
  if (stackMemory != nullptr) {
    fibre->stackBase = stackMemory;
  } else {
    fibre->stackBase = qmoFibreStackAlloc_platform(size_t(stackSize), guarded);
    if (fibre->stackBase == nullptr) {
      releaseRecord(tls, fibre);
      return nullptr;
    }
    fibre->ownsStack = 1;
    fibre->guarded = guarded != 0 ? 1 : 0;
  }
  fibre->stackSize = stackSize;
  // The creator gets control back when this fibre ends without naming a target.
  fibre->returnFibre = qmoFibreGetCurrent();
  qmoFibreSanitizerStackReady(fibre->stackBase, size_t(stackSize));
  // Must come after the unpoisoning, as the memory may carry marks of an earlier stack, and before
  // the reset, whose register image near the top it would wipe.
  std::memset(fibre->stackBase, 0, size_t(stackSize));
  qmoFibreReset_platform(fibre, start, argument);
  return fibre;
}

// Returns without switching when the target is null, already running, finished, free or another
// thread's.
void qmoFibreSwitch(qmoFibre* fibre) noexcept {
  qmoFibreTLS* tls = fibreTLS();
  if (tls == nullptr || tls->current == nullptr || fibre == tls->current || !isValid(tls, fibre)) return;
  switchTo(tls, fibre, false);
}

void qmoFibreExit(qmoFibre* target, uint64_t value) noexcept {
  qmoFibreTLS* tls = fibreTLS();
  if (tls == nullptr || tls->current == nullptr) return;
  qmoFibre* current = tls->current;
  // A null target means the creator, or the main fibre if no creator was recorded.
  if (target == nullptr) target = current->returnFibre != nullptr ? current->returnFibre : tls->main;
  if (!isValid(tls, target) || target == current || current->stackSize == -1) return;
  current->exitValue = value;
  // Value and flag are set before the switch because the joining fibre reads them as soon as it
  // resumes. The stack is still in use here, so freeing it is left to qmoFibreJoin.
  current->finished = 1;
  switchTo(tls, target, true);
}

// Waits by running the fibre: if it switches back before it has finished, the loop switches to it
// again, until qmoFibreExit sets finished.
uint64_t qmoFibreJoin(qmoFibre* fibre) noexcept {
  qmoFibreTLS* tls = fibreTLS();
  // A record not in use (never created, or joined already) and the thread's own running
  // or main fibre never end: there is nothing to wait for.
  if (tls == nullptr || !inUse(tls, fibre) || fibre == qmoFibreGetCurrent() || fibre == tls->main) return 0;
  while (fibre->finished == 0) qmoFibreSwitch(fibre);
  // Read first, as freeFibre zeroes the record.
  const uint64_t value = fibre->exitValue;
  freeFibre(tls, fibre);
  return value;
}

void qmoFibreRunStart() noexcept {
  qmoFibreSanitizerArrive();
  qmoFibreTLS* tls = fibreTLS();
  qmoFibre* fibre = tls->current;
  const uint64_t result = fibre->start(fibre->startArgument);
  // Returning from the start function thus equals exiting with its result. The call comes back
  // only if the return fibre is no longer valid.
  qmoFibreExit(nullptr, result);
  // Still here: the fibre that created this one has ended and nothing can take over.
  NyDebugErrorShow("Fibre ended with no fibre to return to");
  qmoDeviceAbort();
}

void qmoFibreSaveCurrentStackPtr(uint64_t stackPtr) noexcept { fibreTLS()->current->savedStackPtr = stackPtr; }
// For a fibre that has not run yet this is the image built by qmoFibreReset_platform, with the
// trampoline as its resume address.
uint64_t qmoFibreGetStackPtr(qmoFibre* fibre) noexcept { return fibre->savedStackPtr; }
void qmoFibreSetCurrent(qmoFibre* fibre) noexcept { fibreTLS()->current = fibre; }

}  // extern "C"
