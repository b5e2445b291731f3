// The queues' ends: the null output, the WAV file writer, the test tap, the silent,
// sine and WAV inputs, and the WAV reader.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/audio_ends.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "platform/sandbox/sandbox.h"

namespace quillon::platform {

namespace {

void put32(uint8_t* p, uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) noexcept {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
uint32_t get32(const uint8_t* p) noexcept { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t get16(const uint8_t* p) noexcept { return uint16_t(p[0] | p[1] << 8); }

// How far back a late buffer of another queue can still be summed into the file.
constexpr uint32_t kMixWindowSeconds = 10;

// Writes all of `size` bytes at `offset`; the bytes that reached the file.
size_t writeAt(int fd, const uint8_t* data, size_t size, int64_t offset) noexcept {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(offset) + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      break;
    }
    done += size_t(n);
  }
  return done;
}

constexpr int64_t kHeaderBytes = 44;

struct Output {
  std::mutex mutex;
  bool chosen = false;
  std::string path;  // empty: null output, or a file that could not be made
  int fd = -1;
  // A write failed (a full disk): the file keeps what reached it, and the header says
  // just that much; nothing more is written to it.
  bool failed = false;
  uint32_t dataBytes = 0;
  uint32_t rate = 0;      // the file's, from the first queue that plays into it
  uint32_t channels = 0;
  int64_t origin = 0;     // the output frame the file starts at
  // The clock's ms that the file's first frame stands for: the run's start for
  // QUILLON_AUDIO_WAV, the choice for audioOutputUseWav. Silence fills the file up
  // to the first sound, so its time lines up with the program's clock.
  uint64_t startMs = 0;
  // The recent frames' sums before the clamp, from file frame `sumsBase` on: every
  // queue's buffer adds into them, and the frames it touched are written again.
  std::vector<int32_t> sums;
  int64_t sumsBase = 0;
  AudioOutputTap tap = nullptr;
  void* tapUser = nullptr;

