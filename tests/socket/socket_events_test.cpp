// Loopback sockets through the tick: connect, accept, readable and writable events in
// their order, each raised once until delivered; sends to a closed peer; UDP over both
// families; many open descriptors; callbacks that close sockets while the tick raises.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <semaphore>

#include "tests/socket/socket_fixture.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::locked;
using quillon::test::SocketTest;

class SocketEvents : public SocketTest {
 protected:
  // A connected pair through a listener on the address: the events of the connect and
  // the accept, then the accepted socket.
  struct Pair {
    int32_t listener, client, server;
  };
  Pair connectPair(int32_t domain, const char* at) {
    qmoInetAddress bound{};
    Pair p{};
    p.listener = listener(domain, inet(at), &bound);
    EXPECT_EQ(call([&] { return qmoSocketAccept(p.listener, nullptr, cb(), tag("accept")); }), 0);
    EXPECT_EQ(error(), QMO_SOCKET_ERR_WOULD_BLOCK);
    p.client = call([&] { return qmoSocketCreate(0, domain); });
    const qmoResult r = call([&] { return qmoSocketConnect(p.client, &bound, cb(), tag("connect")); });
    std::vector<std::string> events;
    if (r == QMO_FAILURE) {
      EXPECT_EQ(error(), QMO_SOCKET_ERR_IN_PROGRESS);
      EXPECT_TRUE(waitFor(p.listener, POLLIN));
      EXPECT_TRUE(waitFor(p.client, POLLOUT));
    }
    events = tick();
    // The list is walked in creation order: the listener's accept comes first.
    EXPECT_EQ(events, (std::vector<std::string>{ev("accept", p.listener), ev("connect", p.client, 0)}));
    qmoInetAddress peer{};
    p.server = call([&] { return qmoSocketAccept(p.listener, &peer, nullptr, nullptr); });
    EXPECT_NE(p.server, 0);
    qmoInetAddress clientName{};
    call([&] { return qmoSocketGetLocalName(p.client, &clientName); });
    EXPECT_STREQ(qmoInetToString(&peer), qmoInetToString(&clientName));
    return p;
  }
  void closeAll(std::initializer_list<int32_t> handles) {
    for (int32_t h : handles) call([h] { return qmoSocketClose(h); });
  }
  // Sends the text on one socket and takes it from the other through its readable event.
  void echo(int32_t from, int32_t to, const std::string& text) {
    ASSERT_EQ(call([&] { return qmoSocketReadable(to, cb(), tag("readable")); }), QMO_SUCCESS);
    ASSERT_EQ(call([&] { return qmoSocketSend(from, text.data(), int32_t(text.size()), 0); }), int32_t(text.size()));
    ASSERT_TRUE(waitFor(to, POLLIN));
    EXPECT_EQ(tick(), std::vector<std::string>{ev("readable", to)});
    char buffer[64] = {};
    EXPECT_EQ(call([&] { return qmoSocketRecv(to, buffer, sizeof buffer, 0); }), int32_t(text.size()));
    EXPECT_EQ(std::string(buffer), text);
  }
};

TEST_F(SocketEvents, ListenAcceptConnectAndEchoThroughTheEventsInOrder) {
  for (const auto& family : {std::pair{2, "127.0.0.1"}, std::pair{30, "::1"}}) {
    const int32_t domain = family.first;
    const char* const at = family.second;
    SCOPED_TRACE(at);
    const Pair p = connectPair(domain, at);
    echo(p.client, p.server, "ping");
    echo(p.server, p.client, "pong");
    // Writable once; the next needs a new registration.
    ASSERT_EQ(call([&] { return qmoSocketWritable(p.client, cb(), tag("writable")); }), QMO_SUCCESS);
    EXPECT_EQ(tick(), std::vector<std::string>{ev("writable", p.client)});
    EXPECT_EQ(tick(), std::vector<std::string>{});
    // An orderly end reads as readable, then 0 bytes.
    closeAll({p.server});
    ASSERT_EQ(call([&] { return qmoSocketReadable(p.client, cb(), tag("readable")); }), QMO_SUCCESS);
    ASSERT_TRUE(waitFor(p.client, POLLIN));
    EXPECT_EQ(tick(), std::vector<std::string>{ev("readable", p.client)});
    char byte;
    EXPECT_EQ(call([&] { return qmoSocketRecv(p.client, &byte, 1, 0); }), 0);
    closeAll({p.client, p.listener});
  }
}

