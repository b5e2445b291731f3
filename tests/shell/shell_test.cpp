// The delegate's launch, its launch image and options, and its life cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/shell.h"
#include "core/callbacks/callbacks.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "input/accelerometer/accelerometer.h"
#include "input/pointer/pointer.h"
#include "media/sound/sound_platform.h"
#include "tests/shell/loader_hooks.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"
#include "tests/views/views_fixture.h"

namespace {

namespace pf = quillon::platform;
namespace hook = quillon::hook;
namespace views = quillon::views;
using quillon::test::SeamSwap;

// Shared log for recordAppEvent and the two captureless audio hooks. Because all of them append to
// one vector, a comparison checks the order between audio calls and events as well as their
// presence.
std::vector<std::string> gCalls;

class ShellTest : public quillon::test::ViewsFixture {
 protected:
  void SetUp() override {
    ViewsFixture::SetUp();
    gCalls.clear();
  }
  // The delegate goes before the base fixture is torn down. The two notification globals own
  // shared objects that a launch with options stores, so they are emptied here to keep one test's
  // options out of the next.
  void TearDown() override {
    delegate.reset();
    g_InitialLocalNotification.reset();
    g_InitialRemoteNotification.reset();
    ViewsFixture::TearDown();
  }
  // The reference is valid only until the next launch or reset of the delegate. The new delegate
  // is built before the assignment destroys the old one, so tests that launch in a loop reset it
  // first. The check is an EXPECT because a fatal assertion cannot be used in a function that
  // returns a value.
  qmoAppDelegate& launch(const pf::LaunchOptions* options = nullptr) {
    delegate = std::make_unique<qmoAppDelegate>();
    EXPECT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(pf::UIApplication::sharedApplication(), options));
    drain();
    return *delegate;
  }
  std::unique_ptr<qmoAppDelegate> delegate;
  quillon::test::FakeLoader loader_;
};

TEST_F(ShellTest, LaunchBuildsTheViewHierarchyAndStartsTheLoaderOnce) {
  qmoAppDelegate& d = launch();
  EXPECT_EQ(g_delegate.load(), &d);
  EXPECT_EQ(pf::UIApplication::sharedApplication().delegate(), &d);
  EXPECT_EQ(quillon::test::FakeLoader::starts.load(), 1);
  ASSERT_NE(d.window(), nullptr);
  EXPECT_EQ(d.window()->frame(), (pf::Rect{{0, 0}, {320, 568}}));
  EXPECT_TRUE(d.window()->isKeyWindow());  // shown by the orientation the device reports as reports start
  EXPECT_EQ(d.window()->rootViewController().get(), d.m_MainViewController());
  EXPECT_EQ(d.m_MainViewController()->view().get(), d.m_View());
  EXPECT_EQ(d.m_MainViewController()->appDelegate(), &d);
  ASSERT_FALSE(d.m_View()->subviews().empty());
  EXPECT_EQ(d.m_View()->subviews().front().get(), d.m_SurfaceView());
  // 18 is 2 + 16, UIKit's flexible width and flexible height, so the surface follows its parent's
  // size.
  EXPECT_EQ(d.m_SurfaceView()->autoresizingMask(), 18u);
  ASSERT_NE(d.m_LaunchImageViewController(), nullptr);
  EXPECT_EQ(d.m_MainViewController()->presentedViewController(), d.m_LaunchImageViewController());
  EXPECT_FALSE(pf::UIApplication::sharedApplication().applicationSupportsShakeToEdit());
  EXPECT_TRUE(pf::UIDevice::currentDevice().isBatteryMonitoringEnabled());
  EXPECT_TRUE(pf::UIDevice::currentDevice().isGeneratingDeviceOrientationNotifications());
  EXPECT_EQ(g_qmoIPhoneGlobals.osMajor, 9);
  EXPECT_EQ(g_qmoIPhoneGlobals.osMinor, 3);

  // Balances the orientation reports the launch turned on, as the shared device object is not
  // owned by the delegate.
  pf::UIDevice::currentDevice().endGeneratingDeviceOrientationNotifications();
}

TEST_F(ShellTest, LaunchImagesCanBeTurnedOff) {
  info({"QuillonDisableLaunchImages = YES"});
  qmoAppDelegate& d = launch();
  EXPECT_EQ(d.m_LaunchImageViewController(), nullptr);
  EXPECT_EQ(d.m_MainViewController()->presentedViewController(), nullptr);
}

