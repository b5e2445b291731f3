// One channel's block: repeats and chained data, resampling against a reference,
// fading, stereo and generators, and the ends that must not spin.
#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "core/stackswitch/stackswitch.h"
#include "tests/sound/sound_fixture.h"

namespace quillon::test {
namespace {

using SoundChannel = SoundTest;

std::vector<std::string> gEvents;
std::vector<const std::vector<int16_t>*> gChain;

int32_t onStop(void* system, void*) {
  gEvents.push_back("stop " + std::to_string(static_cast<qmoSoundEndSampleInfo*>(system)->channel));
  return 0;
}

// Hands out the next chained buffer, or ends the sample.
int32_t onEnd(void* system, void*) {
  auto* info = static_cast<qmoSoundEndSampleInfo*>(system);
  gEvents.push_back("end " + std::to_string(info->repeatsLeft));
  if (gChain.empty()) return 0;
  info->newData = gChain.front()->data();
  info->newSampleCount = uint32_t(gChain.front()->size());
  gChain.erase(gChain.begin());
  return 1;
}

std::vector<int16_t> constant(size_t n, int16_t v) { return std::vector<int16_t>(n, v); }
std::vector<int16_t> counting(size_t n, int from) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = int16_t(from + int(i));
  return v;
}

class SoundChannelEvents : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    gEvents.clear();
    gChain.clear();
    for (int32_t c = 0; c < 24; ++c) qmoSoundChannelSetInt(c, 1, 44100);
  }
  // Starts the sound module again with no settings but `key` (none when value is null).
  void restartSoundWith(const char* key, const char* value) {
    qmoDeviceTerminate(QMO_MODULE_SOUND);
    delete config_;
    config_ = new ConfigSettings();
    if (value != nullptr) config_->set(key, value);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SOUND), QMO_SUCCESS);
  }
};

TEST_F(SoundChannelEvents, RepeatsAndChainedSamplesPlayWithoutGaps) {
  const std::vector<int16_t> a = counting(50, 100), b = counting(30, 1000), c = counting(20, 5000);
  // Twice through from the start, then once more from the loop start: three passes.
  ASSERT_EQ(qmoSoundChannelPlay(0, a.data(), 50, 3, 10), QMO_SUCCESS);
  qmoSoundChannelRegister(0, 2, onStop, nullptr);
  std::vector<int16_t> expected(a);
  expected.insert(expected.end(), a.begin() + 10, a.end());
  expected.insert(expected.end(), a.begin() + 10, a.end());
  std::vector<int16_t> out = pull(uint32_t(expected.size()) + 10);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + expected.size()), expected);
  EXPECT_EQ(gEvents, std::vector<std::string>{"stop 0"});

  // With an end-of-sample callback: repeats left 1, then 0, and the channel goes on
  // with the new data for as long as the callback gives some.
  gEvents.clear();
  gChain = {&b, &c};
  qmoSoundChannelRegister(1, 0, onEnd, nullptr);
  ASSERT_EQ(qmoSoundChannelPlay(1, a.data(), 50, 2, 0), QMO_SUCCESS);
  expected = a;
  for (const auto* d : {&b, &c}) expected.insert(expected.end(), d->begin(), d->end());
  out = pull(uint32_t(expected.size()) + 5);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + expected.size()), expected);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"end 1", "end 0", "end 0"}));
}

// Each repeat count: 0 loops forever, n plays n passes, a negative count loops as 0
// does; every pass after the first starts at the loop start. Six passes' worth is
// pulled: the channel plays min(n, 6) passes and then silence, or loops on.
TEST_F(SoundChannelEvents, EachRepeatCountPlaysItsPassesFromTheLoopStart) {
  const std::vector<int16_t> a = counting(50, 100);
  std::vector<int16_t> sixPasses(a);
  for (int pass = 1; pass < 6; ++pass) sixPasses.insert(sixPasses.end(), a.begin() + 10, a.end());
  const struct {
    int32_t repeat;
    size_t passes;  // 6: still looping
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {5, 5}, {0, 6}, {-1, 6}, {-2, 6}, {INT32_MIN, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repeat);
    ASSERT_EQ(qmoSoundChannelPlay(0, a.data(), 50, c.repeat, 10), QMO_SUCCESS);
    const std::vector<int16_t> out = pull(uint32_t(sixPasses.size()));
    const size_t heard = 50 + (c.passes - 1) * 40;
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + ptrdiff_t(heard)),
              std::vector<int16_t>(sixPasses.begin(), sixPasses.begin() + ptrdiff_t(heard)));
    EXPECT_EQ(std::count(out.begin() + ptrdiff_t(heard), out.end(), int16_t(0)), ptrdiff_t(out.size() - heard));
    EXPECT_EQ(qmoSoundChannelGetInt(0, QMO_SOUND_CHANNEL_PLAYING), c.passes == 6 ? 1 : 0);
    qmoSoundChannelStop(0);
    pull(4096);
    pull(64);
    ASSERT_EQ(qmoSoundChannelGetInt(0, QMO_SOUND_CHANNEL_PLAYING), 0);
  }
}

// What the end-of-sample record says is left after each pass, for a callback that goes
// on every time: a count down to 0 (then 0), -1 for repeat 0, and for a negative repeat,
// which loops as 0 does, one less at each end.
std::vector<int32_t> gLeft;
int32_t onEndGoOn(void* system, void*) {
  gLeft.push_back(static_cast<qmoSoundEndSampleInfo*>(system)->repeatsLeft);
  return 1;
}

TEST_F(SoundChannelEvents, TheRepeatsLeftAfterEachPass) {
  const std::vector<int16_t> a = counting(50, 100);
  const struct {
    int32_t repeat;
    std::vector<int32_t> left;
  } cases[] = {{3, {2, 1, 0, 0}}, {1, {0, 0, 0, 0}}, {0, {-1, -1, -1, -1}}, {-1, {-2, -3, -4, -5}}};
  ASSERT_EQ(qmoSoundChannelRegister(0, 0, onEndGoOn, nullptr), QMO_SUCCESS);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repeat);
    gLeft.clear();
    ASSERT_EQ(qmoSoundChannelPlay(0, a.data(), 50, c.repeat, 10), QMO_SUCCESS);
    pull(50 + 3 * 40 + 20);
    EXPECT_EQ(gLeft, c.left);
  }
}

