// The Timer module started under virtual time on a thread with a device block, with
// error recording on and the timers that fire logged in order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/timer/timer.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

namespace quillon::test {

// The tags (user data) of the timers fired on this thread, in firing order.
inline thread_local std::vector<std::string> tFired;

inline int32_t logFired(void* systemData, void* userData) {
  tFired.push_back(systemData == nullptr ? static_cast<const char*>(userData) : "system data was not null");
  return 0;
}

// For timers whose user data is no tag.
inline int32_t countFired(void*, void*) {
  tFired.push_back("#");
  return 0;
}

class TimerFixture : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_TIMER), QMO_SUCCESS);
    ASSERT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_TIMER));
    qmoErrorEnable();
    tFired.clear();
  }
  void TearDown() override {
    g_qmoDeviceGlobals.appRunning.store(0);  // a test may mark the program running
    qmoErrorDisable();
    DeviceFixture::TearDown();
  }

  static uint64_t now() { return qmoTimerGetMs_internal(); }
  static void tick() { qmoTimerTick(now()); }
  static int32_t timeToNext() { return qmoTimerGetTimeToNextActivation(uint32_t(now())); }
  static qmoTimerTLS& table() { return *qmoTimerGetTLS(); }

  VirtualTime time_;
};

}  // namespace quillon::test
