// The suspend handshake: pause and unpause callbacks on each thread, and quit while suspended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/config/config.h"
#include "core/device/device_platform.h"
#include "core/seam/seams.h"
#include "display/gl/gl.h"
#include "input/keyboard/keyboard.h"
#include "tests/device/device_loop_fixture.h"
#include "tests/support/runtime_fixture.h"

namespace {

using quillon::test::CallCount;
using quillon::test::DeviceLoopTest;
using quillon::test::eventually;
using quillon::test::locked;

std::atomic<int> gMediaSuspends{0};
std::atomic<int> gMediaResumes{0};

using VoidSeam = decltype(quillon::hook::qmoAudioSuspend);
using VoidSwap = quillon::test::SeamSwap<VoidSeam, void (*)() noexcept>;

// One application thread with pause and unpause registrations, yielding until told to stop.
// With `gl` set it registers for the GL suspend and resume events as well, and notes
// whether each ran on this thread inside its yield.
struct PausingThread {
  CallCount pause;
  CallCount unpause;
  std::atomic<int> ready{0};
  std::atomic<bool>* stop = nullptr;
  std::atomic<bool>* held = nullptr;  // while set and false, the thread does not yet yield
  std::atomic<const _qmoThread*> record{nullptr};
  bool gl = false;
  std::thread::id id;
  std::atomic<bool> inYield{false};
  struct GLCount {
    PausingThread* thread = nullptr;
    std::atomic<int> calls{0}, elsewhere{0}, withData{0};
  } glSuspend, glResume;
  static int32_t onGL(void* data, void* user) {
    auto* c = static_cast<GLCount*>(user);
    if (std::this_thread::get_id() != c->thread->id || !c->thread->inYield.load()) c->elsewhere.fetch_add(1);
    if (data != nullptr) c->withData.fetch_add(1);
    c->calls.fetch_add(1);
    return 0;
  }

  static uint64_t body(void* self) {
    auto* t = static_cast<PausingThread*>(self);
    t->id = std::this_thread::get_id();
    locked([&] { return qmoDeviceRegister(0, &CallCount::callback, &t->pause); });
    locked([&] { return qmoDeviceRegister(1, &CallCount::callback, &t->unpause); });
    if (t->gl) {
      t->glSuspend.thread = t->glResume.thread = t;
      locked([&] { return qmoGLRegister(QMO_GL_CALLBACK_SUSPEND, &onGL, &t->glSuspend); });
      locked([&] { return qmoGLRegister(QMO_GL_CALLBACK_RESUME, &onGL, &t->glResume); });
    }
    t->record.store(locked([] { return qmoThreadGetCurrent_internal(); }));
    if (t->held != nullptr) locked([] { return qmoDeviceYield(0); });  // a thread with pause work from here on
    t->ready.store(1);
    while (t->held != nullptr && !t->held->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (!t->stop->load()) locked([&] {
        t->inYield.store(true);
        const qmoResult r = qmoDeviceYield(10);
        t->inYield.store(false);
        return r;
      });
    return 0;
  }
};

class SuspendTest : public DeviceLoopTest {
 protected:
  void SetUp() override {
    DeviceLoopTest::SetUp();
    gMediaSuspends.store(0);
    gMediaResumes.store(0);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_KEYBOARD), QMO_SUCCESS);
  }

  // Starts two pausing threads, runs ui() on a thread without a runtime record while
  // this (main application) thread keeps yielding, then stops and joins them.
  template <class UI>
  void withTwoThreads(PausingThread (&threads)[2], UI ui) {
    std::atomic<bool> stop{false};
    qmoThreadHandle handles[2] = {};
    for (int i = 0; i < 2; ++i) {
      threads[i].stop = &stop;
      handles[i] = spawn(&PausingThread::body, &threads[i]);
      ASSERT_NE(handles[i], 0u);
    }
    ASSERT_TRUE(eventually([&] { return threads[0].ready.load() && threads[1].ready.load(); }));
    std::atomic<bool> uiDone{false};
    std::thread uiThread([&] {
      ui();
      uiDone.store(true);
    });
    while (!uiDone.load()) yield(10);
    uiThread.join();
    stop.store(true);
    for (qmoThreadHandle h : handles) EXPECT_EQ(join(h), QMO_SUCCESS);
  }

