// The output under the mixer, the audio session, pause and resume, and background audio.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <latch>
#include <semaphore>
#include <string>
#include <thread>

#include "core/seam/seams.h"
#include "tests/sound/sound_fixture.h"
#include "tests/support/ui_thread.h"
#include "tests/support/wait.h"

namespace quillon::test {
namespace {

namespace pf = quillon::platform;

std::atomic<bool> gBackground{false};
std::atomic<int> gAudioInterrupts{0};
std::atomic<int> gAudioResumes{0};
const qmoSoundShell kShell = {[]() noexcept { return gBackground.load(); }, nullptr};

class SoundOutput : public SoundTest {
 protected:
  void SetUp() override {
    gBackground.store(false);
    gAudioInterrupts.store(0);
    gAudioResumes.store(0);
    qmoSoundSetShell_platform(&kShell);
    SoundTest::SetUp();
  }
  SeamSwap<Seam<void()>, void (*)() noexcept> begin_{hook::qmoAudioBeginInterrupt,
                                                     []() noexcept { gAudioInterrupts.fetch_add(1); }};
  SeamSwap<Seam<void()>, void (*)() noexcept> end_{hook::qmoAudioEndInterrupt,
                                                   []() noexcept { gAudioResumes.fetch_add(1); }};
  const std::vector<int16_t> tone_ = std::vector<int16_t>(4410, 1000);
};

TEST_F(SoundOutput, TheSessionCategoryFollowsBackgroundMixAndRecording) {
  pf::AudioSession& session = pf::AudioSession::shared();
  struct Case {
    bool background, mix, recording, input;
    pf::AudioCategory category;
    uint32_t options;
    bool speaker;
  } cases[] = {
      {false, false, false, true, pf::AudioCategory::SoloAmbient, 0, false},
      {false, true, false, true, pf::AudioCategory::Ambient, 0, false},
      {true, false, false, true, pf::AudioCategory::Playback, 0, false},
      {true, true, false, true, pf::AudioCategory::Playback, pf::kAudioOptionMixWithOthers, false},
      {false, false, true, true, pf::AudioCategory::PlayAndRecord, 0, true},
      {false, true, true, true, pf::AudioCategory::PlayAndRecord, pf::kAudioOptionMixWithOthers, true},
      {false, false, true, false, pf::AudioCategory::SoloAmbient, 0, false},
  };
  for (const Case& c : cases) {
    session.reset();
    session.setInputAvailable(c.input);
    gBackground.store(c.background);
    g_qmoSoundOutput.mixWithOthers.store(c.mix ? 1 : 0);
    if (c.recording) qmoSoundAudioInputAcquire();
    qmoAudioSessionStart();
    if (c.recording) qmoSoundAudioInputRelease();
    const std::string what = std::to_string(c.background) + std::to_string(c.mix) + std::to_string(c.recording) +
                             std::to_string(c.input);
    EXPECT_EQ(session.category(), c.category) << what;
    EXPECT_EQ(session.categoryOptions(), c.options) << what;
    EXPECT_EQ(session.speakerOverridden(), c.speaker) << what;
    EXPECT_TRUE(session.isActive()) << what;
  }
}

TEST_F(SoundOutput, ActivationIsRetriedForHalfASecond) {
  pf::AudioSession& session = pf::AudioSession::shared();
  VirtualTicker ticker(time_);
  session.reset();
  session.failNextSetActive(3);
  qmoAudioSessionStart();
  EXPECT_TRUE(session.isActive());
  EXPECT_EQ(session.setActiveCalls(), 4);
  session.reset();
  session.failNextSetActive(1000000);
  qmoAudioSessionStart();
  EXPECT_FALSE(session.isActive());
  EXPECT_GT(session.setActiveCalls(), 2);
  // A failing category change ends the set-up before activation.
  session.reset();
  session.failNextSetCategory(1);
  qmoAudioSessionStart();
  EXPECT_EQ(session.setActiveCalls(), 0);
}

// The gain is the master volume over 256, applied as buffers are filled.
TEST_F(SoundOutput, TheQueueGainIsMasterVolumeOver256) {
  UIThread ui;
  ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS);
  ASSERT_TRUE(SND1_IsPlaying());
  EXPECT_FLOAT_EQ(pf::audioQueueVolume(SND1_Queue()), 1.0f);
  ASSERT_EQ(qmoSoundSetInt(0, 128), QMO_SUCCESS);
  time_.advance(20);
  EXPECT_TRUE(eventually([] { return pf::audioQueueVolume(SND1_Queue()) == 0.5f; }));
}

// The WAV output takes the mixer's output as it is set: SoundOutputFreq when above 0,
// else 44,100, mono unless SoundStereo is non-zero, whatever rate its channel plays at.
TEST_F(SoundOutput, TheWavOutputTakesTheMixersRateAndChannels) {
  UIThread ui;
  const std::string path = testing::TempDir() + "quillon_sound_output.wav";
  const struct {
    const char* rate;
    const char* stereo;
    uint32_t fileRate, fileChannels;
  } cases[] = {{"22050", "0", 22050, 1},   {"22050", "1", 22050, 2},    {"11025", "1", 11025, 2},
               {"48000", "2", 48000, 2},   {"22050", "-1", 22050, 2},   {"22050", "256", 22050, 2},
               {"22050", "on", 22050, 2},  {"22050", "true", 22050, 2}, {"22050", "off", 22050, 1},
               {"22050", "false", 22050, 1}, {"0", "0", 44100, 1},       {"-8000", "1", 44100, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rate) + " stereo " + c.stereo);
    qmoDeviceTerminate(QMO_MODULE_SOUND);
    config_->set("SoundOutputFreq", c.rate);
    config_->set("SoundStereo", c.stereo);
    std::filesystem::remove(path);
    pf::audioOutputUseWav(path);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SOUND), QMO_SUCCESS);
    EXPECT_EQ(qmoSoundGetInt(QMO_SOUND_STEREO), c.fileChannels == 2 ? 1 : 0);
    ASSERT_EQ(qmoSoundChannelSetInt(0, QMO_SOUND_CHANNEL_RATE, 8000), QMO_SUCCESS);
    ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS);
    EXPECT_TRUE(eventually([&] {
      std::error_code e;
      return std::filesystem::file_size(path, e) >= 44 && !e;
    }));
    qmoDeviceTerminate(QMO_MODULE_SOUND);
    pf::audioOutputUseNull();
    pf::WavData wav;
    ASSERT_TRUE(pf::wavRead(path, &wav));
    EXPECT_EQ(wav.sampleRate, c.fileRate);
    EXPECT_EQ(wav.channels, c.fileChannels);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SOUND), QMO_SUCCESS);
  }
  std::filesystem::remove(path);
}