// Each of the four waits fires once: with its socket still ready, the next tick raises
// nothing until the wait is registered again.
TEST_F(SocketEvents, EveryWaitFiresOnceWhileItsSocketStaysReady) {
  const Pair p = connectPair(2, "127.0.0.1");
  qmoInetAddress bound{};
  ASSERT_EQ(call([&] { return qmoSocketGetLocalName(p.listener, &bound); }), QMO_SUCCESS);
  // accept and connect: a second client stays unaccepted, and connected.
  ASSERT_EQ(call([&] { return qmoSocketAccept(p.listener, nullptr, cb(), tag("accept")); }), 0);
  const int32_t second = call([] { return qmoSocketCreate(0, 2); });
  call([&] { return qmoSocketConnect(second, &bound, cb(), tag("connect")); });
  ASSERT_TRUE(waitFor(p.listener, POLLIN));
  ASSERT_TRUE(waitFor(second, POLLOUT));
  EXPECT_EQ(tick(), (std::vector<std::string>{ev("accept", p.listener), ev("connect", second, 0)}));
  EXPECT_EQ(tick(), std::vector<std::string>{}) << "accept and connect";
  // readable: the byte stays unread.
  ASSERT_EQ(call([&] { return qmoSocketSend(p.client, "x", 1, 0); }), 1);
  ASSERT_TRUE(waitFor(p.server, POLLIN));
  ASSERT_EQ(call([&] { return qmoSocketReadable(p.server, cb(), tag("readable")); }), QMO_SUCCESS);
  EXPECT_EQ(tick(), std::vector<std::string>{ev("readable", p.server)});
  EXPECT_EQ(tick(), std::vector<std::string>{}) << "readable";
  // writable: there is room all along.
  ASSERT_EQ(call([&] { return qmoSocketWritable(p.client, cb(), tag("writable")); }), QMO_SUCCESS);
  EXPECT_EQ(tick(), std::vector<std::string>{ev("writable", p.client)});
  EXPECT_EQ(tick(), std::vector<std::string>{}) << "writable";
  closeAll({second, p.client, p.server, p.listener});
}

TEST_F(SocketEvents, AnEventIsRaisedOnceUntilItIsDelivered) {
  const Pair p = connectPair(2, "127.0.0.1");
  ASSERT_EQ(call([&] { return qmoSocketReadable(p.server, cb(), tag("readable")); }), QMO_SUCCESS);
  ASSERT_EQ(call([&] { return qmoSocketSend(p.client, "x", 1, 0); }), 1);
  ASSERT_TRUE(waitFor(p.server, POLLIN));
  for (int i = 0; i < 3; ++i) locked([] {
      qmoSocketTick();
      return 0;
    });
  int queued = 0;
  for (const qmoEvent* e = g_qmoCallbacksGlobals.queueHead; e != nullptr; e = e->next)
    queued += e->device == QMO_DEVICE_SOCKET && e->callbackId == QMO_SOCKET_CALLBACK_READABLE ? 1 : 0;
  EXPECT_EQ(queued, 1) << "three ticks before the delivery queue one event";
  EXPECT_EQ(tick(), std::vector<std::string>{ev("readable", p.server)});
  // Delivered: registering again raises it again.
  ASSERT_EQ(call([&] { return qmoSocketReadable(p.server, cb(), tag("readable")); }), QMO_SUCCESS);
  EXPECT_EQ(tick(), std::vector<std::string>{ev("readable", p.server)});
  closeAll({p.client, p.server, p.listener});
}

