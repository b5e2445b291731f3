// The thread core with a UI thread serving it. For the entries that hand their work to
// the UI thread and wait inside the call, whileHeld runs an entry while the UI thread is
// held, so that its request sits in the UI queue; once it is there, a change is made and
// the UI thread let go, and the entry sees the change.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/runloop/runloop.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_thread.h"
#include "tests/thread/threadcore_fixture.h"

namespace quillon::test {

// Holds the UI thread until open is set; held tells when the hold has begun.
inline HandedTask holdTheUIThreadUntil(std::atomic<bool>& open, std::atomic<bool>& held) {
  return UIThread::post([&] {
    held.store(true);
    while (!open.load()) std::this_thread::yield();
  });
}

// Runs entry on a thread the runtime did not start while the UI thread is held; the
// entry must return before the UI thread is let go (it hands nothing over).
template <class E>
void offTheRuntimesThreadsWhileUIHeld(E entry) {
  std::atomic<bool> held{false}, open{false}, done{false};
  auto hold = holdTheUIThreadUntil(open, held);
  ASSERT_TRUE(eventually([&] { return held.load(); }));
  std::thread other([&] {
    entry();
    done.store(true);
  });
  EXPECT_TRUE(eventually([&] { return done.load(); })) << "the entry waited for the held UI thread";
  open.store(true);
  other.join();
  EXPECT_TRUE(hold.wait());
}

class UIHeldTest : public ThreadCoreTest {
 protected:
  void SetUp() override {
    ThreadCoreTest::SetUp();
    ui_.emplace();
  }
  // The UI thread stops before the module does: no tick may look at a block being torn down.
  void TearDown() override {
    ui_.reset();
    ThreadCoreTest::TearDown();
  }
  UIThread& ui() { return *ui_; }
  // Runs entry on this thread while the UI thread is held; once the entry's request is
  // queued there, change() runs and the UI thread is let go.
  template <class E, class C>
  void whileHeld(E entry, C change) {
    std::atomic<bool> held{false}, open{false};
    auto hold = holdTheUIThreadUntil(open, held);
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    std::thread letGo([&] {
      EXPECT_TRUE(eventually([] { return platform::RunLoop::main().queuedTasks() > 0; }))
          << "the request never reached the UI thread";
      change();
      open.store(true);
    });
    entry();
    letGo.join();
    EXPECT_TRUE(hold.wait());
  }

 private:
  std::optional<UIThread> ui_;
};

}  // namespace quillon::test
