// The backlight request of an application thread is carried out by the UI thread,
// which owns the application object.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "core/device/device.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"
#include "platform/app/app.h"
#include "platform/runloop/runloop.h"
#include "tests/support/ui_thread.h"
#include "tests/thread/threadcore_fixture.h"

namespace quillon::test {
namespace {

using platform::RunLoop;

class DeviceBacklightTest : public ThreadCoreTest {
 protected:
  void SetUp() override {
    platform::UIApplication::sharedApplication().resetForTest();
    ui_.emplace();
    ThreadCoreTest::SetUp();
  }
  void TearDown() override {
    ThreadCoreTest::TearDown();
    ui_.reset();
    platform::UIApplication::sharedApplication().resetForTest();
  }

 private:
  std::optional<UIThread> ui_;
};

TEST_F(DeviceBacklightTest, TheIdleCountdownRestartsOnTheUIThread) {
  platform::UIApplication& app = platform::UIApplication::sharedApplication();
  const uint32_t before = app.idleTimerRestarts();
  // The UI thread looks first, once the request is waiting for it: the caller has not
  // touched the application itself.
  std::atomic<bool> sawRequest{false};
  std::atomic<uint32_t> restartsWhileRequested{0};
  HandedTask look = UIThread::post([&] {
    sawRequest = eventually([] { return g_qmoThreadGlobals.runOnOS.function.load() != nullptr; });
    restartsWhileRequested = app.idleTimerRestarts();
  });
  locked([] {
    qmoDeviceBacklightOn();
    return 0;
  });
  EXPECT_TRUE(look.wait());
  EXPECT_TRUE(sawRequest.load());
  EXPECT_EQ(restartsWhileRequested.load(), before);
  EXPECT_EQ(app.idleTimerRestarts(), before + 1);
  EXPECT_FALSE(app.isIdleTimerDisabled());
}

std::atomic<int> gSignals{0};
void countSignal() noexcept {
  gSignals.fetch_add(1);
  RunLoop::main().post([] { qmoThreadRunOnOSTick(); });
}

int32_t onNetwork(void*, void*) noexcept { return 0; }

// A watch the program leaves running is stopped at teardown by the UI thread, while
// ThreadCore can still hand the stop over to it.
class NetworkWatchTeardown : public DeviceBacklightTest {
 protected:
  void TearDown() override {
    gSignals.store(0);
    qmoThreadRunOnOSSetSignal_platform(&countSignal);
    DeviceBacklightTest::TearDown();
    qmoThreadRunOnOSSetSignal_platform(nullptr);
    EXPECT_EQ(gSignals.load(), 1) << "the stop went to the UI thread";
  }
};

TEST_F(NetworkWatchTeardown, TheWatchLeftRunningStopsOnTheUIThread) {
  ASSERT_EQ(locked([] { return qmoDeviceRegister(24, &onNetwork, nullptr); }), QMO_SUCCESS);
  EXPECT_EQ(g_qmoDeviceGlobals.networkOnlineCount, 1);
}

}  // namespace
}  // namespace quillon::test
