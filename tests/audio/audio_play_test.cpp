// The audio player: recognising codecs, plays from files and memory into the output
// with their stop events, repeats, pause and resume, seeking and interruptions.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "media/audio/audio_platform.h"
#include "media/sound/sound_platform.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/entry_answers.h"

namespace quillon::test {
namespace {

// A buffer of the output holds 8000 frames: 181 ms at this rate.
constexpr uint32_t kRate = 44100;

TEST(AudioFormat, RecognisesCodecsFromTheFirstBytes) {
  struct Case {
    std::vector<uint8_t> head;
    int32_t codec;
  } cases[] = {
      {{'I', 'D', '3'}, QMO_AUDIO_CODEC_MP3},
      {{0xFF, 0xFB}, QMO_AUDIO_CODEC_MP3},
      {{0xFF, 0xF3}, QMO_AUDIO_CODEC_MP3},
      {{'#', '!', 'A', 'M', 'R', '\n'}, QMO_AUDIO_CODEC_AMR},
      {{'#', '!', 'A', 'M', 'R', ' '}, QMO_AUDIO_CODEC_NONE},
      {{0xFF, 0xF1, 0x50}, QMO_AUDIO_CODEC_AAC},  // ADTS
      {{0xFF, 0xF1, 0xC0}, QMO_AUDIO_CODEC_NONE},
      {{0xFF, 0xF1, 0x40}, QMO_AUDIO_CODEC_NONE},
      {{'M', 'T', 'h', 'd'}, QMO_AUDIO_CODEC_MIDI},
      {{'M', 'M', 'M', 'D'}, QMO_AUDIO_CODEC_SPF},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}, QMO_AUDIO_CODEC_PCM},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'Q', 'L', 'C', 'M', 'f', 'm', 't', ' '}, QMO_AUDIO_CODEC_QCP},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a'}, QMO_AUDIO_CODEC_NONE},
      {{'A', 'D', 'I', 'F'}, QMO_AUDIO_CODEC_AAC},
      {{'O', 'g', 'g', 'S'}, QMO_AUDIO_CODEC_NONE},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.head;
    bytes.resize(32, 0);
    EXPECT_EQ(qmoAudioDetermineFileFormat(bytes.data(), 32), c.codec) << int(c.head[0]) << " " << int(c.head[1]);
    EXPECT_EQ(qmoAudioDetermineFileFormat(bytes.data(), 31), QMO_AUDIO_CODEC_NONE);
  }
}

TEST_F(AudioTest, AWavPlaysItsExactSamplesAndRaisesOneStopEvent) {
  const std::vector<int16_t> samples = ramp(kRate / 5);
  const std::vector<uint8_t> wav = makeWav(samples, kRate);
  const std::string path = writeFile("exact.wav", wav);
  for (bool fromMemory : {false, true}) {
    SCOPED_TRACE(fromMemory ? "memory" : "file");
    played_.clear();
    stops_.clear();
    ASSERT_EQ(fromMemory ? qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1) : qmoAudioPlay(path.c_str(), 1),
              QMO_SUCCESS)
        << qmoAudioGetError();
    EXPECT_EQ(qmoAudioIsPlaying(), 1);
    EXPECT_EQ(qmoAudioGetInt(8), 200);  // the duration in ms
    playToStop(2000);
    play(500);
    EXPECT_EQ(played_, samples);
    // One from the play's stop of the idle channel, one at the end.
    EXPECT_EQ(stops_, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(qmoAudioGetInt(1), QMO_AUDIO_STOPPED);
  }
}

// A play from memory takes its own copy inside the call: the program's bytes, wiped and
// freed as soon as the call returns, still play whole.
TEST_F(AudioTest, APlayFromMemoryNeedsTheProgramsBytesOnlyDuringTheCall) {
  const std::vector<int16_t> samples = ramp(kRate / 5);
  auto wav = std::make_unique<std::vector<uint8_t>>(makeWav(samples, kRate));
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav->data(), uint32_t(wav->size()), 1), QMO_SUCCESS) << qmoAudioGetError();
  std::fill(wav->begin(), wav->end(), uint8_t(0x55));
  wav.reset();
  playToStop(2000);
  play(500);
  EXPECT_EQ(played_, samples);
}

TEST_F(AudioTest, RepeatsPlayTheFileAgainAndZeroLoopsUntilStopped) {
  const std::vector<int16_t> samples = ramp(kRate / 10);
  const std::vector<uint8_t> wav = makeWav(samples, kRate);
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 3), QMO_SUCCESS);
  ASSERT_EQ(stops_.size(), 1u);  // the play's stop of the idle channel
  playToStop(3000);
  play(300);
  std::vector<int16_t> thrice;
  for (int i = 0; i < 3; ++i) thrice.insert(thrice.end(), samples.begin(), samples.end());
  EXPECT_EQ(played_, thrice);
  EXPECT_EQ(stops_.size(), 2u);

  // 0 and every count below it loop until stopped.
  for (int32_t forever : {0, -1, -3, INT32_MIN}) {
    SCOPED_TRACE(forever);
    played_.clear();
    stops_.clear();
    ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), forever), QMO_SUCCESS);
    ASSERT_EQ(stops_.size(), 1u);
    play(2000);
    EXPECT_EQ(stops_.size(), 1u);
    EXPECT_GT(played_.size(), samples.size() * 10);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), played_.begin() + ptrdiff_t(samples.size() * 5)));
    qmoAudioStop();
    EXPECT_EQ(stops_, (std::vector<int32_t>{0, 0}));  // at once, inside the call
    play(200);
    EXPECT_EQ(stops_.size(), 2u);
  }
}

