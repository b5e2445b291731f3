// Name lookup, synchronous and on its thread, with the resolver and the thread start
// replaced: the resolver blocks on gates the test opens, and every lookup thread
// reports its end.
#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <semaphore>

#include "services/inet/inet_platform.h"
#include "tests/socket/socket_fixture.h"

namespace {

using quillon::test::locked;
using quillon::test::SocketTest;
namespace inet = quillon::inet;

// The fake resolver's answers: `count` IPv4 addresses 10.0.0.1, 10.0.0.2, ...; -1 fails.
std::atomic<int32_t> gAnswers{1};
std::atomic<bool> gBlock{false};
std::binary_semaphore gEntered{0};  // the resolver has started
std::binary_semaphore gRelease{0};  // the resolver may answer
std::counting_semaphore<16> gThreadDone{0};  // a lookup thread has left its body
std::mutex gNameLock;
std::string gName;  // the last name the resolver was given

std::string resolvedName() {
  std::lock_guard<std::mutex> hold(gNameLock);
  return gName;
}

// Offers every answer it has, whatever the maximum: the lookup itself stops taking them.
int32_t fakeResolve(const char* name, int32_t, int32_t, qmoInetAnswerSink take, void* sink) noexcept {
  {
    std::lock_guard<std::mutex> hold(gNameLock);
    gName = name;
  }
  if (gBlock.load()) {
    gEntered.release();
    gRelease.acquire();
  }
  const int32_t n = gAnswers.load();
  if (n < 0) return -1;
  int32_t taken = 0;
  for (int32_t i = 0; i < n; ++i, ++taken) {
    qmoInetResolved r{};
    r.kind = QMO_INET_IPV4;
    r.bytes[0] = 10;
    r.bytes[3] = uint8_t(i + 1);
    if (!take(sink, r)) break;
  }
  return taken;
}

int32_t chained(const qmoInetAddress& first) {
  int32_t n = 0;
  for (const qmoInetAddress* r = &first; r != nullptr; r = r->next, ++n) EXPECT_EQ(r->kind, QMO_INET_IPV4);
  return n;
}

struct Start {
  void (*body)(void*);
  void* argument;
};
void reportingBody(void* start) noexcept {
  const Start s = *static_cast<Start*>(start);
  delete static_cast<Start*>(start);
  s.body(s.argument);
  gThreadDone.release();
}
bool reportingStart(void (*body)(void*), void* argument, uint64_t* thread) noexcept {
  auto* start = new Start{body, argument};
  if (qmoInetThreadStart_platform(reportingBody, start, thread)) return true;
  delete start;
  return false;
}
bool failingStart(void (*)(void*), void*, uint64_t*) noexcept { return false; }

class InetLookup : public SocketTest {
 protected:
  void SetUp() override {
    SocketTest::SetUp();
    gAnswers.store(1);
    gBlock.store(false);
    while (gThreadDone.try_acquire()) {
    }
    inet::resolver.replace(fakeResolve);
    inet::threadStart.replace(reportingStart);
  }
  void TearDown() override {
    qmoDeviceTerminate(QMO_MODULE_SOCKET);
    inet::resolver.reset();
    inet::threadStart.reset();
    SocketTest::TearDown();
  }
  static qmoResult lookup(const char* name, qmoInetAddress* result, qmoCallback fn, int32_t family = 0,
                          int32_t max = 0) {
    return locked([&] { return qmoInetLookup(name, result, fn, const_cast<char*>("lookup"), family, max); });
  }
  static int32_t onLookup(void* data, void* user) {
    const auto* first = static_cast<const qmoInetAddress*>(data);
    note(std::string(static_cast<const char*>(user)) + (first != nullptr ? " found" : " none"));
    return 0;
  }
  static qmoCallback lookupCb() { return &onLookup; }
  // Yields until the lookup thread's event has been delivered, then what was.
  static std::vector<std::string> yieldForEvent() {
    const bool arrived = yieldUntil([] {
      std::lock_guard<std::mutex> hold(seenLock());
      return !seen().empty();
    });
    EXPECT_TRUE(arrived) << "the lookup's event never came";
    return take();
  }
};

TEST_F(InetLookup, AnEmptyNameGivesTheFamilysZeroAddressAtOnce) {
  const struct {
    int32_t family;
    int32_t kind;
  } cases[] = {{0, QMO_INET_ANY}, {2, QMO_INET_IPV4}, {30, QMO_INET_IPV6}};
  for (const auto& c : cases) {
    qmoInetAddress a;
    std::memset(&a, 0xAB, sizeof a);
    EXPECT_EQ(lookup("", &a, nullptr, c.family), QMO_SUCCESS);
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.ipv4, 0u);
    EXPECT_EQ(a.next, nullptr);
  }
  for (const int32_t family : {7, 1, -1, 3}) {
    SCOPED_TRACE(family);
    for (const char* name : {"", "host"}) {
      qmoInetAddress a{};
      EXPECT_EQ(lookup(name, &a, nullptr, family), QMO_FAILURE) << name;
      EXPECT_EQ(error(), QMO_ERR_PARAM) << name;
    }
  }
  for (qmoCallback fn : {qmoCallback(nullptr), lookupCb()}) {  // no record to fill
    EXPECT_EQ(lookup("host", nullptr, fn), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_ERR_PARAM);
  }
}

