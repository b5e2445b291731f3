// The life of application threads: creation, join, detach, cancel, exit, reaping and
// the end-of-program wait.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/stackswitch/stackswitch.h"
#include "core/thread/thread_platform.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"
#include "tests/thread/threadcore_fixture.h"

namespace {

using quillon::test::ConfigSettings;
using quillon::test::eventually;
using quillon::test::kBodyStack;
using quillon::test::LogCapture;
using quillon::test::locked;

using Life = quillon::test::ThreadCoreTest;

// Shared by several tests in this process, so each one that checks it sets it to 0 first.
std::atomic<int> gExitCallbacks{0};
void countExitCallback() noexcept { ++gExitCallbacks; }
void* exitCallback() { return reinterpret_cast<void*>(&countExitCallback); }

// Ends at once and hands its argument back as the result: 0x1234 in gives 0x1234 out, and no
// argument gives 0.
uint64_t returnArgument(void* argument) noexcept { return reinterpret_cast<uint64_t>(argument); }

// Blocks until its semaphore handle (the argument) is posted.
uint64_t waitOnSem(void* sem) noexcept {
  // One post releases one such thread. The 5 returned afterwards tells a joiner that the body ran
  // to its end.
  qmoThreadSemWait(reinterpret_cast<qmoThreadHandle>(sem), -1);
  return 5;
}

// Keeps calling locking entries until its cancellation ends it.
uint64_t callUntilCancelled(void* calls) noexcept {
  // There is no way out of the loop in this code: the thread ends inside the locked call, where a
  // cancellation takes effect. The counter shows that at least one round was completed. It belongs
  // to the test, so the thread must have ended before the test returns.
  for (;;) {
    locked([] { return qmoThreadCount(); });
    static_cast<std::atomic<int>*>(calls)->fetch_add(1);
  }
}

// A valid function for the enqueue cases, so that a refusal can come only from the handle.
int32_t ignoreCall(void*, void*) { return 0; }

qmoThreadHandle newSem(uint32_t count = 0) {
  return locked([&] { return qmoThreadSemCreate(count); });
}

TEST_F(Life, MainThreadHoldsTheFirstHandle) {
  EXPECT_EQ(qmoThreadGetCurrent(), QMO_THREAD_HANDLE_BASE);
  EXPECT_EQ(qmoThreadCount(), 1);
  EXPECT_FALSE(qmoThreadIsAppMultiThreaded());
  EXPECT_TRUE(qmoThreadEqual_platform(qmoThreadGetMainAppThread(), qmoThreadGetCurrent_platform()));
  // The main thread counts as detached from the start, so no other thread can join it.
  EXPECT_TRUE(record(QMO_THREAD_HANDLE_BASE).detached.load());
  std::thread other([] { EXPECT_EQ(qmoThreadGetCurrent(), 0u) << "a thread without runtime state"; });
  other.join();
}

// The table's count: a finished thread counts until it is joined, a detached one until
// it has ended.
TEST_F(Life, CountKeepsAFinishedThreadUntilItIsJoinedAndADetachedOneUntilItEnds) {
  const qmoThreadHandle finished = spawn(returnArgument);
  // Waits on the record's flag and not on the count, because the count does not change when a
  // joinable thread finishes.
  ASSERT_TRUE(eventually([&] { return record(finished).finished.load() != 0; }));
  EXPECT_EQ(qmoThreadCount(), 2) << "finished, not joined";
  ASSERT_EQ(join(finished), QMO_SUCCESS);
  EXPECT_EQ(qmoThreadCount(), 1);
  const qmoThreadHandle gate = newSem();
  const qmoThreadHandle detached = spawn(waitOnSem, reinterpret_cast<void*>(gate));
  ASSERT_EQ(locked([&] { return qmoThreadDetach(detached); }), QMO_SUCCESS);
  EXPECT_EQ(qmoThreadCount(), 2) << "detached, still running";
  qmoThreadSemPost(gate);
  // A detached thread cannot be joined, so its end has to be polled for through the count.
  EXPECT_TRUE(eventually([] { return qmoThreadCount() == 1; })) << "detached, ended";
  // One that has finished and is then detached has ended: it counts no longer.
  const qmoThreadHandle late = spawn(returnArgument);
  ASSERT_TRUE(eventually([&] { return record(late).finished.load() != 0; }));
  EXPECT_EQ(qmoThreadCount(), 2);
  // Until this call the finished thread still counts, giving 2; detaching it takes over the part
  // of the join.
  ASSERT_EQ(locked([&] { return qmoThreadDetach(late); }), QMO_SUCCESS);
  EXPECT_TRUE(eventually([] { return qmoThreadCount() == 1; })) << "finished, then detached";
}

TEST_F(Life, JoinHandsOverTheResultAndFreesTheSlot) {
  gExitCallbacks = 0;
  const qmoThreadHandle t = spawn(returnArgument, reinterpret_cast<void*>(uint64_t{0x1234}), exitCallback());
  // The main thread holds the first slot, so the first thread made gets the next handle. A handle
  // is the base plus the slot's index, which is also how the fixture's record() finds the entry.
  ASSERT_EQ(t, QMO_THREAD_HANDLE_BASE + 1);
  EXPECT_EQ(qmoThreadCount(), 2);
  uint64_t result = 0;
  EXPECT_EQ(join(t, &result), QMO_SUCCESS);
  EXPECT_EQ(result, 0x1234u);
  EXPECT_EQ(gExitCallbacks.load(), 1) << "the exit callback runs once";
  EXPECT_EQ(qmoThreadCount(), 1);
  EXPECT_FALSE(inUse(t));
  // The thread has left its slot, so the old handle is refused like one that was never given out,
  // and no second result is handed over.
  EXPECT_EQ(join(t), QMO_FAILURE) << "joined already: the handle names a free slot";
  EXPECT_EQ(error(), QMO_ERR_PARAM);
}

TEST_F(Life, BodyRunsOnAFibreOfTheRequestedSize) {
  // Static because the body must convert to a plain function pointer and so cannot capture a local
  // variable.
  static std::atomic<int32_t> seen{0};
  const auto body = [](void*) noexcept -> uint64_t {
    seen = qmoFibreGetCurrent()->stackSize;
    return qmoThreadGetCurrent();
  };
  uint64_t handle = 0;
  qmoThreadHandle t = spawn(body, nullptr, nullptr, 300000);
  // Joined before each check, so that the value read is the one stored by the latest body and not
  // by the one before.
  ASSERT_EQ(join(t, &handle), QMO_SUCCESS);
  EXPECT_EQ(seen.load(), 300000);
  EXPECT_EQ(handle, t) << "qmoThreadGetCurrent inside the body";

  // A requested size of 0 takes the setting when that is above 0, here 200000, and otherwise
  // 1048576. Unset, 0 and -4096 all end in that default, while 300000 above was used as given.
  t = spawn(body, nullptr, nullptr, 0);
  ASSERT_EQ(join(t), QMO_SUCCESS);
  EXPECT_EQ(seen.load(), 1048576) << "SysStackSize unset";

  ConfigSettings config{{"SysStackSize", "200000"}};
  t = spawn(body, nullptr, nullptr, 0);
  ASSERT_EQ(join(t), QMO_SUCCESS);
  EXPECT_EQ(seen.load(), 200000) << "a stack size of 0 takes SysStackSize";
  config.set("SysStackSize", "0");
  t = spawn(body, nullptr, nullptr, 0);
  ASSERT_EQ(join(t), QMO_SUCCESS);
  EXPECT_EQ(seen.load(), 1048576) << "SysStackSize 0";
  config.set("SysStackSize", "-4096");
  t = spawn(body, nullptr, nullptr, 0);
  ASSERT_EQ(join(t), QMO_SUCCESS);
  EXPECT_EQ(seen.load(), 1048576) << "SysStackSize below 0";
}

// Making a thread reads the runtime's settings: SysStackSizePlatform always, and
// SysStackSize for a stack size of 0. A setting it misses leaves the configuration
// module's QMO_ERR_NOT_FOUND on the calling thread; one it finds leaves no code.
TEST_F(Life, ACreateLeavesTheConfigurationCodeOfASettingItMisses) {
  // The code of a missed setting survives another that is found: with only SysStackSize set and a
  // size of 0, the missing platform setting still leaves QMO_ERR_NOT_FOUND. With a size of
  // kBodyStack, SysStackSize is not consulted, so its absence leaves no code.
  const struct {
    const char* platform;  // SysStackSizePlatform, or nullptr for none
    const char* stack;     // SysStackSize, or nullptr for none
    int32_t stackSize;
    int32_t code;
  } cases[] = {
      {nullptr, nullptr, kBodyStack, QMO_ERR_NOT_FOUND}, {nullptr, nullptr, 0, QMO_ERR_NOT_FOUND},
      {"262144", nullptr, kBodyStack, QMO_ERR_NONE},     {"262144", nullptr, 0, QMO_ERR_NOT_FOUND},
      {nullptr, "262144", 0, QMO_ERR_NOT_FOUND},         {"262144", "262144", 0, QMO_ERR_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("platform ") + (c.platform ? c.platform : "unset") + ", stack " +
                 (c.stack ? c.stack : "unset") + ", size " + std::to_string(c.stackSize));
    ConfigSettings config;
    if (c.platform != nullptr) config.set("SysStackSizePlatform", c.platform);
    if (c.stack != nullptr) config.set("SysStackSize", c.stack);
    // Takes whatever code earlier configuration reads left, so that the next read shows only what
    // the creation did.
    qmoConfigGetError();
    const qmoThreadHandle t = spawn(returnArgument, nullptr, nullptr, c.stackSize);
    ASSERT_NE(t, 0u);
    // Read before the join, so that it reflects the creation alone.
    EXPECT_EQ(qmoConfigGetError(), c.code);
    ASSERT_EQ(join(t), QMO_SUCCESS);
  }
}

// A refused creation gives handle 0 with a code. The count at the end shows that neither attempt
// kept a place in the table.
TEST_F(Life, BadArgumentsAreRefused) {
  EXPECT_EQ(spawn(nullptr), 0u);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(spawn(returnArgument, nullptr, nullptr, -1), 0u);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoThreadCount(), 1) << "nothing of a refused attempt remains";
}

