// The layout pass, the splash redraw, the OS orientation report and the layer set-up.
#include <gtest/gtest.h>

#include <vector>

#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/config/config_platform.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/loader/loader.h"
#include "core/loader/loader_platform.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "core/surface/surface.h"
#include "core/surface/surface_platform.h"
#include "display/splash/splash.h"
#include "display/views/views.h"
#include "tests/support/runtime_fixture.h"
#include "tests/views/views_fixture.h"

namespace {

using quillon::test::ConfigSettings;
using quillon::test::SeamSwap;
namespace pf = quillon::platform;
using quillon::test::ViewsShell;
namespace seam = quillon::seam;
namespace views = quillon::views;

// Global because the callback is a plain function with no access to the fixture. SetUp empties it,
// and tests clear it again before a step whose events they count.
std::vector<int32_t> gEvents;  // device * 1000 + callback id
int gSplashRedraws = 0;

// The runtime's own registration of the orientation event: this UI thread has no
// thread record, so a notify calls it directly.
int32_t recordOrientationEvent(void* data, void*) {
  // SetUp registers this callback with a null user pointer, so null has to come back.
  EXPECT_EQ(data, nullptr);
  // With device id 200 this stores 200 * 1000 + 100 = 200100, the value the tests compare against.
  gEvents.push_back(QMO_DEVICE_APP_EVENTS * 1000 + 100);
  return 0;
}

class LayoutTest : public quillon::test::ViewsFixture {
 protected:
  void SetUp() override {
    ViewsFixture::SetUp();
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);  // registrations live on the loader heap
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS), QMO_SUCCESS);
    ASSERT_EQ(qmoCallbacksRegisterInternal(QMO_DEVICE_APP_EVENTS, 114, 100, &recordOrientationEvent, nullptr, 0),
              QMO_SUCCESS);
    // These globals outlive the fixture object, so what an earlier test recorded has to be dropped
    // here.
    gEvents.clear();
    gSplashRedraws = 0;
    clearPending();
  }
  // The views and their delegate go first. Only then is the runtime that SetUp started ended, with
  // all 32 module bits set.
  void TearDown() override {
    ViewsFixture::TearDown();
    qmoDeviceTerminate(0xFFFFFFFFu);
  }
  // Resets the pending size so that a later check can succeed only if a new layout pass has filled
  // it in again.
  static void clearPending() {
    g_qmoSurfaceGlobals.pendingFlag = 0;
    g_qmoSurfaceGlobals.pendingWidth = g_qmoSurfaceGlobals.pendingHeight = 0;
    g_qmoSurfaceGlobals.unYieldCounter.store(0);
  }
  // EXPECT_EQ does not stop the test: when the flag is not 1 the failure is recorded and the
  // stored size is returned all the same.
  static std::pair<uint32_t, uint32_t> pending() {
    EXPECT_EQ(g_qmoSurfaceGlobals.pendingFlag, 1);
    return {g_qmoSurfaceGlobals.pendingWidth, g_qmoSurfaceGlobals.pendingHeight};
  }
};

TEST_F(LayoutTest, EveryLayoutPassReportsThePixelSizeAndTheOrientation) {
  ConfigSettings settings{{"IOSDispScaleFactor", "200"}};
  int32_t w = 0, h = 0;
  // Asking for the size also refreshes the scale factor, which is 0 until the configuration is
  // read. The setting 200 means factor 2, so the fixture's 320 x 568 points become 640 x 1136
  // pixels.
  qmoConfigGetScreenSize_platform(&w, &h);
  ASSERT_EQ(std::make_pair(w, h), std::make_pair(640, 1136));

  // buildShell drains the run loop, so the first layout pass has already happened when it returns.
  ViewsShell& s = buildShell();
  EXPECT_EQ(pending(), std::make_pair(640u, 1136u));
  EXPECT_EQ(gEvents, std::vector<int32_t>{200100});
  EXPECT_EQ(g_qmoSurfaceGlobals.unYieldCounter.load(), 3);
  EXPECT_GT(s.pendingResizes, 0);
  EXPECT_EQ(pf::UIApplication::sharedApplication().statusBarOrientation(), pf::kOrientationPortrait);

  struct Turn {
    int32_t orientation;
    uint32_t width, height;
  };
  // Each turn changes the size: the stand-in lays out only views whose size changed.
  const Turn turns[] = {{pf::kOrientationLandscapeLeft, 1136, 640},
                        {pf::kOrientationPortraitUpsideDown, 640, 1136},
                        {pf::kOrientationLandscapeRight, 1136, 640}};
  for (const Turn& t : turns) {
    // Cleared on every turn so that exactly one event and one pending size must come from this
    // turn alone.
    gEvents.clear();
    clearPending();
    pf::UIDevice::currentDevice().changeOrientation(t.orientation);
    drain();
    EXPECT_EQ(pending(), std::make_pair(t.width, t.height)) << t.orientation;
    EXPECT_EQ(gEvents, std::vector<int32_t>{200100}) << t.orientation;
    EXPECT_EQ(s.applied.back(), t.orientation);
    EXPECT_EQ(pf::UIApplication::sharedApplication().statusBarOrientation(), t.orientation);
    // The main view has no explicit resize here. It follows the root view through the flexible
    // width and height mask set in ViewsShell::build.
    EXPECT_EQ(s.top->frame().size, s.main->frame().size);
    qmoConfigGetScreenSize_platform(&w, &h);  // the loader's view follows the root view
    EXPECT_EQ(std::make_pair(uint32_t(w), uint32_t(h)), std::make_pair(t.width, t.height));
  }

  // A pass with nothing changed still reports.
  gEvents.clear();
  s.main->setNeedsLayout();
  drain();
  EXPECT_EQ(gEvents, std::vector<int32_t>{200100});
}

