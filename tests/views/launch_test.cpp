// The launch image: its name by orientation and height, its rotations and its controller.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "display/views/views.h"
#include "tests/views/views_fixture.h"

namespace {

namespace pf = quillon::platform;
using quillon::test::ViewsShell;
namespace views = quillon::views;

// Launch image names are looked up among the PNG files of a test bundle, by orientation and screen
// height, and the controller that shows the image is checked for its rotations and its view. A
// test first sets up what the lookup depends on, with images() for the files, info() for the
// Info.plist entries and device() for the screen and status bar, and then asks a controller. The
// short constants keep a row of the case table on one line.
constexpr int32_t P = pf::kOrientationPortrait, U = pf::kOrientationPortraitUpsideDown,
                  R = pf::kOrientationLandscapeRight, L = pf::kOrientationLandscapeLeft;

class LaunchImageTest : public quillon::test::ViewsFixture {
 protected:
  // Old PNG files are removed first, since one left from an earlier case could satisfy a fallback
  // and hide a wrong choice. Files with other extensions stay.
  void images(const std::vector<std::string>& names) {
    for (const auto& entry : std::filesystem::directory_iterator(bundle))
      if (entry.path().extension() == ".png") std::filesystem::remove(entry.path());
    for (const std::string& n : names) image(n);
  }
  // Width and height are given upright even for landscape cases; the turn is expressed by the
  // status bar orientation alone.
  static void device(int32_t idiom, double width, double height, int32_t bar) {
    pf::DeviceDescription d;
    d.idiom = idiom;
    pf::UIDevice::currentDevice().configure(d);
    pf::UIScreen::mainScreen().configure(width, height, 2, 2);
    pf::UIApplication::sharedApplication().setStatusBarOrientationAnimated(bar, false);
  }
};

TEST_F(LaunchImageTest, NameFollowsOrientationHeightAndTheFallbacks) {
  struct Case {
    int32_t idiom;
    double width, height;  // portrait points
    int32_t orientation;   // the status bar's, and the one asked for
    std::vector<std::string> present;
    const char* expected;
  };
  const int32_t phone = pf::kIdiomPhone, pad = pf::kIdiomPad;
  // The rows show the order of preference. An image of the exact height without an orientation
  // beats one with the orientation but no height, and if the exact height is missing, 667h is
  // tried before 480h. Plain Default is accepted on the 480 point phone and the pad but not at
  // 568, and 1024h is not a height that is looked for.
  const Case cases[] = {
      {phone, 320, 568, P, {"Default-Portrait-568h", "Default-568h"}, "Default-Portrait-568h"},
      {phone, 320, 568, P, {"Default-568h", "Default-Portrait"}, "Default-568h"},
      {phone, 320, 568, P, {"Default-Portrait-667h", "Default-Portrait-480h", "Default-Portrait"}, "Default-Portrait-667h"},
      {phone, 320, 568, P, {"Default-Portrait"}, "Default-Portrait"},
      {phone, 320, 568, P, {"Default"}, ""},
      {phone, 320, 568, P, {}, ""},
      {phone, 320, 480, P, {"Default"}, "Default"},
      {phone, 375, 667, U, {"Default-Portrait-667h", "Default-667h"}, "Default-Portrait-667h"},
      {phone, 375, 667, U, {"Default-667h"}, "Default-667h"},
      // Whole parts only: "-Portrait" is not cut out of "-PortraitUpSideDown".
      {phone, 375, 667, U, {"DefaultUpSideDown-667h", "DefaultUpSideDown"}, ""},
      {phone, 320, 568, R, {"Default-Landscape-568h"}, "Default-Landscape-568h"},
      {phone, 320, 568, R, {"Default-LandscapeRight"}, "Default-LandscapeRight"},
      {pad, 768, 1024, L, {"Default-LandscapeLeft", "Default-Landscape"}, "Default-LandscapeLeft"},
      {pad, 768, 1024, L, {"Default-Landscape"}, "Default-Landscape"},
      {pad, 768, 1024, L, {"Default-LandscapeLeft-667h", "Default-LandscapeLeft-480h"}, "Default-LandscapeLeft-667h"},
      {pad, 768, 1024, P, {"Default-Portrait-1024h", "Default"}, "Default"},
  };
  // One controller serves all the cases, so the name has to be worked out anew on each call as
  // files and screen change.
  views::LaunchImageViewController controller;
  EXPECT_EQ(controller.baseName(), "Default");
  for (const Case& c : cases) {
    device(c.idiom, c.width, c.height, c.orientation);
    images(c.present);
    EXPECT_EQ(controller.launchNameForOrientation(c.orientation), c.expected)
        << c.width << "x" << c.height << " orientation " << c.orientation << " first " << (c.present.empty() ? "" : c.present[0]);
  }
}

// The base name replaces Default in the whole lookup, and the entry is written before the
// controller is made. The isThereImage checks take a complete name and try no fallback.
TEST_F(LaunchImageTest, BaseNameComesFromInfoPlist) {
  info({"UILaunchImageFile = Splash"});
  images({"Splash-Portrait-568h"});
  views::LaunchImageViewController controller;
  EXPECT_EQ(controller.baseName(), "Splash");
  EXPECT_EQ(controller.launchNameForOrientation(P), "Splash-Portrait-568h");
  EXPECT_TRUE(views::LaunchImageViewController::isThereImage("Splash-Portrait-568h"));
  EXPECT_FALSE(views::LaunchImageViewController::isThereImage("Default-Portrait-568h"));
}

TEST_F(LaunchImageTest, RotatesOnlyToOrientationsWithAnImageWhenAllowed) {
  // Both cases list all four orientations, so only the rotation switch can make their masks
  // differ.
  const std::string all =
      "UISupportedInterfaceOrientations = [UIInterfaceOrientationPortrait, UIInterfaceOrientationPortraitUpsideDown, "
      "UIInterfaceOrientationLandscapeLeft, UIInterfaceOrientationLandscapeRight]";
  // Upside down would fall back to any portrait image: only landscape ones here.
  images({"Default-Landscape-568h"});
  struct Case {
    const char* allow;
    uint32_t mask;
  };
  // The mask has bit n for orientation n: 2 is portrait, 8 and 16 are the two landscapes. Upside
  // down, 4, is missing for want of an image, while portrait stays without one because it is the
  // orientation the controller started in.
  const Case cases[] = {{"YES", 2 | 8 | 16}, {"NO", 2}};
  for (const Case& c : cases) {
    info({all, std::string("QuillonAllowLaunchRotation = ") + c.allow});
    views::LaunchImageViewController controller;
    // Called by hand because the controller is never presented here; the starting orientation is
    // checked right after it.
    controller.viewWillAppear(false);
    EXPECT_EQ(controller.initialOrientation(), P);
    EXPECT_EQ(controller.supportedInterfaceOrientations(), c.mask) << c.allow;
    EXPECT_TRUE(controller.shouldAutorotate());
    EXPECT_EQ(controller.preferredInterfaceOrientationForPresentation(), P);
  }
  info({"QuillonAllowLaunchRotation = YES"});  // no Info.plist orientations: nothing is supported
  views::LaunchImageViewController controller;
  // The landscape image is still in the bundle and rotation is allowed, so an image alone does not
  // make an orientation supported.
  EXPECT_EQ(controller.supportedInterfaceOrientations(), 0u);
}

// The image view is built by the layout pass, so it is looked at only after the loop has been
// drained.
TEST_F(LaunchImageTest, PresentedControllerShowsTheImageOverTheMainView) {
  images({"Default-Portrait-568h"});
  ViewsShell& s = buildShell();
  auto launch = std::make_shared<views::LaunchImageViewController>();
  s.top->addSubview(launch->view());
  s.controller->presentViewControllerAnimatedCompletion(launch, false, nullptr);
  drain();
  ASSERT_NE(launch->lauchImageView(), nullptr);
  EXPECT_NE(launch->lauchImageView()->image(), nullptr);
  EXPECT_EQ(launch->lauchImageView()->superview(), launch->view().get());
  EXPECT_EQ(launch->lauchImageView()->frame(), launch->view()->bounds());
  // Another layout pass replaces the image view.
  const auto first = launch->lauchImageView();
  launch->view()->setNeedsLayout();
  drain();
  EXPECT_NE(launch->lauchImageView(), first);
  EXPECT_EQ(first->superview(), nullptr);
  // A count of one shows that the new image view took the old one's place instead of being stacked
  // on it.
  EXPECT_EQ(launch->view()->subviews().size(), 1u);
  // The dismissal is drained too, so that it finishes while the shell's views still exist.
  s.controller->dismissViewControllerAnimatedCompletion(false, nullptr);
  drain();
}

}  // namespace