std::atomic<int> gEnds{0};
int32_t countEnd(void*, void*) {
  gEnds.fetch_add(1);
  return 1;
}

// Outside background mode a pause stops the queue at once and the audio player's
// channels; the tick then pulls the mixer in step with time; a resume restarts the
// same queue.
TEST_F(SoundOutput, PauseHoldsTheQueueAndTheTickKeepsChannelsGoing) {
  gEnds.store(0);
  qmoSoundChannelSetInt(0, 1, 44100);
  qmoSoundChannelRegister(0, 0, countEnd, nullptr);
  ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS);
  pf::AudioQueue* queue = SND1_Queue();
  ASSERT_NE(queue, nullptr);
  PauseSoundAndAudio(0);
  EXPECT_TRUE(SND1_IsInterrupted());
  EXPECT_FALSE(SND1_IsPlaying());
  EXPECT_EQ(gAudioInterrupts.load(), 1);
  // 4,410 samples are 100 ms: each 100 ms of ticks ends the sample once.
  for (int i = 0; i < 10; ++i) {
    time_.advance(50);
    qmoSoundTick(qmoTimerGetMs_internal());
  }
  EXPECT_EQ(gEnds.load(), 5);
  ResumeSoundAndAudio(0);
  EXPECT_FALSE(SND1_IsInterrupted());
  EXPECT_TRUE(SND1_IsPlaying());
  EXPECT_EQ(SND1_Queue(), queue);
  EXPECT_EQ(gAudioResumes.load(), 1);
  time_.advance(200);
  qmoSoundTick(qmoTimerGetMs_internal());
  EXPECT_EQ(gEnds.load(), 5) << "the tick does not pull while the output plays";
}

TEST_F(SoundOutput, BackgroundModeGoesOnWithLargeBuffers) {
  gBackground.store(true);
  ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS);
  EXPECT_EQ(SND1_BufferBytes(), 1024u);
  PauseSoundAndAudio(0);
  EXPECT_TRUE(SND1_IsPlaying());
  EXPECT_EQ(SND1_BufferBytes(), 4096u);
  EXPECT_EQ(gAudioInterrupts.load(), 0);
  EXPECT_EQ(pf::AudioSession::shared().category(), pf::AudioCategory::Playback);
  ResumeSoundAndAudio(0);
  EXPECT_TRUE(SND1_IsPlaying());
  EXPECT_EQ(SND1_BufferBytes(), 1024u);
  EXPECT_EQ(pf::audioOutputQueueCount(), 1);
}

