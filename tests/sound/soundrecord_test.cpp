// The "qmoSoundRecord" extension over the stand-in's input queue under virtual time.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <numbers>
#include <optional>
#include <semaphore>
#include <span>
#include <thread>

#include <unistd.h>

#include "core/edk/edk.h"
#include "core/ext/ext.h"
#include "media/soundrecord/soundrecord.h"
#include "media/soundrecord/soundrecord_platform.h"
#include "tests/sound/sound_fixture.h"
#include "tests/support/entry_answers.h"
#include "tests/support/ui_held.h"
#include "tests/support/ui_thread.h"
#include "tests/thread/threadcore_fixture.h"

namespace quillon::test {
namespace {

namespace pf = quillon::platform;

struct Delivery {
  std::vector<int16_t> samples;
  uint32_t error;
  bool nullSamples;
  std::thread::id on;  // the thread the callback ran on
  bool locked;         // it held the runtime's lock
};
std::mutex gLock;
std::vector<Delivery> gDeliveries;

int32_t onRecorded(void* system, void*) {
  auto* info = static_cast<qmoSoundRecordInfo*>(system);
  std::lock_guard lock(gLock);
  gDeliveries.push_back({info->samples != nullptr
                             ? std::vector<int16_t>(info->samples, info->samples + info->sampleCount)
                             : std::vector<int16_t>(),
                         info->error, info->samples == nullptr, std::this_thread::get_id(), qmoGlobalLockHeldByCaller()});
  return 0;
}

size_t deliveries() {
  std::lock_guard lock(gLock);
  return gDeliveries.size();
}

class SoundRecord : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_EXT), QMO_SUCCESS);
    ASSERT_EQ(qmoExtGet("qmoSoundRecord", nullptr, 0), QMO_SUCCESS);
    ASSERT_TRUE(qmoSoundRecordIsInitialised());
    pf::audioInputUseSine(1000, 10000);
    std::lock_guard lock(gLock);
    gDeliveries.clear();
  }
  void TearDown() override {
    if (qmoSoundRecordGetInt(0) == 1) qmoSoundRecordStop_wrap();
    qmoDeviceTerminate(QMO_MODULE_EXT);
    pf::audioInputUseSilence();
    SoundTest::TearDown();
  }
  // Moves time on buffer by buffer (4,096 mono samples at 44,100 Hz, four chunks of
  // 1,024 each when scaled) until `buffers` have been delivered since `startMs`.
  void recordBuffers(uint64_t startMs, int buffers) {
    for (int b = 1; b <= buffers; ++b) {
      time_.setNow(startMs + uint64_t(std::ceil(b * 4096 * 1000.0 / 44100.0)));
      ASSERT_TRUE(quillon::test::eventually([&] { return deliveries() >= size_t(4 * b); })) << b;
    }
  }
};

// Without a duration a buffer holds 50 ms, kept within 8,192..131,072 bytes; a set
// duration gives its size exactly, (ms × bytes per frame × rate + 999) / 1000, however
// large, and at least one frame.
TEST_F(SoundRecord, BufferSizesFollowRateChannelsAndDuration) {
  struct Case {
    int32_t rate, stereo, durationMs;
    uint32_t bytes;
  } cases[] = {
      {44100, 0, 0, 8192},          {48000, 1, 0, 9600},         {192000, 1, 0, 38400},
      {1000, 0, 0, 8192},           {4000, 0, 0, 8192},          {300000, 0, 0, 30000},
      {1073751824, 1, 0, 131072},   {INT32_MAX, 1, 0, 131072},   {44100, 0, 100, 8820},
      {44100, 0, 1, 89},            {1, 0, 1, 2},                {44100, 0, 2000, 176400},
      {192000, 1, 1000, 768000},    {44100, 1, 10000, 1764000},  {48000, 0, 60000, 5760000},
      {1, 0, INT32_MAX, 4294968},
      // 50 ms at each end of the kept range, one short of it and one past it.
      {81910, 0, 0, 8192},          {81920, 0, 0, 8192},         {81930, 0, 0, 8193},
      {1310710, 0, 0, 131071},      {1310720, 0, 0, 131072},     {1310730, 0, 0, 131072},
      {1, 1, 1, 4},                 {1, 2, 1, 4},                {1, -1, 1, 4},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(qmoSoundRecordSetInt(3, c.rate), QMO_SUCCESS);
    ASSERT_EQ(qmoSoundRecordSetInt(2, c.stereo), QMO_SUCCESS);
    ASSERT_EQ(qmoSoundRecordSetInt(5, c.durationMs), QMO_SUCCESS);
    EXPECT_EQ(qmoSoundRecordGetInt(3), c.rate) << "a rate reads back as set";
    EXPECT_EQ(qmoSoundRecordGetInt(2), c.stereo != 0 ? 1 : 0) << c.stereo;
    ASSERT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_SUCCESS) << c.rate << " " << c.durationMs;
    EXPECT_EQ(qmoSoundRecordBufferBytes_platform(), c.bytes) << c.rate << " " << c.durationMs;
    EXPECT_EQ(pf::AudioSession::shared().category(), pf::AudioCategory::PlayAndRecord);
    ASSERT_EQ(qmoSoundRecordStop_wrap(), QMO_SUCCESS);
    EXPECT_EQ(pf::AudioSession::shared().category(), pf::AudioCategory::SoloAmbient);
  }
}

