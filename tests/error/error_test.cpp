// Error recording per thread and per extension, module globals and the global lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "base/ny/ny.h"
#include "core/error/error.h"
#include "core/ext/ext.h"
#include "core/fibre/fibre.h"
#include "core/stackswitch/stackswitch.h"
#include "tests/support/runtime_fixture.h"

namespace {

using quillon::test::SeamSwap;
namespace seam = quillon::seam;

class Errors : public quillon::test::DeviceFixture {};

// The counter goes up with qmoErrorEnable and down with qmoErrorDisable, and a thread with runtime
// state records only while it is above zero.
TEST_F(Errors, RecordingFollowsTheCounter) {
  EXPECT_EQ(tls().errorRecording, 0);
  qmoErrorSet_internal(QMO_DEVICE_FILE, 4, 0);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_FILE), 0);

  qmoErrorEnable();
  qmoErrorSet_internal(QMO_DEVICE_FILE, 4, 2);
  EXPECT_EQ(tls().errors[QMO_DEVICE_FILE].priority, 2u);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_FILE), 4);

  // The counter may go below zero: from 1 the two disables lead to -1, and one enable brings it
  // back to 0 only, so the error 6 is not recorded.
  qmoErrorDisable();
  qmoErrorDisable();
  qmoErrorEnable();
  qmoErrorSet_internal(QMO_DEVICE_FILE, 6, 1);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_FILE), 0);
}

TEST_F(Errors, GetClearsPeekDoesNotAndLaterErrorsReplaceEarlierOnes) {
  qmoErrorEnable();
  qmoErrorSet_internal(QMO_DEVICE_SOCKET, 2, 2);
  // Priority does not rank errors: this one has priority 0 and still replaces the earlier one of
  // priority 2.
  qmoErrorSet_internal(QMO_DEVICE_SOCKET, 7, 0);
  const char* text = nullptr;
  EXPECT_EQ(qmoErrorPeek(QMO_DEVICE_SOCKET, &text), 7);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(qmoErrorPeek(QMO_DEVICE_SOCKET, nullptr), 7);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_SOCKET), 7);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_SOCKET), 0);
  // Taking the error clears its code only; the 0 is the priority that came with the second error.
  EXPECT_EQ(tls().errors[QMO_DEVICE_SOCKET].priority, 0u) << "the priority stays";
}

TEST_F(Errors, InternalCallsNeitherRecordNorOverwrite) {
  qmoErrorEnable();
  qmoErrorSet_internal(QMO_DEVICE_TIMER, 1, 1);
  qmoInternalCallBegin();
  EXPECT_EQ(tls().internalCallDepth, 1);
  // Set between begin and end, this error is dropped even though recording is on, so the caller
  // still finds the 1 from before.
  qmoErrorSet_internal(QMO_DEVICE_TIMER, 5, 1);
  qmoInternalCallEnd();
  EXPECT_EQ(tls().internalCallDepth, 0);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_TIMER), 1);
}

TEST_F(Errors, ErrorStringsAreEmpty) {
  for (uint32_t device : {0u, 1u, 25u, 26u, 0xDEADBEEFu}) EXPECT_STREQ(qmoErrorGetString(device), "");
}

TEST_F(Errors, ExtensionErrorsGoToTheRegistrySlot) {
  ASSERT_EQ(qmoExtInit(), QMO_SUCCESS);
  qmoExtRegister("qmoErrorTestExt", nullptr, 0, nullptr, nullptr, nullptr, 0);
  // An extension's errors are addressed by the hash of its name, passed where a module number
  // would go.
  const uint32_t kExt = qmoNameHash("qmoErrorTestExt");
  qmoExtInfo* ext = qmoExtLookup(kExt);
  ASSERT_NE(ext, nullptr);
  qmoErrorEnable();
  qmoErrorSet_internal(kExt, 1001, 2);
  EXPECT_EQ(ext->error.code, 1001u);
  EXPECT_EQ(ext->error.priority, 2u);
  qmoErrorSet_internal(kExt + 1, 1002, 2);  // not registered: nothing
  EXPECT_EQ(qmoErrorGet(kExt + 1), 0);
  EXPECT_EQ(qmoErrorGet(kExt), 1001);
  EXPECT_EQ(qmoErrorGet(kExt), 0);
  qmoExtTerminate();
}

