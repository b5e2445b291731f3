// Callback registrations: the bucket of each pair, errors, removal and clearing all.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/callbacks/callbacks_fixture.h"
#include "tests/support/entry_answers.h"

namespace {

using quillon::test::CallbacksTest;
using quillon::test::countCompletion;
using quillon::test::locked;

// These three serve as distinct addresses to register and remove; no test in this file looks at
// what they return.
int32_t first(void*, void*) { return 1; }
int32_t second(void*, void*) { return 2; }
int32_t third(void*, void*) { return 3; }
// Only its address is used, as the instance a socket registration is for. Being global, it can be
// named by the lambdas of the table without a capture.
int gSocket;

// Needs no fixture, since the bucket follows from the two numbers alone. The pairs include a
// device number that fills 32 bits and a negative id; a change to the calculation shows up as a
// different bucket here.
TEST(CallbacksBucket, KnownPairs) {
  struct Case {
    uint32_t device;
    int32_t id;
    uint32_t bucket;
  };
  const Case cases[] = {{0, 0, 0},   {8, 0, 36},          {3, 2, 117}, {12, 4, 45},
                        {200, 1, 66}, {0xDEADBEEFu, 7, 70}, {7, -1, 109}};
  for (const Case& c : cases) EXPECT_EQ(qmoCallbacksBucketOf(c.device, c.id), c.bucket) << c.device << "," << c.id;
}

// The rows run in order on one set of registrations, so moving one changes what the others should
// answer. "first registration" puts first at audio id 0, which is why the next two rows get code
// 3, the second of them even though it names a single instance. Removing one absent function gives
// code 4, while removal by id -1 succeeds even with nothing left.
TEST_F(CallbacksTest, RegistrationAndRemovalErrors) {
  // The device field picks the error slot to read after the call: 3 for the audio entries, 12 for
  // the socket ones. A code of 0 means the call left no error there.
  struct Case {
    const char* name;
    std::function<qmoResult()> call;
    uint32_t device;
    qmoResult result;
    int32_t code;
    uint32_t priority;
  };
  const Case cases[] = {
      {"null function", [] { return qmoAudioRegister(0, nullptr, nullptr); }, 3, 1, 1, 2},
      {"id at the count", [] { return qmoAudioRegister(3, first, nullptr); }, 3, 1, 1, 2},
      {"first registration", [] { return qmoAudioRegister(0, first, nullptr); }, 3, 0, 0, 0},
      {"same function again", [] { return qmoAudioRegister(0, first, nullptr); }, 3, 1, 3, 0},
      {"same function, one instance", [] { return qmoCallbacksRegisterSpecific(3, 3, 0, first, nullptr, 0, &gSocket); }, 3,
       1, 3, 0},
      {"other function", [] { return qmoAudioRegister(0, second, nullptr); }, 3, 0, 0, 0},
      {"socket for all", [] { return qmoSocketRegister(2, first, nullptr); }, 12, 0, 0, 0},
      {"unique for one socket", [] { return qmoSocketRegisterSpecific(&gSocket, 2, second, nullptr); }, 12, 1, 3, 1},
      {"unique, other id", [] { return qmoSocketRegisterSpecific(&gSocket, 3, second, nullptr); }, 12, 0, 0, 0},
      {"socket removal by null function", [] { return qmoSocketRegisterSpecific(&gSocket, 3, nullptr, nullptr); }, 12, 0, 0,
       0},
      {"removal finds nothing", [] { return qmoAudioUnRegister(1, first); }, 3, 1, 4, 0},
      {"removal beyond the count", [] { return qmoAudioUnRegister(3, first); }, 3, 1, 1, 2},
      {"removal of one", [] { return qmoAudioUnRegister(0, first); }, 3, 0, 0, 0},
      {"removal of every id", [] { return qmoAudioUnRegister(-1, nullptr); }, 3, 0, 0, 0},
      {"every id again: none left", [] { return qmoAudioUnRegister(-1, nullptr); }, 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(locked(c.call), c.result);
    // Each row's error is fetched right after its call, before the next row can write to the same
    // device's slot.
    EXPECT_EQ(takeError(c.device), std::make_pair(c.code, c.priority));
  }
  EXPECT_FALSE(qmoCallbacksIsRegistered(3, 0, nullptr, nullptr));
}

TEST_F(CallbacksTest, RemovalWithoutTheModuleReturnsOneQuietly) {
  // Registered while the module is up, so the refusal below cannot be put down to a function that
  // was never there.
  ASSERT_EQ(qmoAudioRegister(1, first, nullptr), QMO_SUCCESS);
  qmoDeviceTerminate(QMO_MODULE_CALLBACKS);
  EXPECT_EQ(qmoAudioUnRegister(1, first), QMO_FAILURE);
  // With the module running, an id beyond the audio count leaves code 1, as the table above shows.
  // Here the missing module answers first, so no error is recorded for this id either.
  EXPECT_EQ(qmoAudioUnRegister(7, first), QMO_FAILURE);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_AUDIO), 0);
}