// A set duration whose buffer would pass 32 bits of bytes, or buffers whose memory cannot
// be had, fail Start without a code: nothing records, audio input goes off again, and a
// start that fits works afterwards.
TEST_F(SoundRecord, ABufferThatCannotBeHadFailsStartWithoutACode) {
  struct Case {
    int32_t rate, stereo, durationMs;
    int failedBuffers;
  } cases[] = {
      {1073741824, 1, 1000, 0},  // 4,294,967,296 bytes: one past 32 bits
      {INT32_MAX, 1, 1000, 0},   {44100, 0, INT32_MAX, 0}, {INT32_MAX, 1, INT32_MAX, 0},
      {44100, 0, 2000, 1},       {44100, 1, 0, 3},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(qmoSoundRecordSetInt(3, c.rate), QMO_SUCCESS);
    ASSERT_EQ(qmoSoundRecordSetInt(2, c.stereo), QMO_SUCCESS);
    ASSERT_EQ(qmoSoundRecordSetInt(5, c.durationMs), QMO_SUCCESS);
    pf::audioFailNextBuffers(c.failedBuffers);
    EXPECT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_FAILURE) << c.rate << " " << c.durationMs;
    pf::audioFailNextBuffers(0);
    EXPECT_EQ(qmoSoundRecordGetError(), 0) << c.rate << " " << c.durationMs;
    EXPECT_EQ(qmoSoundRecordGetInt(0), 0);
    EXPECT_FALSE(qmoSoundRecordingSession());
    EXPECT_NE(pf::AudioSession::shared().category(), pf::AudioCategory::PlayAndRecord);
  }
  ASSERT_EQ(qmoSoundRecordSetInt(3, 44100), QMO_SUCCESS);
  ASSERT_EQ(qmoSoundRecordSetInt(2, 0), QMO_SUCCESS);
  ASSERT_EQ(qmoSoundRecordSetInt(5, 2000), QMO_SUCCESS);
  const uint64_t start = qmoTimerGetMs_internal();
  ASSERT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_SUCCESS);
  EXPECT_EQ(qmoSoundRecordBufferBytes_platform(), 176400u);
  time_.setNow(start + 2000);
  ASSERT_TRUE(quillon::test::eventually([] { return deliveries() >= 1; }));
  std::lock_guard lock(gLock);
  EXPECT_EQ(gDeliveries[0].samples.size(), 88200u) << "2 s of 44,100 Hz mono in one call";
}

// A buffer size that does not fit is given as 0 bytes, which the input queue does not
// allocate: that refusal fails such a start (above).
TEST_F(SoundRecord, TheInputQueueAllocatesNoBufferOfNoBytes) {
  pf::AudioQueue* queue =
      pf::audioQueueNewInput(pf::AudioFormat{}, [](void*, pf::AudioQueue*, pf::AudioQueueBuffer*, uint32_t) {}, nullptr);
  ASSERT_NE(queue, nullptr);
  pf::AudioQueueBuffer* buffer = nullptr;
  EXPECT_NE(pf::audioQueueAllocateBuffer(queue, 0, &buffer), 0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(pf::audioQueueAllocateBuffer(queue, 2, &buffer), 0) << "one frame is allocated";
  EXPECT_NE(buffer, nullptr);
  pf::audioQueueDispose(queue, true);
}

// A rate of 0 or below is kept as set, but no input runs at it: Start fails without a
// code and leaves the session as it was.
TEST_F(SoundRecord, ARateOfZeroOrBelowFailsStartWithoutACode) {
  const pf::AudioCategory before = pf::AudioSession::shared().category();
  for (int32_t rate : {0, -1, -44100, INT32_MIN}) {
    ASSERT_EQ(qmoSoundRecordSetInt(3, rate), QMO_SUCCESS);
    EXPECT_EQ(qmoSoundRecordGetInt(3), rate);
    EXPECT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_FAILURE) << rate;
    EXPECT_EQ(qmoSoundRecordGetError(), 0) << rate;
    EXPECT_EQ(qmoSoundRecordGetInt(0), 0) << rate;
    EXPECT_FALSE(qmoSoundRecordingSession()) << rate;
    EXPECT_EQ(pf::AudioSession::shared().category(), before) << rate;
  }
  ASSERT_EQ(qmoSoundRecordSetInt(3, 44100), QMO_SUCCESS);
  EXPECT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_SUCCESS);
}