// A generator's record points at the channel's own data as played: the generator does
// not move it, each end of its sample does: to the loop start for the next pass, or to
// the start of the data an end-of-sample callback hands over.
std::vector<std::pair<const int16_t*, uint64_t>> gWhere;
int32_t generatorNotingWhere(void* system, void*) {
  auto* info = static_cast<qmoSoundGenAudioInfo*>(system);
  gWhere.emplace_back(info->position, info->samplesLeft);
  std::fill_n(info->target, info->framesWanted, int16_t(0));
  info->endOfSample = gWhere.size() % 2 == 0 ? 255 : 0;  // any value but 0 ends it
  return int32_t(info->framesWanted);
}

TEST_F(SoundChannelEvents, AGeneratorsRecordSaysWhereTheChannelsDataStands) {
  const std::vector<int16_t> a = counting(50, 100), b = counting(30, 500);
  using Where = std::vector<std::pair<const int16_t*, uint64_t>>;
  const struct {
    const char* what;
    int32_t channel;
    bool handsOver;  // an end-of-sample callback hands b over at the first end, then ends
    Where expected;
  } cases[] = {
      {"to the loop start", 0, false,
       {{a.data(), 50}, {a.data(), 50}, {a.data() + 10, 40}, {a.data() + 10, 40}, {a.data() + 10, 40},
        {a.data() + 10, 40}}},
      {"to the data handed over", 1, true, {{a.data(), 50}, {a.data(), 50}, {b.data(), 30}, {b.data(), 30}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gWhere.clear();
    gChain = {&b};
    ASSERT_EQ(qmoSoundChannelRegister(c.channel, 1, generatorNotingWhere, nullptr), QMO_SUCCESS);
    if (c.handsOver) {
      ASSERT_EQ(qmoSoundChannelRegister(c.channel, 0, onEnd, nullptr), QMO_SUCCESS);
    }
    ASSERT_EQ(qmoSoundChannelPlay(c.channel, a.data(), 50, 3, 10), QMO_SUCCESS);
    for (int block = 0; block < 6; ++block) pull(16);
    EXPECT_EQ(gWhere, c.expected);
    EXPECT_EQ(qmoSoundChannelGetInt(c.channel, QMO_SOUND_CHANNEL_PLAYING), 0) << "ended within the six blocks";
  }
}

// The mixer reads a channel's samples where the program keeps them, as it reaches them:
// a change to samples not yet played is heard, and chained data handed over by the
// end-of-sample callback is read from the program's buffer in the same way.
int32_t onStopElsewhere(void* system, void*) {
  gEvents.push_back("stop there " + std::to_string(static_cast<qmoSoundEndSampleInfo*>(system)->channel));
  return 0;
}

// A channel's callback of one kind is the channel's, whichever thread registers it: a
// registration on another thread replaces this thread's, the next event reaches only the
// new one, and a removal on any thread takes it.
TEST_F(SoundChannelEvents, AKindRegisteredAgainOnAnotherThreadReplacesTheCallback) {
  ASSERT_EQ(qmoSoundChannelRegister(0, 2, onStop, nullptr), QMO_SUCCESS);
  qmoResult there = QMO_FAILURE;
  std::thread other([&] { there = qmoSoundChannelRegister(0, 2, onStopElsewhere, nullptr); });
  other.join();
  EXPECT_EQ(there, QMO_SUCCESS);
  const std::vector<int16_t> a = counting(50, 100);
  ASSERT_EQ(qmoSoundChannelPlay(0, a.data(), 50, 1, 0), QMO_SUCCESS);
  pull(60);
  EXPECT_EQ(gEvents, std::vector<std::string>{"stop there 0"});

  // And a removal on this thread takes the other thread's registration.
  EXPECT_EQ(qmoSoundChannelUnRegister(0, 2), QMO_SUCCESS);
  gEvents.clear();
  ASSERT_EQ(qmoSoundChannelPlay(0, a.data(), 50, 1, 0), QMO_SUCCESS);
  pull(60);
  EXPECT_EQ(gEvents, std::vector<std::string>{});
}

// The wide removals are the channels' too, whichever thread asks: kind -1 on the
// channel, and channel -1, on a thread the runtime did not start, take this thread's
// registrations.
TEST_F(SoundChannelEvents, AWideRemovalOnAnotherThreadTakesThisThreadsCallbacks) {
  const std::vector<int16_t> a = counting(50, 100);
  for (const int32_t channel : {0, -1}) {
    SCOPED_TRACE(channel);
    ASSERT_EQ(qmoSoundChannelRegister(0, 2, onStop, nullptr), QMO_SUCCESS);
    qmoResult there = QMO_FAILURE;
    std::thread([&] { there = qmoSoundChannelUnRegister(channel, channel == 0 ? -1 : 0); }).join();
    EXPECT_EQ(there, QMO_SUCCESS);
    gEvents.clear();
    ASSERT_EQ(qmoSoundChannelPlay(0, a.data(), 50, 1, 0), QMO_SUCCESS);
    pull(60);
    EXPECT_EQ(gEvents, std::vector<std::string>{});
  }
}

TEST_F(SoundChannelEvents, SamplesAreReadInPlaceAsTheChannelReachesThem) {
  std::vector<int16_t> a = counting(40, 100), b = counting(20, 2000);
  gChain = {&b};
  qmoSoundChannelRegister(0, 0, onEnd, nullptr);
  ASSERT_EQ(qmoSoundChannelPlay(0, a.data(), 40, 1, 0), QMO_SUCCESS);
  std::vector<int16_t> out = pull(10);
  EXPECT_EQ(out.front(), 100);
  for (size_t i = 10; i < 40; ++i) a[i] = int16_t(-a[i]);
  b[5] = 7;
  out = pull(40);
  EXPECT_EQ(out[0], -110) << "the changed samples are heard";
  EXPECT_EQ(out[29], -139);
  EXPECT_EQ(out[30], 2000);
  EXPECT_EQ(out[35], 7);
}

int32_t onEndWithNoSamples(void* system, void*) {
  static const int16_t someData[1] = {9};
  auto* info = static_cast<qmoSoundEndSampleInfo*>(system);
  gEvents.push_back("end " + std::to_string(info->repeatsLeft));
  info->newData = someData;
  info->newSampleCount = 0;
  return 1;
}

TEST_F(SoundChannelEvents, NewDataOfNoSamplesEndsTheSample) {
  const std::vector<int16_t> a = constant(40, 7);
  qmoSoundChannelRegister(0, 0, onEndWithNoSamples, nullptr);
  qmoSoundChannelRegister(0, 2, onStop, nullptr);
  ASSERT_EQ(qmoSoundChannelPlay(0, a.data(), 40, 1, 0), QMO_SUCCESS);
  const std::vector<int16_t> out = pull(64);
  EXPECT_EQ(out[39], 7);
  EXPECT_EQ(out[40], 0);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"end 0", "stop 0"}));
}