// The session's notifications arrive on the UI loop.
TEST_F(SoundOutput, InterruptionsAndRouteChangesReachTheOutput) {
  UIThread ui;
  ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS);
  pf::AudioSession::shared().postInterruption(pf::kAudioInterruptionBegan);
  EXPECT_TRUE(eventually([] { return SND1_IsInterrupted(); }));
  pf::AudioSession::shared().postInterruption(pf::kAudioInterruptionEnded);
  EXPECT_TRUE(eventually([] { return !SND1_IsInterrupted() && SND1_IsPlaying(); }));
  pf::AudioSession::shared().postRouteChange(3);
  pf::AudioSession::shared().postRouteChange(pf::kAudioRouteNoSuitableRoute);
  EXPECT_TRUE(eventually([] { return g_qmoSoundGlobals.restartPending.load() == 1; }));
  qmoSoundTick(qmoTimerGetMs_internal());
  EXPECT_EQ(g_qmoSoundGlobals.restartPending.load(), 0);
}

TEST_F(SoundOutput, MasterVolumeZeroStopsTheOutputAndTheTickPulls) {
  gEnds.store(0);
  qmoSoundChannelSetInt(0, 1, 44100);
  qmoSoundChannelRegister(0, 0, countEnd, nullptr);
  ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS);
  ASSERT_EQ(qmoSoundSetInt(0, 0), QMO_SUCCESS);
  EXPECT_FALSE(qmoSoundOutputStarted());
  EXPECT_EQ(pf::audioOutputQueueCount(), 0);
  for (int i = 0; i < 4; ++i) {
    time_.advance(50);
    qmoSoundTick(qmoTimerGetMs_internal());
  }
  EXPECT_EQ(gEnds.load(), 2);
  ASSERT_EQ(qmoSoundSetInt(0, 200), QMO_SUCCESS);
  EXPECT_TRUE(SND1_IsPlaying());
}

// Without an output queue the mixer is served by the tick alone, and error 6 says why.
TEST_F(SoundOutput, WithoutAnOutputQueueTheTickServesTheMixer) {
  qmoDeviceTerminate(QMO_MODULE_SOUND);
  pf::audioFailNextQueues(1, 0);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SOUND), QMO_SUCCESS);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_SOUND), QMO_ERR_SYSTEM);
  g_qmoSoundGlobals.lastPullMs.store(uint32_t(qmoTimerGetMs_internal()));
  gEnds.store(0);
  qmoSoundChannelSetInt(0, 1, 44100);
  qmoSoundChannelRegister(0, 0, countEnd, nullptr);
  ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS);
  EXPECT_EQ(pf::audioOutputQueueCount(), 0);
  for (int i = 0; i < 4; ++i) {
    time_.advance(50);
    qmoSoundTick(qmoTimerGetMs_internal());
  }
  EXPECT_EQ(gEnds.load(), 2);
}

TEST_F(SoundOutput, TheBackgroundAudioExtensionReadsThePlayerAndSetsTheMix) {
  struct Case {
    bool exists;
    pf::MusicPlaybackState state;
    int32_t playing;
  } cases[] = {
      {false, pf::MusicPlaybackState::Playing, 0},       {true, pf::MusicPlaybackState::Playing, 1},
      {true, pf::MusicPlaybackState::SeekingForward, 1}, {true, pf::MusicPlaybackState::SeekingBackward, 1},
      {true, pf::MusicPlaybackState::Paused, 0},         {true, pf::MusicPlaybackState::Stopped, 0},
      {true, pf::MusicPlaybackState::Interrupted, 0},
  };
  for (const Case& c : cases) {
    pf::musicPlayerSet(c.exists, c.state);
    EXPECT_EQ(qmoIOSBackgroundAudioIsPlaying(), c.playing) << int(c.state);
  }
  pf::musicPlayerSet(false, pf::MusicPlaybackState::Stopped);
  ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS);
  EXPECT_EQ(qmoIOSBackgroundAudioGetMix(), 0);
  EXPECT_EQ(qmoIOSBackgroundAudioSetMix(5), 1);
  EXPECT_EQ(qmoIOSBackgroundAudioGetMix(), 1);
  EXPECT_EQ(pf::AudioSession::shared().category(), pf::AudioCategory::Ambient) << "the queue was rebuilt";
  EXPECT_TRUE(SND1_IsPlaying());
  EXPECT_EQ(qmoIOSBackgroundAudioSetMix(0), 1);
  EXPECT_EQ(pf::AudioSession::shared().category(), pf::AudioCategory::SoloAmbient);
}