  void close() noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
    failed = false;
    dataBytes = 0;
    sums.clear();
    sumsBase = 0;
  }
  // Said once for the file, with the system's reason.
  void cannotWrite(const std::string& why) noexcept {
    logWrite(("audio: cannot write " + logEscaped(path) + ": " + why).c_str());
  }
  // Makes the file, and its folder when that is missing (as the pictures' folder is),
  // for the first queue's rate and channels; false, said in the log, when it cannot be.
  bool open(uint32_t r, uint32_t ch) noexcept {
    std::error_code folder;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, folder);
    do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      const int error = errno;
      cannotWrite(folder ? folder.message() : std::strerror(error));
      path.clear();
      return false;
    }
    rate = r;
    channels = ch;
    origin = int64_t(std::llround(double(startMs) * rate / 1000.0));
    return writeHeader();
  }
  // The sizes in the header follow every write, so the file is whole at any moment.
  bool writeHeader() noexcept {
    uint8_t h[kHeaderBytes] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put32(h + 4, 36 + dataBytes);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, uint16_t(channels));
    put32(h + 24, rate);
    put32(h + 28, rate * channels * 2);
    put16(h + 32, uint16_t(channels * 2));
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
    if (writeAt(fd, h, sizeof h, 0) == sizeof h) return true;
    fail(errno);
    return false;
  }
  // A write fell short: the data ends with the last whole frame that reached the file
  // (or where it ended before, when a rewrite fell short inside it), the file is cut
  // there and its header says so.
  void fail(int error) noexcept {
    failed = true;
    cannotWrite(std::strerror(error));
    const int64_t size = int64_t(::lseek(fd, 0, SEEK_END));
    const int64_t held = size > kHeaderBytes ? size - kHeaderBytes : 0;
    if (held < int64_t(dataBytes)) dataBytes = uint32_t(held - held % (2 * channels));
    // A file that cannot be cut holds more than its header says, never less.
    [[maybe_unused]] const int cut = ::ftruncate(fd, off_t(kHeaderBytes + dataBytes));
    uint8_t sizes[4];
    put32(sizes, 36 + dataBytes);
    writeAt(fd, sizes, 4, 4);
    put32(sizes, dataBytes);
    writeAt(fd, sizes, 4, 40);
  }
  // Adds a buffer that starts at file frame `at` into the sums and writes the frames
  // from the first one it touched (or the file's end, if that is earlier) clamped. No
  // frames: the file grows with silence up to `at`.
  void mix(const int16_t* samples, size_t frames, uint32_t from, float gain, int64_t at) noexcept {
    const int64_t end = at + int64_t(frames);
    const int64_t fileFrames = int64_t(dataBytes / (2 * channels));
    if (end <= sumsBase) return;
    const size_t need = size_t(end - sumsBase) * channels;
    if (sums.size() < need) sums.resize(need, 0);
    for (int64_t p = at < sumsBase ? sumsBase : at; p < end; ++p) {
      const size_t f = size_t(p - at);
      for (uint32_t c = 0; c < channels; ++c) {
        const int16_t s = samples[f * from + (c < from ? c : from - 1)];
        sums[size_t(p - sumsBase) * channels + c] += int32_t(std::lround(double(s) * gain));
      }
    }
    int64_t first = at < fileFrames ? at : fileFrames;
    if (first < sumsBase) first = sumsBase;
    std::vector<uint8_t> bytes(size_t(end - first) * channels * 2);
    for (size_t i = 0; i < size_t(end - first) * channels; ++i) {
      const int32_t v = sums[size_t(first - sumsBase) * channels + i];
      put16(&bytes[2 * i], uint16_t(int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v)));
    }
    const size_t written = writeAt(fd, bytes.data(), bytes.size(), kHeaderBytes + first * channels * 2);
    if (written < bytes.size()) {
      const int error = errno;
      const int64_t reached = first * channels * 2 + int64_t(written);
      if (reached > int64_t(dataBytes)) dataBytes = uint32_t(reached - reached % (2 * channels));
      fail(error);
      return;
    }
    if (end > fileFrames) dataBytes = uint32_t(end * channels * 2);
    const int64_t keep = int64_t(rate) * kMixWindowSeconds;
    if (end - sumsBase > 2 * keep) {
      const int64_t drop = end - keep - sumsBase;
      sums.erase(sums.begin(), sums.begin() + drop * channels);
      sumsBase += drop;
    }
  }
  // The file, made at the first queue that starts or plays into it; null for the null
  // output, a file that cannot be made or one whose write failed.
  bool ready(uint32_t r, uint32_t ch) noexcept {
    if (!chosen) {
      chosen = true;
      path = environmentPath("QUILLON_AUDIO_WAV");
      startMs = clockRunStart();
    }
    if (path.empty() || ch == 0 || r == 0 || failed) return false;
    return fd >= 0 || open(r, ch);
  }
};

Output& output() noexcept {
  static Output o;
  return o;
}

enum class Source { Silence, Sine, Wav };
struct Input {
  std::mutex mutex;
  Source source = Source::Silence;
  double hz = 0;
  int16_t peak = 0;
  WavData wav;
};

Input& input() noexcept {
  static Input i;
  return i;
}

}  // namespace

void audioOutputUseNull() noexcept {
  Output& o = output();
  std::lock_guard lock(o.mutex);
  o.close();
  o.path.clear();
  o.chosen = true;
}

void audioOutputUseWav(const std::string& path) noexcept {
  Output& o = output();
  std::lock_guard lock(o.mutex);
  o.close();
  o.path = path;
  o.startMs = clockNowMs();
  o.chosen = true;
}

void audioOutputSetTap(AudioOutputTap tap, void* user) noexcept {
  Output& o = output();
  std::lock_guard lock(o.mutex);
  o.tap = tap;
  o.tapUser = user;
}

void audioOutputStarted(uint32_t channels, uint32_t rate, uint64_t startMs) noexcept {
  Output& o = output();
  std::lock_guard lock(o.mutex);
  if (!o.ready(rate, channels)) return;
  const int64_t at = int64_t(std::llround(double(startMs) * o.rate / 1000.0)) - o.origin;
  if (at > 0) o.mix(nullptr, 0, channels, 1.0f, at);
  if (!o.failed) o.writeHeader();
}

