// The layer over POSIX threads: thread creation and stack sizes, counting semaphores
// with millisecond time-outs, thread-local keys and mutexes.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"
#include "platform/clock/clock.h"

namespace quillon::thread {
// Static storage starts at zero, so every slot begins even, which means free, and a thread's
// untouched entry holds null.
std::atomic<uint64_t> gTLSKeyGeneration[kTLSKeySlots];
__thread TLSKeyValue tTLSKeyValues[kTLSKeySlots] __attribute__((tls_model("initial-exec")));

namespace {
// A POSIX key k is handed out as this plus k.
constexpr qmoThreadTLSKey kPosixKeyBase = kTLSKeySlots + 1;
}  // namespace

void* tlsGetPosix(qmoThreadTLSKey key) noexcept {
  // With 64 table slots the base is 65, so key 70 is POSIX key 5. Table keys are 1 to 64, and key
  // 0 reads null.
  return key >= kPosixKeyBase ? pthread_getspecific(pthread_key_t(key - kPosixKeyBase)) : nullptr;
}
}  // namespace quillon::thread

namespace {

// The memory module's page size, to which thread stacks are rounded.
constexpr uint64_t kStackPage = 16384;
constexpr uint64_t kSmallestStack = 8192;

void recordThreadError(int32_t code, int32_t priority) noexcept { qmoErrorSet_internal(qmoThreadExtHash(), code, priority); }

uint64_t machineMinimumStack() noexcept {
  // sysconf gives -1 when it has no value to report; the compile-time constant then stands in.
  const long min = sysconf(_SC_THREAD_STACK_MIN);
  return min > 0 ? uint64_t(min) : uint64_t(PTHREAD_STACK_MIN);
}

// Records the failure of a condition wait and releases the semaphore's mutex.
int32_t failWait(_qmoThreadSem* sem, int rc, bool record) noexcept {
  // The wait step comes back with the mutex held even when it fails, so every failure has to
  // unlock it before returning.
  pthread_mutex_unlock(&sem->mutex);
  if (!record) return 1;
  if (rc == ETIMEDOUT)
    recordThreadError(QMO_THREAD_ERR_TIMEOUT, 0);
  else
    recordThreadError(QMO_ERR_HOST, 1);
  return 1;
}

int32_t take(_qmoThreadSem* sem) noexcept {
  // The caller holds the mutex and has just seen a count above 0, so this cannot wrap below 0.
  sem->count.fetch_sub(1, std::memory_order_relaxed);
  return pthread_mutex_unlock(&sem->mutex) == 0 ? 0 : 1;
}

// Waits until the clock reaches `deadline` (the platform clock's ms, or kWaitForever).
// The deadline is fixed once: a wake-up that loses the unit to another thread does not
// start the time-out again.
int32_t semWaitUntil(_qmoThreadSem* sem, uint64_t deadline, bool record) noexcept {
  if (pthread_mutex_lock(&sem->mutex) != 0) return 1;
  // The count is tested before the deadline, so a unit that is there is taken even when the time
  // is already past: a time-out of -5 becomes deadline 0 and still gets it.
  while (sem->count.load(std::memory_order_relaxed) == 0) {
    const int rc = quillon::platform::timedWaitStep(&sem->condition, &sem->mutex, deadline);
    if (rc != 0) return failWait(sem, rc, record);
  }
  return take(sem);
}

// A time-out of 0 tries once; a negative one other than -1 is already past.
int32_t semWait(_qmoThreadSem* sem, int32_t ms, bool record) noexcept {
  if (ms == 0) {
    if (pthread_mutex_lock(&sem->mutex) != 0) return 1;
    if (sem->count.load(std::memory_order_relaxed) > 0) return take(sem);
    pthread_mutex_unlock(&sem->mutex);
    if (record) recordThreadError(QMO_THREAD_ERR_TIMEOUT, 0);
    return 1;
  }
  const uint64_t deadline = ms == -1  ? quillon::platform::kWaitForever
                            : ms < 0 ? 0
                                     : quillon::platform::clockDeadlineAfter(uint64_t(ms));
  return semWaitUntil(sem, deadline, record);
}

}  // namespace

