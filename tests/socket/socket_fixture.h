// The socket module started over the device loop's test bed: entries run under the
// global lock as the hosted program's do, the tick is driven by the test, and the
// delivered events are recorded in order.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/callbacks/callbacks.h"
#include "core/error/error.h"
#include "services/inet/inet.h"
#include "services/socket/socket.h"
#include "tests/device/device_loop_fixture.h"
#include "tests/inet/inet_records.h"
#include "tests/support/wait.h"

namespace quillon::test {

class SocketTest : public DeviceLoopTest {
 protected:
  void SetUp() override {
    DeviceLoopTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SOCKET), QMO_SUCCESS);
    ASSERT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_SOCKET));
    take();
    qmoErrorGet(QMO_DEVICE_SOCKET);
  }

  // ---- events as the program receives them: "name handle [result]" (also for the
  // bodies of a test's application threads)
 public:
  static std::mutex& seenLock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& seen() {
    static std::vector<std::string> v;
    return v;
  }
  static void note(std::string s) {
    std::lock_guard<std::mutex> hold(seenLock());
    seen().push_back(std::move(s));
  }
  static int32_t onEvent(void* instance, void* data, void* user) {
    std::string s = static_cast<const char*>(user);
    s += " " + std::to_string(reinterpret_cast<intptr_t>(instance));
    if (s.rfind("connect", 0) == 0) s += " " + std::to_string(*static_cast<int32_t*>(data));
    note(s);
    return 0;
  }
  static qmoCallback cb() { return reinterpret_cast<qmoCallback>(reinterpret_cast<void*>(&onEvent)); }
  static void* tag(const char* name) { return const_cast<char*>(name); }

  // One tick, then what it delivered.
  static std::vector<std::string> tick() {
    locked([] {
      qmoSocketTick();
      qmoCallbacksDispatch();
      return 0;
    });
    return take();
  }
  static std::vector<std::string> take() {
    std::lock_guard<std::mutex> hold(seenLock());
    std::vector<std::string> taken;
    taken.swap(seen());
    return taken;
  }
 protected:
  static std::string ev(const char* name, int32_t handle) { return std::string(name) + " " + std::to_string(handle); }
  static std::string ev(const char* name, int32_t handle, int32_t result) {
    return ev(name, handle) + " " + std::to_string(result);
  }

  // Sleeps, as a wait that only sleeps does (a pick, a modal view), while the
  // application is suspended and resumed: the sleep takes the suspend as a yield would.
  static void sleepThroughASuspend() {
    std::thread([] { EXPECT_EQ(qmoDeviceSignalSuspend(0), 1); }).join();
    std::thread resume([] {
      EXPECT_TRUE(eventually([] { return g_qmoDeviceGlobals.appState.load() == QMO_APP_PAUSED; }));
      EXPECT_EQ(qmoDeviceSignalResume(1), 1);
    });
    locked([] { return qmoDeviceSleep(1); });
    resume.join();
  }

  // ---- the kernel's side: waits for readiness as the tick will see it

  static int32_t fd(int32_t handle) { return g_qmoSocketGlobals.sockets[handle - QMO_SOCKET_HANDLE_BASE].descriptor; }
  // A wait that gives up fails the test.
  static bool waitFor(int32_t handle, short events, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    pollfd p{fd(handle), events, 0};
    int ready;
    do ready = poll(&p, 1, int(waitBound().count()));
    while (ready < 0 && errno == EINTR);
    if (ready == 1) return true;
    ADD_FAILURE_AT(file, line) << "the socket was not ready when the wait gave up";
    return false;
  }

  // ---- entries under the global lock

  template <class F>
  static auto call(F&& f) {
    return locked(std::forward<F>(f));
  }
  static int32_t error() { return qmoErrorGet(QMO_DEVICE_SOCKET); }

  static qmoInetAddress inet(const char* text, uint16_t port = 0) {
    qmoInetAddress a{};
    uint32_t length = sizeof a.ipv6 + 12;
    unsigned char bytes[16] = {};
    EXPECT_EQ(qmoInetPton(text, bytes, &length), QMO_SUCCESS) << text;
    a.kind = length == 16 ? QMO_INET_IPV4 : QMO_INET_IPV6;
    if (a.kind == QMO_INET_IPV4)
      std::memcpy(&a.ipv4, bytes, 4);
    else
      std::memcpy(a.ipv6, bytes, 16);
    a.port = qmoInetHtons(port);
    return a;
  }
  static qmoInetAddress local(const std::string& path, bool abstract = false) { return localAddress(path, abstract); }

  // A listening stream socket on the address (port chosen by the system); its bound
  // address into `bound`.
  static int32_t listener(int32_t domain, const qmoInetAddress& at, qmoInetAddress* bound) {
    const int32_t l = call([&] { return qmoSocketCreate(0, domain); });
    EXPECT_NE(l, 0);
    EXPECT_EQ(call([&] { return qmoSocketBind(l, &at, 1); }), QMO_SUCCESS);
    EXPECT_EQ(call([&] { return qmoSocketListen(l, 8); }), QMO_SUCCESS);
    if (bound != nullptr) {
      EXPECT_EQ(call([&] { return qmoSocketGetLocalName(l, bound); }), QMO_SUCCESS);
    }
    return l;
  }
};

}  // namespace quillon::test
