// The UI thread redraws the current splash while the loader thread runs the list down:
// no splash is drawn after it was destroyed, none twice at once, each destroyed once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/splash/splash_fixture.h"

namespace quillon::test {
namespace {

std::atomic<int> gAlive{0};
std::atomic<int> gDestroyed{0};
std::atomic<int> gDraws{0};
std::atomic<int> gFaults{0};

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
    ++gDraws;
    std::this_thread::yield();
    drawing.store(0);
  }
  std::atomic<int> alive{1};
  std::atomic<int> drawing{0};
};

class SplashThreads : public SplashFixture {};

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
  EXPECT_EQ(gDestroyed.load(), 4);
  EXPECT_EQ(gAlive.load(), 0);
  EXPECT_GE(gDraws.load(), 4);
  EXPECT_EQ(observer.told.load(), 1);
}

}  // namespace
}  // namespace quillon::test
