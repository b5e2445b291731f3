// Locks and counting semaphores of the hosted program, and callbacks queued for a thread.
//
// Acquire, release, wait, post and value run without the global lock, beside the
// create and destroy that run under it. Each lock and semaphore slot therefore
// counts the threads inside an operation on it; destroying closes the count and is
// refused while anyone is inside, so nothing is ever freed under a waiter.
#include "core/seam/seams.h"
#include "core/thread/thread.h"
#include "core/thread/thread_internal.h"
#include "core/thread/thread_platform.h"

using namespace quillon::thread;

namespace {

constexpr uint32_t kCallbackIdModulus = 16777216;
constexpr int32_t kCallbackIdBound = 0x7FFFFFFF;

// The count goes up first and the closed bit is read from the value before that step, so either a
// destroy sees this thread inside or this thread sees the bit. A check followed by a separate
// increment would leave a gap in which the slot could be closed and freed.
bool enter(std::atomic<uint32_t>& users) noexcept {
  if ((users.fetch_add(1, std::memory_order_acquire) & QMO_THREAD_SLOT_CLOSED) == 0) return true;
  users.fetch_sub(1, std::memory_order_release);
  return false;
}

void leave(std::atomic<uint32_t>& users) noexcept { users.fetch_sub(1, std::memory_order_release); }

// Succeeds on exactly 0, meaning neither closed nor entered. With two threads inside the value is
// 2, the exchange fails and the slot stays open as it was.
bool close(std::atomic<uint32_t>& users) noexcept {
  uint32_t idle = 0;
  return users.compare_exchange_strong(idle, QMO_THREAD_SLOT_CLOSED, std::memory_order_acq_rel);
}

// Clears the bit alone and keeps the count: a thread refused in enter may still owe its decrement,
// and storing a plain 0 here would let that decrement wrap the count.
void open(std::atomic<uint32_t>& users) noexcept { users.fetch_and(~QMO_THREAD_SLOT_CLOSED, std::memory_order_release); }

// The lock or semaphore of a handle, entered; null (error 1 recorded) when the handle is bad.
_qmoThreadLock* enterLock(qmoThreadHandle handle) noexcept {
  // A handle is the base plus the slot, so base + 3 gives slot 3. The range test leads the
  // condition below because the slot then indexes the arrays. On success the caller owes one leave
  // on the same users count.
  const qmoThreadHandle slot = handle - QMO_THREAD_LOCK_HANDLE_BASE;
  qmoThreadGlobals& g = g_qmoThreadGlobals;
  if (slot < QMO_THREAD_LOCK_SLOTS && up() && g.lockInUse[slot].load(std::memory_order_acquire) != 0 &&
      enter(g.locks[slot].users))
    return &g.locks[slot];
  fail(QMO_ERR_PARAM, 2);
  return nullptr;
}

int64_t enterSem(qmoThreadHandle handle) noexcept {
  const qmoThreadHandle slot = handle - QMO_THREAD_SEM_HANDLE_BASE;
  qmoThreadGlobals& g = g_qmoThreadGlobals;
  if (slot < QMO_THREAD_SEM_SLOTS && up() && g.semInUse[slot].load(std::memory_order_acquire) != 0 &&
      enter(g.semUsers[slot]))
    return int64_t(slot);
  fail(QMO_ERR_PARAM, 2);
  return -1;
}

// A lock is a semaphore with a single unit, present while the lock is free and taken while it is
// held. Every failure returns 0.
qmoThreadHandle createLock(uint8_t recursive) noexcept {
  if (!up()) return 0;
  qmoThreadGlobals& g = g_qmoThreadGlobals;
  // Made before the slot is claimed, so a failure here leaves no slot taken; if no slot is free,
  // the semaphore is destroyed again.
  _qmoThreadSem* sem = qmoThreadSemCreate_platform(1);
  if (sem == nullptr) return 0;
  const int64_t slot = takeSlot(g.lockInUse, QMO_THREAD_LOCK_SLOTS, g.lockSearchStart);
  if (slot < 0) {
    qmoThreadSemDestroy_platform(sem);
    return 0;
  }
  _qmoThreadLock& lock = g.locks[slot];
  lock.semaphore = sem;
  lock.owner.store(nullptr);
  lock.recursive = recursive;
  lock.count = 0;
  // Opening comes last: until now the slot is marked in use but closed, so enterLock refuses it
  // and no thread meets half-set fields.
  open(lock.users);
  return QMO_THREAD_LOCK_HANDLE_BASE + qmoThreadHandle(slot);
}

}  // namespace

