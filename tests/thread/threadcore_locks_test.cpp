// Locks and semaphores of the hosted program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "tests/support/test_support.h"
#include "tests/thread/threadcore_fixture.h"

namespace {

using quillon::test::eventually;
using quillon::test::locked;

using Locks = quillon::test::ThreadCoreTest;

// Creating and destroying go through locked(), while the tests call take, release, wait and post
// directly. The default makes a plain lock.
qmoThreadHandle newLock(bool recursive = false) {
  return locked([&] { return recursive ? qmoThreadRecursiveLockCreate() : qmoThreadLockCreate(); });
}
qmoThreadHandle newSem(uint32_t count = 0) {
  return locked([&] { return qmoThreadSemCreate(count); });
}
qmoResult destroyLock(qmoThreadHandle h) {
  return locked([&] { return qmoThreadLockDestroy(h); });
}
qmoResult destroySem(qmoThreadHandle h) {
  return locked([&] { return qmoThreadSemDestroy(h); });
}

// Another application thread tries the lock once: 0 taken (and released again), 1 not.
uint64_t tryOnce(void* lock) noexcept {
  // The handle's value itself travels in the pointer argument, so no object has to stay alive for
  // the thread.
  const auto h = reinterpret_cast<qmoThreadHandle>(lock);
  // The error is read on the thread whose take failed. An answer of 2 means a failure other than a
  // time-out, so a test that expects 1 checks the error code as well.
  if (qmoThreadLockAcquire(h, 0) != QMO_SUCCESS) return qmoThreadGetError() == QMO_THREAD_ERR_TIMEOUT ? 1 : 2;
  qmoThreadLockRelease(h);
  return 0;
}

// Blocks until the trying thread has been joined, so the caller's next step cannot overlap the
// try. The result starts at 9, which tryOnce never returns, so an answer that was not filled in
// cannot pass for 0 or 1.
uint64_t tryOnceFromAnotherThread(qmoThreadHandle lock) {
  const qmoThreadHandle t = quillon::test::ThreadCoreTest::spawn(tryOnce, reinterpret_cast<void*>(lock));
  uint64_t result = 9;
  EXPECT_EQ(quillon::test::ThreadCoreTest::join(t, &result), QMO_SUCCESS);
  return result;
}

TEST_F(Locks, HandlesCountFromTheirBases) {
  EXPECT_EQ(newLock(), QMO_THREAD_LOCK_HANDLE_BASE);
  // Plain and recursive locks share one numbering; semaphores count from a base of their own.
  EXPECT_EQ(newLock(true), QMO_THREAD_LOCK_HANDLE_BASE + 1);
  EXPECT_EQ(newSem(), QMO_THREAD_SEM_HANDLE_BASE);
  EXPECT_EQ(destroyLock(QMO_THREAD_LOCK_HANDLE_BASE), QMO_SUCCESS);
  EXPECT_EQ(newLock(), QMO_THREAD_LOCK_HANDLE_BASE + 2) << "a freed slot comes round again only later";
}

TEST_F(Locks, PlainLockTakenTwiceFailsWithoutBlocking) {
  const qmoThreadHandle lock = newLock();
  EXPECT_EQ(qmoThreadLockAcquire(lock, -1), QMO_SUCCESS);
  // This take also asks to wait for ever, so a lock that blocked its own owner would hang the test
  // here instead of returning.
  EXPECT_EQ(qmoThreadLockAcquire(lock, -1), QMO_FAILURE);
  // The lock-state error is expected at priority 1, whereas the time-out in
  // TimedWaitsEndWithTheTimeoutError is expected at priority 0.
  EXPECT_EQ(errorPriority(), 1u);
  EXPECT_EQ(error(), QMO_THREAD_ERR_LOCK_STATE);
  EXPECT_EQ(tryOnceFromAnotherThread(lock), 1u) << "held: a single try fails with the time-out error";
  EXPECT_EQ(qmoThreadLockRelease(lock), QMO_SUCCESS);
  EXPECT_EQ(qmoThreadLockRelease(lock), QMO_FAILURE) << "not held";
  EXPECT_EQ(error(), QMO_THREAD_ERR_LOCK_STATE);
  EXPECT_EQ(tryOnceFromAnotherThread(lock), 0u);
}

TEST_F(Locks, RecursiveLockIsFreeAfterTheLastRelease) {
  const qmoThreadHandle lock = newLock(true);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(qmoThreadLockAcquire(lock, 0), QMO_SUCCESS) << i;
  // Three takes need three releases: after the first the lock is still held twice, after the
  // second once, and another thread's try must fail both times.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(qmoThreadLockRelease(lock), QMO_SUCCESS);
    EXPECT_EQ(tryOnceFromAnotherThread(lock), 1u) << "still held after release " << i + 1;
  }
  ASSERT_EQ(qmoThreadLockRelease(lock), QMO_SUCCESS);
  EXPECT_EQ(tryOnceFromAnotherThread(lock), 0u);
  // A fourth release has no take left to undo, so it fails as on a plain lock that is not held.
  EXPECT_EQ(qmoThreadLockRelease(lock), QMO_FAILURE);
}

