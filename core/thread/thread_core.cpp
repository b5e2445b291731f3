// ThreadCore: module start and stop, registration of application threads, handles,
// the thread-local key wrappers and the thread extension's table.
#include <cstring>
#include <iterator>

#include "core/config/config.h"
#include "core/device/device.h"
#include "core/edk/edk.h"
#include "core/error/error.h"
#include "core/fibre/fibre.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "core/stackswitch/stackswitch.h"
#include "core/thread/thread.h"
#include "core/thread/thread_internal.h"
#include "core/thread/thread_platform.h"
#include "core/timer/timer.h"
#include "quillon/thread_numbers.h"

// Keeps the table of application threads and the per-thread records that link a running thread to
// its slot. A thread registers itself: registerThread finds the slot with its platform id and
// stores a record under the TLS key, which current-thread lookups then read, while handle lookups
// go straight to the table. The list mutex guards the link between slot and record, so other
// threads can follow it while destroy takes it apart. Module start creates the mutexes and
// semaphores first, registers the calling thread as the main one and returns with the global lock
// held; module stop undoes this.
qmoThreadGlobals g_qmoThreadGlobals;

namespace quillon::thread {

bool up() noexcept { return qmoDeviceIsInitialised(QMO_MODULE_THREADCORE); }

void fail(int32_t code, int32_t priority) noexcept { qmoErrorSet_internal(qmoThreadExtHash(), code, priority); }

// Probes from searchStart and wraps round: with count 128 and searchStart 130 the first slot tried
// is 2. The load and the store are separate steps, so callers must exclude each other;
// qmoThreadCreate does so with the list mutex. searchStart grows by one per slot taken, whichever
// slot that was.
int64_t takeSlot(std::atomic<uint8_t>* inUse, uint32_t count, uint64_t& searchStart) noexcept {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t slot = uint32_t((searchStart + i) % count);
    if (inUse[slot].load(std::memory_order_acquire) != 0) continue;
    inUse[slot].store(1, std::memory_order_release);
    ++searchStart;
    return slot;
  }
  return -1;
}

// Handle 4005 gives slot 5, while 4128 gives 128 and is refused. The pointer holds no claim on the
// slot, which a join may free afterwards.
_qmoThread* threadFromHandle(qmoThreadHandle handle) noexcept {
  const qmoThreadHandle slot = handle - QMO_THREAD_HANDLE_BASE;
  if (slot >= QMO_THREAD_SLOTS || !up()) return nullptr;
  if (g_qmoThreadGlobals.threadInUse[slot].load(std::memory_order_acquire) == 0) return nullptr;
  return &g_qmoThreadGlobals.threads[slot];
}

uint32_t slotOf(const _qmoThread* thread) noexcept { return uint32_t(thread - g_qmoThreadGlobals.threads); }

void listLock() noexcept { qmoThreadLockAcquire_platform(g_qmoThreadGlobals.threadListMutex, -1); }
void listUnlock() noexcept { qmoThreadLockRelease_platform(g_qmoThreadGlobals.threadListMutex); }

void registerThread() noexcept {
  qmoThreadGlobals& g = g_qmoThreadGlobals;
  auto* tls = static_cast<qmoThreadTLSGlobals*>(qmoMallocOS(sizeof(qmoThreadTLSGlobals), 1));
  // Without a record qmoThreadGetCurrent_internal answers null, by which qmoAppThreadEntry sees
  // that the body cannot run.
  if (tls == nullptr) return;
  std::memset(tls, 0, sizeof *tls);
  qmoThreadTLSSet_platform(g.tlsKey, tls);

  const qmoPlatformThread self = qmoThreadGetCurrent_platform();
  // qmoThreadCreate holds this mutex until it has stored the new platform id, so a thread that
  // starts at once waits here and then finds its slot.
  listLock();
  for (uint32_t i = 0; i < QMO_THREAD_SLOTS; ++i) {
    _qmoThread& t = g.threads[i];
    if (g.threadInUse[i].load(std::memory_order_acquire) == 0 || !qmoThreadEqual_platform(t.platformThread, self)) continue;
    tls->thread = &t;
    t.tlsGlobals.store(tls, std::memory_order_release);
    break;
  }
  listUnlock();

  qmoFibreInitTLS();
  qmoStackSwitchInitTLS();
  qmoDeviceInitTLS();
  // Other threads read the device block through the record while they hold the list mutex.
  listLock();
  // Until this is set, wakeThreads finds a null device block and passes the thread over.
  tls->deviceTLS = qmoDeviceGetTLS();
  listUnlock();
  // A module that is not initialised yet gets no per-thread data here; qmoAppThreadFinished makes
  // the same three checks before it ends that data.
  if (qmoDeviceIsInitialised(QMO_MODULE_TIMER)) qmoTimerInitTLS();
  if (qmoDeviceIsInitialised(QMO_MODULE_MEMORY)) qmoMemoryInitTLS();
  if (qmoDeviceIsInitialised(QMO_MODULE_GL)) qmoGLInitTLS();
}

