// Callback events across threads: each thread's copy and the completion run exactly once,
// and an event comes at once only to a thread that alone takes it.
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "app/testhooks/testhooks.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/surface/surface.h"
#include "input/location/location.h"
#include "input/pointer/pointer.h"
#include "media/camera/camera.h"
#include "media/audio/audio.h"
#include "media/video/video.h"
#include "quillon/socket_numbers.h"
#include "tests/callbacks/callbacks_fixture.h"

namespace {

using quillon::test::CallbacksTest;
using quillon::test::countCompletion;
using quillon::test::eventually;
using quillon::test::locked;

struct Worker {
  std::atomic<int> ready{0};
  std::atomic<int> go{0};
  std::atomic<int> delivered{0};
};

int32_t take(void*, void* userData) {
  static_cast<Worker*>(userData)->delivered.fetch_add(1);
  return 0;
}

void dispatchUntil(const std::atomic<int>& flag) {
  eventually([&] {
    CallbacksTest::dispatch();
    return flag.load() != 0;
  });
}

uint64_t receiveOnce(void* argument) {
  auto* w = static_cast<Worker*>(argument);
  EXPECT_EQ(locked([&] { return qmoVideoRegister(0, take, w); }), QMO_SUCCESS) << "the same function on each thread";
  w->ready.store(1);
  eventually([&] { return w->go.load() != 0; });
  dispatchUntil(w->delivered);
  locked([] {
    qmoCallbacksUnRegisterDevice(QMO_DEVICE_VIDEO, nullptr);
    return 0;
  });
  return 0;
}

// An event raised on a thread without a thread record reaches each registered thread
// through a copy of its own; the completion runs once, after the last delivery.
TEST_F(CallbacksTest, TwoThreadsEachDeliverTheirCopyAndTheLastRunsTheCompletion) {
  Worker w[2];
  const qmoThreadHandle threads[2] = {spawn(receiveOnce, &w[0]), spawn(receiveOnce, &w[1])};
  ASSERT_NE(threads[0], 0u);
  ASSERT_NE(threads[1], 0u);
  ASSERT_TRUE(eventually([&] { return w[0].ready.load() + w[1].ready.load() == 2; }));
  std::atomic<int> completed{0};
  std::thread ui([&] {
    EXPECT_EQ(qmoCallbacksEnqueue(8, 0, nullptr, 0, nullptr, 0, countCompletion, &completed), QMO_SUCCESS);
  });
  ui.join();
  const auto copies = queued();
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ((std::set<_qmoThread*>{copies[0]->target, copies[1]->target}),
            (std::set<_qmoThread*>{&record(threads[0]), &record(threads[1])}));
  EXPECT_NE(copies[0]->groupId, -1);
  EXPECT_EQ(copies[0]->groupId, copies[1]->groupId);

  w[0].go.store(1);
  ASSERT_TRUE(eventually([&] { return w[0].delivered.load() == 1; }));
  EXPECT_EQ(completed.load(), 0) << "one copy is still queued";
  w[1].go.store(1);
  ASSERT_TRUE(eventually([&] { return completed.load() == 1; }));
  for (qmoThreadHandle t : threads) EXPECT_EQ(join(t), QMO_SUCCESS);
  EXPECT_EQ(w[0].delivered.load() + w[1].delivered.load(), 2);
  EXPECT_EQ(completed.load(), 1);
}

struct Churn {
  Worker worker;
  std::atomic<int> stop{0};
};

uint64_t registerAndLeave(void* argument) {
  auto* c = static_cast<Churn*>(argument);
  while (c->stop.load() == 0) {
    locked([&] { return qmoVideoRegister(1, take, &c->worker); });
    c->worker.ready.store(1);
    CallbacksTest::dispatch();
    locked([&] { return qmoVideoUnRegister(1, take); });
  }
  return 0;
}

// Whether an event finds the registration, is delivered or is dropped with it, its
// completion runs exactly once.
TEST_F(CallbacksTest, EveryCompletionRunsOnceWhileRegistrationsComeAndGo) {
  constexpr int kEvents = 300;
  Churn churn;
  const qmoThreadHandle thread = spawn(registerAndLeave, &churn);
  ASSERT_NE(thread, 0u);
  ASSERT_TRUE(eventually([&] { return churn.worker.ready.load() != 0; }));
  std::atomic<int> completed{0};
  std::thread ui([&] {
    for (int i = 0; i < kEvents; ++i) qmoCallbacksEnqueue(8, 1, nullptr, 0, nullptr, 0, countCompletion, &completed);
  });
  ui.join();
  churn.stop.store(1);
  EXPECT_EQ(join(thread), QMO_SUCCESS);
  qmoCallbacksUnRegisterAll();
  EXPECT_EQ(completed.load(), kEvents);
  EXPECT_TRUE(queued().empty());
}

// What one thread heard of a stop event: how often, the data of the last one, and
// whether the thread was still marked inside its yield or media call while it ran.
struct Heard {
  std::atomic<int> calls{0};
  std::atomic<int32_t> data{-1};
  std::atomic<int> markedDuringCall{0};
};

int32_t hear(void* systemData, void* userData) {
  auto* h = static_cast<Heard*>(userData);
  const qmoDeviceTLS* tls = qmoDeviceGetTLS();
  if (tls->inYield != 0 || tls->inMediaCall != 0) h->markedDuringCall.fetch_add(1);
  h->data.store(systemData != nullptr ? *static_cast<int32_t*>(systemData) : 0);
  h->calls.fetch_add(1);
  return 0;
}

// One way a thread raises an event while it is marked to take it at once.
struct StopKind {
  const char* what;
  uint32_t device;
  int32_t callbackId;
  int32_t data;  // what the callback reads; 0 for none
  void (*raise)();
};

const StopKind kStopKinds[] = {
    {"audio stop inside an audio call", QMO_DEVICE_AUDIO, QMO_AUDIO_CALLBACK_STOPPED, 3,
     [] {
       quillon::video::MediaCall call;
       qmoAudioDidStop(3);
     }},
    {"video stop inside a video call", QMO_DEVICE_VIDEO, QMO_VIDEO_CALLBACK_STOPPED, 0,
     [] {
       quillon::video::MediaCall call;
       qmoVideoDidStop();
     }},
    {"event inside the thread's own yield", QMO_DEVICE_VIDEO, 1, 0,
     [] {
       qmoDeviceGetTLS()->inYield = 1;
       qmoCallbacksEnqueue(QMO_DEVICE_VIDEO, 1, nullptr, 0, nullptr, 0, nullptr, nullptr);
       qmoDeviceGetTLS()->inYield = 0;
     }},
};

struct Listener {
  explicit Listener(const StopKind* k) : kind(k) {}
  const StopKind* kind;
  Heard heard;
  std::atomic<int> ready{0};
  std::atomic<int> go{0};
};

uint64_t listen(void* argument) {
  auto* l = static_cast<Listener*>(argument);
  EXPECT_EQ(locked([&] { return qmoCallbacksRegister(l->kind->device, 3, l->kind->callbackId, hear, &l->heard, 0); }),
            QMO_SUCCESS);
  l->ready.store(1);
  eventually([&] { return l->go.load() != 0; });
  eventually([&] {
    CallbacksTest::dispatch();
    return l->heard.calls.load() != 0;
  });
  locked([&] { return qmoCallbacksUnRegister(l->kind->device, 3, l->kind->callbackId, hear, nullptr); });
  return 0;
}

// Inside its own yield or an audio or video call a thread takes an event at once only
// when every registration that takes it is its own. When another thread registered
// too, every registered thread, the raising one included, gets a queued copy.
TEST_F(CallbacksTest, AnEventComesAtOnceOnlyWhenTheRaisingThreadAloneRegistered) {
  for (const StopKind& kind : kStopKinds) {
    for (const bool another : {false, true}) {
      SCOPED_TRACE(std::string(kind.what) + (another ? ", another thread registered" : ", alone"));
      Listener other(&kind);
      qmoThreadHandle thread = 0;
      if (another) {
        thread = spawn(listen, &other);
        ASSERT_NE(thread, 0u);
        ASSERT_TRUE(eventually([&] { return other.ready.load() != 0; }));
      }
      Heard mine;
      ASSERT_EQ(locked([&] { return qmoCallbacksRegister(kind.device, 3, kind.callbackId, hear, &mine, 0); }),
                QMO_SUCCESS);
      locked([&] {
        kind.raise();
        return 0;
      });
      if (!another) {
        EXPECT_EQ(mine.calls.load(), 1) << "at once";
        EXPECT_TRUE(queued().empty());
      } else {
        EXPECT_EQ(mine.calls.load(), 0) << "queued, not at once";
        const auto copies = queued();
        EXPECT_EQ(copies.size(), 2u);
        std::set<_qmoThread*> targets;
        for (const qmoEvent* c : copies) targets.insert(c->target);
        EXPECT_EQ(targets, (std::set<_qmoThread*>{self(), &record(thread)}));
        other.go.store(1);
        EXPECT_TRUE(eventually([&] { return other.heard.calls.load() != 0; })) << "the other thread's copy";
        EXPECT_EQ(join(thread), QMO_SUCCESS);
        EXPECT_EQ(other.heard.calls.load(), 1);
        EXPECT_EQ(other.heard.data.load(), kind.data);
        dispatch();
        EXPECT_EQ(mine.calls.load(), 1) << "the raising thread's own copy, in its yield";
      }
      EXPECT_EQ(mine.data.load(), kind.data);
      EXPECT_EQ(mine.markedDuringCall.load(), 0) << "the callback runs outside the yield or media call";
      locked([&] { return qmoCallbacksUnRegister(kind.device, 3, kind.callbackId, hear, nullptr); });
    }
  }
}

}  // namespace