// A plain std::thread has no runtime state, so its errors go to one process-wide slot that also
// notes which module they belong to.
TEST_F(Errors, ThreadsWithoutRuntimeStateShareOneSlot) {
  std::thread ui([] {
    EXPECT_EQ(qmoDeviceGetTLS(), nullptr);
    qmoErrorSet_internal(QMO_DEVICE_SURFACE, 6, 1);  // recorded whatever the counter
    EXPECT_EQ(g_qmoDeviceGlobals.threadlessError.device, uint32_t(QMO_DEVICE_SURFACE));
    // A getter for a different module answers 0 and leaves the slot as it is; the matching getter
    // on the next line still finds the 6.
    EXPECT_EQ(qmoErrorGet(QMO_DEVICE_FILE), 0);
    EXPECT_EQ(qmoErrorGet(QMO_DEVICE_SURFACE), 6);
    EXPECT_EQ(g_qmoDeviceGlobals.threadlessError.priority, 1u);
  });
  ui.join();
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_SURFACE), 0) << "a thread with state reads its own slot";
  // Every module alike: what one such thread recorded, another reads once, through that
  // module's getter only.
  for (uint32_t device = 0; device < QMO_DEVICE_MAX; ++device) {
    SCOPED_TRACE(device);
    // Joined before the reader starts, so the two never touch the shared slot at once, and the
    // error is seen to outlive the thread that recorded it.
    std::thread([device] { qmoErrorSet_internal(device, 5, 1); }).join();
    std::thread([device] {
      // The modulo wraps the last module round to 0, so each module has another one to ask by
      // mistake.
      EXPECT_EQ(qmoErrorGet((device + 1) % QMO_DEVICE_MAX), 0);
      EXPECT_EQ(qmoErrorGet(device), 5);
      EXPECT_EQ(qmoErrorGet(device), 0);
    }).join();
  }
}

TEST(ModuleGlobals, BlocksAreZeroFilledOncePerRegistration) {
  struct Block {
    int value;
  } block{7};
  // Freeing first makes sure number 29 counts as unregistered, whatever ran before; it also
  // zero-fills the block.
  qmoFreeGlobals(29, &block, sizeof block);
  EXPECT_EQ(block.value, 0);
  block.value = 7;
  qmoInitGlobals(29, &block, sizeof block);
  EXPECT_EQ(block.value, 0);
  block.value = 7;
  qmoInitGlobals(29, &block, sizeof block);
  EXPECT_EQ(block.value, 7) << "second registration keeps the state";
  // 61 modulo 32 is 29, which is already registered, so the block is not cleared.
  qmoInitGlobals(29 + 32, &block, sizeof block);
  EXPECT_EQ(block.value, 7) << "numbers act modulo 32";
  // Without arguments it forgets the registrations, so the next qmoInitGlobals zero-fills again.
  qmoFreeGlobals();
  qmoInitGlobals(29, &block, sizeof block);
  EXPECT_EQ(block.value, 0);
}

// Creates the lock on top of the device state and takes it down in reverse order. One test
// destroys the lock itself, so the destroy in TearDown must accept a lock that is already gone.
class GlobalLock : public quillon::test::DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    qmoGlobalLockCreate();
  }
  void TearDown() override {
    // Undoes the switch-off that one of the tests makes, which would otherwise stay for the tests
    // after it.
    qmoGlobalLockSwitchOff(false);
    qmoGlobalLockDestroy();
    DeviceFixture::TearDown();
  }
};

TEST_F(GlobalLock, ExcludesOtherThreads) {
  qmoGlobalLock();
  EXPECT_TRUE(qmoGlobalLockHeldByCaller());
  std::atomic<bool> entered{false};
  std::thread other([&] {
    qmoGlobalLock();
    entered = true;
    qmoGlobalUnlock();
  });
  // Gives the other thread time to reach the lock, where it has to wait until the release below.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered.load());
  EXPECT_EQ(qmoGlobalUnlock(), 0);
  other.join();
  EXPECT_TRUE(entered.load());
}

