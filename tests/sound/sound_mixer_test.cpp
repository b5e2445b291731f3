// The mixer's public calls, the unity-step copy and its volume, saturation, and the
// command ring between an application thread and the pulling side.
#include <functional>
#include <thread>
#include <utility>

#include "platform/clock/clock.h"
#include "tests/sound/sound_fixture.h"
#include "tests/support/entry_answers.h"
#include "tests/support/wait.h"
#include "tests/thread/threadcore_fixture.h"

namespace quillon::test {
namespace {

using SoundMixer = SoundTest;

std::vector<int16_t> ramp(size_t n, int start, int step) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = int16_t(start + int(i) * step);
  return v;
}

TEST_F(SoundMixer, StartsWithItsDefaults) {
  EXPECT_EQ(qmoSoundGetInt(0), 256);
  EXPECT_EQ(qmoSoundGetInt(1), 44100);
  EXPECT_EQ(qmoSoundGetInt(2), 11000);
  EXPECT_EQ(qmoSoundGetInt(3), 24);
  EXPECT_EQ(uint32_t(qmoSoundGetInt(4)), 0xFF000000u);
  EXPECT_EQ(qmoSoundGetInt(7), 0);
  EXPECT_EQ(qmoSoundGetInt(8), -1);
  EXPECT_EQ(qmoSoundGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoSoundGetFreeChannel(), 0);
}

TEST_F(SoundMixer, RefusesBadArgumentsAndChangesNothing) {
  const std::vector<int16_t> data(16, 100);
  // Each call's answer and the code it leaves, read at once (a braced list runs in order).
  const auto refused = [](qmoResult result) { return std::pair<qmoResult, int32_t>(result, qmoSoundGetError()); };
  struct Case {
    const char* what;
    std::pair<qmoResult, int32_t> answer;
  } cases[] = {
      {"channel 24", refused(qmoSoundChannelPlay(24, data.data(), 16, 1, 0))},
      {"channel -1", refused(qmoSoundChannelPlay(-1, data.data(), 16, 1, 0))},
      {"channel INT32_MIN", refused(qmoSoundChannelPlay(INT32_MIN, data.data(), 16, 1, 0))},
      {"channel INT32_MAX", refused(qmoSoundChannelPlay(INT32_MAX, data.data(), 16, 1, 0))},
      {"no samples", refused(qmoSoundChannelPlay(0, nullptr, 16, 1, 0))},
      {"no count", refused(qmoSoundChannelPlay(0, data.data(), 0, 1, 0))},
      {"loop start at the end", refused(qmoSoundChannelPlay(0, data.data(), 16, 0, 16))},
      {"negative loop start", refused(qmoSoundChannelPlay(0, data.data(), 16, 0, -1))},
      {"loop start at the end, played once", refused(qmoSoundChannelPlay(0, data.data(), 16, 1, 16))},
      {"default rate 0", refused(qmoSoundSetInt(2, 0))},
      {"default rate above the cap", refused(qmoSoundSetInt(2, 262145))},
      {"callback kind 4", refused(qmoSoundChannelRegister(0, 4, [](void*, void*) -> int32_t { return 0; }, nullptr))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer.first, QMO_FAILURE) << c.what;
    EXPECT_EQ(c.answer.second, QMO_ERR_PARAM) << c.what;
  }
  EXPECT_EQ(qmoSoundGetError(), 0) << "each code was read and cleared";
  EXPECT_EQ(qmoSoundGetInt(2), 11000);
  for (const int32_t rate : {0, -1, 262145}) {  // a default rate outside 1-262,144, each on its own
    EXPECT_EQ(qmoSoundSetInt(QMO_SOUND_DEFAULT_RATE, rate), QMO_FAILURE) << rate;
    EXPECT_EQ(qmoSoundGetError(), QMO_ERR_PARAM) << rate;
  }
  EXPECT_EQ(qmoSoundGetFreeChannel(), 0);
  // One short of each bound is taken: the last channel, a loop at the last sample.
  EXPECT_EQ(qmoSoundChannelPlay(23, data.data(), 16, 0, 15), QMO_SUCCESS);
  EXPECT_EQ(qmoSoundGetError(), 0);
  EXPECT_EQ(qmoSoundChannelGetInt(23, QMO_SOUND_CHANNEL_PLAYING), 1) << "queued, not yet mixed";
  qmoSoundChannelStop(23);
}

// The unity step copies the data scaled by volume/256: 256 exactly, 128 exactly half.
TEST_F(SoundMixer, UnityStepIsBitExactAtFullVolumeAndHalvesAt128) {
  const std::vector<int16_t> data = ramp(300, -30000, 199);
  for (const int32_t volume : {256, 128}) {
    ASSERT_EQ(qmoSoundChannelSetInt(3, 1, 44100), QMO_SUCCESS);
    ASSERT_EQ(qmoSoundChannelSetInt(3, 3, volume), QMO_SUCCESS);
    ASSERT_EQ(qmoSoundChannelPlay(3, data.data(), uint32_t(data.size()), 1, 0), QMO_SUCCESS);
    const std::vector<int16_t> out = pull(400);
    for (size_t i = 0; i < data.size(); ++i)
      ASSERT_EQ(out[i], volume == 256 ? data[i] : int16_t(data[i] >> 1)) << volume << " at " << i;
    for (size_t i = data.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  }
}

TEST_F(SoundMixer, TwentyFourFullScaleChannelsSaturate) {
  const std::vector<int16_t> high(64, 32767), low(64, -32768);
  for (int32_t c = 0; c < 24; ++c) {
    qmoSoundChannelSetInt(c, 1, 44100);
    ASSERT_EQ(qmoSoundChannelPlay(c, (c < 12 ? high : low).data(), 64, 1, 0), QMO_SUCCESS);
  }
  EXPECT_EQ(qmoSoundGetFreeChannel(), -1);
  std::vector<int16_t> out = pull(63);
  // Channels are mixed from the highest down: the low half goes under first.
  for (int16_t s : out) ASSERT_EQ(s, 32767);
  EXPECT_EQ(qmoSoundGetFreeChannel(), -1);
  out = pull(1);
  EXPECT_EQ(out[0], 32767) << mixer()->channels[0]->idle() << " " << mixer()->channels[23]->idle();
  EXPECT_EQ(qmoSoundGetFreeChannel(), 0) << "free after the block in which the data ended";
}

// A full ring makes the writer wait, then drop with an error; the jam clears as soon
// as the pulling side has made room.
TEST_F(SoundMixer, ADroppedCommandFailsAndTheJamClearsWithRoom) {
  const std::vector<int16_t> data(4096, 1);
  ASSERT_EQ(qmoSoundChannelPlay(0, data.data(), 4096, 0, 0), QMO_SUCCESS);  // the output runs: no tick pulls
  ASSERT_TRUE(SND1_IsPlaying());
  qmoSoundGenerateAudio(mixer(), nullptr, 0);
  int sent = 0;
  {
    VirtualTicker ticker(time_);
    while (qmoSoundChannelSetInt(0, 1, 1000 + sent) == QMO_SUCCESS) ++sent;
  }
  EXPECT_EQ(sent, 85) << "3-word messages in a 256-word ring";
  EXPECT_EQ(qmoSoundGetError(), QMO_ERR_NO_SLOT);
  EXPECT_EQ(qmoSoundChannelStop(0), QMO_FAILURE) << "jammed: dropped at once";
  EXPECT_EQ(qmoSoundGetError(), QMO_ERR_NO_SLOT);
  EXPECT_EQ(qmoSoundChannelPlay(1, data.data(), 4096, 0, 0), QMO_FAILURE) << "a play too";
  EXPECT_EQ(qmoSoundGetError(), QMO_ERR_NO_SLOT);
  qmoSoundGenerateAudio(mixer(), nullptr, 0);
  EXPECT_EQ(qmoSoundChannelStop(0), QMO_SUCCESS);
  EXPECT_EQ(qmoSoundChannelPause(0), QMO_SUCCESS) << "the jam has cleared";
}

// What ends a call's wait for room in the full command ring, on the virtual clock that
// stands but for the steps taken here: room the pulling side makes (the output's pull,
// or with no output playing the call's own tick), else the clock passing 1000 ms, when
// the call is dropped with QMO_ERR_NO_SLOT. The waiter's looks at the clock are the gates.
TEST_F(SoundMixer, AWaitForRoomEndsWithRoomOrPastOneSecond) {
  struct Row {
    const char* name;
    bool output;     // the output plays: only a pull of its own makes room
    uint32_t first;  // ms the clock moves once the call waits
    bool pull;       // the output pulls then
    uint32_t then;   // ms it moves after that
    qmoResult result;
    int32_t code;
  };
  const Row rows[] = {
      {"room at the 1000th ms", true, 1000, true, 1, QMO_SUCCESS, QMO_ERR_NONE},
      {"no room past 1000 ms", true, 1001, false, 0, QMO_FAILURE, QMO_ERR_NO_SLOT},
      // The clock runs 1 ms a step until the call returns, with nobody else pulling.
      {"no output: the call's own tick makes room", false, 0, false, 0, QMO_SUCCESS, QMO_ERR_NONE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qmoSoundGenerateAudio(mixer(), nullptr, 0);
    g_qmoSoundGlobals.jammed.store(0);
    ASSERT_EQ(qmoSoundSetInt(QMO_SOUND_VOLUME, row.output ? 256 : 0), QMO_SUCCESS);
    if (row.output) qmoSoundStart();
    ASSERT_EQ(SND1_IsPlaying(), row.output);
    g_qmoSoundGlobals.lastPullMs.store(uint32_t(qmoTimerGetMs_internal()));
    int32_t sent = 0;
    const auto roomForOne = [&] {
      return ((mixer()->writeIndex.load() - mixer()->readIndex.load()) & (kRingWords - 1)) + 3 < kRingWords;
    };
    while (roomForOne()) ASSERT_EQ(qmoSoundChannelSetInt(0, 1, 1000 + sent++), QMO_SUCCESS);
    qmoSoundGetError();
    const uint64_t start = qmoTimerGetMs_internal();
    if (!row.output) {
      VirtualTicker ticker(time_);
      EXPECT_EQ(qmoSoundChannelSetInt(0, 1, 999), row.result);
      EXPECT_EQ(qmoSoundGetError(), row.code);
      EXPECT_LT(qmoTimerGetMs_internal() - start, 1000u) << "room came before the limit";
      continue;
    }
    const uint64_t before = platform::clockTimedWaitSteps();
    std::thread stepper([&] {
      if (!eventually([&] { return platform::clockTimedWaitSteps() > before + 1; })) return;
      time_.advance(row.first);
      // Two looks since: the call has seen the clock at row.first and waits on.
      const uint64_t moved = platform::clockTimedWaitSteps();
      if (row.pull && !eventually([&] { return platform::clockTimedWaitSteps() > moved + 1; })) return;
      if (row.pull) qmoSoundGenerateAudio(mixer(), nullptr, 0);
      time_.advance(row.then);
    });
    EXPECT_EQ(qmoSoundChannelSetInt(0, 1, 999), row.result);
    EXPECT_EQ(qmoSoundGetError(), row.code);
    stepper.join();
    EXPECT_EQ(qmoTimerGetMs_internal() - start, uint64_t(row.first + row.then));
  }
  qmoSoundGenerateAudio(mixer(), nullptr, 0);
  g_qmoSoundGlobals.jammed.store(0);
}

// One application thread writes, one pulling thread drains: every word is taken once,
// and each channel sees its registrations in order, ending with the last.
TEST_F(SoundMixer, TheRingLosesAndRepeatsNothingAcrossThreads) {
  constexpr int kMessages = 20000;
  qmoSoundStart();  // the output runs: the writer's wait does not pull
  ASSERT_TRUE(SND1_IsPlaying());
  qmoSoundChannelUnRegister(-1, 0);
  qmoSoundGenerateAudio(mixer(), nullptr, 0);
  VirtualTicker ticker(time_);
  std::atomic<bool> done{false};
  uint64_t words = 0;
  bool ordered = true;
  std::thread puller([&] {
    uintptr_t last[24] = {};
    for (;;) {
      const bool finished = done.load();
      const uint32_t before = mixer()->readIndex.load();
      mixer()->ProcessCommands();
      words += (mixer()->readIndex.load() - before) % kRingWords;
      for (int c = 0; c < 24; ++c) {
        const auto seen = reinterpret_cast<uintptr_t>(mixer()->channels[c]->endUser);
        if (seen < last[c]) ordered = false;
        last[c] = seen;
      }
      if (finished) break;
      std::this_thread::yield();
    }
  });
  auto fn = [](void*, void*) -> int32_t { return 1; };
  for (int i = 1; i <= kMessages; ++i) {
    const uint64_t args[] = {uint64_t(reinterpret_cast<uintptr_t>(+fn)), uint64_t(i)};
    while (!mixer()->PushCommand(kOpEndCallback, uint32_t(i % 24), args, 2)) {
      g_qmoSoundGlobals.jammed.store(0);
    }
  }
  done.store(true);
  puller.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(words, uint64_t(kMessages) * 4);
  for (int c = 0; c < 24; ++c) {
    const int lastSent = kMessages - ((kMessages - c) % 24 + 24) % 24;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mixer()->channels[c]->endUser), uintptr_t(lastSent)) << c;
  }
}

// The default rate takes 1 to 262,144; 0 and above are refused (RefusesBadArguments...).
TEST_F(SoundMixer, TheDefaultRateTakesItsWholeRange) {
  for (const int32_t hz : {1, 262144, 11000}) {
    EXPECT_EQ(qmoSoundSetInt(2, hz), QMO_SUCCESS) << hz;
    EXPECT_EQ(qmoSoundGetInt(2), hz);
    EXPECT_EQ(qmoSoundChannelGetInt(5, 1), hz) << "an idle channel takes it at once";
  }
  EXPECT_EQ(qmoSoundGetError(), QMO_ERR_NONE);
}

// The free channel answered is the lowest one: with every channel looping none, then as
// each is stopped from the top down and has ended, that one, all above it free too. The
// used channels have a bit each, and every bit from the count up is set.
TEST_F(SoundMixer, TheFreeChannelIsTheLowestOneNotPlaying) {
  const std::vector<int16_t> loop(4096, 1000);
  for (int32_t c = 0; c < 24; ++c) ASSERT_EQ(qmoSoundChannelPlay(c, loop.data(), 4096, 0, 0), QMO_SUCCESS);
  EXPECT_EQ(qmoSoundGetFreeChannel(), -1) << "all queued";
  pull(256);
  EXPECT_EQ(qmoSoundGetFreeChannel(), -1) << "all playing";
  EXPECT_EQ(uint32_t(qmoSoundGetInt(QMO_SOUND_USED_CHANNELS)), 0xFFFFFFFFu);
  for (int32_t c = 23; c >= 0; --c) {
    ASSERT_EQ(qmoSoundChannelStop(c), QMO_SUCCESS);
    for (int blocks = 0; blocks < 8 && qmoSoundChannelGetInt(c, QMO_SOUND_CHANNEL_PLAYING) != 0; ++blocks) pull(512);
    ASSERT_EQ(qmoSoundChannelGetInt(c, QMO_SOUND_CHANNEL_PLAYING), 0) << c;
    EXPECT_EQ(qmoSoundGetFreeChannel(), c);
    EXPECT_EQ(uint32_t(qmoSoundGetInt(QMO_SOUND_USED_CHANNELS)), ((1u << c) - 1) | 0xFF000000u)
        << "a bit per channel playing";
  }
}

// Setting the default rate gives it at once to each channel that is not playing: one
// never played, one whose play has ended, and one whose play is only queued (PLAYING
// answers 1 for it already; it then plays at the new rate). A channel playing, paused,
// with its stop queued or fading out after a stop keeps its rate. Walks all 24 channels.
TEST_F(SoundMixer, TheDefaultRateGoesToEveryChannelNotYetOrNoLongerPlaying) {
  const std::vector<int16_t> loop(4096, 1000);
  const std::vector<int16_t> blip(16, 1000);
  enum State { kNever, kEnded, kQueued, kPlaying, kPaused, kStopQueued, kFadingOut };
  std::vector<State> states(24, kNever);
  const std::pair<int32_t, State> played[] = {{1, kEnded},  {2, kQueued},     {3, kPlaying},
                                              {4, kPaused}, {5, kStopQueued}, {6, kFadingOut},
                                              {20, kQueued}, {23, kPlaying}};
  for (const auto& [channel, state] : played) {
    states[size_t(channel)] = state;
    ASSERT_EQ(qmoSoundChannelSetInt(channel, QMO_SOUND_CHANNEL_RATE, 22050), QMO_SUCCESS);
    if (state == kEnded) {
      ASSERT_EQ(qmoSoundChannelPlay(channel, blip.data(), 16, 1, 0), QMO_SUCCESS);
    }
    if (state >= kPlaying) {
      ASSERT_EQ(qmoSoundChannelPlay(channel, loop.data(), 4096, 0, 0), QMO_SUCCESS);
    }
  }
  pull(4096);
  for (int32_t c = 0; c < 24; ++c) {
    if (states[size_t(c)] == kPaused) {
      ASSERT_EQ(qmoSoundChannelPause(c), QMO_SUCCESS);
    }
    if (states[size_t(c)] == kFadingOut) {
      ASSERT_EQ(qmoSoundChannelStop(c), QMO_SUCCESS);
    }
  }
  pull(64);  // the pause and the stop have begun their fade (about 280 frames)
  for (int32_t c = 0; c < 24; ++c) {
    if (states[size_t(c)] == kStopQueued) {
      ASSERT_EQ(qmoSoundChannelStop(c), QMO_SUCCESS);
    }
    if (states[size_t(c)] == kQueued) {
      ASSERT_EQ(qmoSoundChannelPlay(c, loop.data(), 4096, 0, 0), QMO_SUCCESS);
    }
  }
  for (int32_t c = 0; c < 24; ++c) {
    const bool idle = states[size_t(c)] == kNever || states[size_t(c)] == kEnded;
    ASSERT_EQ(qmoSoundChannelGetInt(c, QMO_SOUND_CHANNEL_PLAYING), idle ? 0 : 1) << c;
  }
  ASSERT_EQ(qmoSoundSetInt(QMO_SOUND_DEFAULT_RATE, 8000), QMO_SUCCESS);
  for (int32_t c = 0; c < 24; ++c) {
    const bool takes = states[size_t(c)] <= kQueued;
    EXPECT_EQ(qmoSoundChannelGetInt(c, QMO_SOUND_CHANNEL_RATE), takes ? 8000 : 22050) << c;
  }
  pull(64);
  EXPECT_EQ(qmoSoundChannelGetInt(2, QMO_SOUND_CHANNEL_RATE), 8000) << "the queued play runs at the new rate";
  EXPECT_EQ(mixer()->channels[2]->play.step, qmoSoundStepFor(8000, 44100));
  EXPECT_EQ(qmoSoundChannelGetInt(4, QMO_SOUND_CHANNEL_PAUSED), 1);
  EXPECT_EQ(qmoSoundGetError(), QMO_ERR_NONE);
}

// Every settable property of sound_numbers.h: what it reads at start, and what a value
// below and above its range reads back as.
TEST_F(SoundMixer, EverySettablePropertyStartsAndClampsAsItsCommentSays) {
  struct Case {
    const char* what;
    int32_t channel;  // -1: a property of the mixer
    int32_t property;
    int32_t start;
    int32_t set;
    int32_t reads;
    qmoResult result;
  } cases[] = {
      {"master volume", -1, QMO_SOUND_VOLUME, 256, 300, 256, QMO_SUCCESS},
      {"master volume", -1, QMO_SOUND_VOLUME, 256, -5, 0, QMO_SUCCESS},
      {"master volume", -1, QMO_SOUND_VOLUME, 256, 257, 256, QMO_SUCCESS},
      {"master volume", -1, QMO_SOUND_VOLUME, 256, 255, 255, QMO_SUCCESS},
      {"master volume", -1, QMO_SOUND_VOLUME, 256, -1, 0, QMO_SUCCESS},
      {"master volume", -1, QMO_SOUND_VOLUME, 256, INT32_MIN, 0, QMO_SUCCESS},
      {"default rate", -1, QMO_SOUND_DEFAULT_RATE, 11000, INT32_MAX, 11000, QMO_FAILURE},
      {"default rate", -1, QMO_SOUND_DEFAULT_RATE, 11000, 262145, 11000, QMO_FAILURE},
      {"default rate", -1, QMO_SOUND_DEFAULT_RATE, 11000, 0, 11000, QMO_FAILURE},
      {"default rate", -1, QMO_SOUND_DEFAULT_RATE, 11000, -5, 11000, QMO_FAILURE},
      {"relative rate", 3, QMO_SOUND_CHANNEL_RELATIVE_RATE, 65536, 65536 * 100, int32_t(262144LL * 65536 / 11000),
       QMO_SUCCESS},
      {"relative rate", 3, QMO_SOUND_CHANNEL_RELATIVE_RATE, 65536, -65536, 0, QMO_SUCCESS},
      {"rate", 3, QMO_SOUND_CHANNEL_RATE, 11000, 300000, 262144, QMO_SUCCESS},
      {"rate", 3, QMO_SOUND_CHANNEL_RATE, 11000, -5, 0, QMO_SUCCESS},
      {"rate", 3, QMO_SOUND_CHANNEL_RATE, 11000, 262145, 262144, QMO_SUCCESS},
      {"rate", 3, QMO_SOUND_CHANNEL_RATE, 11000, 262143, 262143, QMO_SUCCESS},
      {"rate", 3, QMO_SOUND_CHANNEL_RATE, 11000, 0, 0, QMO_SUCCESS},
      {"rate", 3, QMO_SOUND_CHANNEL_RATE, 11000, -1, 0, QMO_SUCCESS},
      {"rate", 3, QMO_SOUND_CHANNEL_RATE, 11000, INT32_MAX, 262144, QMO_SUCCESS},
      {"volume", 3, QMO_SOUND_CHANNEL_VOLUME, 256, 999, 256, QMO_SUCCESS},
      {"volume", 3, QMO_SOUND_CHANNEL_VOLUME, 256, -5, 0, QMO_SUCCESS},
      {"volume", 3, QMO_SOUND_CHANNEL_VOLUME, 256, 257, 256, QMO_SUCCESS},
      {"volume", 3, QMO_SOUND_CHANNEL_VOLUME, 256, 1, 1, QMO_SUCCESS},
      {"volume", 3, QMO_SOUND_CHANNEL_VOLUME, 256, -1, 0, QMO_SUCCESS},
      {"relative rate", 3, QMO_SOUND_CHANNEL_RELATIVE_RATE, 65536, INT32_MIN, 0, QMO_SUCCESS},
      {"relative rate", 3, QMO_SOUND_CHANNEL_RELATIVE_RATE, 65536, INT32_MAX, int32_t(262144LL * 65536 / 11000),
       QMO_SUCCESS},
      // Both ends, 0 and the int32 extremes of every ranged property.
      {"master volume", -1, QMO_SOUND_VOLUME, 256, 0, 0, QMO_SUCCESS},
      {"master volume", -1, QMO_SOUND_VOLUME, 256, 256, 256, QMO_SUCCESS},
      {"master volume", -1, QMO_SOUND_VOLUME, 256, INT32_MAX, 256, QMO_SUCCESS},
      {"default rate", -1, QMO_SOUND_DEFAULT_RATE, 11000, 1, 1, QMO_SUCCESS},
      {"default rate", -1, QMO_SOUND_DEFAULT_RATE, 11000, 262144, 262144, QMO_SUCCESS},
      {"default rate", -1, QMO_SOUND_DEFAULT_RATE, 11000, INT32_MIN, 11000, QMO_FAILURE},
      {"rate", 3, QMO_SOUND_CHANNEL_RATE, 11000, 262144, 262144, QMO_SUCCESS},
      {"rate", 3, QMO_SOUND_CHANNEL_RATE, 11000, INT32_MIN, 0, QMO_SUCCESS},
      {"volume", 3, QMO_SOUND_CHANNEL_VOLUME, 256, 0, 0, QMO_SUCCESS},
      {"volume", 3, QMO_SOUND_CHANNEL_VOLUME, 256, 256, 256, QMO_SUCCESS},
      {"volume", 3, QMO_SOUND_CHANNEL_VOLUME, 256, INT32_MAX, 256, QMO_SUCCESS},
      {"volume", 3, QMO_SOUND_CHANNEL_VOLUME, 256, INT32_MIN, 0, QMO_SUCCESS},
      {"user data", 3, QMO_SOUND_CHANNEL_USER_DATA, 0, -7, -7, QMO_SUCCESS},
  };
  for (const Case& c : cases) {
    qmoDeviceTerminate(QMO_MODULE_SOUND);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SOUND), QMO_SUCCESS);
    auto get = [&] {
      return c.channel < 0 ? qmoSoundGetInt(c.property) : qmoSoundChannelGetInt(c.channel, c.property);
    };
    EXPECT_EQ(get(), c.start) << c.what << " at start";
    qmoSoundGetError();
    const qmoResult r =
        c.channel < 0 ? qmoSoundSetInt(c.property, c.set) : qmoSoundChannelSetInt(c.channel, c.property, c.set);
    EXPECT_EQ(r, c.result) << c.what << " set to " << c.set;
    EXPECT_EQ(qmoSoundGetError(), c.result == QMO_SUCCESS ? QMO_ERR_NONE : QMO_ERR_PARAM) << c.what << " " << c.set;
    EXPECT_EQ(get(), c.reads) << c.what << " set to " << c.set;
  }
}

