// The video module started with the modules it uses: callbacks, errors, files (memory
// files) and a surface of the size asked for.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/callbacks/callbacks.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/file/file.h"
#include "core/memory/memory.h"
#include "core/surface/surface.h"
#include "media/video/video.h"
#include "platform/view/view.h"
#include "tests/support/runtime_fixture.h"
#include "tests/video/jpeg_fixture.h"

namespace quillon::test {

class VideoFixture : public ::testing::Test {
 protected:
  static constexpr uint32_t kScreenW = 64, kScreenH = 48;

  void SetUp() override {
    platform::UIScreen::mainScreen().configure(kScreenW, kScreenH, 1, 1);
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS | QMO_MODULE_ERROR | QMO_MODULE_CONFIG | QMO_MODULE_DEBUG |
                            QMO_MODULE_FILE),
              QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInitTLS(), QMO_SUCCESS);
    qmoErrorEnable();
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SURFACE | QMO_MODULE_VIDEO), QMO_SUCCESS);
    ASSERT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_VIDEO));
    g_qmoDeviceGlobals.appRunning.store(1);  // events need a running program
    stops = 0;
    ASSERT_EQ(qmoCallbacksRegisterInternal(QMO_DEVICE_VIDEO, QMO_VIDEO_CALLBACK_MAX, QMO_VIDEO_CALLBACK_STOPPED,
                                           &countStop, nullptr, 0),
              QMO_SUCCESS);
  }
  void TearDown() override {
    qmoCallbacksUnRegister(QMO_DEVICE_VIDEO, QMO_VIDEO_CALLBACK_MAX, QMO_VIDEO_CALLBACK_STOPPED, &countStop, nullptr);
    g_qmoDeviceGlobals.appRunning.store(0);
    qmoDeviceTermTLS();
    qmoDeviceTerminate(0xFFFFFFFFu);
  }

  // Gives the application surface pixels of the test's own, exactly pitch * height bytes.
  void useSurface(qmoSurfacePixelType type, uint8_t fill) {
    pixels.assign(size_t(kScreenW) * qmoSurfaceBytesPerPixel(type) * kScreenH, fill);
    ASSERT_EQ(qmoSurfaceSetup(type, 0, pixels.data(), QMO_SURFACE_BLIT_NATIVE), QMO_SUCCESS);
  }
  // The colour at (x, y) of the application surface.
  void colourAt(uint32_t x, uint32_t y, uint8_t* r, uint8_t* g, uint8_t* b) const {
    quillon::test::surfaceColourAt(pixels.data(), x, y, r, g, b);
  }

  static int32_t countStop(void*, void*) {
    ++stops;
    return 0;
  }
  static inline int stops = 0;
  std::vector<uint8_t> pixels;
};

}  // namespace quillon::test
