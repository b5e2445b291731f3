// ThreadCore and Callbacks started on the test's thread, which becomes the main
// application thread, with the thread extension registered so that its errors have a
// slot.
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/ext/ext.h"
#include "core/fibre/fibre.h"
#include "core/memory/memory.h"
#include "core/thread/thread.h"
#include "tests/support/locked_entry.h"
#include "tests/support/wait.h"

namespace quillon::test {

inline constexpr int32_t kBodyStack = 256 * 1024;

class ThreadCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);  // registrations live in the loader heap
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FIBRE | QMO_MODULE_THREADCORE | QMO_MODULE_EXT | QMO_MODULE_CALLBACKS),
              QMO_SUCCESS);
    ASSERT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_THREADCORE));
    ASSERT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_CALLBACKS));
    if (qmoExtLookup(qmoThreadExtHash()) == nullptr) {
      qmoExtRegisterDescribed(qmoThreadExtDescribe());
    }
    ASSERT_NE(qmoExtLookup(qmoThreadExtHash()), nullptr);
    qmoErrorEnable();
    qmoThreadGetError();
    // The loader releases the lock while the hosted program runs.
    qmoGlobalUnlock();
  }
  void TearDown() override {
    g_qmoDeviceGlobals.appRunning.store(0);  // a test may mark the program running
    qmoGlobalLock();
    qmoThreadMainAppThreadDone();
    qmoDeviceTerminate(0xFFFFFFFFu);
  }

 public:
  static qmoThreadHandle spawn(qmoThreadBody body, void* argument = nullptr, void* exitCallback = nullptr,
                               int32_t stack = kBodyStack, void* stackMemory = nullptr) {
    return locked([&] { return qmoThreadCreate(body, argument, exitCallback, stack, stackMemory); });
  }
  static qmoResult join(qmoThreadHandle thread, uint64_t* result = nullptr) {
    return locked([&] { return qmoThreadJoin(thread, result); });
  }
  static _qmoThread& record(qmoThreadHandle thread) { return g_qmoThreadGlobals.threads[thread - QMO_THREAD_HANDLE_BASE]; }
  static bool inUse(qmoThreadHandle thread) {
    return g_qmoThreadGlobals.threadInUse[thread - QMO_THREAD_HANDLE_BASE].load() != 0;
  }
  static int32_t error() { return qmoThreadGetError(); }
  static uint32_t errorPriority() { return qmoExtLookup(qmoThreadExtHash())->error.priority; }
};

}  // namespace quillon::test