void audioOutputPlay(const int16_t* samples, size_t frames, uint32_t channels, uint32_t rate, float gain,
                     uint64_t startMs, uint64_t framesBefore) noexcept {
  Output& o = output();
  std::lock_guard lock(o.mutex);
  if (o.tap != nullptr) o.tap(samples, frames, channels, gain, o.tapUser);
  if (!o.ready(rate, channels)) return;
  // Where the buffer lies on the output's timeline, at the file's rate.
  const int64_t at = int64_t(std::llround(double(startMs) * o.rate / 1000.0 + double(framesBefore) * o.rate / rate));
  if (rate == o.rate) {
    o.mix(samples, frames, channels, gain, at - o.origin);
  } else {
    // A queue at another rate is brought to the file's by linear interpolation, its
    // length taken from where its end lies on the timeline so that buffers meet.
    const int64_t end = int64_t(std::llround(double(startMs) * o.rate / 1000.0 +
                                             double(framesBefore + frames) * o.rate / rate));
    std::vector<int16_t> resampled(size_t(end > at ? end - at : 0) * channels);
    for (size_t j = 0; j * channels < resampled.size(); ++j) {
      const double x = double(j) * rate / o.rate;
      const size_t i0 = std::min(size_t(x), frames - 1), i1 = std::min(i0 + 1, frames - 1);
      const double t = x - double(i0) > 1.0 ? 1.0 : x - double(i0);
      for (uint32_t c = 0; c < channels; ++c)
        resampled[j * channels + c] = int16_t(std::lround(samples[i0 * channels + c] * (1.0 - t) +
                                                          samples[i1 * channels + c] * t));
    }
    o.mix(resampled.data(), resampled.size() / channels, channels, gain, at - o.origin);
  }
  if (!o.failed) o.writeHeader();
}

void audioInputUseSilence() noexcept {
  Input& in = input();
  std::lock_guard lock(in.mutex);
  in.source = Source::Silence;
}

void audioInputUseSine(double hz, int16_t peak) noexcept {
  Input& in = input();
  std::lock_guard lock(in.mutex);
  in.source = Source::Sine;
  in.hz = hz;
  in.peak = peak;
}

bool audioInputUseWav(const std::string& path) noexcept {
  WavData data;
  if (!wavRead(path, &data) || data.samples.empty()) return false;
  Input& in = input();
  std::lock_guard lock(in.mutex);
  in.source = Source::Wav;
  in.wav = std::move(data);
  return true;
}

void audioInputFill(int16_t* samples, size_t frames, uint32_t channels, uint32_t rate, uint64_t firstFrame) noexcept {
  Input& in = input();
  std::lock_guard lock(in.mutex);
  for (size_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c) {
      int16_t v = 0;
      if (in.source == Source::Sine && rate != 0) {
        const double t = double(firstFrame + f) / rate;
        v = int16_t(std::lround(in.peak * std::sin(2 * std::numbers::pi * in.hz * t)));
      } else if (in.source == Source::Wav) {
        const uint64_t wavFrames = in.wav.samples.size() / in.wav.channels;
        const uint64_t at = (firstFrame + f) % wavFrames;
        v = in.wav.samples[at * in.wav.channels + (c < in.wav.channels ? c : 0)];
      }
      samples[f * channels + c] = v;
    }
  }
}

bool wavRead(const std::string& path, WavData* out) noexcept {
  std::string file;
  if (!readWholeFile(path, file)) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  const size_t length = file.size();
  if (length < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return false;
  WavData d;
  bool format = false;
  for (size_t at = 12; at + 8 <= length;) {
    const uint32_t size = get32(&bytes[at + 4]);
    const size_t body = at + 8;
    const size_t avail = length - body;
    const size_t len = size < avail ? size : avail;
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && len >= 16) {
      if (get16(&bytes[body]) != 1 || get16(&bytes[body + 14]) != 16) return false;
      d.channels = get16(&bytes[body + 2]);
      d.sampleRate = get32(&bytes[body + 4]);
      format = d.channels == 1 || d.channels == 2;
    } else if (std::memcmp(&bytes[at], "data", 4) == 0 && format) {
      d.samples.resize(len / 2);
      for (size_t i = 0; i < d.samples.size(); ++i) d.samples[i] = int16_t(get16(&bytes[body + 2 * i]));
      *out = std::move(d);
      return true;
    }
    at = body + len + (len & 1);
  }
  return false;
}

}  // namespace quillon::platform