TEST_F(AudioTest, PauseAndResumeOnlyInTheirStates) {
  const std::vector<uint8_t> wav = makeWav(ramp(kRate), kRate);
  struct Step {
    qmoResult (*call)() noexcept;
    qmoResult result;
    int32_t status;
  } idle[] = {{qmoAudioPause, QMO_FAILURE, QMO_AUDIO_STOPPED}, {qmoAudioResume, QMO_FAILURE, QMO_AUDIO_STOPPED}};
  for (const Step& s : idle) {
    EXPECT_EQ(s.call(), s.result);
    EXPECT_EQ(qmoAudioGetError(), QMO_AUDIO_ERR_STATE);
  }
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_SUCCESS);
  play(400);
  const Step playing[] = {{qmoAudioResume, QMO_FAILURE, QMO_AUDIO_PLAYING},
                          {qmoAudioPause, QMO_SUCCESS, QMO_AUDIO_PAUSED},
                          {qmoAudioPause, QMO_FAILURE, QMO_AUDIO_PAUSED},
                          {qmoAudioResume, QMO_SUCCESS, QMO_AUDIO_PLAYING}};
  for (const Step& s : playing) {
    qmoAudioGetError();
    EXPECT_EQ(s.call(), s.result);
    EXPECT_EQ(qmoAudioGetError(), s.result == QMO_SUCCESS ? 0 : QMO_AUDIO_ERR_STATE);
    EXPECT_EQ(qmoAudioGetInt(1), s.status);
  }
  // A paused channel plays nothing and keeps its place.
  ASSERT_EQ(qmoAudioPause(), QMO_SUCCESS);
  const size_t before = played_.size();
  const int32_t at = qmoAudioGetInt(2);
  play(500);
  EXPECT_EQ(played_.size(), before);
  EXPECT_EQ(qmoAudioGetInt(2), at);
  ASSERT_EQ(qmoAudioResume(), QMO_SUCCESS);
  play(400);
  EXPECT_GT(played_.size(), before);
}

// The duration is that of the current channel's file while it plays or is paused, and 0
// on a channel with none: one never played, or stopped.
TEST_F(AudioTest, TheDurationIsOfTheCurrentChannelsFilePlayingOrPaused) {
  const std::vector<uint8_t> wav = makeWav(ramp(kRate), kRate);  // 1000 ms
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_SUCCESS);
  play(200);
  const struct {
    const char* state;
    void (*step)();
    int32_t status, duration;
  } steps[] = {
      {"playing", [] {}, QMO_AUDIO_PLAYING, 1000},
      {"paused", [] { qmoAudioPause(); }, QMO_AUDIO_PAUSED, 1000},
      {"another channel, never played", [] { qmoAudioSetInt(QMO_AUDIO_CHANNEL, 1); }, QMO_AUDIO_STOPPED, 0},
      {"back to the paused one", [] { qmoAudioSetInt(QMO_AUDIO_CHANNEL, 0); }, QMO_AUDIO_PAUSED, 1000},
      {"resumed", [] { qmoAudioResume(); }, QMO_AUDIO_PLAYING, 1000},
      {"stopped", [] { qmoAudioStop(); }, QMO_AUDIO_STOPPED, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.state);
    s.step();
    EXPECT_EQ(qmoAudioGetInt(QMO_AUDIO_STATUS), s.status);
    EXPECT_EQ(qmoAudioGetInt(QMO_AUDIO_DURATION), s.duration);
  }
}

// The application's suspend pauses a playing channel and its resume plays it on; allowed
// in the background, the channel plays through.
TEST_F(AudioTest, ASuspendPausesThePlayUntilTheResume) {
  const std::vector<uint8_t> wav = makeWav(ramp(kRate), kRate);
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 0), QMO_SUCCESS);
  play(100);
  qmoAudioSuspend();
  EXPECT_EQ(qmoAudioGetInt(1), QMO_AUDIO_PAUSED);
  qmoAudioDoResume();
  EXPECT_EQ(qmoAudioGetInt(1), QMO_AUDIO_PLAYING);
  config_->set("AudioAllowBackground", "1");
  qmoAudioSuspend();
  EXPECT_EQ(qmoAudioGetInt(1), QMO_AUDIO_PLAYING);
  qmoAudioDoResume();
  EXPECT_EQ(qmoAudioGetInt(1), QMO_AUDIO_PLAYING);
  EXPECT_TRUE(stops_.empty() || stops_ == std::vector<int32_t>{0});
}

// AudioAllowBackground is a switch: a value whose low byte is 0, or one that is no
// number, lets a suspend pause the play, any other lets it play through.
TEST_F(AudioTest, EachBackgroundValueDecidesWhetherASuspendPauses) {
  const std::vector<uint8_t> wav = makeWav(ramp(kRate), kRate);
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 0), QMO_SUCCESS);
  play(100);
  std::vector<SwitchValue> cases(std::begin(kSwitchValues), std::end(kSwitchValues));
  cases.push_back({"yes", false, false});
  for (const SwitchValue& c : cases) {
    SCOPED_TRACE(c.text);
    config_->set("AudioAllowBackground", c.text);
    qmoAudioSuspend();
    EXPECT_EQ(qmoAudioGetInt(1), c.on ? QMO_AUDIO_PLAYING : QMO_AUDIO_PAUSED);
    qmoAudioDoResume();
    EXPECT_EQ(qmoAudioGetInt(1), QMO_AUDIO_PLAYING);
  }
}

// A trip to the background: the resign, then the suspend. The player plays on there
// only when the bundle lists background audio and AudioAllowBackground is on; without
// the list the resign holds it whatever the setting. Each value of the setting, with the
// list and without; once active again it plays in every case.
TEST_F(AudioTest, ThePlayerGoesOnInTheBackgroundOnlyWithTheListAndTheSetting) {
  static std::atomic<bool> listed{false};
  static const qmoSoundShell shell = {[]() noexcept { return listed.load(); }, nullptr};
  qmoSoundSetShell_platform(&shell);
  const std::vector<uint8_t> wav = makeWav(ramp(kRate), kRate);
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 0), QMO_SUCCESS);
  play(100);
  for (const bool list : {false, true}) {
    for (const SwitchValue& c : kSwitchValues) {
      SCOPED_TRACE(std::string(c.text) + (list ? ", listed" : ", not listed"));
      listed.store(list);
      config_->set("AudioAllowBackground", c.text);
      PauseSoundAndAudio(0);
      qmoAudioSuspend();
      played_.clear();
      play(200);
      EXPECT_EQ(!played_.empty(), list && c.on);
      ResumeSoundAndAudio(0);
      qmoAudioDoResume();
      played_.clear();
      play(200);
      EXPECT_FALSE(played_.empty());
    }
  }
  qmoSoundSetShell_platform(nullptr);
}

