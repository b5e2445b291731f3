// The mixer and its channels as the sound module's own files see them.
#pragma once

#include <atomic>
#include <cstdint>

#include "media/sound/sound.h"
#include "media/sound/sound_platform.h"

// One channel. The application side writes the requested volume, the rate, the user
// word and the masks; everything else belongs to the pulling side, which learns of
// the application's wishes through the command ring. What the application side reads
// of the pulling side's state (paused, playing) is atomic; each is a flag of its own
// that publishes nothing else, so relaxed order serves.
struct CChannelPCM {
  qmoCallback endCallback;
  void* endUser;
  qmoCallback genCallback;
  void* genUser;
  qmoCallback genStereoCallback;
  void* genStereoUser;
  void* stopUser;
  qmoCallback stopCallback;
  std::atomic<int16_t> requestedVolume;
  uint32_t index;
  int16_t channelVolume;
  const int16_t* loopStart;
  qmoSoundPlayState play;  // position null while idle
  std::atomic<uint16_t> paused;
  std::atomic<int64_t> userWord;
  std::atomic<uint32_t> rate;
  uint32_t endless;
  uint16_t fadeCounter;
  uint8_t fadeIn;
  uint8_t stopRequested;
  uint32_t fadeSamples;
  // Whether the play position is set, kept beside it for the application side (setting
  // the default rate looks for idle channels while the pulling side plays them).
  std::atomic<bool> playing;

  static CChannelPCM* New(uint32_t index) noexcept;
  static void SetFadingValue(int32_t milliseconds) noexcept;
  // Fade steps of every channel: read by the pulling side, set at module start.
  static constexpr int32_t kDefaultFadingValue = 15;
  static std::atomic<int32_t> g_fadingValue;

  bool idle() const noexcept { return !playing.load(std::memory_order_relaxed); }
  void Start(const int16_t* start, const int16_t* end, int32_t repeats, const int16_t* loop, uint32_t outputRate) noexcept;
  void Stop() noexcept;
  void Pause() noexcept;
  void Resume() noexcept;
  void SetRate(uint32_t hz, uint32_t outputRate) noexcept;
  // Mixes into the block; true when the channel wrote to it.
  bool GenerateAudio(int16_t* block, uint32_t frames, bool mix, bool stereo, int16_t* fadeScratch) noexcept;
  void MakeIdle() noexcept;

 private:
  bool GenerateAudioInternal(int16_t* block, uint32_t frames, bool mix, bool stereo) noexcept;
  bool HandleEndOfSample(int16_t* rest, uint32_t framesLeft, bool mix, bool stereo) noexcept;
  void StopNow(int16_t* rest, uint32_t framesLeft, bool mix, bool stereo) noexcept;
  void DoFading(int16_t* samples, uint32_t count, bool stereo) noexcept;
  void StartFade(bool in) noexcept;
};

inline constexpr uint32_t kRingWords = 256;
inline constexpr uint64_t kRingTerminator = 0x12345678;

enum qmoSoundOp : uint32_t {
  kOpPlay = 0,
  kOpStop = 1,
  kOpStopAll = 2,
  kOpVolume = 3,
  kOpMasterVolume = 4,
  kOpPauseChannel = 6,
  kOpResumeChannel = 7,
  kOpPauseAll = 8,
  kOpResumeAll = 9,
  kOpRate = 10,
  kOpEndCallback = 11,
  kOpGenCallback = 12,
  kOpGenStereoCallback = 13,
  kOpStopCallback = 14,
  kOpClearCallbacks = 18,
};

