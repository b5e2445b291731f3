// The MP3 and AAC fixtures (a 1 kHz sine, mono, 44.1 kHz, one second, made once with the
// ffmpeg tool) decode at their frequency and length, played from a file and from memory.
#include <fstream>
#include <iterator>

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

std::vector<uint8_t> fixture(const char* name) {
  std::ifstream in(std::string(QUILLON_AUDIO_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(AudioTest, Mp3AndAacDecodeAtTheirFrequencyAndLength) {
  struct Case {
    const char* file;
    int32_t codec;
    bool fromMemory;
  } cases[] = {{"sine1k.mp3", QMO_AUDIO_CODEC_MP3, false},
               {"sine1k.mp3", QMO_AUDIO_CODEC_MP3, true},
               {"sine1k.aac", QMO_AUDIO_CODEC_AAC, false},
               {"sine1k.aac", QMO_AUDIO_CODEC_AAC, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.fromMemory ? " from memory" : " from a file"));
    const std::vector<uint8_t> bytes = fixture(c.file);
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(qmoAudioDetermineFileFormat(bytes.data(), 32), c.codec);
    played_.clear();
    stops_.clear();
    if (c.fromMemory)
      ASSERT_EQ(qmoAudioPlayFromBuffer(bytes.data(), uint32_t(bytes.size()), 1), QMO_SUCCESS) << qmoAudioGetError();
    else
      ASSERT_EQ(qmoAudioPlay(writeFile(c.file, bytes).c_str(), 1), QMO_SUCCESS) << qmoAudioGetError();
    // Encoders add a little padding at the ends.
    EXPECT_NEAR(qmoAudioGetInt(8), 1000, 60);
    playToStop(3000);
    EXPECT_EQ(stops_.size(), 2u);  // the play's stop of the idle channel, the end
    EXPECT_NEAR(double(played_.size()), 44100.0, 44100.0 * 0.06);
    ASSERT_GT(played_.size(), 2 * 4410u);
    const std::vector<int16_t> middle(played_.begin() + 4410, played_.end() - 4410);
    EXPECT_NEAR(frequencyOf(middle, 44100), 1000.0, 5.0);
  }
}

}  // namespace
}  // namespace quillon::test