// A device's or an extension's pair of public registration entries.
struct Pair {
  const char* name;
  uint32_t device;
  qmoResult (*add)(int32_t, qmoCallback, void*);
  qmoResult (*remove)(int32_t, qmoCallback);
  bool extension = false;  // through the extension kit: refused on a thread the runtime did not start
};

// One step of a registration walk: an entry, its answer and the code it leaves on the
// calling thread.
struct RegistrationStep {
  const char* call;
  qmoResult (*run)(const Pair&);
  qmoResult result;
  int32_t code;
};

int32_t firstFn(void*, void*) { return 1; }
_qmoThread* gMainThread;
int32_t otherFn(void*, void*) { return 2; }

const Pair kPairs[] = {
    {"audio", QMO_DEVICE_AUDIO, qmoAudioRegister, qmoAudioUnRegister},
    {"GL", QMO_DEVICE_GL, qmoGLRegister, qmoGLUnRegister},
    {"keyboard", QMO_DEVICE_KEYBOARD, qmoKeyboardRegister, qmoKeyboardUnRegister},
    {"video", QMO_DEVICE_VIDEO, qmoVideoRegister, qmoVideoUnRegister},
    {"pointer", QMO_DEVICE_POINTER, qmoPointerRegister, qmoPointerUnRegister},
    {"surface", QMO_DEVICE_SURFACE, qmoSurfaceRegister, qmoSurfaceUnRegister},
    {"device", QMO_DEVICE_DEVICE, qmoDeviceRegister, qmoDeviceUnRegister},
    {"debug", QMO_DEVICE_DEBUG, qmoDebugRegister, qmoDebugUnRegister},
    {"camera", QMO_CAMERA_EXT_HASH, qmoCameraRegister, qmoCameraUnRegister, true},
    {"location", QMO_LOCATION_EXT_HASH, qmoLocationRegister, qmoLocationUnRegister, true},
    {"test hooks", QMO_TEST_EXT_HASH, qmoTestRegister, qmoTestUnRegister, true},
};

