// Decoding speed of the stand-in's FFmpeg paths: MP3 and AAC audio files decoded to PCM,
// printed as a multiple of real time, and a 720p movie decoded and scaled to 32 bits
// for a full-screen view, printed as pictures per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/movie/movie.h"
#include "tests/audio/audio_encode.h"
#include "tests/video/movie_encode.h"

namespace {

namespace pf = quillon::platform;

// Length of the encoded clip. It is multiplied by 1,000 for the encoder, which makes 10,000, and
// used again as the amount of audio decoded per pass.
constexpr uint32_t kSeconds = 10;

void decodeAudio(benchmark::State& state, const char* encoder, const char* container) {
  // Encoding happens once, before the timed loop, and the file stays in memory. The passes
  // therefore measure opening and decoding without disk access.
  const std::vector<uint8_t> bytes = quillon::test::encodeSine(encoder, container, 440.0, kSeconds * 1000);
  if (bytes.empty()) {
    state.SkipWithError("no encoder");
    return;
  }
  std::vector<int16_t> out(16000);
  for (auto _ : state) {
    struct Source {
      const std::vector<uint8_t>* bytes;
    } source{&bytes};
    const pf::AudioFileCallbacks callbacks = {
        [](void* user, int64_t position, uint32_t count, void* to, uint32_t* actual) noexcept {
          const auto& b = *static_cast<Source*>(user)->bytes;
          *actual = 0;
          if (position >= int64_t(b.size())) return pf::kAudioFileEndOfFile;
          // Limits the copy to what is left. With 1,000 bytes in all, position 900 and a count of
          // 256, it copies 100 bytes.
          const size_t n = std::min<size_t>(count, b.size() - size_t(position));
          std::copy_n(b.data() + position, n, static_cast<uint8_t*>(to));
          *actual = uint32_t(n);
          // A short read delivers its bytes and reports the end of the file in the same call, so
          // the count and the status have to be read together.
          return n < count ? pf::kAudioFileEndOfFile : 0;
        },
        [](void* user) noexcept { return int64_t(static_cast<Source*>(user)->bytes->size()); }, &source};
    pf::AudioFile* file = nullptr;
    if (pf::audioFileOpenWithCallbacks(callbacks, &file) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    int64_t at = 0;
    for (;;) {
      // The packet count goes in as the number wanted and comes back as the number delivered, so
      // it must be set again for every call. Zero delivered ends the pass.
      uint32_t packets = 8000, bytesRead = 0;
      pf::audioFileReadPackets(file, at, &packets, out.data(), &bytesRead);
      if (packets == 0) break;
      // The position advances in packets, not bytes.
      at += packets;
    }
    pf::audioFileClose(file);
    benchmark::DoNotOptimize(at);
  }
  // Seconds of audio per second of decoding.
  state.counters["realtime_x"] =
      benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodeMp3(benchmark::State& state) { decodeAudio(state, "libmp3lame", "mp3"); }
void BM_DecodeAac(benchmark::State& state) { decodeAudio(state, "aac", "adts"); }

void BM_Decode720pAndScale(benchmark::State& state) {
  const std::string path = std::string(P_tmpdir) + "/quillon_bench_720p.mp4";
  constexpr int kFrames = 50;
  // H.264 is tried first. If that fails, the second call leaves the codec to the helper's default,
  // so the figure may come from another codec on a machine without an H.264 encoder.
  if (!quillon::test::encodeMovie(path, 1280, 720, kFrames, 25, 81, 90, 240, AV_CODEC_ID_H264) &&
      !quillon::test::encodeMovie(path, 1280, 720, kFrames, 25, 81, 90, 240)) {
    state.SkipWithError("no encoder");
    return;
  }
  // One 32-bit value per pixel of a 750 by 1334 screen, 1,000,500 in all. The buffer is reused for
  // every picture.
  std::vector<uint32_t> screen(size_t(750) * 1334);
  int64_t pictures = 0;
  for (auto _ : state) {
    std::unique_ptr<pf::MovieSource> movie = pf::movieOpenFFmpeg(path);
    if (movie == nullptr) {
      state.SkipWithError("open failed");
      return;
    }
    // Steps through the movie one frame interval at a time and stops before the full duration. A
    // 2,000 ms movie with 40 ms frames would be rendered at 0 to 1,960 ms, 50 pictures.
    for (uint64_t ms = 0; ms < movie->durationMs(); ms += movie->frameIntervalMs()) {
      movie->render(ms, 750, 1334, screen.data());
      ++pictures;
    }
  }
  std::remove(path.c_str());
  // The count covers all passes, and the rate flag divides it by the elapsed time. Opening the
  // movie is part of that time.
  state.counters["pictures_per_s"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode720pAndScale)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
