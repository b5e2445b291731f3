// The layer over POSIX threads: semaphores, mutexes, thread-local keys and thread creation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/ny/ny.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"
#include "platform/clock/clock.h"
#include "tests/support/test_support.h"
#include "tests/thread/threadcore_fixture.h"

namespace {

// These tests run on threads without runtime state, so the thread layer's errors
// land in the thread-less slot under the thread extension's id.
const uint32_t kThreadExt = qmoNameHash("qmoThread");

// Reading takes the code: a second read gives 0 until something new is recorded. The tests
// therefore call this once before the step they check, to drop any leftover, and once after it.
int32_t takeThreadError() { return qmoErrorGet(kThreadExt); }

// The builtins in the default arguments are evaluated at the call site, so the shared helper
// receives the calling test's file and line and not those of this wrapper.
bool eventually(const std::atomic<bool>& flag, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  return quillon::test::eventually([&] { return flag.load(); }, file, line);
}

// Owns a semaphore that starts at 0 and destroys it at scope end, so a test must join every thread
// that uses it before the Sem goes out of scope.
struct Sem {
  _qmoThreadSem* s = qmoThreadSemCreate_platform(0);
  ~Sem() { qmoThreadSemDestroy_platform(s); }
  uint32_t value() const {
    // Starts at 99, a count no test here reaches, so that a read which stores nothing cannot pass
    // for 0 or 1.
    uint32_t v = 99;
    qmoThreadSemGetValue_platform(s, &v);
    return v;
  }
};

// At this layer 0 is success and 1 is failure. The count goes 0, 1 after the post, and 0 again
// once the second try has taken the unit.
TEST(ThreadSem, SingleTryOnEmptyFailsWithTimeoutError) {
  Sem sem;
  takeThreadError();
  EXPECT_EQ(qmoThreadSemWait_platform(sem.s, 0), 1);
  EXPECT_EQ(takeThreadError(), QMO_THREAD_ERR_TIMEOUT);
  EXPECT_EQ(qmoThreadSemPost_platform(sem.s), 0);
  EXPECT_EQ(sem.value(), 1u);
  EXPECT_EQ(qmoThreadSemWait_platform(sem.s, 0), 0);
  EXPECT_EQ(sem.value(), 0u);
}

// Only -1 means waiting for ever. If -5 were treated the same way, or as a huge unsigned time,
// this call would hang, since nobody posts.
TEST(ThreadSem, NegativeTimeoutOtherThanForeverIsAFailedTry) {
  Sem sem;
  takeThreadError();
  EXPECT_EQ(qmoThreadSemWait_platform(sem.s, -5), 1);
  EXPECT_EQ(takeThreadError(), QMO_THREAD_ERR_TIMEOUT);
}

TEST(ThreadSem, TimedWaitEndsWithTimeoutInRealTime) {
  Sem sem;
  takeThreadError();
  EXPECT_EQ(qmoThreadSemWait_platform(sem.s, 50), 1);
  EXPECT_EQ(takeThreadError(), QMO_THREAD_ERR_TIMEOUT);
}

// The deadline is fixed when the wait begins. With a time-out of 100, moving the clock by 60 and
// then 40 reaches it exactly; a wait that restarted its time-out on waking at 60 would aim for 160
// and still be blocked at the end.
TEST(ThreadSem, TimedWaitEndsWhenVirtualTimePassesItsDeadline) {
  quillon::test::VirtualTime time;
  Sem sem;
  std::atomic<bool> done{false};
  // Plain integers suffice because they are read only after the join; done is atomic because it is
  // polled while the waiter still runs.
  int32_t result = -1, error = -1;
  // The waiter's steps on the clock are the gates: once the count moves past a value
  // read here, the waiter holds its deadline, and has looked at the clock since.
  const auto stepsAfter = [](uint64_t seen) {
    // Asks for two further steps: with 7 seen, the count must reach 9.
    return quillon::test::eventually([seen] { return quillon::platform::clockTimedWaitSteps() > seen + 1; });
  };
  const uint64_t before = quillon::platform::clockTimedWaitSteps();
  std::thread waiter([&] {
    result = qmoThreadSemWait_platform(sem.s, 100);
    error = takeThreadError();
    done = true;
  });
  ASSERT_TRUE(stepsAfter(before));
  // Waking early (the virtual clock is polled) must not restart the time-out.
  time.advance(60);
  // The count is read after the clock has moved, so the steps awaited are ones taken with the
  // clock at 60. Only then does a false done show that the waiter looked and kept waiting.
  ASSERT_TRUE(stepsAfter(quillon::platform::clockTimedWaitSteps()));
  EXPECT_FALSE(done.load());
  time.advance(40);
  EXPECT_TRUE(eventually(done));
  waiter.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(error, QMO_THREAD_ERR_TIMEOUT);
}

// The virtual clock is never advanced, so the wait can end only through the post. It makes no
// difference which comes first: an early post leaves a unit for the wait to take.
TEST(ThreadSem, TimedWaitTakesAPostedUnit) {
  quillon::test::VirtualTime time;
  Sem sem;
  int32_t result = -1;
  std::thread waiter([&] { result = qmoThreadSemWait_platform(sem.s, 1000); });
  qmoThreadSemPost_platform(sem.s);
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(sem.value(), 0u);
}

// Both posts may land before either thread waits. Two units must then be kept, since a merged or
// lost one would leave a thread blocked and its join hanging.
TEST(ThreadSem, TwoForeverWaitersBothWakeOnTwoPosts) {
  Sem sem;
  std::atomic<int> woke{0};
  auto wait = [&] {
    if (qmoThreadSemWait_platform(sem.s, -1) == 0) ++woke;
  };
  std::thread a(wait), b(wait);
  qmoThreadSemPost_platform(sem.s);
  qmoThreadSemPost_platform(sem.s);
  a.join();
  b.join();
  EXPECT_EQ(woke.load(), 2);
  EXPECT_EQ(sem.value(), 0u);
}

// Two waiters take 500 units each and two posters give 500 each, so 1000 meet 1000. A lost unit
// would hang a join, and a surplus one would show in the final count.
TEST(ThreadSem, ManyPostersAndWaitersBalance) {
  Sem sem;
  constexpr int kPerThread = 500;
  std::atomic<int> taken{0};
  std::thread posters[2], waiters[2];
  for (auto& t : waiters)
    t = std::thread([&] {
      for (int i = 0; i < kPerThread; ++i)
        if (qmoThreadSemWait_platform(sem.s, -1) == 0) ++taken;
    });
  for (auto& t : posters)
    t = std::thread([&] {
      for (int i = 0; i < kPerThread; ++i) qmoThreadSemPost_platform(sem.s);
    });
  for (auto& t : posters) t.join();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(taken.load(), 2 * kPerThread);
  EXPECT_EQ(sem.value(), 0u);
}

// Both kinds of try return 1 on a busy mutex, but only the single try leaves a code. A caller of
// the timed form has to rely on the return value alone.
TEST(ThreadLock, BusyMutexSingleTryRecordsTimeoutAndTimedTryRecordsNothing) {
  pthread_mutex_t* m = qmoThreadLockCreate_platform();
  ASSERT_NE(m, nullptr);
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    qmoThreadLockAcquire_platform(m, -1);
    held = true;
    while (!release) std::this_thread::yield();
    qmoThreadLockRelease_platform(m);
  });
  ASSERT_TRUE(eventually(held));
  takeThreadError();
  EXPECT_EQ(qmoThreadLockAcquire_platform(m, 0), 1);
  EXPECT_EQ(takeThreadError(), QMO_THREAD_ERR_TIMEOUT);
  EXPECT_EQ(qmoThreadLockAcquire_platform(m, 100), 1);
  EXPECT_EQ(takeThreadError(), 0);
  release = true;
  // The join guarantees that the holder has released the mutex, so the next single try cannot meet
  // it still busy.
  holder.join();
  EXPECT_EQ(qmoThreadLockAcquire_platform(m, 0), 0);
  EXPECT_EQ(qmoThreadLockRelease_platform(m), 0);
  qmoThreadLockDestroy_platform(m);
}