TEST_F(Life, BadHandlesRecordErrorOne) {
  const qmoThreadHandle freed = spawn(returnArgument);
  ASSERT_EQ(join(freed), QMO_SUCCESS);
  const qmoThreadHandle lock = locked([] { return qmoThreadLockCreate(); });
  const qmoThreadHandle sem = newSem();
  struct Case {
    const char* what;
    std::function<qmoResult()> call;
  };
  // The numeric cases probe the edges of each handle range. 3999 and 4128, for example, lie
  // directly below and above a run of 128 values, which is as many threads as the table holds. The
  // two crossed cases pass a live handle of the wrong kind.
  const Case cases[] = {
      {"join 3999", [] { return join(3999); }},
      {"join 4128", [] { return join(4128); }},
      {"join freed", [&] { return join(freed); }},
      {"detach 4128", [] { return locked([] { return qmoThreadDetach(4128); }); }},
      {"cancel 3999", [] { return locked([] { return qmoThreadCancel(3999); }); }},
      {"enqueue 0", [] { return locked([] { return qmoThreadEnqueueCallback(0, nullptr, nullptr); }); }},
      {"lock 9096", [] { return qmoThreadLockAcquire(9096, 0); }},
      {"lock 4999", [] { return qmoThreadLockRelease(4999); }},
      {"lock as sem", [&] { return qmoThreadSemPost(lock); }},
      {"sem as lock", [&] { return qmoThreadLockAcquire(sem, 0); }},
      {"destroy lock 5000+4096", [] { return locked([] { return qmoThreadLockDestroy(5000 + 4096); }); }},
      {"sem 10096", [] { return qmoThreadSemWait(10096, 0); }},
      {"sem destroy 0", [] { return locked([] { return qmoThreadSemDestroy(0); }); }},
  };
  for (const Case& c : cases) {
    error();
    EXPECT_EQ(c.call(), QMO_FAILURE) << c.what;
    // The priority must be looked at before error(), which takes the code. A handle that names
    // nothing records priority 2, whereas a refused operation on a valid thread handle records 1
    // in the tests further down.
    EXPECT_EQ(qmoExtLookup(qmoThreadExtHash())->error.priority, 2u) << c.what;
    EXPECT_EQ(error(), QMO_ERR_PARAM) << c.what;
  }
}