// With the module off, the property read says why; the others fail (or find no channel)
// without a code.
// The channel registrations: a NULL callback, a channel or kind out of range refused
// with QMO_ERR_PARAM; a second registration of a kind replaces the first, a removal of a
// kind not registered, of kind -1 and of channel -1 answer 0; a stereo generator before
// any generator is taken with 0 and ignored.
TEST_F(SoundMixer, TheChannelRegistrationsAnswerAsTheirCommentsSay) {
  static const qmoCallback fn = [](void*, void*) -> int32_t { return 0; };
  static const qmoCallback other = [](void*, void*) -> int32_t { return 1; };
  expectEntryAnswers(
      {
          {"Register NULL", [] { return int64_t(qmoSoundChannelRegister(0, 0, nullptr, nullptr)); }, 1, QMO_ERR_PARAM},
          {"Register channel 24", [] { return int64_t(qmoSoundChannelRegister(24, 0, fn, nullptr)); }, 1,
           QMO_ERR_PARAM},
          {"Register channel -1", [] { return int64_t(qmoSoundChannelRegister(-1, 0, fn, nullptr)); }, 1,
           QMO_ERR_PARAM},
          {"Register kind -1", [] { return int64_t(qmoSoundChannelRegister(0, -1, fn, nullptr)); }, 1, QMO_ERR_PARAM},
          {"Register kind 4", [] { return int64_t(qmoSoundChannelRegister(0, 4, fn, nullptr)); }, 1, QMO_ERR_PARAM},
          {"Register a stereo generator first", [] { return int64_t(qmoSoundChannelRegister(0, 3, fn, nullptr)); }, 0,
           0},
          {"Register", [] { return int64_t(qmoSoundChannelRegister(0, 2, fn, nullptr)); }, 0, 0},
          {"Register again", [] { return int64_t(qmoSoundChannelRegister(0, 2, fn, nullptr)); }, 0, 0},
          {"Register another in its place", [] { return int64_t(qmoSoundChannelRegister(0, 2, other, nullptr)); }, 0,
           0},
          {"UnRegister", [] { return int64_t(qmoSoundChannelUnRegister(0, 2)); }, 0, 0},
          {"UnRegister again", [] { return int64_t(qmoSoundChannelUnRegister(0, 2)); }, 0, 0},
          {"UnRegister kind -1", [] { return int64_t(qmoSoundChannelUnRegister(0, -1)); }, 0, 0},
          {"UnRegister channel -1", [] { return int64_t(qmoSoundChannelUnRegister(-1, 9)); }, 0, 0},
          {"UnRegister kind 4", [] { return int64_t(qmoSoundChannelUnRegister(0, 4)); }, 1, QMO_ERR_PARAM},
          {"UnRegister kind -2", [] { return int64_t(qmoSoundChannelUnRegister(0, -2)); }, 1, QMO_ERR_PARAM},
          {"UnRegister channel 24", [] { return int64_t(qmoSoundChannelUnRegister(24, 0)); }, 1, QMO_ERR_PARAM},
      },
      &qmoSoundGetError);
  EXPECT_EQ(mixer()->stereoMark.load(), nullptr) << "the stereo generator registered first was not taken";
}