// Key 0 stands for no key: reading it gives null, and a successful creation never returns it here.
TEST(ThreadTLS, KeysStoreValuesPerThreadAndKeyZeroReadsNull) {
  EXPECT_EQ(qmoThreadTLSGet_platform(0), nullptr);
  const qmoThreadTLSKey key = qmoThreadTLSCreate_platform();
  ASSERT_NE(key, 0u);
  int here = 0, there = 0;
  EXPECT_EQ(qmoThreadTLSSet_platform(key, &here), 0);
  std::thread other([&] {
    EXPECT_EQ(qmoThreadTLSGet_platform(key), nullptr);
    qmoThreadTLSSet_platform(key, &there);
    EXPECT_EQ(qmoThreadTLSGet_platform(key), &there);
  });
  other.join();
  EXPECT_EQ(qmoThreadTLSGet_platform(key), &here);
  EXPECT_EQ(qmoThreadTLSDestroy_platform(key), 0);
}

// The step value orders the two threads: 1 once the other thread has stored its value, 2 once the
// key has been deleted and created again. The other thread's read therefore goes through the new
// key and must not find the old pointer.
TEST(ThreadTLS, ADeletedKeyReadsNullEverywhereAndItsSlotIsUsedAfresh) {
  const qmoThreadTLSKey key = qmoThreadTLSCreate_platform();
  ASSERT_NE(key, 0u);
  int here = 0, there = 0;
  qmoThreadTLSSet_platform(key, &here);
  std::atomic<int> step{0};
  std::thread other([&] {
    qmoThreadTLSSet_platform(key, &there);
    step = 1;
    step.notify_one();
    step.wait(1);
    EXPECT_EQ(qmoThreadTLSGet_platform(key), nullptr) << "a value set before the delete";
  });
  step.wait(0);
  EXPECT_EQ(qmoThreadTLSDestroy_platform(key), 0);
  EXPECT_EQ(qmoThreadTLSGet_platform(key), nullptr);
  // A deleted key is reported by an error number in the return value, for a store as well as for a
  // second delete.
  EXPECT_EQ(qmoThreadTLSSet_platform(key, &here), EINVAL);
  EXPECT_EQ(qmoThreadTLSDestroy_platform(key), EINVAL);
  // Keys are created until the freed slot comes back.
  std::vector<qmoThreadTLSKey> others;
  // Each unwanted key stays allocated in the list, so the search cannot be handed the same one
  // again. It ends at the old key value, or at 0 when no more can be created.
  for (qmoThreadTLSKey k = qmoThreadTLSCreate_platform(); k != key; k = qmoThreadTLSCreate_platform()) {
    if (k == 0) {
      ADD_FAILURE() << "the freed slot never came back";
      break;
    }
    others.push_back(k);
  }
  EXPECT_EQ(qmoThreadTLSGet_platform(key), nullptr);
  step = 2;
  step.notify_one();
  other.join();
  EXPECT_EQ(qmoThreadTLSDestroy_platform(key), 0);
  for (qmoThreadTLSKey k : others) qmoThreadTLSDestroy_platform(k);
}