// The table's getError rule, walked over every entry that takes a handle: none (0), one
// of its kind that is gone, and a live one of each other kind all fail with QMO_ERR_PARAM.
TEST_F(Life, EveryEntryThatTakesAHandleRefusesOneThatNamesNoneOfItsKind) {
  const qmoThreadHandle joined = spawn(returnArgument);
  ASSERT_EQ(join(joined), QMO_SUCCESS);
  const qmoThreadHandle goneLock = locked([] { return qmoThreadLockCreate(); });
  ASSERT_EQ(locked([&] { return qmoThreadLockDestroy(goneLock); }), QMO_SUCCESS);
  const qmoThreadHandle goneSem = newSem();
  ASSERT_EQ(locked([&] { return qmoThreadSemDestroy(goneSem); }), QMO_SUCCESS);
  const qmoThreadHandle thread = qmoThreadGetCurrent();
  const qmoThreadHandle lock = locked([] { return qmoThreadLockCreate(); });
  const qmoThreadHandle sem = newSem();
  // The values 0, 1 and 2 index the gone and live arrays below, so the three must keep the same
  // order.
  enum Kind { kThread, kLock, kSem };
  uint32_t value = 0;
  const struct {
    const char* entry;
    Kind kind;
    std::function<qmoResult(qmoThreadHandle)> call;
  } entries[] = {
      {"detach", kThread, [](qmoThreadHandle h) { return locked([&] { return qmoThreadDetach(h); }); }},
      {"join", kThread, [](qmoThreadHandle h) { return join(h); }},
      {"cancel", kThread, [](qmoThreadHandle h) { return locked([&] { return qmoThreadCancel(h); }); }},
      {"enqueueCallback", kThread,
       [](qmoThreadHandle h) { return locked([&] { return qmoThreadEnqueueCallback(h, ignoreCall, nullptr); }); }},
      {"lockDestroy", kLock, [](qmoThreadHandle h) { return locked([&] { return qmoThreadLockDestroy(h); }); }},
      {"lockAcquire", kLock, [](qmoThreadHandle h) { return qmoThreadLockAcquire(h, QMO_THREAD_TRY_ONCE); }},
      {"lockRelease", kLock, [](qmoThreadHandle h) { return qmoThreadLockRelease(h); }},
      {"semDestroy", kSem, [](qmoThreadHandle h) { return locked([&] { return qmoThreadSemDestroy(h); }); }},
      {"semWait", kSem, [](qmoThreadHandle h) { return qmoThreadSemWait(h, QMO_THREAD_TRY_ONCE); }},
      {"semPost", kSem, [](qmoThreadHandle h) { return qmoThreadSemPost(h); }},
      {"semGetValue", kSem, [&](qmoThreadHandle h) { return qmoThreadSemGetValue(h, &value); }},
  };
  const qmoThreadHandle gone[] = {joined, goneLock, goneSem};
  const qmoThreadHandle live[] = {thread, lock, sem};
  for (const auto& e : entries) {
    // Each entry gets four bad handles: 0, the gone one of its own kind, and the two live ones of
    // other kinds. For join these are 0, the joined thread, the lock and the semaphore; eleven
    // entries make 44 calls.
    std::vector<std::pair<std::string, qmoThreadHandle>> bad = {{"none", 0}, {"gone", gone[e.kind]}};
    for (int other = kThread; other <= kSem; ++other)
      if (other != e.kind) bad.push_back({"live of kind " + std::to_string(other), live[other]});
    for (const auto& [what, handle] : bad) {
      error();
      EXPECT_EQ(e.call(handle), QMO_FAILURE) << e.entry << ", " << what;
      EXPECT_EQ(error(), QMO_ERR_PARAM) << e.entry << ", " << what;
    }
  }
  // A destroy or release that ignored the kind would have damaged one of the live objects, so they
  // are used once more after the walk.
  EXPECT_EQ(qmoThreadSemGetValue(sem, &value), QMO_SUCCESS) << "the live ones are untouched";
  EXPECT_EQ(qmoThreadLockAcquire(lock, QMO_THREAD_TRY_ONCE), QMO_SUCCESS);
  EXPECT_EQ(qmoThreadLockRelease(lock), QMO_SUCCESS);
  EXPECT_EQ(qmoThreadCount(), 1);
}

// What the table's getError answers beyond a handle of the wrong kind, walked over every
// other refusal: QMO_ERR_PARAM for a call the entry refuses, QMO_ERR_ALREADY_REGISTERED
// for a second cancel, QMO_ERR_HOST for a failed wait of the system, else a
// qmoThreadError.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kRaceChecked = true;
#else
// The feature test sits in an #if of its own, so that a compiler without __has_feature never has
// to parse the call.
constexpr bool kRaceChecked = false;
#endif
#elif defined(__SANITIZE_THREAD__)
// GCC announces its thread sanitizer with this macro.
constexpr bool kRaceChecked = true;
#else
constexpr bool kRaceChecked = false;
#endif

uint64_t joinItself(void* answer) noexcept {
  const qmoResult r = locked([] { return qmoThreadJoin(qmoThreadGetCurrent(), nullptr); });
  // Packs both answers into one atomic value, the result in the upper 32 bits and the error code
  // in the lower. The test can then wait for a single value other than 0 and never sees one half
  // without the other.
  static_cast<std::atomic<uint64_t>*>(answer)->store(uint64_t(r) << 32 | uint32_t(qmoThreadGetError()));
  return 0;
}