// Before anything is set: volume 256, mono, 44,100 Hz, not recording, an input there;
// the buffer time is set only, so reading it is refused.
TEST_F(SoundRecord, StartingValues) {
  const struct {
    int32_t property, value, error;
  } cases[] = {{QMO_SOUNDRECORD_PROP_RECORDING, 0, 0},  {QMO_SOUNDRECORD_PROP_VOLUME, 256, 0},
               {QMO_SOUNDRECORD_PROP_STEREO, 0, 0},     {QMO_SOUNDRECORD_PROP_RATE, 44100, 0},
               {QMO_SOUNDRECORD_PROP_AVAILABLE, 1, 0},  {QMO_SOUNDRECORD_PROP_BUFFER_MS, -1, QMO_SOUNDRECORD_ERR_PARAM}};
  for (const auto& c : cases) {
    EXPECT_EQ(qmoSoundRecordGetInt(c.property), c.value) << c.property;
    EXPECT_EQ(qmoSoundRecordGetError(), c.error) << c.property;
  }
}

TEST_F(SoundRecord, ErrorsOfStartStopAndSettings) {
  EXPECT_EQ(qmoSoundRecordStop_wrap(), QMO_FAILURE);
  EXPECT_EQ(qmoSoundRecordGetError(), QMO_SOUNDRECORD_ERR_BUSY);
  EXPECT_EQ(qmoSoundRecordStart_wrap(nullptr, nullptr), QMO_FAILURE);
  EXPECT_EQ(qmoSoundRecordGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoSoundRecordSetInt(5, -1), QMO_FAILURE);
  EXPECT_EQ(qmoSoundRecordGetError(), 0) << "a negative buffer time records no code";
  EXPECT_EQ(qmoSoundRecordSetInt(4, 1), QMO_FAILURE);
  EXPECT_EQ(qmoSoundRecordGetError(), QMO_SOUNDRECORD_ERR_PARAM);
  EXPECT_EQ(qmoSoundRecordGetInt(9), -1);
  EXPECT_EQ(qmoSoundRecordGetError(), QMO_SOUNDRECORD_ERR_PARAM);
  ASSERT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_SUCCESS);
  EXPECT_EQ(qmoSoundRecordGetInt(0), 1);
  EXPECT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_FAILURE);
  EXPECT_EQ(qmoSoundRecordGetError(), QMO_SOUNDRECORD_ERR_BUSY);
  EXPECT_EQ(qmoSoundRecordSetInt(1, 100), QMO_FAILURE);
  EXPECT_EQ(qmoSoundRecordGetError(), QMO_SOUNDRECORD_ERR_BUSY);
  ASSERT_EQ(qmoSoundRecordStop_wrap(), QMO_SUCCESS);
  pf::AudioSession::shared().setInputAvailable(false);
  EXPECT_EQ(qmoSoundRecordGetInt(4), 0);
  EXPECT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_FAILURE);
  EXPECT_EQ(qmoSoundRecordGetError(), QMO_ERR_NOT_INITIALISED);
  EXPECT_EQ(qmoSoundRecordStop_wrap(), QMO_FAILURE);
  EXPECT_EQ(qmoSoundRecordGetError(), QMO_ERR_NOT_INITIALISED);
  pf::AudioSession::shared().setInputAvailable(true);
  pf::audioFailNextQueues(0, 1);
  EXPECT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_FAILURE);
  EXPECT_EQ(qmoSoundRecordGetError(), 0) << "a refused input records no code";
  EXPECT_FALSE(qmoSoundRecordingSession());
}

