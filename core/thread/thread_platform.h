// The thread module's platform half: the layer over POSIX threads (thread creation,
// semaphores, thread-local keys, mutexes) on which every wait of the runtime rests, and
// the run-on-OS platform side that wakes the UI thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/thread/thread.h"
#include "platform/runloop/runloop.h"

struct qmoThreadCreateParams {
  void* (*entry)(void*);
  void* argument;
  uint32_t stackSize;  // 0: the platform's default size
  void* stackMemory;   // null: the platform allocates the stack
};
static_assert(offsetof(qmoThreadCreateParams, argument) == sizeof(void*));
static_assert(offsetof(qmoThreadCreateParams, stackSize) == 2 * sizeof(void*));
static_assert(offsetof(qmoThreadCreateParams, stackMemory) == 3 * sizeof(void*));
static_assert(sizeof(qmoThreadCreateParams) == 4 * sizeof(void*));

// Counting semaphore with millisecond time-outs on which every wait of the runtime rests.
struct _qmoThreadSem {
  std::atomic<uint32_t> count;  // read without the mutex by qmoThreadSemGetValue_platform
  pthread_mutex_t mutex;
  pthread_cond_t condition;
};
static_assert(offsetof(_qmoThreadSem, count) == 0);
static_assert(offsetof(_qmoThreadSem, mutex) == alignof(pthread_mutex_t));
static_assert(offsetof(_qmoThreadSem, condition) == offsetof(_qmoThreadSem, mutex) + sizeof(pthread_mutex_t));
static_assert(sizeof(_qmoThreadSem) == offsetof(_qmoThreadSem, condition) + sizeof(pthread_cond_t));

extern "C" {

int32_t qmoThreadInit_platform() noexcept;
void qmoThreadTerminate_platform() noexcept;
void qmoThreadDestroy_platform(qmoPlatformThread thread) noexcept;
qmoPlatformThread qmoThreadCreate_platform(const qmoThreadCreateParams* params) noexcept;
int32_t qmoThreadJoin_platform(qmoPlatformThread thread) noexcept;
qmoPlatformThread qmoThreadGetCurrent_platform() noexcept;
uint8_t qmoThreadEqual_platform(qmoPlatformThread a, qmoPlatformThread b) noexcept;

// Waits take -1 (forever), 0 (a single try) or a time-out in ms; 0 taken, 1 not taken.
_qmoThreadSem* qmoThreadSemCreate_platform(uint32_t initialCount) noexcept;
int32_t qmoThreadSemDestroy_platform(_qmoThreadSem* sem) noexcept;
int32_t qmoThreadSemPost_platform(_qmoThreadSem* sem) noexcept;
int32_t qmoThreadSemWait_platform(_qmoThreadSem* sem, int32_t ms) noexcept;
int32_t qmoThreadSemGetValue_platform(_qmoThreadSem* sem, uint32_t* value) noexcept;

qmoThreadTLSKey qmoThreadTLSCreate_platform() noexcept;
inline void* qmoThreadTLSGet_platform(qmoThreadTLSKey key) noexcept;
int32_t qmoThreadTLSSet_platform(qmoThreadTLSKey key, void* value) noexcept;
int32_t qmoThreadTLSDestroy_platform(qmoThreadTLSKey key) noexcept;

// Plain, non-recursive mutexes; acquisition takes -1 (block) or 0 (single try).
pthread_mutex_t* qmoThreadLockCreate_platform() noexcept;
int32_t qmoThreadLockDestroy_platform(pthread_mutex_t* mutex) noexcept;
int32_t qmoThreadLockAcquire_platform(pthread_mutex_t* mutex, int32_t ms) noexcept;
int32_t qmoThreadLockRelease_platform(pthread_mutex_t* mutex) noexcept;

// Sleeps while *word holds expected, until woken or at most ms milliseconds have passed
// (no limit when ms is negative; a spurious return is allowed: callers check the word
// again); wakes up to count sleepers on word.
void qmoThreadWordWait_platform(std::atomic<uint32_t>* word, uint32_t expected, int32_t ms) noexcept;
void qmoThreadWordWake_platform(std::atomic<uint32_t>* word, int32_t count) noexcept;

// The stack size a new thread gets for a requested size (0 keeps the platform default).
uint64_t qmoThreadStackSizeFor(uint32_t requested) noexcept;

// Makes the UI thread call qmoThreadRunOnOSTick once, later, without blocking.
void qmoThreadRunOnOSSignal_platform() noexcept;
// Tests: a signal of their own in place of the UI run loop's (null: the run loop's).
void qmoThreadRunOnOSSetSignal_platform(void (*signal)() noexcept) noexcept;
// What the UI run loop's turn calls to serve a request, handed down by the shell at
// launch (null: qmoThreadRunOnOSTick itself).
void qmoThreadRunOnOSSetServer_platform(void (*serve)() noexcept) noexcept;

// The calling thread's GL record, given as it registers and freed as it finishes while
// the GL module is up. The GL module.
void qmoGLInitTLS() noexcept;
void qmoGLTermTLS() noexcept;

// Waits and tries that record nothing, for the UI thread's own bookkeeping.
int32_t qmoThreadSemWaitQuiet_platform(_qmoThreadSem* sem, int32_t ms) noexcept;
// Until the platform clock reaches `clockDeadline` (see qmoTimerClockTime).
int32_t qmoThreadSemWaitQuietUntil_platform(_qmoThreadSem* sem, uint64_t clockDeadline) noexcept;
int32_t qmoThreadLockTryQuiet_platform(pthread_mutex_t* mutex) noexcept;

}  // extern "C"

