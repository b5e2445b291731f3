// The thread extension "qmoThread": its table and flag words, the entries that run
// without the global lock, its one shared error and DisableThreads.
#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/ext/ext.h"
#include "core/timer/timer.h"
#include "tests/support/runtime_fixture.h"
#include "tests/thread/threadcore_fixture.h"

namespace {

using quillon::test::eventually;
using quillon::test::locked;
using ThreadExt = quillon::test::ThreadCoreTest;

template <class F>
void* entry(F* f) {
  return reinterpret_cast<void*>(f);
}

TEST_F(ThreadExt, RegistersTwentyEntriesWithTheirFlagWords) {
  const qmoExtInfo* ext = qmoExtLookup(qmoNameHash("qmoThread"));
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(qmoThreadExtHash(), qmoNameHash("qmoThread"));
  ASSERT_EQ(ext->tableBytes, 160u);
  ASSERT_NE(ext->flags, nullptr);
  const void* const table[] = {
      entry(qmoThreadGetErrorString), entry(qmoThreadGetError),   entry(qmoThreadCount),
      entry(qmoThreadCreate),         entry(qmoThreadGetCurrent), entry(qmoThreadExit),
      entry(qmoThreadDetach),         entry(qmoThreadJoin),       entry(qmoThreadCancel),
      entry(qmoThreadLockCreate),     entry(qmoThreadRecursiveLockCreate), entry(qmoThreadLockDestroy),
      entry(qmoThreadLockAcquire),    entry(qmoThreadLockRelease), entry(qmoThreadSemCreate),
      entry(qmoThreadSemDestroy),     entry(qmoThreadSemWait),    entry(qmoThreadSemPost),
      entry(qmoThreadSemGetValue),    entry(qmoThreadEnqueueCallback),
  };
  const uint32_t flags[] = {0, 0, 0x40, 0, 0x50, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x50, 0, 0, 0x40, 0x40, 0x40, 0};
  static_assert(std::size(table) == 20 && std::size(flags) == 20);
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(ext->table[i], table[i]) << "slot " << i;
    EXPECT_EQ(ext->flags[i], flags[i]) << "slot " << i;
  }
  EXPECT_EQ(ext->init, &qmoThreadInit);
  EXPECT_EQ(ext->terminate, &qmoThreadTerminate);
  EXPECT_EQ(ext->globalsBytes, 0u);
  EXPECT_EQ(qmoThreadGetErrorString(), nullptr);
}

struct LockFree {
  qmoThreadHandle lock;
  qmoThreadHandle sem;
  std::atomic<bool> started{false};
  std::atomic<bool> go{false};
  std::atomic<int> passed{0};
};

// Every entry flagged to run without the global lock, on an application thread.
uint64_t useLockFreeEntries(void* argument) noexcept {
  auto* s = static_cast<LockFree*>(argument);
  s->started.store(true);
  while (!s->go.load()) {
  }
  uint32_t value = 9;
  const bool ok = qmoThreadCount() == 2 && qmoThreadGetCurrent() != 0 &&
                  qmoThreadLockAcquire(s->lock, -1) == QMO_SUCCESS && qmoThreadLockRelease(s->lock) == QMO_SUCCESS &&
                  qmoThreadSemPost(s->sem) == QMO_SUCCESS && qmoThreadSemGetValue(s->sem, &value) == QMO_SUCCESS &&
                  value == 1 && qmoThreadSemWait(s->sem, -1) == QMO_SUCCESS;
  s->passed.store(ok ? 1 : -1);
  return 0;
}

TEST_F(ThreadExt, LockFreeEntriesRunWhileAnotherThreadHoldsTheGlobalLock) {
  LockFree s;
  s.lock = locked([] { return qmoThreadLockCreate(); });
  s.sem = locked([] { return qmoThreadSemCreate(0); });
  const qmoThreadHandle t = spawn(useLockFreeEntries, &s);
  ASSERT_NE(t, 0u);
  // The thread's start takes the global lock: the body must be running first.
  ASSERT_TRUE(eventually([&] { return s.started.load(); }));
  qmoGlobalLock();
  s.go.store(true);
  const bool finished = eventually([&] { return s.passed.load() != 0; });
  qmoGlobalUnlock();
  EXPECT_TRUE(finished);
  EXPECT_EQ(s.passed.load(), 1);
  EXPECT_EQ(join(t), QMO_SUCCESS);
}

struct TimeOuts {
  qmoThreadHandle sem;
  std::atomic<int> ready{0};
};

uint64_t timeOutTogether(void* argument) noexcept {
  auto* s = static_cast<TimeOuts*>(argument);
  s->ready.fetch_add(1);
  while (s->ready.load() < 2) {
  }
  return qmoThreadSemWait(s->sem, 1) == QMO_FAILURE ? 1 : 0;
}