// Two refusals at once: the first check decides the code. No input comes before the
// recording state and the callback, a recording before the callback and the value, the
// callback before the rate.
TEST_F(SoundRecord, TheFirstOfTwoRefusalsDecidesTheCode) {
  auto& session = pf::AudioSession::shared();
  struct Case {
    const char* what;
    bool recording;
    bool input;
    std::function<qmoResult()> run;
    int32_t error;
  };
  const Case cases[] = {
      {"Start: recording, null callback", true, true, [] { return qmoSoundRecordStart_wrap(nullptr, nullptr); },
       QMO_SOUNDRECORD_ERR_BUSY},
      {"SetInt: recording, a property that cannot be set", true, true, [] { return qmoSoundRecordSetInt(4, 1); },
       QMO_SOUNDRECORD_ERR_BUSY},
      {"SetInt: recording, a negative buffer time", true, true, [] { return qmoSoundRecordSetInt(5, -1); },
       QMO_SOUNDRECORD_ERR_BUSY},
      {"Start: no input, null callback", false, false, [] { return qmoSoundRecordStart_wrap(nullptr, nullptr); },
       QMO_SOUNDRECORD_ERR_NO_INPUT},
      {"Stop: no input, not recording", false, false, [] { return qmoSoundRecordStop_wrap(); },
       QMO_SOUNDRECORD_ERR_NO_INPUT},
      {"Start: rate 0, null callback", false, true,
       [] {
         qmoSoundRecordSetInt(3, 0);
         return qmoSoundRecordStart_wrap(nullptr, nullptr);
       },
       QMO_SOUNDRECORD_ERR_PARAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(qmoSoundRecordSetInt(3, 44100), QMO_SUCCESS);
    if (c.recording) {
      ASSERT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_SUCCESS);
    }
    session.setInputAvailable(c.input);
    qmoSoundRecordGetError();
    EXPECT_EQ(c.run(), QMO_FAILURE);
    EXPECT_EQ(qmoSoundRecordGetError(), c.error);
    session.setInputAvailable(true);
    if (c.recording) {
      ASSERT_EQ(qmoSoundRecordStop_wrap(), QMO_SUCCESS);
    }
  }
  EXPECT_EQ(qmoSoundRecordGetInt(3), 0) << "the last case set the rate";
  ASSERT_EQ(qmoSoundRecordSetInt(3, 44100), QMO_SUCCESS);
}

// The table's reads and refusals: GetErrorString is NULL; GetError reads a code once; a
// property that cannot be set (the two read-only ones, a number that names none) and one
// that cannot be read (the buffer time, a number that names none) are refused.
TEST_F(SoundRecord, WhatIsReadAndWhatIsRefused) {
  EXPECT_EQ(qmoSoundRecordGetErrorString(), nullptr);
  EXPECT_EQ(qmoSoundRecordStop_wrap(), QMO_FAILURE);
  EXPECT_EQ(qmoSoundRecordGetError(), QMO_SOUNDRECORD_ERR_BUSY);
  EXPECT_EQ(qmoSoundRecordGetError(), 0) << "the code is cleared once read";
  EXPECT_EQ(qmoSoundRecordStop_wrap(), QMO_FAILURE);
  EXPECT_EQ(qmoSoundRecordGetInt(6), -1);
  EXPECT_EQ(qmoSoundRecordGetError(), QMO_SOUNDRECORD_ERR_PARAM) << "the last of two codes not read";
  EXPECT_EQ(qmoSoundRecordGetError(), 0);
  expectEntryAnswers(
      {
          {"SetInt(RECORDING)", [] { return int64_t(qmoSoundRecordSetInt(QMO_SOUNDRECORD_PROP_RECORDING, 1)); }, 1,
           QMO_SOUNDRECORD_ERR_PARAM},
          {"SetInt(AVAILABLE)", [] { return int64_t(qmoSoundRecordSetInt(QMO_SOUNDRECORD_PROP_AVAILABLE, 0)); }, 1,
           QMO_SOUNDRECORD_ERR_PARAM},
          {"SetInt(6)", [] { return int64_t(qmoSoundRecordSetInt(6, 1)); }, 1, QMO_SOUNDRECORD_ERR_PARAM},
          {"SetInt(-1)", [] { return int64_t(qmoSoundRecordSetInt(-1, 1)); }, 1, QMO_SOUNDRECORD_ERR_PARAM},
          {"GetInt(BUFFER_MS)", [] { return int64_t(qmoSoundRecordGetInt(QMO_SOUNDRECORD_PROP_BUFFER_MS)); }, -1,
           QMO_SOUNDRECORD_ERR_PARAM},
          {"GetInt(6)", [] { return int64_t(qmoSoundRecordGetInt(6)); }, -1, QMO_SOUNDRECORD_ERR_PARAM},
          {"GetInt(-1)", [] { return int64_t(qmoSoundRecordGetInt(-1)); }, -1, QMO_SOUNDRECORD_ERR_PARAM},
          {"GetInt(RECORDING) after the sets", [] { return int64_t(qmoSoundRecordGetInt(0)); }, 0, 0},
          {"GetInt(AVAILABLE) after the sets", [] { return int64_t(qmoSoundRecordGetInt(4)); }, 1, 0},
      },
      &qmoSoundRecordGetError);
}

