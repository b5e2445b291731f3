// Sockets through the runtime against plain blocking sockets in the same process:
// one-byte ping-pongs with an echo thread (the runtime side waits for its readable
// event through the tick and the yield), and the tick's cost with 32 idle sockets
// against one poll of 32 descriptors.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/time_reporter.h"
#include "core/callbacks/callbacks.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/ext/ext.h"
#include "core/memory/memory.h"
#include "core/thread/thread.h"
#include "services/socket/socket.h"
#include "tests/support/locked_entry.h"

namespace {

// Measures a one-byte exchange and an idle check twice, once through the runtime's sockets and
// once through system calls. Both ping-pongs talk to the same echo thread, which is started on
// first use and serves one connection until it closes, so each benchmark must close its socket
// before the next can be served. Runtime calls go through locked and need startRuntime first.
// After the run, main looks the times up by benchmark name and prints the ratios.
constexpr int kPingPongs = 10000;

using quillon::test::locked;

void startRuntime() {
  // The function-local static runs the start-up once, however often the benchmarks call it. Memory
  // comes before the modules, and the global lock is released last, so that the later locked calls
  // begin with it free.
  static const bool started = [] {
    if (qmoMemoryBootstrap() != QMO_SUCCESS) std::abort();
    const uint32_t modules = QMO_MODULE_FIBRE | QMO_MODULE_THREADCORE | QMO_MODULE_EXT | QMO_MODULE_CALLBACKS |
                             QMO_MODULE_TIMER | QMO_MODULE_SOCKET;
    if (qmoDeviceInit(modules) != QMO_SUCCESS || !qmoDeviceIsInitialised(QMO_MODULE_SOCKET)) std::abort();
    if (qmoExtLookup(qmoThreadExtHash()) == nullptr) qmoExtRegisterDescribed(qmoThreadExtDescribe());
    g_qmoDeviceGlobals.appRunning.store(1);
    g_qmoDeviceGlobals.appState.store(QMO_APP_RUNNING);
    qmoGlobalUnlock();
    return true;
  }();
  (void)started;
}

// A blocking echo server on loopback for one connection at a time; its port.
class EchoServer {
 public:
  EchoServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one and getsockname reads it back. Listening
    // begins before the thread exists, so a client that connects early waits in the backlog.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length) != 0)
      std::abort();
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = accept(listener_, nullptr, nullptr);
        // A failed accept is the thread's only way out; the destructor brings it about by shutting
        // the listener down.
        if (c < 0) return;
        char byte;
        // Ends when the client closes, as read then returns 0, or on an error; the thread then
        // goes back to accept the next client.
        while (read(c, &byte, 1) == 1 && write(c, &byte, 1) == 1) {
        }
        close(c);
      }
    });
  }
  // The order matters: the shutdown wakes the blocked accept, the join waits for the thread to
  // leave, and only then is the descriptor closed, so the thread cannot use a number that has been
  // given out again.
  ~EchoServer() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  // In host byte order; callers convert it with htons.
  uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

EchoServer& echo() {
  static EchoServer server;
  return server;
}

int32_t gReadable = 0;
// Takes the form of a callback for one instance: instance, system data and user data in, int32_t
// out.
int32_t onReadable(void*, void*, void*) {
  gReadable = 1;
  return 0;
}

void RuntimePingPong(benchmark::State& state) {
  startRuntime();
  qmoInetAddress to{};
  to.kind = QMO_INET_IPV4;
  to.ipv4 = htonl(INADDR_LOOPBACK);
  to.port = htons(echo().port());
  const int32_t s = locked([] { return qmoSocketCreate(0, 2); });
  locked([&] { return qmoSocketConnect(s, &to, nullptr, nullptr); });
  const int32_t on = 1;
  locked([&] { return qmoSocketSetOpt(s, 1, &on, sizeof on); });
  const auto cb = reinterpret_cast<qmoCallback>(reinterpret_cast<void*>(&onReadable));
  for (auto _ : state) {
    for (int i = 0; i < kPingPongs; ++i) {
      char byte = 'p';
      // Goes on only once the send reports its one byte taken; any other result is tried again at
      // once.
      while (locked([&] { return qmoSocketSend(s, &byte, 1, 0); }) != 1) {
      }
      // Cleared before the callback is armed. Clearing it afterwards could erase an event already
      // delivered, and the wait below would not end.
      gReadable = 0;
      locked([&] { return qmoSocketReadable(s, cb, nullptr); });
      while (gReadable == 0) {
        // The tick comes first so that an event it queues can be delivered by the yield in the
        // same pass, under one locked call.
        locked([] {
          qmoSocketTick();
          return qmoDeviceYield(0);
        });
      }
      // Takes the echoed byte out, so that the next round's readable event stands for a new byte.
      locked([&] { return qmoSocketRecv(s, &byte, 1, 0); });
    }
  }
  // Lets the echo thread's read return 0, which frees it for the next client.
  locked([&] { return qmoSocketClose(s); });
}

