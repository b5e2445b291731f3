// The loader thread as the shell starts, waits for and joins it; the pool slot it
// keeps; the delegate at termination; the UI thread's run-on-OS Functor and test hooks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/shell.h"
#include "app/testhooks/testhooks.h"
#include "core/callbacks/callbacks.h"
#include "core/device/device_platform.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "core/thread/thread_platform.h"
#include "display/gl/gl.h"
#include "media/sound/sound_platform.h"
#include "platform/clock/clock.h"
#include "platform/runloop/runloop.h"
#include "platform/script/script.h"
#include "tests/shell/dialog_fixture.h"
#include "tests/shell/loader_hooks.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/wait.h"
#include "tests/views/views_fixture.h"

namespace quillon::test {
namespace {

namespace pf = quillon::platform;
namespace hook = quillon::hook;

// What a run saw of the loader thread.
std::atomic<int> gRunningSeen{-1};
std::vector<uint64_t> gSerials;  // written by the loader thread, read after its join
std::atomic<bool> gRelease{false};
// GL counts as started until the shell ends it.
int glEnds() { return g_qmoGLGlobals.started.load() == 0 ? 1 : 0; }
std::vector<std::string> gCalls;  // UI thread

uint64_t slotSerial() {
  const auto* pool = static_cast<const shell::AutoreleasePool*>(qmoThreadTLSGet(shell::poolSlot()));
  return pool != nullptr ? pool->serial : 0;
}

// Renews the pool twice, as two wait steps of a yield do.
int32_t recordingRun() noexcept {
  gRunningSeen.store(g_qmoShellState.loaderRunning.load());
  gSerials.push_back(slotSerial());
  for (int i = 0; i < 2; ++i) {
    qmoDeviceYield_platform();
    gSerials.push_back(slotSerial());
  }
  return 7;
}

int32_t blockingRun() noexcept {
  while (!gRelease.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}

class LoaderTest : public ViewsFixture {
 protected:
  void SetUp() override {
    ViewsFixture::SetUp();
    gRunningSeen.store(-1);
    gSerials.clear();
    gRelease.store(false);
    g_qmoGLGlobals.started.store(1);
    gCalls.clear();
    g_terminating.store(0);
  }
  void TearDown() override {
    gRelease.store(true);
    delegate.reset();
    loader.reset();
    g_terminating.store(0);
    g_qmoIPhoneGlobals.backgroundAudio.store(0);
    ViewsFixture::TearDown();
  }
  qmoAppDelegate& launch(FakeLoader::Run run, FakeLoader::Create create = &FakeLoader::countedCreate) {
    loader.emplace(run, create);
    delegate = std::make_unique<qmoAppDelegate>();
    EXPECT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(pf::UIApplication::sharedApplication(), nullptr));
    drain();
    return *delegate;
  }
  static bool finished() {
    return eventually([] { return shell::loaderFinished(); });
  }
  // Something for termination to release: an image in the main view's layer, GL started.
  static void giveSurfaceAndGL(qmoAppDelegate& d) {
    d.m_SurfaceView()->layer()->setContents(std::make_shared<pf::CGImage>());
  }

  std::optional<FakeLoader> loader;
  std::unique_ptr<qmoAppDelegate> delegate;
};

TEST_F(LoaderTest, RunsOnceWithAPoolAndEndsTheProcessUnlessTerminating) {
  for (int32_t terminating : {0, 1}) {
    SCOPED_TRACE(terminating);
    gSerials.clear();
    g_terminating.store(terminating);
    LogCapture log;
    launch(&recordingRun);
    ASSERT_TRUE(finished());
    delegate.reset();  // joins
    EXPECT_FALSE(shell::loaderStarted());
    EXPECT_EQ(gRunningSeen.load(), 1);
    EXPECT_EQ(g_qmoShellState.loaderRunning.load(), 0);
    EXPECT_EQ(gSerials, (std::vector<uint64_t>{1, 2, 3}));  // renewed at every step
    EXPECT_EQ(FakeLoader::exits.load(), terminating ? 0 : 1);
    EXPECT_EQ(shell::poolSlot(), 0u);  // the key is gone with the thread's pool
    EXPECT_NE(log.text().find("loader thread: run ended with 7"), std::string::npos) << log.text();
  }
}

TEST_F(LoaderTest, YieldWithoutALoaderHasNoPoolToRenew) {
  ASSERT_EQ(shell::poolSlot(), 0u);
  qmoDeviceYield_platform();
  EXPECT_EQ(shell::poolSlot(), 0u);
}

TEST_F(LoaderTest, AFailedStartIsLoggedAndEndsTheApplication) {
  LogCapture log;
  launch(&FakeLoader::returnAtOnce, &FakeLoader::failingCreate);
  EXPECT_EQ(FakeLoader::starts.load(), 1);
  EXPECT_TRUE(shell::loaderStartFailed());
  EXPECT_FALSE(shell::loaderStarted());
  EXPECT_NE(log.text().find("loader thread: cannot be started"), std::string::npos) << log.text();
  EXPECT_EQ(g_terminating.load(), 1) << "the terminate event has run";
  EXPECT_TRUE(pf::RunLoop::main().stopRequested());
}

TEST_F(LoaderTest, LaunchOptionsAreKeptBeforeTheLoaderStarts) {
  static std::atomic<bool> sawURL{false};
  sawURL.store(false);
  pf::LaunchOptions options;
  options.url = "quillon://early";
  loader.emplace(&FakeLoader::returnAtOnce,
                 [](const qmoThreadCreateParams* params) noexcept -> qmoPlatformThread {
                   // The loader's extensions read the options from their first moment.
                   const auto* d = g_delegate.load();
                   sawURL.store(d != nullptr && d->m_InitialOpenURL() == "quillon://early");
                   return qmoThreadCreate_platform(params);
                 });
  delegate = std::make_unique<qmoAppDelegate>();
  EXPECT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(pf::UIApplication::sharedApplication(), &options));
  EXPECT_TRUE(sawURL.load());
}

// Termination with the loader already finished or outliving the 2,000 ms wait.
TEST_F(LoaderTest, TerminationJoinsOnlyAFinishedLoaderAndReleasesOnlyThen) {
  struct Case {
    const char* name;
    FakeLoader::Run run;
    bool finishedBefore;  // the run has ended before termination
  };
  const Case cases[] = {{"finished", &FakeLoader::returnAtOnce, true}, {"outlives", &blockingRun, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_qmoGLGlobals.started.store(1);
    gRelease.store(false);
    g_terminating.store(0);
    qmoAppDelegate& d = launch(c.run);
    if (c.finishedBefore) {
      ASSERT_TRUE(finished());
    }
    giveSurfaceAndGL(d);
    {
      VirtualTime time;
      VirtualTicker ticker(time);  // lets the bounded wait run out
      d.applicationWillTerminate(pf::UIApplication::sharedApplication());
    }
    EXPECT_EQ(g_terminating.load(), 1);
    EXPECT_EQ(shell::loaderStarted(), !c.finishedBefore) << "joined only when finished";
    EXPECT_EQ(d.m_SurfaceView()->layer()->contents() == nullptr, c.finishedBefore);
    EXPECT_EQ(glEnds(), c.finishedBefore ? 1 : 0);

    gRelease.store(true);
    ASSERT_TRUE(finished());
    delegate.reset();  // joins the loader that has now ended and releases GL
    EXPECT_FALSE(shell::loaderStarted());
    EXPECT_EQ(glEnds(), 1);
    // A run that ended before the termination ended the process; one that outlived it did not.
    EXPECT_EQ(FakeLoader::exits.load(), c.finishedBefore ? 1 : 0);
  }
}

// The two bounded waits for a loader that does not end, on the virtual clock: the
// termination waits 2000 ms (still waiting at 1999), the delegate's end 2000 ms more.
// The waiting thread's looks at the clock are the gates.
TEST_F(LoaderTest, TheTerminationAndTheEndEachWaitTwoSecondsForALoaderStillRunning) {
  qmoAppDelegate& d = launch(&blockingRun);
  giveSurfaceAndGL(d);
  std::atomic<int> returned{0};  // 1: the termination, 2: the end
  std::atomic<int> early{0};
  {
    VirtualTime time;
    std::thread stepper([&] {
      const auto steps = [] { return pf::clockTimedWaitSteps(); };
      for (int wait = 1; wait <= 2; ++wait) {
        const uint64_t before = steps();
        if (!eventually([&] { return steps() > before + 1; })) return;
        time.advance(1999);
        const uint64_t at1999 = steps();
        if (!eventually([&] { return steps() > at1999 + 1 || returned.load() >= wait; })) return;
        if (returned.load() >= wait) early.store(wait);
        time.advance(1);
        if (!eventually([&] { return returned.load() >= wait; })) return;
      }
    });
    d.applicationWillTerminate(pf::UIApplication::sharedApplication());
    returned.store(1);
    delegate.reset();
    returned.store(2);
    stepper.join();
  }
  EXPECT_EQ(early.load(), 0) << "a wait over before 2000 ms";
  EXPECT_TRUE(shell::loaderStarted()) << "not joined";
  gRelease.store(true);
  ASSERT_TRUE(finished());
  EXPECT_TRUE(shell::joinLoaderIfFinished());
}

// A loader that outlives termination and the delegate's own bounded wait is left to
// end with the process: not joined, and what it may still use is not released.
TEST_F(LoaderTest, TheDelegatesEndWaitsOnlySoLongForALoaderStillRunning) {
  qmoAppDelegate& d = launch(&blockingRun);
  giveSurfaceAndGL(d);
  LogCapture log;
  {
    VirtualTime time;
    VirtualTicker ticker(time);  // lets both bounded waits run out
    d.applicationWillTerminate(pf::UIApplication::sharedApplication());
    delegate.reset();
  }
  EXPECT_TRUE(shell::loaderStarted()) << "not joined";
  EXPECT_EQ(glEnds(), 0);
  EXPECT_NE(log.text().find("loader thread: still running as the application ends, not joined"), std::string::npos)
      << log.text();
  gRelease.store(true);
  ASSERT_TRUE(finished());
  EXPECT_TRUE(shell::joinLoaderIfFinished());
}

// A program that ends the run on the script's last step: the loader stops the script
// before its own line, so "script: done" comes first, though the UI loop, standing
// still here once the step has run, never came round to the script's own check.
TEST_F(LoaderTest, TheScriptsLastStepIsReportedBeforeTheLoadersLine) {
  launch(&blockingRun);
  LogCapture log;
  pf::ScriptError error;
  const std::string path = std::string(::testing::TempDir()) + "quillon_loader_last_step.script";
  std::ofstream(path) << "battery charging 50\n";
  ASSERT_TRUE(pf::keepLaunchScript(path, &error)) << error.message;
  pf::UIDevice& device = pf::UIDevice::currentDevice();
  device.changeBattery(pf::kBatteryUnplugged, 1.0f);  // charging once the step has run, not before
  ASSERT_TRUE(pf::startKeptScript());
  ASSERT_TRUE(waitUntil([&device] { return device.batteryState() == pf::kBatteryCharging; },
                        [] { pf::RunLoop::main().runOnce(1); }));
  gRelease.store(true);  // the program ends on it
  ASSERT_TRUE(finished());
  const std::string text = log.text();
  const size_t done = text.find("script: done\n");
  ASSERT_NE(done, std::string::npos) << text;
  EXPECT_EQ(text.find("script: done", done + 1), std::string::npos) << "said once: " << text;
  EXPECT_NE(text.find("loader thread: run ended with 0", done), std::string::npos) << text;
  pf::stopScript();
  pf::RunLoop::main().discardPending();
}

TEST_F(LoaderTest, TerminationPausesBackgroundAudioAndFinishesTheDialog) {
  // The sound output's pause reaches the audio player's interruption.
  SeamSwap pause(hook::qmoAudioBeginInterrupt, []() noexcept { gCalls.push_back("pause 0"); });
  struct Case {
    uint8_t backgroundAudio;
    std::vector<std::string> calls;
  };
  for (const Case& c : {Case{0, {}}, Case{1, {"pause 0"}}}) {
    gCalls.clear();
    g_terminating.store(0);
    qmoAppDelegate& d = launch(&FakeLoader::returnAtOnce);
    ASSERT_TRUE(finished());
    g_qmoIPhoneGlobals.backgroundAudio.store(c.backgroundAudio);
    shell::dialogBegin();
    d.applicationWillTerminate(pf::UIApplication::sharedApplication());
    EXPECT_EQ(gCalls, c.calls);
    EXPECT_EQ(g_qmoIPhoneGlobals.backgroundAudio.load(), 0);
    EXPECT_TRUE(shell::dialogIsFinished());
    delegate.reset();
  }
}

TEST_F(LoaderTest, TestHooksAndAnIdleFunctor) {
  VirtualTime time;
  VirtualTicker ticker(time);  // no application thread answers the handshake
  ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS), QMO_SUCCESS);
  SeamSwap pause(hook::qmoAudioBeginInterrupt, []() noexcept { gCalls.push_back("pause"); });
  SeamSwap unpause(hook::qmoAudioEndInterrupt, []() noexcept { gCalls.push_back("resume"); });
  qmoAppDelegate& d = launch(&FakeLoader::returnAtOnce);
  d.SuspendResumeTestFunctor();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"pause", "resume"}));

  // Nothing pending: the Functor and a signalled turn of the loop do nothing.
  EXPECT_TRUE(finished());
  d.Functor();
  qmoThreadRunOnOSSignal_platform();
  drain();
  delegate.reset();
  qmoDeviceTerminate(0xFFFFFFFFu);
}

