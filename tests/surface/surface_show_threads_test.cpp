// The show with a UI thread of its own: the layer update is served there, and the
// show's wait ends through the display pass alone (the clock is virtual and stands).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <cstring>
#include <utility>
#include <vector>
#include <chrono>
#include <optional>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "core/config/config.h"
#include "core/config/config_platform.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/seam/seams.h"
#include "core/surface/surface.h"
#include "core/surface/surface_platform.h"
#include "display/views/views.h"
#include "platform/clock/clock.h"
#include "platform/image/image.h"
#include "platform/log/log.h"
#include "platform/runloop/runloop.h"
#include "platform/view/compositor.h"
#include "platform/view/view.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_thread.h"
#include "tests/thread/threadcore_fixture.h"
#include "tests/views/views_fixture.h"

namespace quillon::test {
namespace {

using platform::RunLoop;

// Every program frame of this process from 1 to 64 is written as a picture into a
// folder of its own, named before anything composites.
const std::string& pictureDir() {
  static const std::string dir = [] {
    char name[] = "/tmp/quillon-shows-XXXXXX";
    if (mkdtemp(name) == nullptr) return std::string();
    std::string frames;
    for (int n = 1; n <= 64; ++n) frames += (n > 1 ? "," : "") + std::to_string(n);
    setenv("QUILLON_FRAMES", frames.c_str(), 1);
    setenv("QUILLON_FRAME_DIR", name, 1);
    return std::string(name);
  }();
  return dir;
}
[[maybe_unused]] const bool gPicturesNamed = !pictureDir().empty();

class SurfaceShowThreadsTest : public ThreadCoreTest {
 protected:
  void SetUp() override {
    platform::UIScreen::mainScreen().configure(32, 48, 1, 1);
    ui_.emplace();
    ThreadCoreTest::SetUp();
    onUI([this] {
      window_ = std::make_shared<platform::UIWindow>(platform::Rect{{0, 0}, {32, 48}});
      view_ = std::make_shared<platform::UIView>(platform::Rect{{0, 0}, {32, 48}});
      window_->addSubview(view_);
      window_->makeKeyAndVisible();
      view_->layer()->setDelegate(&delegate_);
      qmoSurfaceSetMainLayer_platform(view_->sharedLayer());
    });
    qmoGlobalLock();
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_ERROR | QMO_MODULE_CONFIG | QMO_MODULE_DEBUG | QMO_MODULE_SURFACE), QMO_SUCCESS);
    qmoGlobalUnlock();
  }
  void TearDown() override {
    onUI([this] {
      qmoSurfaceSetMainLayer_platform(nullptr);
      view_->layer()->setContents(nullptr);
      window_->setHidden(true);
      view_.reset();
      window_.reset();
    });
    ThreadCoreTest::TearDown();
    ui_.reset();
    platform::UIScreen::mainScreen().configure(375, 667, 2, 2);
  }
  template <class F>
  void onUI(F task) {
    ui_->run(std::move(task));
  }

  // Counts the display passes and keeps the top left pixel of each frame they composited.
  struct Delegate : platform::CALayerDelegate {
    std::atomic<int> passes{0};
    void displayLayer(platform::CALayer*) override {
      ++passes;
      {
        std::lock_guard lock(mutex);
        pixels.push_back(platform::Compositor::main().frame().at(0, 0));
      }
      qmoSurfaceShowSignal();
    }
    std::vector<uint32_t> composited() {
      std::lock_guard lock(mutex);
      return pixels;
    }
    std::mutex mutex;
    std::vector<uint32_t> pixels;
  } delegate_;

