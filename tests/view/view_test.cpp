// Views of the stand-in: geometry, layout, presentation, orientation, touches, keys and the battery.
#include <memory>
#include <string>
#include <vector>

#include "platform/script/script.h"
#include "tests/runloop/ui_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace quillon::platform;

// Views, controllers and the device are driven by direct calls or by the input functions, and the
// recording types collect the callbacks that the tests compare. Input is delivered on the run
// loop, so tests call drain() between sending it and checking the result. The fixture gives its
// tests a fresh 320 by 568 window, which takes no touches until makeKeyAndVisible. Screen, device
// and application are shared objects that outlive a test, which is why several tests put a setting
// back at their end.
struct RecordingView : UIView {
  using UIView::UIView;
  std::vector<std::string>* log = nullptr;
  std::string name;
  int layouts = 0;
  int moves = 0;
  // The three touch callbacks append to this one list, so the order across phases is kept: a tap
  // that moves reads as began, moved, ended at indices 0, 1 and 2.
  std::vector<UITouch> touches;
  void layoutSubviews() override { ++layouts; }
  void didMoveToWindow() override { ++moves; }
  void touchesBegan(const std::vector<UITouch>& t) override { touches.insert(touches.end(), t.begin(), t.end()); }
  void touchesMoved(const std::vector<UITouch>& t) override { touches.insert(touches.end(), t.begin(), t.end()); }
  void touchesEnded(const std::vector<UITouch>& t) override { touches.insert(touches.end(), t.begin(), t.end()); }
};

// Keeps appearance and rotation callbacks in one list, so a test can check their order as well as
// their number. The two answers about orientation are plain fields that a test sets before it
// shows the controller.
struct RecordingController : UIViewController {
  std::vector<std::string> events;
  // Bit n stands for orientation value n, so a single orientation is written as 1u << value.
  uint32_t mask = kOrientationMaskAll;
  int32_t preferred = kOrientationPortrait;
  uint32_t supportedInterfaceOrientations() const override { return mask; }
  int32_t preferredInterfaceOrientationForPresentation() const override { return preferred; }
  void viewWillAppear(bool) override { events.push_back("will appear"); }
  void viewDidAppear(bool) override { events.push_back("did appear"); }
  void viewWillDisappear(bool) override { events.push_back("will disappear"); }
  void viewDidDisappear(bool) override { events.push_back("did disappear"); }
  void willRotateToInterfaceOrientationDuration(int32_t o, double) override {
    events.push_back("will rotate " + std::to_string(o));
  }
  void didRotateFromInterfaceOrientation(int32_t from) override { events.push_back("did rotate from " + std::to_string(from)); }
};

class ViewTest : public quillon::test::UIFixture {
 protected:
  // The screen is configured before the window is made because the window takes its frame from the
  // screen's bounds. The scale 2 and the native scale 3 differ so that a test can tell them apart.
  void SetUp() override {
    UIFixture::SetUp();
    UIScreen::mainScreen().configure(320, 568, 2, 3);
    window = std::make_unique<UIWindow>(UIScreen::mainScreen().bounds());
  }
  // The window goes before the base fixture is torn down. Orientation notifications are ended here
  // for every test, including those that never began them.
  void TearDown() override {
    window.reset();
    UIDevice::currentDevice().endGeneratingDeviceOrientationNotifications();
    UIFixture::TearDown();
  }
  std::unique_ptr<UIWindow> window;
};