  VoidSwap suspendSwap_{quillon::hook::qmoAudioSuspend, +[]() noexcept { gMediaSuspends.fetch_add(1); }};
  VoidSwap resumeSwap_{quillon::hook::qmoAudioDoResume, +[]() noexcept { gMediaResumes.fetch_add(1); }};
  void TearDown() override {
    qmoDeviceTerminate(QMO_MODULE_KEYBOARD);
    DeviceLoopTest::TearDown();
  }
};

TEST_F(SuspendTest, ResignAndBecomeActiveRunThePauseAndUnpauseCallbacksOnEachThread) {
  PausingThread threads[2];
  uint8_t suspended = 0, resumed = 0;
  uint32_t stateWhileSuspended = 0;
  int32_t readWhileSuspended = 0;  // as a program reads it
  qmoKeyboardSetKeyState(30, 1);  // held through the suspend
  int suspendsWhileSuspended = 0;
  withTwoThreads(threads, [&] {
    suspended = qmoDeviceSignalSuspend(1);
    stateWhileSuspended = g_qmoDeviceGlobals.appState.load();
    readWhileSuspended = qmoDeviceGetInt(QMO_DEVICE_APP_STATE);
    suspendsWhileSuspended = gMediaSuspends.load();
    EXPECT_EQ(qmoDeviceSignalSuspend(1), 0);  // already signalled
    resumed = qmoDeviceSignalResume(1);
  });
  EXPECT_EQ(suspended, 1);
  EXPECT_EQ(resumed, 1);
  EXPECT_EQ(stateWhileSuspended, QMO_APP_PAUSED);
  EXPECT_EQ(readWhileSuspended, QMO_DEVICE_APP_PAUSED);
  EXPECT_EQ(suspendsWhileSuspended, 1);
  for (const PausingThread& t : threads) {
    EXPECT_EQ(t.pause.calls.load(), 1);
    EXPECT_EQ(t.unpause.calls.load(), 1);
  }
  EXPECT_EQ(gMediaResumes.load(), 1);
  locked([] { return qmoKeyboardUpdate(); });
  EXPECT_EQ(qmoKeyboardGetState(30), 0) << "the resume released and cleared the keys";
  EXPECT_EQ(g_qmoDeviceGlobals.appState.load(), QMO_APP_RUNNING);
  EXPECT_EQ(qmoDeviceGetInt(QMO_DEVICE_APP_STATE), QMO_DEVICE_APP_RUNNING);
  EXPECT_EQ(qmoDeviceCheckPauseRequest(), 1);
  EXPECT_EQ(qmoDeviceSignalResume(1), 0);  // nothing signalled any more
}

// A key callback runs on the registering thread inside its yield, and also inside a wait
// of its that only sleeps (as those of a modal web view or the image picker do) when the
// application is suspended during it: the thread takes the suspend there as a yield
// would, and the resume's release of the held key reaches the callback before the sleep
// goes on.
struct KeyWatch {
  std::atomic<bool> sleeping{false};
  std::atomic<int> downs{0}, ups{0}, upsInSleep{0};
  static int32_t heard(void* data, void* user) noexcept {
    const auto* e = static_cast<const qmoKeyboardEvent*>(data);
    auto* w = static_cast<KeyWatch*>(user);
    if (e->key != 30) return 0;
    if (e->pressed != 0) {
      w->downs.fetch_add(1);
      return 0;
    }
    if (w->sleeping.load()) w->upsInSleep.fetch_add(1);
    w->ups.fetch_add(1);
    return 0;
  }
};

