// The WAV output end as one stream: the player's channel and another queue playing at
// the same time (as the sound mixer's output does) are summed, and loud sums clamp.
#include "tests/audio/audio_fixture.h"

#include <atomic>

#include "platform/log/log.h"
#include "platform/runloop/runloop.h"

namespace quillon::test {
namespace {

namespace pf = platform;

// An output queue of its own, mono, 8 kHz unless said, that plays the given samples once.
struct OneBufferQueue {
  explicit OneBufferQueue(const std::vector<int16_t>& samples, uint32_t rate = 8000) {
    pf::AudioFormat format;
    format.sampleRate = rate;
    queue = pf::audioQueueNewOutput(format, [](void*, pf::AudioQueue*, pf::AudioQueueBuffer*) {}, nullptr);
    EXPECT_NE(queue, nullptr);
    pf::AudioQueueBuffer* b = nullptr;
    EXPECT_EQ(pf::audioQueueAllocateBuffer(queue, uint32_t(samples.size() * 2), &b), 0);
    std::copy(samples.begin(), samples.end(), static_cast<int16_t*>(b->audioData));
    b->audioDataByteSize = uint32_t(samples.size() * 2);
    EXPECT_EQ(pf::audioQueueEnqueueBuffer(queue, b), 0);
  }
  ~OneBufferQueue() { pf::audioQueueDispose(queue, true); }
  pf::AudioQueue* queue = nullptr;
};

class AudioOutputMixTest : public AudioTest {
 protected:
  std::string useWav() {
    const std::string path = testing::TempDir() + "quillon_audio_mix.wav";
    files_.push_back(path);
    pf::audioOutputUseWav(path);
    return path;
  }
  std::vector<int16_t> written(const std::string& path) {
    pf::audioOutputUseNull();  // closes the file
    pf::WavData wav;
    EXPECT_TRUE(pf::wavRead(path, &wav));
    return {wav.samples.begin(), wav.samples.end()};
  }
};

TEST_F(AudioOutputMixTest, AToneAndAPlayedFileReachTheWavOutputSummed) {
  const std::string path = useWav();
  const std::vector<int16_t> file = ramp(800);
  const std::vector<int16_t> tone(800, 1000);
  const std::vector<uint8_t> wav = makeWav(file, 8000);
  OneBufferQueue mixer(tone);
  ASSERT_EQ(pf::audioQueueStart(mixer.queue), 0);
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_SUCCESS) << qmoAudioGetError();
  playToStop(1000);
  ASSERT_EQ(stops_.size(), 2u);  // the play's stop of the idle channel, the end
  std::vector<int16_t> summed(800);
  for (size_t i = 0; i < summed.size(); ++i) summed[i] = int16_t(file[i] + tone[i]);
  EXPECT_EQ(written(path), summed);
}

// Fewer than 32 bytes of memory never start, whatever they hold (QMO_ERR_PARAM); the
// same sound whole plays.
TEST_F(AudioOutputMixTest, MemoryOfFewerThan32BytesNeverStarts) {
  const std::vector<uint8_t> wav = makeWav(std::vector<int16_t>(800, 1000), 8000);
  for (uint32_t size = 0; size < 32; ++size) {
    EXPECT_EQ(qmoAudioPlayFromBuffer(wav.data(), size, 1), QMO_FAILURE) << size;
    EXPECT_EQ(qmoAudioGetError(), QMO_ERR_PARAM) << size;
    EXPECT_EQ(qmoAudioIsPlaying(), 0) << size;
  }
  const std::string path = useWav();
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_SUCCESS) << qmoAudioGetError();
  playToStop(1000);
  EXPECT_EQ(written(path), std::vector<int16_t>(800, 1000));
}

