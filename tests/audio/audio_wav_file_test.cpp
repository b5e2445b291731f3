// The WAV output file as a CI reads it: a late buffer's line stands where its sound
// begins, the file is left by a run that ends before its sound is heard, its folder is
// made when missing, and a write that fails is said, with a header true to the file.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "tests/audio/audio_fixture.h"

namespace quillon::test {
namespace {

namespace pf = platform;

constexpr uint32_t kWavRate = 8000;  // 8 frames a millisecond
constexpr uint32_t kBufferFrames = 80;  // 10 ms

// An output queue of three 10 ms buffers that its callback fills and queues again, as
// the mixer's output does; every fill holds the next value, so that each buffer can be
// found in the file. `onFill` runs after a fill has been queued.
struct RefilledQueue {
  RefilledQueue() {
    pf::AudioFormat format;
    format.sampleRate = kWavRate;
    queue = pf::audioQueueNewOutput(format, &refill, this);
    EXPECT_NE(queue, nullptr);
    for (int i = 0; i < 3; ++i) {
      pf::AudioQueueBuffer* b = nullptr;
      EXPECT_EQ(pf::audioQueueAllocateBuffer(queue, kBufferFrames * 2, &b), 0);
      fill(b);
      EXPECT_EQ(pf::audioQueueEnqueueBuffer(queue, b), 0);
    }
  }
  ~RefilledQueue() { pf::audioQueueDispose(queue, true); }
  void fill(pf::AudioQueueBuffer* b) {
    std::fill_n(static_cast<int16_t*>(b->audioData), kBufferFrames, int16_t(100 * ++fills));
    b->audioDataByteSize = kBufferFrames * 2;
  }
  static void refill(void* user, pf::AudioQueue* q, pf::AudioQueueBuffer* b) {
    auto* self = static_cast<RefilledQueue*>(user);
    self->fill(b);
    pf::audioQueueEnqueueBuffer(q, b);
    if (self->onFill) self->onFill(self->fills);
  }
  pf::AudioQueue* queue = nullptr;
  int fills = 0;
  std::function<void(int)> onFill;
};

// The header's two sizes and the file's own.
struct WavSizes {
  uint32_t riff = 0, data = 0;
  uint64_t file = 0;
};
WavSizes sizesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto get32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16 |
           uint32_t(uint8_t(bytes[at + 3])) << 24;
  };
  WavSizes s;
  s.file = bytes.size();
  if (bytes.size() >= 44) {
    s.riff = get32(4);
    s.data = get32(40);
  }
  return s;
}

class AudioWavFileTest : public AudioTest {
 protected:
  std::string useWav(const std::string& name) {
    const std::string path = testing::TempDir() + name;
    files_.push_back(path);
    std::filesystem::remove(path);
    pf::audioOutputUseWav(path);
    chosenRunMs_ = pf::clockRunMs();
    return path;
  }
  // Runs the UI loop until it has nothing due.
  static void runDue() {
    while (pf::RunLoop::main().runOnce(0) > 0) {
    }
  }
  uint64_t chosenRunMs_ = 0;
};

// The UI thread is held up past the queue's end, and held up again between two fills:
// the output runs dry twice. Each late buffer is said as it comes, with the time it is
// heard from, which is where its sound begins in the file, and how late it came.
TEST_F(AudioWavFileTest, EveryLateBufferIsSaidAtTheTimeItIsHeardFrom) {
  const std::string path = useWav("quillon_wav_late.wav");
  RefilledQueue q;
  ASSERT_EQ(pf::audioQueueStart(q.queue), 0);
  time_.advance(10);
  runDue();  // the 4th fill, on time
  ASSERT_EQ(q.fills, 4);
  q.onFill = [this](int fill) {
    if (fill == 5) time_.advance(25);
  };
  pf::logClearCapture();
  time_.advance(60);  // the queue held 30 ms
  runDue();
  q.onFill = nullptr;
  time_.advance(30);
  runDue();
  pf::audioOutputUseNull();
  // Where each fill begins in the file (ms on the run's timeline), and the late ones:
  // those that begin after silence.
  pf::WavData wav;
  ASSERT_TRUE(pf::wavRead(path, &wav));
  std::vector<std::pair<int64_t, int64_t>> late;  // (at, how late)
  size_t lastEnd = SIZE_MAX;
  for (size_t i = 0; i < wav.samples.size(); ++i) {
    const bool begins = wav.samples[i] != 0 && (i == 0 || wav.samples[i - 1] != wav.samples[i]);
    if (!begins) continue;
    if (lastEnd != SIZE_MAX && i > lastEnd)
      late.emplace_back(int64_t(chosenRunMs_ + i / (kWavRate / 1000)), int64_t((i - lastEnd) / (kWavRate / 1000)));
    lastEnd = i + kBufferFrames;
  }
  std::vector<std::pair<int64_t, int64_t>> said;
  for (const std::string& line : pf::logCapturedEntries()) {
    int64_t came = 0, at = 0;
    if (std::sscanf(line.c_str(), "audio: the output ran dry: a buffer came %ld ms after its turn (at %ld ms)", &came,
                    &at) == 2) {
      said.emplace_back(at, came);
      EXPECT_EQ(line, "audio: the output ran dry: a buffer came " + std::to_string(came) + " ms after its turn (at " +
                          std::to_string(at) + " ms)")
          << "the whole line";
    }
  }
  EXPECT_EQ(late, (std::vector<std::pair<int64_t, int64_t>>{{chosenRunMs_ + 70, 30}, {chosenRunMs_ + 95, 15}}));
  EXPECT_EQ(said, late) << pf::logCaptured();
}

