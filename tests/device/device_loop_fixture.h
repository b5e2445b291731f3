// The device loop's test bed: ThreadCore with the callbacks and timers, the test's
// thread as the main application thread, the application running.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/callbacks/callbacks.h"
#include "core/device/device.h"
#include "core/timer/timer.h"
#include "platform/clock/clock.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"
#include "tests/thread/threadcore_fixture.h"

namespace quillon::test {

// Counts the calls of a callback and keeps the time of the last one.
struct CallCount {
  std::atomic<int> calls{0};
  std::atomic<uint64_t> at{0};
  static int32_t callback(void*, void* user) noexcept {
    auto* self = static_cast<CallCount*>(user);
    self->at.store(qmoTimerGetMs_internal());
    self->calls.fetch_add(1);
    return 0;
  }
};

class DeviceLoopTest : public ThreadCoreTest {
 protected:
  static constexpr uint32_t kModules =
      QMO_MODULE_FIBRE | QMO_MODULE_THREADCORE | QMO_MODULE_EXT | QMO_MODULE_CALLBACKS | QMO_MODULE_TIMER;

  void SetUp() override {
    ASSERT_EQ(qmoDeviceInit(kModules), QMO_SUCCESS);
    ThreadCoreTest::SetUp();
    ASSERT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_CALLBACKS));
    ASSERT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_TIMER));
    g_qmoDeviceGlobals.appRunning.store(1);
    g_qmoDeviceGlobals.appState.store(QMO_APP_RUNNING);
    // Start every test well away from the last full yield of an earlier one.
    locked([] { return qmoDeviceYield(0); });
  }
  void TearDown() override {
    g_qmoDeviceGlobals.quitRequested.store(0);
    g_qmoDeviceGlobals.appRunning.store(0);
    ThreadCoreTest::TearDown();
  }

 public:
  // Also for the bodies of the test's application threads.
  static uint64_t yield(int32_t ms) { return locked([&] { return qmoDeviceYield(ms); }); }
  // Yields until `arrived()` holds, for an event another thread raises: one yield
  // promises nothing, as the yield may end for another notice before the event is
  // queued. Each yield ends at an event or after a few milliseconds of real time;
  // under virtual time, which the test may hold still, a yield of 0 and a real-time
  // pause take its place. A wait that gives up fails the test.
  template <class P>
  static bool yieldUntil(P&& arrived, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return waitUntil(
        arrived,
        [] {
          constexpr uint32_t kYieldMs = 10;
          if (platform::clockIsVirtual()) {
            yield(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(kYieldMs));
          } else {
            locked([] {
              qmoDeviceYieldUntilEvent(kYieldMs);
              return 0;
            });
          }
        },
        file, line);
  }

 protected:
  // Waits until `thread` sleeps in a wait step of a yield: it marks itself suspended
  // there, after its yield has cleared its un-yield flag.
  static bool sleepsInAWaitStep(const _qmoThread* thread, const char* file = __builtin_FILE(),
                                int line = __builtin_LINE()) {
    return eventually([thread] { return thread->suspended.load() != 0; }, file, line);
  }
  static qmoResult registerDevice(int32_t id, CallCount& count) {
    return locked([&] { return qmoDeviceRegister(id, &CallCount::callback, &count); });
  }
  // An event of a module no other test uses: video (device 8), id 0.
  static qmoResult registerVideo(CallCount& count) {
    return locked([&] { return qmoCallbacksRegister(QMO_DEVICE_VIDEO, 3, 0, &CallCount::callback, &count, 0); });
  }
  static qmoResult enqueue(uint32_t device, int32_t id) {
    return qmoCallbacksEnqueue(device, id, nullptr, 0, nullptr, 0, nullptr, nullptr);
  }
};

}  // namespace quillon::test
