// The base modules started on the test's thread over a small native screen; each
// fixture or test starts the surface module itself when it is ready for it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/surface/surface.h"
#include "platform/view/view.h"

namespace quillon::test {

inline constexpr uint32_t kNativeW = 64, kNativeH = 96;

class SurfaceFixture : public ::testing::Test {
 protected:
  void startBase(uint32_t moreModules = 0) {
    platform::UIScreen::mainScreen().configure(kNativeW, kNativeH, 1, 1);
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInit(moreModules | QMO_MODULE_ERROR | QMO_MODULE_CONFIG | QMO_MODULE_DEBUG), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInitTLS(), QMO_SUCCESS);
    qmoErrorEnable();
  }
  void TearDown() override {
    qmoDeviceTermTLS();
    qmoDeviceTerminate(0xFFFFFFFFu);
    qmoMemoryFailNextOSAllocations(0);
    qmoMemoryClearOutOfMemory();
    qmoMemoryFinalise();
    platform::UIScreen::mainScreen().configure(375, 667, 2, 2);
  }
  static qmoSurfaceGlobals& g() { return g_qmoSurfaceGlobals; }
};

}  // namespace quillon::test