TEST_F(ShellTest, BackgroundAudioFlagFollowsUIBackgroundModes) {
  struct Case {
    const char* line;
    uint8_t flag;
  };
  // The third case contains "audio" only as the start of a longer entry, so a plain substring
  // search would wrongly give 1. The fourth has the right value under another key.
  const Case cases[] = {{"UIBackgroundModes = [fetch, audio]", 1},
                        {"UIBackgroundModes = [audio]", 1},
                        {"UIBackgroundModes = [fetch, audiofile]", 0},
                        {"Other = audio", 0}};
  for (const Case& c : cases) {
    info({c.line});
    launch();
    EXPECT_EQ(g_qmoIPhoneGlobals.backgroundAudio.load(), c.flag) << c.line;
    delegate.reset();
  }
}

TEST_F(ShellTest, LaunchOptionsAreKept) {
  pf::LaunchOptions options;
  options.localNotification = std::make_shared<pf::LocalNotification>(pf::LocalNotification{"hello", {}});
  options.remoteNotification = std::make_shared<pf::Dictionary>(pf::Dictionary{{"k", "v"}});
  options.shortcutItem = std::make_shared<pf::ShortcutItem>(pf::ShortcutItem{"type", "title"});
  options.url = "quillon://open";
  struct Case {
    const char* version;
    bool shortcut;
  };
  // Both rounds pass the same options and differ only in the system version: the shortcut item is
  // kept on 9.0 and dropped on 8.4, while the notifications and the URL are kept on both.
  for (const Case& c : {Case{"9.0", true}, Case{"8.4", false}}) {
    pf::DeviceDescription d;
    d.systemVersion = c.version;
    pf::UIDevice::currentDevice().configure(d);
    qmoAppDelegate& shell = launch(&options);
    // Comparing shared pointers checks identity: the global must hold the very object passed in,
    // not an equal copy.
    EXPECT_EQ(g_InitialLocalNotification, options.localNotification);
    EXPECT_EQ(g_InitialRemoteNotification, options.remoteNotification);
    EXPECT_EQ(g_qmoIPhoneGlobals.launchedByRemote.load(), 1);
    EXPECT_EQ(shell.m_ApplicationShortcutItem() != nullptr, c.shortcut) << c.version;
    EXPECT_EQ(shell.m_InitialOpenURL(), "quillon://open");
    delegate.reset();
  }
  // Runs after launches that filled the globals, so it shows that a launch without options leaves
  // no earlier notification behind.
  launch(nullptr);
  EXPECT_EQ(g_InitialLocalNotification, nullptr);
  EXPECT_EQ(g_InitialRemoteNotification, nullptr);
  EXPECT_TRUE(delegate->m_InitialOpenURL().empty());
}

TEST_F(ShellTest, LaunchImageIsDismissedOnce) {
  image("Default-Portrait-568h");
  qmoAppDelegate& d = launch();
  // A weak pointer, so that the test itself does not keep the view alive; its expiry below proves
  // that the dismissal released the last owner.
  std::weak_ptr<pf::UIView> launchView = d.m_LaunchImageViewController()->view();
  ASSERT_NE(d.m_LaunchImageViewController()->lauchImageView(), nullptr);
  EXPECT_NE(d.m_LaunchImageViewController()->lauchImageView()->image(), nullptr);
  qmoDoneWithTempLoadScreen();
  drain();
  EXPECT_EQ(d.m_LaunchImageViewController(), nullptr);
  EXPECT_EQ(d.m_MainViewController()->presentedViewController(), nullptr);
  EXPECT_TRUE(launchView.expired());
  // Counted after the first dismissal, so the second call is measured against the settled
  // hierarchy.
  const size_t subviews = d.m_View()->subviews().size();
  qmoDoneWithTempLoadScreen();  // later calls only re-apply the orientation
  drain();
  EXPECT_EQ(d.m_View()->subviews().size(), subviews);
  EXPECT_EQ(d.m_View()->subviews().front().get(), d.m_SurfaceView());
}

// Read at the moment of each logged call, so every entry shows whether the suspend was already, or
// still, signalled at that point.
std::string signalled() { return g_qmoDeviceGlobals.suspendSignalled.load() != 0 ? " signalled" : ""; }