TEST_F(Life, GetErrorAnswersEachRefusalWithItsCode) {
  const qmoThreadHandle gate = newSem();
  // Blocks on the gate through all the cases, so that its handle still names a detached thread
  // when join and detach are tried on it.
  const qmoThreadHandle detached = spawn(waitOnSem, reinterpret_cast<void*>(gate));
  ASSERT_EQ(locked([&] { return qmoThreadDetach(detached); }), QMO_SUCCESS);
  std::atomic<int> calls{0};
  const qmoThreadHandle cancelled = spawn(callUntilCancelled, &calls);
  // Cancelled but not joined until the end. Its slot stays taken even after the thread has ended,
  // so the second cancel in the table finds the same thread.
  ASSERT_EQ(locked([&] { return qmoThreadCancel(cancelled); }), QMO_SUCCESS);
  const qmoThreadHandle lock = locked([] { return qmoThreadLockCreate(); });
  const qmoThreadHandle sem = newSem();
  // The create cases turn a returned handle of 0 into true, which the loop compares with
  // QMO_FAILURE. The cases run in order, and those using the lock need it free at their start.
  const struct {
    const char* what;
    std::function<qmoResult()> call;
    int32_t code;
  } cases[] = {
      {"create without a body", [] { return qmoResult(spawn(nullptr) == 0u); }, QMO_ERR_PARAM},
      {"create with a negative stack",
       [] { return qmoResult(spawn(returnArgument, nullptr, nullptr, -1) == 0u); }, QMO_ERR_PARAM},
      {"join of a detached thread", [&] { return join(detached); }, QMO_ERR_PARAM},
      {"detach of a detached thread", [&] { return locked([&] { return qmoThreadDetach(detached); }); }, QMO_ERR_PARAM},
      {"cancel of the calling thread",
       [] { return locked([] { return qmoThreadCancel(qmoThreadGetCurrent()); }); }, QMO_ERR_PARAM},
      {"enqueueCallback without fn",
       [] { return locked([] { return qmoThreadEnqueueCallback(qmoThreadGetCurrent(), nullptr, nullptr); }); },
       QMO_ERR_PARAM},
      {"semGetValue without value", [&] { return qmoThreadSemGetValue(sem, nullptr); }, QMO_ERR_PARAM},
      {"a second cancel", [&] { return locked([&] { return qmoThreadCancel(cancelled); }); },
       QMO_ERR_ALREADY_REGISTERED},
      {"a lock taken twice",
       [&] {
         EXPECT_EQ(qmoThreadLockAcquire(lock, QMO_THREAD_TRY_ONCE), QMO_SUCCESS);
         // The second try fails although the caller itself is the holder. Its result is kept while
         // the lock is released, so that the next case finds the lock free. The successful release
         // does not wipe the code, which the loop reads afterwards.
         const qmoResult r = qmoThreadLockAcquire(lock, QMO_THREAD_TRY_ONCE);
         EXPECT_EQ(qmoThreadLockRelease(lock), QMO_SUCCESS);
         return r;
       },
       QMO_THREAD_ERR_LOCK_STATE},
      {"a lock released by a thread that does not hold it", [&] { return qmoThreadLockRelease(lock); },
       QMO_THREAD_ERR_LOCK_STATE},
      {"a try on an empty semaphore", [&] { return qmoThreadSemWait(sem, QMO_THREAD_TRY_ONCE); },
       QMO_THREAD_ERR_TIMEOUT},
  };
  for (const auto& c : cases) {
    error();
    EXPECT_EQ(c.call(), QMO_FAILURE) << c.what;
    EXPECT_EQ(error(), c.code) << c.what;
  }
  // A lock taken off the program's threads, where its errors land in the thread-less slot.
  int32_t offThreads = 0;
  // The lock is free at this point, so the refusal comes from the calling thread and not from
  // contention. The code has to be read on that side too, because the program's threads do not see
  // it.
  std::thread other([&] {
    EXPECT_EQ(qmoThreadLockAcquire(lock, QMO_THREAD_TRY_ONCE), QMO_FAILURE);
    offThreads = qmoThreadGetError();
  });
  other.join();
  EXPECT_EQ(offThreads, QMO_ERR_PARAM) << "a lock taken off the program's threads";
  // A thread that joins itself: the system's wait fails.
  // (The test joins it only once it has answered: a join under way refuses another.)
  // The race checker's own join cannot take a thread joining itself, so it runs without.
  if (!kRaceChecked) {
    std::atomic<uint64_t> joined{0};
    const qmoThreadHandle joiner = spawn(joinItself, &joined);
    // Any answer differs from 0, since a failure sets the upper half, so 0 can stand for not
    // answered yet.
    ASSERT_TRUE(eventually([&] { return joined.load() != 0; }));
    EXPECT_EQ(joined.load(), uint64_t(QMO_FAILURE) << 32 | uint32_t(QMO_ERR_HOST)) << "a thread joining itself";
    ASSERT_EQ(join(joiner), QMO_SUCCESS);
  }
  qmoThreadSemPost(gate);
  // The counter the cancelled thread increments is a local of this test, so the thread must be
  // gone before the test returns. The detached one can be awaited only through the count.
  ASSERT_EQ(join(cancelled), QMO_SUCCESS);
  EXPECT_TRUE(eventually([] { return qmoThreadCount() == 1; }));
}

TEST_F(Life, OnlyOneHundredAndTwentySevenMoreThreadsExist) {
  const qmoThreadHandle gate = newSem();
  std::vector<qmoThreadHandle> threads;
  for (int i = 0; i < 127; ++i) {
    // The smaller stack keeps 127 threads at about 8 MB of stack in all; the fixture's usual size
    // would need four times that.
    threads.push_back(spawn(waitOnSem, reinterpret_cast<void*>(gate), nullptr, 64 * 1024));
    ASSERT_NE(threads.back(), 0u) << i;
  }
  EXPECT_EQ(qmoThreadCount(), 128);
  // With the main thread, 127 more fill the 128 places. The caller gets handle 0 and no error
  // code, which sets a full table apart from a bad argument.
  EXPECT_EQ(spawn(waitOnSem, reinterpret_cast<void*>(gate)), 0u) << "the 128th creation";
  EXPECT_EQ(error(), 0) << "a full table records nothing";
  EXPECT_EQ(qmoThreadCount(), 128);
  // A post may wake any one of the waiters, not a chosen one. All the posts are therefore made
  // before the first join, or a join could wait on a thread that was never released.
  for (size_t i = 0; i < threads.size(); ++i) qmoThreadSemPost(gate);
  for (qmoThreadHandle t : threads) {
    uint64_t result = 0;
    EXPECT_EQ(join(t, &result), QMO_SUCCESS);
    EXPECT_EQ(result, 5u);
  }
  EXPECT_EQ(qmoThreadCount(), 1);
}

// Threads that have finished but are not joined still hold their places: the 128th
// creation fails, and records nothing, until one is joined.
TEST_F(Life, FinishedThreadsNotYetJoinedCountTowardsTheHundredAndTwentySeven) {
  std::vector<qmoThreadHandle> threads;
  for (int i = 0; i < 127; ++i) {
    threads.push_back(spawn(returnArgument, reinterpret_cast<void*>(uint64_t(i)), nullptr, 64 * 1024));
    ASSERT_NE(threads.back(), 0u) << i;
  }
  // Makes sure that the table is full of threads that have ended, so that the refusal below cannot
  // be put down to threads still running.
  for (qmoThreadHandle t : threads) ASSERT_TRUE(eventually([&] { return record(t).finished.load() != 0; })) << t;
  EXPECT_EQ(spawn(returnArgument), 0u) << "the 128th creation";
  EXPECT_EQ(error(), 0) << "a full table records nothing";
  // One join frees exactly the place that the next creation needs.
  ASSERT_EQ(join(threads.back()), QMO_SUCCESS);
  threads.back() = spawn(returnArgument);
  EXPECT_NE(threads.back(), 0u) << "a join makes room";
  for (qmoThreadHandle t : threads) EXPECT_EQ(join(t), QMO_SUCCESS);
  EXPECT_EQ(qmoThreadCount(), 1);
}

std::atomic<pthread_t> gBodyThread{}, gExitCallbackThread{};
uint64_t noteBodyThread(void*) noexcept {
  gBodyThread = pthread_self();
  return 0;
}
void noteExitCallbackThread() noexcept { gExitCallbackThread = pthread_self(); }