TEST_F(ViewTest, FramesBoundsAndConversionsFollowTheHierarchy) {
  auto top = std::make_shared<RecordingView>(Rect{{10, 20}, {300, 500}});
  auto inner = std::make_shared<RecordingView>(Rect{{5, 6}, {100, 50}});
  window->addSubview(top);
  top->addSubview(inner);
  EXPECT_EQ(window->hitTestWithEvent({20, 30}), nullptr);  // a hidden window takes no touches
  window->makeKeyAndVisible();
  EXPECT_EQ(inner->superview(), top.get());
  EXPECT_EQ(inner->window(), window.get());
  // The count is one because top was already in the window when inner was added; making the window
  // visible adds no further move.
  EXPECT_EQ(inner->moves, 1);
  EXPECT_EQ(inner->bounds(), (Rect{{0, 0}, {100, 50}}));
  // The centre is in the superview's coordinates: origin (5, 6) plus half of 100 by 50 gives (55,
  // 31).
  EXPECT_EQ(inner->center(), (Point{55, 31}));
  // A null target means window coordinates, so both origins are added: x is 1 + 5 + 10 = 16 and y
  // is 2 + 6 + 20 = 28. The size stays as it is.
  EXPECT_EQ(inner->convertRectToView({{1, 2}, {3, 4}}, nullptr), (Rect{{16, 28}, {3, 4}}));
  EXPECT_EQ(inner->convertPointToView({0, 0}, top.get()), (Point{5, 6}));
  // A scrolled superview moves what it shows.
  top->setBounds({{0, 10}, {300, 500}});
  // The superview's bounds origin is subtracted on the way up: y is 6 - 10 + 20 = 16, where it
  // would be 26 unscrolled.
  EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (Point{15, 16}));
  top->setBounds({{0, 0}, {300, 500}});

  // The window point (20, 30) is (10, 10) in top and (5, 4) in inner, so the deepest view wins.
  // The next point, (200, 300), is (190, 280) in top and lies outside inner.
  EXPECT_EQ(window->hitTestWithEvent({20, 30}), inner.get());
  EXPECT_EQ(window->hitTestWithEvent({200, 300}), top.get());
  inner->setHidden(true);
  EXPECT_EQ(window->hitTestWithEvent({20, 30}), top.get());

  inner->removeFromSuperview();
  EXPECT_EQ(inner->superview(), nullptr);
  EXPECT_EQ(inner->window(), nullptr);
  // Leaving the window counts as a move too, so the callback has to cope with a null window.
  EXPECT_EQ(inner->moves, 2);
  EXPECT_TRUE(top->subviews().empty());
  // A view cannot become its own ancestor's child.
  top->addSubview(inner);
  inner->addSubview(top);
  // The refused call leaves top under its old superview rather than detaching it first.
  EXPECT_EQ(top->superview(), window.get());
}

// Resizing a superview changes the frames of its flexible subviews at once, while layoutSubviews
// waits for the loop.
TEST_F(ViewTest, FlexibleSubviewsFollowTheirSuperviewAndTheLayoutPassRunsOnTheLoop) {
  auto root = std::make_shared<RecordingView>(Rect{{0, 0}, {320, 568}});
  auto flexible = std::make_shared<RecordingView>(Rect{{0, 0}, {320, 568}});
  auto fixed = std::make_shared<RecordingView>(Rect{{0, 0}, {50, 50}});
  flexible->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  window->addSubview(root);
  root->addSubview(flexible);
  root->addSubview(fixed);
  // Adding the views asks for layout as well; draining first settles that, so the count taken next
  // changes only through the resize below.
  drain();
  const int before = flexible->layouts;
  root->setFrame({{0, 0}, {568, 320}});
  // The whole change goes to the flexible size: width 320 + 248 = 568, height 568 - 248 = 320. The
  // fixed view has no mask set and keeps its 50 by 50.
  EXPECT_EQ(flexible->frame().size, (Size{568, 320}));
  EXPECT_EQ(fixed->frame().size, (Size{50, 50}));
  EXPECT_EQ(flexible->layouts, before);  // not yet: the pass runs on the loop
  drain();
  EXPECT_EQ(flexible->layouts, before + 1);
  EXPECT_FALSE(flexible->needsLayout());
}

