// The thread module's interface: the application threads, locks and semaphores of the
// hosted program (ThreadCore), the thread extension, the run-on-OS service that hands
// work to the UI thread, the suspension of application threads and the service gate.
// The POSIX layer and the run-on-OS platform side are in thread_platform.h.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/ext/ext.h"
#include "base/types/types.h"
#include "quillon/thread_numbers.h"

using qmoPlatformThread = pthread_t;  // 0: no thread
using qmoThreadTLSKey = uint64_t;  // 1-64: a slot of the runtime's own table; above: a POSIX key plus 65; 0: no key

// The platform layer's counting semaphore (thread_platform.h).
struct _qmoThreadSem;

// The extension's error codes (qmoThreadError), handle and body types are the SDK's.

struct qmoDeviceTLS;
struct qmoStackSwitchTLS;
struct qmoThreadTLSGlobals;

// Handles given to the hosted program: thread 4000 + slot, lock 5000 + slot,
// semaphore 6000 + slot; 0 means none.
inline constexpr qmoThreadHandle QMO_THREAD_HANDLE_BASE = 4000;
inline constexpr qmoThreadHandle QMO_THREAD_LOCK_HANDLE_BASE = 5000;
inline constexpr qmoThreadHandle QMO_THREAD_SEM_HANDLE_BASE = 6000;
inline constexpr uint32_t QMO_THREAD_SLOTS = 128;
inline constexpr uint32_t QMO_THREAD_LOCK_SLOTS = 4096;
inline constexpr uint32_t QMO_THREAD_SEM_SLOTS = 4096;
inline constexpr int32_t QMO_THREAD_RUN_ON_OS_MAX_ARGS = 12;

// Besides its own codes, the extension records the common ones: 1 bad argument,
// 3 already cancelled, 9 a platform join or wait failed.

// One thread slot.
struct _qmoThread {
  qmoPlatformThread platformThread;
  std::atomic<uint8_t> detached;
  std::atomic<uint8_t> cancelRequested;
  std::atomic<uint8_t> exiting;
  std::atomic<uint8_t> finished;
  std::atomic<uint8_t> suspended;
  uint64_t result;
  std::atomic<void*> exitCallback;
  std::atomic<qmoThreadTLSGlobals*> tlsGlobals;
  std::atomic<uint8_t> joining;  // a join of the thread is under way: nobody else may start one
};
static_assert(offsetof(_qmoThread, detached) == 8);
static_assert(offsetof(_qmoThread, cancelRequested) == 9);
static_assert(offsetof(_qmoThread, exiting) == 10);
static_assert(offsetof(_qmoThread, finished) == 11);
static_assert(offsetof(_qmoThread, suspended) == 12);
static_assert(offsetof(_qmoThread, result) == 16);
static_assert(offsetof(_qmoThread, exitCallback) == 24);
static_assert(offsetof(_qmoThread, tlsGlobals) == 32);
static_assert(offsetof(_qmoThread, joining) == 40);
static_assert(sizeof(_qmoThread) == 48);

// Each registered application thread's runtime record, under the thread TLS key.
struct qmoThreadTLSGlobals {
  _qmoThread* thread;
  qmoDeviceTLS* deviceTLS;
  qmoStackSwitchTLS* stackSwitch;
};
static_assert(offsetof(qmoThreadTLSGlobals, deviceTLS) == 8);
static_assert(offsetof(qmoThreadTLSGlobals, stackSwitch) == 16);
static_assert(sizeof(qmoThreadTLSGlobals) == 24);

// The bit of a lock's or semaphore's use count that marks it destroyed.
inline constexpr uint32_t QMO_THREAD_SLOT_CLOSED = 0x80000000u;

struct _qmoThreadLock {
  _qmoThreadSem* semaphore;
  std::atomic<_qmoThread*> owner;
  uint8_t recursive;
  uint32_t count;
  std::atomic<uint32_t> users;  // threads inside an operation on the lock, plus the closed bit
};
static_assert(offsetof(_qmoThreadLock, owner) == 8);
static_assert(offsetof(_qmoThreadLock, recursive) == 16);
static_assert(offsetof(_qmoThreadLock, count) == 20);
static_assert(offsetof(_qmoThreadLock, users) == 24);
static_assert(sizeof(_qmoThreadLock) == 32);