// The exit callback runs on the new thread itself, the one its body ran on.
TEST_F(Life, TheExitCallbackRunsOnTheNewThread) {
  // Both start as the test's own thread, so a body or an exit callback that never ran makes one of
  // the comparisons below fail.
  gBodyThread = pthread_self();
  gExitCallbackThread = pthread_self();
  const qmoThreadHandle t = spawn(noteBodyThread, nullptr, reinterpret_cast<void*>(&noteExitCallbackThread));
  ASSERT_NE(t, 0u);
  ASSERT_EQ(join(t), QMO_SUCCESS);
  EXPECT_FALSE(pthread_equal(gBodyThread.load(), pthread_self())) << "the body ran on a thread of its own";
  EXPECT_TRUE(pthread_equal(gExitCallbackThread.load(), gBodyThread.load()));
}

TEST_F(Life, ASecondJoinerIsRefused) {
  const qmoThreadHandle gate = newSem();
  const qmoThreadHandle target = spawn(waitOnSem, reinterpret_cast<void*>(gate));
  // Static because the joiner is passed as a plain function pointer. It carries the target's
  // result out, while the joiner's own return value carries the outcome of its join.
  static std::atomic<uint64_t> joined{0};
  const auto joiner = [](void* t) noexcept -> uint64_t {
    uint64_t result = 0;
    const qmoResult r = join(reinterpret_cast<qmoThreadHandle>(t), &result);
    joined = result;
    return uint64_t(r);
  };
  const qmoThreadHandle first = spawn(joiner, reinterpret_cast<void*>(target));
  // Waits until the first join has claimed the target. Without this the test's own join could come
  // first and block, since the gate is not posted yet.
  ASSERT_TRUE(eventually([&] { return record(target).joining.load() != 0; }));
  EXPECT_EQ(join(target), QMO_FAILURE);
  EXPECT_EQ(errorPriority(), 1u);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(locked([&] { return qmoThreadDetach(target); }), QMO_FAILURE) << "nor detached while joined";
  qmoThreadSemPost(gate);
  // Starts at 1 so that a join that stores nothing cannot pass for success. The joiner returns
  // QMO_SUCCESS, and the 5 it stored shows that the target's result went to the first joiner in
  // spite of the refused calls.
  uint64_t firstResult = 1;
  ASSERT_EQ(join(first, &firstResult), QMO_SUCCESS);
  EXPECT_EQ(firstResult, uint64_t{QMO_SUCCESS});
  EXPECT_EQ(joined.load(), 5u);
  EXPECT_EQ(qmoThreadCount(), 1);
}

TEST_F(Life, DetachedThreadsAreReapedAtTheNextCreation) {
  const qmoThreadHandle gate = newSem();
  const qmoThreadHandle t = spawn(waitOnSem, reinterpret_cast<void*>(gate));
  // Detached while it is still blocked on the gate, so this takes the path of a running thread; a
  // finished one would give up its slot at once.
  ASSERT_EQ(locked([&] { return qmoThreadDetach(t); }), QMO_SUCCESS);
  EXPECT_EQ(locked([&] { return qmoThreadDetach(t); }), QMO_FAILURE);
  EXPECT_EQ(errorPriority(), 1u);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(join(t), QMO_FAILURE) << "a detached thread cannot be joined";
  EXPECT_EQ(errorPriority(), 1u);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  qmoThreadSemPost(gate);
  // Posted once the thread is finished and no longer counted.
  ASSERT_EQ(qmoThreadSemWait_platform(g_qmoThreadGlobals.threadFinished, -1), 0);
  EXPECT_NE(record(t).finished.load(), 0);
  EXPECT_EQ(qmoThreadCount(), 1);
  EXPECT_TRUE(inUse(t)) << "a zombie until the next creation";
  // The new thread has not been joined yet, so a free slot at the old handle shows that this
  // creation did the reaping and that the new thread took another slot.
  const qmoThreadHandle next = spawn(returnArgument);
  EXPECT_FALSE(inUse(t));
  EXPECT_EQ(join(next), QMO_SUCCESS);
}

// A failed allocation at creation shows its message with the thread list free: the
// message may wait for a dialog while other threads need the list.
TEST_F(Life, CreationReportsAFailedAllocationWithTheThreadListFree) {
  static std::atomic<int> listWasFree{-1};
  // The value tells three outcomes apart: -1 when the callback never ran, 0 when the list was
  // held, and 1 when it was free.
  listWasFree = -1;
  const qmoCallback onError = [](void*, void*) noexcept -> int32_t {
    pthread_mutex_t* list = g_qmoThreadGlobals.threadListMutex;
    // A try and not a wait: were the list held during the report, waiting for it here could block
    // for good. The quiet form keeps the probe from recording an error of its own.
    const bool free = qmoThreadLockTryQuiet_platform(list) == 0;
    if (free) qmoThreadLockRelease_platform(list);
    listWasFree = free ? 1 : 0;
    return 0;  // handled: no dialog
  };
  ASSERT_EQ(locked([&] { return qmoDebugRegister(QMO_DEBUG_CALLBACK_ERROR, onError, nullptr); }), QMO_SUCCESS);
  qmoMemoryFailNextOSAllocations(1);  // the start record
  EXPECT_EQ(spawn(returnArgument), 0u);
  EXPECT_EQ(listWasFree.load(), 1);
  EXPECT_EQ(qmoThreadCount(), 1) << "nothing of the attempt remains";
  // The callback is removed and the memory state cleared before the next creation, which shows
  // that a failed attempt does not stand in the way of a later one.
  locked([&] { return qmoDebugUnRegister(QMO_DEBUG_CALLBACK_ERROR, onError); });
  qmoMemoryClearOutOfMemory();
  const qmoThreadHandle t = spawn(returnArgument);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(join(t), QMO_SUCCESS);
}

// A thread whose runtime record cannot be had never runs its body; it ends quiet, so
// that a suspension does not wait for it.
TEST_F(Life, ThreadWithoutRuntimeRecordEndsMarkedSuspended) {
  // Creation and the forced failure share one stretch under the global lock. Set earlier, the
  // failure would hit an allocation of the creation itself; set after the lock is released, it
  // could come too late for the new thread's record.
  const qmoThreadHandle t = locked([] {
    const qmoThreadHandle h = qmoThreadCreate(returnArgument, nullptr, nullptr, kBodyStack, nullptr);
    // Its registration waits for the global lock, held until this returns.
    qmoMemoryFailNextOSAllocations(1);
    return h;
  });
  ASSERT_NE(t, 0u);
  ASSERT_EQ(qmoThreadSemWait_platform(g_qmoThreadGlobals.threadFinished, -1), 0);
  EXPECT_NE(record(t).finished.load(), 0);
  // Asserted, so that the test stops here if the mark is absent: with virtual time standing still,
  // the suspension below would wait for this thread without its time-out ever running down.
  ASSERT_NE(record(t).suspended.load(), 0);
  quillon::test::VirtualTime time;  // the suspension returns without the clock moving
  qmoGlobalLock();
  qmoThreadSuspendAllOthers(5000);
  qmoThreadResumeAll();
  qmoGlobalUnlock();
  qmoMemoryClearOutOfMemory();
  // Starts at 1, so that the 0 read below must have come from the join, for a body that never ran.
  uint64_t result = 1;
  EXPECT_EQ(join(t, &result), QMO_SUCCESS);
  EXPECT_EQ(result, 0u);
}