void destroy(_qmoThread* thread) noexcept {
  if (thread == nullptr) return;
  qmoThreadGlobals& g = g_qmoThreadGlobals;
  listLock();
  // Unlinked under the list mutex, so wakeThreads, which follows this pointer under the same
  // mutex, cannot reach the record once it is freed.
  qmoThreadTLSGlobals* tls = thread->tlsGlobals.exchange(nullptr, std::memory_order_acq_rel);
  // Only a thread destroying its own record clears the key. When a joiner destroys another
  // thread's record, the key yields the joiner's own, which must stay.
  if (tls != nullptr && static_cast<qmoThreadTLSGlobals*>(qmoThreadTLSGet_platform(g.tlsKey)) == tls)
    qmoThreadTLSSet_platform(g.tlsKey, nullptr);
  qmoFreeOS(tls);
  qmoThreadDestroy_platform(thread->platformThread);
  const uint32_t slot = slotOf(thread);
  thread->platformThread = 0;
  thread->detached.store(0);
  thread->cancelRequested.store(0);
  thread->exiting.store(0);
  thread->finished.store(0);
  thread->suspended.store(0);
  thread->result = 0;
  thread->exitCallback.store(nullptr);
  thread->joining.store(0);
  // Released last, so that a taker who sees the slot free also sees its fields reset.
  g.threadInUse[slot].store(0, std::memory_order_release);
  listUnlock();
}

}  // namespace quillon::thread

using namespace quillon::thread;