// Threads the runtime did not start share one last code: what one recorded another
// reads, once; an application thread reads its own.
TEST_F(SoundMixer, ThreadsTheRuntimeDidNotStartShareOneLastCode) {
  std::thread([] { EXPECT_EQ(qmoSoundSetInt(8, 1), QMO_FAILURE); }).join();
  EXPECT_EQ(qmoSoundGetError(), 0) << "not this thread's";
  std::thread([] {
    EXPECT_EQ(qmoSoundGetError(), QMO_ERR_PARAM);
    EXPECT_EQ(qmoSoundGetError(), 0);
  }).join();
}

TEST_F(SoundMixer, AModuleThatIsOffRefusesEveryCall) {
  qmoDeviceTerminate(QMO_MODULE_SOUND);
  static const std::vector<int16_t> data(16, 1);
  expectEntryAnswers(
      {
          {"GetInt(0)", [] { return int64_t(qmoSoundGetInt(0)); }, -1, QMO_ERR_NOT_INITIALISED},
          {"GetInt(3)", [] { return int64_t(qmoSoundGetInt(3)); }, 0, QMO_ERR_NOT_INITIALISED},
          {"GetInt(5)", [] { return int64_t(qmoSoundGetInt(5)); }, 0, QMO_ERR_NOT_INITIALISED},
          {"SetInt", [] { return int64_t(qmoSoundSetInt(0, 100)); }, 1, 0},
          {"GetFreeChannel", [] { return int64_t(qmoSoundGetFreeChannel()); }, -1, 0},
          {"StopAllChannels", [] { qmoSoundStopAllChannels(); return int64_t(0); }, 0, 0},
          {"PauseAllChannels", [] { qmoSoundPauseAllChannels(); return int64_t(0); }, 0, 0},
          {"ResumeAllChannels", [] { qmoSoundResumeAllChannels(); return int64_t(0); }, 0, 0},
          {"ChannelPlay", [] { return int64_t(qmoSoundChannelPlay(0, data.data(), 16, 1, 0)); }, 1, 0},
          {"ChannelStop", [] { return int64_t(qmoSoundChannelStop(0)); }, 1, 0},
          {"ChannelPause", [] { return int64_t(qmoSoundChannelPause(0)); }, 1, 0},
          {"ChannelResume", [] { return int64_t(qmoSoundChannelResume(0)); }, 1, 0},
          {"ChannelGetInt", [] { return int64_t(qmoSoundChannelGetInt(0, 1)); }, -1, 0},
          {"ChannelSetInt", [] { return int64_t(qmoSoundChannelSetInt(0, 1, 22050)); }, 1, 0},
          {"ChannelGetInt64", [] { return qmoSoundChannelGetInt64(0, 2); }, -1, 0},
          {"ChannelSetInt64", [] { return int64_t(qmoSoundChannelSetInt64(0, 2, 5)); }, 1, 0},
          {"ChannelRegister",
           [] { return int64_t(qmoSoundChannelRegister(0, 2, [](void*, void*) -> int32_t { return 0; }, nullptr)); },
           1, 0},
          {"ChannelUnRegister", [] { return int64_t(qmoSoundChannelUnRegister(0, -1)); }, 1, 0},
          // A property, channel or value not known: the module being off is what counts.
          {"GetInt(8)", [] { return int64_t(qmoSoundGetInt(8)); }, -1, QMO_ERR_NOT_INITIALISED},
          {"GetInt(-1)", [] { return int64_t(qmoSoundGetInt(-1)); }, -1, QMO_ERR_NOT_INITIALISED},
          {"SetInt(8)", [] { return int64_t(qmoSoundSetInt(8, 1)); }, 1, 0},
          {"SetInt(VOLUME, -1)", [] { return int64_t(qmoSoundSetInt(QMO_SOUND_VOLUME, -1)); }, 1, 0},
          {"ChannelPlay(NULL)", [] { return int64_t(qmoSoundChannelPlay(0, nullptr, 0, 1, 0)); }, 1, 0},
          {"ChannelPlay(99)", [] { return int64_t(qmoSoundChannelPlay(99, data.data(), 16, 1, 0)); }, 1, 0},
          {"ChannelStop(-1)", [] { return int64_t(qmoSoundChannelStop(-1)); }, 1, 0},
          {"ChannelGetInt(99, 1)", [] { return int64_t(qmoSoundChannelGetInt(99, 1)); }, -1, 0},
          {"ChannelGetInt(0, 99)", [] { return int64_t(qmoSoundChannelGetInt(0, 99)); }, -1, 0},
          {"ChannelSetInt(0, 99)", [] { return int64_t(qmoSoundChannelSetInt(0, 99, 1)); }, 1, 0},
          {"ChannelRegister(0, NULL)", [] { return int64_t(qmoSoundChannelRegister(0, 2, nullptr, nullptr)); }, 1, 0},
          {"ChannelRegister(0, kind 9)",
           [] { return int64_t(qmoSoundChannelRegister(0, 9, [](void*, void*) -> int32_t { return 0; }, nullptr)); },
           1, 0},
          {"ChannelUnRegister(0, kind 9)", [] { return int64_t(qmoSoundChannelUnRegister(0, 9)); }, 1, 0},
          {"ChannelUnRegister(99, 0)", [] { return int64_t(qmoSoundChannelUnRegister(99, 0)); }, 1, 0},
          // Not an entry of the mixer, but each yield's tick looks at the sound too.
          {"the device tick of a yield", [] { qmoDeviceTick(qmoTimerGetMs_internal()); return int64_t(0); }, 0,
           QMO_ERR_NOT_INITIALISED},
      },
      &qmoSoundGetError);
}