// 22,050 Hz into 44,100 Hz steps half a sample per frame: each output is the linear
// interpolation of the ramp, and the data lasts two frames per sample, played once. The
// channel is taken and started as sound.h's example does.
TEST_F(SoundChannelEvents, AResampledRampFollowsTheReferenceToItsEnd) {
  constexpr size_t kSamples = 1500;
  std::vector<int16_t> data(kSamples);
  for (size_t i = 0; i < kSamples; ++i) data[i] = int16_t(-24000 + int(i) * 31);
  const int32_t ch = qmoSoundGetFreeChannel();
  ASSERT_EQ(ch, 0);
  qmoSoundChannelRegister(ch, 2, onStop, nullptr);
  qmoSoundChannelSetInt(ch, QMO_SOUND_CHANNEL_RATE, 22050);
  ASSERT_EQ(qmoSoundChannelPlay(ch, data.data(), kSamples, 1, 0), QMO_SUCCESS);
  const std::vector<int16_t> out = pull(2 * kSamples);
  const double ratio = 22050.0 / 44100.0;
  for (size_t n = 0; n + 2 < 2 * kSamples; ++n) {
    const double t = double(n) * ratio;
    const size_t i = size_t(t);
    const double reference = data[i] + (data[i + 1] - data[i]) * (t - double(i));
    ASSERT_LE(std::fabs(out[n] - reference), 1.0) << "frame " << n;
  }
  EXPECT_TRUE(gEvents.empty()) << "still playing after 2 x samples frames";
  pull(1);
  EXPECT_EQ(gEvents, std::vector<std::string>{"stop 0"});
}

class SoundSlowOutput : public SoundChannelEvents {
 protected:
  std::vector<ConfigSettings::Setting> settings() override { return {{"SoundOutputFreq", "8000"}}; }
};

// 200,000 Hz into 8,000 Hz is a step of 25 samples: more than 16 bits of the step.
TEST_F(SoundSlowOutput, RatiosOfSixteenAndMoreDoNotWrap) {
  ASSERT_EQ(qmoSoundGetInt(1), 8000);
  const std::vector<int16_t> data = counting(2500, 0);
  qmoSoundChannelSetInt(0, 1, 200000);
  ASSERT_EQ(qmoSoundChannelPlay(0, data.data(), 2500, 1, 0), QMO_SUCCESS);
  const std::vector<int16_t> out = pull(99);
  for (size_t n = 0; n < out.size(); ++n) ASSERT_EQ(out[n], int16_t(25 * n)) << n;
}

// A stop fades the channel's own samples over 14 levels of 20 frames; the other
// channel keeps its level; the stop callback runs at the next block.
TEST_F(SoundChannelEvents, AFadeScalesOnlyItsOwnChannel) {
  const std::vector<int16_t> loud = constant(64, 1500), quiet = constant(64, 500);
  qmoSoundChannelRegister(0, 2, onStop, nullptr);
  ASSERT_EQ(qmoSoundChannelPlay(0, loud.data(), 64, 0, 0), QMO_SUCCESS);
  ASSERT_EQ(qmoSoundChannelPlay(1, quiet.data(), 64, 0, 0), QMO_SUCCESS);
  EXPECT_EQ(pull(10)[9], 2000);
  qmoSoundChannelStop(0);
  const std::vector<int16_t> out = pull(300);
  for (size_t i = 0; i < out.size(); ++i) {
    const int level = i < 280 ? 14 - int(i / 20) : 0;
    ASSERT_EQ(out[i], 500 + 1500 * level / 15) << "frame " << i;
  }
  EXPECT_TRUE(gEvents.empty());
  EXPECT_EQ(pull(4)[0], 500);
  EXPECT_EQ(gEvents, std::vector<std::string>{"stop 0"});
}

// The channel reads the program's samples for as long as PLAYING answers 1: while it is
// paused (the resume plays on from them) and, after a stop, through the stop's fade
// until the stop callback has run. Samples changed in place meanwhile are what it plays.
TEST_F(SoundChannelEvents, TheSamplesAreReadUntilPlayingAnswersZero) {
  std::vector<int16_t> samples = constant(64, 1000);
  qmoSoundChannelRegister(0, 2, onStop, nullptr);
  ASSERT_EQ(qmoSoundChannelPlay(0, samples.data(), 64, 0, 0), QMO_SUCCESS);
  EXPECT_EQ(pull(10)[9], 1000);
  ASSERT_EQ(qmoSoundChannelPause(0), QMO_SUCCESS);
  EXPECT_EQ(pull(300)[299], 0) << "faded out";
  EXPECT_EQ(qmoSoundChannelGetInt(0, QMO_SOUND_CHANNEL_PAUSED), 1);
  EXPECT_EQ(qmoSoundChannelGetInt(0, QMO_SOUND_CHANNEL_PLAYING), 1) << "paused";
  std::fill(samples.begin(), samples.end(), int16_t(1500));
  ASSERT_EQ(qmoSoundChannelResume(0), QMO_SUCCESS);
  EXPECT_EQ(pull(300)[299], 1500) << "the resume reads the samples in place";
  qmoSoundChannelStop(0);
  EXPECT_EQ(qmoSoundChannelGetInt(0, QMO_SOUND_CHANNEL_PLAYING), 1) << "a stop is carried out by the mixer";
  std::fill(samples.begin(), samples.end(), int16_t(3000));
  EXPECT_EQ(pull(20)[0], 3000 * 14 / 15) << "the fade reads the samples in place";
  pull(280);
  EXPECT_EQ(qmoSoundChannelGetInt(0, QMO_SOUND_CHANNEL_PLAYING), 1) << "until the stop callback";
  EXPECT_TRUE(gEvents.empty());
  pull(4);
  EXPECT_EQ(gEvents, std::vector<std::string>{"stop 0"});
  EXPECT_EQ(qmoSoundChannelGetInt(0, QMO_SOUND_CHANNEL_PLAYING), 0);
}

