// The audio player where a careless one goes wrong: empty files, long files, an
// output that does not start, volumes out of range, a channel's end reported twice and
// files with no host path. A play first stops its channel, which raises a stop event at
// once, idle or not.
#include <functional>

#include "media/audio/audio_platform.h"
#include "tests/audio/audio_fixture.h"
#include "tests/file/user_fs.h"

namespace quillon::test {
namespace {

// A data chunk of one byte: half a sample, so no whole frame.
std::vector<uint8_t> halfASample() {
  std::vector<uint8_t> wav = makeWav({}, 8000);
  wav[40] = 1;
  wav[4] += 1;
  wav.push_back(0x7F);
  return wav;
}

TEST_F(AudioTest, AFileWithoutWholeSamplesEndsInsteadOfLoopingForever) {
  const std::vector<uint8_t> odd = halfASample();
  ASSERT_EQ(qmoAudioPlayFromBuffer(odd.data(), uint32_t(odd.size()), 0), QMO_SUCCESS) << qmoAudioGetError();
  playToStop(1000);
  EXPECT_EQ(stops_, (std::vector<int32_t>{0, 0}));
  EXPECT_TRUE(played_.empty());
  EXPECT_EQ(qmoAudioGetInt(1), QMO_AUDIO_STOPPED);
}

TEST_F(AudioTest, AFileWhoseLengthCannotBeReadEndsThePlayWithoutACode) {
  const std::vector<uint8_t> empty = makeWav({}, 8000);
  const std::string path = writeFile("empty.wav", empty);
  for (bool fromMemory : {false, true}) {
    SCOPED_TRACE(fromMemory ? "memory" : "file");
    stops_.clear();
    EXPECT_EQ(fromMemory ? qmoAudioPlayFromBuffer(empty.data(), uint32_t(empty.size()), 0)
                         : qmoAudioPlay(path.c_str(), 0),
              QMO_FAILURE);
    EXPECT_EQ(qmoAudioGetError(), 0);
    EXPECT_EQ(qmoAudioGetInt(1), QMO_AUDIO_STOPPED);
    EXPECT_EQ(stops_, std::vector<int32_t>{0});  // only the play's stop of the idle channel
    EXPECT_EQ(platform::audioOutputQueueCount(), 0);
  }
}

// QMO_AUDIO_FAILED comes only from a play that was taken (it answered 0) and whose
// output then did not start, and stays until a later play's output starts: every play
// refused at once (it answers 1), whatever the reason, leaves a stopped channel stopped
// and a failed one failed.
TEST_F(AudioTest, OnlyATakenPlayWhoseOutputDidNotStartLeavesTheFailedStatus) {
  const std::vector<uint8_t> wav = makeWav(ramp(800), 8000);
  const std::vector<uint8_t> empty = makeWav({}, 8000);
  const std::vector<uint8_t> noise(64, 0x5A);
  const std::string emptyPath = writeFile("status_empty.wav", empty);
  const std::string noisePath = writeFile("status_noise.wav", noise);
  const std::string wavPath = writeFile("status_tone.wav", wav);
  const struct {
    const char* what;
    std::function<qmoResult()> play;
    bool failStart;
  } cases[] = {
      {"a null path", [] { return qmoAudioPlay(nullptr, 1); }, false},
      {"a raw path that names no file", [] { return qmoAudioPlay("raw:///nonexistent/quillon.wav", 1); }, false},
      {"a missing ram:// file", [] { return qmoAudioPlay("ram://quillon_none.wav", 1); }, false},
      {"a URL to stream", [] { return qmoAudioPlay("http://example.org/a.mp3", 1); }, false},
      {"a file of no format", [&] { return qmoAudioPlay(noisePath.c_str(), 1); }, false},
      {"memory of no format", [&] { return qmoAudioPlayFromBuffer(noise.data(), uint32_t(noise.size()), 1); }, false},
      {"too little memory", [&] { return qmoAudioPlayFromBuffer(wav.data(), 31, 1); }, false},
      {"a file whose length cannot be read", [&] { return qmoAudioPlay(emptyPath.c_str(), 1); }, false},
      {"a file whose output does not start", [&] { return qmoAudioPlay(wavPath.c_str(), 1); }, true},
      {"memory whose output does not start",
       [&] { return qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1); }, true},
  };
  for (const bool fromFailed : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (fromFailed ? ", on a failed channel" : ", on a stopped channel"));
      platform::audioFailNextStarts(fromFailed ? 1 : 0);
      ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_SUCCESS);
      if (!fromFailed) qmoAudioStop();
      ASSERT_EQ(qmoAudioGetInt(QMO_AUDIO_STATUS), fromFailed ? QMO_AUDIO_FAILED : QMO_AUDIO_STOPPED);
      qmoAudioGetError();
      platform::audioFailNextStarts(c.failStart ? 1 : 0);
      EXPECT_EQ(c.play(), c.failStart ? QMO_SUCCESS : QMO_FAILURE);
      EXPECT_EQ(qmoAudioGetInt(QMO_AUDIO_STATUS),
                c.failStart || fromFailed ? QMO_AUDIO_FAILED : QMO_AUDIO_STOPPED);
      qmoAudioGetError();
    }
  platform::audioFailNextStarts(0);
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_SUCCESS);
  EXPECT_EQ(qmoAudioGetInt(QMO_AUDIO_STATUS), QMO_AUDIO_PLAYING) << "a play whose output starts clears the mark";
}

