// The backlight request of an application thread is carried out by the UI thread,
// which owns the application object.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "core/device/device.h"
#include "core/thread/thread.h"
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
  RunLoop::main().post([&] {
    sawRequest = eventually([] { return g_qmoThreadGlobals.runOnOS.function.load() != nullptr; });
    restartsWhileRequested = app.idleTimerRestarts();
  });
  locked([] {
    qmoDeviceBacklightOn();
    return 0;
  });
  EXPECT_TRUE(sawRequest.load());
  EXPECT_EQ(restartsWhileRequested.load(), before);
  EXPECT_EQ(app.idleTimerRestarts(), before + 1);
  EXPECT_FALSE(app.isIdleTimerDisabled());
}

}  // namespace
}  // namespace quillon::test