int32_t gGeneratorReturn = 0;
int32_t generator(void* system, void*) {
  auto* info = static_cast<qmoSoundGenAudioInfo*>(system);
  gEvents.push_back("gen " + std::to_string(info->framesWanted));
  return gGeneratorReturn;
}

// A generator that makes no progress without ending, or claims more than it was
// asked for, ends its sample instead of being called for ever or overrunning.
TEST_F(SoundChannelEvents, AGeneratorThatMisbehavesEndsItsSample) {
  const std::vector<int16_t> data = constant(16, 1);
  for (const int32_t answer : {0, 65, -3}) {
    gEvents.clear();
    gGeneratorReturn = answer;
    qmoSoundChannelRegister(0, 1, generator, nullptr);
    qmoSoundChannelRegister(0, 2, onStop, nullptr);
    ASSERT_EQ(qmoSoundChannelPlay(0, data.data(), 16, 0, 0), QMO_SUCCESS);
    pull(64);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"gen 64", "stop 0"})) << answer;
  }
  // All the frames asked for, and no more, is the whole block; the channel plays on.
  gEvents.clear();
  gGeneratorReturn = 64;
  qmoSoundChannelRegister(0, 1, generator, nullptr);
  ASSERT_EQ(qmoSoundChannelPlay(0, data.data(), 16, 0, 0), QMO_SUCCESS);
  pull(64);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"gen 64"}));
  EXPECT_EQ(qmoSoundChannelGetInt(0, QMO_SOUND_CHANNEL_PLAYING), 1);
}

// A callback ended in the middle, as an exit inside it ends it, ends its sample: the
// end-of-sample callback's and the generator's alike, the stop callback after it.
int32_t endedOnEnd(void*, void*) {
  gEvents.push_back("end");
  qmoStackSwitchEndMarkedCall();
}

int32_t endedGenerator(void*, void*) {
  gEvents.push_back("gen");
  qmoStackSwitchEndMarkedCall();
}

TEST_F(SoundChannelEvents, ACallbackEndedInsideEndsItsSample) {
  const std::vector<int16_t> data = constant(16, 5);
  const struct {
    int32_t kind;
    qmoCallback callback;
    const char* said;
  } cases[] = {{0, endedOnEnd, "end"}, {1, endedGenerator, "gen"}};
  for (const auto& c : cases) {
    gEvents.clear();
    qmoSoundChannelUnRegister(0, -1);
    qmoSoundChannelRegister(0, c.kind, c.callback, nullptr);
    qmoSoundChannelRegister(0, 2, onStop, nullptr);
    ASSERT_EQ(qmoSoundChannelPlay(0, data.data(), 16, 1, 0), QMO_SUCCESS);
    pull(64);
    pull(64);
    EXPECT_EQ(gEvents, (std::vector<std::string>{c.said, "stop 0"})) << c.said;
  }
}

// The end-of-sample record comes with no new data in it, each time: the callback sets
// newData (and newSampleCount) only to play other data next.
std::vector<std::string> gEntries;
int32_t onEndNotingItsEntry(void* system, void*) {
  auto* info = static_cast<qmoSoundEndSampleInfo*>(system);
  gEntries.push_back(std::to_string(info->newData == nullptr) + " " + std::to_string(info->newSampleCount));
  static const int16_t next[8] = {3, 3, 3, 3, 3, 3, 3, 3};
  if (gEntries.size() > 2) return 0;
  info->newData = next;
  info->newSampleCount = 8;
  return 1;
}

TEST_F(SoundChannelEvents, TheEndOfSampleRecordHoldsNoNewDataOnEntry) {
  const std::vector<int16_t> a = constant(16, 7);
  gEntries.clear();
  qmoSoundChannelRegister(0, 0, onEndNotingItsEntry, nullptr);
  ASSERT_EQ(qmoSoundChannelPlay(0, a.data(), 16, 2, 0), QMO_SUCCESS);
  const std::vector<int16_t> out = pull(64);
  EXPECT_EQ(out[15], 7);
  EXPECT_EQ(out[16], 3) << "the new data plays next";
  EXPECT_EQ(gEntries, (std::vector<std::string>{"1 0", "1 0", "1 0"}));
}

// A generator that sets endOfSample with its last frames ends its sample's pass there:
// on a play of one pass those frames are heard, then the stop callback comes and the
// channel is silent; a mono generator's record says stereo 0.
std::vector<uint32_t> gMonoStereoFlags;
int32_t lastFramesGenerator(void* system, void*) {
  auto* info = static_cast<qmoSoundGenAudioInfo*>(system);
  gMonoStereoFlags.push_back(info->stereo);
  std::fill_n(info->target, 10, int16_t(500));
  info->endOfSample = 1;
  return 10;
}

TEST_F(SoundChannelEvents, AGeneratorThatSetsEndOfSampleEndsItsSample) {
  const std::vector<int16_t> data = constant(16, 1);
  gMonoStereoFlags.clear();
  qmoSoundChannelRegister(0, 1, lastFramesGenerator, nullptr);
  qmoSoundChannelRegister(0, 2, onStop, nullptr);
  ASSERT_EQ(qmoSoundChannelPlay(0, data.data(), 16, 1, 0), QMO_SUCCESS);
  const std::vector<int16_t> out = pull(64);
  EXPECT_EQ(out[9], 500);
  EXPECT_EQ(out[10], 0);
  EXPECT_EQ(gEvents, std::vector<std::string>{"stop 0"});
  EXPECT_EQ(qmoSoundChannelGetInt(0, QMO_SOUND_CHANNEL_PLAYING), 0);
  EXPECT_EQ(gMonoStereoFlags, std::vector<uint32_t>{0});
}

int gEmptyEnds = 0;
// Always ends with no frames; after a thousand asks it gives in, so that a mixer that
// would ask for ever ends the test.
int32_t emptyEndGenerator(void* system, void*) {
  auto* info = static_cast<qmoSoundGenAudioInfo*>(system);
  if (++gEmptyEnds > 1000) {
    std::fill_n(info->target, info->framesWanted, int16_t(0));
    return int32_t(info->framesWanted);
  }
  info->endOfSample = 1;
  return 0;
}

