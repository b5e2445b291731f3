// The WAV output end as one stream: the player's channel and another queue playing at
// the same time (as the sound mixer's output does) are summed, and loud sums clamp.
#include "tests/audio/audio_fixture.h"

namespace quillon::test {
namespace {

namespace pf = platform;

// An output queue of its own at 8 kHz mono that plays the given samples once.
struct OneBufferQueue {
  explicit OneBufferQueue(const std::vector<int16_t>& samples) {
    pf::AudioFormat format;
    format.sampleRate = 8000;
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
  ASSERT_EQ(stops_.size(), 1u);
  std::vector<int16_t> summed(800);
  for (size_t i = 0; i < summed.size(); ++i) summed[i] = int16_t(file[i] + tone[i]);
  EXPECT_EQ(written(path), summed);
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

}  // namespace
}  // namespace quillon::test