TEST_F(Locks, ReleaseByAnotherThreadIsRefused) {
  const qmoThreadHandle lock = newLock();
  ASSERT_EQ(qmoThreadLockAcquire(lock, -1), QMO_SUCCESS);
  const qmoThreadHandle t = spawn([](void* l) noexcept -> uint64_t {
    return uint64_t(qmoThreadLockRelease(reinterpret_cast<qmoThreadHandle>(l)));
  }, reinterpret_cast<void*>(lock));
  uint64_t result = 0;
  ASSERT_EQ(join(t, &result), QMO_SUCCESS);
  // The thread returned its qmoResult as a number, and 1 is the failure.
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(error(), QMO_THREAD_ERR_LOCK_STATE);
  // The refused release must leave ownership alone, so the real owner can still release.
  EXPECT_EQ(qmoThreadLockRelease(lock), QMO_SUCCESS);
}

// Whatever the wait (a single try, a time-out, none), at once and on a free lock.
TEST_F(Locks, ThreadWithoutRuntimeStateCannotTakeALock) {
  for (const bool recursive : {false, true}) {
    const qmoThreadHandle lock = newLock(recursive);
    // With the wait for ever among them, a take that blocked instead of failing would hang at the
    // join below.
    for (const int32_t wait : {int32_t(QMO_THREAD_TRY_ONCE), 20, int32_t(QMO_THREAD_WAIT_FOREVER)}) {
      SCOPED_TRACE(std::to_string(wait) + (recursive ? " recursive" : ""));
      qmoResult result = QMO_SUCCESS;
      int32_t code = 0;
      // A bare std::thread is used instead of spawn() because the case needs a thread that the
      // library did not start. The captured locals start as success and 0, and are read only after
      // the join, which makes the thread's writes visible here.
      std::thread other([&] {
        result = qmoThreadLockAcquire(lock, wait);
        code = qmoThreadGetError();  // its errors land in the thread-less slot
      });
      other.join();
      EXPECT_EQ(result, QMO_FAILURE);
      EXPECT_EQ(code, QMO_ERR_PARAM);
      EXPECT_EQ(tryOnceFromAnotherThread(lock), 0u) << "the lock stayed free";
    }
  }
}