TEST_F(AudioTest, ASeekPastTheEndPlaysFromTheEnd) {
  const std::vector<int16_t> samples = ramp(kRate);
  const std::vector<uint8_t> wav = makeWav(samples, kRate);
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_SUCCESS);
  play(100);
  ASSERT_EQ(qmoAudioSetInt(2, 600), QMO_SUCCESS);
  EXPECT_EQ(qmoAudioGetInt(2), 600);
  played_.clear();
  play(200);
  ASSERT_FALSE(played_.empty());
  EXPECT_EQ(played_[0], samples[kRate * 600 / 1000]);
  ASSERT_EQ(qmoAudioSetInt(2, 5000), QMO_SUCCESS);
  played_.clear();
  playToStop(1000);
  EXPECT_TRUE(played_.empty());
  EXPECT_EQ(stops_, (std::vector<int32_t>{0, 0}));  // the play's stop of the idle channel, the end
}

TEST_F(AudioTest, TwoChannelsResumeAtTheirOwnPlacesAfterAnInterruption) {
  const std::vector<int16_t> first = ramp(kRate * 2, 3);
  const std::vector<int16_t> second = ramp(kRate * 2, 11);
  const std::vector<uint8_t> a = makeWav(first, kRate), b = makeWav(second, kRate);
  ASSERT_EQ(qmoAudioSetInt(4, 0), QMO_SUCCESS);
  ASSERT_EQ(qmoAudioPlayFromBuffer(a.data(), uint32_t(a.size()), 1), QMO_SUCCESS);
  play(300);
  ASSERT_EQ(qmoAudioSetInt(4, 1), QMO_SUCCESS);
  ASSERT_EQ(qmoAudioPlayFromBuffer(b.data(), uint32_t(b.size()), 1), QMO_SUCCESS);
  play(200);
  qmoAudioSetInt(4, 0);
  const int32_t at0 = qmoAudioGetInt(2);
  qmoAudioSetInt(4, 1);
  const int32_t at1 = qmoAudioGetInt(2);
  EXPECT_GT(at0, at1);
  qmoAudioBeginInterrupt();
  played_.clear();
  play(500);
  EXPECT_TRUE(played_.empty());
  qmoAudioSetInt(4, 0);
  EXPECT_EQ(qmoAudioGetInt(2), at0);
  qmoAudioSetInt(4, 1);
  EXPECT_EQ(qmoAudioGetInt(2), at1);
  qmoAudioEndInterrupt();
  // Each channel's first buffer after the interruption starts at its own place.
  const auto startsAt = [&](const std::vector<int16_t>& s, int32_t ms) {
    const size_t from = size_t(kRate) * size_t(ms) / 1000;
    return std::search(played_.begin(), played_.end(), s.begin() + ptrdiff_t(from),
                       s.begin() + ptrdiff_t(from + 64)) != played_.end();
  };
  play(400);
  EXPECT_TRUE(startsAt(first, at0));
  EXPECT_TRUE(startsAt(second, at1));
  EXPECT_EQ(stops_, (std::vector<int32_t>{0, 1})) << "only the plays' stops of their idle channels";
}

// Every call that acts on a channel acts on the current one: with channel 0 playing at
// volume 100 and channel 5 current, each call reads or changes channel 5 only, and a
// stop event it raises names channel 5.
TEST_F(AudioTest, EveryChannelCallAddressesTheCurrentChannelOnly) {
  static const std::vector<uint8_t> wav = makeWav(ramp(kRate), kRate);  // 1000 ms
  static std::string path;
  path = writeFile("current.wav", wav);
  const auto playOn5 = [] { ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 0), QMO_SUCCESS); };
  const struct {
    const char* call;
    std::function<void()> before;  // on channel 5
    std::function<int64_t()> run;
    int64_t result;
    int32_t status;  // channel 5's afterwards
    size_t stops;    // events naming channel 5
  } cases[] = {
      {"Play", [] {}, [] { return int64_t(qmoAudioPlay(path.c_str(), 0)); }, 0, QMO_AUDIO_PLAYING, 1},
      {"PlayFromBuffer", [] {}, [] { return int64_t(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 0)); },
       0, QMO_AUDIO_PLAYING, 1},
      {"Stop", playOn5, [] { qmoAudioStop(); return int64_t(0); }, 0, QMO_AUDIO_STOPPED, 1},
      {"Pause", playOn5, [] { return int64_t(qmoAudioPause()); }, 0, QMO_AUDIO_PAUSED, 0},
      {"Resume", [&] { playOn5(); qmoAudioPause(); }, [] { return int64_t(qmoAudioResume()); }, 0,
       QMO_AUDIO_PLAYING, 0},
      {"IsPlaying", [] {}, [] { return int64_t(qmoAudioIsPlaying()); }, 0, QMO_AUDIO_STOPPED, 0},
      {"IsPlaying of a playing 5", playOn5, [] { return int64_t(qmoAudioIsPlaying()); }, 1, QMO_AUDIO_PLAYING, 0},
      {"GetInt(STATUS)", [] {}, [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_STATUS)); }, QMO_AUDIO_STOPPED,
       QMO_AUDIO_STOPPED, 0},
      {"GetInt(DURATION)", [] {}, [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_DURATION)); }, 0, QMO_AUDIO_STOPPED,
       0},
      {"GetInt(POSITION)", [] {}, [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_POSITION)); }, 0, QMO_AUDIO_STOPPED,
       0},
      {"GetInt(VOLUME)", [] {}, [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_VOLUME)); }, 256, QMO_AUDIO_STOPPED, 0},
      {"SetInt(VOLUME, 7)", [] {},
       [] { return qmoAudioSetInt(QMO_AUDIO_VOLUME, 7) == QMO_SUCCESS ? int64_t(qmoAudioGetInt(QMO_AUDIO_VOLUME)) : -1; },
       7, QMO_AUDIO_STOPPED, 0},
      {"SetInt(POSITION, 300)", playOn5,
       [] {
         return qmoAudioSetInt(QMO_AUDIO_POSITION, 300) == QMO_SUCCESS ? int64_t(qmoAudioGetInt(QMO_AUDIO_POSITION))
                                                                       : -1;
       },
       300, QMO_AUDIO_PLAYING, 0},
  };
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 0), QMO_SUCCESS);
  ASSERT_EQ(qmoAudioSetInt(QMO_AUDIO_VOLUME, 100), QMO_SUCCESS);
  play(200);
  const int32_t at0 = qmoAudioGetInt(QMO_AUDIO_POSITION);
  ASSERT_GT(at0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    ASSERT_EQ(qmoAudioSetInt(QMO_AUDIO_CHANNEL, 5), QMO_SUCCESS);
    c.before();
    stops_.clear();
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(qmoAudioGetInt(QMO_AUDIO_STATUS), c.status);
    EXPECT_EQ(stops_, std::vector<int32_t>(c.stops, 5));
    qmoAudioStop();
    qmoAudioSetInt(QMO_AUDIO_VOLUME, 256);
    // Channel 0 as it was.
    ASSERT_EQ(qmoAudioSetInt(QMO_AUDIO_CHANNEL, 0), QMO_SUCCESS);
    EXPECT_EQ(qmoAudioGetInt(QMO_AUDIO_STATUS), QMO_AUDIO_PLAYING);
    EXPECT_EQ(qmoAudioGetInt(QMO_AUDIO_VOLUME), 100);
    EXPECT_EQ(qmoAudioGetInt(QMO_AUDIO_POSITION), at0);
    EXPECT_EQ(qmoAudioGetInt(QMO_AUDIO_DURATION), 1000);
    EXPECT_EQ(qmoAudioIsPlaying(), 1);
  }
}