// Each entry of the background-audio table (slots 3-5 are the same three functions) has
// done its work when it returns, and leaves no code in any module's slot of the calling
// thread, but for a new mix whose rebuilt output cannot get a queue: the sound module's
// QMO_ERR_SYSTEM.
TEST_F(SoundOutput, EveryBackgroundAudioEntryActsInsideTheCallAndRecordsNoCode) {
  const auto recorded = [] {
    std::string found;
    for (uint32_t device = 0; device < QMO_DEVICE_MAX; ++device)
      if (const int32_t code = qmoErrorPeek(device, nullptr); code != 0)
        found += " device " + std::to_string(device) + ": " + std::to_string(code);
    return found;
  };
  for (uint32_t device = 0; device < QMO_DEVICE_MAX; ++device) qmoErrorGet(device);  // the start's own
  qmoErrorSet_internal(QMO_DEVICE_SOUND, QMO_ERR_SYSTEM, 1);
  ASSERT_EQ(recorded(), " device " + std::to_string(QMO_DEVICE_SOUND) + ": 6") << "the walk sees a code";
  qmoErrorGet(QMO_DEVICE_SOUND);
  const struct {
    const char* what;
    std::function<void()> before;
    std::function<int32_t()> call;
    int32_t answer;
    std::function<bool()> done;  // its effect, seen as the call returns
    const char* code;            // what recorded() reads after it
  } cases[] = {
      {"IsPlaying, no player", [] { pf::musicPlayerSet(false, pf::MusicPlaybackState::Playing); },
       [] { return qmoIOSBackgroundAudioIsPlaying(); }, 0, [] { return true; }, ""},
      {"IsPlaying, playing", [] { pf::musicPlayerSet(true, pf::MusicPlaybackState::Playing); },
       [] { return qmoIOSBackgroundAudioIsPlaying(); }, 1, [] { return true; }, ""},
      {"SetMix(1), output off", [] {}, [] { return qmoIOSBackgroundAudioSetMix(1); }, 1,
       [] { return qmoIOSBackgroundAudioGetMix() == 1; }, ""},
      {"SetMix(0), output off", [] {}, [] { return qmoIOSBackgroundAudioSetMix(0); }, 1,
       [] { return qmoIOSBackgroundAudioGetMix() == 0; }, ""},
      {"SetMix(1), output running",
       [this] { ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS); },
       [] { return qmoIOSBackgroundAudioSetMix(1); }, 1,
       [] { return pf::AudioSession::shared().category() == pf::AudioCategory::Ambient; }, ""},
      {"GetMix", [] {}, [] { return qmoIOSBackgroundAudioGetMix(); }, 1, [] { return true; }, ""},
      {"SetMix(0), the new queue fails", [] { pf::audioFailNextQueues(1, 0); },
       [] { return qmoIOSBackgroundAudioSetMix(0); }, 1,
       [] { return pf::AudioSession::shared().category() == pf::AudioCategory::SoloAmbient; }, " device 11: 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    EXPECT_EQ(c.call(), c.answer);
    EXPECT_TRUE(c.done());
    EXPECT_EQ(recorded(), c.code);
    qmoErrorGet(QMO_DEVICE_SOUND);
  }
  pf::musicPlayerSet(false, pf::MusicPlaybackState::Stopped);
}

// A change of the mix makes the running output anew: with the next queue made to fail,
// the same value keeps the output's queue, and a new value leaves it without one.
TEST_F(SoundOutput, AChangeOfTheMixRebuildsTheRunningOutput) {
  ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS);
  ASSERT_EQ(pf::audioOutputQueueCount(), 1);
  pf::audioFailNextQueues(1, 0);
  EXPECT_EQ(qmoIOSBackgroundAudioSetMix(0), 1);
  EXPECT_EQ(pf::audioOutputQueueCount(), 1) << "no change: the queue stays";
  EXPECT_EQ(qmoIOSBackgroundAudioSetMix(1), 1);
  EXPECT_EQ(pf::audioOutputQueueCount(), 0) << "the change asked for a new queue, which failed";
}

// An application suspend stops the output until the resume, unless sound may play in the
// background: then it plays on, mixed with others. The parameter: the switch's value
// (AudioAllowBackground), or none.
class SoundOutputSuspend : public SoundOutput, public ::testing::WithParamInterface<SwitchValue> {
 protected:
  std::vector<ConfigSettings::Setting> settings() override {
    if (GetParam().text == nullptr) return {};
    return {{"AudioAllowBackground", GetParam().text}};
  }
};