// Nor can it release one: a lock an application thread holds stays held, and the
// release fails with the lock-state error, not the one a take gets there.
TEST_F(Locks, ThreadWithoutRuntimeStateCannotReleaseALock) {
  for (const bool recursive : {false, true}) {
    SCOPED_TRACE(recursive ? "recursive" : "plain");
    const qmoThreadHandle lock = newLock(recursive);
    ASSERT_EQ(qmoThreadLockAcquire(lock, QMO_THREAD_TRY_ONCE), QMO_SUCCESS);
    qmoResult result = QMO_SUCCESS;
    int32_t code = 0;
    std::thread other([&] {
      result = qmoThreadLockRelease(lock);
      code = qmoThreadGetError();  // its errors land in the thread-less slot
    });
    other.join();
    EXPECT_EQ(result, QMO_FAILURE);
    EXPECT_EQ(code, QMO_THREAD_ERR_LOCK_STATE);
    EXPECT_EQ(tryOnceFromAnotherThread(lock), 1u) << "still held";
    // Succeeds only if the failed release left this thread as the owner.
    EXPECT_EQ(qmoThreadLockRelease(lock), QMO_SUCCESS);
  }
}

TEST_F(Locks, TimedWaitsEndWithTheTimeoutError) {
  const qmoThreadHandle lock = newLock();
  ASSERT_EQ(qmoThreadLockAcquire(lock, -1), QMO_SUCCESS);
  const qmoThreadHandle t = spawn([](void* l) noexcept -> uint64_t {
    const qmoResult r = qmoThreadLockAcquire(reinterpret_cast<qmoThreadHandle>(l), 20);
    // Folds both checks into one number, because the error code has to be read on the thread that
    // waited.
    return r == QMO_FAILURE && qmoThreadGetError() == QMO_THREAD_ERR_TIMEOUT ? 1 : 0;
  }, reinterpret_cast<void*>(lock));
  uint64_t timedOut = 0;
  ASSERT_EQ(join(t, &timedOut), QMO_SUCCESS);
  EXPECT_EQ(timedOut, 1u);
  EXPECT_EQ(qmoThreadLockRelease(lock), QMO_SUCCESS);

  const qmoThreadHandle sem = newSem();
  EXPECT_EQ(qmoThreadSemWait(sem, 20), QMO_FAILURE);
  EXPECT_EQ(errorPriority(), 0u);
  EXPECT_EQ(error(), QMO_THREAD_ERR_TIMEOUT);
}

// One wait of the table's waiting entries, on an application thread: its answer is 0
// when it got the lock or a unit (a lock is released again), else the code it recorded.
struct OneWait {
  bool lock;  // lockAcquire, else semWait
  qmoThreadHandle handle;
  int32_t ms;
  // Set once the wait has ended, so the test can see whether the thread is still waiting without
  // joining it. The object lives on the test's stack and must outlast the thread that uses it.
  std::atomic<int> done{0};
};
uint64_t waitOnce(void* p) noexcept {
  auto* w = static_cast<OneWait*>(p);
  const qmoResult r = w->lock ? qmoThreadLockAcquire(w->handle, w->ms) : qmoThreadSemWait(w->handle, w->ms);
  const uint64_t answer = r == QMO_SUCCESS ? 0 : uint64_t(qmoThreadGetError());
  // Without this release the lock would stay with a thread that is about to end, and later takes
  // could not succeed.
  if (r == QMO_SUCCESS && w->lock) qmoThreadLockRelease(w->handle);
  w->done.store(1);
  return answer;
}