// ---- Failures and their codes -------------------------------------------------------

TEST_F(AudioTest, BadPlaysFailWithTheirCodes) {
  static std::string folder;
  folder = "raw://" + testing::TempDir();
  std::vector<uint8_t> id3(32, 0);
  std::memcpy(id3.data(), "ID3", 3);
  std::vector<uint8_t> ogg(64, 0);
  std::memcpy(ogg.data(), "OggS", 4);
  struct Case {
    const char* what;
    qmoResult (*play)(const std::vector<uint8_t>&);
    const std::vector<uint8_t>* data;
    int32_t error;
  } cases[] = {
      {"31 bytes", [](const std::vector<uint8_t>& d) { return qmoAudioPlayFromBuffer(d.data(), 31, 1); }, &id3,
       QMO_ERR_PARAM},
      // 32 bytes pass the size check: what they hold decides.
      {"32 bytes", [](const std::vector<uint8_t>& d) { return qmoAudioPlayFromBuffer(d.data(), 32, 1); }, &ogg,
       QMO_AUDIO_ERR_FORMAT},
      {"null", [](const std::vector<uint8_t>&) { return qmoAudioPlayFromBuffer(nullptr, 100, 1); }, &id3, QMO_ERR_PARAM},
      {"not recognised", [](const std::vector<uint8_t>& d) { return qmoAudioPlayFromBuffer(d.data(), 64, 1); }, &ogg,
       QMO_AUDIO_ERR_FORMAT},
      {"streaming", [](const std::vector<uint8_t>&) { return qmoAudioPlay("http://host/a.mp3", 1); }, &id3,
       QMO_AUDIO_ERR_STREAMING},
      {"streaming over https", [](const std::vector<uint8_t>&) { return qmoAudioPlay("https://host/a.mp3", 1); },
       &id3, QMO_AUDIO_ERR_STREAMING},
      {"null path", [](const std::vector<uint8_t>&) { return qmoAudioPlay(nullptr, 1); }, &id3, QMO_ERR_PARAM},
      {"no file", [](const std::vector<uint8_t>&) { return qmoAudioPlay("raw:///nonexistent/quillon.mp3", 1); }, &id3,
       QMO_ERR_SYSTEM},
      // The file layer finds no host file for it: the play fails with no code.
      {"no file on ram://", [](const std::vector<uint8_t>&) { return qmoAudioPlay("ram://nonexistent-quillon.mp3", 1); },
       &id3, QMO_ERR_NONE},
      // A folder opens, but no byte of it can be read: no format the player knows.
      {"a folder", [](const std::vector<uint8_t>&) { return qmoAudioPlay(folder.c_str(), 1); }, &id3,
       QMO_AUDIO_ERR_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stops_.clear();
    EXPECT_EQ(c.play(*c.data), QMO_FAILURE);
    EXPECT_EQ(qmoAudioGetError(), c.error);
    // A play stops the current channel before it looks at what it was given.
    EXPECT_EQ(stops_, std::vector<int32_t>{0});
  }
}

TEST_F(AudioTest, AnUnknownPropertyOrCodecAndAModuleThatIsOffSaySo) {
  EXPECT_EQ(qmoAudioSetInt(99, 0), QMO_FAILURE);
  EXPECT_EQ(qmoAudioGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoAudioIsCodecSupported(9), 0);
  EXPECT_EQ(qmoAudioGetError(), QMO_ERR_PARAM);
  qmoAudioUnRegister(QMO_AUDIO_CALLBACK_STOPPED, &onStop);
  qmoDeviceTerminate(QMO_MODULE_AUDIO);
  const std::vector<uint8_t> wav = makeWav(ramp(800), 8000);
  EXPECT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_FAILURE);
  EXPECT_EQ(qmoAudioGetError(), QMO_ERR_NOT_INITIALISED);
  EXPECT_EQ(qmoAudioGetInt(QMO_AUDIO_AVAILABLE), 0);
}