TEST_P(SoundOutputSuspend, ASuspendStopsTheOutputUntilResumedUnlessItMayPlayInTheBackground) {
  const bool background = GetParam().on;
  EXPECT_EQ(g_qmoSoundOutput.mixWithOthers.load(), background ? 1 : 0);
  EXPECT_EQ(qmoIOSBackgroundAudioGetMix(), background ? 1 : 0) << "the extension's mix starts as the setting";
  ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS);
  qmoSoundSuspend();
  EXPECT_EQ(qmoSoundOutputStarted(), background);
  EXPECT_EQ(SND1_IsPlaying(), background);
  qmoSoundResume();
  EXPECT_TRUE(qmoSoundOutputStarted());
  EXPECT_TRUE(SND1_IsPlaying());
}

INSTANTIATE_TEST_SUITE_P(AllowedInTheBackgroundOrNot, SoundOutputSuspend, ::testing::ValuesIn(switchCases()));

// A generator that counts the pulls inside it, and once armed holds the first pull at
// a gate.
std::atomic<int> gInGenerator{0};
std::atomic<int> gOverlaps{0};
std::atomic<bool> gHoldArmed{false};
std::latch* gGeneratorEntered = nullptr;
std::binary_semaphore* gGeneratorRelease = nullptr;
int32_t holdingGenerator(void* system, void*) {
  auto* info = static_cast<qmoSoundGenAudioInfo*>(system);
  if (gInGenerator.fetch_add(1) != 0) gOverlaps.fetch_add(1);
  if (gHoldArmed.exchange(false)) {
    gGeneratorEntered->count_down();
    gGeneratorRelease->acquire();
  }
  if (info->mix == 0) std::fill_n(info->target, info->framesWanted, int16_t(0));
  gInGenerator.fetch_sub(1);
  return int32_t(info->framesWanted);
}

// A tick on a thread of its own, 50 ms on, held inside the holding generator: built,
// it is in there; release() (or the end of its scope) lets it go on and waits for it.
class HeldTick {
 public:
  explicit HeldTick(VirtualTime& time) {
    gGeneratorEntered = &entered_;
    gGeneratorRelease = &release_;
    gHoldArmed.store(true);
    time.advance(50);
    tick_ = std::thread([] { qmoSoundTick(qmoTimerGetMs_internal()); });
    entered_.wait();
  }
  ~HeldTick() {
    if (tick_.joinable()) release();
  }
  void release() {
    release_.release();
    tick_.join();
  }

 private:
  std::latch entered_{1};
  std::binary_semaphore release_{0};
  std::thread tick_;
};