TEST_F(InetLookup, ALookupChainsUpToTheMaximumAndASynchronousFailureRecords1013) {
  gAnswers.store(40);
  const struct {
    int32_t max, records;
  } cases[] = {{3, 3}, {1, 1}, {0, 30}, {-5, 30}, {30, 30}, {31, 31}, {35, 35}, {40, 40}, {100, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE("maximum " + std::to_string(c.max));
    qmoInetAddress a{};
    ASSERT_EQ(lookup("host", &a, nullptr, 0, c.max), QMO_SUCCESS);
    EXPECT_EQ(chained(a), c.records);
    if (c.records > 1) {
      EXPECT_STREQ(qmoInetToString(a.next), "10.0.0.2");
    }
    qmoInetAddrFree(&a);
    EXPECT_EQ(a.next, nullptr);
    // The same through the lookup thread.
    qmoInetAddress b{};
    ASSERT_EQ(lookup("host", &b, lookupCb(), 0, c.max), QMO_SUCCESS);
    EXPECT_EQ(yieldForEvent(), (std::vector<std::string>{"lookup found"}));
    EXPECT_EQ(chained(b), c.records);
    qmoInetAddrFree(&b);
    gThreadDone.acquire();
    tick();
  }

  gAnswers.store(-1);
  qmoInetAddress a{};
  EXPECT_EQ(lookup("host", &a, nullptr), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_INET_ERR_LOOKUP_FAILED);
}

// The system's resolver, on address texts that need no name service.
TEST_F(InetLookup, TheSystemResolverAnswersAddressTexts) {
  inet::resolver.reset();
  const struct {
    const char* name;
    int32_t family, kind;
  } cases[] = {{"127.0.0.1", 2, QMO_INET_IPV4}, {"::1", 30, QMO_INET_IPV6}, {"10.1.2.3", 0, QMO_INET_IPV4}};
  for (const auto& c : cases) {
    qmoInetAddress a{};
    ASSERT_EQ(lookup(c.name, &a, nullptr, c.family, 1), QMO_SUCCESS) << c.name;
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_STREQ(qmoInetToString(&a), c.name);
    EXPECT_EQ(a.next, nullptr);
  }
}

// A name of up to 255 bytes is resolved whole; a longer one is refused with code 1 by
// the synchronous and the asynchronous lookup alike, and nothing is started.
TEST_F(InetLookup, ANameLongerThan255BytesIsRefusedEitherWay) {
  const std::string longest(255, 'h'), tooLong = "x" + std::string(255, 'h');
  for (qmoCallback fn : {qmoCallback(nullptr), lookupCb()}) {
    SCOPED_TRACE(fn == nullptr ? "synchronous" : "asynchronous");
    qmoInetAddress a{};
    ASSERT_EQ(lookup(longest.c_str(), &a, fn), QMO_SUCCESS);
    if (fn != nullptr) {
      EXPECT_EQ(yieldForEvent(), (std::vector<std::string>{"lookup found"}));
      gThreadDone.acquire();
      tick();
    }
    EXPECT_EQ(resolvedName(), longest);
    EXPECT_STREQ(qmoInetToString(&a), "10.0.0.1");

    std::memset(&a, 0xAB, sizeof a);
    const qmoInetAddress before = a;
    EXPECT_EQ(lookup(tooLong.c_str(), &a, fn), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_ERR_PARAM);
    EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0);
    EXPECT_FALSE(qmoCallbacksIsRegistered(QMO_DEVICE_SOCKET, QMO_INET_CALLBACK_LOOKUP, nullptr, nullptr));
    EXPECT_EQ(resolvedName(), longest) << "the resolver was not asked";
  }
}