// A splash that counts its draws and is finished at once.
struct CountingSplash final : qmoISplashScreen {
  CountingSplash() noexcept : qmoISplashScreen(0) {}
  void show_impl() noexcept override { ++gSplashRedraws; }
  // Being complete from the start lets the wait in qmoLoadingFinished end after a single draw. A
  // splash that never completed would have no such end.
  bool isCompleted() noexcept override { return true; }
};

TEST_F(LayoutTest, SplashIsRedrawnUntilAllAreShown) {
  GetSplashManager().add(new CountingSplash);  // drawn as it is added
  // Adding the splash has already drawn it once, so the count restarts here to leave only later
  // draws.
  gSplashRedraws = 0;
  ViewsShell& s = buildShell();
  // The shell starts with splashesShown true, so the layout passes during the build ask for no
  // redraw.
  EXPECT_EQ(gSplashRedraws, 0);
  // From here the delegate reports splashes still to come, which makes the next layout pass
  // request a redraw.
  s.splashesShown = false;
  s.main->setNeedsLayout();
  drain();
  EXPECT_EQ(gSplashRedraws, 0) << "the layout pass only asks; the loader draws";
  qmoLoadingFinished();  // the loader's wait draws it, then the list runs out
  EXPECT_EQ(gSplashRedraws, 1);
  EXPECT_EQ(GetSplashManager().count(), 0u);
}

TEST_F(LayoutTest, OsOrientationSetsTheStatusBarAndRaisesEvent100) {
  // Indexed by the OS number: 0 is portrait, 1 landscape right, 2 upside down and 3 landscape
  // left. The loop checks osOrientationOfInterface as the inverse, so 1 gives landscape right and
  // landscape right gives 1 again.
  const int32_t expected[] = {pf::kOrientationPortrait, pf::kOrientationLandscapeRight,
                              pf::kOrientationPortraitUpsideDown, pf::kOrientationLandscapeLeft};
  for (int32_t os = 0; os < 4; ++os) {
    gEvents.clear();
    EXPECT_EQ(qmoSetOsOrientation(os), QMO_SUCCESS);
    EXPECT_EQ(pf::UIApplication::sharedApplication().statusBarOrientation(), expected[os]);
    EXPECT_EQ(gEvents, std::vector<int32_t>{200100});
    EXPECT_EQ(views::osOrientationOfInterface(expected[os]), os);
  }
  gEvents.clear();
  // 7 lies outside 0 to 3, so the bar keeps landscape left from the last round of the loop.
  qmoSetOsOrientation(7);  // no status bar change, but the event still goes out
  EXPECT_EQ(pf::UIApplication::sharedApplication().statusBarOrientation(), pf::kOrientationLandscapeLeft);
  EXPECT_EQ(gEvents, std::vector<int32_t>{200100});
  // An interface value that is none of the four orientations falls back to 0, the same number as
  // portrait.
  EXPECT_EQ(views::osOrientationOfInterface(6), 0);
}

TEST_F(LayoutTest, SetupLayerGivesTheMainViewItsDisplayLayerOnce) {
  ViewsShell& s = buildShell();
  // Building the views does not create the display layer; it stays null until qmoDeviceSetupLayer
  // is called.
  EXPECT_EQ(s.main->m_Layer(), nullptr);
  EXPECT_EQ(s.main->backgroundColor(), 0xFF000000u);
  EXPECT_TRUE(s.main->isMultipleTouchEnabled());
  EXPECT_FALSE(s.main->clearsContextBeforeDrawing());
  EXPECT_EQ(qmoDeviceSetupLayer(), QMO_SUCCESS);
  ASSERT_NE(s.main->m_Layer(), nullptr);
  pf::CALayer* layer = s.main->m_Layer().get();
  EXPECT_NE(layer->delegate(), nullptr);
  EXPECT_TRUE(layer->nearestFiltering());
  // The second call must keep the existing layer. The raw pointer taken above is compared to show
  // that it was not replaced.
  qmoDeviceSetupLayer();
  EXPECT_EQ(s.main->m_Layer().get(), layer);
  // Takes the layer out of the surface module before TearDown destroys the shell and its main
  // view.
  qmoSurfaceSetMainLayer_platform(nullptr);
}

}  // namespace
