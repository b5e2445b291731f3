// The UI thread asks for the current splash to be drawn again while the loader thread
// runs the list down: every draw is the loader's, none after its splash was destroyed,
// none twice at once, each splash destroyed once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/loader/loader.h"
#include "core/loader/loader_platform.h"
#include "tests/splash/splash_fixture.h"

namespace quillon::test {
namespace {

std::atomic<int> gAlive{0};
std::atomic<int> gDestroyed{0};
std::atomic<int> gDraws{0};
std::atomic<int> gFaults{0};
std::atomic<int> gDrawsElsewhere{0};  // draws off the loader thread
std::thread::id gLoader;

struct SharedSplash final : qmoISplashScreen {
  explicit SharedSplash(int64_t ms) noexcept : qmoISplashScreen(ms) { ++gAlive; }
  ~SharedSplash() override {
    if (drawing.load() != 0) ++gFaults;
    alive.store(0);
    --gAlive;
    ++gDestroyed;
  }
  void show_impl() noexcept override {
    if (alive.load() == 0 || drawing.exchange(1) != 0) ++gFaults;
    if (std::this_thread::get_id() != gLoader) ++gDrawsElsewhere;
    ++gDraws;
    std::this_thread::yield();
    drawing.store(0);
  }
  std::atomic<int> alive{1};
  std::atomic<int> drawing{0};
};

class SplashThreads : public SplashFixture {
 protected:
  void SetUp() override {
    SplashFixture::SetUp();
    gLoader = std::this_thread::get_id();  // the test's thread runs the list, as the loader does
    gAlive.store(0);
    gDestroyed.store(0);
    gDraws.store(0);
    gFaults.store(0);
    gDrawsElsewhere.store(0);
  }
};

// The surface and the files are the loader's, under the global lock: the UI thread's
// request is drawn by the loader at its next wait round.
TEST_F(SplashThreads, TheLoaderDrawsWhatTheUIThreadAsksFor) {
  startSurface(16, 16);
  GetSplashManager().add(new SharedSplash(0));  // drawn as it is added
  ASSERT_EQ(gDraws.load(), 1);
  std::thread ui([] { qmoSplashRedraw(); });
  ui.join();
  EXPECT_EQ(gDraws.load(), 1) << "nothing is drawn on the UI thread";
  qmoLoadingFinished();
  EXPECT_EQ(gDraws.load(), 2) << "the request was drawn by the wait";
  EXPECT_EQ(gDrawsElsewhere.load(), 0);
  EXPECT_EQ(gFaults.load(), 0);
  EXPECT_EQ(gDestroyed.load(), 1);
}

TEST_F(SplashThreads, RedrawFromTheUIThreadDuringTheWait) {
  startSurface(16, 16);
  for (int i = 0; i < 4; ++i) GetSplashManager().add(new SharedSplash(5));
  CountingObserver observer;
  qmoRegisterSplashProgress(&observer);
  std::atomic<bool> stop{false};
  std::atomic<int> redraws{0};
  std::thread ui([&] {
    while (!stop.load()) {
      qmoSplashRedraw();
      ++redraws;
    }
  });
  while (redraws.load() < 10) std::this_thread::yield();
  qmoLoadingFinished();
  stop.store(true);
  ui.join();
  EXPECT_EQ(gFaults.load(), 0);
  EXPECT_EQ(gDrawsElsewhere.load(), 0);
  EXPECT_EQ(gDestroyed.load(), 4);
  EXPECT_EQ(gAlive.load(), 0);
  EXPECT_GE(gDraws.load(), 4);
  EXPECT_EQ(observer.told.load(), 1);
}

}  // namespace
}  // namespace quillon::test