TEST_F(Life, DetachingAFinishedThreadJoinsIt) {
  const qmoThreadHandle t = spawn(returnArgument);
  ASSERT_TRUE(eventually([&] { return record(t).finished.load() != 0; }));
  EXPECT_EQ(qmoThreadCount(), 2);
  EXPECT_EQ(locked([&] { return qmoThreadDetach(t); }), QMO_SUCCESS);
  // The slot is free as soon as the detach returns. A thread detached while running keeps its slot
  // after ending, until the next creation.
  EXPECT_FALSE(inUse(t));
  EXPECT_EQ(qmoThreadCount(), 1);
}

TEST_F(Life, ExitEndsTheBodyWithItsResult) {
  gExitCallbacks = 0;
  const auto body = [](void*) noexcept -> uint64_t {
    // Goes through the lock helper, as the exit is one of the entries that need the global lock.
    // The call does not come back, so the 0 after it only gives the lambda a return type.
    locked([] {
      qmoThreadExit(77);
      return 0;
    });
    ADD_FAILURE() << "qmoThreadExit returned";
    return 1;
  };
  const qmoThreadHandle t = spawn(body, nullptr, exitCallback());
  uint64_t result = 0;
  ASSERT_EQ(join(t, &result), QMO_SUCCESS);
  EXPECT_EQ(result, 77u);
  // Leaving through the exit entry still runs the exit callback, just as returning from the body
  // does.
  EXPECT_EQ(gExitCallbacks.load(), 1);
}

TEST_F(Life, CancelEndsTheThreadAtItsNextLockingCall) {
  gExitCallbacks = 0;
  std::atomic<int> calls{0};
  const qmoThreadHandle t = spawn(callUntilCancelled, &calls, exitCallback());
  // Makes sure that the body is already looping, so the cancellation has to end a running thread
  // and not one that has yet to start.
  ASSERT_TRUE(eventually([&] { return calls.load() > 0; }));
  EXPECT_EQ(locked([] { return qmoThreadCancel(QMO_THREAD_HANDLE_BASE); }), QMO_FAILURE) << "not the calling thread";
  EXPECT_EQ(errorPriority(), 1u);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(locked([&] { return qmoThreadCancel(t); }), QMO_SUCCESS);
  // The thread may have ended by now, but it has not been joined, so the handle is still valid and
  // the answer concerns the repeated request, not the handle.
  EXPECT_EQ(locked([&] { return qmoThreadCancel(t); }), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_ALREADY_REGISTERED);
  uint64_t result = 1;
  ASSERT_EQ(join(t, &result), QMO_SUCCESS);
  // A cancelled thread hands over 0, and its exit callback has still run once.
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(gExitCallbacks.load(), 1);
}

TEST_F(Life, ThreadWhoseFibreCannotBeMadeStillEnds) {
  LogCapture log;
  // Static, so that the memory is still there when the detached thread below, which nobody joins,
  // runs after the test body has returned.
  alignas(16) static char tooSmall[4096];
  // Creation itself succeeds, because the stack is found too small only on the new thread, when it
  // makes its fibre. The joiner gets 0 and not the 9 that the body would have returned.
  const qmoThreadHandle t = spawn(returnArgument, reinterpret_cast<void*>(uint64_t{9}), nullptr, sizeof tooSmall, tooSmall);
  ASSERT_NE(t, 0u);
  uint64_t result = 1;
  EXPECT_EQ(join(t, &result), QMO_SUCCESS);
  EXPECT_EQ(result, 0u) << "the body never ran";
  EXPECT_NE(log.text().find("Out of memory creating fibre with stack size 4096"), std::string::npos);
  // A detached one is finished too, so the end-of-program wait does not hang on it.
  const qmoThreadHandle detached = spawn(returnArgument, nullptr, nullptr, sizeof tooSmall, tooSmall);
  // The wait meant here comes in the fixture's TearDown, which calls qmoThreadMainAppThreadDone
  // and would hang there if the thread were never marked finished.
  ASSERT_EQ(locked([&] { return qmoThreadDetach(detached); }), QMO_SUCCESS);
}

TEST_F(Life, EndOfProgramCancelsTheOthersAndWaitsForThem) {
  std::atomic<int> calls{0};
  const qmoThreadHandle a = spawn(callUntilCancelled, &calls);
  const qmoThreadHandle b = spawn(callUntilCancelled, &calls);
  const qmoThreadHandle done = spawn(returnArgument);
  ASSERT_TRUE(eventually([&] { return record(done).finished.load() != 0 && calls.load() > 1; }));
  qmoGlobalLock();
  // Needs the global lock held by the caller. TearDown calls it again after this test, so a second
  // call with no other threads left must be harmless.
  qmoThreadMainAppThreadDone();
  EXPECT_FALSE(inUse(a));
  EXPECT_FALSE(inUse(b));
  EXPECT_FALSE(inUse(done)) << "a finished thread that nobody joined is joined";
  EXPECT_EQ(qmoThreadCount(), 1);
  qmoGlobalUnlock();
}

// The end of the program cancels a thread that waits for ever on a semaphore, or on a
// lock, but the wait does not end for it: the run waits until somebody posts the
// semaphore or releases the lock (here a thread that computes, never calling the
// runtime, until it is told to let the lock go).
struct HeldLock {
  // Shared between the holding thread and the test: held is set once the lock is really taken, and
  // letGo is the only thing that ends the holder's loop. It lives on the test's stack, so the
  // holder must have ended before it goes.
  qmoThreadHandle lock = 0;
  std::atomic<bool> held{false};
  std::atomic<bool> letGo{false};
};

uint64_t holdUntilLetGo(void* p) noexcept {
  auto* h = static_cast<HeldLock*>(p);
  qmoThreadLockAcquire(h->lock, QMO_THREAD_WAIT_FOREVER);
  h->held = true;
  // Spins without calling the runtime, so a cancellation cannot take effect here; it would
  // otherwise end the thread with the lock still held.
  while (!h->letGo.load()) {
  }
  qmoThreadLockRelease(h->lock);
  return 0;
}