// The run-on-OS request block. The requester writes the arguments and the caller
// before it publishes the function word (release); the UI thread takes the
// function word (acquire) before it reads them.
struct qmoThreadRunOnOSBlock {
  pthread_mutex_t* mutex;
  _qmoThreadSem* completion;
  std::atomic<_qmoThreadSem*> wakeSemaphore;
  uint8_t asynchronous;
  std::atomic<void*> function;
  uint64_t arguments[QMO_THREAD_RUN_ON_OS_MAX_ARGS];
  uint64_t result;
  std::atomic<_qmoThread*> caller;
};
static_assert(offsetof(qmoThreadRunOnOSBlock, completion) == 8);
static_assert(offsetof(qmoThreadRunOnOSBlock, wakeSemaphore) == 16);
static_assert(offsetof(qmoThreadRunOnOSBlock, asynchronous) == 24);
static_assert(offsetof(qmoThreadRunOnOSBlock, function) == 32);
static_assert(offsetof(qmoThreadRunOnOSBlock, arguments) == 40);
static_assert(offsetof(qmoThreadRunOnOSBlock, result) == 136);
static_assert(offsetof(qmoThreadRunOnOSBlock, caller) == 144);
static_assert(sizeof(qmoThreadRunOnOSBlock) == 152);

// Module globals (globals number 30).
struct qmoThreadGlobals {
  std::atomic<uint8_t> threadInUse[QMO_THREAD_SLOTS];
  _qmoThread threads[QMO_THREAD_SLOTS];
  uint64_t threadSearchStart;
  std::atomic<uint8_t> lockInUse[QMO_THREAD_LOCK_SLOTS];
  _qmoThreadLock locks[QMO_THREAD_LOCK_SLOTS];
  uint64_t lockSearchStart;
  std::atomic<uint8_t> semInUse[QMO_THREAD_SEM_SLOTS];
  _qmoThreadSem* sems[QMO_THREAD_SEM_SLOTS];
  std::atomic<uint32_t> semUsers[QMO_THREAD_SEM_SLOTS];
  uint64_t semSearchStart;
  std::atomic<uint32_t> suspendCount;
  uint8_t cancelOthersAtEnd;
  std::atomic<uint8_t> noGlobalLock;
  pthread_mutex_t* threadListMutex;
  _qmoThreadSem* becameSuspended;
  _qmoThreadSem* resume;
  qmoPlatformThread mainAppThread;
  _qmoThreadSem* threadFinished;
  std::atomic<int32_t> threadCount;
  qmoThreadTLSKey tlsKey;
  qmoThreadRunOnOSBlock runOnOS;
  uint32_t callbackIdCounter;
};
static_assert(offsetof(qmoThreadGlobals, threads) == QMO_THREAD_SLOTS);
static_assert(offsetof(qmoThreadGlobals, threadSearchStart) == QMO_THREAD_SLOTS + QMO_THREAD_SLOTS * sizeof(_qmoThread));
static_assert(offsetof(qmoThreadGlobals, lockInUse) == offsetof(qmoThreadGlobals, threadSearchStart) + 8);
static_assert(offsetof(qmoThreadGlobals, locks) == offsetof(qmoThreadGlobals, lockInUse) + QMO_THREAD_LOCK_SLOTS);
static_assert(offsetof(qmoThreadGlobals, lockSearchStart) ==
              offsetof(qmoThreadGlobals, locks) + QMO_THREAD_LOCK_SLOTS * sizeof(_qmoThreadLock));