// Each codec's own setting, when there is one, decides the answer over the system's:
// set to the opposite of what the system says, it turns the answer round, and "0" and
// "1" give 0 and 1 for every codec. QMO_AUDIO_CODEC_NONE has no setting.
TEST_F(AudioTest, EachCodecsSettingOverridesTheSystemsAnswer) {
  const struct {
    int32_t codec;
    const char* key;
    uint8_t system;
  } cases[] = {
      {QMO_AUDIO_CODEC_MIDI, "WinMobAudioSupportMIDI", 0}, {QMO_AUDIO_CODEC_MP3, "WinMobAudioSupportMP3", 1},
      {QMO_AUDIO_CODEC_AAC, "WinMobAudioSupportAAC", 1},   {QMO_AUDIO_CODEC_AACPLUS, "WinMobAudioSupportAACPLUS", 0},
      {QMO_AUDIO_CODEC_QCP, "WinMobAudioSupportQCP", 0},   {QMO_AUDIO_CODEC_PCM, "WinMobAudioSupportPCM", 1},
      {QMO_AUDIO_CODEC_SPF, "WinMobAudioSupportSPF", 0},   {QMO_AUDIO_CODEC_AMR, "WinMobAudioSupportAMR", 0},
  };
  EXPECT_EQ(qmoAudioIsCodecSupported(QMO_AUDIO_CODEC_NONE), 0);
  for (const auto& c : cases) EXPECT_EQ(qmoAudioIsCodecSupported(c.codec), c.system) << c.key << " unset";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    config_->set(c.key, c.system != 0 ? "0" : "1");
    EXPECT_EQ(qmoAudioIsCodecSupported(c.codec), c.system != 0 ? 0 : 1) << "the setting turns the answer round";
    for (const auto& other : cases) {
      if (other.codec > c.codec) {
        EXPECT_EQ(qmoAudioIsCodecSupported(other.codec), other.system) << other.key;
      }
    }
    config_->set(c.key, c.system != 0 ? "1" : "0");
    EXPECT_EQ(qmoAudioIsCodecSupported(c.codec), c.system);
    EXPECT_EQ(qmoAudioGetError(), 0);
  }
  // Each value is taken as a whole number: 1 when it is not 0; a value that is no number
  // leaves the system's answer.
  for (const auto& c : cases) {
    for (const SwitchValue& v : kSwitchValues) {
      SCOPED_TRACE(std::string(c.key) + "=" + v.text);
      config_->set(c.key, v.text);
      EXPECT_EQ(qmoAudioIsCodecSupported(c.codec), v.nonZero ? 1 : 0);
    }
    config_->set(c.key, "yes");
    EXPECT_EQ(qmoAudioIsCodecSupported(c.codec), c.system) << c.key;
  }
  // The answer decides the play: a WAV is refused once its setting says no.
  const std::vector<uint8_t> wav = makeWav(ramp(800), 8000);
  config_->set("WinMobAudioSupportPCM", "0");
  EXPECT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_FAILURE);
  EXPECT_EQ(qmoAudioGetError(), QMO_AUDIO_ERR_FORMAT);
  config_->set("WinMobAudioSupportPCM", "1");
  EXPECT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_SUCCESS);
}