TEST_F(LoaderTest, TheSplashObserverRegisteredAtLaunchMarksTheSplashesShown) {
  qmoAppDelegate& d = launch(&FakeLoader::returnAtOnce);
  EXPECT_FALSE(d.m_AllSplashsAreShown());
  GetSplashManager().join();  // an empty list is done at once
  EXPECT_TRUE(d.m_AllSplashsAreShown());
}

// The wait for the loader serves the run-on-OS requests of the application meanwhile.
class LoaderRunOnOSTest : public ViewsFixture {
 protected:
  void SetUp() override {
    ViewsFixture::SetUp();
    gRelease.store(false);
    g_qmoGLGlobals.started.store(1);
    g_terminating.store(0);
  }
  void TearDown() override {
    gRelease.store(true);
    time_.reset();
    delegate.reset();
    app.reset();
    g_terminating.store(0);
    ViewsFixture::TearDown();
  }
  static uint64_t onUI() noexcept { return pf::RunLoop::main().isUIThread() ? 42 : 1; }
  // The application launched on this (the UI) thread, the clock standing, and an
  // application thread to run the program's side.
  void launchWithAnApplicationThread() {
    delegate = std::make_unique<qmoAppDelegate>();
    ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(pf::UIApplication::sharedApplication(), nullptr));
    drain();
    time_.emplace();
    app = std::make_unique<AppThread>();
    ASSERT_TRUE(app->started());
  }

  FakeLoader loader_{&blockingRun};
  std::unique_ptr<qmoAppDelegate> delegate;
  std::unique_ptr<AppThread> app;
  std::optional<VirtualTime> time_;
};