TEST_F(SuspendTest, AKeyCallbackRunsInsideASleepThatTakesTheSuspend) {
  KeyWatch watch;
  ASSERT_EQ(locked([&] { return qmoKeyboardRegister(QMO_KEYBOARD_CALLBACK_KEY, &KeyWatch::heard, &watch); }),
            QMO_SUCCESS);
  qmoKeyboardSetKeyState(30, 1);
  EXPECT_TRUE(yieldUntil([&] { return watch.downs.load() == 1; }));
  std::thread([] { EXPECT_EQ(qmoDeviceSignalSuspend(0), 1); }).join();
  // The resume comes once the thread has taken the suspend (media suspended): one that came
  // before would withdraw it, and nothing would be released.
  std::thread resume([] {
    EXPECT_TRUE(eventually([] { return gMediaSuspends.load() == 1; }));
    EXPECT_EQ(qmoDeviceSignalResume(1), 1);
  });
  watch.sleeping.store(true);
  locked([] { return qmoDeviceSleep(1); });
  watch.sleeping.store(false);
  resume.join();
  EXPECT_EQ(watch.ups.load(), 1);
  EXPECT_EQ(watch.upsInSleep.load(), 1) << "the release came inside the sleep";
  EXPECT_EQ(locked([] { return qmoKeyboardUnRegister(QMO_KEYBOARD_CALLBACK_KEY, &KeyWatch::heard); }), QMO_SUCCESS);
}

// A thread that does not yield is not paused and hears neither the pause nor a quit:
// the suspend waits for its next yield, which parks it until the resume and delivers
// both pause and unpause on it; the quit event waits for a yield too. (The UI's side
// runs on a thread of its own and does not wait for the acknowledgement.)
TEST_F(SuspendTest, AThreadThatDoesNotYieldIsNotPausedAndHearsNoQuitUntilItYields) {
  CallCount pause, unpause, quit;
  ASSERT_EQ(registerDevice(0, pause), QMO_SUCCESS);
  ASSERT_EQ(registerDevice(1, unpause), QMO_SUCCESS);
  ASSERT_EQ(registerDevice(2, quit), QMO_SUCCESS);
  std::thread([] { EXPECT_EQ(qmoDeviceSignalSuspend(0), 1); }).join();
  EXPECT_EQ(pause.calls.load(), 0);
  EXPECT_EQ(qmoDeviceCheckPauseRequest(), 0) << "no pause was sent yet";
  EXPECT_EQ(g_qmoDeviceGlobals.appState.load(), QMO_APP_RUNNING);
  std::thread resume([] {
    EXPECT_TRUE(eventually([] { return g_qmoDeviceGlobals.appState.load() == QMO_APP_PAUSED; }));
    EXPECT_EQ(qmoDeviceSignalResume(1), 1);
  });
  EXPECT_TRUE(yieldUntil([&] { return unpause.calls.load() == 1; }));
  resume.join();
  EXPECT_EQ(pause.calls.load(), 1);
  EXPECT_EQ(qmoDeviceCheckPauseRequest(), 1);

  std::thread([] { qmoDeviceRequestQuit(); }).join();
  EXPECT_EQ(quit.calls.load(), 0);
  EXPECT_TRUE(yieldUntil([&] { return quit.calls.load() == 1; }));
  EXPECT_EQ(quit.calls.load(), 1);
}

