// The launch image goes with the process's first show: a process of its own, so that
// no other test's show comes first.
#include <gtest/gtest.h>

#include <memory>

#include "app/shell/shell.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "core/surface/surface.h"
#include "tests/shell/loader_hooks.h"
#include "tests/support/runtime_fixture.h"
#include "tests/views/views_fixture.h"

namespace quillon::test {
namespace {

namespace pf = quillon::platform;

class SurfaceLaunchTest : public ViewsFixture {
 protected:
  void SetUp() override {
    ViewsFixture::SetUp();
    image("Default-Portrait-568h");
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS | QMO_MODULE_ERROR | QMO_MODULE_CONFIG | QMO_MODULE_DEBUG),
              QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInitTLS(), QMO_SUCCESS);
  }
  void TearDown() override {
    delegate.reset();
    qmoDeviceTermTLS();
    qmoDeviceTerminate(0xFFFFFFFFu);
    qmoMemoryFinalise();
    ViewsFixture::TearDown();
  }
  // A new delegate launched on this thread, the UI thread, with its launch image up.
  qmoAppDelegate& launch() {
    delegate.reset();
    reset();
    delegate = std::make_unique<qmoAppDelegate>();
    EXPECT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(pf::UIApplication::sharedApplication(), nullptr));
    drain();
    EXPECT_NE(delegate->m_LaunchImageViewController(), nullptr);
    return *delegate;
  }
  FakeLoader loader_;
  std::unique_ptr<qmoAppDelegate> delegate;
};

TEST_F(SurfaceLaunchTest, OnlyTheFirstShowRemovesTheLaunchImageAndNoneWhileQuitting) {
  qmoAppDelegate& first = launch();
  std::weak_ptr<pf::UIView> launchView = first.m_LaunchImageViewController()->view();
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SURFACE), QMO_SUCCESS);
  EXPECT_EQ(qmoSurfaceShow(), QMO_FAILURE) << "the size the launch's layout recorded is taken up instead";
  drain();
  EXPECT_NE(first.m_LaunchImageViewController(), nullptr) << "a show that puts no picture up does not count";

  g_qmoDeviceGlobals.quitRequested.store(1);
  EXPECT_EQ(qmoSurfaceShow(), QMO_SUCCESS);
  drain();
  EXPECT_NE(first.m_LaunchImageViewController(), nullptr) << "a show while quitting does not count";
  g_qmoDeviceGlobals.quitRequested.store(0);

  EXPECT_EQ(qmoSurfaceShow(), QMO_SUCCESS);
  drain();
  EXPECT_EQ(first.m_LaunchImageViewController(), nullptr);
  EXPECT_EQ(first.m_MainViewController()->presentedViewController(), nullptr);
  EXPECT_TRUE(launchView.expired());

  // A launch image that comes up later stays through every further show.
  qmoAppDelegate& second = launch();
  for (int i = 0; i < 3; ++i) qmoSurfaceShow();  // the first applies the new root view's size
  drain();
  EXPECT_NE(second.m_LaunchImageViewController(), nullptr);
}

}  // namespace
}  // namespace quillon::test