static_assert(offsetof(qmoThreadGlobals, semInUse) == offsetof(qmoThreadGlobals, lockSearchStart) + 8);
static_assert(offsetof(qmoThreadGlobals, sems) == offsetof(qmoThreadGlobals, semInUse) + QMO_THREAD_SEM_SLOTS);
static_assert(offsetof(qmoThreadGlobals, semUsers) == offsetof(qmoThreadGlobals, sems) + QMO_THREAD_SEM_SLOTS * 8);
static_assert(offsetof(qmoThreadGlobals, semSearchStart) == offsetof(qmoThreadGlobals, semUsers) + QMO_THREAD_SEM_SLOTS * 4);
static_assert(offsetof(qmoThreadGlobals, suspendCount) == offsetof(qmoThreadGlobals, semSearchStart) + 8);
static_assert(offsetof(qmoThreadGlobals, cancelOthersAtEnd) == offsetof(qmoThreadGlobals, suspendCount) + 4);
static_assert(offsetof(qmoThreadGlobals, noGlobalLock) == offsetof(qmoThreadGlobals, cancelOthersAtEnd) + 1);
static_assert(offsetof(qmoThreadGlobals, threadListMutex) == offsetof(qmoThreadGlobals, suspendCount) + 8);
static_assert(offsetof(qmoThreadGlobals, becameSuspended) == offsetof(qmoThreadGlobals, threadListMutex) + 8);
static_assert(offsetof(qmoThreadGlobals, resume) == offsetof(qmoThreadGlobals, threadListMutex) + 16);
static_assert(offsetof(qmoThreadGlobals, mainAppThread) == offsetof(qmoThreadGlobals, threadListMutex) + 24);
static_assert(offsetof(qmoThreadGlobals, threadFinished) == offsetof(qmoThreadGlobals, threadListMutex) + 32);
static_assert(offsetof(qmoThreadGlobals, threadCount) == offsetof(qmoThreadGlobals, threadListMutex) + 40);
static_assert(offsetof(qmoThreadGlobals, tlsKey) == offsetof(qmoThreadGlobals, threadListMutex) + 48);
static_assert(offsetof(qmoThreadGlobals, runOnOS) == offsetof(qmoThreadGlobals, threadListMutex) + 56);
static_assert(offsetof(qmoThreadGlobals, callbackIdCounter) ==
              offsetof(qmoThreadGlobals, runOnOS) + sizeof(qmoThreadRunOnOSBlock));
static_assert(sizeof(qmoThreadGlobals) == offsetof(qmoThreadGlobals, callbackIdCounter) + 8);

extern qmoThreadGlobals g_qmoThreadGlobals;