// A request of 100 is raised to 8192 and rounds up to 16384; 20000 rounds up to 32768. The
// machine's minimum is rounded the same way, so the result is whole pages even when the minimum
// wins. The sums run in 64 bits, so a request near the top of uint32_t does not wrap.
uint64_t qmoThreadStackSizeFor(uint32_t requested) noexcept {
  if (requested == 0) return 0;
  uint64_t size = requested <= kSmallestStack ? kSmallestStack : uint64_t(requested);
  size = (size + kStackPage - 1) / kStackPage * kStackPage;
  const uint64_t minimum = (machineMinimumStack() + kStackPage - 1) / kStackPage * kStackPage;
  return size < minimum ? minimum : size;
}

extern "C" {

int32_t qmoThreadInit_platform() noexcept { return 0; }
void qmoThreadTerminate_platform() noexcept {}
void qmoThreadDestroy_platform(qmoPlatformThread) noexcept {}

qmoPlatformThread qmoThreadCreate_platform(const qmoThreadCreateParams* params) noexcept {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  int rc = 0;
  // Caller-given memory is used at its exact size, since rounding up would reach past its end.
  // With a size of 0 the attributes keep their defaults and the memory pointer is not looked at.
  if (params->stackSize != 0) {
    if (params->stackMemory != nullptr)
      rc = pthread_attr_setstack(&attr, params->stackMemory, params->stackSize);
    else
      rc = pthread_attr_setstacksize(&attr, size_t(qmoThreadStackSizeFor(params->stackSize)));
  }
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, params->entry, params->argument);
  pthread_attr_destroy(&attr);
  return rc == 0 ? thread : 0;
}

int32_t qmoThreadJoin_platform(qmoPlatformThread thread) noexcept { return pthread_join(thread, nullptr) == 0 ? 0 : 1; }

qmoPlatformThread qmoThreadGetCurrent_platform() noexcept { return pthread_self(); }

uint8_t qmoThreadEqual_platform(qmoPlatformThread a, qmoPlatformThread b) noexcept { return pthread_equal(a, b) ? 1 : 0; }

_qmoThreadSem* qmoThreadSemCreate_platform(uint32_t initialCount) noexcept {
  void* memory = qmoMallocOS(sizeof(_qmoThreadSem), 1);
  if (memory == nullptr) return nullptr;
  auto* sem = new (memory) _qmoThreadSem;
  sem->count.store(initialCount, std::memory_order_relaxed);
  if (pthread_mutex_init(&sem->mutex, nullptr) != 0) {
    qmoFreeOS(memory);
    return nullptr;
  }
  if (quillon::platform::condInit(&sem->condition) != 0) {
    pthread_mutex_destroy(&sem->mutex);
    qmoFreeOS(memory);
    return nullptr;
  }
  return sem;
}

int32_t qmoThreadSemDestroy_platform(_qmoThreadSem* sem) noexcept {
  if (sem == nullptr) return 0;
  pthread_mutex_destroy(&sem->mutex);
  pthread_cond_destroy(&sem->condition);
  sem->~_qmoThreadSem();
  qmoFreeOS(sem);
  return 0;
}

int32_t qmoThreadSemPost_platform(_qmoThreadSem* sem) noexcept {
  // Changing the count under the mutex means a waiter that has just read 0 cannot miss the
  // broadcast between its test and its sleep. If two posts come before any waiter runs, the count
  // goes 0, 1, 2 and the first alone broadcasts; waking a single thread there would leave a second
  // waiter asleep beside a free unit.
  pthread_mutex_lock(&sem->mutex);
  // Waiters sleep only while the count is 0, so waking all of them on the step
  // from 0 is enough; each takes a unit only if one is left when it runs.
  if (sem->count.fetch_add(1, std::memory_order_relaxed) == 0) pthread_cond_broadcast(&sem->condition);
  pthread_mutex_unlock(&sem->mutex);
  return 0;
}

int32_t qmoThreadSemWait_platform(_qmoThreadSem* sem, int32_t ms) noexcept { return semWait(sem, ms, true); }

int32_t qmoThreadSemWaitQuiet_platform(_qmoThreadSem* sem, int32_t ms) noexcept { return semWait(sem, ms, false); }

int32_t qmoThreadSemWaitQuietUntil_platform(_qmoThreadSem* sem, uint64_t clockDeadline) noexcept {
  return semWaitUntil(sem, clockDeadline, false);
}

int32_t qmoThreadSemGetValue_platform(_qmoThreadSem* sem, uint32_t* value) noexcept {
  *value = sem->count.load(std::memory_order_relaxed);
  return 0;
}