// A yield asked for no wait, or for no delivery, still takes a suspend that is pending
// when it begins (away from the short yields' fast path): it stays until the application
// is active again and delivers the pause and the unpause. The clock stands still, so only
// the resume can end each of these yields.
TEST_F(SuspendTest, AYieldOfZeroOrBelowWaitsOutAPendingSuspend) {
  CallCount pause, unpause;
  ASSERT_EQ(registerDevice(0, pause), QMO_SUCCESS);
  ASSERT_EQ(registerDevice(1, unpause), QMO_SUCCESS);
  quillon::test::VirtualTime time;
  int trips = 0;
  for (const int32_t ms : {-1, 0, INT32_MIN}) {
    SCOPED_TRACE(ms);
    time.advance(20);  // away from the last full yield
    std::thread([] { EXPECT_EQ(qmoDeviceSignalSuspend(0), 1); }).join();
    std::atomic<bool> resumed{false};
    std::thread resume([&] {
      EXPECT_TRUE(eventually([] { return g_qmoDeviceGlobals.appState.load() == QMO_APP_PAUSED; }));
      resumed.store(true);
      EXPECT_EQ(qmoDeviceSignalResume(1), 1);
    });
    const uint64_t before = qmoTimerGetMs_internal();
    EXPECT_EQ(yield(ms), before);
    EXPECT_TRUE(resumed.load()) << "the yield returned before the application was active again";
    resume.join();
    ++trips;
    EXPECT_EQ(pause.calls.load(), trips);
    EXPECT_EQ(unpause.calls.load(), trips);
    EXPECT_EQ(qmoDeviceCheckPauseRequest(), 1);
  }
}

// The system's quit reaches every thread that registered its exit callback, each inside
// its own yield, once, with no data: two application threads and this one.
struct QuitListener {
  std::atomic<int> calls{0};
  std::atomic<int> outside{0};
  std::atomic<int> withData{0};
  std::atomic<bool> inYield{false};
  std::atomic<int> ready{0};
  static int32_t heard(void* data, void* user) noexcept {
    auto* l = static_cast<QuitListener*>(user);
    if (!l->inYield.load()) l->outside.fetch_add(1);
    if (data != nullptr) l->withData.fetch_add(1);
    l->calls.fetch_add(1);
    return 0;
  }
  void listen() { locked([&] { return qmoDeviceRegister(QMO_DEVICE_CALLBACK_EXIT, &heard, this); }); }
  void yieldOnce() {
    inYield.store(true);
    locked([] { return qmoDeviceYield(10); });
    inYield.store(false);
  }
  static uint64_t body(void* self) {
    auto* l = static_cast<QuitListener*>(self);
    l->listen();
    l->ready.store(1);
    while (l->calls.load() == 0) l->yieldOnce();
    return 0;
  }
};

TEST_F(SuspendTest, TheQuitRunsTheExitCallbackInsideTheYieldOfEachRegisteredThread) {
  QuitListener threads[2], self;
  self.listen();
  qmoThreadHandle handles[2] = {};
  for (int i = 0; i < 2; ++i) {
    handles[i] = spawn(&QuitListener::body, &threads[i]);
    ASSERT_NE(handles[i], 0u);
  }
  ASSERT_TRUE(eventually([&] { return threads[0].ready.load() && threads[1].ready.load(); }));
  std::thread([] { qmoDeviceRequestQuit(); }).join();
  EXPECT_EQ(self.calls.load(), 0) << "not before this thread yields";
  EXPECT_TRUE(quillon::test::waitUntil([&] { return self.calls.load() > 0; }, [&] { self.yieldOnce(); }));
  for (qmoThreadHandle h : handles) EXPECT_EQ(join(h), QMO_SUCCESS);
  for (const QuitListener* l : {&threads[0], &threads[1], &self}) {
    EXPECT_EQ(l->calls.load(), 1);
    EXPECT_EQ(l->outside.load(), 0);
    EXPECT_EQ(l->withData.load(), 0);
  }
}

TEST_F(SuspendTest, QuitWhileSuspendedReleasesTheThreadsAndKeepsMediaSuspended) {
  PausingThread threads[2];
  withTwoThreads(threads, [&] {
    ASSERT_EQ(qmoDeviceSignalSuspend(1), 1);
    qmoDeviceRequestQuit();
  });
  // device.h: a yield that met the suspend ends at the quit, though the application is
  // not active, with its pause and its unpause.
  for (const PausingThread& t : threads) {
    EXPECT_EQ(t.pause.calls.load(), 1);
    EXPECT_EQ(t.unpause.calls.load(), 1);
  }
  EXPECT_EQ(gMediaSuspends.load(), 1);
  EXPECT_EQ(gMediaResumes.load(), 0);
  EXPECT_EQ(g_qmoDeviceGlobals.appState.load(), QMO_APP_QUITTING);
  EXPECT_EQ(g_qmoDeviceGlobals.suspendSignalled.load(), 0);
  EXPECT_EQ(locked([] { return qmoDeviceCheckQuitRequest(); }), 1);
}