TEST_F(GlobalLock, ContendingThreadsEachGetItInTurn) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  // Deliberately a plain int: if two threads were ever inside together, increments could be lost
  // and the total would miss 4 * 2000 = 8000.
  int shared = 0;  // guarded by the global lock alone
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        qmoGlobalLock();
        EXPECT_TRUE(qmoGlobalLockHeldByCaller());
        ++shared;
        EXPECT_EQ(qmoGlobalUnlock(), 0);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared, kThreads * kRounds);
  EXPECT_FALSE(qmoGlobalLockHeldByCaller());
}

TEST_F(GlobalLock, SwitchedOffLockReturnsAtOnce) {
  qmoGlobalLockSwitchOff(true);
  qmoGlobalLock();
  qmoGlobalLock();  // would deadlock a real non-recursive lock
  // A result of 0 does not prove that a lock was held: a switched-off lock gives it too, as does
  // one that was not created.
  EXPECT_EQ(qmoGlobalUnlock(), 0);
  EXPECT_FALSE(qmoGlobalLockHeldByCaller());
}

TEST_F(GlobalLock, IsReleasedBeforeItIsDestroyed) {
  qmoGlobalLock();
  qmoGlobalLockDestroy();  // held by the caller: released first
  EXPECT_FALSE(qmoGlobalLockHeldByCaller());
  qmoGlobalLock();  // not created: returns at once
  EXPECT_EQ(qmoGlobalUnlock(), 0);
}

// The cancellation check of a locking call is covered with the thread core's tests.
TEST_F(GlobalLock, ThunkBracketsTakeTheLockAndExportedOnesNever) {
  // Only the address matters: it stands for the called function and is compared with the thread's
  // currentFunction.
  int function = 0;

  // The first argument asks for the lock. The internal bracket takes it when the argument is 1,
  // and the matching Done call must get the same value to release it.
  qmoDeviceLoaderCallStart_internal(1, &function);
  EXPECT_TRUE(qmoGlobalLockHeldByCaller());
  EXPECT_EQ(tls().currentFunction, &function);
  qmoDeviceLoaderCallDone_internal(1);
  EXPECT_FALSE(qmoGlobalLockHeldByCaller());
  EXPECT_EQ(tls().currentFunction, nullptr);

  qmoDeviceLoaderCallStart_internal(0, &function);
  EXPECT_FALSE(qmoGlobalLockHeldByCaller());
  qmoDeviceLoaderCallDone_internal(0);

  // The exported bracket notes the current function as well, but leaves the lock alone even when
  // passed 1.
  qmoDeviceLoaderCallStart(1, &function);
  EXPECT_FALSE(qmoGlobalLockHeldByCaller());
  EXPECT_EQ(tls().currentFunction, &function);
  qmoDeviceLoaderCallDone(1);
  EXPECT_EQ(tls().currentFunction, nullptr);
  EXPECT_EQ(qmoGlobalUnlock(), 1) << "a lock the caller does not hold is not released";

  qmoGlobalLock();
  // A callback runs without the lock: the start bracket releases what the caller holds, and the
  // done bracket takes it again before control returns.
  qmoDeviceCallbackStart();
  EXPECT_FALSE(qmoGlobalLockHeldByCaller());
  qmoDeviceCallbackDone();
  EXPECT_TRUE(qmoGlobalLockHeldByCaller());
  qmoGlobalUnlock();
}

TEST_F(GlobalLock, ThreadsWithStackSwitchingOffBypassTheBrackets) {
  ASSERT_EQ(qmoFibreInit(), QMO_SUCCESS);
  int marker = 0;
  // With switching disabled in this way the mode reads 2, and the brackets below do nothing: no
  // lock is taken although 1 is passed, and no current function is noted. The Done call therefore
  // has to cope with a lock that was never taken.
  qmoStackSwitchDisable(&marker);
  ASSERT_EQ(qmoStackSwitchIsDisabled(), 2);
  int function = 0;
  qmoDeviceLoaderCallStart_internal(1, &function);
  EXPECT_FALSE(qmoGlobalLockHeldByCaller());
  EXPECT_EQ(tls().currentFunction, nullptr);
  qmoDeviceLoaderCallDone_internal(1);
  qmoStackSwitchDisable(nullptr);
  qmoFibreTerminate();
}

}  // namespace
