// The splash list: adding, moving on, redrawing and the wait at the end of loading;
// the duration counted from the first show; a quit ending the wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/loader/loader.h"
#include "core/loader/loader_platform.h"
#include "core/surface/surface.h"
#include "tests/splash/splash_fixture.h"

namespace quillon::test {
namespace {

std::vector<std::string> gTrace;

// A splash that records its draws and its end; completed when told so.
struct TraceSplash final : qmoISplashScreen {
  TraceSplash(const char* name, bool done) noexcept : qmoISplashScreen(0), name(name), done(done) {}
  void show_impl() noexcept override { gTrace.push_back(std::string("draw ") + name); }
  ~TraceSplash() override { gTrace.push_back(std::string("gone ") + name); }
  bool isCompleted() noexcept override { return done; }
  const char* name;
  bool done;
};

class SplashManager : public SplashFixture {
 protected:
  void SetUp() override {
    SplashFixture::SetUp();
    gTrace.clear();
  }
};

TEST_F(SplashManager, TheHeadIsShownAsItIsReachedAndTheLastOneStaysUntilTheWaitEnds) {
  qmoSplashScreenManager& m = GetSplashManager();
  m.add(nullptr);
  EXPECT_EQ(m.count(), 0u);
  m.add(new TraceSplash("a", false));
  m.add(new TraceSplash("b", true));
  EXPECT_EQ(gTrace, (std::vector<std::string>{"draw a"})) << "only the first entry is shown at once";
  m.next();
  m.next();
  EXPECT_EQ(gTrace, (std::vector<std::string>{"draw a", "gone a", "draw b"})) << "the last entry is never removed";
  EXPECT_EQ(m.count(), 1u);
  m.redraw();
  EXPECT_EQ(gTrace.back(), "draw b");
  EXPECT_EQ(gTrace.size(), 4u);

  CountingObserver observer;
  qmoRegisterSplashProgress(&observer);
  keyboardUpdates = 0;
  qmoLoadingFinished();
  EXPECT_EQ(keyboardUpdates.load(), 1) << "one round: the last splash was completed";
  EXPECT_EQ(observer.told.load(), 1);
  EXPECT_EQ(gTrace.back(), "gone b");
  EXPECT_EQ(m.count(), 0u);
  m.redraw();
  EXPECT_EQ(gTrace.back(), "gone b") << "an empty list draws nothing";
  qmoLoadingFinished();
  EXPECT_EQ(observer.told.load(), 1) << "the observer is forgotten after it was told";
  EXPECT_EQ(keyboardUpdates.load(), 2) << "a later wait only yields once";
}

// A splash with the base duration test that counts its draws.
struct TimedSplash final : qmoISplashScreen {
  explicit TimedSplash(int64_t ms) noexcept : qmoISplashScreen(ms) {}
  void show_impl() noexcept override { ++draws; }
  int draws = 0;
};

// Strictly more than the duration since the first show, which a redraw does not move.
TEST_F(SplashManager, MinimumTimeCountsFromTheFirstShowNotFromARedraw) {
  startSurface(32, 32);
  auto* splash = new TimedSplash(100);
  {
    VirtualTime time;
    GetSplashManager().add(splash);
    EXPECT_EQ(splash->draws, 1);
    time.advance(60);
    GetSplashManager().redraw();
    EXPECT_EQ(splash->draws, 2);
    time.advance(40);
    EXPECT_FALSE(splash->isCompleted()) << "exactly the duration is not enough";
    time.advance(1);
    EXPECT_TRUE(splash->isCompleted());
  }
  g_qmoDeviceGlobals.quitRequested.store(1);
  qmoLoadingFinished();
}

// The placeholder: done by its time or by its predicate; each answer of done calls
// the on-done callback and sets the done flag.
TEST_F(SplashManager, PlaceholderDoneByTimeOrPredicate) {
  startSurface(32, 32);
  static int onDone = 0;
  static bool ready = false;
  onDone = 0;
  ready = false;
  VirtualTime time;
  qmoISplashScreen* s =
      qmoCreateDummySplash(50, []() noexcept { ++onDone; }, []() noexcept { return ready; });
  ASSERT_NE(s, nullptr);
  auto* dummy = static_cast<qmoSplashScreenDummy*>(s);
  s->show();
  EXPECT_FALSE(s->isCompleted());
  EXPECT_EQ(dummy->m_Done.load(), 0);
  ready = true;
  EXPECT_TRUE(s->isCompleted());
  EXPECT_TRUE(s->isCompleted());
  EXPECT_EQ(onDone, 2);
  EXPECT_EQ(dummy->m_Done.load(), 1);
  ready = false;
  time.advance(51);
  EXPECT_TRUE(s->isCompleted());
  EXPECT_EQ(onDone, 3);
  delete s;
  qmoISplashScreen* plain = qmoCreateDummySplash(50, nullptr, nullptr);
  plain->show();
  EXPECT_FALSE(plain->isCompleted());
  time.advance(51);
  EXPECT_TRUE(plain->isCompleted());
  delete plain;
}

// A quit request ends the wait at the next round, and the observer is still told.
TEST_F(SplashManager, QuitDuringTheWaitEndsItAndStillTellsTheObserver) {
  startSurface(32, 32);
  GetSplashManager().add(new TimedSplash(int64_t(1) << 40));
  GetSplashManager().add(new TimedSplash(int64_t(1) << 40));
  seam::qmoKeyboardUpdate.replace([]() noexcept {
    if (++keyboardUpdates == 3) qmoDeviceRequestQuit();
  });
  CountingObserver observer;
  qmoRegisterSplashProgress(&observer);
  qmoLoadingFinished();
  EXPECT_EQ(keyboardUpdates.load(), 3);
  EXPECT_EQ(observer.told.load(), 1);
  EXPECT_EQ(GetSplashManager().count(), 0u);
}

// Once per process; not without a surface or while quitting. No debug splash is made.
TEST_F(SplashManager, InitiateOnceWithASurface) {
  g_qmoExecGlobals.splashStarted.store(0);
  qmoInitiateSplashScreens();
  EXPECT_EQ(g_qmoExecGlobals.splashStarted.load(), 0) << "no surface pixels";
  startSurface(32, 32);
  qmoDeviceSetUnYieldCounter();  // the screen was laid out: three shows to come
  g_qmoDeviceGlobals.quitRequested.store(1);
  qmoInitiateSplashScreens();
  EXPECT_EQ(g_qmoExecGlobals.splashStarted.load(), 0) << "quit requested";
  g_qmoDeviceGlobals.quitRequested.store(0);
  EXPECT_EQ(g_qmoSurfaceGlobals.unYieldCounter.load(), 3) << "a start that did not happen counts none";
  qmoInitiateSplashScreens();
  EXPECT_EQ(g_qmoExecGlobals.splashStarted.load(), 1);
  // device.h: the start counts one of the three shows qmoDeviceYieldUntilEvent waits for.
  EXPECT_EQ(g_qmoSurfaceGlobals.unYieldCounter.load(), 2);
  EXPECT_EQ(GetSplashManager().count(), 0u);
  EXPECT_FALSE(GetSplashManager().isDebugSplashCreated());
  EXPECT_EQ(qmoCreateDebugSplash(), nullptr);
  g_qmoExecGlobals.splashStarted.store(0);
}

// The only test that queues the application splash: the flag is set on the first call
// whatever happens. Without "SplashScreenFile" nothing is queued, the wait yields once
// and the observer is told.
TEST_F(SplashManager, NoSplashScreenFileQueuesNothing) {
  startSurface(32, 32);
  set("SplashScreenBkR", "200");  // a colour alone makes no splash on this platform
  EXPECT_EQ(qmoCreateAppSplash(), nullptr);
  qmoSplashNotifyNectryApp();
  EXPECT_EQ(GetSplashManager().count(), 0u);
  set("SplashScreenFile", "later.jpg");
  qmoSplashNotifyNectryApp();
  EXPECT_EQ(GetSplashManager().count(), 0u) << "once per process";
  CountingObserver observer;
  qmoRegisterSplashProgress(&observer);
  keyboardUpdates = 0;
  qmoLoadingFinished();
  EXPECT_EQ(keyboardUpdates.load(), 1);
  EXPECT_EQ(observer.told.load(), 1);
}

}  // namespace
}  // namespace quillon::test