TEST_F(LoaderRunOnOSTest, TerminationWaitServesRequestsUntilTheLoaderHasFinished) {
  delegate = std::make_unique<qmoAppDelegate>();
  ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(pf::UIApplication::sharedApplication(), nullptr));
  drain();
  VirtualTime time;  // frozen: the wait ends only by the loader's post
  app = std::make_unique<AppThread>();
  ASSERT_TRUE(app->started());
  std::atomic<uint64_t> answer{0};
  // The program, asked to quit, still needs the UI thread once before its run ends.
  HandedTask program = app->start([&] {
    while (g_terminating.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    answer.store(qmoThreadRunOnOS(reinterpret_cast<void*>(&onUI), 0));
    gRelease.store(true);
  });
  delegate->applicationWillTerminate(pf::UIApplication::sharedApplication());
  EXPECT_EQ(answer.load(), 42u);
  EXPECT_FALSE(shell::loaderStarted()) << "finished within the wait, so joined";
  EXPECT_EQ(glEnds(), 1);
  EXPECT_TRUE(program.wait());
}

TEST_F(LoaderRunOnOSTest, WaitTestFunctorWaitsOnTheGivenSemaphore) {
  ASSERT_NO_FATAL_FAILURE(launchWithAnApplicationThread());
  std::atomic<qmoThreadHandle> sem{0};
  ASSERT_TRUE(app->start([&] { sem.store(qmoThreadSemCreate(1)); }).wait());
  ASSERT_NE(sem.load(), 0u);
  g_OSWaitTestSem.store(sem.load());
  g_OSWaitTestDuration.store(-1);  // no limit: only the count can end it
  delegate->WaitTestFunctor();
  uint32_t value = 1;
  ASSERT_TRUE(app->start([&] { qmoThreadSemGetValue(sem.load(), &value); }).wait());
  EXPECT_EQ(value, 0u) << "the wait took the count";
}