TEST_F(CallbacksTest, IsRegisteredByInstanceAndThread) {
  // Two variables for two different addresses; a registration for one must not be found under the
  // other.
  int socket = 0, other = 0;
  ASSERT_EQ(qmoSocketRegisterSpecific(&socket, 1, first, nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoCallbacksRegisterInternal(200, 2, 1, second, nullptr, 0), QMO_SUCCESS);
  EXPECT_TRUE(qmoCallbacksIsRegistered(12, 1, &socket, nullptr));
  // The registration was made on this thread, so naming the thread finds it as well. A null
  // thread, as in the line above, matches whoever the owner is.
  EXPECT_TRUE(qmoCallbacksIsRegistered(12, 1, &socket, self()));
  EXPECT_FALSE(qmoCallbacksIsRegistered(12, 1, &other, nullptr));
  EXPECT_FALSE(qmoCallbacksIsRegistered(12, 0, &socket, nullptr));
  // Found only because no thread is named; the next line asks for this thread and finds nothing.
  EXPECT_TRUE(qmoCallbacksIsRegistered(200, 1, nullptr, nullptr));
  EXPECT_FALSE(qmoCallbacksIsRegistered(200, 1, nullptr, self())) << "internal registrations have no owner";
}

// Every way of removing a registration drops the thread's queued copies of its kind,
// each completion running once; the records go.
TEST_F(CallbacksTest, RemovalDropsQueuedCopiesWithTheirCompletions) {
  struct Case {
    const char* name;
    std::function<void()> remove;
  };
  // Each row starts from the same state, one video function at id 1 with two queued copies, and
  // differs only in the call that removes it.
  const Case cases[] = {
      {"one function", [] { EXPECT_EQ(qmoVideoUnRegister(1, first), QMO_SUCCESS); }},
      {"every id", [] { EXPECT_EQ(qmoVideoUnRegister(-1, nullptr), QMO_SUCCESS); }},
      {"the device", [] { qmoCallbacksUnRegisterDevice(QMO_DEVICE_VIDEO, nullptr); }},
      {"the thread", [] { qmoCallbacksUnRegisterThread(qmoThreadGetCurrent_internal()); }},
      {"everything", [] { qmoCallbacksUnRegisterAll(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> completed{0};
    ASSERT_EQ(qmoVideoRegister(1, first, nullptr), QMO_SUCCESS);
    // Two copies, so that a removal which dropped just the first one would leave the queue filled
    // and the count at 1.
    for (int i = 0; i < 2; ++i)
      ASSERT_EQ(qmoCallbacksEnqueue(8, 1, nullptr, 0, nullptr, 0, countCompletion, &completed), QMO_SUCCESS);
    ASSERT_EQ(queued().size(), 2u);
    // The removals run under the global lock. The 0 is there because locked passes on a value and
    // remove has none.
    locked([&] {
      c.remove();
      return 0;
    });
    // Nothing is dispatched in this test, so both runs come from the removal itself. A count above
    // 2 would mean a completion ran twice for one copy.
    EXPECT_EQ(completed.load(), 2);
    EXPECT_TRUE(queued().empty());
    EXPECT_FALSE(qmoCallbacksIsRegistered(8, 1, nullptr, nullptr));
  }
}

TEST_F(CallbacksTest, EverythingGoesIncludingInternalAndOtherThreads) {
  ASSERT_EQ(qmoCallbacksRegisterInternal(200, 2, 1, first, nullptr, 0), QMO_SUCCESS);
  // Made on a thread without a thread record; the registration is still there after that thread
  // has ended.
  std::thread ui([] { EXPECT_EQ(qmoKeyboardRegister(0, second, nullptr), QMO_SUCCESS); });
  ui.join();
  ASSERT_EQ(qmoGLRegister(1, first, nullptr), QMO_SUCCESS);
  qmoCallbacksUnRegisterAll();
  // One pair for each registration above: 200 for the internal one, 13 for the keyboard, 20 for
  // GL. The first is spelled out as std::pair because the element type of the list is deduced from
  // it.
  for (auto [device, id] : {std::pair{200u, 1}, {13u, 0}, {20u, 1}})
    EXPECT_FALSE(qmoCallbacksIsRegistered(device, id, nullptr, nullptr)) << device;
}

// An application thread that registers for GL resume and keeps the registration until
// it is let go.
struct GLHolder {
  std::atomic<int> registered{0};
  std::atomic<int> release{0};
};
// Runs on a spawned application thread, which gives the registration an owner other than the
// test's thread. It uses id 1, an id the test registers and removes too, so only the owner tells
// the two apart.
uint64_t holdGLRegistration(void* argument) {
  auto* h = static_cast<GLHolder*>(argument);
  EXPECT_EQ(locked([] { return qmoGLRegister(1, second, nullptr); }), QMO_SUCCESS);
  // Set after the registration has been made, so a test that sees it can count on the registration
  // being there.
  h->registered.store(1);
  EXPECT_TRUE(quillon::test::eventually([&] { return h->release.load() != 0; }));
  return 0;
}

// A GL registration with a negative id is taken as one with a valid id is, though no
// event comes to it: 0, and 1 for a NULL function or one already registered for that
// id. A removal with id -1 removes every function this thread registered, for any id,
// negative ones among them, whatever fn names, and answers 0 even when there was none;
// another thread's registrations stay.
TEST_F(CallbacksTest, GLNegativeIdsAndTheRemovalOfEveryId) {
  // The spawned thread works on this object through a pointer, so it has to live until the join at
  // the end.
  GLHolder holder;
  const qmoThreadHandle thread = spawn(holdGLRegistration, &holder);
  ASSERT_NE(thread, 0u);
  // Without this wait the removal by id -1 could run before the other thread had registered, and
  // finding that registration later would prove nothing.
  ASSERT_TRUE(quillon::test::eventually([&] { return holder.registered.load() != 0; }));
  // The steps depend on their order. Six registrations succeed, two of them at -2 with different
  // functions, and the one removal by -1 takes all six although it names third. Each removal of a
  // single id after it therefore finds nothing, at -2 and INT32_MIN as well: of the negative ids,
  // only -1 stands for every id.
  quillon::test::expectEntryAnswers(
      {
          {"Register -1", [] { return int64_t(qmoGLRegister(-1, first, nullptr)); }, QMO_SUCCESS, 0},
          {"Register -2", [] { return int64_t(qmoGLRegister(-2, first, nullptr)); }, QMO_SUCCESS, 0},
          {"Register INT32_MIN", [] { return int64_t(qmoGLRegister(INT32_MIN, first, nullptr)); }, QMO_SUCCESS, 0},
          {"Register another at -2", [] { return int64_t(qmoGLRegister(-2, second, nullptr)); }, QMO_SUCCESS, 0},
          {"Register 0", [] { return int64_t(qmoGLRegister(0, first, nullptr)); }, QMO_SUCCESS, 0},
          {"Register 1", [] { return int64_t(qmoGLRegister(1, first, nullptr)); }, QMO_SUCCESS, 0},
          {"Register -2 again", [] { return int64_t(qmoGLRegister(-2, first, nullptr)); }, QMO_FAILURE,
           QMO_ERR_ALREADY_REGISTERED},
          {"Register NULL at -1", [] { return int64_t(qmoGLRegister(-1, nullptr, nullptr)); }, QMO_FAILURE,
           QMO_ERR_PARAM},
          {"Register NULL at INT32_MIN", [] { return int64_t(qmoGLRegister(INT32_MIN, nullptr, nullptr)); },
           QMO_FAILURE, QMO_ERR_PARAM},
          {"UnRegister -1 naming a function never registered", [] { return int64_t(qmoGLUnRegister(-1, third)); },
           QMO_SUCCESS, 0},
          {"UnRegister -2 after it", [] { return int64_t(qmoGLUnRegister(-2, nullptr)); }, QMO_FAILURE,
           QMO_ERR_NOT_FOUND},
          {"UnRegister INT32_MIN after it", [] { return int64_t(qmoGLUnRegister(INT32_MIN, first)); }, QMO_FAILURE,
           QMO_ERR_NOT_FOUND},
          {"UnRegister 0 after it", [] { return int64_t(qmoGLUnRegister(0, first)); }, QMO_FAILURE,
           QMO_ERR_NOT_FOUND},
          {"UnRegister 1 after it", [] { return int64_t(qmoGLUnRegister(1, first)); }, QMO_FAILURE,
           QMO_ERR_NOT_FOUND},
          {"UnRegister -1, none left", [] { return int64_t(qmoGLUnRegister(-1, first)); }, QMO_SUCCESS, 0},
      },
      [] { return qmoErrorGet(QMO_DEVICE_GL); }, true);
  // Names the owning thread's record, so it is that thread's registration which is found. The
  // check after it names no thread and so covers every owner at id -1.
  EXPECT_TRUE(qmoCallbacksIsRegistered(QMO_DEVICE_GL, 1, nullptr, &record(thread))) << "the other thread's";
  EXPECT_FALSE(qmoCallbacksIsRegistered(QMO_DEVICE_GL, -1, nullptr, nullptr));
  // Set before the join, since the thread stays in its wait until it sees this flag.
  holder.release.store(1);
  EXPECT_EQ(join(thread), QMO_SUCCESS);
}

}  // namespace