// The time-outs of both entries that wait, on a lock this thread holds and on an empty
// semaphore, under the virtual clock: a single try (0, or any number below -1) ends at
// once; 100 ms still waits when the clock has moved 99 ms and ends with the time-out
// error at 100; a wait for ever outlasts a day of the clock and ends when the lock is
// released or a unit posted.
TEST_F(Locks, TimeOutsAreMillisecondsForeverOrOneTry) {
  quillon::test::VirtualTime time;
  const auto clockSteps = [] { return quillon::platform::clockTimedWaitSteps(); };
  for (const bool lock : {true, false}) {
    SCOPED_TRACE(lock ? "lockAcquire" : "semWait");
    const qmoThreadHandle h = lock ? newLock() : newSem();
    if (lock) {
      ASSERT_EQ(qmoThreadLockAcquire(h, QMO_THREAD_WAIT_FOREVER), QMO_SUCCESS);
    }
    uint64_t answer = 9;
    // A single try, as is any number below -1; the clock stands meanwhile.
    for (const int32_t ms : std::initializer_list<int32_t>{QMO_THREAD_TRY_ONCE, -2, INT32_MIN}) {
      OneWait once{lock, h, ms};
      // Joined within the same statement, so the object whose address was passed is still alive
      // while the thread uses it.
      ASSERT_EQ(join(spawn(waitOnce, &once), &answer), QMO_SUCCESS);
      EXPECT_EQ(answer, uint64_t(QMO_THREAD_ERR_TIMEOUT)) << "a single try: " << ms;
    }

    OneWait timed{lock, h, 100};
    // Read before the spawn so that the new thread's looks at the clock all count. With a count of
    // 10 here, the gate below opens at 12.
    const uint64_t before = clockSteps();
    const qmoThreadHandle t = spawn(waitOnce, &timed);
    // The waiter's looks at the clock are the gates: two since a count read here, and it
    // holds its deadline.
    ASSERT_TRUE(eventually([&] { return clockSteps() > before + 1; }));
    time.advance(99);
    const uint64_t at99 = clockSteps();
    // One look may already have been under way when the clock moved, so a second is required
    // before the waiter is taken to have seen 99 ms. Checking sooner would prove nothing about the
    // wait.
    ASSERT_TRUE(eventually([&] { return clockSteps() > at99 + 1; }));
    EXPECT_EQ(timed.done.load(), 0) << "still waiting at 99 ms";
    time.advance(1);
    ASSERT_EQ(join(t, &answer), QMO_SUCCESS);
    EXPECT_EQ(answer, uint64_t(QMO_THREAD_ERR_TIMEOUT)) << "over at 100 ms";

    OneWait forever{lock, h, QMO_THREAD_WAIT_FOREVER};
    const qmoThreadHandle f = spawn(waitOnce, &forever);
    // The clock may move only once the thread is suspended; otherwise the day could pass before
    // the wait began.
    ASSERT_TRUE(eventually([&] { return record(f).suspended.load() != 0; }));
    time.advance(24 * 3600 * 1000);
    // The waiter releases the lock it gets, or uses up the posted unit, so neither kind is left
    // held or counted.
    EXPECT_EQ(lock ? qmoThreadLockRelease(h) : qmoThreadSemPost(h), QMO_SUCCESS);
    ASSERT_EQ(join(f, &answer), QMO_SUCCESS);
    EXPECT_EQ(answer, 0u) << "for ever: until freed";
  }
}