TEST_F(InetLookup, AnAsynchronousLookupAnswersThroughItsEventAndBlocksASecondOne) {
  gBlock.store(true);
  qmoInetAddress a{};
  ASSERT_EQ(lookup("host", &a, lookupCb()), QMO_SUCCESS);
  gEntered.acquire();
  qmoInetAddress b{};
  for (qmoCallback fn : {lookupCb(), qmoCallback(nullptr)}) {
    EXPECT_EQ(lookup("other", &b, fn), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_INET_ERR_LOOKUP_BUSY);
  }
  gRelease.release();
  gThreadDone.acquire();
  // Resolved and queued, but not yet delivered: still busy until the callback has run.
  EXPECT_EQ(lookup("other", &b, lookupCb()), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_INET_ERR_LOOKUP_BUSY);
  EXPECT_EQ(yieldForEvent(), (std::vector<std::string>{"lookup found"}));
  EXPECT_STREQ(qmoInetToString(&a), "10.0.0.1");
  EXPECT_EQ(tick(), std::vector<std::string>{});  // joins the finished thread
  // Delivered: the next lookup may start; a failing one answers with no record.
  gBlock.store(false);
  gAnswers.store(-1);
  ASSERT_EQ(lookup("host", &a, lookupCb()), QMO_SUCCESS);
  EXPECT_EQ(yieldForEvent(), (std::vector<std::string>{"lookup none"}));
  EXPECT_EQ(error(), 0) << "the thread records nothing";
  gThreadDone.acquire();
  // Nor does it touch an earlier failure's code that is still unread.
  EXPECT_EQ(tick(), std::vector<std::string>{});
  ASSERT_EQ(lookup("host", &a, lookupCb()), QMO_SUCCESS);
  uint32_t address = 0;
  ASSERT_EQ(qmoInetAton(&address, "nonsense"), QMO_FAILURE);
  EXPECT_EQ(yieldForEvent(), (std::vector<std::string>{"lookup none"}));
  EXPECT_EQ(error(), QMO_ERR_PARAM) << "the earlier code, unread";
  gThreadDone.acquire();
}

// The lookup's callback belongs to the thread that asked: another application thread's
// yields, made once the answer is queued, do not run it; the asking thread's yield does.
struct OtherThread {
  std::binary_semaphore go{0};
  std::atomic<int> yields{0};
  static uint64_t body(void* argument) noexcept {
    auto* t = static_cast<OtherThread*>(argument);
    t->go.acquire();
    for (int i = 0; i < 3; ++i) {
      quillon::test::locked([] { return qmoDeviceYield(0); });
      t->yields.fetch_add(1);
    }
    return 0;
  }
};

TEST_F(InetLookup, TheCallbackRunsInsideTheYieldOfTheCallingThreadOnly) {
  OtherThread other;
  const qmoThreadHandle thread = spawn(&OtherThread::body, &other);
  ASSERT_NE(thread, 0u);
  qmoInetAddress a{};
  ASSERT_EQ(lookup("host", &a, lookupCb()), QMO_SUCCESS);
  gThreadDone.acquire();  // resolved: the answer is queued
  other.go.release();
  uint64_t result = 99;
  ASSERT_EQ(join(thread, &result), QMO_SUCCESS);
  EXPECT_EQ(other.yields.load(), 3);
  EXPECT_EQ(take(), std::vector<std::string>{}) << "not in another thread's yield";
  EXPECT_EQ(yieldForEvent(), (std::vector<std::string>{"lookup found"}));
  EXPECT_STREQ(qmoInetToString(&a), "10.0.0.1");
}