// Every property while a recording runs: each SetInt is refused with
// QMO_SOUNDRECORD_ERR_BUSY and changes nothing, one that cannot be set too; the same
// value of a settable one set once the recording has stopped is taken.
TEST_F(SoundRecord, NoPropertyIsSetWhileRecording) {
  struct Property {
    int32_t number, value;
  };
  const Property settable[] = {{1, 100}, {2, 1}, {3, 22050}, {5, 200}};
  const Property unsettable[] = {{QMO_SOUNDRECORD_PROP_RECORDING, 0}, {QMO_SOUNDRECORD_PROP_AVAILABLE, 0}, {6, 1}, {-1, 1}};
  ASSERT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_SUCCESS);
  for (const auto& list : {std::span<const Property>(settable), std::span<const Property>(unsettable)}) {
    for (const Property& p : list) {
      EXPECT_EQ(qmoSoundRecordSetInt(p.number, p.value), QMO_FAILURE) << p.number;
      EXPECT_EQ(qmoSoundRecordGetError(), QMO_SOUNDRECORD_ERR_BUSY) << p.number;
    }
  }
  EXPECT_EQ(qmoSoundRecordGetInt(QMO_SOUNDRECORD_PROP_RECORDING), 1);
  EXPECT_EQ(qmoSoundRecordGetInt(1), 256);
  EXPECT_EQ(qmoSoundRecordGetInt(2), 0);
  EXPECT_EQ(qmoSoundRecordGetInt(3), 44100);
  ASSERT_EQ(qmoSoundRecordStop_wrap(), QMO_SUCCESS);
  for (const Property& p : settable) {
    EXPECT_EQ(qmoSoundRecordSetInt(p.number, p.value), QMO_SUCCESS) << p.number;
    EXPECT_EQ(qmoSoundRecordGetError(), 0) << p.number;
  }
  EXPECT_EQ(qmoSoundRecordGetInt(1), 100);
  EXPECT_EQ(qmoSoundRecordGetInt(2), 1);
  EXPECT_EQ(qmoSoundRecordGetInt(3), 22050);
}

// Audio input is shared by a recording and the users that take it through the kit (a
// voice channel): the end of the recording leaves it on, and the session stays
// play-and-record, until the last user gives it back.
TEST_F(SoundRecord, TheEndOfARecordingLeavesAudioInputToItsOtherUsers) {
  pf::AudioSession& session = pf::AudioSession::shared();
  ASSERT_EQ(qmoEdkIPhoneSetAudioInputEnabled(1), 0);
  ASSERT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoSoundRecordStop_wrap(), QMO_SUCCESS);
  EXPECT_TRUE(qmoSoundRecordingSession());
  EXPECT_EQ(session.category(), pf::AudioCategory::PlayAndRecord);
  // A recording started again and lost: the other user still has input.
  ASSERT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_SUCCESS);
  qmoSoundRecordInputLost();
  EXPECT_TRUE(qmoSoundRecordingSession());
  EXPECT_EQ(session.category(), pf::AudioCategory::PlayAndRecord);
}

int16_t sineAt(uint64_t frame) {
  return int16_t(std::lround(10000 * std::sin(2 * std::numbers::pi * 1000.0 * double(frame) / 44100.0)));
}

// The data callback runs on the audio input's own thread: every buffer of a recording
// on one thread, which is not the thread that started the recording and waits for it,
// and without the runtime's lock.
TEST_F(SoundRecord, EveryBufferComesOnTheInputsOwnThread) {
  ASSERT_EQ(qmoSoundRecordSetInt(1, 128), QMO_SUCCESS);  // scaled: four calls a buffer
  const uint64_t start = qmoTimerGetMs_internal();
  ASSERT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_SUCCESS);
  recordBuffers(start, 2);
  ASSERT_EQ(qmoSoundRecordStop_wrap(), QMO_SUCCESS);
  std::lock_guard lock(gLock);
  ASSERT_GE(gDeliveries.size(), 8u);
  const std::thread::id input = gDeliveries.front().on;
  EXPECT_NE(input, std::this_thread::get_id());
  for (const Delivery& d : gDeliveries) {
    EXPECT_EQ(d.on, input);
    EXPECT_FALSE(d.locked);
  }
}

// A sample at a 16-bit volume (1/256), saturated at the 16-bit limits.
int64_t scaledSample(int64_t sample, int32_t scale) { return std::clamp<int64_t>((sample * scale) >> 8, -32768, 32767); }

