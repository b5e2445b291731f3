// A UI thread for tests: binds the main run loop and runs it
// until the end of the scope, so that run-on-OS requests are served.
#pragma once

#include <pthread.h>

#include <atomic>
#include <thread>
#include <utility>

#include "platform/runloop/runloop.h"
#include "tests/support/wait.h"

namespace quillon::test {

class UIThread {
 public:
  UIThread() {
    thread_ = std::thread([this] {
      platform::RunLoop::main().bindToCurrentThread();
      id_.store(pthread_self());
      ready_.store(true);
      platform::RunLoop::main().run();
    });
    eventually([this] { return ready_.load(); });
  }
  ~UIThread() {
    platform::RunLoop::main().stop();
    thread_.join();
    platform::RunLoop::main().discardPending();
  }
  UIThread(const UIThread&) = delete;
  UIThread& operator=(const UIThread&) = delete;
  pthread_t id() const { return id_.load(); }
  // Posts task to the UI thread; the handle waits for it (see HandedTask).
  template <class F>
  [[nodiscard]] static HandedTask post(F task) {
    HandedTask handed(std::move(task));
    EXPECT_TRUE(platform::RunLoop::main().post(handed.closure())) << "the UI loop took no task";
    return handed;
  }
  // Runs task on the UI thread and waits until it has run.
  template <class F>
  void run(F task, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    post(std::move(task)).wait(file, line);
  }

 private:
  std::thread thread_;
  std::atomic<bool> ready_{false};
  std::atomic<pthread_t> id_{};
};

}  // namespace quillon::test
