// MP3 and AAC made in the test decode at their frequency and length.
#include "tests/audio/audio_encode.h"
#include "tests/audio/audio_fixture.h"

namespace quillon::test {
namespace {

// The frequency of a mono signal from its rising zero crossings.
double frequencyOf(const std::vector<int16_t>& s, uint32_t rate) {
  int crossings = 0;
  size_t first = 0, last = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  return crossings < 2 ? 0 : double(crossings - 1) * rate / double(last - first);
}

TEST_F(AudioTest, Mp3AndAacDecodeAtTheirFrequencyAndLength) {
  struct Case {
    const char* encoder;
    const char* container;
    int32_t codec;
  } cases[] = {{"libmp3lame", "mp3", QMO_AUDIO_CODEC_MP3}, {"aac", "adts", QMO_AUDIO_CODEC_AAC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoder);
    const std::vector<uint8_t> bytes = encodeSine(c.encoder, c.container, 1000.0, 1000);
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(qmoAudioDetermineFileFormat(bytes.data(), 32), c.codec);
    const std::string path = writeFile(std::string("sine.") + c.container, bytes);
    played_.clear();
    stops_.clear();
    ASSERT_EQ(qmoAudioPlay(path.c_str(), 1), QMO_SUCCESS) << qmoAudioGetError();
    EXPECT_NEAR(qmoAudioGetInt(8), 1000, 60);
    playToStop(3000);
    EXPECT_EQ(stops_.size(), 1u);
    // Encoders add a little padding at the ends.
    EXPECT_NEAR(double(played_.size()), 44100.0, 44100.0 * 0.06);
    const std::vector<int16_t> middle(played_.begin() + 4410, played_.end() - 4410);
    EXPECT_NEAR(frequencyOf(middle, 44100), 1000.0, 5.0);
  }
}

}  // namespace
}  // namespace quillon::test