// Any volume reads back as set. The samples are scaled by it (256 = as recorded) and
// saturate at the 16-bit limits; a volume beyond the 16-bit range scales like the
// nearest 16-bit one.
TEST_F(SoundRecord, TheVolumeScalesInChunksAndSaturates) {
  struct Case {
    int32_t volume, scale;
  } cases[] = {
      {128, 128},         {5000, 5000},       {-3, -3},           {-256, -256},
      {70000, 32767},     {-70000, -32768},   {INT32_MAX, 32767}, {INT32_MIN, -32768},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(qmoSoundRecordSetInt(1, c.volume), QMO_SUCCESS);
    EXPECT_EQ(qmoSoundRecordGetInt(1), c.volume);
    const uint64_t start = qmoTimerGetMs_internal();
    ASSERT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_SUCCESS);
    recordBuffers(start, 2);
    ASSERT_EQ(qmoSoundRecordStop_wrap(), QMO_SUCCESS);
    std::lock_guard lock(gLock);
    uint64_t frame = 0;
    for (const Delivery& d : gDeliveries) {
      ASSERT_LE(d.samples.size(), 1024u);
      for (int16_t s : d.samples) {
        ASSERT_EQ(s, scaledSample(sineAt(frame), c.scale)) << c.volume << " at " << frame;
        ++frame;
      }
    }
    EXPECT_GE(frame, 8192u) << c.volume;
    gDeliveries.clear();
  }
}

// A stereo recording hands signed 16-bit samples in left/right pairs, as recorded and
// scaled: an input whose left channel is always positive and its right always
// negative comes as pairs of one and the other, starting on the left.
TEST_F(SoundRecord, StereoSamplesComeAsSignedLeftRightPairs) {
  constexpr int16_t kLeft = 1000, kRight = -2000;
  constexpr uint32_t kFrames = 64;
  std::string wav = "RIFF....WAVEfmt ";
  const auto put = [&wav](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wav += char(v >> (8 * i));
  };
  put(16, 4), put(1, 2), put(2, 2), put(44100, 4), put(44100 * 4, 4), put(4, 2), put(16, 2);
  wav += "data";
  put(kFrames * 4, 4);
  for (uint32_t f = 0; f < kFrames; ++f) put(uint16_t(kLeft), 2), put(uint16_t(kRight), 2);
  const std::string path = testing::TempDir() + "soundrecord_stereo_" + std::to_string(getpid()) + ".wav";
  {
    std::ofstream out(path, std::ios::binary);
    out << wav;
  }
  ASSERT_TRUE(pf::audioInputUseWav(path));
  ASSERT_EQ(qmoSoundRecordSetInt(QMO_SOUNDRECORD_PROP_STEREO, 1), QMO_SUCCESS);
  for (const int32_t volume : {256, 128}) {
    SCOPED_TRACE(volume);
    ASSERT_EQ(qmoSoundRecordSetInt(QMO_SOUNDRECORD_PROP_VOLUME, volume), QMO_SUCCESS);
    const uint64_t start = qmoTimerGetMs_internal();
    ASSERT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_SUCCESS);
    time_.setNow(start + 50);  // a buffer of 50 ms: 2,205 frames
    ASSERT_TRUE(quillon::test::eventually([] { return deliveries() > 0; }));
    ASSERT_EQ(qmoSoundRecordStop_wrap(), QMO_SUCCESS);
    std::lock_guard lock(gLock);
    ASSERT_FALSE(gDeliveries.empty());
    for (const Delivery& d : gDeliveries) {
      ASSERT_EQ(d.error, 0u);
      ASSERT_EQ(d.samples.size() % 2, 0u);
      for (size_t i = 0; i < d.samples.size(); i += 2) {
        ASSERT_EQ(d.samples[i], scaledSample(kLeft, volume)) << i;
        ASSERT_EQ(d.samples[i + 1], scaledSample(kRight, volume)) << i;
      }
    }
    gDeliveries.clear();
  }
  std::remove(path.c_str());
}