// The audio player plays a file at the file's own rate, mono or stereo as the file is;
// a file of more than two channels plays in stereo. Played first, it gives the WAV
// output that rate and those channels.
TEST_F(AudioOutputMixTest, TheFileSetsTheRateAndAtMostTwoChannels) {
  const struct {
    uint32_t rate;
    uint16_t channels;
    uint32_t played;
  } cases[] = {{8000, 1, 1}, {22050, 2, 2}, {16000, 3, 2}, {11025, 6, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    const std::string path = useWav();
    const std::vector<uint8_t> wav = makeWav(std::vector<int16_t>(800 * c.channels, 1000), c.rate, c.channels);
    ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_SUCCESS) << qmoAudioGetError();
    playToStop(1000);
    pf::audioOutputUseNull();
    pf::WavData out;
    ASSERT_TRUE(pf::wavRead(path, &out));
    EXPECT_EQ(out.sampleRate, c.rate);
    EXPECT_EQ(out.channels, c.played);
    EXPECT_EQ(out.samples.size(), 800u * c.played);
  }
}

TEST_F(AudioOutputMixTest, LoudSumsClampInsteadOfWrapping) {
  const std::string path = useWav();
  OneBufferQueue a({30000, -30000, 20000, 32767, -32768});
  OneBufferQueue b({30000, -30000, -5000, 1, -1});
  ASSERT_EQ(pf::audioQueueStart(a.queue), 0);
  ASSERT_EQ(pf::audioQueueStart(b.queue), 0);
  play(20);
  EXPECT_EQ(written(path), (std::vector<int16_t>{32767, -32768, 15000, 32767, -32768}));
}

// The file takes the rate of the first buffer played (8 kHz, 50 ms); a queue at half of
// it is stretched to its length on the timeline, not written sample for sample.
TEST_F(AudioOutputMixTest, AQueueAtAnotherRateIsResampledToTheFiles) {
  const std::string path = useWav();
  std::vector<int16_t> slow(400);
  for (size_t i = 0; i < slow.size(); ++i) slow[i] = int16_t(10 * i);
  OneBufferQueue first(std::vector<int16_t>(400, 1000));
  OneBufferQueue half(slow, 4000);
  ASSERT_EQ(pf::audioQueueStart(first.queue), 0);
  ASSERT_EQ(pf::audioQueueStart(half.queue), 0);
  play(120);
  const std::vector<int16_t> out = written(path);
  ASSERT_EQ(out.size(), 800u);
  for (size_t j = 0; j < 799; ++j) ASSERT_EQ(out[j], (j < 400 ? 1000 : 0) + 5 * int(j)) << "frame " << j;
  EXPECT_EQ(out[799], 3990);
}

// The file starts when the output was chosen, not at the first sound: a sound that
// starts 250 ms later lies 250 ms into the file, after silence, so the file's time is
// the clock's and lines up with the frames.
TEST_F(AudioOutputMixTest, TheFileStartsWhenChosenWithSilenceUntilTheFirstSound) {
  const std::string path = useWav();
  play(250);
  OneBufferQueue late(std::vector<int16_t>(80, 1000));
  ASSERT_EQ(pf::audioQueueStart(late.queue), 0);
  play(20);
  std::vector<int16_t> expected(2000, 0);  // 250 ms at 8 kHz
  expected.insert(expected.end(), 80, 1000);
  EXPECT_EQ(written(path), expected);
}

// A buffer queued after its turn had passed (the output ran dry) plays from when it came,
// as a device's output does after running dry: what it holds is never placed before it
// was made, and the log says so. Here the second buffer comes 100 ms after the first
// has ended.
TEST_F(AudioOutputMixTest, ABufferQueuedAfterItsTurnPlaysFromWhenItCame) {
  const std::string path = useWav();
  OneBufferQueue q(std::vector<int16_t>(80, 1000));  // 10 ms
  ASSERT_EQ(pf::audioQueueStart(q.queue), 0);
  play(110);
  pf::AudioQueueBuffer* b = nullptr;
  ASSERT_EQ(pf::audioQueueAllocateBuffer(q.queue, 160, &b), 0);
  std::fill_n(static_cast<int16_t*>(b->audioData), 80, int16_t(2000));
  b->audioDataByteSize = 160;
  pf::logClearCapture();
  ASSERT_EQ(pf::audioQueueEnqueueBuffer(q.queue, b), 0);
  play(20);
  EXPECT_NE(pf::logCaptured().find("audio: the output ran dry: a buffer came 100 ms after its turn (at "),
            std::string::npos)
      << pf::logCaptured();
  std::vector<int16_t> expected(80, 1000);
  expected.resize(880, 0);  // up to 110 ms at 8 kHz
  expected.insert(expected.end(), 80, 2000);
  EXPECT_EQ(written(path), expected);
}