// Nothing to read, and no room left to write: each answers -1 with the would-block code,
// and the readable and writable events then say when to try again.
TEST_F(SocketEvents, RecvWithNothingThereAndSendWithNoRoomWouldBlock) {
  const Pair p = connectPair(2, "127.0.0.1");
  char buffer[4096];
  EXPECT_EQ(call([&] { return qmoSocketRecv(p.server, buffer, sizeof buffer, 0); }), -1);
  EXPECT_EQ(error(), QMO_SOCKET_ERR_WOULD_BLOCK);
  // The server never reads: the client's sends fill both buffers.
  std::memset(buffer, 's', sizeof buffer);
  int32_t sent = 0;
  int32_t last = 0;
  for (int i = 0; i < 100000 && (last = call([&] { return qmoSocketSend(p.client, buffer, sizeof buffer, 0); })) > 0; ++i)
    sent += last;
  EXPECT_GT(sent, 0);
  EXPECT_EQ(last, -1) << "the buffers never filled";
  EXPECT_EQ(error(), QMO_SOCKET_ERR_WOULD_BLOCK);
  ASSERT_EQ(call([&] { return qmoSocketWritable(p.client, cb(), tag("writable")); }), QMO_SUCCESS);
  EXPECT_EQ(tick(), std::vector<std::string>{}) << "still no room";
  ASSERT_EQ(call([&] { return qmoSocketReadable(p.server, cb(), tag("readable")); }), QMO_SUCCESS);
  EXPECT_EQ(tick(), std::vector<std::string>{ev("readable", p.server)});
  closeAll({p.client, p.server, p.listener});
}

// The way the network page gives: a send or receive that would block answers -1 with
// the would-block code; after the writable or readable event the same call, tried
// again, goes through.
TEST_F(SocketEvents, ACallThatWouldBlockGoesThroughWhenTriedAgainAfterItsEvent) {
  const Pair p = connectPair(2, "127.0.0.1");
  char buffer[4096];
  // Receive.
  ASSERT_EQ(call([&] { return qmoSocketRecv(p.server, buffer, sizeof buffer, 0); }), -1);
  EXPECT_EQ(error(), QMO_SOCKET_ERR_WOULD_BLOCK);
  ASSERT_EQ(call([&] { return qmoSocketReadable(p.server, cb(), tag("readable")); }), QMO_SUCCESS);
  ASSERT_EQ(call([&] { return qmoSocketSend(p.client, "x", 1, 0); }), 1);
  ASSERT_TRUE(waitFor(p.server, POLLIN));
  EXPECT_EQ(tick(), std::vector<std::string>{ev("readable", p.server)});
  EXPECT_EQ(call([&] { return qmoSocketRecv(p.server, buffer, sizeof buffer, 0); }), 1);
  // Send: fill both buffers, wait for room, try again.
  std::memset(buffer, 's', sizeof buffer);
  int32_t last = 0;
  for (int i = 0; i < 100000 && (last = call([&] { return qmoSocketSend(p.client, buffer, sizeof buffer, 0); })) > 0; ++i) {
  }
  ASSERT_EQ(last, -1) << "the buffers never filled";
  EXPECT_EQ(error(), QMO_SOCKET_ERR_WOULD_BLOCK);
  ASSERT_EQ(call([&] { return qmoSocketWritable(p.client, cb(), tag("writable")); }), QMO_SUCCESS);
  while (call([&] { return qmoSocketRecv(p.server, buffer, sizeof buffer, 0); }) > 0) {
  }
  EXPECT_EQ(error(), QMO_SOCKET_ERR_WOULD_BLOCK);
  ASSERT_TRUE(waitFor(p.client, POLLOUT));
  EXPECT_EQ(tick(), std::vector<std::string>{ev("writable", p.client)});
  EXPECT_GT(call([&] { return qmoSocketSend(p.client, buffer, sizeof buffer, 0); }), 0);
  closeAll({p.client, p.server, p.listener});
}

TEST_F(SocketEvents, AClosedPortGivesExactlyOneFailedConnectEvent) {
  qmoInetAddress bound{};
  const int32_t l = listener(2, inet("127.0.0.1"), &bound);
  closeAll({l});  // nothing listens on that port now
  const int32_t c = call([] { return qmoSocketCreate(0, 2); });
  std::vector<std::string> events;
  if (call([&] { return qmoSocketConnect(c, &bound, cb(), tag("connect")); }) == QMO_FAILURE) {
    for (int i = 0; i < 20; ++i) {
      waitFor(c, POLLOUT);
      for (std::string& e : tick()) events.push_back(e);
    }
  }
  EXPECT_EQ(events, std::vector<std::string>{ev("connect", c, 1)});
  closeAll({c});
}