extern "C" {

// Module start and stop, on the loader thread.
qmoResult qmoThreadCoreInit() noexcept;
void qmoThreadCoreTerminate() noexcept;
void qmoThreadReadConfig() noexcept;

// The thread extension's Init and Terminate; whether threads can be offered.
qmoResult qmoThreadInit() noexcept;
void qmoThreadTerminate() noexcept;
bool qmoThreadsAvailable() noexcept;

// Offered to the hosted program through the thread extension.
const char* qmoThreadGetErrorString() noexcept;
int32_t qmoThreadGetError() noexcept;
int32_t qmoThreadCount() noexcept;
qmoThreadHandle qmoThreadCreate(qmoThreadBody body, void* argument, void* exitCallback, int32_t stackSize,
                                void* stackMemory) noexcept;
qmoThreadHandle qmoThreadGetCurrent() noexcept;
void qmoThreadExit(uint64_t result) noexcept;
qmoResult qmoThreadDetach(qmoThreadHandle thread) noexcept;
qmoResult qmoThreadJoin(qmoThreadHandle thread, uint64_t* resultOut) noexcept;
qmoResult qmoThreadCancel(qmoThreadHandle thread) noexcept;
qmoThreadHandle qmoThreadLockCreate() noexcept;
qmoThreadHandle qmoThreadRecursiveLockCreate() noexcept;
qmoResult qmoThreadLockDestroy(qmoThreadHandle lock) noexcept;
qmoResult qmoThreadLockAcquire(qmoThreadHandle lock, int32_t ms) noexcept;
qmoResult qmoThreadLockRelease(qmoThreadHandle lock) noexcept;
qmoThreadHandle qmoThreadSemCreate(uint32_t initialCount) noexcept;
qmoResult qmoThreadSemDestroy(qmoThreadHandle sem) noexcept;
qmoResult qmoThreadSemWait(qmoThreadHandle sem, int32_t ms) noexcept;
qmoResult qmoThreadSemPost(qmoThreadHandle sem) noexcept;
qmoResult qmoThreadSemGetValue(qmoThreadHandle sem, uint32_t* value) noexcept;
qmoResult qmoThreadEnqueueCallback(qmoThreadHandle thread, qmoCallback fn, void* userData) noexcept;

// The rest of the runtime.
_qmoThread* qmoThreadGetCurrent_internal() noexcept;
qmoThreadTLSGlobals* qmoThreadGetTLSGlobals() noexcept;
qmoPlatformThread qmoThreadGetMainAppThread() noexcept;
bool qmoThreadIsAppMultiThreaded() noexcept;
qmoThreadTLSKey qmoThreadTLSCreate() noexcept;
int32_t qmoThreadTLSDestroy(qmoThreadTLSKey key) noexcept;
int32_t qmoThreadTLSSet(qmoThreadTLSKey key, void* value) noexcept;
void* qmoThreadTLSGet(qmoThreadTLSKey key) noexcept;
void qmoThreadMainAppThreadDone() noexcept;
void qmoThreadExit_internal(int32_t cancelOthers, uint64_t result) noexcept;
void qmoAppThreadFinished(uint64_t result, int32_t lockHeld) noexcept;
void qmoAppThreadCleanup(int32_t lockHeld, int32_t viaInvoker) noexcept;
void qmoThreadNotifyEvent(_qmoThread* thread) noexcept;
// Posts every application thread's wake semaphore: each one asleep in a wait step wakes.
void qmoThreadWakeAll() noexcept;
void qmoThreadCancelAll() noexcept;
// Ends the calling thread when its cancellation was requested (the locking call bracket).
void qmoThreadExitIfCancelled() noexcept;

// A service that the UI thread may enter at any time while the loader thread starts
// and stops it: an entry passes only while the service is open, and closing waits until
// the entries inside have left. Entries may nest; the closing thread is never inside.
// Application threads do not enter (`enter` false): they may leave an entry for good
// (exit, cancellation), and they have all ended before a service stops.
class qmoServiceGate {
 public:
  void open() noexcept { open_.store(true); }
  void close() noexcept {
    open_.store(false);
    while (users_.load() != 0) sched_yield();
  }

  class Use {
   public:
    explicit Use(qmoServiceGate& gate, bool enter = true) noexcept : gate_(gate), entered_(enter) {
      if (!entered_) return;
      gate_.users_.fetch_add(1);
      inside_ = gate_.open_.load();
    }
    ~Use() {
      if (entered_) gate_.users_.fetch_sub(1);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const noexcept { return inside_; }

   private:
    qmoServiceGate& gate_;
    bool entered_;
    bool inside_ = true;
  };

 private:
  std::atomic<bool> open_{false};
  std::atomic<int32_t> users_{0};
};

// The run-on-OS service. `function` is called with 12 word arguments and returns a word.
uint64_t qmoThreadRunOnOS(void* function, int32_t count, ...) noexcept;
uint64_t qmoThreadRunOnOSAsync(void* function, int32_t count, ...) noexcept;
uint64_t qmoThreadRunOnOSVA(void* function, uint8_t asynchronous, int32_t count, va_list arguments) noexcept;
uint64_t qmoEdkThreadRunOnOS(void* function, int32_t count, ...) noexcept;
int32_t qmoThreadRunOnOSTick() noexcept;
void qmoThreadRunOnOSWait(_qmoThreadSem* semaphore, int32_t ms) noexcept;
qmoResult qmoThreadRunOnOSWait_Test(qmoThreadHandle sem, int32_t ms) noexcept;
// The application thread whose request the calling thread runs at this moment: null
// on every thread but the UI thread, and there outside a request.
_qmoThread* qmoThreadRunOnOSServingCaller() noexcept;

// Suspension.
void qmoThreadSetSuspended() noexcept;
void qmoThreadSetResumed() noexcept;
void qmoThreadSuspend(uint8_t lockHeld) noexcept;
void qmoThreadCheckSuspend(uint8_t lockHeld) noexcept;
void qmoThreadSuspendAllOthers(uint32_t ms) noexcept;
void qmoThreadResumeAll() noexcept;
// Takes away the resume semaphore's counts and answers how many it took.
uint32_t qmoThreadRemoveResumeSignal() noexcept;
// Gives back counts taken by qmoThreadRemoveResumeSignal that may belong to parked threads.
void qmoThreadReturnResumeSignal(uint32_t count) noexcept;
int32_t qmoThreadGetRemainingPauseThreads() noexcept;

}  // extern "C"

// "qmoThread" for the extension registry (flag 0x40: called without the global lock).
using qmoThreadExtDescription = qmoExtDescription;
const qmoThreadExtDescription& qmoThreadExtDescribe() noexcept;
// Registers "qmoThread" through the extension kit.
extern "C" void qmoThreadRegisterExt() noexcept;

// The thread extension's name hash: its device id for errors and callbacks.
uint32_t qmoThreadExtHash() noexcept;