// A queue stopped while the UI loop was held up: the buffers whose time had come were
// heard, as a device's output plays on while the loop is busy, and those still ahead of
// the clock are not. When even the queued ones had ended, the output ran dry before the
// stop and says so. Three buffers of 10 ms each; the loop runs none of them.
TEST_F(AudioOutputMixTest, AStopKeepsWhatWasDueWhileTheLoopWasHeldUpAndSaysWhenItRanDry) {
  struct StopCase {
    uint64_t heldMs;
    size_t heardFrames;
    const char* said;  // nullptr: no line
  };
  const StopCase cases[] = {
      {5, 0, nullptr},
      {25, 160, nullptr},
      {30, 240, nullptr},
      {50, 240, "audio: the output ran dry: no buffer came in the 20 ms before it stopped (at "},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.heldMs);
    const std::string path = useWav();
    pf::AudioFormat format;
    format.sampleRate = 8000;
    pf::AudioQueue* q = pf::audioQueueNewOutput(format, [](void*, pf::AudioQueue*, pf::AudioQueueBuffer*) {}, nullptr);
    ASSERT_NE(q, nullptr);
    for (int16_t value : {1000, 2000, 3000}) {
      pf::AudioQueueBuffer* b = nullptr;
      ASSERT_EQ(pf::audioQueueAllocateBuffer(q, 160, &b), 0);
      std::fill_n(static_cast<int16_t*>(b->audioData), 80, value);
      b->audioDataByteSize = 160;
      ASSERT_EQ(pf::audioQueueEnqueueBuffer(q, b), 0);
    }
    ASSERT_EQ(pf::audioQueueStart(q), 0);
    time_.advance(c.heldMs);
    pf::logClearCapture();
    ASSERT_EQ(pf::audioQueueDispose(q, true), 0);
    std::vector<int16_t> expected;
    for (int16_t value : {1000, 2000, 3000})
      if (expected.size() < c.heardFrames) expected.insert(expected.end(), 80, value);
    EXPECT_EQ(written(path), expected);
    if (c.said == nullptr) {
      EXPECT_EQ(pf::logCaptured().find("ran dry"), std::string::npos) << pf::logCaptured();
    } else {
      EXPECT_NE(pf::logCaptured().find(c.said), std::string::npos) << pf::logCaptured();
    }
  }
}

// The output is filled on the UI thread, between the loop's other work: each buffer the
// output has played comes back to its queue's callback there, to be filled again.
TEST_F(AudioOutputMixTest, PlayedBuffersComeBackToBeFilledOnTheUIThread) {
  struct Seen {
    std::atomic<int> onUI{0}, elsewhere{0};
  } seen;
  pf::AudioFormat format;
  format.sampleRate = 8000;
  pf::AudioQueue* queue = pf::audioQueueNewOutput(
      format,
      [](void* user, pf::AudioQueue*, pf::AudioQueueBuffer*) {
        Seen& s = *static_cast<Seen*>(user);
        ++(pf::RunLoop::main().isUIThread() ? s.onUI : s.elsewhere);
      },
      &seen);
  ASSERT_NE(queue, nullptr);
  for (int i = 0; i < 2; ++i) {
    pf::AudioQueueBuffer* b = nullptr;
    ASSERT_EQ(pf::audioQueueAllocateBuffer(queue, 1600, &b), 0);  // 100 ms
    b->audioDataByteSize = 1600;
    ASSERT_EQ(pf::audioQueueEnqueueBuffer(queue, b), 0);
  }
  ASSERT_EQ(pf::audioQueueStart(queue), 0);
  play(500);
  EXPECT_EQ(seen.onUI.load(), 2);
  EXPECT_EQ(seen.elsewhere.load(), 0);
  pf::audioQueueDispose(queue, true);
}

}  // namespace
}  // namespace quillon::test
