// NyMemcpy and NyMemmove against the C library's memcpy and memmove.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/ny/ny.h"

namespace {

// Times each copy routine over blocks from 8 bytes to 1 MiB, so that a runtime routine and its
// library peer report throughput under the same conditions. Every registration applies this one
// size list, and a benchmark reads its size back through range(0). Buffers are allocated and
// filled before the timed loop, and the byte count is set after it, so neither is timed.
void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {8, 16, 32, 64, 256, 4096, 65536, 1 << 20}) b->Arg(n);
}

void BM_NyMemcpy(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<unsigned char> src(n, 0x5A), dst(n);
  for (auto _ : state) {
    NyMemcpy(dst.data(), src.data(), int64_t(n));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_memcpy(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<unsigned char> src(n, 0x5A), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    // Makes the copied bytes count as observed. Without this and the clobber below, the compiler
    // could drop the copy as a dead store.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

// Overlapping moves, one byte up (back to front) and one byte down (front to back).
template <bool kUp>
void BM_NyMemmove(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  // The spare byte keeps both ranges inside the buffer: for n = 8 it holds 9 bytes, and the upward
  // move reads bytes 0 to 7 and writes bytes 1 to 8.
  std::vector<unsigned char> buf(n + 1, 0x5A);
  for (auto _ : state) {
    if (kUp) {
      NyMemmove(buf.data() + 1, buf.data(), n);
    } else {
      NyMemmove(buf.data(), buf.data() + 1, n);
    }
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

template <bool kUp>
void BM_memmove(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<unsigned char> buf(n + 1, 0x5A);
  for (auto _ : state) {
    if (kUp) {
      std::memmove(buf.data() + 1, buf.data(), n);
    } else {
      std::memmove(buf.data(), buf.data() + 1, n);
    }
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

BENCHMARK(BM_NyMemcpy)->Apply(sizes);
BENCHMARK(BM_memcpy)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_NyMemmove, true)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_memmove, true)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_NyMemmove, false)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_memmove, false)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