// A program that leaves while a suspend is still pending (from its pause callback, say)
// withdraws it: the thread core's end then does not park for it, media stay as they are,
// and the UI thread's later become-active does not wait for an acknowledgement that no
// thread would post. The next program's start clears the mark.
TEST_F(SuspendTest, AProgramThatLeavesWithdrawsAPendingSuspend) {
  std::thread([] { EXPECT_EQ(qmoDeviceSignalSuspend(0), 1); }).join();
  ASSERT_EQ(g_qmoDeviceGlobals.suspendRequest.load(), 1);
  locked([] {
    qmoDeviceProgramLeft();
    return 0;
  });
  EXPECT_EQ(g_qmoDeviceGlobals.suspendRequest.load(), 0);
  locked([] {
    qmoDeviceSleepAndSuspend();
    return 0;
  });
  EXPECT_EQ(gMediaSuspends.load(), 0);
  std::thread([] { EXPECT_EQ(qmoDeviceSignalResume(1), 1); }).join();
  qmoDeviceProgramStarts();
  EXPECT_EQ(qmoDeviceSignalResume(1), 0) << "nothing signalled any more";
}

// With the GL module set to suspend with the application, the suspend raises the GL
// suspend event after the pause callbacks, and the resume the GL resume event.
TEST_F(SuspendTest, SuspendRaisesTheGLSuspendAndResumeEvents) {
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CONFIG), QMO_SUCCESS);
  ASSERT_EQ(qmoConfigSetString("QMO", "SysGlesSuspendWithApp", "1", 1), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_GL), QMO_SUCCESS);
  CallCount glSuspend, glResume;
  ASSERT_EQ(locked([&] {
              return qmoCallbacksRegister(QMO_DEVICE_GL, 3, QMO_GL_CALLBACK_SUSPEND, &CallCount::callback, &glSuspend, 0);
            }),
            QMO_SUCCESS);
  ASSERT_EQ(locked([&] {
              return qmoCallbacksRegister(QMO_DEVICE_GL, 3, QMO_GL_CALLBACK_RESUME, &CallCount::callback, &glResume, 0);
            }),
            QMO_SUCCESS);
  // Ended by the resume, then by a quit asked for while the application is still
  // suspended (gl_numbers.h): the resume comes either way.
  for (const bool byQuit : {false, true}) {
    SCOPED_TRACE(byQuit ? "ended by a quit" : "ended by the resume");
    glSuspend.calls.store(0);
    glResume.calls.store(0);
    PausingThread threads[2];
    for (PausingThread& t : threads) t.gl = true;
    int suspendsWhileSuspended = -1, resumesWhileSuspended = -1;
    withTwoThreads(threads, [&] {
      ASSERT_EQ(qmoDeviceSignalSuspend(1), 1);
      suspendsWhileSuspended = glSuspend.calls.load();
      resumesWhileSuspended = glResume.calls.load();
      if (byQuit) {
        qmoDeviceRequestQuit();
      } else {
        ASSERT_EQ(qmoDeviceSignalResume(1), 1);
      }
    });
    EXPECT_GE(suspendsWhileSuspended, 1);
    EXPECT_EQ(resumesWhileSuspended, 0);
    EXPECT_EQ(glSuspend.calls.load(), suspendsWhileSuspended);
    EXPECT_EQ(glResume.calls.load(), suspendsWhileSuspended);
    // Every registered thread hears each event once, on itself, inside its yield.
    for (const PausingThread& t : threads) {
      EXPECT_EQ(t.glSuspend.calls.load(), 1);
      EXPECT_EQ(t.glResume.calls.load(), 1);
      EXPECT_EQ(t.glSuspend.elsewhere.load() + t.glResume.elsewhere.load(), 0);
      EXPECT_EQ(t.glSuspend.withData.load() + t.glResume.withData.load(), 0) << "neither event carries data";
    }
  }
}

