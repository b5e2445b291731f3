// A test fixture whose thread is the UI thread of the platform stand-in, with the
// stand-in's shared state put back between tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/alert/alert.h"
#include "platform/app/app.h"
#include "platform/runloop/runloop.h"
#include "platform/view/view.h"
#include "tests/support/wait.h"

namespace quillon::test {

class UIFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RunLoop::main().bindToCurrentThread();
    reset();
  }
  void TearDown() override { reset(); }

  static void reset() {
    if (platform::UIResponder* r = platform::UIResponder::firstResponder()) r->resignFirstResponder();
    platform::RunLoop::main().discardPending();
    platform::NotificationCenter::defaultCenter().removeAllObservers();
    platform::UIApplication::sharedApplication().resetForTest();
    platform::alertSetTimeout(10000);
  }
  // Runs the UI loop until `done` holds (a wait that gives up fails the test).
  static bool pump(const std::function<bool()>& done, const char* file = __builtin_FILE(),
                   int line = __builtin_LINE()) {
    return waitUntil(done, [] { platform::RunLoop::main().runOnce(1); }, file, line);
  }
  // Runs what is queued now and what that queues, without waiting for timers.
  static void drain() {
    for (int i = 0; i < 100 && platform::RunLoop::main().runOnce(0) > 0; ++i) {
    }
  }
};

// A key window on a 320 x 568 point screen with a root controller to present from.
class WindowFixture : public UIFixture {
 protected:
  void SetUp() override {
    UIFixture::SetUp();
    platform::UIScreen::mainScreen().configure(320, 568, 2, 2);
    window = std::make_unique<platform::UIWindow>(platform::UIScreen::mainScreen().bounds());
    root = std::make_shared<platform::UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    root.reset();
    window.reset();
    UIFixture::TearDown();
  }

  std::unique_ptr<platform::UIWindow> window;
  std::shared_ptr<platform::UIViewController> root;
};

}  // namespace quillon::test
