// The extension kit's events and registrations: queued copies of the data, and
// registrations made on the UI thread for the application thread it serves.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <semaphore>
#include <string>
#include <thread>

#include "core/edk/edk.h"
#include "base/ny/ny.h"
#include "tests/device/device_loop_fixture.h"
#include "tests/support/ui_thread.h"

namespace {

using quillon::test::locked;
using W = uint64_t;

const uint32_t kId = qmoNameHash("qmoEdkTestExtension");

// What the last delivery saw.
struct Seen {
  std::atomic<int> calls{0};
  std::string text;
  void* data = nullptr;
  pthread_t on{};
  static int32_t callback(void* systemData, void* user) noexcept {
    auto* self = static_cast<Seen*>(user);
    self->data = systemData;
    self->text = systemData != nullptr ? static_cast<const char*>(systemData) : "";
    self->on = pthread_self();
    self->calls.fetch_add(1);
    return 0;
  }
};

struct Completions {
  std::atomic<int> calls{0};
  void* data = nullptr;
  static void completion(uint32_t, int32_t, void* systemData, void*, int32_t, void* completionData) noexcept {
    auto* self = static_cast<Completions*>(completionData);
    self->data = systemData;
    self->calls.fetch_add(1);
  }
};

// With an extension registered under kId, so that its errors have a slot.
class EdkCallbacks : public quillon::test::DeviceLoopTest {
 protected:
  void SetUp() override {
    DeviceLoopTest::SetUp();
    qmoEdkRegister("qmoEdkTestExtension", nullptr, 0, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(qmoExtLookup(kId), nullptr);
  }
};

TEST_F(EdkCallbacks, EnqueueCopiesTheDataOrPassesThePointerItself) {
  Seen seen;
  ASSERT_EQ(locked([&] { return qmoEdkCallbacksRegister(kId, 4, 0, &Seen::callback, &seen, 0); }), QMO_SUCCESS);

  char buffer[8] = "copied";
  Completions done;
  ASSERT_EQ(qmoEdkCallbacksEnqueue(kId, 0, buffer, sizeof buffer, nullptr, 0, &Completions::completion, &done),
            QMO_SUCCESS);
  std::strcpy(buffer, "reused");  // the caller may reuse its buffer at once
  yield(0);
  ASSERT_EQ(seen.calls.load(), 1);
  EXPECT_EQ(seen.text, "copied");
  EXPECT_NE(seen.data, static_cast<void*>(buffer));
  EXPECT_EQ(done.calls.load(), 1);

  ASSERT_EQ(qmoEdkCallbacksEnqueue(kId, 0, buffer, 0, nullptr, 0, &Completions::completion, &done), QMO_SUCCESS);
  yield(0);
  ASSERT_EQ(seen.calls.load(), 2);
  EXPECT_EQ(seen.data, static_cast<void*>(buffer)) << "without a size the pointer value itself is delivered";
  EXPECT_EQ(done.calls.load(), 2);
  EXPECT_EQ(done.data, static_cast<void*>(buffer));
}

TEST_F(EdkCallbacks, EnqueueOfASizeWithoutDataIsRefused) {
  Seen seen;
  ASSERT_EQ(locked([&] { return qmoEdkCallbacksRegister(kId, 4, 0, &Seen::callback, &seen, 0); }), QMO_SUCCESS);
  Completions done;
  EXPECT_EQ(qmoEdkCallbacksEnqueue(kId, 0, nullptr, 16, nullptr, 0, &Completions::completion, &done), QMO_FAILURE);
  EXPECT_EQ(qmoEdkErrorGet(kId), QMO_ERR_PARAM);
  EXPECT_EQ(done.calls.load(), 1) << "the completion still frees what the caller handed over";
  yield(0);
  EXPECT_EQ(seen.calls.load(), 0);
}

// Run on the UI thread through a run-on-OS request: registers for the requester.
W registerOnUI(W user, W, W, W, W, W, W, W, W, W, W, W) noexcept {
  return W(qmoEdkCallbacksRegister(kId, 4, 1, &Seen::callback, reinterpret_cast<void*>(user), 0));
}

TEST_F(EdkCallbacks, RegistrationOnTheUIThreadBelongsToTheRequesterAndOutsideARequestFails) {
  quillon::test::UIThread ui;
  Seen seen;
  const W r = locked([&] { return qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&registerOnUI), 1, W(&seen)); });
  ASSERT_EQ(r, W(QMO_SUCCESS));
  _qmoThread* const self = qmoThreadGetCurrent_internal();
  EXPECT_TRUE(qmoCallbacksIsRegistered(kId, 1, nullptr, self));
  EXPECT_TRUE(qmoEdkCallbacksIsRegistered(kId, 1, nullptr));

  // Queued from the UI thread, delivered on the requesting thread at its next yield.
  ui.run([] { qmoEdkCallbacksEnqueue(kId, 1, nullptr, 0, nullptr, 0, nullptr, nullptr); });
  yield(0);
  ASSERT_EQ(seen.calls.load(), 1);
  EXPECT_TRUE(pthread_equal(seen.on, pthread_self()));

  // After the request has been served nobody is waiting for a registration.
  Seen other;
  qmoResult outside = QMO_SUCCESS;
  int32_t error = 0;
  ui.run([&] {
    outside = qmoEdkCallbacksRegisterSpecific(kId, 4, 2, &Seen::callback, &other, 0, &other);
    error = qmoEdkErrorGet(kId);
  });
  EXPECT_EQ(outside, QMO_FAILURE);
  EXPECT_EQ(error, QMO_ERR_PARAM);
  EXPECT_FALSE(qmoEdkCallbacksIsRegistered(kId, 2, &other));
}

std::binary_semaphore gInRequest{0}, gRequestMayEnd{0};
W holdTheUIThread(W, W, W, W, W, W, W, W, W, W, W, W) noexcept {
  gInRequest.release();
  gRequestMayEnd.acquire();
  return 0;
}

// Only the UI thread, inside the request, speaks for the requester: another thread
// without a thread record is refused even while a request is being served.
TEST_F(EdkCallbacks, RegistrationOffTheServingThreadIsRefusedDuringARequest) {
  quillon::test::UIThread ui;
  Seen seen;
  qmoResult registered = QMO_SUCCESS;
  std::thread other([&] {
    gInRequest.acquire();
    registered = qmoEdkCallbacksRegister(kId, 4, 3, &Seen::callback, &seen, 0);
    gRequestMayEnd.release();
  });
  locked([] { return qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&holdTheUIThread), 0); });
  other.join();
  EXPECT_EQ(registered, QMO_FAILURE);
  EXPECT_FALSE(qmoCallbacksIsRegistered(kId, 3, nullptr, nullptr));
}

TEST_F(EdkCallbacks, SleepRunsOnlyOnApplicationThreads) {
  quillon::test::UIThread ui;
  EXPECT_EQ(locked([] { return qmoEdkThreadSleep(1); }), 0);
  int32_t onUI = -1;
  ui.run([&] { onUI = qmoEdkThreadSleep(100); });
  EXPECT_EQ(onUI, 1);
}

}  // namespace