qmoThreadTLSKey qmoThreadTLSCreate_platform() noexcept {
  using namespace quillon::thread;
  for (uint64_t slot = 0; slot < kTLSKeySlots; ++slot) {
    uint64_t generation = gTLSKeyGeneration[slot].load(std::memory_order_relaxed);
    // The exchange claims a free slot by making its generation odd; if another thread gets there
    // first, the search moves on. The key is slot + 1, which keeps 0 for failure.
    if ((generation & 1) == 0 &&
        gTLSKeyGeneration[slot].compare_exchange_strong(generation, generation + 1, std::memory_order_relaxed))
      return slot + 1;
  }
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) != 0) return 0;
  return kPosixKeyBase + qmoThreadTLSKey(key);
}

int32_t qmoThreadTLSSet_platform(qmoThreadTLSKey key, void* value) noexcept {
  using namespace quillon::thread;
  if (key >= kPosixKeyBase) return pthread_setspecific(pthread_key_t(key - kPosixKeyBase), value);
  const uint64_t slot = key - 1;
  if (slot >= kTLSKeySlots) return EINVAL;
  const uint64_t generation = gTLSKeyGeneration[slot].load(std::memory_order_relaxed);
  if ((generation & 1) == 0) return EINVAL;
  // The value is tagged with the generation it was stored under. If the key is destroyed and
  // re-created, the generation goes from 1 to 3 and this entry stops matching, with no need to
  // touch other threads' tables.
  tTLSKeyValues[slot] = {value, generation};
  return 0;
}

int32_t qmoThreadTLSDestroy_platform(qmoThreadTLSKey key) noexcept {
  using namespace quillon::thread;
  if (key >= kPosixKeyBase) return pthread_key_delete(pthread_key_t(key - kPosixKeyBase));
  const uint64_t slot = key - 1;
  if (slot >= kTLSKeySlots) return EINVAL;
  // Stored values are neither cleared nor freed; stepping the generation to even hides them. Of
  // two racing destroys one wins the exchange and the other gets EINVAL.
  uint64_t generation = gTLSKeyGeneration[slot].load(std::memory_order_relaxed);
  if ((generation & 1) == 0 ||
      !gTLSKeyGeneration[slot].compare_exchange_strong(generation, generation + 1, std::memory_order_relaxed))
    return EINVAL;
  return 0;
}

void qmoThreadWordWait_platform(std::atomic<uint32_t>* word, uint32_t expected, int32_t ms) noexcept {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  // 1500 ms becomes 1 s and 500000000 ns, counted from the call. A negative ms passes null below,
  // so this value is then unused.
  const timespec limit{ms / 1000, long(ms % 1000) * 1000000L};
  // The kernel compares the word with expected as it queues the thread, so a change made just
  // before the sleep makes the call return at once.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, ms < 0 ? nullptr : &limit, nullptr,
          0);
}

void qmoThreadWordWake_platform(std::atomic<uint32_t>* word, int32_t count) noexcept {
  // The word has to be changed before this call, or a woken thread finds the old value and sleeps
  // again.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

pthread_mutex_t* qmoThreadLockCreate_platform() noexcept {
  void* memory = qmoMallocOS(sizeof(pthread_mutex_t), 1);
  if (memory == nullptr) return nullptr;
  return new (memory) pthread_mutex_t(PTHREAD_MUTEX_INITIALIZER);
}

int32_t qmoThreadLockDestroy_platform(pthread_mutex_t* mutex) noexcept {
  if (mutex == nullptr) return 0;
  pthread_mutex_destroy(mutex);
  qmoFreeOS(mutex);
  return 0;
}

int32_t qmoThreadLockAcquire_platform(pthread_mutex_t* mutex, int32_t ms) noexcept {
  if (ms == -1) return pthread_mutex_lock(mutex) == 0 ? 0 : 1;
  if (ms != 0) return 1;  // timed mutex waits are not offered; a semaphore serves those
  const int rc = pthread_mutex_trylock(mutex);
  if (rc == 0) return 0;
  // A busy mutex is recorded as a time-out; any other error returns 1 with nothing recorded.
  if (rc == EBUSY) recordThreadError(QMO_THREAD_ERR_TIMEOUT, 0);
  return 1;
}

int32_t qmoThreadLockTryQuiet_platform(pthread_mutex_t* mutex) noexcept { return pthread_mutex_trylock(mutex) == 0 ? 0 : 1; }

int32_t qmoThreadLockRelease_platform(pthread_mutex_t* mutex) noexcept { return pthread_mutex_unlock(mutex) == 0 ? 0 : 1; }

}  // extern "C"