std::atomic<int> gBrokenPipeSignals{0};

// A send to a connection the peer has closed fails with the broken-pipe code (after the
// reset, when the peer's answer is read first) and raises no signal, whether the
// no-SIGPIPE option is on or off; the option reads back as set.
TEST_F(SocketEvents, ASendToAClosedConnectionFailsWithoutASignal) {
  struct sigaction counting {}, saved{};
  counting.sa_handler = [](int) { gBrokenPipeSignals.fetch_add(1); };
  ASSERT_EQ(sigaction(SIGPIPE, &counting, &saved), 0);
  gBrokenPipeSignals.store(0);
  for (const int32_t noSigPipe : {0, 1}) {
    SCOPED_TRACE(noSigPipe);
    const Pair p = connectPair(2, "127.0.0.1");
    ASSERT_EQ(call([&] { return qmoSocketSetOpt(p.client, QMO_SOCKETOPT_NO_SIGPIPE, &noSigPipe, sizeof noSigPipe); }),
              QMO_SUCCESS);
    int32_t value = -1;
    uint32_t length = sizeof value;
    ASSERT_EQ(call([&] { return qmoSocketGetOpt(p.client, QMO_SOCKETOPT_NO_SIGPIPE, &value, &length); }), QMO_SUCCESS);
    EXPECT_EQ(value, noSigPipe);
    closeAll({p.server});
    // The first send reaches the closed peer, which answers with a reset.
    ASSERT_EQ(call([&] { return qmoSocketSend(p.client, "x", 1, 0); }), 1);
    ASSERT_TRUE(waitFor(p.client, 0));  // the reset has arrived: the socket is in error
    std::vector<int32_t> errors;
    while (errors.size() < 3 && (errors.empty() || errors.back() != QMO_SOCKET_ERR_BROKEN_PIPE)) {
      EXPECT_EQ(call([&] { return qmoSocketSend(p.client, "y", 1, 0); }), -1);
      errors.push_back(error());
    }
    EXPECT_EQ(errors.back(), QMO_SOCKET_ERR_BROKEN_PIPE);
    for (int32_t e : errors) EXPECT_TRUE(e == QMO_SOCKET_ERR_CONNECTION_RESET || e == QMO_SOCKET_ERR_BROKEN_PIPE) << e;
    closeAll({p.client, p.listener});
  }
  EXPECT_EQ(gBrokenPipeSignals.load(), 0);
  sigaction(SIGPIPE, &saved, nullptr);
}

TEST_F(SocketEvents, DatagramsOverBothLoopbacksAreCutToTheBuffer) {
  for (const auto& family : {std::pair{2, "127.0.0.1"}, std::pair{30, "::1"}}) {
    const int32_t domain = family.first;
    const char* const at = family.second;
    SCOPED_TRACE(at);
    const int32_t a = call([&] { return qmoSocketCreate(1, domain); });
    const int32_t b = call([&] { return qmoSocketCreate(1, domain); });
    qmoInetAddress here = inet(at);
    ASSERT_EQ(call([&] { return qmoSocketBind(a, &here, 0); }), QMO_SUCCESS);
    qmoInetAddress aName{};
    call([&] { return qmoSocketGetLocalName(a, &aName); });
    // Nothing there yet: the read does not wait for it.
    char none[4];
    qmoInetAddress nobody{};
    EXPECT_EQ(call([&] { return qmoSocketRecvFrom(a, none, sizeof none, 0, &nobody); }), -1);
    EXPECT_EQ(error(), QMO_SOCKET_ERR_WOULD_BLOCK);
    char big[100];
    std::memset(big, 'd', sizeof big);
    ASSERT_EQ(call([&] { return qmoSocketSendTo(b, big, sizeof big, 0, &aName); }), 100);
    ASSERT_EQ(call([&] { return qmoSocketReadable(a, cb(), tag("readable")); }), QMO_SUCCESS);
    ASSERT_TRUE(waitFor(a, POLLIN));
    EXPECT_EQ(tick(), std::vector<std::string>{ev("readable", a)});
    char small[10 + 4];
    std::memset(small, 0, sizeof small);
    qmoInetAddress sender{};
    EXPECT_EQ(call([&] { return qmoSocketRecvFrom(a, small, 10, 0, &sender); }), 10);
    EXPECT_EQ(small[10], 0) << "nothing past the buffer";
    qmoInetAddress bName{};
    call([&] { return qmoSocketGetLocalName(b, &bName); });
    EXPECT_EQ(sender.port, bName.port);
    EXPECT_EQ(sender.kind, here.kind);
    closeAll({a, b});
  }
}