// With the setting DisableSound the module stays off from the start: the same answers
// as a module that was ended.
TEST_F(SoundMixer, TheSettingDisableSoundKeepsTheModuleOff) {
  qmoDeviceTerminate(QMO_MODULE_SOUND);
  config_->set("DisableSound", "1");
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SOUND), QMO_SUCCESS);
  ASSERT_FALSE(qmoSoundIsStarted());
  static const std::vector<int16_t> data(16, 1);
  expectEntryAnswers(
      {
          {"GetInt(0)", [] { return int64_t(qmoSoundGetInt(0)); }, -1, QMO_ERR_NOT_INITIALISED},
          {"GetInt(3)", [] { return int64_t(qmoSoundGetInt(3)); }, 0, QMO_ERR_NOT_INITIALISED},
          {"GetInt(8)", [] { return int64_t(qmoSoundGetInt(8)); }, -1, QMO_ERR_NOT_INITIALISED},
          {"SetInt(8)", [] { return int64_t(qmoSoundSetInt(8, 1)); }, 1, 0},
          {"GetFreeChannel", [] { return int64_t(qmoSoundGetFreeChannel()); }, -1, 0},
          {"ChannelPlay", [] { return int64_t(qmoSoundChannelPlay(0, data.data(), 16, 1, 0)); }, 1, 0},
          {"ChannelPlay(NULL)", [] { return int64_t(qmoSoundChannelPlay(0, nullptr, 0, 1, 0)); }, 1, 0},
          {"ChannelGetInt(0, 99)", [] { return int64_t(qmoSoundChannelGetInt(0, 99)); }, -1, 0},
          {"ChannelRegister(0, NULL)", [] { return int64_t(qmoSoundChannelRegister(0, 2, nullptr, nullptr)); }, 1, 0},
          {"the device tick of a yield", [] { qmoDeviceTick(qmoTimerGetMs_internal()); return int64_t(0); }, 0,
           QMO_ERR_NOT_INITIALISED},
      },
      &qmoSoundGetError);
}