// Every property of audio_numbers.h read with nothing played, and set: only the volume
// (brought into 0-256), the position and the current channel (within 0 to count - 1,
// others refused) take a value.
TEST_F(AudioTest, EveryPropertyAnswersAsItsCommentSays) {
  expectEntryAnswers(
      {
          {"GetInt(VOLUME)", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_VOLUME)); }, 256, 0},
          {"GetInt(STATUS)", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_STATUS)); }, QMO_AUDIO_STOPPED, 0},
          {"GetInt(POSITION)", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_POSITION)); }, 0, 0},
          {"GetInt(DEFAULT_VOLUME)", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_DEFAULT_VOLUME)); }, 256, 0},
          {"GetInt(CHANNEL)", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_CHANNEL)); }, 0, 0},
          {"GetInt(CHANNEL_COUNT)", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_CHANNEL_COUNT)); }, 16, 0},
          {"GetInt(AVAILABLE)", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_AVAILABLE)); }, 1, 0},
          {"GetInt(PROPERTY_7)", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_PROPERTY_7)); }, 0, 0},
          {"GetInt(DURATION)", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_DURATION)); }, 0, 0},
          {"GetInt(STREAMING)", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_STREAMING)); }, 0, 0},
          {"GetInt(10)", [] { return int64_t(qmoAudioGetInt(10)); }, -1, QMO_ERR_PARAM},
          // Nothing plays: nothing to pause, nothing paused.
          {"Pause of a stopped channel", [] { return int64_t(qmoAudioPause()); }, 1, QMO_AUDIO_ERR_STATE},
          {"Resume of a stopped channel", [] { return int64_t(qmoAudioResume()); }, 1, QMO_AUDIO_ERR_STATE},
          {"SetInt(CHANNEL, 15)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_CHANNEL, 15)); }, 0, 0},
          {"GetInt(CHANNEL) after it", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_CHANNEL)); }, 15, 0},
          {"SetInt(CHANNEL, 16)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_CHANNEL, 16)); }, 1, QMO_ERR_PARAM},
          {"SetInt(CHANNEL, -1)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_CHANNEL, -1)); }, 1, QMO_ERR_PARAM},
          {"GetInt(CHANNEL) after the refusals", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_CHANNEL)); }, 15, 0},
          {"SetInt(CHANNEL, INT32_MIN)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_CHANNEL, INT32_MIN)); }, 1,
           QMO_ERR_PARAM},
          {"SetInt(CHANNEL, INT32_MAX)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_CHANNEL, INT32_MAX)); }, 1,
           QMO_ERR_PARAM},
          {"GetInt(CHANNEL) after all refusals", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_CHANNEL)); }, 15, 0},
          {"SetInt(CHANNEL, 0)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_CHANNEL, 0)); }, 0, 0},
          // The volume at and past both ends of 0-256: a value outside is brought to the nearer end.
          {"SetInt(VOLUME, 257)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_VOLUME, 257)); }, 0, 0},
          {"GetInt(VOLUME) after 257", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_VOLUME)); }, 256, 0},
          {"SetInt(VOLUME, 0)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_VOLUME, 0)); }, 0, 0},
          {"GetInt(VOLUME) after 0", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_VOLUME)); }, 0, 0},
          {"SetInt(VOLUME, INT32_MAX)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_VOLUME, INT32_MAX)); }, 0, 0},
          {"GetInt(VOLUME) after INT32_MAX", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_VOLUME)); }, 256, 0},
          {"SetInt(VOLUME, -1)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_VOLUME, -1)); }, 0, 0},
          {"GetInt(VOLUME) after -1", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_VOLUME)); }, 0, 0},
          {"SetInt(VOLUME, 256)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_VOLUME, 256)); }, 0, 0},
          {"GetInt(VOLUME) after 256", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_VOLUME)); }, 256, 0},
          {"SetInt(VOLUME, INT32_MIN)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_VOLUME, INT32_MIN)); }, 0, 0},
          {"GetInt(VOLUME) after INT32_MIN", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_VOLUME)); }, 0, 0},
          {"SetInt(VOLUME, 1)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_VOLUME, 1)); }, 0, 0},
          {"GetInt(VOLUME) after 1", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_VOLUME)); }, 1, 0},
          {"SetInt(STATUS)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_STATUS, 1)); }, 1, QMO_ERR_PARAM},
          {"SetInt(DEFAULT_VOLUME)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_DEFAULT_VOLUME, 9)); }, 1,
           QMO_ERR_PARAM},
          {"SetInt(CHANNEL_COUNT)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_CHANNEL_COUNT, 4)); }, 1,
           QMO_ERR_PARAM},
          {"SetInt(AVAILABLE)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_AVAILABLE, 0)); }, 1, QMO_ERR_PARAM},
          {"SetInt(PROPERTY_7)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_PROPERTY_7, 1)); }, 1, QMO_ERR_PARAM},
          {"SetInt(DURATION)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_DURATION, 1)); }, 1, QMO_ERR_PARAM},
          {"SetInt(STREAMING)", [] { return int64_t(qmoAudioSetInt(QMO_AUDIO_STREAMING, 1)); }, 1, QMO_ERR_PARAM},
          {"GetInt(DEFAULT_VOLUME) after the sets", [] { return int64_t(qmoAudioGetInt(QMO_AUDIO_DEFAULT_VOLUME)); },
           256, 0},
      },
      &qmoAudioGetError);
}

// AudioVolDefault is taken as configured: each channel's volume starts at it, even
// outside 0-256, and a set is clamped to 0-256.
TEST_F(AudioTest, TheDefaultVolumeSettingStartsEveryChannelUnclamped) {
  const struct {
    const char* setting;
    int32_t start;
  } cases[] = {{nullptr, 256}, {"100", 100}, {"1000", 1000}, {"-5", -5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting != nullptr ? c.setting : "unset");
    qmoAudioUnRegister(QMO_AUDIO_CALLBACK_STOPPED, &onStop);
    qmoDeviceTerminate(QMO_MODULE_AUDIO);
    if (c.setting != nullptr) config_->set("AudioVolDefault", c.setting);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_AUDIO), QMO_SUCCESS);
    ASSERT_EQ(qmoAudioRegister(QMO_AUDIO_CALLBACK_STOPPED, &onStop, this), QMO_SUCCESS);
    EXPECT_EQ(qmoAudioGetInt(QMO_AUDIO_DEFAULT_VOLUME), c.start);
    for (int32_t channel : {0, 15}) {
      ASSERT_EQ(qmoAudioSetInt(QMO_AUDIO_CHANNEL, channel), QMO_SUCCESS);
      EXPECT_EQ(qmoAudioGetInt(QMO_AUDIO_VOLUME), c.start) << channel;
    }
    EXPECT_EQ(qmoAudioSetInt(QMO_AUDIO_VOLUME, 1000), QMO_SUCCESS);
    EXPECT_EQ(qmoAudioGetInt(QMO_AUDIO_VOLUME), 256);
    EXPECT_EQ(qmoAudioSetInt(QMO_AUDIO_VOLUME, -5), QMO_SUCCESS);
    EXPECT_EQ(qmoAudioGetInt(QMO_AUDIO_VOLUME), 0);
    EXPECT_EQ(qmoAudioGetError(), 0);
  }
}