TEST_F(SocketEvents, EventsStillArriveWithMoreThan1024DescriptorsOpen) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit saved = limit;
  if (limit.rlim_cur < 1200) {
    limit.rlim_cur = std::min<rlim_t>(1200, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur < 1200) GTEST_SKIP() << "the descriptor limit is below 1200";
  std::vector<int> fillers;
  while (fillers.size() < 1100) fillers.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const Pair p = connectPair(2, "127.0.0.1");
  EXPECT_GE(fd(p.server), 1024);
  echo(p.client, p.server, "high");
  closeAll({p.client, p.server, p.listener});
  for (int f : fillers) close(f);
  setrlimit(RLIMIT_NOFILE, &saved);
}

// A callback delivered at once inside the yield's tick closes the next socket of the
// walk and opens another in its slot: the tick raises nothing for either from what it
// polled before.
TEST_F(SocketEvents, ACallbackThatClosesSocketsDuringTheTickDoesNotBreakItsWalk) {
  const Pair p = connectPair(2, "127.0.0.1");
  static int32_t victim = 0;
  static int32_t replacement = 0;
  victim = p.server;
  struct Closer {
    static int32_t run(void* instance, void*, void*) {
      note(ev("readable", int32_t(reinterpret_cast<intptr_t>(instance))));
      qmoSocketClose(victim);
      g_qmoSocketGlobals.hint = uint64_t(victim - QMO_SOCKET_HANDLE_BASE);  // reuse its slot
      replacement = qmoSocketCreate(0, 2);
      qmoSocketWritable(replacement, cb(), tag("writable"));
      return 0;
    }
  };
  ASSERT_EQ(call([&] { return qmoSocketReadable(p.client, reinterpret_cast<qmoCallback>(reinterpret_cast<void*>(&Closer::run)), nullptr); }),
            QMO_SUCCESS);
  ASSERT_EQ(call([&] { return qmoSocketWritable(p.server, cb(), tag("writable")); }), QMO_SUCCESS);
  ASSERT_EQ(call([&] { return qmoSocketSend(p.server, "x", 1, 0); }), 1);
  ASSERT_TRUE(waitFor(p.client, POLLIN));
  quillon::test::VirtualTime time;
  time.advance(20);
  yield(0);  // the tick runs inside the yield: its events are delivered at once
  EXPECT_EQ(take(), std::vector<std::string>{ev("readable", p.client)});
  EXPECT_EQ(replacement, p.server) << "the slot was taken again";
  closeAll({p.client, replacement, p.listener});
}


// A wait registered and then removed with a NULL callback raises nothing, however ready
// its socket; so does an accept that found its connection at once.
TEST_F(SocketEvents, ANullCallbackRemovesTheWait) {
  const Pair p = connectPair(2, "127.0.0.1");
  ASSERT_EQ(call([&] { return qmoSocketReadable(p.server, cb(), tag("readable")); }), QMO_SUCCESS);
  ASSERT_EQ(call([&] { return qmoSocketWritable(p.client, cb(), tag("writable")); }), QMO_SUCCESS);
  ASSERT_EQ(call([&] { return qmoSocketReadable(p.server, nullptr, nullptr); }), QMO_SUCCESS);
  ASSERT_EQ(call([&] { return qmoSocketWritable(p.client, nullptr, nullptr); }), QMO_SUCCESS);
  ASSERT_EQ(call([&] { return qmoSocketSend(p.client, "x", 1, 0); }), 1);
  ASSERT_TRUE(waitFor(p.server, POLLIN));
  EXPECT_EQ(tick(), std::vector<std::string>{});
  EXPECT_EQ(error(), 0);
  // Removing a wait that is not there.
  EXPECT_EQ(call([&] { return qmoSocketReadable(p.server, nullptr, nullptr); }), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_NOT_FOUND);
  EXPECT_EQ(call([&] { return qmoSocketWritable(p.client, nullptr, nullptr); }), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_NOT_FOUND);
  qmoInetAddress bound{};
  ASSERT_EQ(call([&] { return qmoSocketGetLocalName(p.listener, &bound); }), QMO_SUCCESS);
  const int32_t second = call([] { return qmoSocketCreate(0, 2); });
  call([&] { return qmoSocketConnect(second, &bound, nullptr, nullptr); });
  ASSERT_TRUE(waitFor(p.listener, POLLIN));
  const int32_t accepted = call([&] { return qmoSocketAccept(p.listener, nullptr, cb(), tag("accept")); });
  EXPECT_NE(accepted, 0);
  EXPECT_EQ(tick(), std::vector<std::string>{}) << "accepted at once";
  closeAll({accepted, second, p.client, p.server, p.listener});
}