namespace quillon::thread {

// Every lock and semaphore slot starts closed: a handle is usable only once its
// creation is complete.
void closeAllSlots() noexcept {
  qmoThreadGlobals& g = g_qmoThreadGlobals;
  for (auto& lock : g.locks) lock.users.store(QMO_THREAD_SLOT_CLOSED);
  for (auto& users : g.semUsers) users.store(QMO_THREAD_SLOT_CLOSED);
}

}  // namespace quillon::thread

extern "C" {

qmoThreadHandle qmoThreadLockCreate() noexcept { return createLock(0); }
qmoThreadHandle qmoThreadRecursiveLockCreate() noexcept { return createLock(1); }

qmoResult qmoThreadLockDestroy(qmoThreadHandle handle) noexcept {
  const qmoThreadHandle slot = handle - QMO_THREAD_LOCK_HANDLE_BASE;
  qmoThreadGlobals& g = g_qmoThreadGlobals;
  if (slot >= QMO_THREAD_LOCK_SLOTS || !up() || g.lockInUse[slot].load() == 0) {
    fail(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  _qmoThreadLock& lock = g.locks[slot];
  if (!close(lock.users)) {
    fail(QMO_THREAD_ERR_LOCK_STATE, 1);
    return QMO_FAILURE;
  }
  _qmoThread* owner = lock.owner.load();
  // A thread can hold the lock without being inside any operation, so closing the count does not
  // prove the lock free. One held by another thread is reopened and kept; the holder itself may
  // destroy it.
  if (owner != nullptr && owner != qmoThreadGetCurrent_internal()) {
    open(lock.users);
    fail(QMO_THREAD_ERR_LOCK_STATE, 1);
    return QMO_FAILURE;
  }
  qmoThreadSemDestroy_platform(lock.semaphore);
  lock.semaphore = nullptr;
  lock.owner.store(nullptr);
  lock.recursive = 0;
  lock.count = 0;
  // The slot is given back after its fields are cleared, and its users count stays closed, so an
  // old handle is refused until the slot is filled again.
  g.lockInUse[slot].store(0, std::memory_order_release);
  return QMO_SUCCESS;
}

qmoResult qmoThreadLockAcquire(qmoThreadHandle handle, int32_t ms) noexcept {
  _qmoThreadLock* lock = enterLock(handle);
  if (lock == nullptr) return QMO_FAILURE;
  qmoResult result = QMO_SUCCESS;
  _qmoThread* self = qmoThreadGetCurrent_internal();
  if (self == nullptr) {
    // Ownership is recorded by thread record: a thread without one cannot hold a lock.
    fail(QMO_ERR_PARAM, 1);
    result = QMO_FAILURE;
  } else if (lock->owner.load() == self) {
    // The unit is already taken by this same thread, so waiting for it here would block on itself;
    // a recursive lock goes one level deeper instead.
    if (lock->recursive != 0) {
      ++lock->count;
    } else {
      fail(QMO_THREAD_ERR_LOCK_STATE, 1);
      result = QMO_FAILURE;
    }
  } else {
    qmoThreadSetSuspended();
    result = qmoThreadSemWait_platform(lock->semaphore, ms);
    qmoThreadSetResumed();
    if (result == QMO_SUCCESS) {
      lock->owner.store(self);
      if (lock->recursive != 0) lock->count = 1;
    }
  }
  leave(lock->users);
  return result;
}

qmoResult qmoThreadLockRelease(qmoThreadHandle handle) noexcept {
  _qmoThreadLock* lock = enterLock(handle);
  if (lock == nullptr) return QMO_FAILURE;
  qmoResult result = QMO_SUCCESS;
  _qmoThread* self = qmoThreadGetCurrent_internal();
  if (self == nullptr || lock->owner.load() != self) {
    fail(QMO_THREAD_ERR_LOCK_STATE, 1);
    result = QMO_FAILURE;
  } else if (lock->recursive == 0 || --lock->count == 0) {
    // Reached on the outermost release: after two recursive acquires the count is 2, the first
    // release makes it 1 and skips this, the second makes it 0. The owner is cleared before the
    // post, because after it a waiter may already have stored itself, and a late clear would erase
    // that.
    lock->owner.store(nullptr);
    result = qmoThreadSemPost_platform(lock->semaphore);
    if (result != QMO_SUCCESS) {
      // The unit did not go back, so the lock is still held: ownership returns at depth 1, as it
      // was before this call.
      lock->owner.store(self);
      if (lock->recursive != 0) lock->count = 1;
    }
  }
  leave(lock->users);
  return result;
}

qmoThreadHandle qmoThreadSemCreate(uint32_t initialCount) noexcept {
  if (!up()) return 0;
  qmoThreadGlobals& g = g_qmoThreadGlobals;
  _qmoThreadSem* sem = qmoThreadSemCreate_platform(initialCount);
  if (sem == nullptr) return 0;
  const int64_t slot = takeSlot(g.semInUse, QMO_THREAD_SEM_SLOTS, g.semSearchStart);
  if (slot < 0) {
    qmoThreadSemDestroy_platform(sem);
    return 0;
  }
  g.sems[slot] = sem;
  open(g.semUsers[slot]);
  return QMO_THREAD_SEM_HANDLE_BASE + qmoThreadHandle(slot);
}

qmoResult qmoThreadSemDestroy(qmoThreadHandle handle) noexcept {
  const qmoThreadHandle slot = handle - QMO_THREAD_SEM_HANDLE_BASE;
  qmoThreadGlobals& g = g_qmoThreadGlobals;
  if (slot >= QMO_THREAD_SEM_SLOTS || !up() || g.semInUse[slot].load() == 0) {
    fail(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  // A semaphore has no owner, so an idle count is enough to destroy it, however many units it
  // holds.
  if (!close(g.semUsers[slot])) {
    fail(QMO_THREAD_ERR_LOCK_STATE, 1);
    return QMO_FAILURE;
  }
  qmoThreadSemDestroy_platform(g.sems[slot]);
  g.sems[slot] = nullptr;
  g.semInUse[slot].store(0, std::memory_order_release);
  return QMO_SUCCESS;
}

qmoResult qmoThreadSemWait(qmoThreadHandle handle, int32_t ms) noexcept {
  const int64_t slot = enterSem(handle);
  if (slot < 0) return QMO_FAILURE;
  qmoThreadSetSuspended();
  const qmoResult result = qmoThreadSemWait_platform(g_qmoThreadGlobals.sems[slot], ms);
  qmoThreadSetResumed();
  leave(g_qmoThreadGlobals.semUsers[slot]);
  return result;
}

qmoResult qmoThreadSemPost(qmoThreadHandle handle) noexcept {
  const int64_t slot = enterSem(handle);
  if (slot < 0) return QMO_FAILURE;
  qmoThreadSemPost_platform(g_qmoThreadGlobals.sems[slot]);
  leave(g_qmoThreadGlobals.semUsers[slot]);
  return QMO_SUCCESS;
}

qmoResult qmoThreadSemGetValue(qmoThreadHandle handle, uint32_t* value) noexcept {
  const int64_t slot = enterSem(handle);
  if (slot < 0) return QMO_FAILURE;
  qmoResult result = QMO_SUCCESS;
  // Tested after entry, so both branches run down to the one leave; an early return here would
  // keep the slot busy and block its destruction for good.
  if (value == nullptr) {
    fail(QMO_ERR_PARAM, 1);
    result = QMO_FAILURE;
  } else {
    qmoThreadSemGetValue_platform(g_qmoThreadGlobals.sems[slot], value);
  }
  leave(g_qmoThreadGlobals.semUsers[slot]);
  return result;
}

qmoResult qmoThreadEnqueueCallback(qmoThreadHandle handle, qmoCallback fn, void* userData) noexcept {
  _qmoThread* target = threadFromHandle(handle);
  if (target == nullptr) {
    fail(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  if (fn == nullptr) {
    fail(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  uint32_t& counter = g_qmoThreadGlobals.callbackIdCounter;
  const int32_t id = int32_t(counter);
  const uint32_t device = qmoThreadExtHash();
  if (qmoCallbacksRegisterThread(device, kCallbackIdBound, id, fn, userData, 0, target) != QMO_SUCCESS)
    return QMO_FAILURE;
  const qmoResult queued = qmoCallbacksEnqueue(device, id, nullptr, 0, nullptr, 1, nullptr, nullptr);
  // The counter moves once the id is registered, even if the enqueue failed; a failed registration
  // returns earlier and leaves the same id for the next call. After 16777215 it starts again at 0,
  // so an id fits int32_t.
  counter = (counter + 1) % kCallbackIdModulus;
  return queued;
}

}  // extern "C"