// The links between the two controllers and the "will appear" event are set within the presenting
// call; "did appear" and the completion come with the loop.
TEST_F(ViewTest, PresentationCompletesOnTheLoopAndDismissalUndoesIt) {
  auto root = std::make_shared<RecordingController>();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  ASSERT_TRUE(root->isViewLoaded());
  EXPECT_EQ(root->view()->superview(), window.get());
  auto modal = std::make_shared<RecordingController>();
  bool completed = false;
  // The completion holds a reference to a local variable, so the loop must be drained before the
  // test returns.
  root->presentViewControllerAnimatedCompletion(modal, false, [&] { completed = true; });
  EXPECT_EQ(root->presentedViewController(), modal.get());
  EXPECT_EQ(modal->presentingViewController(), root.get());
  EXPECT_EQ(modal->events, std::vector<std::string>{"will appear"});
  EXPECT_FALSE(completed);
  drain();
  EXPECT_TRUE(completed);
  EXPECT_EQ(modal->events, (std::vector<std::string>{"will appear", "did appear"}));
  EXPECT_EQ(modal->view()->window(), window.get());

  bool dismissed = false;
  modal->dismissViewControllerAnimatedCompletion(false, [&] { dismissed = true; });  // a presented one dismisses itself
  // The link is cleared within the call, before the loop has run the completion.
  EXPECT_EQ(root->presentedViewController(), nullptr);
  drain();
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(modal->events.back(), "did disappear");
  EXPECT_EQ(modal->view()->window(), nullptr);
}

// Each change of device orientation is notified, but the interface turns only if the controller's
// mask has the bit for it.
TEST_F(ViewTest, DeviceOrientationTurnsTheInterfaceOnlyWhereTheControllersAllowIt) {
  auto root = std::make_shared<RecordingController>();
  root->mask = (1u << kOrientationPortrait) | (1u << kOrientationLandscapeLeft);
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  UIDevice& device = UIDevice::currentDevice();
  // Holds the interface's orientation as seen inside each notification, which shows whether the
  // turn came before or after observers were told.
  std::vector<int32_t> seenAtNotification;
  NotificationCenter::defaultCenter().addObserverNameHandler(this, kOrientationDidChangeNotification, [&](const Notification&) {
    seenAtNotification.push_back(UIApplication::sharedApplication().statusBarOrientation());
  });
  device.beginGeneratingDeviceOrientationNotifications();  // reports the orientation it holds once
  device.beginGeneratingDeviceOrientationNotifications();
  drain();
  EXPECT_EQ(seenAtNotification, (std::vector<int32_t>{kOrientationPortrait}));

  inputOrientation(kOrientationLandscapeRight);  // not allowed
  drain();
  EXPECT_EQ(UIApplication::sharedApplication().statusBarOrientation(), kOrientationPortrait);
  inputOrientation(kOrientationLandscapeLeft);
  drain();
  EXPECT_EQ(device.orientation(), kOrientationLandscapeLeft);
  EXPECT_EQ(UIApplication::sharedApplication().statusBarOrientation(), kOrientationLandscapeLeft);
  // The first entry is the single report for two begin calls, the second the refused landscape
  // right with the interface still portrait. The third already reads landscape left, so the
  // interface turns before observers hear of it.
  EXPECT_EQ(seenAtNotification,
            (std::vector<int32_t>{kOrientationPortrait, kOrientationPortrait, kOrientationLandscapeLeft}));
  EXPECT_EQ(root->events, (std::vector<std::string>{"will rotate 4", "did rotate from 1"}));
  // Turning swaps width and height of the screen, and the window and the root view follow.
  EXPECT_EQ(UIScreen::mainScreen().bounds(), (Rect{{0, 0}, {568, 320}}));
  EXPECT_EQ(window->frame(), (Rect{{0, 0}, {568, 320}}));
  EXPECT_EQ(root->view()->frame(), (Rect{{0, 0}, {568, 320}}));
  EXPECT_EQ(UIScreen::mainScreen().nativeScale(), 3.0);

  // A controller that cannot show in landscape turns the interface when presented.
  auto portraitOnly = std::make_shared<RecordingController>();
  portraitOnly->mask = 1u << kOrientationPortrait;
  root->presentViewControllerAnimatedCompletion(portraitOnly, false, nullptr);
  // This turn happens within the presenting call, so it is checked before the drain.
  EXPECT_EQ(UIApplication::sharedApplication().statusBarOrientation(), kOrientationPortrait);
  drain();
  root->dismissViewControllerAnimatedCompletion(false, nullptr);
  drain();
}