TEST_F(Locks, SemaphoreCountsItsPosts) {
  const qmoThreadHandle sem = newSem(2);
  uint32_t value = 0;
  ASSERT_EQ(qmoThreadSemGetValue(sem, &value), QMO_SUCCESS);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(qmoThreadSemWait(sem, 0), QMO_SUCCESS);
  EXPECT_EQ(qmoThreadSemWait(sem, 0), QMO_SUCCESS);
  // The count went 2, 1, 0, so this try finds nothing. It must not take the count below zero: the
  // post that follows brings it to 1.
  EXPECT_EQ(qmoThreadSemWait(sem, 0), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_THREAD_ERR_TIMEOUT);
  EXPECT_EQ(qmoThreadSemPost(sem), QMO_SUCCESS);
  ASSERT_EQ(qmoThreadSemGetValue(sem, &value), QMO_SUCCESS);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(qmoThreadSemGetValue(sem, nullptr), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  // A unit left in the count does not prevent destruction; a thread waiting on the semaphore does,
  // as the next test shows.
  EXPECT_EQ(destroySem(sem), QMO_SUCCESS);
  EXPECT_EQ(qmoThreadSemPost(sem), QMO_FAILURE) << "destroyed";
  EXPECT_EQ(error(), QMO_ERR_PARAM);
}

TEST_F(Locks, InUseLocksAndSemaphoresAreNotDestroyed) {
  const qmoThreadHandle lock = newLock();
  const qmoThreadHandle sem = newSem();
  ASSERT_EQ(qmoThreadLockAcquire(lock, -1), QMO_SUCCESS);
  struct Handles {
    qmoThreadHandle lock, sem;
  } handles{lock, sem};
  const qmoThreadHandle waiter = spawn([](void* p) noexcept -> uint64_t {
    const auto* h = static_cast<Handles*>(p);
    // The answers 1 and 2 tell which wait failed, though 1 can also be a failed release at the
    // end.
    if (qmoThreadSemWait(h->sem, -1) != QMO_SUCCESS) return 1;
    if (qmoThreadLockAcquire(h->lock, -1) != QMO_SUCCESS) return 2;
    return uint64_t(qmoThreadLockRelease(h->lock));
  }, &handles);
  const _qmoThread& w = record(waiter);
  // Destroying before the waiter is suspended could succeed, as nobody would be using the
  // semaphore yet.
  ASSERT_TRUE(eventually([&] { return w.suspended.load() != 0; })) << "the waiter waits on the semaphore";
  EXPECT_EQ(destroySem(sem), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_THREAD_ERR_LOCK_STATE);
  ASSERT_EQ(qmoThreadSemPost(sem), QMO_SUCCESS);
  // Now it waits for the lock, which this thread holds.
  ASSERT_TRUE(eventually([&] { return g_qmoThreadGlobals.locks[lock - QMO_THREAD_LOCK_HANDLE_BASE].users.load() != 0; }));
  // This thread owns the lock, and an owner may otherwise destroy it, so the refusal comes from
  // the other thread counted in users.
  EXPECT_EQ(destroyLock(lock), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_THREAD_ERR_LOCK_STATE);
  ASSERT_EQ(qmoThreadLockRelease(lock), QMO_SUCCESS);
  uint64_t result = 9;
  ASSERT_EQ(join(waiter, &result), QMO_SUCCESS);
  EXPECT_EQ(result, 0u);
  // After the join no thread waits on or holds either object, so the same two calls now succeed.
  EXPECT_EQ(destroyLock(lock), QMO_SUCCESS);
  EXPECT_EQ(destroySem(sem), QMO_SUCCESS);
}

TEST_F(Locks, LockHeldByAnotherThreadIsNotDestroyedButItsOwnerMayDestroyIt) {
  const qmoThreadHandle lock = newLock();
  const qmoThreadHandle gate = newSem();
  struct Handles {
    qmoThreadHandle lock, gate;
  } handles{lock, gate};
  // The gate semaphore keeps the holder inside the lock until the test has tried to destroy it.
  // The struct carries two handles through the single pointer argument and must live until the
  // join.
  const qmoThreadHandle holder = spawn([](void* p) noexcept -> uint64_t {
    const auto* h = static_cast<Handles*>(p);
    qmoThreadLockAcquire(h->lock, -1);
    qmoThreadSemWait(h->gate, -1);
    return uint64_t(qmoThreadLockRelease(h->lock));
  }, &handles);
  // The handle less its base is the index into the lock table, 0 for the first lock of a test.
  // Waiting for an owner makes sure the destroy meets a held lock.
  ASSERT_TRUE(eventually([&] { return g_qmoThreadGlobals.locks[lock - QMO_THREAD_LOCK_HANDLE_BASE].owner.load() != nullptr; }));
  EXPECT_EQ(destroyLock(lock), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_THREAD_ERR_LOCK_STATE);
  // Has to come before the join, since the holder does not end until the gate is posted.
  qmoThreadSemPost(gate);
  uint64_t result = 9;
  ASSERT_EQ(join(holder, &result), QMO_SUCCESS);
  EXPECT_EQ(result, 0u) << "the holder could still release it";

  ASSERT_EQ(qmoThreadLockAcquire(lock, -1), QMO_SUCCESS);
  EXPECT_EQ(destroyLock(lock), QMO_SUCCESS);
  // The parameter error, not the lock-state one, shows that the handle no longer names a lock.
  EXPECT_EQ(qmoThreadLockRelease(lock), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
}

// Producers put numbers into a ring guarded by a lock; consumers take them out.
struct Ring {
  static constexpr int kSize = 8;
  // The lock guards slots, head and tail. items counts filled slots and space counts empty ones,
  // so a slot is read only after it has been written.
  qmoThreadHandle lock, items, space;
  uint64_t slots[kSize];
  // head equals tail both when the ring is empty and when it is full; the semaphores tell the two
  // apart. Both wrap at kSize, so 7 is followed by 0.
  int head = 0, tail = 0;
  // Both totals are atomic because consumers add to them after releasing the lock.
  std::atomic<uint64_t> consumedSum{0};
  std::atomic<int> consumedCount{0};
};
// Consumers take this same number each, so there must be as many consumers as producers or some
// threads would wait for ever.
constexpr int kPerProducer = 300;

uint64_t produce(void* p) noexcept {
  auto* ring = static_cast<Ring*>(p);
  for (uint64_t i = 1; i <= kPerProducer; ++i) {
    // Wait for space before taking the lock. In the other order a producer facing a full ring
    // would sleep holding the lock, and no consumer could get in to empty a slot.
    qmoThreadSemWait(ring->space, -1);
    qmoThreadLockAcquire(ring->lock, -1);
    ring->slots[ring->tail] = i;
    ring->tail = (ring->tail + 1) % Ring::kSize;
    qmoThreadLockRelease(ring->lock);
    // Posted only after the slot is written, so a consumer that gets the unit finds a number
    // there.
    qmoThreadSemPost(ring->items);
  }
  return 0;
}

uint64_t consume(void* p) noexcept {
  auto* ring = static_cast<Ring*>(p);
  for (int i = 0; i < kPerProducer; ++i) {
    // Mirrors produce(): wait for an item first, then lock, and hand the slot back through space
    // once its value has been copied out.
    qmoThreadSemWait(ring->items, -1);
    qmoThreadLockAcquire(ring->lock, -1);
    const uint64_t v = ring->slots[ring->head];
    ring->head = (ring->head + 1) % Ring::kSize;
    qmoThreadLockRelease(ring->lock);
    qmoThreadSemPost(ring->space);
    ring->consumedSum += v;
    ++ring->consumedCount;
  }
  return 0;
}

TEST_F(Locks, ProducersAndConsumers) {
  Ring ring;
  ring.lock = newLock();
  ring.items = newSem(0);
  // All 8 slots start empty, so producers can get at most 8 numbers ahead of the consumers.
  ring.space = newSem(Ring::kSize);
  constexpr int kPairs = 4;
  std::vector<qmoThreadHandle> threads;
  for (int i = 0; i < kPairs; ++i) {
    threads.push_back(spawn(produce, &ring));
    threads.push_back(spawn(consume, &ring));
  }
  for (qmoThreadHandle t : threads) ASSERT_EQ(join(t), QMO_SUCCESS);
  EXPECT_EQ(ring.consumedCount.load(), kPairs * kPerProducer);
  // Each producer puts in 1 to 300, which add up to 45150, so four give 180600. With the count of
  // 1200 this catches numbers lost or taken twice.
  EXPECT_EQ(ring.consumedSum.load(), uint64_t{kPairs} * kPerProducer * (kPerProducer + 1) / 2);
  uint32_t left = 99;
  qmoThreadSemGetValue(ring.items, &left);
  // Items were posted 1200 times and waited for 1200 times, so none remain. The start value of 99
  // would show up if the call had not filled it in.
  EXPECT_EQ(left, 0u);
}

}  // namespace
