// The sensor modules over the device loop's test bed (the test's thread is the main
// application thread) with a UI thread serving the run-on-OS requests and running the
// stand-in's feeds; the test moves samples through and waits for the UI loop to run them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "core/surface/surface.h"
#include "platform/script/script.h"
#include "platform/sensors/sensors.h"
#include "tests/device/device_loop_fixture.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/ui_thread.h"

namespace quillon::test {

class SensorsTest : public DeviceLoopTest {
 protected:
  void SetUp() override {
    DeviceLoopTest::SetUp();
    platform::sensorsReset();
    ui_ = std::make_unique<UIThread>();
  }
  void TearDown() override {
    ui_.reset();
    userOrientation(0);
    config_.reset();
    platform::sensorsReset();
    DeviceLoopTest::TearDown();
  }
  void settings(std::initializer_list<ConfigSettings::Setting> s) {
    config_.reset();
    config_ = std::make_unique<ConfigSettings>(s);
  }
  // The surface's rotation, which the user orientation follows.
  static void userOrientation(uint32_t o) {
    g_qmoSurfaceGlobals.rotation = o;
    g_qmoSurfaceGlobals.blitDirection = o;
  }
  // Waits until the UI loop has run what was fed to it.
  static void sync() { ASSERT_TRUE(platform::inputSync(20000)); }

  std::unique_ptr<ConfigSettings> config_;
  std::unique_ptr<UIThread> ui_;
};

}  // namespace quillon::test