extern "C" {

qmoResult qmoThreadCoreInit() noexcept {
  qmoThreadGlobals& g = g_qmoThreadGlobals;
  qmoInitGlobals(QMO_GLOBALS_THREADCORE, &g, sizeof g);
  g.threadListMutex = qmoThreadLockCreate_platform();
  g.cancelOthersAtEnd = 1;
  // Counts the main thread, so qmoThreadIsAppMultiThreaded stays false until a second thread is
  // created.
  g.threadCount.store(1);
  qmoThreadInit_platform();
  g.threadFinished = qmoThreadSemCreate_platform(0);
  g.tlsKey = qmoThreadTLSCreate_platform();
  g.becameSuspended = qmoThreadSemCreate_platform(0);
  g.resume = qmoThreadSemCreate_platform(0);
  g.runOnOS.mutex = qmoThreadLockCreate_platform();
  g.runOnOS.completion = qmoThreadSemCreate_platform(0);
  // Every creation is attempted before this single check, so one failure undoes the whole set and
  // leaves no half-started module.
  if (g.threadListMutex == nullptr || g.threadFinished == nullptr || g.tlsKey == 0 || g.becameSuspended == nullptr ||
      g.resume == nullptr || g.runOnOS.mutex == nullptr || g.runOnOS.completion == nullptr) {
    qmoThreadLockDestroy_platform(g.threadListMutex);
    qmoThreadSemDestroy_platform(g.threadFinished);
    if (g.tlsKey != 0) qmoThreadTLSDestroy_platform(g.tlsKey);
    qmoThreadSemDestroy_platform(g.becameSuspended);
    qmoThreadSemDestroy_platform(g.resume);
    qmoThreadLockDestroy_platform(g.runOnOS.mutex);
    qmoThreadSemDestroy_platform(g.runOnOS.completion);
    qmoFreeGlobals(QMO_GLOBALS_THREADCORE, &g, sizeof g);
    return QMO_FAILURE;
  }

  closeAllSlots();
  // With an empty table and a search start of 0 this takes slot 0, which makes the main thread's
  // handle 4000.
  const int64_t slot = takeSlot(g.threadInUse, QMO_THREAD_SLOTS, g.threadSearchStart);
  _qmoThread& main = g.threads[slot];
  // qmoThreadJoin and qmoThreadDetach refuse a detached thread, so the program cannot join the
  // main thread; its finish also lowers threadCount without a join.
  main.detached.store(1);
  // Must come before registerThread, which finds the slot by comparing this id.
  main.platformThread = qmoThreadGetCurrent_platform();
  registerThread();
  g.mainAppThread = main.platformThread;

  qmoGlobalLockCreate();
  qmoGlobalLock();
  qmoThreadRunOnOSOpen();
  return QMO_SUCCESS;
}

void qmoThreadCoreTerminate() noexcept {
  qmoThreadGlobals& g = g_qmoThreadGlobals;
  // Set only once start has registered the main thread, so a module that never got that far skips
  // this part.
  if (g.mainAppThread != 0) {
    _qmoThread* self = qmoThreadGetCurrent_internal();
    // The 1 says that the global lock is already held; for a registered thread the call releases
    // it before returning. The record outlives the call, and destroy then frees it with its slot.
    qmoAppThreadFinished(0, 1);
    destroy(self);
  }
  for (uint32_t i = 0; i < QMO_THREAD_LOCK_SLOTS; ++i)
    if (g.lockInUse[i].load() != 0) qmoThreadSemDestroy_platform(g.locks[i].semaphore);
  for (uint32_t i = 0; i < QMO_THREAD_SEM_SLOTS; ++i)
    if (g.semInUse[i].load() != 0) qmoThreadSemDestroy_platform(g.sems[i]);

  qmoThreadTerminate_platform();
  qmoThreadRunOnOSClose();
  qmoThreadLockDestroy_platform(g.runOnOS.mutex);
  qmoThreadSemDestroy_platform(g.runOnOS.completion);
  qmoThreadLockDestroy_platform(g.threadListMutex);
  qmoThreadSemDestroy_platform(g.threadFinished);
  qmoThreadSemDestroy_platform(g.becameSuspended);
  qmoThreadSemDestroy_platform(g.resume);
  qmoGlobalLockDestroy();
  if (g.tlsKey != 0) qmoThreadTLSDestroy_platform(g.tlsKey);
  // Zero-filled as a whole, the lock and semaphore tables included.
  qmoFreeGlobals(QMO_GLOBALS_THREADCORE, &g, sizeof g);
}

void qmoThreadReadConfig() noexcept {}

qmoResult qmoThreadInit() noexcept { return qmoThreadsAvailable() ? QMO_SUCCESS : QMO_FAILURE; }

void qmoThreadTerminate() noexcept {}

// Either setting, when not 0, withholds the extension, as does noGlobalLock. qmoThreadInit turns
// the answer into the extension's start result.
bool qmoThreadsAvailable() noexcept {
  if (g_qmoThreadGlobals.noGlobalLock.load() != 0 || !up()) return false;
  if (qmoConfigGetBool("DisableThunks", 0) != 0) return false;
  return qmoConfigGetBool("DisableThreads", 0) == 0;
}

const char* qmoThreadGetErrorString() noexcept { return nullptr; }

int32_t qmoThreadGetError() noexcept { return qmoErrorGet(qmoThreadExtHash()); }

// Includes the main thread, and also a finished thread that is not detached until it is joined.
int32_t qmoThreadCount() noexcept { return g_qmoThreadGlobals.threadCount.load(std::memory_order_acquire); }

qmoThreadHandle qmoThreadGetCurrent() noexcept {
  _qmoThread* t = qmoThreadGetCurrent_internal();
  return t != nullptr ? QMO_THREAD_HANDLE_BASE + slotOf(t) : 0;
}

// Null while the module is down and on a thread that never registered, so callers must check it.
_qmoThread* qmoThreadGetCurrent_internal() noexcept {
  if (!up()) return nullptr;
  qmoThreadTLSGlobals* tls = qmoThreadGetTLSGlobals();
  return tls != nullptr ? tls->thread : nullptr;
}

qmoThreadTLSGlobals* qmoThreadGetTLSGlobals() noexcept { return quillon::thread::tlsGlobals(); }

qmoPlatformThread qmoThreadGetMainAppThread() noexcept { return g_qmoThreadGlobals.mainAppThread; }

bool qmoThreadIsAppMultiThreaded() noexcept { return qmoThreadCount() > 1; }

qmoThreadTLSKey qmoThreadTLSCreate() noexcept { return qmoThreadTLSCreate_platform(); }
int32_t qmoThreadTLSDestroy(qmoThreadTLSKey key) noexcept { return qmoThreadTLSDestroy_platform(key); }
int32_t qmoThreadTLSSet(qmoThreadTLSKey key, void* value) noexcept { return qmoThreadTLSSet_platform(key, value); }
void* qmoThreadTLSGet(qmoThreadTLSKey key) noexcept { return qmoThreadTLSGet_platform(key); }

}  // extern "C"