// A resume refills the output while the tick, which saw the output held, is inside a
// channel's generator: the two never mix at once.
TEST_F(SoundOutput, TheTickAndAResumedOutputNeverMixAtOnce) {
  gOverlaps.store(0);
  ASSERT_EQ(qmoSoundChannelRegister(0, 1, holdingGenerator, nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS);
  ASSERT_TRUE(SND1_IsPlaying());
  PauseSoundAndAudio(0);
  ASSERT_TRUE(SND1_IsInterrupted());
  HeldTick held(time_);
  ResumeSoundAndAudio(0);
  held.release();
  EXPECT_EQ(gOverlaps.load(), 0);
  EXPECT_TRUE(SND1_IsPlaying());
  qmoSoundChannelUnRegister(0, 1);
}

// One pass mixes the block of every channel, the higher channels first, each callback
// as its channel is reached: while a generator on channel 1 waits, channel 2's sample
// has ended and channel 0's block is not mixed; its end comes once the wait is over.
std::atomic<int> gLowEnds{0};
std::atomic<int> gHighEnds{0};
TEST_F(SoundOutput, AWaitingCallbackHoldsUpTheBlockOfEveryLowerChannel) {
  gLowEnds.store(0);
  gHighEnds.store(0);
  ASSERT_EQ(qmoSoundSetInt(0, 0), QMO_SUCCESS);  // the tick mixes
  ASSERT_EQ(qmoSoundChannelRegister(1, 1, holdingGenerator, nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoSoundChannelPlay(1, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS);
  const std::vector<int16_t> blip(64, 1000);
  const struct {
    int32_t channel;
    qmoCallback end;
  } blips[] = {
      {0, [](void*, void*) -> int32_t {
         gLowEnds.fetch_add(1);
         return 0;
       }},
      {2, [](void*, void*) -> int32_t {
         gHighEnds.fetch_add(1);
         return 0;
       }},
  };
  for (const auto& b : blips) {
    ASSERT_EQ(qmoSoundChannelSetInt(b.channel, 1, 44100), QMO_SUCCESS);
    ASSERT_EQ(qmoSoundChannelRegister(b.channel, 0, b.end, nullptr), QMO_SUCCESS);
    ASSERT_EQ(qmoSoundChannelPlay(b.channel, blip.data(), uint32_t(blip.size()), 1, 0), QMO_SUCCESS);
  }
  HeldTick held(time_);
  EXPECT_EQ(gHighEnds.load(), 1) << "channel 2 is mixed before channel 1";
  EXPECT_EQ(gLowEnds.load(), 0) << "channel 0 mixed while channel 1's generator waits";
  held.release();
  EXPECT_EQ(gLowEnds.load(), 1);
  EXPECT_EQ(gHighEnds.load(), 1);
  for (const int32_t channel : {0, 1, 2}) qmoSoundChannelUnRegister(channel, -1);
}

// Once armed, looks from another thread whether the output's mutex is free and, when
// it is, stops the output as a hosted callback may (stopping with it held would never
// return).
std::atomic<bool> gStopArmed{false};
std::atomic<bool> gMutexFree{false};
void (*gStopOutput)() noexcept = nullptr;
int32_t stoppingGenerator(void* system, void*) {
  auto* info = static_cast<qmoSoundGenAudioInfo*>(system);
  if (gStopArmed.exchange(false)) {
    std::thread probe([] {
      if (g_qmoSoundOutput.mutex.try_lock()) {
        gMutexFree.store(true);
        g_qmoSoundOutput.mutex.unlock();
      }
    });
    probe.join();
    if (gMutexFree.load()) gStopOutput();
  }
  if (info->mix == 0) std::fill_n(info->target, info->framesWanted, int16_t(0));
  return int32_t(info->framesWanted);
}

// The first fill of a start, and the refill of a restart after a hold, run channel
// callbacks with the output's mutex free; one that stops the output leaves it stopped.
TEST_F(SoundOutput, ACallbackOfTheFirstFillMayStopTheOutput) {
  const struct {
    const char* what;
    bool restart;
    void (*stop)() noexcept;
  } cases[] = {
      {"start, reset by a movie's stop", false, []() noexcept { resetSound(); }},
      {"restart, master volume 0", true, []() noexcept { qmoSoundSetInt(0, 0); }},
  };
  ASSERT_EQ(qmoSoundChannelRegister(0, 1, stoppingGenerator, nullptr), QMO_SUCCESS);
  for (const auto& c : cases) {
    qmoSoundStop();
    gStopOutput = c.stop;
    gMutexFree.store(false);
    if (c.restart) {
      ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS) << c.what;
      ASSERT_TRUE(SND1_IsPlaying()) << c.what;
      PauseSoundAndAudio(0);
      gStopArmed.store(true);
      ResumeSoundAndAudio(0);
    } else {
      // The channel plays while the output is off; a master volume starts it.
      ASSERT_EQ(qmoSoundSetInt(0, 0), QMO_SUCCESS);
      ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS) << c.what;
      ASSERT_FALSE(SND1_IsPlaying()) << c.what;
      gStopArmed.store(true);
      ASSERT_EQ(qmoSoundSetInt(0, 256), QMO_SUCCESS);
    }
    EXPECT_TRUE(gMutexFree.load()) << c.what;
    EXPECT_FALSE(SND1_IsPlaying()) << c.what;
    EXPECT_EQ(pf::audioOutputQueueCount(), 0) << c.what;
  }
  qmoSoundChannelUnRegister(0, 1);
}

std::atomic<bool> gRestartArmed{false};
std::latch* gInCallback = nullptr;
qmoSoundFill gMixerFill{};
// In the armed callback: waits until the application thread has begun to stop the
// output, then starts it again, as a hosted callback may.
void restartingFill(void* user, void* buffer, uint32_t frames) noexcept {
  if (gRestartArmed.exchange(false)) {
    gInCallback->count_down();
    eventually([] { return g_qmoSoundOutput.running.load() == 0; });
    SND1_Start();
  }
  gMixerFill.fill(user, buffer, frames);
}

TEST_F(SoundOutput, AStopWhileACallbackStartsTheOutputAgainEndsPlaying) {
  UIThread ui;
  gMixerFill = g_qmoSoundGlobals.fill;
  g_qmoSoundGlobals.fill = {restartingFill, gMixerFill.user};
  std::latch inCallback(1);
  gInCallback = &inCallback;
  ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS);
  ASSERT_TRUE(SND1_IsPlaying());
  gRestartArmed.store(true);
  time_.advance(20);
  inCallback.wait();
  SND1_Stop();
  ui.run([] {});
  EXPECT_TRUE(SND1_IsPlaying());
  EXPECT_EQ(pf::audioOutputQueueCount(), 1);
  SND1_Stop();
  g_qmoSoundGlobals.fill = gMixerFill;
}