TEST_F(InetLookup, ACancelDuringABlockedResolutionLeavesTheRecordAloneAndRaisesNothing) {
  gBlock.store(true);
  qmoInetAddress a;
  std::memset(&a, 0xAB, sizeof a);
  const qmoInetAddress before = a;
  ASSERT_EQ(lookup("host", &a, lookupCb()), QMO_SUCCESS);
  gEntered.acquire();
  locked([] {
    qmoInetLookupCancel();
    return 0;
  });
  // A later registration for the lookup event would receive a stale answer.
  ASSERT_EQ(locked([] { return qmoSocketRegister(QMO_INET_CALLBACK_LOOKUP, &onLookup, const_cast<char*>("late")); }),
            QMO_SUCCESS);
  gRelease.release();
  gThreadDone.acquire();  // the cancelled thread has run to its end
  locked([] {
    qmoCallbacksDispatch();
    return 0;
  });
  EXPECT_EQ(take(), std::vector<std::string>{});
  EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0);
  locked([] { return qmoSocketUnRegister(QMO_INET_CALLBACK_LOOKUP, nullptr); });
}

// A stop does not wait for a lookup still resolving. Its thread stays at the gate while
// the module stops, the program frees the record, the module starts again and a new
// lookup answers; let go at last, the stale thread touches neither record and raises
// nothing.
TEST_F(InetLookup, StoppingTheModuleLeavesALookupStillResolvingToEndOnItsOwn) {
  gBlock.store(true);
  auto* first = new qmoInetAddress{};
  ASSERT_EQ(lookup("host", first, lookupCb()), QMO_SUCCESS);
  gEntered.acquire();
  qmoDeviceTerminate(QMO_MODULE_SOCKET);
  EXPECT_FALSE(gThreadDone.try_acquire()) << "the thread is still at its gate";
  delete first;  // a write by the stale thread would now be a use after free

  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SOCKET), QMO_SUCCESS);
  gBlock.store(false);
  gAnswers.store(2);
  qmoInetAddress second{};
  // The stopped lookup's callback is still registered: a new lookup is refused as busy
  // until the program cancels it.
  EXPECT_EQ(lookup("host", &second, lookupCb()), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_SOCKET_ERR_ALREADY);
  locked([] {
    qmoInetLookupCancel();
    return 0;
  });
  ASSERT_EQ(lookup("host", &second, lookupCb()), QMO_SUCCESS);
  EXPECT_EQ(yieldForEvent(), (std::vector<std::string>{"lookup found"}));
  gThreadDone.acquire();  // the new lookup's thread: the stale one is still at its gate
  EXPECT_EQ(tick(), std::vector<std::string>{});

  gRelease.release();
  gThreadDone.acquire();  // the stale thread has run to its end
  locked([] {
    qmoCallbacksDispatch();
    return 0;
  });
  EXPECT_EQ(take(), std::vector<std::string>{});
  EXPECT_STREQ(qmoInetToString(&second), "10.0.0.1");
  ASSERT_NE(second.next, nullptr);
  EXPECT_STREQ(qmoInetToString(second.next), "10.0.0.2");
  EXPECT_EQ(second.next->next, nullptr);
  qmoInetAddrFree(&second);
}

// A lookup's registration belongs to the thread that asked. A cancel from another
// thread drops the answer (the callback never runs) but not that registration, so
// lookups stay refused as busy; the asking thread's end removes it.
struct AskingThread {
  qmoInetAddress record{};
  std::binary_semaphore asked{0};
  std::binary_semaphore end{0};
  std::atomic<qmoResult> result{QMO_FAILURE};
  static uint64_t body(void* argument) noexcept {
    auto* t = static_cast<AskingThread*>(argument);
    t->result.store(quillon::test::locked([t] {
      return qmoInetLookup("host", &t->record, &InetLookupOnThread, const_cast<char*>("asker"), 0, 0);
    }));
    t->asked.release();
    t->end.acquire();
    return 0;
  }
  static int32_t InetLookupOnThread(void*, void*) noexcept { return 0; }
};