// An endless channel whose generator answers "ended, no frames" every time: the block
// is silent, the channel keeps playing, and the generator is asked a bounded number
// of times per block.
TEST_F(SoundChannelEvents, AGeneratorThatOnlyEndsIsNotAskedForEver) {
  const std::vector<int16_t> data = constant(16, 1);
  gEmptyEnds = 0;
  qmoSoundChannelRegister(0, 1, emptyEndGenerator, nullptr);
  ASSERT_EQ(qmoSoundChannelPlay(0, data.data(), 16, 0, 0), QMO_SUCCESS);
  for (int block = 1; block <= 3; ++block) {
    const std::vector<int16_t> out = pull(64);
    EXPECT_LE(gEmptyEnds, 2 * block) << block;
    EXPECT_EQ(out, constant(64, 0)) << block;
    EXPECT_EQ(qmoSoundChannelGetInt(0, 4), 1) << block;
  }
}

// A stop when the fade buffer cannot be grown for the block: the channel does not
// wait for a fade that cannot run, it stops at once.
TEST_F(SoundChannelEvents, AStopWithoutRoomToFadeStopsAtOnce) {
  const std::vector<int16_t> loud = constant(64, 1500);
  qmoSoundChannelRegister(0, 2, onStop, nullptr);
  ASSERT_EQ(qmoSoundChannelPlay(0, loud.data(), 64, 0, 0), QMO_SUCCESS);
  EXPECT_EQ(pull(10)[9], 1500);
  qmoSoundChannelStop(0);
  qmoMemoryFailNextOSAllocations(1000);
  // Longer than any block mixed so far (the output's first buffers are 512 frames).
  const std::vector<int16_t> first = pull(600), second = pull(600);
  qmoMemoryFailNextOSAllocations(0);
  qmoMemoryClearOutOfMemory();
  EXPECT_EQ(first, constant(600, 0));
  EXPECT_EQ(second, constant(600, 0));
  EXPECT_EQ(gEvents, std::vector<std::string>{"stop 0"});
  EXPECT_EQ(qmoSoundChannelGetInt(0, 4), 0);
}

class SoundFadeSetting : public SoundChannelEvents {
 protected:
  std::vector<ConfigSettings::Setting> settings() override { return {{"SoundFadingDuration", "100"}}; }
  // The frames a stopped channel of a constant 1,500 is still heard.
  size_t fadeFrames(uint32_t pulled = 400) {
    const std::vector<int16_t> loud = constant(64, 1500);
    qmoSoundChannelSetInt(0, 1, 44100);
    EXPECT_EQ(qmoSoundChannelPlay(0, loud.data(), 64, 0, 0), QMO_SUCCESS);
    pull(10);
    qmoSoundChannelStop(0);
    const std::vector<int16_t> out = pull(pulled);
    return size_t(std::find(out.begin(), out.end(), int16_t(0)) - out.begin());
  }
};

// 100 ms of fading is 5 steps (80 frames heard); a start without the setting fades
// over the default 15 (280 frames).
TEST_F(SoundFadeSetting, TheFadeSettingLastsAsLongAsTheModule) {
  EXPECT_EQ(fadeFrames(), 80u);
  ASSERT_NO_FATAL_FAILURE(restartSoundWith("SoundFadingDuration", nullptr));
  EXPECT_EQ(fadeFrames(), 280u);
}

// The setting's milliseconds are about as many frames, up to 2,500; none fades at 0 or
// below.
TEST_F(SoundFadeSetting, TheFadeFollowsTheSettingWithinItsBounds) {
  const struct {
    const char* ms;
    size_t frames;
  } cases[] = {{"0", 0}, {"-40", 0}, {"1000", 980}, {"2500", 2480}, {"9000", 2480}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    qmoDeviceTerminate(QMO_MODULE_SOUND);
    config_->set("SoundFadingDuration", c.ms);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SOUND), QMO_SUCCESS);
    EXPECT_EQ(fadeFrames(4000), c.frames);
  }
}

// A pause fades out, and a resume fades back in, over as many frames as a stop fades
// out: with the default fade, 100 ms, 1,000 ms and none.
TEST_F(SoundFadeSetting, APauseAndAResumeFadeAsLongAsAStop) {
  const struct {
    const char* ms;  // null: not set
    size_t frames;
  } cases[] = {{nullptr, 280}, {"100", 80}, {"1000", 980}, {"0", 0}};
  const std::vector<int16_t> loud = constant(64, 1500);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms == nullptr ? "not set" : c.ms);
    ASSERT_NO_FATAL_FAILURE(restartSoundWith("SoundFadingDuration", c.ms));
    EXPECT_EQ(fadeFrames(4000), c.frames) << "the stop";
    ASSERT_EQ(qmoSoundChannelPlay(0, loud.data(), 64, 0, 0), QMO_SUCCESS);
    pull(10);
    ASSERT_EQ(qmoSoundChannelPause(0), QMO_SUCCESS);
    std::vector<int16_t> out = pull(4000);
    const auto silent = std::find(out.begin(), out.end(), int16_t(0));
    EXPECT_EQ(size_t(silent - out.begin()), c.frames) << "the pause";
    EXPECT_EQ(std::count(silent, out.end(), int16_t(0)), out.end() - silent) << "held silent";
    ASSERT_EQ(qmoSoundChannelResume(0), QMO_SUCCESS);
    out = pull(4000);
    const auto full = std::find(out.begin(), out.end(), int16_t(1500));
    EXPECT_EQ(size_t(full - out.begin()), c.frames) << "the resume";
    EXPECT_EQ(std::count(full, out.end(), int16_t(1500)), out.end() - full) << "full again";
  }
}

class SoundStereo : public SoundChannelEvents {
 protected:
  std::vector<ConfigSettings::Setting> settings() override { return {{"SoundStereo", "1"}}; }
};

// The output's rate and channels come from the configuration alone: they read as set
// there, and qmoSoundSetInt refuses both (the mixer's defaults: SoundMixer.StartsWithItsDefaults).
class SoundConfiguredOutput : public SoundChannelEvents {
 protected:
  std::vector<ConfigSettings::Setting> settings() override {
    return {{"SoundOutputFreq", "22050"}, {"SoundStereo", "1"}, {"SoundVolDefault", "100"}};
  }
};