// The user pointer is not an address: it carries the event number given at registration, which
// lets one function serve all four events.
int32_t recordAppEvent(void*, void* user) {
  gCalls.push_back("event " + std::to_string(reinterpret_cast<intptr_t>(user)) + signalled());
  return 0;
}

TEST_F(ShellTest, LifeCycleRunsTheSuspendHandshakeAndRaisesEvents) {
  // No application thread answers the handshake: its waits run out on virtual time.
  quillon::test::VirtualTime time;
  // Declared after the clock it drives, so it is destroyed first.
  quillon::test::VirtualTicker ticker(time);
  ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS), QMO_SUCCESS);
  for (intptr_t id = 101; id <= 104; ++id)
    ASSERT_EQ(qmoCallbacksRegisterInternal(QMO_DEVICE_APP_EVENTS, 114, int32_t(id), &recordAppEvent,
                                           reinterpret_cast<void*>(id), 0),
              QMO_SUCCESS);
  // The sound output's pause and resume reach the audio player's interruption.
  SeamSwap pause(hook::qmoAudioBeginInterrupt, []() noexcept { gCalls.push_back("pause 0" + signalled()); });
  SeamSwap unpause(hook::qmoAudioEndInterrupt, []() noexcept { gCalls.push_back("unpause 0" + signalled()); });
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_POINTER), QMO_SUCCESS);
  launch();
  qmoPointerSetTouchState(7, 1, 0, 0, -1);
  ASSERT_EQ(qmoPointerMapOSTouchID(7, 0), 0);
  struct Case {
    int32_t event;
    std::vector<std::string> calls;
  };
  // Active, as the launch leaves the application, then once round its states: the
  // suspend signalled at the resign lasts until it is active again.
  pf::raiseLifeCycleEventNow(pf::kEventBecomeActive);
  // The order of the rows matters, as each event starts from the state the previous one left. On
  // resigning, the suspend is signalled before the sound pauses, and the pause precedes event 102.
  // On becoming active, the sound resumes while still signalled, and the signal is cleared before
  // event 101.
  const Case cases[] = {
      {pf::kEventResignActive, {"pause 0 signalled", "event 102 signalled"}},
      {pf::kEventEnterBackground, {"event 103 signalled"}},
      {pf::kEventEnterForeground, {"event 104 signalled"}},
      {pf::kEventBecomeActive, {"unpause 0 signalled", "event 101"}},
  };
  for (const Case& c : cases) {
    // Also drops whatever the launch and the first activation logged.
    gCalls.clear();
    pf::raiseLifeCycleEventNow(c.event);
    EXPECT_EQ(gCalls, c.calls) << c.event;
  }
  EXPECT_EQ(qmoPointerMapOSTouchID(7, 0), -1) << "resigning released the touch";
  qmoDeviceTerminate(0xFFFFFFFFu);
}

// The orientation is returned and stored as the accelerometer's.
TEST_F(ShellTest, AccelerometerOrientationOfTheInterface) {
  qmoAppDelegate& d = launch();
  // Indexed by interface orientation: 1 (portrait) gives 0, 2 (upside down) gives 2, and the
  // landscapes 3 and 4 give 1 and 3. Values outside 1 to 4 fall back to 0.
  const int32_t expected[] = {0, 0, 2, 1, 3, 0, 0};
  for (int32_t o = 0; o <= 6; ++o) {
    // 7 is none of the expected results, so a call that returned the right value without storing
    // it would be caught.
    g_qmoAccelerometerGlobals.interfaceOrientation.store(7);
    EXPECT_EQ(d.applyAccelerometerOrientation(o), expected[o]) << o;
    EXPECT_EQ(g_qmoAccelerometerGlobals.interfaceOrientation.load(), uint32_t(expected[o])) << o;
  }
  g_qmoAccelerometerGlobals.interfaceOrientation.store(7);
  EXPECT_EQ(d.setAccelerometerToInterfaceOrientation(), 0);
  EXPECT_EQ(g_qmoAccelerometerGlobals.interfaceOrientation.load(), 0u);
  // 30 is 2 + 4 + 8 + 16, one bit for each interface orientation from 1 to 4.
  EXPECT_EQ(d.applicationSupportedInterfaceOrientationsForWindow(pf::UIApplication::sharedApplication(), d.window()),
            30u);
}

}  // namespace