TEST_F(SuspendTest, NoGLEventsWithoutTheSetting) {
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CONFIG | QMO_MODULE_GL), QMO_SUCCESS);
  CallCount glSuspend;
  ASSERT_EQ(locked([&] {
              return qmoCallbacksRegister(QMO_DEVICE_GL, 3, QMO_GL_CALLBACK_SUSPEND, &CallCount::callback, &glSuspend, 0);
            }),
            QMO_SUCCESS);
  PausingThread threads[2];
  withTwoThreads(threads, [&] {
    ASSERT_EQ(qmoDeviceSignalSuspend(1), 1);
    ASSERT_EQ(qmoDeviceSignalResume(1), 1);
  });
  for (const PausingThread& t : threads) EXPECT_EQ(t.pause.calls.load(), 1);
  EXPECT_EQ(glSuspend.calls.load(), 0);
}

// Where the end of a suspend meets the suspend being taken. Thread A pauses and parks
// while thread B, which has pause work too, is held back from its yields; then B pauses
// and the suspend is taken. The resume comes from inside their steps: as A or as B
// removes the stale releases, or as the thread taking the suspend raises the suspend
// count. Wherever it comes, each thread that paused unpauses and goes on yielding, the
// state reads running again, and no thread stays parked.
enum class ResumeAt { kFirstDrain, kSecondDrain, kRaise };
std::atomic<ResumeAt> gResumeAt{ResumeAt::kFirstDrain};
std::atomic<int> gDrains{0};  // by A and B (the main thread takes part in the suspend too)
std::atomic<const _qmoThread*> gPausing[2];

uint32_t drainWithResume() noexcept {
  const _qmoThread* self = qmoThreadGetCurrent_internal();
  if (self != gPausing[0].load() && self != gPausing[1].load()) return qmoThreadRemoveResumeSignal();
  const int n = gDrains.fetch_add(1) + 1;
  const ResumeAt at = gResumeAt.load();
  if ((at == ResumeAt::kFirstDrain && n == 1) || (at == ResumeAt::kSecondDrain && n == 2)) qmoDeviceSignalResume(0);
  return qmoThreadRemoveResumeSignal();
}

void raiseWithResume(uint32_t ms) noexcept {
  if (gResumeAt.load() == ResumeAt::kRaise) qmoDeviceSignalResume(0);
  qmoThreadSuspendAllOthers(ms);
}