struct CAudioMixer {
  CChannelPCM* channels[32];
  std::atomic<uint32_t> usedMask;
  std::atomic<uint32_t> pendingMask;
  std::atomic<int32_t> masterVolume;
  int32_t volumeScale;
  uint32_t outputRate;
  int32_t channelCount;
  std::atomic<qmoCallback> stereoMark;
  std::atomic<qmoCallback> monoMark;
  std::atomic<uint32_t> defaultRate;
  int16_t* scratch;  // mono material of a stereo block
  uint32_t scratchBytes;
  int16_t* fadeScratch;  // a fading channel's own contribution
  uint32_t fadeScratchBytes;
  uint64_t ring[kRingWords];
  std::atomic<uint32_t> readIndex;
  std::atomic<uint32_t> writeIndex;
  // Held by the one thread that drains the ring and mixes. Both sides only try it: a
  // pull waiting for the other side could wait on a hosted callback that is itself
  // waiting for this thread (a callback in the tick that starts the output on the UI
  // thread), and a second pull on the same thread (a blocked write inside a callback)
  // must not mix into the block being mixed.
  std::atomic<bool> pulling;

  void Init() noexcept;
  // Frees the channels and the scratch blocks.
  void Release() noexcept;
  // A mixer ended by a hosted callback inside one of its passes, kept until the pass
  // has left (a chain: the callback may start and end the module again).
  CAudioMixer* nextRetired;
  void SetDefaultRecordedRate(uint32_t hz) noexcept;
  int32_t GetFreeChannel() const noexcept;
  void SetMasterVolume(int32_t volume) noexcept;
  // Application side: false when the message was dropped (error recorded).
  bool PushCommand(uint32_t op, uint32_t channel, const uint64_t* args = nullptr, uint32_t count = 0) noexcept;
  // Pulling side: the pull is taken (false: another pull runs) and given back around
  // every drain and mix.
  bool TryPull() noexcept { return !pulling.exchange(true, std::memory_order_acquire); }
  void EndPull() noexcept { pulling.store(false, std::memory_order_release); }
  void ProcessCommands() noexcept;
  void GenerateAudio(int16_t* out, uint32_t frames) noexcept;

 private:
  void Apply(uint32_t op, uint32_t channel, uint32_t& at, uint32_t snapshot) noexcept;
  bool Fits(uint32_t words) const noexcept;
  bool Grow(int16_t*& block, uint32_t& bytes, uint32_t wanted) noexcept;
};

struct qmoSoundGlobals {
  qmoSoundFill fill;
  std::atomic<uint8_t> suspended;
  std::atomic<uint8_t> stereo;  // read by a fill that meets the module's end
  std::atomic<uint32_t> lastPullMs;
  std::atomic<uint8_t> jammed;
  std::atomic<uint8_t> outputStarted;
  std::atomic<int32_t> lastGain;
  std::atomic<int32_t> restartPending;
  std::atomic<int32_t> audioInputUsers;  // the session allows input while above 0
  std::atomic<CAudioMixer*> mixer;
};
extern qmoSoundGlobals g_qmoSoundGlobals;

namespace quillon::sound {

void fail(int32_t code, int32_t priority) noexcept;
CAudioMixer* mixer() noexcept;  // null while the module is not started
int16_t saturate(int64_t v) noexcept;
// Time-paced pull of the tick while no output plays.
void suckSamples(uint64_t nowMs) noexcept;

// Every drain and mix of the mixer runs inside a pass: the output's fills (the first
// ones of a start, a resume or a rebuild run with the output's mutex free), the queue's
// callbacks and the tick. A pass opens only on the module's current mixer, so one that
// comes after the module's end mixes nothing.
class PullPass {
 public:
  explicit PullPass(const void* mixer) noexcept;
  ~PullPass();
  PullPass(const PullPass&) = delete;
  PullPass& operator=(const PullPass&) = delete;
  explicit operator bool() const noexcept { return open_; }

 private:
  bool open_;
};
// The module's end: takes the mixer out of the module, so that no pass opens on it any
// more, and waits for the passes in flight on other threads. Null when there was none.
// The calling thread's own passes are not waited for (a hosted callback that ends the
// module): the mixer is then freed when the last of them leaves.
void endPulls() noexcept;
// Module ends waiting for passes in flight.
uint32_t endsWaitingForPulls() noexcept;

}  // namespace quillon::sound