uint64_t waitOnLock(void* lock) noexcept {
  // Releases only what it did acquire, since a release without holding the lock is an error of its
  // own.
  if (qmoThreadLockAcquire(reinterpret_cast<qmoThreadHandle>(lock), QMO_THREAD_WAIT_FOREVER) == QMO_SUCCESS)
    qmoThreadLockRelease(reinterpret_cast<qmoThreadHandle>(lock));
  return 5;
}

TEST_F(Life, AThreadWaitingForEverOnASemaphoreOrALockHoldsTheEndOfTheProgram) {
  for (const bool onLock : {false, true}) {
    SCOPED_TRACE(onLock ? "lockAcquire" : "semWait");
    const qmoThreadHandle gate = newSem();
    HeldLock holder;
    holder.lock = locked([] { return qmoThreadLockCreate(); });
    qmoThreadHandle holding = 0;
    if (onLock) {
      holding = spawn(holdUntilLetGo, &holder);
      // The lock must be taken before the waiter starts, or the waiter would get it at once and
      // never block.
      ASSERT_TRUE(eventually([&] { return holder.held.load(); }));
    }
    const qmoThreadHandle waiter =
        onLock ? spawn(waitOnLock, reinterpret_cast<void*>(holder.lock)) : spawn(waitOnSem, reinterpret_cast<void*>(gate));
    ASSERT_NE(waiter, 0u);
    // The suspended mark is how a blocked wait shows from outside. Ending the program before it
    // appears would cancel a thread that had not begun to wait.
    ASSERT_TRUE(eventually([&] { return record(waiter).suspended.load() != 0; })) << "it waits";
    std::atomic<bool> ended{false};
    std::atomic<bool> endedBeforeThePost{false};
    // A plain thread outside the program's table, so the end of the program neither cancels it nor
    // waits for it. It has to act while the test's own thread is blocked inside the end-of-program
    // call.
    std::thread poster([&] {
      // Once the end has asked the thread to end and the main thread waits for it (or the
      // end has come without waiting, which fails the test), end the wait.
      EXPECT_TRUE(eventually([&] { return record(waiter).cancelRequested.load() != 0 || ended.load(); }));
      EXPECT_TRUE(eventually(
          [&] { return record(QMO_THREAD_HANDLE_BASE).suspended.load() != 0 || ended.load(); }));
      // Sampled before the wait is released. Taken afterwards, it could be true merely because the
      // release had let the end go through.
      endedBeforeThePost.store(ended.load());
      if (onLock)
        holder.letGo = true;
      else
        qmoThreadSemPost(gate);
    });
    // Set directly, so that both rounds ask for the others to be cancelled.
    g_qmoThreadGlobals.cancelOthersAtEnd = 1;
    qmoGlobalLock();
    qmoThreadMainAppThreadDone();
    ended.store(true);
    qmoGlobalUnlock();
    // After this join endedBeforeThePost has its final value, and nothing uses the locals of this
    // round any more.
    poster.join();
    EXPECT_FALSE(endedBeforeThePost.load()) << "the run ended while a thread still waited";
    EXPECT_FALSE(inUse(waiter));
    if (onLock) {
      EXPECT_FALSE(inUse(holding));
    }
    EXPECT_EQ(qmoThreadCount(), 1);
  }
}

TEST_F(Life, MainThreadEndedWithExitLetsTheOthersRunOn) {
  static std::atomic<bool> ranToItsEnd{false};
  ranToItsEnd = false;
  // The bodies below are passed as function pointers and cannot capture, so what they share is
  // static and set afresh at each run of the test.
  static qmoThreadHandle gate = 0;
  gate = newSem();
  const auto other = [](void*) noexcept -> uint64_t {
    qmoThreadSemWait(gate, -1);
    locked([] { return qmoThreadCount(); });  // would end a cancelled thread
    ranToItsEnd = true;
    return 0;
  };
  static qmoThreadHandle t = 0;
  // The hosted main function, on a fibre of its own as the run sequence starts it.
  const auto hostedMain = [](void* body) noexcept -> uint64_t {
    // The other thread's body arrives through the void pointer argument, again because nothing can
    // be captured.
    t = spawn(reinterpret_cast<qmoThreadBody>(body));
    locked([] {
      qmoThreadExit(0);
      return 0;
    });
    ADD_FAILURE() << "qmoThreadExit returned on the main thread";
    return 0;
  };
  // The plus sign turns the lambda into a function pointer, which can then be cast. Control comes
  // back here once the exit has ended the hosted function's fibre, with the test's thread itself
  // still alive.
  qmoStackSwitchThreadNew(hostedMain, reinterpret_cast<void*>(+other), kBodyStack, nullptr);
  // An exit from the main thread clears this, so the end of the program waits for the others
  // without cancelling them.
  EXPECT_EQ(g_qmoThreadGlobals.cancelOthersAtEnd, 0);
  std::thread release([] {
    // Once the main thread waits, let the other one go on.
    eventually([] { return record(QMO_THREAD_HANDLE_BASE).suspended.load() != 0; });
    // Posted even if the main thread was never seen waiting, so that the other thread cannot stay
    // blocked and hold up the end of the program.
    qmoThreadSemPost(gate);
  });
  qmoGlobalLock();
  qmoThreadMainAppThreadDone();
  qmoGlobalUnlock();
  release.join();
  EXPECT_TRUE(ranToItsEnd.load()) << "the other thread was not cancelled";
  EXPECT_FALSE(inUse(t));
}

TEST_F(Life, NotifyWakesTheTargetAndThreadsWaitingForAnEvent) {
  qmoDeviceTLS* self = qmoDeviceGetTLS();
  // Starts at 9, so that the 0 expected next must have been written by the read.
  uint32_t value = 9;
  qmoThreadNotifyEvent(nullptr);
  qmoThreadSemGetValue_platform(self->wakeSemaphore, &value);
  EXPECT_EQ(value, 0u) << "null wakes only threads waiting for an event";
  // Marks this thread as waiting for an event, so that a null target now reaches it as well. The
  // first notify raises the semaphore from 0 to 1, and the second, aimed straight at the thread,
  // leaves it at 1.
  self->yieldUntilEvent = 1;
  qmoThreadNotifyEvent(nullptr);
  qmoThreadNotifyEvent(&record(QMO_THREAD_HANDLE_BASE));
  EXPECT_EQ(self->unYield.load(), 1);
  qmoThreadSemGetValue_platform(self->wakeSemaphore, &value);
  EXPECT_EQ(value, 1u) << "the count never rises above 1";
  // Puts back the fields changed by hand, so that the thread no longer counts as waiting for an
  // event when the fixture shuts down.
  self->yieldUntilEvent = 0;
  self->unYield = 0;
}