TEST_F(SuspendTest, AResumeThatMeetsTheSuspendBeingTakenReleasesEveryThread) {
  using DrainSwap = quillon::test::SeamSwap<decltype(quillon::hook::qmoThreadRemoveResumeSignal), uint32_t (*)() noexcept>;
  using RaiseSwap = quillon::test::SeamSwap<decltype(quillon::hook::qmoThreadSuspendAllOthers), void (*)(uint32_t) noexcept>;
  DrainSwap drainSwap{quillon::hook::qmoThreadRemoveResumeSignal, &drainWithResume};
  RaiseSwap raiseSwap{quillon::hook::qmoThreadSuspendAllOthers, &raiseWithResume};
  for (const ResumeAt at : {ResumeAt::kFirstDrain, ResumeAt::kSecondDrain, ResumeAt::kRaise}) {
    SCOPED_TRACE("resume at " + std::to_string(int(at)));
    gResumeAt.store(at);
    gDrains.store(0);
    gMediaSuspends.store(0);
    gMediaResumes.store(0);
    const bool bPauses = at != ResumeAt::kFirstDrain;
    PausingThread threads[2];
    PausingThread& a = threads[0];
    PausingThread& b = threads[1];
    std::atomic<bool> bYields{false};
    b.held = &bYields;
    withTwoThreads(threads, [&] {
      for (int i = 0; i < 2; ++i) gPausing[i].store(threads[i].record.load());
      ASSERT_EQ(qmoDeviceSignalSuspend(0), 1);
      if (bPauses) {
        // A has paused and parks: B's pause is still to come.
        EXPECT_TRUE(eventually([&] { return gDrains.load() == 1 && a.record.load()->suspended.load() != 0; }));
      } else {
        EXPECT_TRUE(eventually([&] { return a.unpause.calls.load() == 1; }));
      }
      bYields.store(true);
      const bool released = eventually([&] {
        return a.unpause.calls.load() == 1 && b.unpause.calls.load() == (bPauses ? 1 : 0) &&
               g_qmoThreadGlobals.suspendCount.load() == 0 && g_qmoDeviceGlobals.appState.load() == QMO_APP_RUNNING;
      });
      EXPECT_TRUE(released);
      if (!released) {  // let the parked threads go, so that the test ends
        while (g_qmoThreadGlobals.suspendCount.load() != 0) qmoThreadResumeAll();
        qmoThreadResumeAll();
      }
    });
    EXPECT_EQ(a.pause.calls.load(), 1);
    EXPECT_EQ(b.pause.calls.load(), bPauses ? 1 : 0);
    EXPECT_EQ(b.unpause.calls.load(), b.pause.calls.load());
    EXPECT_EQ(gMediaSuspends.load(), at == ResumeAt::kRaise ? 1 : 0);
    EXPECT_EQ(gMediaResumes.load(), gMediaSuspends.load());
    EXPECT_EQ(g_qmoDeviceGlobals.suspendSignalled.load(), 0);
    EXPECT_EQ(qmoDeviceSignalResume(0), 0) << "nothing signalled any more";
  }
}

// Where a suspend is taken decides the order: a yield first delivers what was queued for
// its thread (and runs its due timer) and then takes the suspend; a wait that only sleeps
// (as those of a pick, a camera capture or a modal web view do) delivers nothing of its
// own, and when it takes the suspend the pause and the GL suspend run first, then the
// events queued before it, then the GL resume and the unpause; the due timer waits for
// the next yield.
struct Order {
  std::mutex lock;
  std::string seen;
  void note(char c) {
    std::lock_guard hold(lock);
    seen += c;
  }
  template <char C>
  static int32_t heard(void*, void* user) noexcept {
    static_cast<Order*>(user)->note(C);
    return 0;
  }
};

TEST_F(SuspendTest, ASleepTakesTheSuspendBeforeTheEventsQueuedEarlierAndAYieldAfter) {
  const struct {
    const char* call;
    void (*wait)();
    // P pause, S GL suspend, V the event queued before the suspend, T the due timer,
    // R GL resume, U unpause
    const char* order;
  } cases[] = {
      {"qmoDeviceYield", [] { locked([] { return qmoDeviceYield(10); }); }, "VTPSRU"},
      {"a sleep", [] { locked([] { return qmoDeviceSleep(1); }); }, "PSVRU"},
  };
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CONFIG), QMO_SUCCESS);
  ASSERT_EQ(qmoConfigSetString("QMO", "SysGlesSuspendWithApp", "1", 1), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_GL), QMO_SUCCESS);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    Order order;
    ASSERT_EQ(locked([&] { return qmoDeviceRegister(0, &Order::heard<'P'>, &order); }), QMO_SUCCESS);
    ASSERT_EQ(locked([&] { return qmoDeviceRegister(1, &Order::heard<'U'>, &order); }), QMO_SUCCESS);
    ASSERT_EQ(locked([&] { return qmoCallbacksRegister(QMO_DEVICE_VIDEO, 3, 0, &Order::heard<'V'>, &order, 0); }),
              QMO_SUCCESS);
    ASSERT_EQ(locked([&] { return qmoGLRegister(QMO_GL_CALLBACK_SUSPEND, &Order::heard<'S'>, &order); }), QMO_SUCCESS);
    ASSERT_EQ(locked([&] { return qmoGLRegister(QMO_GL_CALLBACK_RESUME, &Order::heard<'R'>, &order); }), QMO_SUCCESS);
    gMediaSuspends.store(0);
    ASSERT_EQ(enqueue(QMO_DEVICE_VIDEO, 0), QMO_SUCCESS);
    ASSERT_EQ(locked([&] { return qmoTimerSetTimer(0, &Order::heard<'T'>, &order); }), QMO_SUCCESS);
    std::thread([] { EXPECT_EQ(qmoDeviceSignalSuspend(0), 1); }).join();
    std::thread resume([] {
      EXPECT_TRUE(eventually([] { return gMediaSuspends.load() == 1; }));
      EXPECT_EQ(qmoDeviceSignalResume(1), 1);
    });
    c.wait();
    resume.join();
    EXPECT_EQ(order.seen, c.order);
    if (order.seen.find('T') == std::string::npos) {
      EXPECT_TRUE(yieldUntil([&] { return order.seen.find('T') != std::string::npos; })) << "the timer never ran";
    }
    EXPECT_EQ(locked([&] { return qmoDeviceUnRegister(0, &Order::heard<'P'>); }), QMO_SUCCESS);
    EXPECT_EQ(locked([&] { return qmoDeviceUnRegister(1, &Order::heard<'U'>); }), QMO_SUCCESS);
    EXPECT_EQ(locked([&] { return qmoCallbacksUnRegister(QMO_DEVICE_VIDEO, 3, 0, &Order::heard<'V'>, nullptr); }),
              QMO_SUCCESS);
    EXPECT_EQ(locked([&] { return qmoGLUnRegister(-1, nullptr); }), QMO_SUCCESS);
  }
}

