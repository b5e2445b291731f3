// OpenGL ES on Mesa for tests: the shell's delegate launched on the test's thread, which
// is the UI thread, over a small screen; the GL module started with settings of the
// test's choosing. A context made here is current on this thread.
#pragma once

#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <initializer_list>
#include <memory>
#include <utility>

#include "app/shell/shell.h"
#include "core/config/config.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "display/gl/gl.h"
#include "display/gl/gl_platform.h"
#include "platform/egl/egl.h"
#include "platform/view/compositor.h"
#include "tests/shell/loader_hooks.h"
#include "tests/views/views_fixture.h"

namespace quillon::test {

inline constexpr uint32_t kGLScreenW = 40, kGLScreenH = 60;

class GLFixture : public ViewsFixture {
 protected:
  using Setting = std::pair<const char*, const char*>;

  void SetUp() override {
    ViewsFixture::SetUp();
    platform::UIScreen::mainScreen().configure(kGLScreenW, kGLScreenH, 1, 1);
    // The launch image goes with the first present of the process only: none here.
    info({"QuillonDisableLaunchImages = YES"});
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS | QMO_MODULE_ERROR | QMO_MODULE_CONFIG | QMO_MODULE_DEBUG),
              QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInitTLS(), QMO_SUCCESS);
    qmoErrorEnable();
    delegate = std::make_unique<qmoAppDelegate>();
    ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(platform::UIApplication::sharedApplication(),
                                                                   nullptr));
    // The window shows at the first orientation notice, which an earlier test's
    // delegate may have taken.
    delegate->deviceOrientationChanged();
    drain();
  }
  void TearDown() override {
    if (qmoGLIsStarted()) qmoEglTerminate(QMO_EGL_DISPLAY);
    platform::eaglRefuseAPIs(0);
    delegate.reset();
    qmoDeviceTermTLS();
    qmoDeviceTerminate(0xFFFFFFFFu);
    qmoMemoryFinalise();
    ViewsFixture::TearDown();
  }
  // Settings of [QMO] and [GL], then the GL module (and the surface) started.
  void startGL(std::initializer_list<Setting> qmo = {}, std::initializer_list<Setting> gl = {}) {
    for (const auto& [k, v] : qmo) ASSERT_EQ(qmoConfigSetString("QMO", k, v, 1), QMO_SUCCESS);
    for (const auto& [k, v] : gl) ASSERT_EQ(qmoConfigSetString("GL", k, v, 1), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_GL | QMO_MODULE_SURFACE), QMO_SUCCESS);
  }
  // A context as the hosted program makes one; current on this thread.
  uint64_t createContext() { return qmoEglCreateContext(QMO_EGL_DISPLAY, QMO_EGL_CONFIG, 0, nullptr); }
  gl::GLView& view() { return *delegate->m_GLView(); }
  static uint32_t swap() { return qmoEglSwapBuffers(QMO_EGL_DISPLAY, QMO_EGL_SURFACE); }
  static platform::ScreenFrame screen() { return platform::Compositor::main().frame(); }

  FakeLoader loader_;
  std::unique_ptr<qmoAppDelegate> delegate;
};

}  // namespace quillon::test