TEST_F(Life, EnqueuedCallbacksTakeIdsThatWrap) {
  g_qmoDeviceGlobals.appRunning.store(1);  // events are queued only while the program runs
  // Static because the callback is a plain function pointer; cleared in case the test runs more
  // than once in a process.
  static std::vector<std::string> ran;
  ran.clear();
  const qmoCallback fn = [](void* systemData, void* userData) noexcept -> int32_t {
    EXPECT_EQ(systemData, nullptr) << "a queued callback carries no data";
    ran.emplace_back(static_cast<const char*>(userData));
    return 0;
  };
  _qmoThread* const owner = &record(QMO_THREAD_HANDLE_BASE);
  const uint32_t device = qmoThreadExtHash();
  const auto enqueue = [&](qmoCallback f, const char* tag) {
    return locked([&] { return qmoThreadEnqueueCallback(QMO_THREAD_HANDLE_BASE, f, const_cast<char*>(tag)); });
  };
  const auto registered = [&](int32_t id) { return qmoCallbacksIsRegistered(device, id, nullptr, owner); };
  // The ids of the queued copies, each checked to be a one-shot event for the owner.
  const auto queuedIds = [&] {
    std::vector<int32_t> ids;
    // The queue is walked with its lock held, so that the links stay valid during the loop.
    qmoThreadLockAcquire_platform(g_qmoCallbacksGlobals.queueLock, -1);
    for (const qmoEvent* e = g_qmoCallbacksGlobals.queueHead; e != nullptr; e = e->next) {
      EXPECT_EQ(e->device, device);
      EXPECT_EQ(e->target, owner);
      EXPECT_NE(e->flags & QMO_EVENT_ONE_SHOT, 0u);
      EXPECT_EQ(e->dataSize, 0u);
      ids.push_back(e->callbackId);
    }
    qmoThreadLockRelease_platform(g_qmoCallbacksGlobals.queueLock);
    return ids;
  };
  const auto dispatch = [] {
    locked([] {
      qmoCallbacksDispatch();
      return 0;
    });
  };

  EXPECT_EQ(enqueue(fn, "0"), QMO_SUCCESS);
  EXPECT_EQ(enqueue(fn, "1"), QMO_SUCCESS);
  EXPECT_EQ(enqueue(nullptr, "refused"), QMO_FAILURE);
  EXPECT_EQ(errorPriority(), 1u);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_TRUE(registered(0));
  EXPECT_TRUE(registered(1));
  EXPECT_EQ(queuedIds(), (std::vector<int32_t>{0, 1}));
  // A single dispatch serves both queued callbacks, in the order in which they were queued.
  dispatch();
  EXPECT_EQ(ran, (std::vector<std::string>{"0", "1"}));
  EXPECT_FALSE(registered(0)) << "one-shot: served registrations go";
  EXPECT_FALSE(registered(1));
  EXPECT_TRUE(queuedIds().empty());

  // The last id below 2^24 (accepted under the id bound), then back to 0.
  g_qmoThreadGlobals.callbackIdCounter = 16777215;
  EXPECT_EQ(enqueue(fn, "16777215"), QMO_SUCCESS);
  // The counter goes from 16777215, which is 2^24 - 1, back to 0. That id is free again because
  // its first registration was a one-shot already served. The next id would be 1, as the last
  // check shows.
  EXPECT_EQ(enqueue(fn, "0 again"), QMO_SUCCESS);
  EXPECT_TRUE(registered(16777215));
  EXPECT_TRUE(registered(0));
  EXPECT_EQ(queuedIds(), (std::vector<int32_t>{16777215, 0}));
  dispatch();
  // The second dispatch finds nothing left, so the list of callbacks run stays at four entries.
  dispatch();
  EXPECT_EQ(ran, (std::vector<std::string>{"0", "1", "16777215", "0 again"})) << "each runs once";
  EXPECT_FALSE(registered(16777215));
  EXPECT_FALSE(registered(0));
  EXPECT_EQ(g_qmoThreadGlobals.callbackIdCounter, 1u);
}

TEST_F(Life, ExtensionTableAndAvailability) {
  const qmoThreadExtDescription& d = qmoThreadExtDescribe();
  EXPECT_STREQ(d.name, "qmoThread");
  // 160 bytes are twenty pointers of 8 bytes, which is why the loop below ends at 20.
  ASSERT_EQ(d.tableBytes, 160);
  EXPECT_EQ(d.table[3], reinterpret_cast<void*>(&qmoThreadCreate));
  EXPECT_EQ(d.table[19], reinterpret_cast<void*>(&qmoThreadEnqueueCallback));
  // Collects the slots whose flag word has the 0x40 bit. A word of 0x50 contains it too, so slots
  // 4, 12 and 13 are listed beside those with 0x40 alone.
  std::string noLock;
  for (int i = 0; i < 20; ++i)
    if (d.flags[i] & 0x40) noLock += std::to_string(i) + " ";
  EXPECT_EQ(noLock, "2 4 12 13 16 17 18 ") << "count, current, lock acquire and release, semaphore wait, post, value";
  EXPECT_EQ(qmoThreadGetErrorString(), nullptr);
  EXPECT_EQ(d.init(), QMO_SUCCESS);
  EXPECT_TRUE(qmoThreadsAvailable());
  ConfigSettings config{{"DisableThreads", "1"}};
  // The same init succeeded a moment ago, so the setting is read at each call and not remembered
  // from the first one. Its answer also decides what qmoThreadsAvailable reports afterwards.
  EXPECT_EQ(d.init(), QMO_FAILURE);
  EXPECT_FALSE(qmoThreadsAvailable());
}

// Uses no fixture, so nothing here has started the thread module. Each entry has to cope without a
// thread table or a record for the calling thread: those that return something give 0, null or a
// failure, and the others simply return.
TEST(LifeWithoutThreadCore, EntriesRefuseQuietly) {
  EXPECT_EQ(qmoThreadCreate(returnArgument, nullptr, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(qmoThreadGetCurrent(), 0u);
  EXPECT_EQ(qmoThreadGetCurrent_internal(), nullptr);
  EXPECT_EQ(qmoThreadInit(), QMO_FAILURE);
  qmoThreadNotifyEvent(nullptr);
  qmoThreadExitIfCancelled();
  qmoAppThreadFinished(1, 0);  // a thread without a record: nothing to finish
  qmoAppThreadCleanup(0, 0);
}

}  // namespace