// The extreme samples at the extreme volumes saturate; a volume that is 256 in its low
// 16 bits still scales (65,792 acts as 32,767, not as unity).
TEST_F(SoundRecord, ExtremeSamplesAtExtremeVolumesSaturate) {
  ASSERT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoSoundRecordStop_wrap(), QMO_SUCCESS);
  const int16_t samples[] = {-32768, 32767, -1, 1, 0, -200, 200};
  struct Case {
    int32_t volume, scale;
  } cases[] = {{INT32_MIN, -32768}, {INT32_MAX, 32767}, {65792, 32767}, {-256, -256}, {-65536, -32768},
               {32767, 32767},      {32768, 32767},     {-32768, -32768}, {-32769, -32768}, {0, 0}, {-1, -1}};
  for (const Case& c : cases) {
    ASSERT_EQ(qmoSoundRecordSetInt(1, c.volume), QMO_SUCCESS);
    qmoSoundRecordGotData(samples, uint32_t(std::size(samples)), 0, 44100, 1);
    std::lock_guard lock(gLock);
    ASSERT_EQ(gDeliveries.size(), 1u) << c.volume;
    ASSERT_EQ(gDeliveries[0].samples.size(), std::size(samples)) << c.volume;
    for (size_t i = 0; i < std::size(samples); ++i)
      EXPECT_EQ(gDeliveries[0].samples[i], scaledSample(samples[i], c.scale)) << c.volume << " sample " << samples[i];
    gDeliveries.clear();
  }
}

// Once Stop has returned the callback is not called again: not for the buffers the input
// would have filled since, nor for a loss of the input found at the next tick.
TEST_F(SoundRecord, NoCallFollowsTheStop) {
  const uint64_t start = qmoTimerGetMs_internal();
  ASSERT_EQ(qmoSoundRecordSetInt(1, 128), QMO_SUCCESS);  // scaled: four calls a buffer
  ASSERT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_SUCCESS);
  recordBuffers(start, 1);
  ASSERT_EQ(qmoSoundRecordStop_wrap(), QMO_SUCCESS);
  const size_t stoppedAt = deliveries();
  time_.setNow(start + 1000);  // ten buffers' time
  g_qmoSoundGlobals.restartPending.store(1);
  qmoSoundTick(qmoTimerGetMs_internal());
  qmoSoundRecordInputLost();
  EXPECT_EQ(deliveries(), stoppedAt);
}

// A route change without a suitable route ends the recording at the next tick.
TEST_F(SoundRecord, ALostInputEndsTheRecordingAndSaysSo) {
  ASSERT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_SUCCESS);
  g_qmoSoundGlobals.restartPending.store(1);
  qmoSoundTick(qmoTimerGetMs_internal());
  EXPECT_EQ(qmoSoundRecordGetInt(0), 0);
  EXPECT_FALSE(qmoSoundRecordingSession());
  std::lock_guard lock(gLock);
  ASSERT_EQ(gDeliveries.size(), 1u);
  EXPECT_TRUE(gDeliveries[0].nullSamples);
  EXPECT_EQ(gDeliveries[0].error, uint32_t(QMO_SOUNDRECORD_ERR_NO_INPUT));
  EXPECT_EQ(gDeliveries[0].on, std::this_thread::get_id()) << "on the thread that found the input gone";
}

std::latch* gEntered = nullptr;
std::binary_semaphore* gRelease = nullptr;
std::atomic<bool> gCallbackDone{false};
int32_t onRecordedHeld(void*, void*) {
  if (gCallbackDone.load()) return 0;
  gEntered->count_down();
  gRelease->acquire();
  gCallbackDone.store(true);
  return 0;
}

// A stop waits for a buffer being delivered: the callback is held until the stop has
// begun, and has ended when the stop returns; so too when the configuration asks for
// synchronous stops.
void stopWhileACallbackIsInFlight(VirtualTime& clock) {
  std::latch entered(1);
  std::binary_semaphore release(0);
  gEntered = &entered;
  gRelease = &release;
  gCallbackDone.store(false);
  const uint64_t start = qmoTimerGetMs_internal();
  ASSERT_EQ(qmoSoundRecordStart_wrap(onRecordedHeld, nullptr), QMO_SUCCESS);
  clock.setNow(start + uint64_t(std::ceil(4096 * 1000.0 / 44100.0)));
  entered.wait();
  std::thread releaser([&] {
    quillon::test::eventually([] { return qmoSoundRecordGetInt(0) == 0; });
    release.release();
  });
  EXPECT_EQ(qmoSoundRecordStop_wrap(), QMO_SUCCESS);
  EXPECT_TRUE(gCallbackDone.load());
  releaser.join();
}

TEST_F(SoundRecord, AStopWaitsForTheCallbackInFlight) { stopWhileACallbackIsInFlight(time_); }

class SoundRecordStoppedSynchronously : public SoundRecord {
 protected:
  std::vector<ConfigSettings::Setting> settings() override { return {{"IOSSoundStopRecordingSynchronously", "1"}}; }
};

TEST_F(SoundRecordStoppedSynchronously, AStopWaitsForTheCallbackInFlight) { stopWhileACallbackIsInFlight(time_); }