// SoundVolDefault is the master volume at start and what the default volume reads.
TEST_F(SoundConfiguredOutput, TheMasterVolumeStartsAtTheDefaultVolumeSetting) {
  EXPECT_EQ(qmoSoundGetInt(QMO_SOUND_VOLUME), 100);
  EXPECT_EQ(qmoSoundGetInt(QMO_SOUND_DEFAULT_VOLUME), 100);
}

// Out of range, SoundVolDefault starts the master volume at the nearer end of 0-256 and
// reads back as configured; a SoundOutputFreq of 0 or below gives 44,100.
TEST_F(SoundConfiguredOutput, SettingsOutOfRangeAtStart) {
  const struct {
    const char* volume;
    const char* rate;
    int32_t master, defaultVolume, outputRate;
  } cases[] = {{"1000", "0", 256, 1000, 44100}, {"-3", "-8000", 0, -3, 44100}, {"256", "8000", 256, 256, 8000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume);
    qmoDeviceTerminate(QMO_MODULE_SOUND);
    config_->set("SoundVolDefault", c.volume);
    config_->set("SoundOutputFreq", c.rate);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SOUND), QMO_SUCCESS);
    EXPECT_EQ(qmoSoundGetInt(QMO_SOUND_VOLUME), c.master);
    EXPECT_EQ(qmoSoundGetInt(QMO_SOUND_DEFAULT_VOLUME), c.defaultVolume);
    EXPECT_EQ(qmoSoundGetInt(QMO_SOUND_OUTPUT_RATE), c.outputRate);
  }
}