// Runs each step on the calling thread, under the global lock when it is an application
// thread, and checks its answer and code.
void walk(const Pair& p, std::initializer_list<RegistrationStep> steps, bool applicationThread) {
  for (const RegistrationStep& s : steps) {
    const auto step = [&] {
      qmoErrorGet(p.device);
      const qmoResult r = s.run(p);
      return std::pair<qmoResult, int32_t>{r, qmoErrorGet(p.device)};
    };
    const auto [result, code] = applicationThread ? locked(step) : step();
    EXPECT_EQ(result, s.result) << p.name << ": " << s.call;
    EXPECT_EQ(code, s.code) << p.name << ": " << s.call;
  }
}

struct SecondThread {
  const Pair* pair;
  std::atomic<int> done{0};
};

// A second application thread, beside the main one's registration of firstFn at id 0:
// the same function is its own registration; a removal, with fn, NULL or id -1, finds
// only its own.
uint64_t secondThreadWalk(void* argument) {
  auto* t = static_cast<SecondThread*>(argument);
  walk(*t->pair,
       {
           {"Register the same function", [](const Pair& p) { return p.add(0, firstFn, nullptr); }, QMO_SUCCESS, 0},
           {"Register it again", [](const Pair& p) { return p.add(0, firstFn, nullptr); }, QMO_FAILURE,
            QMO_ERR_ALREADY_REGISTERED},
           {"UnRegister it", [](const Pair& p) { return p.remove(0, firstFn); }, QMO_SUCCESS, 0},
           {"UnRegister it again", [](const Pair& p) { return p.remove(0, firstFn); }, QMO_FAILURE, QMO_ERR_NOT_FOUND},
           {"UnRegister NULL", [](const Pair& p) { return p.remove(0, nullptr); }, QMO_FAILURE, QMO_ERR_NOT_FOUND},
           {"UnRegister -1", [](const Pair& p) { return p.remove(-1, nullptr); }, QMO_SUCCESS, 0},
       },
       true);
  t->done.store(1);
  return 0;
}

