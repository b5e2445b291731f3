// The test bed of the modal dialogs: the test's thread is the UI thread with the shell
// launched, and a second thread is the main application thread (Callbacks, Timer and
// ThreadCore started, the program running) that asks for the dialogs. Time is virtual
// and moves on by itself, so the 100 ms waits of the asking side take no real time.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/shell/shell.h"
#include "platform/alert/alert.h"
#include "tests/shell/loader_hooks.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"
#include "tests/thread/threadcore_fixture.h"
#include "tests/views/views_fixture.h"

namespace quillon::test {

// The main application thread: starts the runtime, then runs the jobs handed to it
// under the global lock, one at a time, until it is destroyed.
class AppThread {
 public:
  static constexpr uint32_t kModules =
      QMO_MODULE_FIBRE | QMO_MODULE_THREADCORE | QMO_MODULE_EXT | QMO_MODULE_CALLBACKS | QMO_MODULE_TIMER | QMO_MODULE_DEBUG;

  AppThread() : thread_([this] { run(); }) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return ready_; });
  }
  ~AppThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  AppThread(const AppThread&) = delete;
  AppThread& operator=(const AppThread&) = delete;

  bool started() const noexcept { return started_; }
  // Hands `job` to the thread; the handle waits for it (see HandedTask).
  [[nodiscard]] HandedTask start(std::function<void()> job) {
    HandedTask handed(std::move(job));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = handed.closure();
    }
    cv_.notify_all();
    return handed;
  }

 private:
  void run() {
    started_ = qmoMemoryBootstrap() == QMO_SUCCESS && qmoDeviceInit(kModules) == QMO_SUCCESS;
    if (started_) {
      if (qmoExtLookup(qmoThreadExtHash()) == nullptr) qmoExtRegisterDescribed(qmoThreadExtDescribe());
      qmoErrorEnable();
      g_qmoDeviceGlobals.appRunning.store(1);
      g_qmoDeviceGlobals.appState.store(QMO_APP_RUNNING);
      qmoGlobalUnlock();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ready_ = true;
    }
    cv_.notify_all();
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return stop_ || job_; });
        if (!job_) break;
        job = std::move(job_);
        job_ = nullptr;
      }
      locked([&] {
        job();
        return 0;
      });
    }
    if (started_) {
      g_qmoDeviceGlobals.appRunning.store(0);
      qmoGlobalLock();
      qmoThreadMainAppThreadDone();
      qmoDeviceTerminate(0xFFFFFFFFu);
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::function<void()> job_;
  bool ready_ = false, stop_ = false, started_ = false;
  std::thread thread_;
};

class DialogFixture : public ViewsFixture {
 protected:
  void SetUp() override {
    ViewsFixture::SetUp();
    clearAlerts();
    g_terminating.store(0);
  }
  void TearDown() override {
    g_terminating.store(1);  // ends a wait that a failed test left behind
    clearAlerts();
    app.reset();
    ticker_.reset();
    time_.reset();
    delegate.reset();
    g_terminating.store(0);
    ViewsFixture::TearDown();
  }

  // Launches the shell on an OS of this version ("7.1" has no alert controller) and
  // starts the application thread.
  qmoAppDelegate& launch(const char* systemVersion = "9.3") {
    platform::DeviceDescription d;
    d.systemVersion = systemVersion;
    platform::UIDevice::currentDevice().configure(d);
    delegate = std::make_unique<qmoAppDelegate>();
    EXPECT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(platform::UIApplication::sharedApplication(), nullptr));
    drain();
    time_.emplace();
    ticker_.emplace(*time_);
    app = std::make_unique<AppThread>();
    EXPECT_TRUE(app->started());
    return *delegate;
  }

  static bool alertShown() { return platform::alertShownCount() > 0; }
  // Answers what earlier dialogs left on screen.
  static void clearAlerts() {
    for (int i = 0; i < 20 && alertShown(); ++i)
      if (!platform::alertPressButton(0)) break;
    drain();
  }

  // Hands `job` to the application thread, waits for its alert, answers it with
  // `answer` on the UI thread and runs the loop until the job has returned.
  template <class R>
  R ask(const std::function<R()>& job, const std::function<void()>& answer) {
    R result{};
    HandedTask asking = app->start([&] { result = job(); });
    EXPECT_TRUE(pump(alertShown));
    answer();
    EXPECT_TRUE(pump([&] { return asking.done(); }));
    return result;
  }

  FakeLoader loader_;
  std::unique_ptr<qmoAppDelegate> delegate;
  std::unique_ptr<AppThread> app;

 private:
  std::optional<VirtualTime> time_;
  std::optional<VirtualTicker> ticker_;
};

}  // namespace quillon::test