TEST_F(SoundConfiguredOutput, RateAndStereoAreTheConfigurationsAndNotSet) {
  const struct {
    int32_t property, configured, other;
  } cases[] = {{QMO_SOUND_OUTPUT_RATE, 22050, 44100}, {QMO_SOUND_STEREO, 1, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(qmoSoundGetInt(c.property), c.configured) << c.property;
    qmoSoundGetError();
    EXPECT_EQ(qmoSoundSetInt(c.property, c.other), QMO_FAILURE) << c.property;
    EXPECT_EQ(qmoSoundGetError(), QMO_ERR_PARAM) << c.property;
    EXPECT_EQ(qmoSoundGetInt(c.property), c.configured) << c.property;
  }
}

// SoundStereo gives a stereo output for any number but 0 (256 too), mono for 0 and when
// not set: each value of the switch table.
TEST_F(SoundConfiguredOutput, TheOutputIsStereoForAnySoundStereoButZero) {
  for (const SwitchValue& c : switchCases()) {
    SCOPED_TRACE(c.text == nullptr ? "not set" : c.text);
    ASSERT_NO_FATAL_FAILURE(restartSoundWith("SoundStereo", c.text));
    EXPECT_EQ(qmoSoundGetInt(QMO_SOUND_STEREO), c.nonZero ? 1 : 0);
  }
}

int32_t stereoGenerator(void* system, void*) {
  auto* info = static_cast<qmoSoundGenAudioInfo*>(system);
  for (uint32_t f = 0; f < info->framesWanted; ++f) {
    info->target[2 * f] = int16_t(info->mix ? info->target[2 * f] + 300 : 300);
    info->target[2 * f + 1] = int16_t(info->mix ? info->target[2 * f + 1] - 300 : -300);
  }
  return int32_t(info->framesWanted);
}

TEST_F(SoundStereo, MonoChannelsGoToBothSidesAndStereoGeneratorsAddTheirOwn) {
  ASSERT_EQ(qmoSoundGetInt(7), 1);
  const std::vector<int16_t> mono = constant(32, 1000);
  ASSERT_EQ(qmoSoundChannelPlay(0, mono.data(), 32, 0, 0), QMO_SUCCESS);
  std::vector<int16_t> out = pull(8, 2);
  for (int16_t s : out) ASSERT_EQ(s, 1000);
  // Stereo generators only count once some mono generator was registered.
  ASSERT_EQ(qmoSoundChannelRegister(1, 3, stereoGenerator, nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoSoundChannelRegister(2, 1, generator, nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoSoundChannelRegister(1, 3, stereoGenerator, nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoSoundChannelPlay(1, mono.data(), 32, 0, 0), QMO_SUCCESS);
  out = pull(8, 2);
  for (size_t f = 0; f < 8; ++f) {
    ASSERT_EQ(out[2 * f], 1300) << f;
    ASSERT_EQ(out[2 * f + 1], 700) << f;
  }
  // Unregistering the mono generator while a stereo one is marked changes nothing.
  EXPECT_EQ(qmoSoundChannelUnRegister(2, 1), QMO_SUCCESS);
  EXPECT_EQ(mixer()->monoMark.load(), &generator);
}

std::vector<uint32_t> gGeneratorStereo;
int32_t notingStereoGenerator(void* system, void* user) {
  gGeneratorStereo.push_back(static_cast<qmoSoundGenAudioInfo*>(system)->stereo);
  return stereoGenerator(system, user);
}

// stereo 1: the target holds left/right pairs, as the stereo generator is asked for (its
// pair lands on the two sides).
TEST_F(SoundStereo, AStereoGeneratorsRecordSaysStereoOne) {
  const std::vector<int16_t> data = constant(32, 1000);
  gGeneratorStereo.clear();
  ASSERT_EQ(qmoSoundChannelRegister(2, 1, generator, nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoSoundChannelRegister(1, 3, notingStereoGenerator, nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoSoundChannelPlay(1, data.data(), 32, 0, 0), QMO_SUCCESS);
  const std::vector<int16_t> out = pull(8, 2);
  EXPECT_EQ(gGeneratorStereo, std::vector<uint32_t>{1});
  EXPECT_EQ(out[0], 300);
  EXPECT_EQ(out[1], -300);
}

std::vector<uint32_t> gStereoMix, gStereoFlags;
int32_t recordingStereoGenerator(void* system, void* user) {
  gStereoMix.push_back(static_cast<qmoSoundGenAudioInfo*>(system)->mix);
  gStereoFlags.push_back(static_cast<qmoSoundGenAudioInfo*>(system)->stereo);
  return stereoGenerator(system, user);
}

// The first writer of a stereo block overwrites it, the later ones add to it; each is
// told that the target holds left/right pairs.
TEST_F(SoundStereo, TheFirstStereoGeneratorOfABlockOverwrites) {
  const std::vector<int16_t> data = constant(32, 1000);
  gStereoMix.clear();
  gStereoFlags.clear();
  ASSERT_EQ(qmoSoundChannelRegister(3, 1, generator, nullptr), QMO_SUCCESS);
  for (int32_t c : {1, 2}) {
    ASSERT_EQ(qmoSoundChannelRegister(c, 3, recordingStereoGenerator, nullptr), QMO_SUCCESS);
    ASSERT_EQ(qmoSoundChannelPlay(c, data.data(), 32, 0, 0), QMO_SUCCESS);
  }
  const std::vector<int16_t> out = pull(8, 2);
  EXPECT_EQ(gStereoMix, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(gStereoFlags, (std::vector<uint32_t>{1, 1}));
  for (size_t f = 0; f < 8; ++f) {
    ASSERT_EQ(out[2 * f], 600) << f;
    ASSERT_EQ(out[2 * f + 1], -600) << f;
  }
}

// Which registrations an unregistration takes, walked over channels and kinds, with and
// without a stereo generator: channel -1 takes every callback of every channel, whatever
// the kind (one not known too); on one channel kind -1 takes kinds 0-2, another kind that one, but a
// generator (kind 1) stays while a stereo generator is registered.
int32_t anyCallback(void*, void*) { return 0; }

TEST_F(SoundStereo, UnregisteringTakesTheNamedChannelsAndKinds) {
  auto held = [this](int32_t c, int32_t kind) {
    const CChannelPCM* ch = mixer()->channels[c];
    const qmoCallback fns[] = {ch->endCallback, ch->genCallback, ch->stopCallback, ch->genStereoCallback};
    return fns[kind] != nullptr;
  };
  for (const bool stereo : {true, false}) {
    for (const int32_t channel : {-1, 0, 7, 23}) {
      for (const int32_t kind : {-1, 0, 1, 2, 3, 9}) {
        SCOPED_TRACE(std::string(stereo ? "stereo, " : "") + "channel " + std::to_string(channel) + " kind " +
                     std::to_string(kind));
        for (int32_t c = 0; c < 24; ++c) {
          for (int32_t k : {1, 0, 2, 3}) {
            if (k != 3 || stereo) {
              ASSERT_EQ(qmoSoundChannelRegister(c, k, anyCallback, nullptr), QMO_SUCCESS);
            }
          }
          pull(1, 2);  // room in the command queue
        }
        // Kind 9 is refused on one channel, and taken as any other on channel -1.
        ASSERT_EQ(qmoSoundChannelUnRegister(channel, kind), channel != -1 && kind == 9 ? QMO_FAILURE : QMO_SUCCESS);
        pull(1, 2);  // the mixer takes its commands
        for (int32_t c = 0; c < 24; ++c)
          for (int32_t k = 0; k < 4; ++k) {
            bool taken = channel == -1 || (channel == c && (kind == -1 ? k <= 2 : kind == k));
            if (channel != -1 && k == 1 && stereo && kind != 3) taken = false;
            EXPECT_EQ(held(c, k), (k < 3 || stereo) && !taken) << "channel " << c << " kind " << k;
          }
        // Clear all, the stereo generator's mark with it.
        qmoSoundChannelUnRegister(0, 3);
        qmoSoundChannelUnRegister(-1, -1);
        pull(1, 2);
      }
    }
  }
}

// What keeps a generator from its unregistration is the stereo generator's mark, not a
// stereo generator being registered: the mark is the last one registered on any
// channel; a kind 3 unregistration of any channel clears it, channel -1 leaves it.
TEST_F(SoundStereo, AGeneratorStaysWhileAStereoGeneratorIsMarked) {
  auto held = [this](int32_t c, int32_t kind) {
    const CChannelPCM* ch = mixer()->channels[c];
    return (kind == 1 ? ch->genCallback : ch->genStereoCallback) != nullptr;
  };
  struct Step {
    int32_t channel, kind;
    bool add;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;  // before the generator of channel 3 is unregistered
    bool stereoHeld;          // a stereo generator is still registered on some channel
    bool stays;
  } cases[] = {
      {"marked on another channel", {{3, 1, true}, {1, 3, true}}, true, true},
      {"marked on its own channel", {{3, 1, true}, {3, 3, true}}, true, true},
      {"the mark cleared by another channel's stereo unregistration",
       {{3, 1, true}, {1, 3, true}, {2, 3, true}, {2, 3, false}}, true, false},
      {"the mark cleared by the stereo unregistration of a channel that has none",
       {{3, 1, true}, {1, 3, true}, {5, 3, false}}, true, false},
      {"marked, though channel -1 took every stereo generator",
       {{3, 1, true}, {1, 3, true}, {-1, -1, false}, {3, 1, true}}, false, true},
      {"never marked", {{3, 1, true}}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Step& s : c.steps) {
      ASSERT_EQ(s.add ? qmoSoundChannelRegister(s.channel, s.kind, anyCallback, nullptr)
                      : qmoSoundChannelUnRegister(s.channel, s.kind),
                QMO_SUCCESS);
    }
    pull(1, 2);
    ASSERT_TRUE(held(3, 1));
    bool stereoHeld = false;
    for (int32_t ch = 0; ch < 24; ++ch) stereoHeld = stereoHeld || held(ch, 3);
    EXPECT_EQ(stereoHeld, c.stereoHeld);
    ASSERT_EQ(qmoSoundChannelUnRegister(3, 1), QMO_SUCCESS);
    pull(1, 2);
    EXPECT_EQ(held(3, 1), c.stays);
    qmoSoundChannelUnRegister(0, 3);
    qmoSoundChannelUnRegister(-1, -1);
    pull(1, 2);
  }
}


// What each kind of channel callback is handed, and what its answer does, walked over
// the four kinds: the end of sample gets the end record and its user data, and 0 ends
// the sample though passes are left; a generator gets the generator's record and its
// user data and answers the frames it wrote; the stop gets the end record with only the
// channel set; a stereo generator, on a stereo output, gets what a generator gets, and
// is called only when a generator was registered before it.
struct Handed {
  int32_t kind;
  uint32_t channel;
  int32_t repeatsLeft;
  bool newData;
  uint32_t count;  // newSampleCount, or framesWanted for a generator
  uint32_t stereo;
  void* user;
  bool operator==(const Handed&) const = default;
};
std::vector<Handed> gHanded;
int gUser[4];

int32_t handEnd(void* system, void* user) {
  const auto* i = static_cast<qmoSoundEndSampleInfo*>(system);
  gHanded.push_back({0, i->channel, i->repeatsLeft, i->newData != nullptr, i->newSampleCount, 0, user});
  return 0;
}
int32_t handStop(void* system, void* user) {
  const auto* i = static_cast<qmoSoundEndSampleInfo*>(system);
  gHanded.push_back({2, i->channel, i->repeatsLeft, i->newData != nullptr, i->newSampleCount, 0, user});
  return 0;
}
// Writes 8 frames of 700 (pairs in stereo) and says they end the sample.
int32_t handFrames(int32_t kind, void* system, void* user) {
  auto* i = static_cast<qmoSoundGenAudioInfo*>(system);
  gHanded.push_back({kind, i->channel, 0, false, i->framesWanted, i->stereo, user});
  std::fill_n(i->target, 8 * (i->stereo != 0 ? 2 : 1), int16_t(700));
  i->endOfSample = 1;
  return 8;
}
int32_t handGenerate(void* system, void* user) { return handFrames(1, system, user); }
int32_t handStereo(void* system, void* user) { return handFrames(3, system, user); }

TEST_F(SoundChannelEvents, EachCallbackKindIsHandedItsRecordAndItsUserData) {
  const std::vector<int16_t> data = constant(16, 40);
  const struct {
    int32_t kind;
    qmoCallback fn;
    int32_t passes;
    std::vector<Handed> handed;
    int16_t lastHeard;  // at frame 15; frame 16 is silent
  } cases[] = {
      {0, handEnd, 3, {{0, 5, 2, false, 0, 0, &gUser[0]}, {2, 5, 0, false, 0, 0, &gUser[2]}}, 40},
      {1, handGenerate, 1, {{1, 5, 0, false, 64, 0, &gUser[1]}, {2, 5, 0, false, 0, 0, &gUser[2]}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    gHanded.clear();
    ASSERT_EQ(qmoSoundChannelUnRegister(5, -1), QMO_SUCCESS);
    ASSERT_EQ(qmoSoundChannelRegister(5, c.kind, c.fn, &gUser[c.kind]), QMO_SUCCESS);
    ASSERT_EQ(qmoSoundChannelRegister(5, QMO_SOUND_CALLBACK_STOP, handStop, &gUser[2]), QMO_SUCCESS);
    ASSERT_EQ(qmoSoundChannelSetInt(5, QMO_SOUND_CHANNEL_RATE, 44100), QMO_SUCCESS);
    ASSERT_EQ(qmoSoundChannelPlay(5, data.data(), 16, c.passes, 0), QMO_SUCCESS);
    const std::vector<int16_t> out = pull(64);
    EXPECT_EQ(out[7], c.kind == 1 ? 700 : 40);
    EXPECT_EQ(out[15], c.lastHeard) << "a generator's 8 frames, or the one pass the answer 0 left";
    EXPECT_EQ(out[16], 0);
    EXPECT_EQ(gHanded, c.handed);
    EXPECT_EQ(qmoSoundChannelGetInt(5, QMO_SOUND_CHANNEL_PLAYING), 0);
  }
}

TEST_F(SoundStereo, AStereoGeneratorIsHandedAGeneratorsRecordOnceAGeneratorCameFirst) {
  const std::vector<int16_t> data = constant(16, 40);
  gHanded.clear();
  // Registered before any generator: never called, the channel's own data is heard.
  ASSERT_EQ(qmoSoundChannelRegister(5, QMO_SOUND_CALLBACK_GENERATE_STEREO, handStereo, &gUser[3]), QMO_SUCCESS);
  ASSERT_EQ(qmoSoundChannelPlay(5, data.data(), 16, 0, 0), QMO_SUCCESS);
  EXPECT_EQ(pull(4, 2), constant(8, 40));
  EXPECT_EQ(gHanded, std::vector<Handed>{});
  // A generator on another channel, then the stereo generator again, on one pass.
  ASSERT_EQ(qmoSoundChannelRegister(9, QMO_SOUND_CALLBACK_GENERATE, handGenerate, &gUser[1]), QMO_SUCCESS);
  ASSERT_EQ(qmoSoundChannelRegister(5, QMO_SOUND_CALLBACK_GENERATE_STEREO, handStereo, &gUser[3]), QMO_SUCCESS);
  ASSERT_EQ(qmoSoundChannelPlay(5, data.data(), 16, 1, 0), QMO_SUCCESS);
  const std::vector<int16_t> out = pull(64, 2);
  EXPECT_EQ(gHanded, (std::vector<Handed>{{3, 5, 0, false, 64, 1, &gUser[3]}}));
  EXPECT_EQ(out[14], 700);
  EXPECT_EQ(out[15], 700);
  EXPECT_EQ(out[16], 0);
}

// On a stereo output a stop fades out over as many frames as on a mono one (280 by
// default): a mono channel heard on both sides, and a stereo generator's own pairs.
TEST_F(SoundStereo, AStopFadesOverAsManyFramesAsInMono) {
  const std::vector<int16_t> loud = constant(64, 1500);
  ASSERT_EQ(qmoSoundChannelRegister(2, 1, generator, nullptr), QMO_SUCCESS);  // marks a generator first
  ASSERT_EQ(qmoSoundChannelRegister(1, 3, stereoGenerator, nullptr), QMO_SUCCESS);
  const struct {
    const char* what;
    int32_t channel;
    int16_t left, right;
  } cases[] = {{"a mono channel", 0, 1500, 1500}, {"a stereo generator", 1, 300, -300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(qmoSoundChannelPlay(c.channel, loud.data(), 64, 0, 0), QMO_SUCCESS);
    std::vector<int16_t> out = pull(10, 2);
    ASSERT_EQ(out[18], c.left);
    ASSERT_EQ(out[19], c.right);
    ASSERT_EQ(qmoSoundChannelStop(c.channel), QMO_SUCCESS);
    out = pull(400, 2);
    size_t heard = 0;
    while (heard < 400 && (out[2 * heard] != 0 || out[2 * heard + 1] != 0)) ++heard;
    EXPECT_EQ(heard, 280u);
    EXPECT_EQ(out[0], c.left * 14 / 15) << "the first level";
    EXPECT_EQ(out[1], c.right * 14 / 15);
    for (size_t i = 2 * heard; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "silent after the fade, sample " << i;
  }
}

}  // namespace
}  // namespace quillon::test