  // A show with the first pixel marked by i.
  qmoResult showMarked(int i) {
    return locked([i] {
      static_cast<uint16_t*>(qmoSurfacePtr())[0] = uint16_t(0xF800 + i);
      return qmoSurfaceShow();
    });
  }
  // Keeps the UI thread busy until busy goes false.
  static void holdTheUIThread(std::atomic<bool>& busy) {
    RunLoop::main().post([&busy] {
      while (busy.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  // Frees the UI thread when what should free it never does, and fails the test then.
  static std::thread rescueTheUIThread(std::atomic<bool>& busy) {
    return std::thread([&busy] {
      if (eventually([&busy] { return !busy.load(); })) return;
      busy.store(false);
      ADD_FAILURE() << "the UI thread was not freed";
    });
  }
 private:
  std::optional<UIThread> ui_;
  std::shared_ptr<platform::UIWindow> window_;
  std::shared_ptr<platform::UIView> view_;
};

// The program frames the screen had counted when the shell was told the launch image
// is done; -1 before it was told.
std::atomic<int64_t> gFramesAtLaunchImageDone{-1};

// The process's first show takes the launch image away before its frame counts as the
// program's: a script whose waitframe has seen that frame finds the program's view on
// top (a turn it asks for then is not refused by the launch image). This test comes
// first in its process, so that its show is the process's first.
TEST_F(SurfaceShowThreadsTest, TheFirstShowEndsTheLaunchImageBeforeItsFrameCounts) {
  static constexpr qmoDeviceShell kShell = {nullptr, nullptr, nullptr, nullptr, []() noexcept {
                                              gFramesAtLaunchImageDone.store(
                                                  int64_t(platform::Compositor::main().programFrameCount()));
                                            }};
  // The clock stands: the show's wait ends through its display pass alone.
  VirtualTime time;
  qmoDeviceSetShell_platform(&kShell);
  g_qmoDeviceGlobals.appRunning.store(1);
  const uint64_t before = platform::Compositor::main().programFrameCount();
  EXPECT_EQ(locked([] { return qmoSurfaceShow(); }), QMO_SUCCESS);
  g_qmoDeviceGlobals.appRunning.store(0);
  qmoDeviceSetShell_platform(nullptr);
  EXPECT_EQ(platform::Compositor::main().programFrameCount(), before + 1) << "the show counted its frame";
  EXPECT_EQ(gFramesAtLaunchImageDone.load(), int64_t(before)) << "not yet when the launch image went";
}

TEST_F(SurfaceShowThreadsTest, EveryShowReturnsThroughTheDisplayPass) {
  VirtualTime time;
  // Only a lost wake-up would need this: it moves the clock past any deadline.
  std::atomic<bool> finished{false}, rescued{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 20000 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (!finished) {
      rescued = true;
      time.advance(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  constexpr int kShows = 20;
  for (int i = 0; i < kShows; ++i) {
    locked([&] {
      static_cast<uint16_t*>(qmoSurfacePtr())[0] = uint16_t(0xF800 + i);
      return qmoSurfaceShow();
    });
    const std::vector<uint32_t> composited = delegate_.composited();
    ASSERT_FALSE(composited.empty());
    EXPECT_EQ(composited.back(), 0xFFF80000u | uint32_t(i) << 3) << "show " << i << " returned with its picture on the screen";
  }
  finished = true;
  watchdog.join();
  EXPECT_FALSE(rescued.load());
  EXPECT_GE(delegate_.passes.load(), kShows);
  onUI([] {});  // the last display pass has composited the screen
  const platform::ScreenFrame frame = platform::Compositor::main().frame();
  ASSERT_EQ(frame.width, 32u);
  EXPECT_EQ(frame.at(0, 0), 0xFFF80000u | uint32_t(kShows - 1) << 3);
}

// The second show's draw callback copies its picture itself, then frees the UI thread:
// nothing can be composited in between.
std::atomic<bool>* gUIBusy = nullptr;
std::atomic<bool> gFreedByTheCallback{false};
int32_t copyAndFreeTheUIThread(void* data, void*) {
  qmoSurfaceDrawEvent e;
  std::memcpy(&e, data, sizeof e);
  const qmoSurfaceInfo source = e.source, destination = e.destination;
  qmoDoCopyup(&source, &destination, 0);
  gFreedByTheCallback.store(true);
  gUIBusy->store(false);
  return 1;
}

// A show waits for its display pass only a short while. While the UI thread is busy, a
// show returns without it, and when the next show's pixels reach the screen's buffer
// before the pass, the screen composites those (only a frame whose picture is asked for
// keeps pixels of its own).
TEST_F(SurfaceShowThreadsTest, AShowTheScreenHasNotCompositedInTimeIsReplacedByTheNext) {
  VirtualTime time;
  onUI([] {});
  const size_t before = delegate_.composited().size();
  std::atomic<bool> busy{true};
  holdTheUIThread(busy);
  {
    VirtualTicker ticker(time);  // the show's wait reaches its end
    EXPECT_EQ(showMarked(1), QMO_SUCCESS);
  }
  EXPECT_EQ(delegate_.composited().size(), before) << "no display pass while the UI thread is busy";
  gUIBusy = &busy;
  gFreedByTheCallback.store(false);
  EXPECT_EQ(locked([] { return qmoSurfaceRegister(QMO_SURFACE_CALLBACK_DRAW, &copyAndFreeTheUIThread, nullptr); }),
            QMO_SUCCESS);
  // A show whose callback does not run waits for the UI thread: it is freed, and fails.
  std::thread rescue = rescueTheUIThread(busy);
  EXPECT_EQ(showMarked(2), QMO_SUCCESS);
  rescue.join();
  EXPECT_TRUE(gFreedByTheCallback.load());
  locked([] { return qmoSurfaceUnRegister(QMO_SURFACE_CALLBACK_DRAW, &copyAndFreeTheUIThread); });
  onUI([] {});
  onUI([] {});
  const std::vector<uint32_t> composited = delegate_.composited();
  ASSERT_GT(composited.size(), before);
  for (size_t i = before; i < composited.size(); ++i)
    EXPECT_EQ(composited[i], 0xFFF80000u | 2u << 3) << "composited frame " << i - before << " has the second picture";
}

// The show's wait for its display pass lasts 50 ms on the process's clock: a
// millisecond short of it the show still waits, at 50 ms it returns.
TEST_F(SurfaceShowThreadsTest, AShowWaitsFiftyMillisecondsAtMostForItsDisplayPass) {
  VirtualTime time;
  onUI([] {});
  std::atomic<bool> busy{true};
  holdTheUIThread(busy);
  std::atomic<bool> returned{false};
  const uint64_t steps = platform::clockTimedWaitSteps();
  std::thread mover([&] {
    EXPECT_TRUE(eventually([&] { return platform::clockTimedWaitSteps() > steps; })) << "the wait is on the clock";
    time.advance(49);
    // Two more steps of the wait began after the clock moved: the first did not end it.
    const uint64_t shortOf = platform::clockTimedWaitSteps();
    EXPECT_TRUE(eventually([&] { return platform::clockTimedWaitSteps() > shortOf + 1; }));
    EXPECT_FALSE(returned.load()) << "the show gave up before 50 ms";
    time.advance(1);
  });
  EXPECT_EQ(locked([&] {
              const qmoResult r = qmoSurfaceShow();
              returned.store(true);
              return r;
            }),
            QMO_SUCCESS);
  mover.join();
  busy.store(false);
  onUI([] {});
}

// Once a quit is requested the show does not wait at all: the clock stands and the UI
// thread is busy, yet it returns.
TEST_F(SurfaceShowThreadsTest, AShowAfterAQuitRequestReturnsAtOnce) {
  VirtualTime time;
  onUI([] {});
  std::atomic<bool> busy{true};
  holdTheUIThread(busy);
  std::atomic<bool> returned{false};
  std::thread rescue([&] {
    if (eventually([&] { return returned.load(); })) return;
    ADD_FAILURE() << "the show waited after the quit request";
    time.advance(50);
  });
  g_qmoDeviceGlobals.quitRequested.store(1);
  EXPECT_EQ(locked([&] {
              const qmoResult r = qmoSurfaceShow();
              returned.store(true);
              return r;
            }),
            QMO_SUCCESS);
  g_qmoDeviceGlobals.quitRequested.store(0);
  rescue.join();
  busy.store(false);
  onUI([] {});
}

// The program's frames (QUILLON_FRAMES, waitframe) are its shows that put a picture up:
// a show that takes up a size change instead, or one once a quit is requested, is no
// frame, and the show after it is the next frame.
TEST_F(SurfaceShowThreadsTest, OnlyAShowThatPutsAPictureUpIsAProgramFrame) {
  VirtualTime time;
  onUI([] {});
  g_qmoDeviceGlobals.appRunning.store(1);
  const uint64_t before = platform::Compositor::main().programFrameCount();
  EXPECT_EQ(showMarked(1), QMO_SUCCESS);
  EXPECT_EQ(platform::Compositor::main().programFrameCount(), before + 1);
  EXPECT_EQ(locked([] { return qmoSurfaceSetSize(0, 48, 32, 0); }), QMO_SUCCESS);  // the device turned
  EXPECT_EQ(showMarked(2), QMO_FAILURE) << "the size change is taken up instead";
  EXPECT_EQ(platform::Compositor::main().programFrameCount(), before + 1);
  g_qmoDeviceGlobals.quitRequested.store(1);
  EXPECT_EQ(showMarked(3), QMO_SUCCESS);
  g_qmoDeviceGlobals.quitRequested.store(0);
  EXPECT_EQ(platform::Compositor::main().programFrameCount(), before + 1);
  EXPECT_EQ(showMarked(4), QMO_SUCCESS);
  EXPECT_EQ(platform::Compositor::main().programFrameCount(), before + 2) << "the fourth show is the second frame";
  g_qmoDeviceGlobals.appRunning.store(0);
  EXPECT_EQ(locked([] { return qmoSurfaceSetSize(0, 32, 48, 0); }), QMO_SUCCESS);
  EXPECT_EQ(showMarked(5), QMO_FAILURE);
  onUI([] {});
}

// A show whose display pass comes only after its wait has ended, and after the next
// show has copied its pixels to the screen's buffer: its frame is still composited and
// counted, and picture N holds the Nth show's pixels, not the next one's.
TEST_F(SurfaceShowThreadsTest, AShowCompositedAfterItsWaitCountsAndItsPictureHoldsIt) {
  ASSERT_FALSE(pictureDir().empty());
  VirtualTime time;
  LogCapture log;
  onUI([] {});
  g_qmoDeviceGlobals.appRunning.store(1);
  const uint64_t before = platform::Compositor::main().programFrameCount();
  std::atomic<bool> busy{true};
  holdTheUIThread(busy);
  {
    VirtualTicker ticker(time);  // the show's wait reaches its end
    EXPECT_EQ(showMarked(1), QMO_SUCCESS);
  }
  EXPECT_EQ(platform::Compositor::main().programFrameCount(), before) << "nothing composited while the UI thread is busy";
  // The second show's pixels reach the screen's buffer before the UI thread is freed.
  gUIBusy = &busy;
  EXPECT_EQ(locked([] { return qmoSurfaceRegister(QMO_SURFACE_CALLBACK_DRAW, &copyAndFreeTheUIThread, nullptr); }),
            QMO_SUCCESS);
  std::thread rescue = rescueTheUIThread(busy);
  EXPECT_EQ(showMarked(2), QMO_SUCCESS);
  rescue.join();
  locked([] { return qmoSurfaceUnRegister(QMO_SURFACE_CALLBACK_DRAW, &copyAndFreeTheUIThread); });
  EXPECT_TRUE(eventually([&] { return platform::Compositor::main().programFrameCount() == before + 2; }))
      << platform::Compositor::main().programFrameCount() - before;
  g_qmoDeviceGlobals.appRunning.store(0);
  for (int i = 1; i <= 2; ++i) {
    const std::string path = pictureDir() + "/frame-" + std::to_string(before + uint64_t(i)) + ".png";
    ASSERT_TRUE(eventually([&] { return log.text().find("compositor: wrote " + path + " (at ") != std::string::npos; }))
        << log.text();
    const auto image = platform::UIImage::imageWithContentsOfFile(path);
    ASSERT_NE(image, nullptr) << path;
    const uint8_t* p = image->rgba().data();
    EXPECT_EQ(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], 0xF80000u | uint32_t(i) << 3) << path;
  }
  std::filesystem::remove_all(pictureDir());
}

// The views' side of a delegate that notes whether the orientation is applied off the UI thread.
struct UIThreadShell : ViewsShell {
  std::atomic<bool> offUIThread{false};
  int32_t applyAccelerometerOrientation(int32_t o) override {
    if (!RunLoop::main().isUIThread()) offUIThread = true;
    return ViewsShell::applyAccelerometerOrientation(o);
  }
};

// The program's lock reaches the main view controller on the UI thread, which turns the
// interface at once.
TEST_F(SurfaceShowThreadsTest, TheOrientationLockIsAppliedOnTheUIThread) {
  std::unique_ptr<UIThreadShell> shell;
  onUI([&] {
    shell = std::make_unique<UIThreadShell>();
    platform::UIApplication::sharedApplication().setDelegate(shell.get());
    shell->build();
  });
  EXPECT_EQ(locked([] { return qmoSurfaceSetInt(14, 4); }), QMO_SUCCESS);
  EXPECT_EQ(qmoSurfaceGetInt(14), 4);
  // The forcing controller comes and goes in turns of the UI loop.
  bool settled = false;
  for (int i = 0; i < 100 && !settled; ++i)
    onUI([&] { settled = shell->controller->presentedViewController() == nullptr && !shell->applied.empty(); });
  EXPECT_TRUE(settled);
  int32_t bar = 0, orientation = 0;
  std::vector<int32_t> applied;
  onUI([&] {
    bar = platform::UIApplication::sharedApplication().statusBarOrientation();
    orientation = shell->controller->interfaceOrientation();
    applied = shell->applied;
  });
  EXPECT_EQ(bar, platform::kOrientationLandscapeRight);
  EXPECT_EQ(orientation, platform::kOrientationLandscapeRight);
  ASSERT_FALSE(applied.empty());
  EXPECT_EQ(applied.back(), platform::kOrientationLandscapeRight);
  EXPECT_FALSE(shell->offUIThread.load());

  EXPECT_EQ(locked([] { return qmoSurfaceSetInt(14, 5); }), QMO_FAILURE) << "locks are 0-4";
  EXPECT_EQ(qmoSurfaceGetInt(14), 4);
  onUI([&] {
    shell.reset();
    platform::UIApplication::sharedApplication().resetForTest();  // portrait again, no delegate
  });
}

// Last in this process: the display stays scaled once the configuration said so.
TEST_F(SurfaceShowThreadsTest, AScaledDisplayGetsANativeBufferInPixels) {
  ASSERT_EQ(qmoConfigSetString("QMO", "IOSDispScaleFactor", "200", 1), QMO_SUCCESS);
  int32_t width = 0, height = 0;
  qmoConfigGetScreenSize_platform(&width, &height);
  ASSERT_EQ(width, 64);
  locked([] { return qmoSurfaceReadConfig(); });
  EXPECT_EQ((std::vector<int32_t>{qmoSurfaceGetInt(4), qmoSurfaceGetInt(5), qmoSurfaceGetInt(7)}),
            (std::vector<int32_t>{64, 96, 256}));
  EXPECT_EQ((std::vector<int32_t>{qmoSurfaceGetInt(0), qmoSurfaceGetInt(1), qmoSurfaceGetInt(3)}),
            (std::vector<int32_t>{64, 96, 1058}));
  EXPECT_EQ((std::vector<int32_t>{qmoSurfaceGetInt(16), qmoSurfaceGetInt(17)}), (std::vector<int32_t>{32, 48}))
      << "the root view in points";
  locked([] {
    std::memset(qmoSurfacePtr(), 0xFF, 64 * 2 * 96);
    return qmoSurfaceShow();
  });
  onUI([] {});
  const platform::ScreenFrame frame = platform::Compositor::main().frame();
  ASSERT_EQ(frame.width, 32u);
  EXPECT_EQ(frame.at(31, 47), 0xFFF8FCF8u);
}

}  // namespace
}  // namespace quillon::test