// The runtime's threads up, with a UI thread: a start and a stop made by the application
// thread are carried out by the UI thread while the caller waits.
class SoundRecordOnTheUIThread : public SoundRecord {
 protected:
  void SetUp() override {
    ui_.emplace();
    SoundRecord::SetUp();
    qmoDeviceTermTLS();  // the thread core gives the thread its own
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FIBRE | QMO_MODULE_THREADCORE | QMO_MODULE_CALLBACKS), QMO_SUCCESS);
    qmoGlobalUnlock();
  }
  void TearDown() override {
    if (qmoSoundRecordGetInt(0) == 1) locked([] { return qmoSoundRecordStop_wrap(); });
    qmoGlobalLock();
    qmoThreadMainAppThreadDone();
    SoundRecord::TearDown();
    ui_.reset();
  }
  std::optional<UIThread> ui_;
};

// A start and a stop each wait while the UI thread carries them out: the UI thread,
// looking once the call is waiting for it, still sees the state before the call; the
// call has taken effect when it returns.
TEST_F(SoundRecordOnTheUIThread, AStartAndAStopWaitForTheUIThreadToCarryThemOut) {
  const struct {
    const char* what;
    qmoResult (*run)();
    int32_t before, after;
  } cases[] = {
      {"Start", [] { return qmoSoundRecordStart_wrap(onRecorded, nullptr); }, 0, 1},
      {"Stop", [] { return qmoSoundRecordStop_wrap(); }, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> sawRequest{false};
    std::atomic<int32_t> recordingWhileRequested{-1};
    HandedTask look = UIThread::post([&] {
      sawRequest = eventually([] { return g_qmoThreadGlobals.runOnOS.function.load() != nullptr; });
      recordingWhileRequested = qmoSoundRecordGetInt(0);
    });
    EXPECT_EQ(locked([&] { return c.run(); }), QMO_SUCCESS);
    EXPECT_TRUE(look.wait());
    EXPECT_TRUE(sawRequest.load());
    EXPECT_EQ(recordingWhileRequested.load(), c.before) << "the UI thread looked before carrying it out";
    EXPECT_EQ(qmoSoundRecordGetInt(0), c.after) << "carried out when the call returned";
  }
}

// A thread the runtime did not start starts and stops the recording itself, with no
// wait for the UI thread.
TEST_F(SoundRecordOnTheUIThread, AThreadTheRuntimeDidNotStartStartsAndStopsItselfWithoutWaiting) {
  offTheRuntimesThreadsWhileUIHeld([] { EXPECT_EQ(qmoSoundRecordStart_wrap(onRecorded, nullptr), QMO_SUCCESS); });
  EXPECT_EQ(qmoSoundRecordGetInt(0), 1);
  offTheRuntimesThreadsWhileUIHeld([] { EXPECT_EQ(qmoSoundRecordStop_wrap(), QMO_SUCCESS); });
  EXPECT_EQ(qmoSoundRecordGetInt(0), 0);
}

// With the runtime's threads up, the last call of a recording whose input went away runs
// on the UI thread while the application thread whose sound tick found it gone waits:
// the call has been made when the tick returns. (A thread the runtime did not start
// makes it itself: ALostInputEndsTheRecordingAndSaysSo.)
TEST_F(SoundRecordOnTheUIThread, ALostInputsLastCallRunsOnTheUIThreadWhileTheTickWaits) {
  ASSERT_EQ(locked([] { return qmoSoundRecordStart_wrap(onRecorded, nullptr); }), QMO_SUCCESS);
  std::thread::id uiThread{};
  HandedTask who = UIThread::post([&] { uiThread = std::this_thread::get_id(); });
  ASSERT_TRUE(who.wait());
  {
    std::lock_guard lock(gLock);
    gDeliveries.clear();
  }
  g_qmoSoundGlobals.restartPending.store(1);
  locked([] {
    qmoSoundTick(qmoTimerGetMs_internal());
    return 0;
  });
  EXPECT_EQ(qmoSoundRecordGetInt(0), 0);
  std::lock_guard lock(gLock);
  ASSERT_EQ(gDeliveries.size(), 1u) << "made before the tick returned";
  EXPECT_TRUE(gDeliveries[0].nullSamples);
  EXPECT_EQ(gDeliveries[0].error, uint32_t(QMO_SOUNDRECORD_ERR_NO_INPUT));
  EXPECT_EQ(gDeliveries[0].on, uiThread);
  EXPECT_NE(gDeliveries[0].on, std::this_thread::get_id());
  EXPECT_FALSE(gDeliveries[0].locked) << "without the runtime's lock, as every call of the recording";
}

}  // namespace
}  // namespace quillon::test
