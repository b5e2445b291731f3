// A UI thread for tests: binds the main run loop and runs it
// until the end of the scope, so that run-on-OS requests are served.
#pragma once

#include <pthread.h>

#include <atomic>
#include <thread>

#include "platform/runloop/runloop.h"
#include "tests/thread/threadcore_fixture.h"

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
  // Runs task on the UI thread and waits until it has run.
  template <class F>
  void run(F task) {
    std::atomic<bool> done{false};
    platform::RunLoop::main().post([&] {
      task();
      done.store(true);
    });
    eventually([&] { return done.load(); });
  }

 private:
  std::thread thread_;
  std::atomic<bool> ready_{false};
  std::atomic<pthread_t> id_{};
};

}  // namespace quillon::test