// Every number of qmoSoundProperty read while the module runs and while it is off, and
// set: only the master volume and the default rate take a value. Then each channel
// property through the 64-bit pair (only the user word) and the read-only ones set, and
// a channel out of range.
TEST_F(SoundMixer, EveryPropertyAnswersAsItsCommentSays) {
  expectEntryAnswers(
      {
          {"GetInt(VOLUME)", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_VOLUME)); }, 256, 0},
          {"GetInt(OUTPUT_RATE)", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_OUTPUT_RATE)); }, 44100, 0},
          {"GetInt(DEFAULT_RATE)", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_DEFAULT_RATE)); }, 11000, 0},
          {"GetInt(CHANNEL_COUNT)", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_CHANNEL_COUNT)); }, 24, 0},
          {"GetInt(USED_CHANNELS)", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_USED_CHANNELS)); },
           int32_t(0xFF000000u), 0},
          {"GetInt(AVAILABLE)", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_AVAILABLE)); }, 1, 0},
          {"GetInt(DEFAULT_VOLUME)", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_DEFAULT_VOLUME)); }, 256, 0},
          {"GetInt(STEREO)", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_STEREO)); }, 0, 0},
          {"GetInt(8)", [] { return int64_t(qmoSoundGetInt(8)); }, -1, QMO_ERR_PARAM},
          {"GetInt(-1)", [] { return int64_t(qmoSoundGetInt(-1)); }, -1, QMO_ERR_PARAM},
          {"SetInt(OUTPUT_RATE)", [] { return int64_t(qmoSoundSetInt(QMO_SOUND_OUTPUT_RATE, 22050)); }, 1, QMO_ERR_PARAM},
          {"SetInt(CHANNEL_COUNT)", [] { return int64_t(qmoSoundSetInt(QMO_SOUND_CHANNEL_COUNT, 4)); }, 1, QMO_ERR_PARAM},
          {"SetInt(USED_CHANNELS)", [] { return int64_t(qmoSoundSetInt(QMO_SOUND_USED_CHANNELS, 1)); }, 1,
           QMO_ERR_PARAM},
          {"SetInt(AVAILABLE)", [] { return int64_t(qmoSoundSetInt(QMO_SOUND_AVAILABLE, 0)); }, 1, QMO_ERR_PARAM},
          {"SetInt(DEFAULT_VOLUME)", [] { return int64_t(qmoSoundSetInt(QMO_SOUND_DEFAULT_VOLUME, 9)); }, 1,
           QMO_ERR_PARAM},
          {"SetInt(STEREO)", [] { return int64_t(qmoSoundSetInt(QMO_SOUND_STEREO, 1)); }, 1, QMO_ERR_PARAM},
          {"SetInt(8)", [] { return int64_t(qmoSoundSetInt(8, 1)); }, 1, QMO_ERR_PARAM},
          {"SetInt(-1)", [] { return int64_t(qmoSoundSetInt(-1, 1)); }, 1, QMO_ERR_PARAM},
          {"GetInt(OUTPUT_RATE) after the sets", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_OUTPUT_RATE)); }, 44100,
           0},
          {"GetInt(STEREO) after the sets", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_STEREO)); }, 0, 0},
          {"ChannelGetInt64(RELATIVE_RATE)", [] { return qmoSoundChannelGetInt64(1, 0); }, -1, QMO_ERR_PARAM},
          {"ChannelGetInt64(RATE)", [] { return qmoSoundChannelGetInt64(1, 1); }, -1, QMO_ERR_PARAM},
          {"ChannelGetInt64(VOLUME)", [] { return qmoSoundChannelGetInt64(1, 3); }, -1, QMO_ERR_PARAM},
          {"ChannelGetInt64(PLAYING)", [] { return qmoSoundChannelGetInt64(1, 4); }, -1, QMO_ERR_PARAM},
          {"ChannelGetInt64(PAUSED)", [] { return qmoSoundChannelGetInt64(1, 5); }, -1, QMO_ERR_PARAM},
          {"ChannelSetInt64(RELATIVE_RATE)", [] { return int64_t(qmoSoundChannelSetInt64(1, 0, 65536)); }, 1,
           QMO_ERR_PARAM},
          {"ChannelSetInt64(RATE)", [] { return int64_t(qmoSoundChannelSetInt64(1, 1, 8000)); }, 1, QMO_ERR_PARAM},
          {"ChannelSetInt64(VOLUME)", [] { return int64_t(qmoSoundChannelSetInt64(1, 3, 9)); }, 1, QMO_ERR_PARAM},
          {"ChannelSetInt64(PLAYING)", [] { return int64_t(qmoSoundChannelSetInt64(1, 4, 1)); }, 1, QMO_ERR_PARAM},
          {"ChannelSetInt64(PAUSED)", [] { return int64_t(qmoSoundChannelSetInt64(1, 5, 1)); }, 1, QMO_ERR_PARAM},
          {"ChannelSetInt(PLAYING)", [] { return int64_t(qmoSoundChannelSetInt(1, 4, 1)); }, 1, QMO_ERR_PARAM},
          {"ChannelSetInt(PAUSED)", [] { return int64_t(qmoSoundChannelSetInt(1, 5, 1)); }, 1, QMO_ERR_PARAM},
          {"ChannelGetInt(PLAYING) after the sets", [] { return int64_t(qmoSoundChannelGetInt(1, 4)); }, 0, 0},
          {"ChannelGetInt(PAUSED) after the sets", [] { return int64_t(qmoSoundChannelGetInt(1, 5)); }, 0, 0},
          {"ChannelGetInt(RATE) after the sets", [] { return int64_t(qmoSoundChannelGetInt(1, 1)); }, 11000, 0},
          {"ChannelGetInt of channel 24", [] { return int64_t(qmoSoundChannelGetInt(24, 1)); }, -1, QMO_ERR_PARAM},
          {"ChannelGetInt of channel -1", [] { return int64_t(qmoSoundChannelGetInt(-1, 1)); }, -1, QMO_ERR_PARAM},
          {"ChannelGetInt of property 99", [] { return int64_t(qmoSoundChannelGetInt(1, 99)); }, -1, QMO_ERR_PARAM},
      },
      &qmoSoundGetError);
  qmoDeviceTerminate(QMO_MODULE_SOUND);
  expectEntryAnswers(
      {
          {"GetInt(VOLUME) off", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_VOLUME)); }, -1, QMO_ERR_NOT_INITIALISED},
          {"GetInt(OUTPUT_RATE) off", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_OUTPUT_RATE)); }, -1,
           QMO_ERR_NOT_INITIALISED},
          {"GetInt(DEFAULT_RATE) off", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_DEFAULT_RATE)); }, -1,
           QMO_ERR_NOT_INITIALISED},
          {"GetInt(CHANNEL_COUNT) off", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_CHANNEL_COUNT)); }, 0,
           QMO_ERR_NOT_INITIALISED},
          {"GetInt(USED_CHANNELS) off", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_USED_CHANNELS)); }, -1,
           QMO_ERR_NOT_INITIALISED},
          {"GetInt(AVAILABLE) off", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_AVAILABLE)); }, 0,
           QMO_ERR_NOT_INITIALISED},
          {"GetInt(DEFAULT_VOLUME) off", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_DEFAULT_VOLUME)); }, -1,
           QMO_ERR_NOT_INITIALISED},
          {"GetInt(STEREO) off", [] { return int64_t(qmoSoundGetInt(QMO_SOUND_STEREO)); }, -1, QMO_ERR_NOT_INITIALISED},
          {"GetInt(8) off", [] { return int64_t(qmoSoundGetInt(8)); }, -1, QMO_ERR_NOT_INITIALISED},
      },
      &qmoSoundGetError);
}

