// The orientation policy, the status bar styles and the orientation lock.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/surface/surface.h"
#include "core/surface/surface_platform.h"
#include "display/views/views.h"
#include "tests/support/runtime_fixture.h"
#include "tests/views/views_fixture.h"

namespace {

using quillon::test::ConfigSettings;
namespace pf = quillon::platform;
using quillon::test::ViewsShell;
namespace views = quillon::views;
using views::MainViewController;

// The values serve as bit numbers in the masks below: 1 << P is 2, 1 << U is 4, 1 << R is 8 and 1
// << L is 16. All four together make 30.
constexpr int32_t P = pf::kOrientationPortrait, U = pf::kOrientationPortraitUpsideDown,
                  R = pf::kOrientationLandscapeRight, L = pf::kOrientationLandscapeLeft;

TEST(OrientationLock, PolicyTable) {
  struct Case {
    uint32_t lock;
    uint32_t mask;
    int32_t forced;
  };
  // Lock 0 allows all four and forces nothing, since 0 is no orientation. Lock 1 allows both
  // portraits (2 + 4 = 6) and lock 2 both landscapes (8 + 16 = 24), forcing P and R. Locks 3 and 4
  // allow just the one orientation they force.
  const Case cases[] = {{0, 30, 0}, {1, 6, P}, {2, 24, R}, {3, 2, P}, {4, 8, R}};
  for (const Case& c : cases) {
    EXPECT_EQ(views::lockAllowedMask(c.lock), c.mask) << c.lock;
    EXPECT_EQ(views::lockForcedOrientation(c.lock), c.forced) << c.lock;
    // The compatibility check has to agree with the mask bit by bit. For lock 2 and L, 24 & (1 <<
    // 4) is 16, so L is compatible; for P, 24 & 2 is 0, so it is not.
    for (int32_t o : {P, U, R, L})
      EXPECT_EQ(MainViewController::isBlitDirectionCompatibleWithLock(o, c.lock), (c.mask & (1u << o)) != 0)
          << "lock " << c.lock << " orientation " << o;
    // Face up and face down are compatible only with the free lock.
    EXPECT_EQ(MainViewController::isBlitDirectionCompatibleWithLock(5, c.lock), c.lock == 0) << c.lock;
  }
}

TEST(OrientationLock, StatusBarStyles) {
  struct Case {
    const char* style;
    int32_t modern, legacy;  // from 7.0, before 7.0
  };
  // From 7.0 on, the three named styles other than the default all give 1. Before that,
  // translucent gives 1 while opaque and light content give 2. The default style is 0 on both
  // sides.
  const Case cases[] = {{"UIStatusBarStyleLightContent", 1, 2},
                        {"UIStatusBarStyleBlackTranslucent", 1, 1},
                        {"UIStatusBarStyleBlackOpaque", 1, 2},
                        {"UIStatusBarStyleDefault", 0, 0},
                        {"", 0, 0}};
  for (const Case& c : cases) {
    // 7 and 6 are the major versions on either side of the boundary, so a comparison that is off
    // by one would show.
    EXPECT_EQ(views::statusBarStyleFor(c.style, 7), c.modern) << c.style;
    EXPECT_EQ(views::statusBarStyleFor(c.style, 6), c.legacy) << c.style;
  }
}

class OrientationTest : public quillon::test::ViewsFixture {
 protected:
  void TearDown() override {
    // The lock is process-wide. Left set, it would narrow the allowed orientations of the next
    // test, so it goes back to 0, the free lock.
    g_qmoSurfaceGlobals.orientationLock = 0;
    ViewsFixture::TearDown();
  }
  static int32_t bar() { return pf::UIApplication::sharedApplication().statusBarOrientation(); }
};

TEST_F(OrientationTest, InfoPlistOrientationsUntilTheSplashesAreShownThenTheLock) {
  info({"UISupportedInterfaceOrientations = [UIInterfaceOrientationPortrait, UIInterfaceOrientationLandscapeLeft]",
        "UISupportedInterfaceOrientations~ipad = [UIInterfaceOrientationPortraitUpsideDown]"});
  ViewsShell& s = buildShell();
  // While splashes are still showing, the mask comes from Info.plist and not from the lock.
  s.splashesShown = false;
  // Portrait and landscape left: (1 << 1) + (1 << 4) = 2 + 16 = 18.
  EXPECT_EQ(s.controller->supportedInterfaceOrientations(), 18u);
  pf::DeviceDescription pad;
  pad.idiom = pf::kIdiomPad;
  // With the pad idiom the key ending in ~ipad takes over, and its single entry, upside down,
  // gives 1 << 2 = 4.
  pf::UIDevice::currentDevice().configure(pad);
  EXPECT_EQ(s.controller->supportedInterfaceOrientations(), 4u);
  s.splashesShown = true;
  // Once the splashes are shown the plist no longer counts. The lock is still 0, so all four
  // orientations are allowed.
  EXPECT_EQ(s.controller->supportedInterfaceOrientations(), 30u);
  g_qmoSurfaceGlobals.orientationLock = 2;
  EXPECT_EQ(s.controller->supportedInterfaceOrientations(), 24u);
  EXPECT_FALSE(s.controller->shouldAutorotateToInterfaceOrientation(P));
  EXPECT_TRUE(s.controller->shouldAutorotateToInterfaceOrientation(L));
}

TEST_F(OrientationTest, PreferredOrientationIsTheDevicesWhenAllowedElseTheLocks) {
  ViewsShell& s = buildShell();
  struct Case {
    uint32_t lock;
    int32_t device;
    int32_t preferred;
  };
  // The interface stays portrait: the device turns while the lock forbids it.
  const Case cases[] = {{3, L, P}, {4, U, R}, {2, L, L}, {1, U, U}, {3, pf::kOrientationFaceUp, P}};
  for (const Case& c : cases) {
    // Lock 3 allows portrait only, so the interface stays put while the device turns.
    g_qmoSurfaceGlobals.orientationLock = 3;
    pf::UIDevice::currentDevice().changeOrientation(c.device);
    drain();
    // Written straight to the global: going through qmoViewsChangeOrientationLock could force a
    // turn and change the interface that the case starts from.
    g_qmoSurfaceGlobals.orientationLock = c.lock;
    EXPECT_EQ(s.controller->preferredInterfaceOrientationForPresentation(), c.preferred) << c.lock << " " << c.device;
  }
  g_qmoSurfaceGlobals.orientationLock = 0;
  // With a free lock and a device lying face up, neither side names an orientation, so the
  // interface keeps the one it has.
  pf::UIDevice::currentDevice().changeOrientation(pf::kOrientationFaceUp);
  EXPECT_EQ(s.controller->preferredInterfaceOrientationForPresentation(), P);  // the current one
}

TEST_F(OrientationTest, LockChangeForcesTheInterfaceAtOnce) {
  ViewsShell& s = buildShell();
  ASSERT_EQ(bar(), P);
  qmoViewsChangeOrientationLock(4);
  EXPECT_EQ(g_qmoSurfaceGlobals.orientationLock.load(), 4u);
  // The turn is made by presenting a temporary controller. While it is up, the supported mask
  // shrinks to the forced orientation alone, 1 << R = 8.
  ASSERT_NE(s.controller->presentedViewController(), nullptr);  // ForceOrientation
  EXPECT_TRUE(s.controller->isForcing());
  EXPECT_EQ(s.controller->supportedInterfaceOrientations(), 8u);
  // The status bar has turned before the run loop is drained. The view sizes and the accelerometer
  // are checked only afterwards.
  EXPECT_EQ(bar(), R);
  drain();
  EXPECT_EQ(s.controller->presentedViewController(), nullptr);  // gone again
  EXPECT_FALSE(s.controller->isForcing());
  EXPECT_EQ(s.controller->interfaceOrientation(), R);
  EXPECT_EQ(s.applied.back(), R);
  // The 320 x 568 screen with its sides swapped, in points and not in pixels.
  EXPECT_EQ(s.main->frame().size, (pf::Size{568, 320}));
}

TEST_F(OrientationTest, LockAlreadySatisfiedForcesNothing) {
  ViewsShell& s = buildShell();
  // Locks 3 and 1 both allow the current portrait, so there is nothing to force. The stored lock
  // stays 1 after -1.
  for (int32_t lock : {3, 1, -1}) {
    qmoViewsChangeOrientationLock(lock);
    EXPECT_EQ(s.controller->presentedViewController(), nullptr) << lock;
    EXPECT_EQ(bar(), P);
  }
  EXPECT_EQ(g_qmoSurfaceGlobals.orientationLock.load(), 1u);  // a negative lock changes nothing
}

TEST_F(OrientationTest, FreeingTheLockTurnsToTheDeviceOrientation) {
  ViewsShell& s = buildShell();
  qmoViewsChangeOrientationLock(3);
  pf::UIDevice::currentDevice().changeOrientation(U);  // held upside down, the lock keeps portrait
  drain();
  ASSERT_EQ(bar(), P);
  qmoViewsChangeOrientationLock(0);
  // Although lock 0 would allow 30, the mask is 1 << U = 4 while the turn is being forced. It
  // widens to 30 once the drain has ended the forcing.
  EXPECT_EQ(s.controller->supportedInterfaceOrientations(), 4u);  // mask of the device orientation only
  drain();
  EXPECT_EQ(bar(), U);
  EXPECT_EQ(s.controller->interfaceOrientation(), U);
  EXPECT_EQ(s.controller->supportedInterfaceOrientations(), 30u);
  // Face up: nothing to turn to.
  pf::UIDevice::currentDevice().changeOrientation(pf::kOrientationFaceUp);
  qmoViewsChangeOrientationLock(0);
  EXPECT_EQ(s.controller->presentedViewController(), nullptr);
}

TEST_F(OrientationTest, ViewWillAppearAppliesTheStatusBarUnlessControllersOwnIt) {
  struct Case {
    const char* version;
    bool controllerBased;
    bool applied;
  };
  // The plist switch that gives controllers the status bar counts from 7.0 on. On 9.3 it decides
  // whether the application's bar is changed; on 6.1 the style is applied even with the switch on.
  const Case cases[] = {{"9.3", false, true}, {"9.3", true, false}, {"6.1", true, true}};
  for (const Case& c : cases) {
    // The application object is shared by all cases, so without the reset a bar hidden by the
    // first case would make the second one fail.
    pf::UIApplication::sharedApplication().resetForTest();
    info({"UIStatusBarHidden = YES", "UIStatusBarStyle = UIStatusBarStyleBlackOpaque",
          std::string("UIViewControllerBasedStatusBarAppearance = ") + (c.controllerBased ? "YES" : "NO")});
    pf::DeviceDescription d;
    d.systemVersion = c.version;
    pf::UIDevice::currentDevice().configure(d);
    views::QuillonViewController controller;
    controller.viewWillAppear(false);
    auto& app = pf::UIApplication::sharedApplication();
    EXPECT_EQ(app.isStatusBarHidden(), c.applied) << c.version;
    // Black opaque is 2 before 7.0 and 1 from there on. Where nothing is applied, the style stays
    // at the 0 that the reset left.
    EXPECT_EQ(app.statusBarStyle(), c.applied ? (std::string(c.version) == "6.1" ? 2 : 1) : 0) << c.version;
  }
}

// The switch is read once per process: the check runs in a child process.
void animationSwitchChild() {
  ConfigSettings settings{{"IOSDisableOrientationAnimation", "1"}};
  views::QuillonViewController controller;
  controller.willRotateToInterfaceOrientationDuration(R, 0.3);
  // Sampled between the two rotation calls, because the second one turns animations on again.
  const bool offDuring = !pf::UIView::areAnimationsEnabled();
  controller.didRotateFromInterfaceOrientation(P);
  // The exit code is the only result the parent sees: 0 when animations were off during the turn,
  // on after it, and the switch reads true. _Exit leaves without running static destructors or
  // exit handlers.
  std::_Exit(offDuring && pf::UIView::areAnimationsEnabled() && controller.getDisableAnimationOnRotation() ? 0 : 1);
}

TEST(OrientationDeathTest, AnimationSwitchTurnsAnimationsOffDuringRotation) {
  // The setting and the value cached from it stay in the child, so the parent can still take its
  // own first reading below.
  EXPECT_EXIT(animationSwitchChild(), ::testing::ExitedWithCode(0), "");
  views::QuillonViewController plain;  // here the setting is absent
  plain.willRotateToInterfaceOrientationDuration(R, 0.3);
  EXPECT_TRUE(pf::UIView::areAnimationsEnabled());
}

}  // namespace