// A wait's callback belongs to the thread that registered it: another application
// thread's yields, made while the socket is ready, do not run it; the registering
// thread's yield does.
struct YieldingThread {
  std::binary_semaphore go{0};
  std::atomic<int> yields{0};
  static uint64_t body(void* argument) noexcept {
    auto* t = static_cast<YieldingThread*>(argument);
    t->go.acquire();
    quillon::test::VirtualTime time;
    for (int i = 0; i < 3; ++i) {
      time.advance(20);
      locked([] { return qmoDeviceYield(0); });
      t->yields.fetch_add(1);
    }
    return 0;
  }
};

TEST_F(SocketEvents, AWaitsCallbackRunsInsideTheYieldOfTheRegisteringThreadOnly) {
  const Pair p = connectPair(2, "127.0.0.1");
  YieldingThread other;
  const qmoThreadHandle thread = spawn(&YieldingThread::body, &other);
  ASSERT_NE(thread, 0u);
  ASSERT_EQ(call([&] { return qmoSocketReadable(p.server, cb(), tag("readable")); }), QMO_SUCCESS);
  ASSERT_EQ(call([&] { return qmoSocketSend(p.client, "x", 1, 0); }), 1);
  ASSERT_TRUE(waitFor(p.server, POLLIN));
  other.go.release();
  uint64_t result = 99;
  ASSERT_EQ(join(thread, &result), QMO_SUCCESS);
  EXPECT_EQ(other.yields.load(), 3);
  EXPECT_EQ(take(), std::vector<std::string>{}) << "not in another thread's yield";
  quillon::test::VirtualTime time;
  const bool arrived = quillon::test::eventually([&] {
    time.advance(20);
    yield(0);
    std::lock_guard<std::mutex> hold(seenLock());
    return !seen().empty();
  });
  EXPECT_TRUE(arrived) << "the event never came";
  EXPECT_EQ(take(), std::vector<std::string>{ev("readable", p.server)});
  closeAll({p.client, p.server, p.listener});
}

}  // namespace