// PLAYING and PAUSED of a channel read at each step of a play's life, with the
// command queued and then taken by a pull: the play, a pause and its fade, a resume, a
// stop and its fade. The lowest free channel is that one only while it does not play
// (a paused one is not free).
TEST_F(SoundMixer, PlayingAndPausedThroughAPlaysLife) {
  const std::vector<int16_t> loop(4096, 1000);
  const struct {
    const char* what;
    std::function<void()> step;
    int32_t playing, paused;
  } steps[] = {
      {"not played", [] {}, 0, 0},
      {"play queued", [&] { ASSERT_EQ(qmoSoundChannelPlay(0, loop.data(), 4096, 0, 0), QMO_SUCCESS); }, 1, 0},
      {"playing", [&] { pull(64); }, 1, 0},
      {"pause queued", [] { ASSERT_EQ(qmoSoundChannelPause(0), QMO_SUCCESS); }, 1, 0},
      {"fading out to the pause", [&] { pull(64); }, 1, 1},
      {"paused", [&] { pull(1024); }, 1, 1},
      {"resume queued", [] { ASSERT_EQ(qmoSoundChannelResume(0), QMO_SUCCESS); }, 1, 1},
      {"fading in", [&] { pull(64); }, 1, 0},
      {"stop queued", [] { ASSERT_EQ(qmoSoundChannelStop(0), QMO_SUCCESS); }, 1, 0},
      {"fading out to the stop", [&] { pull(64); }, 1, 0},
      {"stopped", [&] { pull(1024); pull(64); }, 0, 0},
  };
  for (const auto& s : steps) {
    s.step();
    EXPECT_EQ(qmoSoundChannelGetInt(0, QMO_SOUND_CHANNEL_PLAYING), s.playing) << s.what;
    EXPECT_EQ(qmoSoundChannelGetInt(0, QMO_SOUND_CHANNEL_PAUSED), s.paused) << s.what;
    EXPECT_EQ(qmoSoundGetInt(QMO_SOUND_USED_CHANNELS) & 1, s.playing) << s.what << ": the used bit is PLAYING";
    EXPECT_EQ(qmoSoundGetFreeChannel(), s.playing != 0 ? 1 : 0) << s.what << ": free only while not playing";
  }
}