TEST_F(InetLookup, ACancelFromAnotherThreadLeavesTheAskersRegistrationUntilThatThreadEnds) {
  gBlock.store(true);
  AskingThread asker;
  const qmoThreadHandle thread = spawn(&AskingThread::body, &asker);
  ASSERT_NE(thread, 0u);
  asker.asked.acquire();
  ASSERT_EQ(asker.result.load(), QMO_SUCCESS);
  gEntered.acquire();
  locked([] {
    qmoInetLookupCancel();
    return 0;
  });
  gRelease.release();
  gThreadDone.acquire();  // the cancelled lookup's thread has run to its end
  qmoInetAddress b{};
  EXPECT_EQ(lookup("other", &b, lookupCb()), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_SOCKET_ERR_ALREADY) << "the asker's registration stays";
  EXPECT_TRUE(qmoCallbacksIsRegistered(QMO_DEVICE_SOCKET, QMO_INET_CALLBACK_LOOKUP, nullptr, nullptr));
  asker.end.release();
  uint64_t result = 99;
  ASSERT_EQ(join(thread, &result), QMO_SUCCESS);
  EXPECT_FALSE(qmoCallbacksIsRegistered(QMO_DEVICE_SOCKET, QMO_INET_CALLBACK_LOOKUP, nullptr, nullptr))
      << "gone with the thread that asked";
  gBlock.store(false);
  ASSERT_EQ(lookup("other", &b, lookupCb()), QMO_SUCCESS);
  EXPECT_EQ(yieldForEvent(), (std::vector<std::string>{"lookup found"}));
  gThreadDone.acquire();
}

TEST_F(InetLookup, AThreadThatCannotStartLeavesNoRegistration) {
  inet::threadStart.replace(failingStart);
  qmoInetAddress a{};
  EXPECT_EQ(lookup("host", &a, lookupCb()), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_SYSTEM);
  EXPECT_FALSE(qmoCallbacksIsRegistered(QMO_DEVICE_SOCKET, QMO_INET_CALLBACK_LOOKUP, nullptr, nullptr));
  inet::threadStart.replace(reportingStart);
  ASSERT_EQ(lookup("host", &a, lookupCb()), QMO_SUCCESS) << "not refused as busy";
  EXPECT_EQ(yieldForEvent(), (std::vector<std::string>{"lookup found"}));
  gThreadDone.acquire();
}

TEST_F(InetLookup, WithoutTheModuleALookupFailsWith5) {
  qmoDeviceTerminate(QMO_MODULE_SOCKET);
  qmoInetAddress a{};
  EXPECT_EQ(lookup("", &a, nullptr), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_NOT_INITIALISED);
}

}  // namespace

namespace {

// The lookup's callback runs inside a wait of the asking thread that takes a suspend,
// as inside its yield.
TEST_F(InetLookup, TheCallbackRunsInsideASleepThatTakesTheSuspend) {
  qmoInetAddress a{};
  ASSERT_EQ(lookup("host", &a, lookupCb()), QMO_SUCCESS);
  gThreadDone.acquire();  // resolved: the answer is queued
  EXPECT_EQ(take(), std::vector<std::string>{});
  sleepThroughASuspend();
  EXPECT_EQ(take(), std::vector<std::string>{"lookup found"}) << "inside the sleep";
  EXPECT_STREQ(qmoInetToString(&a), "10.0.0.1");
  tick();  // joins the finished thread
}

// A cancel once the answer has arrived, before the callback has run: the callback never
// runs, and the record keeps the answer it was given before the cancel, its chain too,
// which qmoInetAddrFree frees. A cancel before the answer leaves the record untouched
// (ACancelDuringABlockedResolutionLeavesTheRecordAloneAndRaisesNothing).
TEST_F(InetLookup, ACancelAfterTheAnswerArrivedKeepsItInTheRecord) {
  gAnswers.store(2);
  qmoInetAddress a{};
  ASSERT_EQ(lookup("host", &a, lookupCb()), QMO_SUCCESS);
  gThreadDone.acquire();  // resolved: the record is written and the answer queued
  locked([] {
    qmoInetLookupCancel();
    return 0;
  });
  EXPECT_EQ(tick(), std::vector<std::string>{}) << "the callback never runs";
  EXPECT_STREQ(qmoInetToString(&a), "10.0.0.1");
  ASSERT_NE(a.next, nullptr);
  EXPECT_STREQ(qmoInetToString(a.next), "10.0.0.2");
  qmoInetAddrFree(&a);
  EXPECT_EQ(a.next, nullptr);
  qmoInetAddress b{};
  ASSERT_EQ(lookup("other", &b, lookupCb()), QMO_SUCCESS) << "no lookup under way";
  EXPECT_EQ(yieldForEvent(), (std::vector<std::string>{"lookup found"}));
  qmoInetAddrFree(&b);
  gThreadDone.acquire();
}

}  // namespace