namespace {

// Waits on one socket by two application threads: each thread's wait is its own. Both
// hear the socket ready, each in its own yield; a NULL callback removes only the calling
// thread's wait (a second removal finds none there, although the other thread's stays),
// and the other thread's wait still fires.
struct SecondWaiter {
  int32_t socket = 0;
  quillon::test::VirtualTime* time = nullptr;
  std::binary_semaphore registered{0}, go{0}, heard{0}, done{0};
  std::atomic<qmoResult> firstRemoval{QMO_FAILURE}, secondRemoval{QMO_SUCCESS};
  std::atomic<int32_t> secondRemovalError{0};
  std::atomic<bool> arrived{false};
  static bool seenHere(int32_t socket) {
    std::lock_guard<std::mutex> hold(SocketTest::seenLock());
    for (const std::string& e : SocketTest::seen())
      if (e == "B " + std::to_string(socket)) return true;
    return false;
  }
  void yieldOnce() {
    time->advance(20);
    locked([] { return qmoDeviceYield(0); });
  }
  static uint64_t body(void* argument) noexcept {
    auto* t = static_cast<SecondWaiter*>(argument);
    const qmoCallback fn = SocketTest::cb();
    locked([&] { return qmoSocketReadable(t->socket, fn, const_cast<char*>("B")); });
    t->registered.release();
    t->go.acquire();
    t->arrived.store(quillon::test::eventually([t] {
      t->yieldOnce();
      return seenHere(t->socket);
    }));
    t->heard.release();
    locked([&] { return qmoSocketReadable(t->socket, fn, const_cast<char*>("B")); });
    t->registered.release();
    t->go.acquire();
    t->firstRemoval.store(locked([&] { return qmoSocketReadable(t->socket, nullptr, nullptr); }));
    t->secondRemoval.store(locked([&] { return qmoSocketReadable(t->socket, nullptr, nullptr); }));
    t->secondRemovalError.store(locked([] { return qmoSocketGetError(); }));
    for (int i = 0; i < 3; ++i) t->yieldOnce();
    t->done.release();
    return 0;
  }
};

TEST_F(SocketEvents, EachThreadsWaitOnOneSocketIsItsOwn) {
  const Pair p = connectPair(2, "127.0.0.1");
  quillon::test::VirtualTime time;
  SecondWaiter b;
  b.socket = p.server;
  b.time = &time;
  const qmoThreadHandle thread = spawn(&SecondWaiter::body, &b);
  ASSERT_NE(thread, 0u);
  b.registered.acquire();
  ASSERT_EQ(call([&] { return qmoSocketReadable(p.server, cb(), tag("A")); }), QMO_SUCCESS) << "beside B's wait";
  ASSERT_EQ(call([&] { return qmoSocketSend(p.client, "x", 1, 0); }), 1);  // stays unread: ready all along
  ASSERT_TRUE(waitFor(p.server, POLLIN));
  EXPECT_EQ(tick(), std::vector<std::string>{ev("A", p.server)}) << "this thread hears its own wait";
  b.go.release();
  b.heard.acquire();
  EXPECT_TRUE(b.arrived.load()) << "the other thread never heard its wait";
  EXPECT_EQ(take(), std::vector<std::string>{ev("B", p.server)});

  b.registered.acquire();
  ASSERT_EQ(call([&] { return qmoSocketReadable(p.server, cb(), tag("A")); }), QMO_SUCCESS);
  b.go.release();
  b.done.acquire();
  EXPECT_EQ(b.firstRemoval.load(), QMO_SUCCESS);
  EXPECT_EQ(b.secondRemoval.load(), QMO_FAILURE) << "B has no wait left, though A has";
  EXPECT_EQ(b.secondRemovalError.load(), QMO_ERR_NOT_FOUND);
  EXPECT_EQ(take(), std::vector<std::string>{}) << "B's removed wait fired";
  EXPECT_EQ(tick(), std::vector<std::string>{ev("A", p.server)}) << "A's wait stayed";
  ASSERT_EQ(join(thread), QMO_SUCCESS);
  closeAll({p.client, p.server, p.listener});
}

}  // namespace

