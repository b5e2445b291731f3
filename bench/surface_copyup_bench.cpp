// Copy-up of a 2048 x 1536 5-6-5 surface into the 32-bit native surface in each
// rotation: the unrolled path against the generic converter and against memcpy of
// the destination's bytes, all in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/time_reporter.h"
#include "core/surface/surface.h"
#include "core/surface/surface_platform.h"

namespace {

// Times the conversion of one fixed 16-bit image into a 32-bit buffer by two routines in four
// rotations, with a plain memcpy as the yardstick. All of them write the same shared destination,
// and all count its bytes, so their throughputs compare directly. The rotation travels as the
// benchmark's argument and becomes part of its name, by which main finds the times for each row.
constexpr uint32_t kWidth = 2048, kHeight = 1536;

struct Surfaces {
  std::vector<uint16_t> source = std::vector<uint16_t>(size_t(kWidth) * kHeight);
  std::vector<uint32_t> destination = std::vector<uint32_t>(size_t(kWidth) * kHeight);
  Surfaces() {
    // Takes bits 7 to 22 of the product, so neighbouring pixels differ: pixel 0 is 0 and pixel 1
    // is 0x6EF3.
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint16_t(i * 2654435761u >> 7);
  }
  qmoSurfaceInfo from() { return {kWidth, kHeight, kWidth * 2, QMO_SURFACE_PIXEL_565, source.data()}; }
  qmoSurfaceInfo to(uint32_t rotation) {
    // Odd rotations are quarter turns and swap the sides: rotation 1 gives 1536 x 2048 with a
    // pitch of 6,144 bytes. The pixel count is unchanged, so one buffer serves all four.
    const bool quarter = rotation & 1;
    const uint32_t w = quarter ? kHeight : kWidth, h = quarter ? kWidth : kHeight;
    return {w, h, w * 4, QMO_SURFACE_PIXEL_NATIVE, destination.data()};
  }
};

Surfaces& surfaces() {
  static Surfaces s;
  return s;
}

void BM_fast(benchmark::State& state) {
  const auto rotation = uint32_t(state.range(0));
  qmoSurfaceInfo s = surfaces().from(), d = surfaces().to(rotation);
  for (auto _ : state) {
    // A non-zero result means the fast path did not take this case. The run is marked as failed,
    // the reporter keeps no time for it, and its row is left out.
    if (qmoDoCopyup_platform(&s, &d, rotation) != 0) state.SkipWithError("declined");
    benchmark::ClobberMemory();
  }
  // Counts destination bytes, 4 a pixel: 12,582,912 per iteration.
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_generic(benchmark::State& state) {
  const auto rotation = uint32_t(state.range(0));
  qmoSurfaceInfo s = surfaces().from(), d = surfaces().to(rotation);
  for (auto _ : state) {
    qmoDoCopyupGeneric(&s, &d, rotation);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_memcpy(benchmark::State& state) {
  // A separate source is needed because the 5-6-5 image has only half as many bytes as the
  // destination.
  std::vector<uint32_t> from(size_t(kWidth) * kHeight, 0x5A5A5A5A);
  auto& to = surfaces().destination;
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size() * 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

// The range adds "/0" to "/3" to the name, which main rebuilds for its lookups.
BENCHMARK(BM_fast)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_generic)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  quillon::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double copy = reporter.time("BM_memcpy");
  std::printf("\n%-22s %10s %10s %10s %14s %14s\n", "565 -> 1093 2048x1536", "fast ms", "generic ms", "memcpy ms",
              "fast/generic", "fast/memcpy");
  for (int rotation = 0; rotation < 4; ++rotation) {
    const double fast = reporter.time("BM_fast/" + std::to_string(rotation));
    const double generic = reporter.time("BM_generic/" + std::to_string(rotation));
    // Any missing time drops the whole row, since both ratios need their divisors.
    if (fast > 0 && generic > 0 && copy > 0)
      std::printf("rotation %-13d %10.2f %10.2f %10.2f %14.3f %14.2f\n", rotation, fast, generic, copy, fast / generic,
                  fast / copy);
  }
  benchmark::Shutdown();
  return 0;
}
