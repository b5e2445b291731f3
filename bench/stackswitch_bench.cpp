// The call boundary and fibres against their peers: a locked runtime call through a
// veneer against a direct call with an uncontended mutex pair, and a fibre round trip
// against boost.context's. Prints each pair's ratio after the table.
#include <benchmark/benchmark.h>

#include <boost/context/fiber.hpp>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "bench/hosted_fibre.h"
#include "bench/time_reporter.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/fibre/fibre.h"
#include "core/stackswitch/stackswitch.h"

namespace {

constexpr int32_t kStack = 256 * 1024;

void startRuntime() {
  static const bool started = [] {
    // The thread core registers this thread with its call-boundary record, as the
    // loader thread is registered; the lock is released as while the program runs.
    qmoDeviceInit(0);
    qmoDeviceInit(QMO_MODULE_FIBRE | QMO_MODULE_THREADCORE);
    qmoGlobalUnlock();
    qmoStackSwitchReadConfig();
    return true;
  }();
  (void)started;
}

__attribute__((noinline)) uint64_t runtimeFunction(uint64_t a, uint64_t b) noexcept {
  benchmark::ClobberMemory();
  return a + b;
}

using quillon::bench::onHostedFibre;

void BM_VeneerLockedCall(benchmark::State& state) {
  startRuntime();
  auto fn = reinterpret_cast<uint64_t (*)(uint64_t, uint64_t)>(
      qmoStackSwitchGetDynamicCallbackAddr(reinterpret_cast<void*>(runtimeFunction), 8, 0, 0));
  onHostedFibre(state, [fn](benchmark::State& s) {
    uint64_t x = 1;
    for (auto _ : s) x = fn(x, 1);
    benchmark::DoNotOptimize(x);
  });
}

void BM_DirectCallWithMutex(benchmark::State& state) {
  std::mutex mutex;
  uint64_t x = 1;
  for (auto _ : state) {
    mutex.lock();
    x = runtimeFunction(x, 1);
    mutex.unlock();
  }
  benchmark::DoNotOptimize(x);
}

qmoFibre* gMain = nullptr;

uint64_t bounceBack(void*) noexcept {
  for (;;) qmoFibreSwitch(gMain);
}

void BM_FibreRoundTrip(benchmark::State& state) {
  startRuntime();
  gMain = qmoFibreGetMain();
  // The benchmark runs this function several times: one bouncing fibre serves them all.
  // It never ends; it stays with the thread, which ends with the run.
  static qmoFibre* const fibre = qmoFibreCreate(bounceBack, kStack, nullptr, nullptr, 0);
  if (fibre == nullptr) {
    state.SkipWithError("no fibre");
    return;
  }
  for (auto _ : state) qmoFibreSwitch(fibre);
}

void BM_BoostContextRoundTrip(benchmark::State& state) {
  namespace ctx = boost::context;
  ctx::fiber peer{[](ctx::fiber&& back) {
    for (;;) back = std::move(back).resume();
    return std::move(back);
  }};
  for (auto _ : state) peer = std::move(peer).resume();
}

BENCHMARK(BM_VeneerLockedCall);
BENCHMARK(BM_DirectCallWithMutex);
BENCHMARK(BM_FibreRoundTrip);
BENCHMARK(BM_BoostContextRoundTrip);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quillon::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* ours, const char* peer) {
    const auto a = reporter.times().find(ours);
    const auto b = reporter.times().find(peer);
    if (a == reporter.times().end() || b == reporter.times().end() || b->second <= 0) return;
    std::printf("%-24s / %-24s = %.2f\n", ours, peer, a->second / b->second);
  };
  ratio("BM_VeneerLockedCall", "BM_DirectCallWithMutex");
  ratio("BM_FibreRoundTrip", "BM_BoostContextRoundTrip");
  return 0;
}