// Both threads record their time-out in the extension's one error slot at once.
TEST_F(ThreadExt, ThreadErrorsOfAllThreadsShareOneSlot) {
  TimeOuts s;
  s.sem = locked([] { return qmoThreadSemCreate(0); });
  const qmoThreadHandle a = spawn(timeOutTogether, &s);
  const qmoThreadHandle b = spawn(timeOutTogether, &s);
  uint64_t ra = 0, rb = 0;
  EXPECT_EQ(join(a, &ra), QMO_SUCCESS);
  EXPECT_EQ(join(b, &rb), QMO_SUCCESS);
  EXPECT_EQ(ra + rb, 2u);
  EXPECT_EQ(error(), QMO_THREAD_ERR_TIMEOUT);
  EXPECT_EQ(error(), 0) << "taken once, whichever thread reads it";
}

uint64_t joinDetached(void* main) noexcept {
  return uint64_t(qmoThreadJoin(reinterpret_cast<qmoThreadHandle>(main), nullptr));
}

TEST_F(ThreadExt, AnErrorOfOneThreadIsReadOnAnother) {
  const qmoThreadHandle main = qmoThreadGetCurrent();  // detached from the start
  const qmoThreadHandle t = spawn(joinDetached, reinterpret_cast<void*>(main));
  uint64_t result = 0;
  ASSERT_EQ(join(t, &result), QMO_SUCCESS);
  EXPECT_EQ(result, uint64_t(QMO_FAILURE));
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(error(), 0);
}

TEST_F(ThreadExt, DisableThreadsRefusesTheExtensionForGood) {
  // Each setting is a switch: unset first, then every value.
  std::vector<quillon::test::SwitchValue> cases = quillon::test::switchCases();
  cases.push_back({"yes", false, false});  // no number: off, as when not set
  for (const char* key : {"DisableThreads", "DisableThunks"}) {
    for (const quillon::test::SwitchValue& c : cases) {
      SCOPED_TRACE(std::string(key) + "=" + (c.text != nullptr ? c.text : "unset"));
      const qmoResult fetch = c.on ? QMO_FAILURE : QMO_SUCCESS;
      quillon::test::ConfigSettings settings;
      if (c.text != nullptr) settings.set(key, c.text);
      // A fresh registry: a refused init stays refused until the registry stops.
      qmoExtTerminate();
      ASSERT_EQ(qmoExtInit(), QMO_SUCCESS);
      EXPECT_EQ(qmoExtGet("qmoThread", nullptr, 0), fetch);
      settings.set(key, "0");
      EXPECT_EQ(qmoExtGet("qmoThread", nullptr, 0), fetch) << "the first answer holds";
      void* clock[1] = {};
      EXPECT_EQ(qmoExtGet("qmoHighResTimer", clock, sizeof clock), QMO_SUCCESS);
      EXPECT_EQ(clock[0], reinterpret_cast<void*>(&qmoTimerGetUSTNanoseconds));
    }
  }
  qmoExtGetError();
}

// thread.h: getError reads the one code of the program's threads; a thread the runtime
// did not start (a sound callback's, the UI thread) records into the code those threads
// share, which only they read.
TEST_F(ThreadExt, AnErrorOffTheProgramsThreadsIsReadOnlyOffThem) {
  const qmoThreadHandle lock = locked([] { return qmoThreadLockCreate(); });
  const qmoThreadHandle sem = locked([] { return qmoThreadSemCreate(0); });
  const auto offThreads = [](auto&& call) {
    std::thread other(call);
    other.join();
  };
  error();
  offThreads([&] { EXPECT_EQ(qmoThreadLockAcquire(lock, QMO_THREAD_TRY_ONCE), QMO_FAILURE); });
  EXPECT_EQ(error(), 0) << "not seen on the program's threads";
  int32_t seenOff = -1;
  offThreads([&] { seenOff = qmoThreadGetError(); });
  EXPECT_EQ(seenOff, QMO_ERR_PARAM) << "read on another thread the runtime did not start";
  offThreads([&] { seenOff = qmoThreadGetError(); });
  EXPECT_EQ(seenOff, 0) << "and cleared";
  // The other way: a program thread's error is not read off them.
  EXPECT_EQ(qmoThreadSemWait(sem, QMO_THREAD_TRY_ONCE), QMO_FAILURE);
  offThreads([&] { seenOff = qmoThreadGetError(); });
  EXPECT_EQ(seenOff, 0);
  EXPECT_EQ(error(), QMO_THREAD_ERR_TIMEOUT);
}

}  // namespace