// The test hook's wait keeps one semaphore and one time for the process: two DoOSWait
// calls, from two threads, before the UI thread starts the first wait make both waits
// the second call's. Each returns 1 at once, the UI thread still busy.
TEST_F(LoaderRunOnOSTest, TwoTestWaitsAskedBeforeTheFirstStartsBothWaitOnTheSecondsSemaphore) {
  ASSERT_NO_FATAL_FAILURE(launchWithAnApplicationThread());
  std::atomic<qmoThreadHandle> first{0}, second{0};
  ASSERT_TRUE(app->start([&] {
    first.store(qmoThreadSemCreate(1));
    second.store(qmoThreadSemCreate(2));
  }).wait());
  ASSERT_NE(first.load(), 0u);
  ASSERT_NE(second.load(), 0u);
  std::atomic<int32_t> answers[2] = {0, 0};
  ASSERT_TRUE(app->start([&] { answers[0].store(qmoExtTestDoOSWait(first.load(), -1)); }).wait());
  std::thread([&] { answers[1].store(qmoExtTestDoOSWait(second.load(), 0)); }).join();
  EXPECT_EQ(answers[0].load(), 1);
  EXPECT_EQ(answers[1].load(), 1);
  drain();  // the UI thread runs both waits now
  uint32_t values[2] = {9, 9};
  ASSERT_TRUE(app->start([&] {
    qmoThreadSemGetValue(first.load(), &values[0]);
    qmoThreadSemGetValue(second.load(), &values[1]);
  }).wait());
  EXPECT_EQ(values[0], 1u) << "the first call's semaphore was not waited on";
  EXPECT_EQ(values[1], 0u) << "both waits took the second call's semaphore";
}

}  // namespace
}  // namespace quillon::test