namespace {

// Every socket callback that is queued for a thread runs inside a wait of that thread
// that takes a suspend, as inside its yield: the accept, readable and writable events
// and a connect's outcome found by the tick, and a connect's outcome known at once,
// which the connect raises itself, with no tick.
TEST_F(SocketEvents, EverySocketCallbackRunsInsideASleepThatTakesTheSuspend) {
  const Pair p = connectPair(2, "127.0.0.1");
  qmoInetAddress bound{};
  ASSERT_EQ(call([&] { return qmoSocketGetLocalName(p.listener, &bound); }), QMO_SUCCESS);
  const std::string path = std::string(::testing::TempDir()) + "quillon_sleep_" + std::to_string(getpid());
  const qmoInetAddress at = local(path);
  const int32_t localListener = call([] { return qmoSocketCreate(0, 1); });
  ASSERT_EQ(call([&] { return qmoSocketBind(localListener, &at, 0); }), QMO_SUCCESS);
  ASSERT_EQ(call([&] { return qmoSocketListen(localListener, 4); }), QMO_SUCCESS);
  std::vector<int32_t> opened;
  const struct {
    const char* what;
    std::function<std::string()> wait;  // registers the wait and makes its socket ready
    bool byTheTick;
  } cases[] = {
      {"readable",
       [&] {
         call([&] { return qmoSocketReadable(p.server, cb(), tag("readable")); });
         call([&] { return qmoSocketSend(p.client, "x", 1, 0); });
         waitFor(p.server, POLLIN);
         return ev("readable", p.server);
       },
       true},
      {"writable",
       [&] {
         call([&] { return qmoSocketWritable(p.client, cb(), tag("writable")); });
         return ev("writable", p.client);
       },
       true},
      {"accept",
       [&] {
         call([&] { return qmoSocketAccept(p.listener, nullptr, cb(), tag("accept")); });
         const int32_t c = call([] { return qmoSocketCreate(0, 2); });
         opened.push_back(c);
         call([&] { return qmoSocketConnect(c, &bound, nullptr, nullptr); });
         waitFor(p.listener, POLLIN);
         return ev("accept", p.listener);
       },
       true},
      {"connect in progress",
       [&] {
         const int32_t c = call([] { return qmoSocketCreate(0, 2); });
         opened.push_back(c);
         if (call([&] { return qmoSocketConnect(c, &bound, cb(), tag("connect")); }) == QMO_FAILURE)
           waitFor(c, POLLOUT);
         return ev("connect", c, 0);
       },
       true},
      {"connect known at once",
       [&] {
         const int32_t c = call([] { return qmoSocketCreate(0, 1); });
         opened.push_back(c);
         EXPECT_EQ(call([&] { return qmoSocketConnect(c, &at, cb(), tag("connect")); }), QMO_SUCCESS);
         return ev("connect", c, 0);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string expected = c.wait();
    if (c.byTheTick) locked([] {
        qmoSocketTick();  // raised, not delivered
        return 0;
      });
    int queued = 0;
    for (const qmoEvent* e = g_qmoCallbacksGlobals.queueHead; e != nullptr; e = e->next)
      queued += e->device == QMO_DEVICE_SOCKET ? 1 : 0;
    EXPECT_GE(queued, 1) << "raised, waiting for the thread";
    EXPECT_EQ(take(), std::vector<std::string>{});
    sleepThroughASuspend();
    EXPECT_EQ(take(), std::vector<std::string>{expected}) << "inside the sleep";
  }
  for (const int32_t h : opened) closeAll({h});
  closeAll({localListener, p.client, p.server, p.listener});
}

}  // namespace

namespace {

// A connect on a socket whose earlier connect still goes on answers 1 with
// QMO_SOCKET_ERR_ALREADY; the first answered QMO_SOCKET_ERR_IN_PROGRESS. A listener that
// never accepts, with the smallest backlog, keeps a later client's connect going: the
// system drops its handshake while the queue is full.
TEST_F(SocketEvents, AConnectWhileTheSocketsConnectGoesOnIsAlreadyUnderWay) {
  qmoInetAddress bound{};
  const int32_t l = call([] { return qmoSocketCreate(0, 2); });
  const qmoInetAddress at = inet("127.0.0.1");
  ASSERT_EQ(call([&] { return qmoSocketBind(l, &at, 0); }), QMO_SUCCESS);
  ASSERT_EQ(call([&] { return qmoSocketListen(l, 0); }), QMO_SUCCESS);
  ASSERT_EQ(call([&] { return qmoSocketGetLocalName(l, &bound); }), QMO_SUCCESS);
  std::vector<int32_t> clients;
  bool stuck = false;
  for (int i = 0; i < 16 && !stuck; ++i) {
    const int32_t c = call([] { return qmoSocketCreate(0, 2); });
    ASSERT_NE(c, 0);
    clients.push_back(c);
    if (call([&] { return qmoSocketConnect(c, &bound, nullptr, nullptr); }) == QMO_SUCCESS) continue;
    ASSERT_EQ(error(), QMO_SOCKET_ERR_IN_PROGRESS);
    const qmoResult again = call([&] { return qmoSocketConnect(c, &bound, nullptr, nullptr); });
    const int32_t code = error();
    if (again == QMO_SUCCESS) continue;  // it connected meanwhile
    EXPECT_EQ(code, QMO_SOCKET_ERR_ALREADY);
    stuck = true;
  }
  EXPECT_TRUE(stuck) << "no connect stayed under way";
  for (const int32_t c : clients) closeAll({c});
  closeAll({l});
}

}  // namespace
