// The display scale factor, the screen size in pixels and the screen snapshot.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/config/config.h"
#include "core/config/config_platform.h"
#include "core/device/device_platform.h"
#include "display/views/views.h"
#include "tests/support/runtime_fixture.h"
#include "tests/views/views_fixture.h"

namespace {

using quillon::test::ConfigSettings;
namespace pf = quillon::platform;

// One setting on one screen, with the factor that must come out.
struct ScaleCase {
  const char* setting;  // IOSDispScaleFactor, null when absent
  double scale;
  double nativeScale;
  double factor;
};

TEST(ScaleFactor, SettingChoosesTheFactorAndTheScreenSizeInPixels) {
  // An absent setting or "native" takes the native scale, or the plain scale when the native one
  // is 0. "auto" takes the plain scale, and case does not matter. A number is a percentage: "150"
  // gives 1.5, and "250x" is read up to the x as 2.5. Numbers below 100 and words such as "big"
  // fall back to the plain scale, so "99" on a scale of 3 gives 3.
  const ScaleCase cases[] = {
      {nullptr, 2, 3, 3},      {"native", 2, 3, 3},  {"NaTiVe", 2, 2.61, 2.61}, {"native", 2, 0, 2},
      {"AUTO", 2, 3, 2},       {"auto", 1, 2, 1},    {"150", 2, 3, 1.5},        {"100", 2, 3, 1.0},
      {"1000", 1, 1, 10},      {" 200", 1, 1, 2},    {"250x", 1, 1, 2.5},       {"99", 3, 3, 3},
      {"75", 2, 3, 2},         {"0", 2, 3, 2},       {"-200", 2, 3, 2},         {"big", 2, 3, 2},
      {"", 2, 3, 2},           {"-1", 2, 3, 2},      {"-2147483648", 2, 3, 2},  {"101", 1, 1, 1.01},
  };
  for (const ScaleCase& c : cases) {
    ConfigSettings settings;
    if (c.setting != nullptr) settings.set("IOSDispScaleFactor", c.setting);
    pf::UIScreen::mainScreen().configure(320, 568, c.scale, c.nativeScale);
    // -1 is no possible size, so an output that was never written would show up.
    int32_t w = -1, h = -1;
    // Has to come before the factor is checked, because this call works it out again from the
    // setting and the screen.
    const int32_t area = qmoConfigGetScreenSize_platform(&w, &h);
    const std::string label = c.setting != nullptr ? c.setting : "<absent>";
    EXPECT_DOUBLE_EQ(qmoDeviceGetDisplayScaleFactor(), c.factor) << label;
    // The fraction is cut off, not rounded: 320 * 2.61 = 835.2 gives 835.
    EXPECT_EQ(w, int32_t(320 * c.factor)) << label;
    EXPECT_EQ(h, int32_t(568 * c.factor)) << label;
    EXPECT_EQ(area, w * h) << label;
  }
  // The screen object is shared by the whole process, so it goes back to the size that
  // ViewsFixture::TearDown also restores.
  pf::UIScreen::mainScreen().configure(375, 667, 2, 2);
}

// The flag is process-wide and never cleared: each check runs in a child process.
void scaledFlagChild() {
  ConfigSettings settings{{"IOSDispScaleFactor", "100"}};
  pf::UIScreen::mainScreen().configure(320, 480, 2, 2);
  int32_t w = 0, h = 0;
  qmoConfigGetScreenSize_platform(&w, &h);
  // A factor of exactly 1 does not count as scaled. Each failing step has its own exit code, 1 to
  // 3.
  if (qmoDeviceIsDisplayScaled() != 0) std::_Exit(1);
  settings.set("IOSDispScaleFactor", "101");
  qmoConfigGetScreenSize_platform(&w, &h);
  // 101 gives a factor of 1.01, and 320 * 1.01 = 323.2 is cut to 323.
  if (qmoDeviceIsDisplayScaled() != 1 || w != 323) std::_Exit(2);
  settings.set("IOSDispScaleFactor", "100");
  qmoConfigGetScreenSize_platform(&w, &h);
  // The factor is back at 1.0, yet the flag must still be 1.
  std::_Exit(qmoDeviceIsDisplayScaled() == 1 && qmoDeviceGetDisplayScaleFactor() == 1.0 ? 0 : 3);
}

// GoogleTest runs suites whose names end in DeathTest before the others, so the child does not
// inherit a flag or factor set by the ordinary tests.
TEST(ScaleFactorDeathTest, ScaledFlagIsSetAboveOneAndNeverCleared) {
  EXPECT_EXIT(scaledFlagChild(), ::testing::ExitedWithCode(0), "");
}

// The factor is 0 until the configuration is read.
TEST(ScaleFactorDeathTest, FactorIsZeroBeforeTheConfigurationIsRead) {
  EXPECT_EXIT(std::_Exit(qmoDeviceGetDisplayScaleFactor() == 0.0 && qmoDeviceIsDisplayScaled() == 0 ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

class ScreenSnapshotTest : public quillon::test::ViewsFixture {};

// The loader thread reads the size while the UI thread turns the interface: it sees
// one whole size or the other, never a mix.
TEST_F(ScreenSnapshotTest, LoaderThreadReadsWholeSizesWhileTheInterfaceTurns) {
  ConfigSettings settings{{"IOSDispScaleFactor", "200"}};
  // The shell is complete before the thread starts, so the first read already finds one of the two
  // expected sizes.
  buildShell();
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, torn{0};
  std::thread loader([&] {
    while (!stop.load()) {
      int32_t w = 0, h = 0;
      qmoConfigGetScreenSize_platform(&w, &h);
      // A mixed read would be, for example, 640 x 640: the width of one orientation with the
      // height of the other.
      if (!((w == 640 && h == 1136) || (w == 1136 && h == 640))) torn.fetch_add(1);
      reads.fetch_add(1);
    }
  });
  // Makes at least 20 turns and goes on until the loader has read once; otherwise a thread that
  // starts late could leave nothing checked.
  for (int i = 0; i < 20 || reads.load() == 0; ++i) {
    pf::UIDevice::currentDevice().changeOrientation(i % 2 == 0 ? pf::kOrientationLandscapeRight
                                                                : pf::kOrientationPortrait);
    drain();
    std::this_thread::yield();
  }
  // The thread leaves its loop only on this flag, so join would wait forever without it.
  stop.store(true);
  loader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