// A touch belongs to the view it began on until it ends, whatever it passes over; the views meet
// at x = 160.
TEST_F(ViewTest, ScriptedTouchesReachTheViewTheyBeganOnThroughAllPhases) {
  auto left = std::make_shared<RecordingView>(Rect{{0, 0}, {160, 568}});
  auto right = std::make_shared<RecordingView>(Rect{{160, 0}, {160, 568}});
  window->addSubview(left);
  window->addSubview(right);
  window->makeKeyAndVisible();
  inputTouch(7, TouchPhase::Began, {10, 10}, 0.5);
  inputTouch(8, TouchPhase::Began, {200, 10}, 0);
  inputTouch(7, TouchPhase::Moved, {250, 20}, 0.75);  // crosses into the right view
  inputTouch(7, TouchPhase::Ended, {250, 20}, 0);
  inputTouch(9, TouchPhase::Moved, {10, 10}, 0);  // never began: dropped
  drain();
  ASSERT_EQ(left->touches.size(), 3u);
  EXPECT_EQ(left->touches[1].phase, TouchPhase::Moved);
  EXPECT_EQ(left->touches[1].location, (Point{250, 20}));
  // The previous location is kept per touch id: touch 8 began at (200, 10) in between and does not
  // disturb touch 7.
  EXPECT_EQ(left->touches[1].previousLocation, (Point{10, 10}));
  EXPECT_EQ(left->touches[1].force, 0.75);
  EXPECT_EQ(left->touches[2].phase, TouchPhase::Ended);
  ASSERT_EQ(right->touches.size(), 1u);
  EXPECT_EQ(right->touches[0].id, 8);
}

// Typed input goes to the first responder, which a view becomes only if it agrees to; the plain
// view refuses by default.
TEST_F(ViewTest, KeysAndTextGoToTheFirstResponder) {
  struct Input : UIView {
    std::string text;
    std::vector<std::pair<int32_t, bool>> keys;
    bool canBecomeFirstResponder() const override { return true; }
    void insertText(const std::string& t) override { text += t; }
    void keyPressed(int32_t code, bool down) override { keys.emplace_back(code, down); }
  };
  auto input = std::make_shared<Input>();
  UIView plain;
  EXPECT_FALSE(plain.becomeFirstResponder());
  ASSERT_TRUE(input->becomeFirstResponder());
  inputText("hi");
  inputKey(65, true);
  inputKey(65, false);
  drain();
  EXPECT_EQ(input->text, "hi");
  EXPECT_EQ(input->keys, (std::vector<std::pair<int32_t, bool>>{{65, true}, {65, false}}));
  input.reset();  // a destroyed responder is no longer first
  EXPECT_EQ(UIResponder::firstResponder(), nullptr);
}

TEST_F(ViewTest, TheBatteryNotifiesOnlyWhileMonitored) {
  UIDevice& device = UIDevice::currentDevice();
  int notes = 0;
  NotificationCenter::defaultCenter().addObserverNameHandler(this, kBatteryStateDidChangeNotification,
                                                             [&](const Notification&) { ++notes; });
  // Monitoring is switched off explicitly because the device is shared, and the charging report
  // must then pass without a notification.
  device.setBatteryMonitoringEnabled(false);
  inputBattery(kBatteryCharging, 0.5f);
  drain();
  EXPECT_EQ(notes, 0);
  device.setBatteryMonitoringEnabled(true);
  inputBattery(kBatteryFull, 1.0f);
  drain();
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(device.batteryState(), kBatteryFull);
  EXPECT_EQ(device.batteryLevel(), 1.0f);
  device.setBatteryMonitoringEnabled(false);
}

// Fields left alone keep the description's defaults, which is where the system version 9.3 comes
// from.
TEST(Device, DescriptionIsWhatWasConfigured) {
  UIDevice& device = UIDevice::currentDevice();
  DeviceDescription ipad;
  ipad.hardwareModel = "iPad5,3";
  ipad.model = "iPad";
  ipad.idiom = kIdiomPad;
  device.configure(ipad);
  EXPECT_EQ(device.hardwareModel(), "iPad5,3");
  EXPECT_EQ(device.userInterfaceIdiom(), kIdiomPad);
  EXPECT_EQ(device.systemVersion(), "9.3");
  // Puts the default description back for whatever uses the shared device next.
  device.configure(DeviceDescription{});
  EXPECT_EQ(device.hardwareModel(), "iPhone8,1");
}

}  // namespace