void BlockingPingPong(benchmark::State& state) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(echo().port());
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) std::abort();
  const int on = 1;
  // Turns off Nagle's algorithm, so that a small write is not held back to be merged with later
  // ones.
  setsockopt(s, IPPROTO_TCP, 1 /* TCP_NODELAY */, &on, sizeof on);
  for (auto _ : state) {
    for (int i = 0; i < kPingPongs; ++i) {
      char byte = 'p';
      // The blocking read is the whole wait here. With one byte each way there are no partial
      // transfers to handle.
      if (write(s, &byte, 1) != 1 || read(s, &byte, 1) != 1) std::abort();
    }
  }
  close(s);
}

// 16 connected pairs, every socket waiting for a readable event that never comes.
std::vector<int32_t> idleSockets() {
  std::vector<int32_t> handles;
  qmoInetAddress any{};
  any.kind = QMO_INET_IPV4;
  any.ipv4 = htonl(INADDR_LOOPBACK);
  const int32_t l = locked([] { return qmoSocketCreate(0, 2); });
  locked([&] { return qmoSocketBind(l, &any, 1); });
  locked([&] { return qmoSocketListen(l, 32); });
  qmoInetAddress at{};
  // The bind left the port at zero, so the address to connect to has to be read back from the
  // listener.
  locked([&] { return qmoSocketGetLocalName(l, &at); });
  for (int i = 0; i < 16; ++i) {
    const int32_t c = locked([] { return qmoSocketCreate(0, 2); });
    locked([&] { return qmoSocketConnect(c, &at, nullptr, nullptr); });
    // A handle less the base is the index into the runtime's socket table. Polling the raw
    // descriptor, for up to 10 seconds, lets the connection arrive before the accept.
    pollfd p{g_qmoSocketGlobals.sockets[l - QMO_SOCKET_HANDLE_BASE].descriptor, POLLIN, 0};
    poll(&p, 1, 10000);
    handles.push_back(c);
    // The last round skips the accept: 16 clients and 15 accepted sockets make 31 handles, and the
    // listener brings them to 32.
    if (i < 15) handles.push_back(locked([&] { return qmoSocketAccept(l, nullptr, nullptr, nullptr); }));
  }
  handles.push_back(l);  // the listener is the 32nd, with its accept armed
  const auto cb = reinterpret_cast<qmoCallback>(reinterpret_cast<void*>(&onReadable));
  for (int32_t h : handles) locked([&] { return qmoSocketReadable(h, cb, nullptr); });
  return handles;
}

void RuntimeIdleTick(benchmark::State& state) {
  startRuntime();
  const std::vector<int32_t> handles = idleSockets();
  for (auto _ : state) locked([] {
      qmoSocketTick();
      return 0;
    });
  // The library may call this function several times with growing iteration counts, so each call
  // closes its own 32 sockets.
  for (int32_t h : handles) locked([&] { return qmoSocketClose(h); });
}

void PollIdle(benchmark::State& state) {
  std::vector<pollfd> fds;
  std::vector<int> pairs;
  for (int i = 0; i < 16; ++i) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
    for (int fd : sv) {
      // Both ends of each of the 16 pairs are polled, which gives 32 descriptors. Nothing is ever
      // written to them, so none becomes readable.
      fds.push_back({fd, POLLIN, 0});
      pairs.push_back(fd);
    }
  }
  // A timeout of 0 makes poll check every descriptor and return without sleeping.
  for (auto _ : state) benchmark::DoNotOptimize(poll(fds.data(), fds.size(), 0));
  for (int fd : pairs) close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // A fixed count adds "/iterations:3" to the reported name, and the table below must spell it the
  // same way. One iteration is 10,000 exchanges.
  benchmark::RegisterBenchmark("runtime/pingpong", RuntimePingPong)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("blocking/pingpong", BlockingPingPong)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("runtime/idle", RuntimeIdleTick);
  benchmark::RegisterBenchmark("poll/idle", PollIdle);
  quillon::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-32s %12s %12s %8s\n", "sockets (runtime / blocking)", "runtime", "peer", "ratio");
  const struct {
    const char* label;
    const char* runtime;
    const char* peer;
  } rows[] = {{"10,000 ping-pongs (ms)", "runtime/pingpong/iterations:3", "blocking/pingpong/iterations:3"},
              {"tick, 32 idle sockets (ns)", "runtime/idle", "poll/idle"}};
  for (const auto& r : rows) {
    const double a = reporter.time(r.runtime);
    const double b = reporter.time(r.peer);
    // A benchmark left out by a filter has time 0; its row is skipped, which also avoids dividing
    // by zero.
    if (a > 0 && b > 0) std::printf("%-32s %12.1f %12.1f %8.2f\n", r.label, a, b, a / b);
  }
  benchmark::Shutdown();
  return 0;
}
