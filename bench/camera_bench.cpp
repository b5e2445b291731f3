// The camera's 32-bit to 5-6-5 conversion of a 1280 x 720 frame with padded rows,
// against the 50 ms a frame may take at 20 frames a second, and against a plain loop
// over the same bytes (one load and one store per pixel, no conversion).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "media/camera/camera.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720, kBytesPerRow = kWidth * 4 + 64;
constexpr double kFrameBudgetMs = 50.0;

std::vector<uint8_t> frame() {
  std::vector<uint8_t> f(size_t(kBytesPerRow) * kHeight);
  for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 31 + 7);
  return f;
}

void budget(benchmark::State& state) {
  state.counters["budget_ms"] = kFrameBudgetMs;
}

void BM_ConvertTo565(benchmark::State& state) {
  const std::vector<uint8_t> source = frame();
  std::vector<uint16_t> out(size_t(kWidth) * kHeight);
  for (auto _ : state) {
    qmoCameraConvertTo565(source.data(), kBytesPerRow, kWidth, kHeight, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  budget(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_ConvertTo565)->Unit(benchmark::kMillisecond);

// The peer: the same rows walked and one 16-bit word stored per pixel, unconverted.
void BM_PlainLoop(benchmark::State& state) {
  const std::vector<uint8_t> source = frame();
  std::vector<uint16_t> out(size_t(kWidth) * kHeight);
  for (auto _ : state) {
    for (uint32_t y = 0; y < kHeight; ++y) {
      const uint8_t* p = source.data() + size_t(y) * kBytesPerRow;
      uint16_t* to = out.data() + size_t(y) * kWidth;
      for (uint32_t x = 0; x < kWidth; ++x) to[x] = uint16_t(p[x * 4]);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  budget(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