// The same on the application thread by a rebuild of the queue and by a reset: the
// callback that starts the output again is not kept from it, and one queue plays.
TEST_F(SoundOutput, ARebuildOrResetWhileACallbackStartsTheOutputAgainEndsPlaying) {
  UIThread ui;
  gMixerFill = g_qmoSoundGlobals.fill;
  g_qmoSoundGlobals.fill = {restartingFill, gMixerFill.user};
  ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS);
  const struct {
    const char* what;
    void (*change)() noexcept;
  } cases[] = {
      {"rebuild", []() noexcept { qmoIOSBackgroundAudioSetMix(1 - qmoIOSBackgroundAudioGetMix()); }},
      {"reset", []() noexcept { resetSound(); }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SND1_IsPlaying()) << c.what;
    std::latch inCallback(1);
    gInCallback = &inCallback;
    gRestartArmed.store(true);
    time_.advance(20);
    inCallback.wait();
    c.change();
    ui.run([] {});
    EXPECT_TRUE(SND1_IsPlaying()) << c.what;
    EXPECT_EQ(pf::audioOutputQueueCount(), 1) << c.what;
  }
  SND1_Stop();
  g_qmoSoundGlobals.fill = gMixerFill;
}

// Once armed, holds its first call at a gate and then ends its data, so that the
// channel handles the end of its sample after the gate opens.
std::atomic<bool> gEndArmed{false};
std::atomic<bool> gModuleEnded{false};
std::atomic<bool> gEndedBeforeReturn{false};
std::latch* gEndingEntered = nullptr;
std::binary_semaphore* gEndingRelease = nullptr;
int32_t endingGenerator(void* system, void*) {
  auto* info = static_cast<qmoSoundGenAudioInfo*>(system);
  if (info->mix == 0) std::fill_n(info->target, info->framesWanted, int16_t(0));
  if (gEndArmed.exchange(false)) {
    gEndingEntered->count_down();
    gEndingRelease->acquire();
    info->endOfSample = 1;
    gEndedBeforeReturn.store(gModuleEnded.load());
  }
  return int32_t(info->framesWanted);
}

// The first fills of a start, a resume and a rebuild mix with the output's mutex free,
// and the tick mixes while the output is held: the module's end on another thread waits
// until such a fill has left the channels before it frees them.
TEST_F(SoundOutput, TheModulesEndWaitsForAFillInFlight) {
  UIThread ui;
  const struct {
    const char* what;
    void (*before)() noexcept;  // with the channel playing
    void (*fill)() noexcept;    // on a thread of its own
  } cases[] = {
      {"resume on the UI thread", []() noexcept { PauseSoundAndAudio(0); },
       []() noexcept { pf::RunLoop::main().post([] { ResumeSoundAndAudio(0); }); }},
      {"start", []() noexcept { qmoSoundStop(); }, []() noexcept { qmoSoundStart(); }},
      {"background rebuild", []() noexcept {},
       []() noexcept { qmoIOSBackgroundAudioSetMix(1 - qmoIOSBackgroundAudioGetMix()); }},
      {"tick while held", []() noexcept { PauseSoundAndAudio(0); },
       []() noexcept { qmoSoundTick(qmoTimerGetMs_internal()); }},
  };
  for (const auto& c : cases) {
    if (!qmoSoundIsStarted()) {
      ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SOUND), QMO_SUCCESS) << c.what;
    }
    // Time enough for the tick to pull; the clock stays, so the queue calls no callback.
    g_qmoSoundGlobals.lastPullMs.store(uint32_t(qmoTimerGetMs_internal()) - 50);
    gModuleEnded.store(false);
    gEndedBeforeReturn.store(true);
    ASSERT_EQ(qmoSoundChannelRegister(0, 1, endingGenerator, nullptr), QMO_SUCCESS) << c.what;
    ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS) << c.what;
    ASSERT_TRUE(eventually([] { return SND1_IsPlaying(); })) << c.what;
    ui.run(c.before);
    std::latch entered(1);
    std::binary_semaphore release(0);
    gEndingEntered = &entered;
    gEndingRelease = &release;
    gEndArmed.store(true);
    std::thread fill(c.fill);
    entered.wait();
    std::thread end([] {
      qmoDeviceTerminate(QMO_MODULE_SOUND);
      gModuleEnded.store(true);
    });
    // The end has freed the channels, or it waits for the fill.
    ASSERT_TRUE(eventually([] { return gModuleEnded.load() || quillon::sound::endsWaitingForPulls() > 0; }))
        << c.what;
    release.release();
    end.join();
    fill.join();
    ui.run([] {});
    EXPECT_FALSE(gEndedBeforeReturn.load()) << c.what;
    EXPECT_FALSE(qmoSoundIsStarted()) << c.what;
    EXPECT_EQ(pf::audioOutputQueueCount(), 0) << c.what;
  }
}

