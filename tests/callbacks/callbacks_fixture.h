// ThreadCore and Callbacks started on the test's thread (the main application thread),
// the loader heap ready and the application marked running.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

#include "core/callbacks/callbacks.h"
#include "core/memory/memory.h"
#include "core/thread/thread_platform.h"
#include "tests/thread/threadcore_fixture.h"

namespace quillon::test {

class CallbacksTest : public ThreadCoreTest {
 protected:
  void SetUp() override {
    ThreadCoreTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS), QMO_SUCCESS);
    ASSERT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_CALLBACKS));
    g_qmoDeviceGlobals.appRunning.store(1);
  }
  void TearDown() override {
    g_qmoDeviceGlobals.appRunning.store(0);
    ThreadCoreTest::TearDown();
  }

 public:
  static _qmoThread* self() { return qmoThreadGetCurrent_internal(); }
  // The queued copies in order, read under the queue lock.
  static std::vector<qmoEvent*> queued() {
    std::vector<qmoEvent*> copies;
    qmoThreadLockAcquire_platform(g_qmoCallbacksGlobals.queueLock, -1);
    for (qmoEvent* e = g_qmoCallbacksGlobals.queueHead; e != nullptr; e = e->next) copies.push_back(e);
    qmoThreadLockRelease_platform(g_qmoCallbacksGlobals.queueLock);
    return copies;
  }
  static void dispatch() {
    locked([] {
      qmoCallbacksDispatch();
      return 0;
    });
  }
  static std::pair<int32_t, uint32_t> takeError(uint32_t device) {
    const uint32_t priority = qmoDeviceGetTLS()->errors[device].priority;
    const int32_t code = qmoErrorGet(device);
    return {code, code != 0 ? priority : 0u};
  }
};

// A completion that counts its runs in the atomic its completion data points at.
inline void countCompletion(uint32_t, int32_t, void*, void*, int32_t zero, void* data) noexcept {
  EXPECT_EQ(zero, 0);
  static_cast<std::atomic<int>*>(data)->fetch_add(1);
}

}  // namespace quillon::test
