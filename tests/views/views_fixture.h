// A UI-thread fixture with a bundle folder of its own (Info.plist and images) and a
// small application delegate that builds the shell's views the way the shell does.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "display/views/views.h"
#include "platform/app/app.h"
#include "platform/sandbox/sandbox.h"
#include "tests/runloop/ui_fixture.h"

namespace quillon::test {

// The views' side of an application delegate: window, root view, main view, root controller.
struct ViewsShell : platform::UIApplicationDelegate, views::AppDelegateViews {
  std::unique_ptr<platform::UIWindow> window;
  std::shared_ptr<views::TopView> top;
  std::shared_ptr<views::MainView> main;
  std::shared_ptr<views::MainViewController> controller;
  // True by default, so that the orientation lock and not Info.plist decides the allowed
  // orientations. Tests set it to false to act as if splashes were still showing.
  bool splashesShown = true;
  // Counts only the calls that pass true; clearing the flag leaves it unchanged.
  int pendingResizes = 0;
  std::vector<int32_t> applied;  // interface orientations given to the accelerometer

  // This and the next two return borrowed pointers, null until build has run. The shell keeps the
  // ownership.
  views::TopView* m_View() override { return top.get(); }
  views::MainView* m_SurfaceView() override { return main.get(); }
  views::MainViewController* m_MainViewController() override { return controller.get(); }
  bool m_AllSplashsAreShown() const override { return splashesShown; }
  void setM_IsPendingResizeUpdate(bool pending) override { pendingResizes += pending ? 1 : 0; }
  int32_t setAccelerometerToInterfaceOrientation() override {
    return applyAccelerometerOrientation(controller->interfaceOrientation());
  }
  // Records each orientation so that tests can look at the last one, then returns its OS number, 0
  // for portrait.
  int32_t applyAccelerometerOrientation(int32_t o) override {
    applied.push_back(o);
    return views::osOrientationOfInterface(o);
  }

  void build() {
    const platform::Rect screen = platform::UIScreen::mainScreen().bounds();
    window = std::make_unique<platform::UIWindow>(screen);
    top = std::make_shared<views::TopView>(screen);
    main = std::make_shared<views::MainView>(screen);
    // Makes the main view follow the root view's size when the interface turns.
    main->setAutoresizingMask(platform::kAutoresizingFlexibleWidth | platform::kAutoresizingFlexibleHeight);
    top->addSubview(main);
    // The controller is given a plain pointer to this shell, so the shell has to outlive it.
    controller = std::make_shared<views::MainViewController>(this);
    controller->setView(top);
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
  }
  // Members are destroyed in reverse order, which would drop the applied list first and the window
  // last. Releasing the window and then the controller here lets both go while the rest of the
  // shell still exists.
  ~ViewsShell() override {
    window.reset();
    controller.reset();
  }
};

class ViewsFixture : public UIFixture {
 protected:
  void SetUp() override {
    UIFixture::SetUp();
    // The test's name in the path gives each one its own folder, and remove_all clears what an
    // interrupted run may have left there.
    bundle = std::string(::testing::TempDir()) + "quillon_views_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(bundle);
    std::filesystem::create_directories(bundle);
    ASSERT_TRUE(platform::Sandbox::current().choose(bundle, bundle + ".data"));
    // Starts with an empty Info.plist and reloads the bundle, so keys from an earlier test are
    // gone.
    info({});
    platform::UIScreen::mainScreen().configure(320, 568, 2, 2);
    platform::UIDevice::currentDevice().configure(platform::DeviceDescription{});
  }
  void TearDown() override {
    // The application was given a plain pointer to the shell, so it is cleared before the shell is
    // destroyed.
    platform::UIApplication::sharedApplication().setDelegate(nullptr);
    shell.reset();
    UIFixture::TearDown();
    // The screen, the device and the animation switch are process-wide, so they are put back for
    // tests that do not use this fixture.
    platform::UIScreen::mainScreen().configure(375, 667, 2, 2);
    platform::UIDevice::currentDevice().configure(platform::DeviceDescription{});
    platform::UIView::setAnimationsEnabled(true);
    std::filesystem::remove_all(bundle);
    std::filesystem::remove_all(bundle + ".data");
  }

  // Writes Info.plist with these lines and reads the bundle again.
  void info(const std::vector<std::string>& lines) {
    // Opening the file truncates it, so each call replaces all earlier keys instead of adding to
    // them.
    std::ofstream out(bundle + "/Info.plist");
    for (const std::string& l : lines) out << l << "\n";
    // Closing flushes the text to disk; reload could otherwise read an incomplete file.
    out.close();
    platform::Bundle::mainBundle().reload();
  }
  // A 1 x 1 picture named name.png in the bundle.
  void image(const std::string& name) {
    const uint8_t pixel[4] = {1, 2, 3, 255};
    png_image png;
    // libpng's simplified interface expects a zeroed structure with the version filled in before
    // the write call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = 1;
    png.height = 1;
    png.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&png, (bundle + "/" + name + ".png").c_str(), 0, pixel, 0, nullptr));
  }
  ViewsShell& buildShell() {
    shell = std::make_unique<ViewsShell>();
    // The delegate is set before the build so that views asking the application for it during
    // layout find this shell.
    platform::UIApplication::sharedApplication().setDelegate(shell.get());
    shell->build();
    // Runs the queued work, so callers get a shell whose first layout pass is done. The returned
    // reference is valid until TearDown or the next call.
    drain();
    return *shell;
  }

  std::string bundle;
  std::unique_ptr<ViewsShell> shell;
};

}  // namespace quillon::test