// Each application thread's registrations are its own: what a second application thread
// answers beside the main application thread's registration of the same function. A
// thread the runtime did not start has none of its own: its registration hears no event,
// any thread's registration of the function counts as its own, and its removals (a
// function, NULL, id -1) take every thread's registrations they name; an extension
// refuses its registration there (QMO_ERR_PARAM).
TEST_F(CallbacksTest, RegistrationsOfEachThreadAreItsOwn) {
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.name);
    gMainThread = self();
    ASSERT_EQ(locked([&] { return p.add(0, firstFn, nullptr); }), QMO_SUCCESS);

    SecondThread second{&p};
    const qmoThreadHandle thread = spawn(secondThreadWalk, &second);
    ASSERT_NE(thread, 0u);
    EXPECT_EQ(join(thread), QMO_SUCCESS);
    EXPECT_EQ(second.done.load(), 1);
    EXPECT_TRUE(qmoCallbacksIsRegistered(p.device, 0, nullptr, self())) << "the main thread's stays";

    std::thread outside([&] {
      walk(p,
           {
               {"Register the same function", [](const Pair& q) { return q.add(0, firstFn, nullptr); }, QMO_FAILURE,
                p.extension ? QMO_ERR_PARAM : QMO_ERR_ALREADY_REGISTERED},
               {"Register another", [](const Pair& q) { return q.add(0, otherFn, nullptr); },
                p.extension ? QMO_FAILURE : QMO_SUCCESS, p.extension ? QMO_ERR_PARAM : 0},
               {"an event: one copy, for the main thread",
                [](const Pair& q) {
                  qmoCallbacksEnqueue(q.device, 0, nullptr, 0, nullptr, 0, nullptr, nullptr);
                  const auto copies = CallbacksTest::queued();
                  return copies.size() == 1 && copies[0]->target == gMainThread ? QMO_SUCCESS : QMO_FAILURE;
                },
                QMO_SUCCESS, 0},
               {"UnRegister the main thread's function", [](const Pair& q) { return q.remove(0, firstFn); },
                QMO_SUCCESS, 0},
               {"UnRegister NULL", [](const Pair& q) { return q.remove(0, nullptr); },
                p.extension ? QMO_FAILURE : QMO_SUCCESS, p.extension ? QMO_ERR_NOT_FOUND : 0},
               {"UnRegister NULL again", [](const Pair& q) { return q.remove(0, nullptr); }, QMO_FAILURE,
                QMO_ERR_NOT_FOUND},
           },
           false);
    });
    outside.join();
    EXPECT_TRUE(queued().empty()) << "the removal dropped the main thread's copy with its registration";
    EXPECT_FALSE(qmoCallbacksIsRegistered(p.device, 0, nullptr, nullptr)) << "the main thread's went too";

    ASSERT_EQ(locked([&] { return p.add(0, firstFn, nullptr); }), QMO_SUCCESS);
    std::thread every([&] {
      walk(p, {{"UnRegister -1", [](const Pair& q) { return q.remove(-1, nullptr); }, QMO_SUCCESS, 0}}, false);
    });
    every.join();
    EXPECT_FALSE(qmoCallbacksIsRegistered(p.device, 0, nullptr, nullptr)) << "id -1 took the main thread's";
    locked([&] { return p.remove(-1, nullptr); });
  }
}

// A socket's wait (what qmoSocketReadable and qmoSocketWritable register for a live
// socket) belongs to the thread that asks: beside the main application thread's,
// another application thread's waits are its own, and its NULL removes only those.
int gWaitedSocket;
qmoResult waitFor(int32_t id, qmoCallback fn, void* userData) {
  return qmoSocketRegisterSpecific(&gWaitedSocket, id, fn, userData);
}
qmoResult stopWaiting(int32_t id, qmoCallback) { return qmoSocketRegisterSpecific(&gWaitedSocket, id, nullptr, nullptr); }
const Pair kSocketWait{"socket wait", QMO_DEVICE_SOCKET, waitFor, stopWaiting};

