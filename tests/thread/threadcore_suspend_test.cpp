// Suspension of application threads.
#include <gtest/gtest.h>

#include <atomic>

#include "core/callbacks/callbacks.h"
#include "core/thread/thread_internal.h"
#include "core/thread/thread_platform.h"
#include "tests/thread/threadcore_fixture.h"

namespace {

using quillon::test::eventually;
using quillon::test::locked;

using Suspension = quillon::test::ThreadCoreTest;

// Suspends the application from the main thread while other threads wait, compute, park or join,
// and checks who counts as quiet and when each goes on. qmoThreadSuspendAllOthers is called with
// the global lock held, raises suspendCount and waits until the others are marked suspended or its
// time runs out; qmoThreadResumeAll lowers the count, and parked threads go on when it reaches 0.
// The thread bodies report through atomics in an object on the test's stack, so a test joins its
// threads before that object goes. Before suspending, tests poll a thread's record until it shows
// the state they need.
struct Waiter {
  qmoThreadHandle sem = 0;
  std::atomic<bool> returned{false};
};

// Waits on a semaphore, then says so.
uint64_t waitThenReturn(void* p) noexcept {
  auto* w = static_cast<Waiter*>(p);
  // Blocks without limit; while it does, the thread's record is marked suspended.
  qmoThreadSemWait(w->sem, -1);
  // Set after the wait has returned, so while it is false the thread has not come out of
  // qmoThreadSemWait.
  w->returned = true;
  return 0;
}

// Computes until told to stop, never blocking.
uint64_t compute(void* stop) noexcept {
  // Spins without a blocking call, so the thread is never marked suspended by itself. The atomic
  // load also keeps the loop valid, as the compiler may assume that a loop without such effects
  // ends.
  while (!static_cast<std::atomic<bool>*>(stop)->load()) {
  }
  return 0;
}

// Reads how many resume posts no parked thread has taken yet.
uint32_t resumeSignals() {
  uint32_t value = 0;
  qmoThreadSemGetValue_platform(g_qmoThreadGlobals.resume, &value);
  return value;
}

TEST_F(Suspension, WaitingThreadsCountAsSuspendedAndParkWhenTheirWaitEnds) {
  Waiter w;
  w.sem = locked([] { return qmoThreadSemCreate(0); });
  const qmoThreadHandle t = spawn(waitThenReturn, &w);
  // Without this the suspension could begin while the thread is still on its way into the wait.
  ASSERT_TRUE(eventually([&] { return record(t).suspended.load() != 0; }));
  qmoGlobalLock();
  qmoThreadSuspendAllOthers(0xFFFFFFFFu);  // returns: the only other thread is quiet
  EXPECT_TRUE(qmoGlobalLockHeldByCaller());
  qmoGlobalUnlock();
  EXPECT_EQ(g_qmoThreadGlobals.suspendCount.load(), 1u);

  qmoThreadSemPost(w.sem);
  // Starts at 1 so that only a count really read as 0 says that the post was taken.
  uint32_t left = 1;
  ASSERT_TRUE(eventually([&] {
    qmoThreadSemGetValue(w.sem, &left);
    return left == 0;
  })) << "the thread took the post";
  // It cannot pass its resumed marking while the suspension is in force.
  EXPECT_FALSE(w.returned.load());
  // Still marked although its wait is over: the mark is cleared only at the resume.
  EXPECT_EQ(record(t).suspended.load(), 1);
  qmoThreadResumeAll();
  EXPECT_EQ(join(t), QMO_SUCCESS);
  EXPECT_TRUE(w.returned.load());
}

TEST_F(Suspension, ComputingThreadLetsTheWaitRunOutWithTheLockHeldAgain) {
  std::atomic<bool> stop{false};
  const qmoThreadHandle t = spawn(compute, &stop);
  qmoGlobalLock();
  // The computing thread never becomes quiet, so the call can only end by its 30 ms.
  qmoThreadSuspendAllOthers(30);
  // The lock must be held again after a time-out too, since the caller unlocks in either case.
  EXPECT_TRUE(qmoGlobalLockHeldByCaller());
  qmoGlobalUnlock();
  EXPECT_EQ(g_qmoThreadGlobals.suspendCount.load(), 1u) << "the suspension stays in force after a time-out";
  // The suspension does not mark a thread from outside; a thread is marked when it waits or parks.
  EXPECT_EQ(record(t).suspended.load(), 0);
  qmoThreadResumeAll();
  stop = true;
  EXPECT_EQ(join(t), QMO_SUCCESS);
}

TEST_F(Suspension, TwoSuspensionsNeedTwoResumes) {
  Waiter w;
  w.sem = locked([] { return qmoThreadSemCreate(0); });
  const qmoThreadHandle t = spawn(waitThenReturn, &w);
  ASSERT_TRUE(eventually([&] { return record(t).suspended.load() != 0; }));
  qmoGlobalLock();
  qmoThreadSuspendAllOthers(0xFFFFFFFFu);
  // Suspensions are counted: the count is now 2, the first resume makes it 1, and only the second
  // makes it 0.
  qmoThreadSuspendAllOthers(0xFFFFFFFFu);
  qmoGlobalUnlock();
  qmoThreadSemPost(w.sem);
  qmoThreadResumeAll();
  EXPECT_EQ(g_qmoThreadGlobals.suspendCount.load(), 1u);
  EXPECT_EQ(resumeSignals(), 0u) << "nothing released by the first resume";
  // The semaphore was posted before the first resume, so only the remaining suspension can hold
  // the thread.
  EXPECT_FALSE(w.returned.load());
  qmoThreadResumeAll();
  EXPECT_EQ(join(t), QMO_SUCCESS);
  EXPECT_TRUE(w.returned.load());
}

TEST_F(Suspension, ResumeWithoutSuspensionPostsOncePerThread) {
  std::atomic<bool> stop{false};
  const qmoThreadHandle t = spawn(compute, &stop);
  // The count is unsigned and stays at 0 rather than wrapping below it, but the posts are still
  // made, one for each thread.
  qmoThreadResumeAll();
  EXPECT_EQ(g_qmoThreadGlobals.suspendCount.load(), 0u);
  EXPECT_EQ(resumeSignals(), 2u) << "main thread and one more";
  // No thread was parked to take the two posts; left in place, they would let later parking
  // threads through at once.
  qmoThreadRemoveResumeSignal();
  EXPECT_EQ(resumeSignals(), 0u);
  stop = true;
  EXPECT_EQ(join(t), QMO_SUCCESS);
}

TEST_F(Suspension, ParkedThreadWaitsForTheResume) {
  std::atomic<bool> parkedAndBack{false};
  qmoGlobalLock();
  // In force before the thread exists, so the thread's check finds the suspension whenever it gets
  // there.
  qmoThreadSuspendAllOthers(0xFFFFFFFFu);  // nobody else: returns at once
  qmoGlobalUnlock();
  const qmoThreadHandle t = spawn([](void* flag) noexcept -> uint64_t {
    locked([] {
      qmoThreadCheckSuspend(1);  // parks with the lock released
      return 0;
    });
    static_cast<std::atomic<bool>*>(flag)->store(true);
    return 0;
  }, &parkedAndBack);
  // Marked only when it parks, so from here the thread is inside qmoThreadCheckSuspend.
  ASSERT_TRUE(eventually([&] { return record(t).suspended.load() != 0; }));
  // Parked without the global lock: this thread can still take it.
  qmoGlobalLock();
  // Reaching this line is the check: had the thread parked with the lock, taking it would never
  // have returned.
  qmoGlobalUnlock();
  EXPECT_FALSE(parkedAndBack.load());
  qmoThreadResumeAll();
  EXPECT_EQ(join(t), QMO_SUCCESS);
  EXPECT_TRUE(parkedAndBack.load());
}

TEST_F(Suspension, JoiningThreadIsMarkedSuspended) {
  Waiter w;
  w.sem = locked([] { return qmoThreadSemCreate(0); });
  const qmoThreadHandle target = spawn(waitThenReturn, &w);
  // The target's handle travels as a pointer-sized number, and the result of the inner join
  // becomes the thread's own result.
  const qmoThreadHandle joiner = spawn([](void* t) noexcept -> uint64_t {
    return uint64_t(quillon::test::ThreadCoreTest::join(reinterpret_cast<qmoThreadHandle>(t)));
  }, reinterpret_cast<void*>(target));
  // Two records change: the target shows that it is being joined, and the joiner is marked
  // suspended as any waiting thread is.
  ASSERT_TRUE(eventually([&] { return record(target).joining.load() != 0 && record(joiner).suspended.load() != 0; }));
  // Ends the chain: the target returns, then the joiner's join, then the join below.
  qmoThreadSemPost(w.sem);
  uint64_t result = 1;
  EXPECT_EQ(join(joiner, &result), QMO_SUCCESS);
  EXPECT_EQ(result, 0u);
}

// Computes until told to stop; registers for GL callback 1 when told to, as a hosted
// thread that draws does.
struct PauseCandidate {
  // The test sets registerNow and stop, the thread sets registered; each is written by one side
  // only.
  std::atomic<bool> registerNow{false};
  std::atomic<bool> registered{false};
  std::atomic<bool> stop{false};
};

uint64_t computeThenRegister(void* p) noexcept {
  auto* c = static_cast<PauseCandidate*>(p);
  while (!c->registerNow.load()) {
  }
  const qmoCallback drawn = [](void*, void*) noexcept -> int32_t { return 0; };
  // Registered from the thread itself, so that the registration belongs to it; the test then looks
  // it up by this thread's record.
  c->registered = locked([&] { return qmoGLRegister(1, drawn, nullptr); }) == QMO_SUCCESS;
  // Keeps the thread alive after registering, as its registrations go when it ends.
  while (!c->stop.load()) {
  }
  return 0;
}

TEST_F(Suspension, RemainingPauseThreadsAreThoseWithPauseRegistrations) {
  PauseCandidate c;
  const qmoThreadHandle t = spawn(computeThenRegister, &c);
  ASSERT_TRUE(eventually([&] {
    // The list lock is held while the thread's TLS pointers are followed.
    quillon::thread::listLock();
    const qmoThreadTLSGlobals* tls = record(t).tlsGlobals.load();
    const bool registered = tls != nullptr && tls->deviceTLS != nullptr;
    quillon::thread::listUnlock();
    return registered;
  }));
  EXPECT_EQ(qmoThreadGetRemainingPauseThreads(), 0) << "nobody registered";
  c.registerNow = true;
  ASSERT_TRUE(eventually([&] { return c.registered.load(); }));
  // Asks about this thread's record in particular; the later call with a null record asks about no
  // thread in particular.
  ASSERT_TRUE(qmoCallbacksIsRegistered(QMO_DEVICE_GL, 1, nullptr, &record(t)));
  EXPECT_EQ(qmoThreadGetRemainingPauseThreads(), 1);
  c.stop = true;
  EXPECT_EQ(join(t), QMO_SUCCESS);
  EXPECT_FALSE(qmoCallbacksIsRegistered(QMO_DEVICE_GL, 1, nullptr, nullptr)) << "gone with its thread";
  EXPECT_EQ(qmoThreadGetRemainingPauseThreads(), 0);
}

// thread.h: a wait of lockAcquire, semWait or join whose end comes while the
// application is suspended returns only at the resume. Each case ends the wait during
// the suspension, sees that it has ended (the lock's or semaphore's unit taken, the
// joined thread finished), and the waiter has still not returned; it returns once
// everything is resumed.
struct SuspendedWait {
  qmoThreadHandle handle = 0;   // the lock, semaphore or thread waited on
  std::atomic<bool> go{false};  // ends the joined thread's work
  std::atomic<bool> returned{false};
  // Holds -1 until the wait has answered, so a missing answer is not taken for success.
  std::atomic<int> answer{-1};
};

uint64_t acquireThenReturn(void* p) noexcept {
  auto* w = static_cast<SuspendedWait*>(p);
  const qmoResult r = qmoThreadLockAcquire(w->handle, QMO_THREAD_WAIT_FOREVER);
  // The answer is stored before `returned`, because the test reads it as soon as it sees
  // `returned` set.
  w->answer = int(r);
  w->returned = true;
  // Given back after `returned` is set, so the lock is certain to be free only once this thread is
  // joined.
  if (r == QMO_SUCCESS) qmoThreadLockRelease(w->handle);
  return 0;
}

uint64_t semWaitThenReturn(void* p) noexcept {
  auto* w = static_cast<SuspendedWait*>(p);
  w->answer = int(qmoThreadSemWait(w->handle, QMO_THREAD_WAIT_FOREVER));
  w->returned = true;
  return 0;
}

uint64_t joinThenReturn(void* p) noexcept {
  auto* w = static_cast<SuspendedWait*>(p);
  w->answer = int(quillon::test::ThreadCoreTest::join(w->handle));
  w->returned = true;
  return 0;
}

// Keeps the joined thread running, and unmarked, until the test lets it end.
uint64_t computeUntilGo(void* p) noexcept {
  auto* w = static_cast<SuspendedWait*>(p);
  while (!w->go.load()) {
  }
  return 0;
}

TEST_F(Suspension, AWaitThatEndsDuringASuspensionReturnsOnlyAtTheResume) {
  enum Kind { kLock, kSem, kJoin };
  const struct {
    const char* entry;
    Kind kind;
  } cases[] = {{"lockAcquire", kLock}, {"semWait", kSem}, {"join", kJoin}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    SuspendedWait w;
    qmoThreadHandle target = 0;
    qmoThreadBody body = nullptr;
    switch (c.kind) {
      case kLock:
        w.handle = locked([] { return qmoThreadLockCreate(); });
        // Nobody else holds the new lock, so one try takes it, and the waiter must then block.
        ASSERT_EQ(qmoThreadLockAcquire(w.handle, QMO_THREAD_TRY_ONCE), QMO_SUCCESS);
        body = acquireThenReturn;
        break;
      case kSem:
        w.handle = locked([] { return qmoThreadSemCreate(0); });
        body = semWaitThenReturn;
        break;
      case kJoin:
        // Starts before the waiter, which needs its handle.
        target = spawn(computeUntilGo, &w);
        ASSERT_NE(target, 0u);
        w.handle = target;
        body = joinThenReturn;
        break;
    }
    const qmoThreadHandle waiter = spawn(body, &w);
    ASSERT_NE(waiter, 0u);
    // For a join, the target must also show that it is being joined, as the waiter's mark alone
    // does not name what it waits on.
    ASSERT_TRUE(eventually([&] {
      return record(waiter).suspended.load() != 0 && (c.kind != kJoin || record(target).joining.load() != 0);
    })) << "the waiter waits";
    qmoGlobalLock();
    qmoThreadSuspendAllOthers(1);  // the joined thread computes on: the wait runs out
    qmoGlobalUnlock();
    ASSERT_EQ(g_qmoThreadGlobals.suspendCount.load(), 1u);
    // End the wait while the application is suspended.
    switch (c.kind) {
      case kLock: {
        ASSERT_EQ(qmoThreadLockRelease(w.handle), QMO_SUCCESS);
        // The handle less its base is the index into the lock table. The semaphore behind the lock
        // is read directly to see that the waiter has taken the unit, though its call has not
        // returned.
        _qmoThreadSem* unit = g_qmoThreadGlobals.locks[w.handle - QMO_THREAD_LOCK_HANDLE_BASE].semaphore;
        ASSERT_TRUE(eventually([&] {
          uint32_t left = 1;
          qmoThreadSemGetValue_platform(unit, &left);
          return left == 0;
        })) << "the waiter took the lock's unit";
        break;
      }
      case kSem:
        ASSERT_EQ(qmoThreadSemPost(w.handle), QMO_SUCCESS);
        ASSERT_TRUE(eventually([&] {
          uint32_t left = 1;
          qmoThreadSemGetValue(w.handle, &left);
          return left == 0;
        })) << "the waiter took the post";
        break;
      case kJoin:
        // The target spins and does not park, so it can finish while the suspension is in force.
        w.go = true;
        ASSERT_TRUE(eventually([&] { return record(target).finished.load() != 0; })) << "the joined thread ended";
        break;
    }
    // The wait is known to be over here, so only the suspension can still be holding the waiter.
    EXPECT_FALSE(w.returned.load()) << "returned while the application was suspended";
    qmoThreadResumeAll();
    ASSERT_TRUE(eventually([&] { return w.returned.load(); })) << "returned at the resume";
    EXPECT_EQ(w.answer.load(), int(QMO_SUCCESS));
    ASSERT_EQ(join(waiter), QMO_SUCCESS);
    // Destroyed after the waiter is joined, when it has released the lock or left the semaphore.
    // The join case has nothing to destroy, as the waiter joined the target.
    if (c.kind == kLock) {
      EXPECT_EQ(locked([&] { return qmoThreadLockDestroy(w.handle); }), QMO_SUCCESS);
    } else if (c.kind == kSem) {
      EXPECT_EQ(locked([&] { return qmoThreadSemDestroy(w.handle); }), QMO_SUCCESS);
    }
  }
  // Only the main thread is left: every waiter was joined here, and the target by its waiter.
  EXPECT_EQ(qmoThreadCount(), 1);
}

}  // namespace