// Ends the module from inside the pass that called it, as a hosted callback may, and
// when `gStartAgain` is set starts it again there; notes the mixers before and after.
std::atomic<bool> gStartAgain{false};
std::atomic<int> gEndingCalls{0};
std::atomic<CAudioMixer*> gEndedMixer{nullptr};
std::atomic<CAudioMixer*> gNewMixer{nullptr};
int32_t endTheModule(void*, void*) {
  gEndingCalls.fetch_add(1);
  gEndedMixer.store(g_qmoSoundGlobals.mixer.load());
  qmoDeviceTerminate(QMO_MODULE_SOUND);
  if (gStartAgain.load()) qmoDeviceInit(QMO_MODULE_SOUND);
  gNewMixer.store(g_qmoSoundGlobals.mixer.load());
  return 0;  // the sample ends
}

// A hosted callback may end the module inside a pass of the mixer, on the pass's own
// thread, and may start it again there: the end does not wait for that pass (it would
// wait for itself), and the ended mixer is kept until the pass has left it.
TEST_F(SoundOutput, ACallbackMayEndTheModuleInsideItsOwnPass) {
  const struct {
    const char* what;
    void (*pass)() noexcept;
  } cases[] = {
      {"the output's fill", []() noexcept {
         int16_t block[512];
         const qmoSoundFill fill = g_qmoSoundGlobals.fill;
         fill.fill(fill.user, block, 512);
       }},
      {"the tick's pull", []() noexcept { qmoSoundTick(qmoTimerGetMs_internal()); }},
  };
  const std::vector<int16_t> blip(64, 1000);
  for (const auto& pass : cases) {
    for (const bool startAgain : {false, true}) {
      SCOPED_TRACE(std::string(pass.what) + (startAgain ? ", started again" : ""));
      // The output stays off: only the pass of the case mixes. The blip ends in its first block.
      ASSERT_EQ(qmoSoundSetInt(0, 0), QMO_SUCCESS);
      ASSERT_EQ(qmoSoundChannelSetInt(0, 1, 44100), QMO_SUCCESS);
      ASSERT_EQ(qmoSoundChannelRegister(0, 0, endTheModule, nullptr), QMO_SUCCESS);
      ASSERT_EQ(qmoSoundChannelPlay(0, blip.data(), uint32_t(blip.size()), 0, 0), QMO_SUCCESS);
      gStartAgain.store(startAgain);
      gEndingCalls.store(0);
      time_.advance(50);
      runWatchedForDeadlock(pass.pass);
      EXPECT_EQ(gEndingCalls.load(), 1);
      EXPECT_EQ(quillon::sound::endsWaitingForPulls(), 0u);
      EXPECT_EQ(qmoSoundIsStarted(), startAgain);
      if (startAgain) {
        EXPECT_NE(gNewMixer.load(), gEndedMixer.load()) << "the ended mixer is kept while its pass is in it";
      } else {
        ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SOUND), QMO_SUCCESS);
      }
      // No pass is left counted: an end on another thread has none to wait for.
      runWatchedForDeadlock([] { qmoDeviceTerminate(QMO_MODULE_SOUND); });
      ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SOUND), QMO_SUCCESS);
    }
  }
}

// A start that reaches the UI thread after the module's end (it was on its way while
// the module ended, as a rebuild's is) makes no queue.
TEST_F(SoundOutput, NothingStartsTheOutputAfterTheModulesEnd) {
  ASSERT_EQ(qmoSoundChannelPlay(0, tone_.data(), uint32_t(tone_.size()), 0, 0), QMO_SUCCESS);
  ASSERT_TRUE(SND1_IsPlaying());
  qmoDeviceTerminate(QMO_MODULE_SOUND);
  quillon::sound::startOutputOnUI();
  EXPECT_EQ(pf::audioOutputQueueCount(), 0);
  EXPECT_FALSE(SND1_IsPlaying());
}

}  // namespace
}  // namespace quillon::test