// A run that ends before a buffer of its sound has played still leaves its file: made
// when the output started, silent up to then.
TEST_F(AudioWavFileTest, AnOutputStoppedBeforeItsFirstBufferEndsLeavesTheFile) {
  const std::string path = useWav("quillon_wav_cut_short.wav");
  time_.advance(250);
  {
    RefilledQueue q;
    ASSERT_EQ(pf::audioQueueStart(q.queue), 0);
    time_.advance(5);
    runDue();
    EXPECT_EQ(q.fills, 3);
  }
  pf::audioOutputUseNull();
  pf::WavData wav;
  ASSERT_TRUE(pf::wavRead(path, &wav));
  EXPECT_EQ(wav.sampleRate, kWavRate);
  EXPECT_EQ(wav.samples, std::basic_string<int16_t>(250 * kWavRate / 1000, 0));
}

// The file's folder is made when it is missing, as the pictures' folder is; a folder
// that cannot be made (a file stands in its way) is said, with the reason.
TEST_F(AudioWavFileTest, AMissingFolderIsMadeAndOneThatCannotBeIsSaid) {
  const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "quillon_wav_folders";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  std::ofstream(root / "file") << "in the way";
  struct Case {
    std::string path;
    bool made;
  };
  for (const Case& c : {Case{(root / "missing" / "deeper" / "run.wav").string(), true},
                        Case{(root / "file" / "run.wav").string(), false}}) {
    pf::audioOutputUseWav(c.path);
    pf::logClearCapture();
    {
      RefilledQueue q;
      ASSERT_EQ(pf::audioQueueStart(q.queue), 0);
      time_.advance(10);
      runDue();
    }
    pf::audioOutputUseNull();
    pf::WavData wav;
    EXPECT_EQ(pf::wavRead(c.path, &wav), c.made) << c.path;
    const std::string said = "audio: cannot write " + pf::logEscaped(c.path) + ": ";
    EXPECT_EQ(pf::logCaptured().find(said) != std::string::npos, !c.made) << c.path << "\n" << pf::logCaptured();
    if (c.made) {
      EXPECT_EQ(wav.samples.substr(0, kBufferFrames), std::basic_string<int16_t>(kBufferFrames, 100));
    }
  }
  std::filesystem::remove_all(root);
}

// A disk that fills up: the file holds what reached it, its header says just that much,
// and the log says the file could not be written, once. /dev/full takes nothing; a file
// size limit lets 1,000 bytes of the data in.
TEST_F(AudioWavFileTest, AFullDiskIsSaidAndTheHeaderTellsWhatTheFileHolds) {
  pf::audioOutputUseWav("/dev/full");
  pf::logClearCapture();
  {
    RefilledQueue q;
    ASSERT_EQ(pf::audioQueueStart(q.queue), 0);
    time_.advance(30);
    runDue();
  }
  EXPECT_EQ(pf::logCapturedEntries(), std::vector<std::string>{"audio: cannot write /dev/full: No space left on device"});

  const std::string path = useWav("quillon_wav_full.wav");
  rlimit was{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  const sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = was;
  small.rlim_cur = 44 + 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  pf::logClearCapture();
  {
    RefilledQueue q;
    ASSERT_EQ(pf::audioQueueStart(q.queue), 0);
    for (int i = 0; i < 12; ++i) {
      time_.advance(10);
      runDue();
    }
  }
  setrlimit(RLIMIT_FSIZE, &was);
  signal(SIGXFSZ, handler);
  pf::audioOutputUseNull();
  const WavSizes s = sizesOf(path);
  EXPECT_EQ(s.file, 44u + 1000u);
  EXPECT_EQ(s.data, 1000u);
  EXPECT_EQ(s.riff, 36u + 1000u);
  EXPECT_EQ(pf::logCapturedEntries(),
            std::vector<std::string>{"audio: cannot write " + pf::logEscaped(path) + ": File too large"});
}

// The output queues three buffers: a fill that waits up to two buffers' time after its
// buffer has played is still in time, as the two buffers queued behind that one play
// meanwhile; one that waits longer comes after its turn, and the output says by how
// much. Buffer 2 ends at 20 ms, buffers 3 and 4 are queued to 40 ms; the UI loop comes
// to buffer 2's fill `heldMs` later.
TEST_F(AudioWavFileTest, AFillThatWaitsLongerThanTwoBuffersRunsTheOutputDry) {
  const struct {
    uint64_t heldMs;
    const char* said;  // nullptr: in time, no line
  } cases[] = {
      {5, nullptr},
      {15, nullptr},
      {20, nullptr},
      {25, "audio: the output ran dry: a buffer came 5 ms after its turn (at "},
      {40, "audio: the output ran dry: a buffer came 20 ms after its turn (at "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heldMs);
    useWav("quillon_wav_held.wav");
    RefilledQueue q;
    ASSERT_EQ(pf::audioQueueStart(q.queue), 0);
    time_.advance(10);
    runDue();  // buffer 1's fill, on time
    ASSERT_EQ(q.fills, 4);
    time_.advance(10 + c.heldMs);
    pf::logClearCapture();
    runDue();
    if (c.said == nullptr) {
      EXPECT_EQ(pf::logCaptured().find("ran dry"), std::string::npos) << pf::logCaptured();
    } else {
      EXPECT_NE(pf::logCaptured().find(c.said), std::string::npos) << pf::logCaptured();
    }
    pf::audioOutputUseNull();
  }
}

}  // namespace
}  // namespace quillon::test