uint32_t qmoThreadExtHash() noexcept { return QMO_THREAD_EXT_HASH; }

namespace {

// Entries without this bit count on the global lock being held: qmoThreadJoin, for one, releases
// it while it waits and takes it again.
constexpr uint32_t kNoLock = 0x40;

// Gives functions of different signatures one pointer type for the table; a caller has to cast
// back to the exact signature.
template <class F>
void* entry(F* f) noexcept {
  return reinterpret_cast<void*>(f);
}

// Position is the only link between a function and its flags: index 4, qmoThreadGetCurrent, pairs
// with 0x50. A new entry needs its flag at the same index in kFlags.
void* const kTable[] = {
    entry(qmoThreadGetErrorString), entry(qmoThreadGetError),          entry(qmoThreadCount),
    entry(qmoThreadCreate),         entry(qmoThreadGetCurrent),        entry(qmoThreadExit),
    entry(qmoThreadDetach),         entry(qmoThreadJoin),              entry(qmoThreadCancel),
    entry(qmoThreadLockCreate),     entry(qmoThreadRecursiveLockCreate), entry(qmoThreadLockDestroy),
    entry(qmoThreadLockAcquire),    entry(qmoThreadLockRelease),       entry(qmoThreadSemCreate),
    entry(qmoThreadSemDestroy),     entry(qmoThreadSemWait),           entry(qmoThreadSemPost),
    entry(qmoThreadSemGetValue),    entry(qmoThreadEnqueueCallback),
};
// Current thread, lock acquire and release carry the pass-on bit as well.
constexpr uint32_t kFlags[] = {0, 0, kNoLock, 0, kNoLock | 0x10, 0, 0, 0, 0, 0,
                               0, 0, kNoLock | 0x10, kNoLock | 0x10, 0, 0, kNoLock, kNoLock, kNoLock, 0};
// Catches a missing entry or flag, but not two that have changed places.
static_assert(std::size(kTable) == 20 && std::size(kFlags) == 20);

}  // namespace

const qmoThreadExtDescription& qmoThreadExtDescribe() noexcept {
  // The table size is given in bytes, not entries: 20 pointers of 8 bytes make 160.
  static const qmoThreadExtDescription description{
      QMO_THREAD_EXT_NAME, kTable, int32_t(sizeof kTable), kFlags, qmoThreadInit, qmoThreadTerminate, 0};
  return description;
}

void qmoThreadRegisterExt() noexcept {
  const qmoThreadExtDescription& e = qmoThreadExtDescribe();
  qmoEdkRegister(e.name, e.table, e.tableBytes, e.flags, e.init, e.terminate, e.globalsBytes);
}