namespace quillon::thread {

// The first thread-local keys (a key is its slot plus 1) are slots of a small per-thread
// table, read without a call on the hot paths (call boundary, fibre switch); keys past
// the table are POSIX keys. A slot's generation is odd while its key exists and steps
// on every create and destroy; a thread's value counts only when it was stored under
// the key's current generation, so a deleted or re-created key reads null on every
// thread, as POSIX keys do. The table lives in each thread's static TLS, which a thread
// on caller-given stack memory takes from that memory: it stays small.
inline constexpr uint64_t kTLSKeySlots = 64;
struct TLSKeyValue {
  void* value;
  uint64_t generation;
};
extern std::atomic<uint64_t> gTLSKeyGeneration[kTLSKeySlots];
extern __thread TLSKeyValue tTLSKeyValues[kTLSKeySlots] __attribute__((tls_model("initial-exec")));
// A key past the table (or 0, which reads null).
void* tlsGetPosix(qmoThreadTLSKey key) noexcept;

// Holds the platform mutex M for its scope: `using Lock = MutexLock<gLock>;`, then
// `Lock lock;` wherever the state it guards is touched.
template <pthread_mutex_t& M>
class MutexLock {
 public:
  MutexLock() noexcept { qmoThreadLockAcquire_platform(&M, -1); }
  ~MutexLock() { qmoThreadLockRelease_platform(&M); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
};

// Runs fn with the word arguments on the UI thread and returns its result: in place on
// the UI thread, else through the run-on-OS service while the caller waits.
template <class... Words>
uint64_t runOnUI(uint64_t (*fn)(Words...) noexcept, std::type_identity_t<Words>... words) noexcept {
  static_assert((std::is_same_v<Words, uint64_t> && ...), "run-on-OS functions take words");
  if (quillon::platform::RunLoop::main().isUIThread()) return fn(words...);
  return qmoThreadRunOnOS(reinterpret_cast<void*>(fn), int32_t(sizeof...(words)), words...);
}

}  // namespace quillon::thread

inline void* qmoThreadTLSGet_platform(qmoThreadTLSKey key) noexcept {
  using namespace quillon::thread;
  const uint64_t slot = key - 1;  // key 0 wraps past the table
  if (slot >= kTLSKeySlots) [[unlikely]] return tlsGetPosix(key);
  const TLSKeyValue& mine = tTLSKeyValues[slot];
  return mine.generation == gTLSKeyGeneration[slot].load(std::memory_order_relaxed) ? mine.value : nullptr;
}

namespace quillon::thread {
// The calling thread's runtime record (qmoThreadGetTLSGlobals), read without a call.
inline qmoThreadTLSGlobals* tlsGlobals() noexcept {
  return static_cast<qmoThreadTLSGlobals*>(qmoThreadTLSGet_platform(g_qmoThreadGlobals.tlsKey));
}
// Whether the calling thread's cancellation was asked for, read without a call: the
// runtime call bracket checks it on every locked call.
inline bool cancelRequested() noexcept {
  const qmoThreadTLSGlobals* record = tlsGlobals();
  const _qmoThread* self = record != nullptr ? record->thread : nullptr;
  return self != nullptr && self->cancelRequested.load() != 0;
}
}  // namespace quillon::thread