// device.h: qmoDeviceCheckPauseRequest reads 1 after every pause, whether or not a thread
// registered QMO_DEVICE_CALLBACK_PAUSE (none does here), then 0. And the short way of a
// yield under 10 ms is open for 10 - ms ms after the last full yield, 10 ms when ms is
// below 0: 9 ms on, a yield below 0 returns at once and leaves the pending suspend alone;
// 10 ms on, below 0 as at 0, it takes the long way and so the suspend, staying until the
// application is active again. The clock stands still.
TEST_F(SuspendTest, APauseSetsThePauseFlagWithoutRegistrationsAndNegativeYieldsKeepTheTenMillisecondWindow) {
  quillon::test::VirtualTime time;
  qmoDeviceCheckPauseRequest();
  const struct {
    int32_t ms;
    uint64_t after;  // ms after the end of the last full yield
    bool shortWay;
  } cases[] = {{-5, 9, true}, {-5, 10, false}, {-1, 10, false}, {0, 10, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ms " << c.ms << ", " << c.after << " ms on");
    time.advance(20);
    yield(0);  // a full yield: the short way's window opens at its end
    time.advance(c.after);
    std::thread([] { EXPECT_EQ(qmoDeviceSignalSuspend(0), 1); }).join();
    const uint64_t before = qmoTimerGetMs_internal();
    if (c.shortWay) {
      EXPECT_EQ(yield(c.ms), before);
      EXPECT_EQ(g_qmoDeviceGlobals.appState.load(), QMO_APP_RUNNING) << "the suspend was taken";
      std::thread([] { EXPECT_EQ(qmoDeviceSignalResume(0), 1); }).join();
      EXPECT_EQ(qmoDeviceCheckPauseRequest(), 0);
      continue;
    }
    std::atomic<bool> resumed{false};
    std::thread resume([&] {
      EXPECT_TRUE(eventually([] { return g_qmoDeviceGlobals.appState.load() == QMO_APP_PAUSED; }));
      resumed.store(true);
      EXPECT_EQ(qmoDeviceSignalResume(1), 1);
    });
    EXPECT_EQ(yield(c.ms), before);
    EXPECT_TRUE(resumed.load()) << "the yield returned before the application was active again";
    resume.join();
    EXPECT_EQ(qmoDeviceCheckPauseRequest(), 1);
    EXPECT_EQ(qmoDeviceCheckPauseRequest(), 0) << "reading clears it";
  }
}

}  // namespace