// Every entry of audio.h while the module is off: the code each leaves.
TEST_F(AudioTest, EveryEntryWhileTheModuleIsOff) {
  static const std::vector<uint8_t> wav = makeWav(ramp(800), 8000);
  qmoAudioUnRegister(QMO_AUDIO_CALLBACK_STOPPED, &onStop);
  qmoDeviceTerminate(QMO_MODULE_AUDIO);
  expectEntryAnswers(
      {
          {"Play", [] { return int32_t(qmoAudioPlay("raw:///none.wav", 1)); }, 1, QMO_ERR_NOT_INITIALISED},
          {"PlayFromBuffer", [] { return int32_t(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1)); }, 1,
           QMO_ERR_NOT_INITIALISED},
          {"Stop", [] { qmoAudioStop(); return 0; }, 0, QMO_ERR_NOT_INITIALISED},
          {"Pause", [] { return int32_t(qmoAudioPause()); }, 1, QMO_ERR_NOT_INITIALISED},
          {"Resume", [] { return int32_t(qmoAudioResume()); }, 1, QMO_ERR_NOT_INITIALISED},
          {"IsPlaying", [] { return int32_t(qmoAudioIsPlaying()); }, 0, QMO_ERR_NOT_INITIALISED},
          {"IsCodecSupported", [] { return int32_t(qmoAudioIsCodecSupported(QMO_AUDIO_CODEC_MP3)); }, 0, 0},
          // A codec or property not known: the module being off is what counts.
          {"IsCodecSupported(99)", [] { return int32_t(qmoAudioIsCodecSupported(99)); }, 0, 0},
          {"IsCodecSupported(-1)", [] { return int32_t(qmoAudioIsCodecSupported(-1)); }, 0, 0},
          {"GetInt(99)", [] { return qmoAudioGetInt(99); }, 0, QMO_ERR_NOT_INITIALISED},
          {"GetInt(-1)", [] { return qmoAudioGetInt(-1); }, 0, QMO_ERR_NOT_INITIALISED},
          {"SetInt(AVAILABLE)", [] { return int32_t(qmoAudioSetInt(QMO_AUDIO_AVAILABLE, 1)); }, 1,
           QMO_ERR_NOT_INITIALISED},
          {"Play(NULL)", [] { return int32_t(qmoAudioPlay(nullptr, 1)); }, 1, QMO_ERR_NOT_INITIALISED},
          {"PlayFromBuffer(NULL, 0)", [] { return int32_t(qmoAudioPlayFromBuffer(nullptr, 0, 1)); }, 1,
           QMO_ERR_NOT_INITIALISED},
          {"SetInt(99)", [] { return int32_t(qmoAudioSetInt(99, 1)); }, 1, QMO_ERR_NOT_INITIALISED},
          {"Register(3)", [] { return int32_t(qmoAudioRegister(3, &onStop, nullptr)); }, 1, QMO_ERR_PARAM},
          {"GetInt(VOLUME)", [] { return qmoAudioGetInt(QMO_AUDIO_VOLUME); }, 0, QMO_ERR_NOT_INITIALISED},
          {"GetInt(AVAILABLE)", [] { return qmoAudioGetInt(QMO_AUDIO_AVAILABLE); }, 0, 0},
          {"SetInt(VOLUME)", [] { return int32_t(qmoAudioSetInt(QMO_AUDIO_VOLUME, 5)); }, 1, QMO_ERR_NOT_INITIALISED},
          {"Register", [] { return int32_t(qmoAudioRegister(QMO_AUDIO_CALLBACK_STOPPED, &onStop, nullptr)); }, 0, 0},
          {"UnRegister", [] { return int32_t(qmoAudioUnRegister(QMO_AUDIO_CALLBACK_STOPPED, &onStop)); }, 0, 0},
      },
      &qmoAudioGetError);
  // Every property, every codec and the numbers beside them.
  for (int32_t property = -1; property <= QMO_AUDIO_STREAMING + 1; ++property) {
    SCOPED_TRACE(::testing::Message() << "property " << property);
    qmoAudioGetError();
    EXPECT_EQ(qmoAudioGetInt(property), 0);
    EXPECT_EQ(qmoAudioGetError(), property == QMO_AUDIO_AVAILABLE ? 0 : int32_t(QMO_ERR_NOT_INITIALISED));
    EXPECT_EQ(qmoAudioSetInt(property, 1), QMO_FAILURE);
    EXPECT_EQ(qmoAudioGetError(), QMO_ERR_NOT_INITIALISED);
  }
  for (int32_t codec = QMO_AUDIO_CODEC_NONE - 1; codec <= QMO_AUDIO_CODEC_AMR + 1; ++codec) {
    SCOPED_TRACE(::testing::Message() << "codec " << codec);
    qmoAudioGetError();
    EXPECT_EQ(qmoAudioIsCodecSupported(codec), 0);
    EXPECT_EQ(qmoAudioGetError(), 0);
  }
}

// The registrations answer alike while the module runs and while it is off.
TEST_F(AudioTest, TheRegistrationsAnswerAlikeOnAndOff) {
  expectRegistrationAnswers(&qmoAudioRegister, &qmoAudioUnRegister, QMO_AUDIO_CALLBACK_STOPPED, 3, &qmoAudioGetError,
                            [] { qmoDeviceTerminate(QMO_MODULE_AUDIO); });
}

// Callback ids 0 to 2 are taken and anything above refused; a negative id is taken too
// (no event comes to it), and a removal with id -1 removes every function this thread
// registered for the module, whatever fn names, answering 0 even when there was none.
TEST_F(AudioTest, RegistrationIdsAtTheirEdges) {
  expectRegistrationIdEdges(&qmoAudioRegister, &qmoAudioUnRegister, 2, &qmoAudioGetError);
  // The fixture's stop callback went with the rest: a stop reaches nobody.
  qmoAudioStop();
  EXPECT_TRUE(stops_.empty());
}

TEST_F(AudioTest, APlayFromAStopCallbackDuringAnotherPlayIsRefused) {
  const std::vector<uint8_t> wav = makeWav(ramp(kRate), kRate);
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_SUCCESS);
  static qmoResult inner;
  static const std::vector<uint8_t>* data;
  data = &wav;
  inner = QMO_SUCCESS;
  auto again = [](void*, void*) -> int32_t {
    inner = qmoAudioPlayFromBuffer(data->data(), uint32_t(data->size()), 1);
    return 0;
  };
  ASSERT_EQ(qmoAudioRegister(QMO_AUDIO_CALLBACK_STOPPED, again, nullptr), QMO_SUCCESS);
  // The new play stops the playing channel: its stop event comes inside the play.
  ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1), QMO_SUCCESS);
  EXPECT_EQ(inner, QMO_FAILURE);
  EXPECT_EQ(qmoAudioGetError(), QMO_AUDIO_ERR_STATE);  // the refused inner play
  qmoAudioUnRegister(QMO_AUDIO_CALLBACK_STOPPED, again);
}

// While the module runs, every stop raises one stop event, an idle channel's too, and
// every play first stops its channel; a play refused inside a stop callback stops
// nothing; with the module off, neither a stop nor a play raises one.
TEST_F(AudioTest, StopEventsOfEachStopAndPlayWhileTheModuleRunsOnly) {
  static const std::vector<uint8_t> wav = makeWav(ramp(kRate), kRate);
  static qmoResult inner;
  auto playInside = [](void*, void*) -> int32_t {
    inner = qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1);
    return 0;
  };
  struct Case {
    const char* what;
    std::function<void()> run;
    size_t stops;
  } cases[] = {
      {"stop of an idle channel", [] { qmoAudioStop(); }, 1},
      {"stop of a playing channel",
       [] {
         qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 0);
         qmoAudioStop();
       },
       2},
      {"play on an idle channel", [] { qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1); }, 1},
      {"play that fails", [] { qmoAudioPlay(nullptr, 1); }, 1},
      {"play over a play, another refused inside its stop callback",
       [&] {
         qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 0);
         qmoAudioRegister(QMO_AUDIO_CALLBACK_STOPPED, playInside, nullptr);
         inner = QMO_SUCCESS;
         qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 0);
         qmoAudioUnRegister(QMO_AUDIO_CALLBACK_STOPPED, playInside);
         EXPECT_EQ(inner, QMO_FAILURE);
       },
       2},
      {"module off: stop", [] { qmoAudioStop(); }, 0},
      {"module off: play", [] { qmoAudioPlay("raw:///none.wav", 1); }, 0},
      {"module off: play from a buffer", [] { qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 1); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::strncmp(c.what, "module off", 10) == 0 && qmoDeviceIsInitialised(QMO_MODULE_AUDIO))
      qmoDeviceTerminate(QMO_MODULE_AUDIO);
    qmoAudioStop();
    stops_.clear();
    c.run();
    EXPECT_EQ(stops_.size(), c.stops);
  }
}


