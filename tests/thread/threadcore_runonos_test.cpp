// The run-on-OS service: requests of application threads served on the UI thread.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "core/thread/thread_platform.h"
#include "platform/runloop/runloop.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_held.h"
#include "tests/support/ui_thread.h"
#include "tests/thread/threadcore_fixture.h"

namespace {

using quillon::platform::RunLoop;
using quillon::test::eventually;
using quillon::test::locked;
using quillon::test::UIThread;
using quillon::test::VirtualTime;
using W = uint64_t;

using RunOnOS = quillon::test::UIHeldTest;

// Hands small functions from application threads to the UI thread and checks where each one ran,
// what it returned, which errors came back and in what order requests were served. The functions
// leave their traces in globals such as gRanOn, gCalls and gRuns, because a request carries only
// plain words and no captured state. A synchronous request returns after its function has run, so
// its traces can be read straight afterwards; after an asynchronous one a test first sends a
// synchronous request, which is served later. The two suites at the end do without the fixture:
// one binds a UI thread of its own, the other starts no module.
std::atomic<pthread_t> gRanOn{};
// Has the form of a request function: twelve words whatever the caller passes, of which this one
// reads two. The thread id is stored before the return, so a synchronous requester finds it set.
W addOnCaller(W a, W b, W, W, W, W, W, W, W, W, W, W) noexcept {
  gRanOn = pthread_self();
  return a + b;
}
void* addFn() { return reinterpret_cast<void*>(&addOnCaller); }

// Reads every word, so one that is lost, or an unused one that is not 0, changes the sum.
W sumOfTwelve(W a, W b, W c, W d, W e, W f, W g, W h, W i, W j, W k, W l) noexcept {
  return a + b + c + d + e + f + g + h + i + j + k + l;
}

TEST_F(RunOnOS, RequestRunsOnTheUIThreadAndReturnsItsResult) {
  // The arguments are spelled as W so that each is a full 64-bit word, as the called function
  // reads them; the number before them says how many follow.
  EXPECT_EQ(qmoThreadRunOnOS(addFn(), 2, W{40}, W{2}), 42u);
  EXPECT_TRUE(pthread_equal(gRanOn.load(), ui().id()));
  EXPECT_EQ(qmoEdkThreadRunOnOS(addFn(), 2, W{1}, W{2}), 3u);
  // The full twelve words: 1 + 2 + ... + 12 = 78.
  EXPECT_EQ(qmoThreadRunOnOS(reinterpret_cast<void*>(&sumOfTwelve), 12, W{1}, W{2}, W{3}, W{4}, W{5}, W{6}, W{7}, W{8},
                             W{9}, W{10}, W{11}, W{12}),
            78u);
  EXPECT_EQ(qmoThreadRunOnOS(reinterpret_cast<void*>(&sumOfTwelve), 1, W{5}), 5u) << "unused words are 0";
}

TEST_F(RunOnOS, RequestOffApplicationThreadsRunsInPlace) {
  // A plain std::thread, not made through qmoThreadCreate, is no application thread, so its
  // request is not handed over.
  std::thread other([] {
    EXPECT_EQ(qmoThreadRunOnOS(addFn(), 2, W{1}, W{1}), 2u);
    EXPECT_TRUE(pthread_equal(gRanOn.load(), pthread_self()));
  });
  // Joined before the next part, since both parts write gRanOn.
  other.join();
  ui().run([] {
    // An asynchronous request that is handed over answers 0; the sum 2 here shows that the call
    // ran before it returned.
    EXPECT_EQ(qmoThreadRunOnOSAsync(addFn(), 2, W{1}, W{1}), 2u) << "the UI thread's own request, even asynchronous";
    EXPECT_TRUE(pthread_equal(gRanOn.load(), pthread_self()));
  });
}

// runOnUI takes functions with their own parameter lists, here two words and none; both pass
// through addOnCaller so that the thread is recorded.
W addOnCallerTyped(W a, W b) noexcept { return addOnCaller(a, b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }
W fortyTwoOnCaller() noexcept { return addOnCaller(40, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

TEST_F(RunOnOS, RunOnUIHandsOverOffTheUIThreadAndRunsInPlaceOnIt) {
  using quillon::thread::runOnUI;
  EXPECT_EQ(runOnUI(&addOnCallerTyped, 40, 2), 42u);
  EXPECT_TRUE(pthread_equal(gRanOn.load(), ui().id()));
  // Cleared so that the id left by the call before cannot satisfy the next check.
  gRanOn = pthread_t{};
  EXPECT_EQ(runOnUI(&fortyTwoOnCaller), 42u);
  EXPECT_TRUE(pthread_equal(gRanOn.load(), ui().id()));
  ui().run([] {
    gRanOn = pthread_t{};
    EXPECT_EQ(runOnUI(&addOnCallerTyped, 1, 2), 3u);
    EXPECT_TRUE(pthread_equal(gRanOn.load(), pthread_self()));
  });
}

std::atomic<int> gCalls{0};
// Returns the number of calls so far, never 0, so an answer of 0 also shows that it did not run.
W countCall(W, W, W, W, W, W, W, W, W, W, W, W) noexcept { return W(++gCalls); }

TEST_F(RunOnOS, MoreThanTwelveArgumentsAreRefused) {
  gCalls = 0;
  // Thirteen is the first count over the limit; had the function run, the answer would have been
  // 1.
  EXPECT_EQ(qmoThreadRunOnOS(reinterpret_cast<void*>(&countCall), 13, W{1}, W{2}, W{3}, W{4}, W{5}, W{6}, W{7}, W{8},
                             W{9}, W{10}, W{11}, W{12}, W{13}),
            0u);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  // A negative count is refused in the same way.
  EXPECT_EQ(qmoThreadRunOnOS(reinterpret_cast<void*>(&countCall), -1), 0u);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(gCalls.load(), 0);
}

W recordFileError(W code, W, W, W, W, W, W, W, W, W, W, W) noexcept {
  qmoErrorSet_internal(QMO_DEVICE_FILE, int32_t(code), 2);
  return 0;
}

TEST_F(RunOnOS, ErrorOfTheUIThreadMovesToTheRequester) {
  // Reading an error also clears it, so nothing recorded earlier can be taken for the request's
  // error.
  qmoErrorGet(QMO_DEVICE_FILE);
  qmoThreadRunOnOS(reinterpret_cast<void*>(&recordFileError), 1, W{42});
  // The priority travels with the code. It is looked at first because the qmoErrorGet that follows
  // empties the slot.
  EXPECT_EQ(qmoDeviceGetTLS()->errors[QMO_DEVICE_FILE].priority, 2u);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_FILE), 42);
  qmoDeviceThreadlessError left{};
  EXPECT_FALSE(qmoErrorTakeThreadless(&left)) << "the UI thread's slot is empty again";
}

// Unlike recordFileError, takes the device and priority as words too, so one function serves every
// row of the table below.
W recordError(W device, W code, W priority, W, W, W, W, W, W, W, W, W) noexcept {
  qmoErrorSet_internal(uint32_t(device), int32_t(code), int32_t(priority));
  return 0;
}
// Records nothing, so an error seen after this request must have come from somewhere else.
W recordNothing(W, W, W, W, W, W, W, W, W, W, W, W) noexcept { return 0; }

// Ids below QMO_DEVICE_MAX index the calling thread's own error array; other ids are looked up as
// extensions and must belong to a known one, since the result is used directly.
uint32_t priorityOf(uint32_t device) {
  if (device < QMO_DEVICE_MAX) return qmoDeviceGetTLS()->errors[device].priority;
  return qmoExtLookup(device)->error.priority;
}

// Every device id is handed over, device 0 included; what the UI thread recorded
// before the request, and what an asynchronous request records, reach nobody; and
// nothing stays behind on the UI thread.
TEST_F(RunOnOS, ErrorsHandedOverAreTheRequestsOwn) {
  struct Case {
    const char* what;
    uint32_t device;
    bool asynchronous;
  };
  const Case cases[] = {
      {"device 0", QMO_DEVICE_DEVICE, false},
      {"a module", QMO_DEVICE_FILE, false},
      {"an extension", qmoThreadExtHash(), false},
      {"an asynchronous request", QMO_DEVICE_FILE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t device = c.device;
    // Empties the requester's slot, as several cases use the same device.
    qmoErrorGet(device);
    // Code 7 at priority 1 differs from the request's 42 at priority 2, so a wrong hand-over shows
    // which record it came from.
    ui().run([device] { qmoErrorSet_internal(device, 7, 1); });  // earlier work of the UI thread
    if (c.asynchronous) {
      qmoThreadRunOnOSAsync(reinterpret_cast<void*>(&recordError), 3, W{device}, W{42}, W{2});
      EXPECT_EQ(qmoErrorPeek(device, nullptr), 0) << "it may not even have run";
    } else {
      qmoThreadRunOnOS(reinterpret_cast<void*>(&recordError), 3, W{device}, W{42}, W{2});
      EXPECT_EQ(priorityOf(device), 2u);
      EXPECT_EQ(qmoErrorGet(device), 42);
    }
    // Being synchronous, this is served after the asynchronous request of the last case, so by the
    // next check that request has run and its error would have arrived if it were handed over.
    qmoThreadRunOnOS(reinterpret_cast<void*>(&recordNothing), 0);
    EXPECT_EQ(qmoErrorGet(device), 0) << "nothing is handed over twice or late";
    // Start at -1 so that values the UI thread did not write fail the checks for 0.
    int32_t left = -1, leftAsDevice = -1;
    // Peeked on the UI thread itself, because an error left behind would be in that thread's slot
    // and not in the requester's.
    ui().run([&] {
      left = qmoErrorPeek(device, nullptr);
      leftAsDevice = qmoErrorPeek(QMO_DEVICE_DEVICE, nullptr);
    });
    EXPECT_EQ(left, 0);
    EXPECT_EQ(leftAsDevice, 0) << "no code stays behind to read as a device error";
  }
}

std::string gOrder;  // written only on the UI thread
// Returns 1 so that a result passed back from the asynchronous request would differ from the
// expected 0.
W appendA(W, W, W, W, W, W, W, W, W, W, W, W) noexcept {
  gOrder += 'a';
  return 1;
}
// Returns the length after its own letter, which tells how many requests ran before it.
W appendB(W, W, W, W, W, W, W, W, W, W, W, W) noexcept {
  gOrder += 'b';
  return W(gOrder.size());
}

TEST_F(RunOnOS, AsynchronousThenSynchronousRunInOrder) {
  // Cleared through the UI thread, which keeps every access to the plain string on one thread.
  ui().run([] { gOrder.clear(); });
  for (int round = 0; round < 20; ++round) {
    EXPECT_EQ(qmoThreadRunOnOSAsync(reinterpret_cast<void*>(&appendA), 0), 0u) << "no result";
    // Each round adds two letters: in round 3 the answer must be 8. Had the 'a' of that round not
    // run yet, it would be 7.
    EXPECT_EQ(qmoThreadRunOnOS(reinterpret_cast<void*>(&appendB), 0), W(2 * (round + 1)));
  }
  std::string order;
  ui().run([&] { order = gOrder; });
  std::string expected;
  for (int round = 0; round < 20; ++round) expected += "ab";
  EXPECT_EQ(order, expected);
}

TEST_F(RunOnOS, WaitServesRequestsOfSeveralThreadsUntilItsSignal) {
  gCalls = 0;
  // Starts at 0, so the wait blocks until this test posts.
  _qmoThreadSem* signal = qmoThreadSemCreate_platform(0);
  std::atomic<bool> waitEnded{false};
  // Posted and not run, since the body returns only after the signal that this thread gives
  // further down. It refers to locals here, so the test must see waitEnded before it leaves.
  const quillon::test::HandedTask wait = UIThread::post([&] {
    qmoThreadRunOnOSWait(signal, -1);
    waitEnded = true;
  });
  // A published wake semaphore shows that the UI thread is inside the wait; requests made earlier
  // could be served by its run loop instead.
  ASSERT_TRUE(eventually([] { return g_qmoThreadGlobals.runOnOS.wakeSemaphore.load() != nullptr; }));
  constexpr int kThreads = 4;
  constexpr int kRequests = 25;
  const auto requester = [](void*) noexcept -> uint64_t {
    for (int i = 0; i < kRequests; ++i) qmoThreadRunOnOS(reinterpret_cast<void*>(&countCall), 0);
    return 0;
  };
  std::vector<qmoThreadHandle> threads;
  for (int i = 0; i < kThreads; ++i) threads.push_back(spawn(requester));
  for (qmoThreadHandle t : threads) ASSERT_EQ(join(t), QMO_SUCCESS);
  // Four threads with 25 requests each make 100 calls.
  EXPECT_EQ(gCalls.load(), kThreads * kRequests) << "all served inside the wait";
  EXPECT_FALSE(waitEnded.load()) << "requests do not end the wait";
  qmoThreadSemPost_platform(signal);
  ASSERT_TRUE(eventually([&] { return waitEnded.load(); }));
  // waitEnded is set after the wait returns, so the semaphore must already be withdrawn by now.
  EXPECT_EQ(g_qmoThreadGlobals.runOnOS.wakeSemaphore.load(), nullptr);
  qmoDeviceThreadlessError left{};
  EXPECT_FALSE(qmoErrorTakeThreadless(&left)) << "the UI thread's own tries record nothing";
  // Destroyed only once the wait has ended and no longer publishes it, so no requester can post to
  // it.
  qmoThreadSemDestroy_platform(signal);
}

// Steps of the next test: the requester has reached its wake-up, the requester may go on, the
// request has been served. They are globals because the functions using them capture nothing.
std::binary_semaphore gInSignal{0}, gSignalMayEnd{0}, gServed{0};
W markServed(W, W, W, W, W, W, W, W, W, W, W, W) noexcept {
  gServed.release();
  return 7;
}

// A request published just before the UI thread's wait runs out is served on its way
// out; the post its requester makes then must not stay behind, or the next wait on
// that semaphore would end at once as if signalled.
TEST_F(RunOnOS, PostOfARequestServedAfterATimeOutIsTakenBack) {
  VirtualTime time;
  // Restores the signal hook in its destructor, so a failed ASSERT, which returns from the test
  // early, does not leave later requests blocked in it.
  struct HeldSignal {
    // The requester stops between publishing its request and posting the wake-up.
    HeldSignal() {
      qmoThreadRunOnOSSetSignal_platform([]() noexcept {
        gInSignal.release();
        gSignalMayEnd.acquire();
      });
    }
    ~HeldSignal() { qmoThreadRunOnOSSetSignal_platform(nullptr); }
  } held;
  _qmoThreadSem* signal = qmoThreadSemCreate_platform(0);
  std::atomic<bool> waitEnded{false};
  const quillon::test::HandedTask wait = UIThread::post([&] {
    // Under virtual time these 10 ms pass only when the test advances the clock.
    qmoThreadRunOnOSWait(signal, 10);
    waitEnded = true;
  });
  ASSERT_TRUE(eventually([] { return g_qmoThreadGlobals.runOnOS.wakeSemaphore.load() != nullptr; }));
  const qmoThreadHandle requester = spawn([](void*) noexcept -> uint64_t {
    return qmoThreadRunOnOS(reinterpret_cast<void*>(&markServed), 0);
  });
  // From here the request is published but its wake-up is not posted, so the UI thread has not
  // been woken for it.
  gInSignal.acquire();
  // 20 ms is past the limit of 10, so the wait ends by time and not by a post.
  time.advance(20);
  gServed.acquire();  // the wait has run out: it serves the request before it leaves
  // Only now does the requester post, after its request was already served.
  gSignalMayEnd.release();
  uint64_t result = 0;
  ASSERT_EQ(join(requester, &result), QMO_SUCCESS);
  EXPECT_EQ(result, 7u);
  ASSERT_TRUE(eventually([&] { return waitEnded.load(); }));
  // Starts at 9 so that a count that was never written cannot pass for 0.
  uint32_t count = 9;
  qmoThreadSemGetValue_platform(signal, &count);
  EXPECT_EQ(count, 0u) << "no post is left to pass for the signal";
  qmoThreadSemDestroy_platform(signal);
}

TEST_F(RunOnOS, WaitWithoutTimeLeftReturnsAtOnce) {
  _qmoThreadSem* signal = qmoThreadSemCreate_platform(0);
  // Two posts, so the check below tells taking all counts from taking just one: 2 must become 0,
  // not 1.
  qmoThreadSemPost_platform(signal);
  qmoThreadSemPost_platform(signal);
  uint32_t count = 9;
  ui().run([&] {
    qmoThreadRunOnOSWait(signal, 0);
    qmoThreadSemGetValue_platform(signal, &count);
  });
  EXPECT_EQ(count, 0u) << "the counts it had are used up";
  ui().run([&] { qmoThreadRunOnOSWait(signal, 0); });  // nothing to take: returns all the same
  // A short limit on the empty semaphore: ends by time-out.
  ui().run([&] { qmoThreadRunOnOSWait(signal, 5); });
  // A time below 0 other than -1 (no limit) leaves no time either: the wait ends with
  // nothing posted.
  for (const int32_t ms : {-2, -5, INT32_MIN}) {
    quillon::test::HandedTask wait = UIThread::post([&] { qmoThreadRunOnOSWait(signal, ms); });
    EXPECT_TRUE(wait.wait()) << ms;
  }
  // None of the waits leaves its semaphore published, and their time-outs record no error on the
  // UI thread.
  EXPECT_EQ(g_qmoThreadGlobals.runOnOS.wakeSemaphore.load(), nullptr);
  qmoDeviceThreadlessError left{};
  EXPECT_FALSE(qmoErrorTakeThreadless(&left));
  qmoThreadSemDestroy_platform(signal);
}

TEST_F(RunOnOS, TestWaitTakesASemaphoreHandle) {
  const qmoThreadHandle sem = locked([] { return qmoThreadSemCreate(1); });
  // The single count is there to take, so even a limit of 0 succeeds and leaves 0.
  EXPECT_EQ(qmoThreadRunOnOSWait_Test(sem, 0), QMO_SUCCESS);
  uint32_t value = 9;
  qmoThreadSemGetValue(sem, &value);
  EXPECT_EQ(value, 0u);
  // The handle after the only semaphore made here names none, so the call fails before it waits.
  EXPECT_EQ(qmoThreadRunOnOSWait_Test(sem + 1, 0), QMO_FAILURE);
  EXPECT_EQ(errorPriority(), 2u);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
}

// Many threads issue requests, synchronous and asynchronous, while the UI thread
// alternates between its run loop and waits on a signal that never comes.
constexpr int kStressThreads = 12;
// Each thread owns a block of 40 ids: thread 3 has 120 to 159, and 12 threads fill all 480 slots
// of gRuns.
constexpr int kStressRequests = 40;
std::atomic<int> gRuns[kStressThreads * kStressRequests];
// Returns its id, so a requester can tell its own answer from that of another thread.
W markRun(W id, W, W, W, W, W, W, W, W, W, W, W) noexcept {
  gRuns[id].fetch_add(1);
  return id;
}

TEST(RunOnOSStress, EveryRequestRunsExactlyOnce) {
  for (auto& r : gRuns) r = 0;
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FIBRE | QMO_MODULE_THREADCORE), QMO_SUCCESS);
  // Released for the length of the run, because creating and joining the threads below goes
  // through `locked`; taken again before the shutdown.
  qmoGlobalUnlock();
  std::atomic<bool> stop{false};
  std::thread ui([&] {
    // Makes this thread the UI thread, to which the requests are handed.
    RunLoop::main().bindToCurrentThread();
    _qmoThreadSem* never = qmoThreadSemCreate_platform(0);
    while (!stop.load()) {
      RunLoop::main().runOnce(1);
      // Never signalled, so it ends after 1 ms, and requests meet both ways of being served as
      // well as the change between them.
      qmoThreadRunOnOSWait(never, 1);
    }
    RunLoop::main().runOnce(0);
    qmoThreadSemDestroy_platform(never);
  });
  // The thread's first id arrives as a number in the pointer argument.
  const auto requester = [](void* base) noexcept -> uint64_t {
    const auto first = reinterpret_cast<uint64_t>(base);
    for (uint64_t i = 0; i < kStressRequests; ++i) {
      void* fn = reinterpret_cast<void*>(&markRun);
      // Every third request is asynchronous: i = 0, 3, ..., 39, which is 14 of 40. The other 26
      // compare the answer with their id.
      if (i % 3 == 0)
        qmoThreadRunOnOSAsync(fn, 1, first + i);
      else if (qmoThreadRunOnOS(fn, 1, first + i) != first + i)
        return 1;
    }
    // The last request may be asynchronous: one more synchronous one sees it served.
    qmoThreadRunOnOS(reinterpret_cast<void*>(&sumOfTwelve), 0);
    return 0;
  };
  std::vector<qmoThreadHandle> threads;
  for (int t = 0; t < kStressThreads; ++t)
    threads.push_back(locked([&] {
      return qmoThreadCreate(requester, reinterpret_cast<void*>(uint64_t(t) * kStressRequests), nullptr,
                             quillon::test::kBodyStack, nullptr);
    }));
  for (qmoThreadHandle t : threads) {
    // Starts at 1, so a join that gives no result counts as failed.
    uint64_t failed = 1;
    EXPECT_EQ(locked([&] { return qmoThreadJoin(t, &failed); }), QMO_SUCCESS);
    EXPECT_EQ(failed, 0u);
  }
  // Set only after all requesters are joined, since their synchronous calls need a UI thread that
  // still serves.
  stop = true;
  ui.join();
  // Drops what is still queued on the main run loop, so that it cannot run in a later test.
  RunLoop::main().discardPending();
  int wrong = 0;
  // Counts ids that did not run exactly once: 0 means a lost request, 2 a repeated one.
  for (auto& r : gRuns) wrong += r.load() != 1;
  EXPECT_EQ(wrong, 0);
  qmoGlobalLock();
  qmoThreadMainAppThreadDone();
  qmoDeviceTerminate(0xFFFFFFFFu);
}

TEST(RunOnOSWithoutThreadCore, RequestsRunInPlaceAndWaitsArePlain) {
  EXPECT_EQ(qmoThreadRunOnOS(addFn(), 2, W{2}, W{3}), 5u);
  EXPECT_TRUE(pthread_equal(gRanOn.load(), pthread_self()));
  // One count is ready, so the wait of up to 1000 ms takes it and returns without waiting.
  _qmoThreadSem* signal = qmoThreadSemCreate_platform(1);
  qmoThreadRunOnOSWait(signal, 1000);
  uint32_t count = 9;
  qmoThreadSemGetValue_platform(signal, &count);
  EXPECT_EQ(count, 0u);
  qmoThreadRunOnOSWait(signal, 1);  // times out
  // With no request pending the tick has nothing to report.
  EXPECT_EQ(qmoThreadRunOnOSTick(), 0);
  qmoThreadSemDestroy_platform(signal);
}

}  // namespace