uint64_t waitFromAnotherThread(void* argument) {
  auto* t = static_cast<SecondThread*>(argument);
  walk(*t->pair,
       {
           {"the same function", [](const Pair& p) { return p.add(QMO_SOCKET_CALLBACK_READABLE, firstFn, nullptr); },
            QMO_SUCCESS, 0},
           {"another function", [](const Pair& p) { return p.add(QMO_SOCKET_CALLBACK_READABLE, otherFn, nullptr); },
            QMO_SUCCESS, 0},
           {"NULL", [](const Pair& p) { return p.remove(QMO_SOCKET_CALLBACK_READABLE, nullptr); }, QMO_SUCCESS, 0},
           {"NULL again", [](const Pair& p) { return p.remove(QMO_SOCKET_CALLBACK_READABLE, nullptr); }, QMO_FAILURE,
            QMO_ERR_NOT_FOUND},
       },
       true);
  t->done.store(1);
  return 0;
}

TEST_F(CallbacksTest, ASocketWaitBelongsToTheThreadThatAsks) {
  ASSERT_EQ(locked([] { return waitFor(QMO_SOCKET_CALLBACK_READABLE, firstFn, nullptr); }), QMO_SUCCESS);
  SecondThread second{&kSocketWait};
  const qmoThreadHandle thread = spawn(waitFromAnotherThread, &second);
  ASSERT_NE(thread, 0u);
  EXPECT_EQ(join(thread), QMO_SUCCESS);
  EXPECT_EQ(second.done.load(), 1);
  EXPECT_TRUE(qmoCallbacksIsRegistered(QMO_DEVICE_SOCKET, QMO_SOCKET_CALLBACK_READABLE, &gWaitedSocket, self()));
  EXPECT_EQ(locked([] { return stopWaiting(QMO_SOCKET_CALLBACK_READABLE, nullptr); }), QMO_SUCCESS);
  EXPECT_FALSE(qmoCallbacksIsRegistered(QMO_DEVICE_SOCKET, QMO_SOCKET_CALLBACK_READABLE, &gWaitedSocket, nullptr));
}

// The callbacks that run inside the call that causes them (the surface's draw and
// screen-size, the debug callback) run on the calling thread for that thread's own
// registrations only: a thread the runtime did not start, which registers for no
// thread, hears none, not even its own, and the main thread's registration hears none
// of its calls.
std::atomic<int> gHeardNow{0};
int32_t heardNow(void*, void*) {
  gHeardNow.fetch_add(1);
  return 0;
}

TEST_F(CallbacksTest, ACallbackInsideTheCallReachesOnlyTheCallingApplicationThreadsOwn) {
  const struct {
    const char* name;
    uint32_t device;
    int32_t id;
    qmoResult (*add)(int32_t, qmoCallback, void*);
    qmoResult (*remove)(int32_t, qmoCallback);
  } rows[] = {
      {"surface draw", QMO_DEVICE_SURFACE, QMO_SURFACE_CALLBACK_DRAW, qmoSurfaceRegister, qmoSurfaceUnRegister},
      {"surface screen size", QMO_DEVICE_SURFACE, QMO_SURFACE_CALLBACK_SCREENSIZE, qmoSurfaceRegister,
       qmoSurfaceUnRegister},
      {"debug error", QMO_DEVICE_DEBUG, QMO_DEBUG_CALLBACK_ERROR, qmoDebugRegister, qmoDebugUnRegister},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    gHeardNow.store(0);
    ASSERT_EQ(locked([&] { return r.add(r.id, heardNow, nullptr); }), QMO_SUCCESS);
    locked([&] { return qmoCallbacksNotifyNow(r.device, r.id, nullptr, nullptr); });
    EXPECT_EQ(gHeardNow.load(), 1) << "the main thread's own call";
    locked([&] { return r.remove(r.id, heardNow); });
    gHeardNow.store(0);
    std::thread([&] {
      EXPECT_EQ(r.add(r.id, heardNow, nullptr), QMO_SUCCESS);
      qmoCallbacksNotifyNow(r.device, r.id, nullptr, nullptr);
    }).join();
    EXPECT_EQ(gHeardNow.load(), 0) << "its own call, its own registration";
    locked([&] { return qmoCallbacksNotifyNow(r.device, r.id, nullptr, nullptr); });
    EXPECT_EQ(gHeardNow.load(), 0) << "nor a call of the main thread";
    std::thread([&] { r.remove(-1, nullptr); }).join();
  }
}