// The same walked over every call of the audio module that stops the channel inside
// the call: a play refuses the inner play; qmoAudioStop lets it start, and the channel
// plays when the stop returns.
TEST_F(AudioTest, APlayFromAStopCallbackIsRefusedInsideAPlayOnly) {
  static const std::vector<uint8_t>* data;
  static bool armed;
  static qmoResult inner;
  static int32_t innerError;
  const std::vector<uint8_t> wav = makeWav(ramp(kRate), kRate);
  data = &wav;
  const std::string path = writeFile("inside.wav", wav);
  struct Case {
    const char* call;
    std::function<void()> run;
    qmoResult inner;
    int32_t innerError;
  } cases[] = {
      {"qmoAudioStop", [] { qmoAudioStop(); }, QMO_SUCCESS, 0},
      {"qmoAudioPlay", [&] { EXPECT_EQ(qmoAudioPlay(path.c_str(), 0), QMO_SUCCESS); }, QMO_FAILURE,
       QMO_AUDIO_ERR_STATE},
      {"qmoAudioPlayFromBuffer",
       [&] { EXPECT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 0), QMO_SUCCESS); }, QMO_FAILURE,
       QMO_AUDIO_ERR_STATE},
  };
  auto again = [](void*, void*) -> int32_t {
    if (!armed) return 0;
    armed = false;
    qmoAudioGetError();
    inner = qmoAudioPlayFromBuffer(data->data(), uint32_t(data->size()), 0);
    innerError = qmoAudioGetError();
    return 0;
  };
  ASSERT_EQ(qmoAudioRegister(QMO_AUDIO_CALLBACK_STOPPED, again, nullptr), QMO_SUCCESS);
  for (const Case& c : cases) {
    ASSERT_EQ(qmoAudioPlayFromBuffer(wav.data(), uint32_t(wav.size()), 0), QMO_SUCCESS) << c.call;
    play(20);
    inner = QMO_SUCCESS, innerError = -1, armed = true;
    c.run();
    EXPECT_FALSE(armed) << c.call << ": the stop callback ran inside the call";
    EXPECT_EQ(inner, c.inner) << c.call;
    EXPECT_EQ(innerError, c.innerError) << c.call;
    play(20);
    EXPECT_EQ(qmoAudioIsPlaying(), 1) << c.call;
    armed = false;
    qmoAudioStop();
  }
  qmoAudioUnRegister(QMO_AUDIO_CALLBACK_STOPPED, again);
}

// audio_numbers.h: no first bytes tell AACPLUS. Walked over every value of the first
// three bytes (the others 0); the tags that need more bytes are in the table above.
TEST(AudioFormat, NoFirstBytesTellAACPlus) {
  std::vector<uint8_t> bytes(32, 0);
  uint32_t told = 0;
  for (uint32_t head = 0; head < (1u << 24); ++head) {
    bytes[0] = uint8_t(head >> 16), bytes[1] = uint8_t(head >> 8), bytes[2] = uint8_t(head);
    told += qmoAudioDetermineFileFormat(bytes.data(), 32) == QMO_AUDIO_CODEC_AACPLUS;
  }
  EXPECT_EQ(told, 0u);
}

// audio.h: a play of a runtime path plays n times for a repeat n above 0 and until
// stopped for 0 or below, and first stops what the current channel played.
TEST_F(AudioTest, APathPlayRepeatsAsItsCountSaysAndStopsWhatTheChannelPlayed) {
  const std::vector<int16_t> samples = ramp(kRate / 10);
  const std::string path = writeFile("repeat.wav", makeWav(samples, kRate));
  for (const int32_t times : {1, 2, 3}) {
    SCOPED_TRACE(times);
    played_.clear();
    stops_.clear();
    ASSERT_EQ(qmoAudioPlay(path.c_str(), times), QMO_SUCCESS) << qmoAudioGetError();
    playToStop(3000);
    play(300);
    std::vector<int16_t> expected;
    for (int32_t i = 0; i < times; ++i) expected.insert(expected.end(), samples.begin(), samples.end());
    EXPECT_EQ(played_, expected);
    EXPECT_EQ(stops_, (std::vector<int32_t>{0, 0}));  // the idle channel's stop, then the end
  }
  for (const int32_t forever : {0, -1, -3, INT32_MIN}) {
    SCOPED_TRACE(forever);
    played_.clear();
    stops_.clear();
    ASSERT_EQ(qmoAudioPlay(path.c_str(), forever), QMO_SUCCESS) << qmoAudioGetError();
    play(2000);
    EXPECT_EQ(stops_.size(), 1u);
    EXPECT_GT(played_.size(), samples.size() * 10);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), played_.begin() + ptrdiff_t(samples.size() * 5)));
    qmoAudioStop();
    EXPECT_EQ(stops_, (std::vector<int32_t>{0, 0}));
  }
  // A play over a playing channel stops it inside the call; then only the new file plays.
  const std::vector<int16_t> other = ramp(kRate / 10, 3);
  const std::string otherPath = writeFile("other.wav", makeWav(other, kRate));
  ASSERT_EQ(qmoAudioPlay(path.c_str(), 0), QMO_SUCCESS);
  play(300);
  stops_.clear();
  ASSERT_EQ(qmoAudioPlay(otherPath.c_str(), 1), QMO_SUCCESS) << qmoAudioGetError();
  EXPECT_EQ(stops_, std::vector<int32_t>{0}) << "the looping play stopped inside the call";
  played_.clear();
  playToStop(3000);
  play(300);
  EXPECT_EQ(played_, other);
  EXPECT_EQ(stops_, (std::vector<int32_t>{0, 0}));
}

}  // namespace
}  // namespace quillon::test