TEST_F(AudioTest, SeeksFarIntoALongFileLandOnTheirSample) {
  // 50 s at 48 kHz: 45 s is sample 2,160,000,000 / 1000, past 32-bit products.
  constexpr uint32_t kRate = 48000;
  std::vector<int16_t> samples(size_t(kRate) * 50);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i / 48 % 30000);  // the ms, folded
  const std::vector<uint8_t> wav = makeWav(samples, kRate);
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_SUCCESS);
  play(20);
  ASSERT_EQ(qmoAudioSetInt(2, 45000), QMO_SUCCESS);
  played_.clear();
  play(200);  // one buffer: 8000 frames, 166 ms
  ASSERT_FALSE(played_.empty());
  EXPECT_EQ(played_[0], 15000);
  EXPECT_EQ(qmoAudioGetInt(2), 45166);
}

// The play succeeds once its queue exists; the start's failure shows in the code, the
// status and the stop event.
TEST_F(AudioTest, AnOutputThatDoesNotStartShowsInTheCodeTheStatusAndTheStopEvent) {
  const std::vector<uint8_t> wav = makeWav(ramp(800), 8000);
  platform::audioFailNextStarts(1);
  EXPECT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_SUCCESS);
  EXPECT_EQ(qmoAudioGetError(), QMO_ERR_SYSTEM);
  EXPECT_EQ(qmoAudioGetInt(1), QMO_AUDIO_FAILED);
  EXPECT_EQ(stops_, (std::vector<int32_t>{0, 0}));  // the play's stop of the idle channel, the failed start
  EXPECT_EQ(platform::audioOutputQueueCount(), 0);
  // The next play is a fresh start.
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_SUCCESS);
  EXPECT_EQ(qmoAudioGetInt(1), QMO_AUDIO_PLAYING);
}

TEST_F(AudioTest, VolumesStayInRange) {
  const std::vector<uint8_t> wav = makeWav(ramp(8000), 8000);
  struct Case {
    int32_t scale, value, requested;
    float gain;
  } cases[] = {
      {100, 128, 128, 0.5f}, {100, 300, 256, 1.0f}, {100, -5, 0, 0.0f}, {1000, 200, 200, 1.0f}, {-50, 200, 200, 0.0f},
  };
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 0), QMO_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.value));
    g_qmoAudioGlobals.volumeScale = c.scale;
    ASSERT_EQ(qmoAudioSetInt(0, c.value), QMO_SUCCESS);
    EXPECT_EQ(qmoAudioGetInt(0), c.requested);
    play(1100);  // a buffer of 8000 frames at 8 kHz
    EXPECT_FLOAT_EQ(gain_, c.gain);
  }
}

// The queue reports its end once for the program however often it says so; every stop
// after the end, a new play's included, raises one more.
TEST_F(AudioTest, AnEndRaisesOneStopEventAndEachLaterStopOneMore) {
  const std::vector<uint8_t> wav = makeWav(ramp(800), 8000);
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_SUCCESS);
  ASSERT_EQ(stops_.size(), 1u);
  playToStop(1000);
  ASSERT_EQ(stops_.size(), 2u);
  play(500);
  EXPECT_EQ(stops_.size(), 2u);
  qmoAudioStop();
  EXPECT_EQ(stops_.size(), 3u);
  qmoAudioStop();
  EXPECT_EQ(stops_.size(), 4u);
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_SUCCESS);
  EXPECT_EQ(stops_.size(), 5u);
  playToStop(1000);
  play(100);
  EXPECT_EQ(stops_, std::vector<int32_t>(6, 0));
}

TEST_F(AudioTest, AFileWithoutAHostPathPlaysFromMemory) {
  // A file system of the program's own: its files have no host path.
  UserFS fs;
  gFS = &fs;
  const UserTable table = makeUserTable(false);
  ASSERT_EQ(qmoFileAddUserFileSys(table.get()), QMO_SUCCESS);
  const std::vector<int16_t> samples = ramp(1200);
  const std::vector<uint8_t> wav = makeWav(samples, 8000);
  for (const char* name : {"rom://music/ramp.wav", "music/ramp.wav"}) fs.files[name] = std::string(wav.begin(), wav.end());
  EXPECT_EQ(qmoAudioPlay("rom://music/ramp.wav", 1), QMO_SUCCESS) << qmoAudioGetError();
  playToStop(1000);
  EXPECT_EQ(stops_, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(played_, samples);
  EXPECT_EQ(qmoFileRemoveUserFileSys(table.get()), QMO_SUCCESS);
  EXPECT_EQ(fs.openHandles(), 0);
  gFS = nullptr;
}

}  // namespace
}  // namespace quillon::test
