// The splash screens over real modules: configuration, files, a surface of the size a
// test asks for, and the video module that shows the images. JPEG files are written
// at test time into a folder of the test's own and named by raw:// paths.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "core/surface/surface.h"
#include "display/splash/splash.h"
#include "media/video/video.h"
#include "platform/view/view.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"
#include "tests/video/jpeg_fixture.h"

namespace quillon::test {

// Counts how often it was told.
struct CountingObserver final : qmoSplashProgress {
  void OnSplashFinished() noexcept override { ++told; }
  std::atomic<int> told{0};
};

class SplashFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS | QMO_MODULE_ERROR | QMO_MODULE_CONFIG | QMO_MODULE_DEBUG |
                            QMO_MODULE_FILE | QMO_MODULE_TIMER),
              QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInitTLS(), QMO_SUCCESS);
    g_qmoDeviceGlobals.quitRequested.store(0);
    char dir[] = "/tmp/quillon-splash-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    folder = dir;
    keyboardUpdates.store(0);
    seam::qmoKeyboardUpdate.replace([]() noexcept { ++keyboardUpdates; });
  }
  void TearDown() override {
    seam::qmoKeyboardUpdate.reset();
    EXPECT_EQ(GetSplashManager().count(), 0u) << "a test leaves the splash list empty";
    g_qmoDeviceGlobals.quitRequested.store(0);
    qmoDeviceTermTLS();
    qmoDeviceTerminate(0xFFFFFFFFu);
    std::filesystem::remove_all(folder);
  }

  // Starts the surface (and video) modules on a screen of width by height; with a
  // pixel type, the application surface gets pixels of the test's own, exactly
  // pitch * height bytes.
  void startSurface(uint32_t width, uint32_t height, qmoSurfacePixelType type = 0, uint8_t fill = 0) {
    qmoDeviceTerminate(QMO_MODULE_SURFACE | QMO_MODULE_VIDEO);
    platform::UIScreen::mainScreen().configure(width, height, 1, 1);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SURFACE | QMO_MODULE_VIDEO), QMO_SUCCESS);
    ASSERT_EQ(uint32_t(qmoSurfaceGetInt(0)), width);
    ASSERT_EQ(uint32_t(qmoSurfaceGetInt(1)), height);
    if (type != 0) {
      pixels.assign(size_t(width) * qmoSurfaceBytesPerPixel(type) * height, fill);
      ASSERT_EQ(qmoSurfaceSetup(type, 0, pixels.data(), QMO_SURFACE_BLIT_NATIVE), QMO_SUCCESS);
    }
  }
  // Writes bytes to a file of the test's folder; its raw:// path.
  std::string put(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return "raw://" + path;
  }
  static void set(const char* key, const std::string& value) {
    ASSERT_EQ(qmoConfigSetString("QMO", key, value.c_str(), 1), QMO_SUCCESS);
  }
  // The colour at (x, y) of the test's own surface pixels.
  void colourAt(uint32_t x, uint32_t y, uint8_t* r, uint8_t* g, uint8_t* b) const {
    quillon::test::surfaceColourAt(pixels.data(), x, y, r, g, b);
  }
  // Whether (x, y) shows the colour, within the rounding of the pixel type and JPEG.
  ::testing::AssertionResult showsColour(uint32_t x, uint32_t y, Rgb want) const {
    uint8_t r, g, b;
    colourAt(x, y, &r, &g, &b);
    if (std::abs(r - want.r) <= 12 && std::abs(g - want.g) <= 12 && std::abs(b - want.b) <= 12)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << int(r) << "," << int(g) << ","
                                         << int(b);
  }

  static inline std::atomic<int> keyboardUpdates{0};
  std::string folder;
  std::vector<uint8_t> pixels;
};

}  // namespace quillon::test