// RELATIVE_RATE reads the channel's rate over the default rate in 16.16, for a playing
// channel that kept its rate when the default rate changed; a ratio of 32,768 or more
// keeps only the low 32 bits of its 16.16 value.
TEST_F(SoundMixer, TheRelativeRateIsTheRateOverTheDefaultRate) {
  const std::vector<int16_t> loop(4096, 1000);
  ASSERT_EQ(qmoSoundChannelPlay(4, loop.data(), 4096, 0, 0), QMO_SUCCESS);
  pull(64);
  const struct {
    int32_t rate, defaultRate, relative;
  } cases[] = {{22050, 11025, 131072}, {11000, 11000, 65536}, {5500, 11000, 32768}, {0, 11000, 0},
               {262144, 9, 1908874353}, {262144, 8, INT32_MIN}, {262144, 1, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(qmoSoundChannelSetInt(4, QMO_SOUND_CHANNEL_RATE, c.rate), QMO_SUCCESS);
    ASSERT_EQ(qmoSoundSetInt(QMO_SOUND_DEFAULT_RATE, c.defaultRate), QMO_SUCCESS);
    EXPECT_EQ(qmoSoundChannelGetInt(4, QMO_SOUND_CHANNEL_RELATIVE_RATE), c.relative) << c.rate << " " << c.defaultRate;
  }
}

TEST_F(SoundMixer, ChannelPropertiesRoundTrip) {
  EXPECT_EQ(qmoSoundChannelSetInt(2, 0, 65536), QMO_SUCCESS);
  EXPECT_EQ(qmoSoundChannelGetInt(2, 1), 11000);
  EXPECT_EQ(qmoSoundChannelGetInt(2, 0), 65536);
  EXPECT_EQ(qmoSoundChannelSetInt(2, 1, 300000), QMO_SUCCESS);
  EXPECT_EQ(qmoSoundChannelGetInt(2, 1), 262144);
  EXPECT_EQ(qmoSoundChannelSetInt(2, 3, 999), QMO_SUCCESS);
  EXPECT_EQ(qmoSoundChannelGetInt(2, 3), 256);
  EXPECT_EQ(qmoSoundChannelSetInt64(2, 2, -5000000000LL), QMO_SUCCESS);
  EXPECT_EQ(qmoSoundChannelGetInt64(2, 2), -5000000000LL);
  EXPECT_EQ(qmoSoundChannelGetInt(2, 9), -1);
  EXPECT_EQ(qmoSoundGetError(), QMO_ERR_PARAM);
}

// The output pulls on a thread of its own while the application reads what the pull
// writes: a channel's paused flag, and whether a channel plays (setting the default rate
// gives it to idle channels alone). The two threads share no lock and no gate: the
// thread checker sees every such read.
TEST_F(SoundMixer, TheApplicationReadsPauseAndPlayWhileTheOutputPulls) {
  const std::vector<int16_t> tone(4096, 1000);
  const std::vector<int16_t> blip(64, 1000);
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> pulls{0};
  std::thread output([&] {
    int16_t block[64];
    while (!stop.load(std::memory_order_relaxed)) {
      qmoSoundGenerateAudio(mixer(), block, 64);
      pulls.fetch_add(1, std::memory_order_relaxed);
    }
  });
  // Waits for the pulls that follow a call, reading as it goes.
  auto pullsAfter = [&](auto read) {
    const uint32_t from = pulls.load(std::memory_order_relaxed);
    return eventually([&] {
      read();
      return pulls.load(std::memory_order_relaxed) - from >= 8;
    });
  };
  ASSERT_EQ(qmoSoundChannelPlay(0, tone.data(), uint32_t(tone.size()), 0, 0), QMO_SUCCESS);
  const struct {
    qmoResult (*call)(int32_t) noexcept;
    int32_t paused;
  } steps[] = {{qmoSoundChannelPause, 1}, {qmoSoundChannelResume, 0}};
  for (const auto& step : steps) {
    ASSERT_EQ(step.call(0), QMO_SUCCESS);
    EXPECT_TRUE(eventually([&] { return qmoSoundChannelGetInt(0, 5) == step.paused; })) << step.paused;
  }
  ASSERT_EQ(qmoSoundChannelPlay(1, blip.data(), uint32_t(blip.size()), 1, 0), QMO_SUCCESS);
  EXPECT_TRUE(pullsAfter([] { qmoSoundSetInt(2, 11025); }));
  stop.store(true);
  output.join();
  // Channel 1 has ended, channel 0 loops: only the idle one takes the new default.
  ASSERT_EQ(qmoSoundSetInt(2, 22050), QMO_SUCCESS);
  EXPECT_EQ(qmoSoundChannelGetInt(1, 1), 22050);
  EXPECT_EQ(qmoSoundChannelGetInt(0, 1), 11000);
}

}  // namespace
}  // namespace quillon::test