// Sizes round up to multiples of 16384: 5000 gives 16384, and 100000 needs seven pages, 114688.
// The largest request rounds to 2^32, which a 32-bit result would wrap to 0.
TEST(ThreadCreate, StackSizesAreRoundedToPagesAndRaisedToTheMachineMinimum) {
  const uint64_t minimum = (uint64_t(sysconf(_SC_THREAD_STACK_MIN)) + 16383) / 16384 * 16384;
  auto atLeastMinimum = [&](uint64_t v) { return v < minimum ? minimum : v; };
  struct Case {
    uint32_t requested;
    uint64_t expected;
  } cases[] = {{1, 16384}, {5000, 16384}, {8192, 16384}, {16384, 16384}, {100000, 114688}, {0xFFFFFFFFu, 0x100000000ull}};
  // A request of 0 stays 0 and is not raised to the minimum.
  EXPECT_EQ(qmoThreadStackSizeFor(0), 0u);
  for (const Case& c : cases) EXPECT_EQ(qmoThreadStackSizeFor(c.requested), atLeastMinimum(c.expected)) << c.requested;
}

struct StackProbe {
  size_t size = 0;
  void* base = nullptr;
};

// Asks the running thread for its real stack, so the test sees what the system granted. The caller
// may read the probe only after joining.
void* probeStack(void* arg) {
  auto* probe = static_cast<StackProbe*>(arg);
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstack(&attr, &probe->base, &probe->size);
  pthread_attr_destroy(&attr);
  return nullptr;
}

TEST(ThreadCreate, ThreadsRunWithTheRequestedStack) {
  StackProbe probe;
  qmoThreadCreateParams params{probeStack, &probe, 100000, nullptr};
  qmoPlatformThread t = qmoThreadCreate_platform(&params);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(qmoThreadJoin_platform(t), 0);
  EXPECT_GE(probe.size, qmoThreadStackSizeFor(100000));

  // Caller-given memory is used with exactly the given size.
  const size_t size = size_t(qmoThreadStackSizeFor(1));
  // The alignment matches the page size, and size is a multiple of it because it has been rounded.
  void* memory = aligned_alloc(16384, size);
  StackProbe given;
  params = {probeStack, &given, uint32_t(size), memory};
  t = qmoThreadCreate_platform(&params);
  ASSERT_NE(t, 0u);
  qmoThreadJoin_platform(t);
  EXPECT_EQ(given.base, memory);
  EXPECT_EQ(given.size, size);
  // Must follow the join, because the thread was running on this memory.
  free(memory);

  EXPECT_TRUE(qmoThreadEqual_platform(qmoThreadGetCurrent_platform(), pthread_self()));
}

TEST(ThreadCreate, RefusedStackCreatesNothing) {
  StackProbe probe;
  qmoThreadCreateParams params{probeStack, &probe, 16, reinterpret_cast<void*>(uintptr_t(16))};
  EXPECT_EQ(qmoThreadCreate_platform(&params), 0u);
}

TEST(ThreadCreate, FailedAllocationFailsCreation) {
  quillon::test::LogCapture log;
  // The counter covers one allocation, so it is set again before the second creation.
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoThreadSemCreate_platform(0), nullptr);
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoThreadLockCreate_platform(), nullptr);
  EXPECT_NE(log.text().find("Out of memory in qmoMallocOS allocating"), std::string::npos);
  // Ends the out-of-memory state that the forced failures left, so that it does not carry over
  // into later tests.
  qmoMemoryClearOutOfMemory();
}

}  // namespace
