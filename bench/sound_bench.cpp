// The mixer's cost per output frame with 24 channels resampled from 22,050 to 44,100 Hz,
// pulled in 512-frame blocks as the output does, against a plain floating-point mixer
// that interpolates the same channels; each printed as a real-time factor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/time_reporter.h"
#include "core/device/device.h"
#include "core/memory/memory.h"
#include "media/sound/sound.h"
#include "media/sound/sound_internal.h"

namespace {

// Produces the same 24-channel mix with the runtime's mixer and with a floating-point loop, one
// 512-frame block per iteration. Both read one table of tones that is built once, and startMixer
// sets the runtime's channels playing before the first timed block. The reporter keeps the time
// per block, from which main derives the time per frame and the real-time factor.
constexpr int kChannels = 24;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kInputRate = 22050;
constexpr double kOutputRate = 44100.0;

// One second of a different tone on each channel.
const std::vector<std::vector<int16_t>>& tones() {
  static const std::vector<std::vector<int16_t>> all = [] {
    std::vector<std::vector<int16_t>> v(kChannels, std::vector<int16_t>(kInputRate));
    // Channel 0 is at 200 Hz and channel 23 at 1,051 Hz. With an amplitude of 1200, 24 coinciding
    // peaks reach 28,800, which still fits in 16 bits, so the sum does not clip.
    for (int c = 0; c < kChannels; ++c)
      for (uint32_t i = 0; i < kInputRate; ++i)
        v[c][i] = int16_t(1200 * std::sin(2 * 3.14159265358979 * (200.0 + 37.0 * c) * i / kInputRate));
    return v;
  }();
  return all;
}

void startMixer() {
  static const bool started = [] {
    qmoMemoryBootstrap();
    qmoDeviceInit(0);
    qmoDeviceInit(QMO_MODULE_SOUND);
    for (int c = 0; c < kChannels; ++c) {
      // The channel gets its input rate before it starts to play.
      qmoSoundChannelSetInt(c, 1, int32_t(kInputRate));
      qmoSoundChannelPlay(c, tones()[c].data(), kInputRate, 0, 0);
    }
    return true;
  }();
  (void)started;
}

void setCounters(benchmark::State& state) {
  const double frames = double(state.iterations()) * kBlock;
  // A rate divides the frames by the measured time, and the inversion turns that into time per
  // frame. The next counter divides seconds of audio by seconds spent.
  state.counters["ns/frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["x realtime"] = benchmark::Counter(frames / kOutputRate, benchmark::Counter::kIsRate);
}

void Mixer(benchmark::State& state) {
  startMixer();
  CAudioMixer* mixer = g_qmoSoundGlobals.mixer.load();
  std::vector<int16_t> block(kBlock);
  for (auto _ : state) {
    qmoSoundGenerateAudio(mixer, block.data(), kBlock);
    benchmark::DoNotOptimize(block.data());
  }
  setCounters(state);
}

// The peer: each channel's position as a double, linear interpolation in floating
// point, summed and clamped.
void FloatMixer(benchmark::State& state) {
  std::vector<double> position(kChannels, 0.0);
  std::vector<float> sum(kBlock);
  std::vector<int16_t> block(kBlock);
  // 22,050 / 44,100 is 0.5, so each input sample spans two output frames and a block advances 256
  // samples. The value is exact in binary, so positions do not drift.
  const double step = kInputRate / kOutputRate;
  for (auto _ : state) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (int c = 0; c < kChannels; ++c) {
      const std::vector<int16_t>& t = tones()[c];
      double p = position[c];
      for (uint32_t f = 0; f < kBlock; ++f) {
        const auto i = size_t(p);
        const float frac = float(p - double(i));
        // After the last sample the interpolation runs towards sample 0. Each tone has a whole
        // number of cycles in its second, so the loop joins smoothly.
        const float a = t[i], b = t[i + 1 < t.size() ? i + 1 : 0];
        sum[f] += a + (b - a) * frac;
        p += step;
        if (p >= double(t.size())) p -= double(t.size());
      }
      position[c] = p;
    }
    // The clamp must come before the cast, because converting an out-of-range float to int16_t is
    // undefined.
    for (uint32_t f = 0; f < kBlock; ++f) block[f] = int16_t(std::fmax(-32768.0f, std::fmin(32767.0f, sum[f])));
    benchmark::DoNotOptimize(block.data());
  }
  setCounters(state);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("mixer/24x22050to44100", Mixer);
  benchmark::RegisterBenchmark("float/24x22050to44100", FloatMixer);
  quillon::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-36s %12s %12s\n", "512-frame block, 24 channels", "ns/frame", "x realtime");
  for (const char* name : {"mixer/24x22050to44100", "float/24x22050to44100"}) {
    // For example, 5,120 ns a block is 10 ns a frame, or about 2,268 times real time.
    const double ns = reporter.time(name) / kBlock;  // the block's time is in ns
    if (ns > 0) std::printf("%-36s %12.1f %12.0f\n", name, ns, 1e9 / (ns * kOutputRate));
  }
  benchmark::Shutdown();
  return 0;
}
