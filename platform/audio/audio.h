// Audio of the platform stand-in: output and input queues of 16-bit PCM with pluggable
// ends (null paced by the one clock, a WAV file; for input a sine or a WAV file), the
// process's audio session with injectable failures, interruptions and route changes,
// and the system music player's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon::platform {

// ---- Queues -----------------------------------------------------------------------

struct AudioFormat {
  double sampleRate = 44100.0;
  uint32_t formatFlags = 0;
  uint32_t bytesPerPacket = 2;
  uint32_t framesPerPacket = 1;
  uint32_t bytesPerFrame = 2;
  uint32_t channels = 1;
  uint32_t bitsPerChannel = 16;
};

struct AudioQueueBuffer {
  void* audioData = nullptr;
  uint32_t audioDataBytesCapacity = 0;
  uint32_t audioDataByteSize = 0;
};

class AudioQueue;
// Output: runs on the UI run loop each time a buffer has been played.
using AudioQueueOutputCallback = void (*)(void* user, AudioQueue* queue, AudioQueueBuffer* buffer);
// Input: runs on the queue's own thread each time a buffer has been filled.
using AudioQueueInputCallback = void (*)(void* user, AudioQueue* queue, AudioQueueBuffer* buffer, uint32_t packets);

// Null when the format is not 16-bit PCM of 1 or 2 channels, or a failure was injected.
AudioQueue* audioQueueNewOutput(const AudioFormat& format, AudioQueueOutputCallback callback, void* user) noexcept;
AudioQueue* audioQueueNewInput(const AudioFormat& format, AudioQueueInputCallback callback, void* user) noexcept;
// 0 success, non-zero failure.
int audioQueueAllocateBuffer(AudioQueue* queue, uint32_t bytes, AudioQueueBuffer** buffer) noexcept;
int audioQueueEnqueueBuffer(AudioQueue* queue, AudioQueueBuffer* buffer) noexcept;
int audioQueuePrime(AudioQueue* queue) noexcept;
int audioQueueStart(AudioQueue* queue) noexcept;
// Stops the queue; buffers it holds stay with it. A stop or dispose made off the
// queue's callback thread waits for a callback in flight.
int audioQueueStop(AudioQueue* queue, bool immediate) noexcept;
int audioQueueDispose(AudioQueue* queue, bool immediate) noexcept;
int audioQueueSetVolume(AudioQueue* queue, float gain) noexcept;
float audioQueueVolume(const AudioQueue* queue) noexcept;

// What an output queue's played buffers go to. The WAV file is written as the buffers
// are played (sample rate and channels of the first queue that plays into it, the gain
// applied). QUILLON_AUDIO_WAV names a file at the first use when nothing was chosen.
void audioOutputUseNull() noexcept;
void audioOutputUseWav(const std::string& path) noexcept;
// Tests: sees every played buffer before the gain (samples, frames, channels, gain).
using AudioOutputTap = void (*)(const int16_t* samples, size_t frames, uint32_t channels, float gain, void* user);
void audioOutputSetTap(AudioOutputTap tap, void* user) noexcept;
// Tests: make the next queue creations fail (output, input).
void audioFailNextQueues(int outputs, int inputs) noexcept;
// How many output queues exist now.
int audioOutputQueueCount() noexcept;

// Where an input queue's samples come from: silence (the default), a sine of the given
// frequency and peak, or a WAV file of 16-bit PCM (looped).
void audioInputUseSilence() noexcept;
void audioInputUseSine(double hz, int16_t peak) noexcept;
bool audioInputUseWav(const std::string& path) noexcept;

// ---- WAV files --------------------------------------------------------------------

struct WavData {
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  std::basic_string<int16_t> samples;  // interleaved
};
// 16-bit PCM only.
bool wavRead(const std::string& path, WavData* out) noexcept;

// ---- The audio session ------------------------------------------------------------

enum class AudioCategory : int { None = 0, Ambient, SoloAmbient, Playback, PlayAndRecord };
inline constexpr uint32_t kAudioOptionMixWithOthers = 1;

// Interruption types and the route-change reason the runtime answers.
inline constexpr int kAudioInterruptionBegan = 1;
inline constexpr int kAudioInterruptionEnded = 0;
inline constexpr int kAudioRouteNoSuitableRoute = 7;

struct AudioSessionObserver {
  void (*interruption)(void* user, int type) = nullptr;
  void (*routeChange)(void* user, int reason) = nullptr;
  void* user = nullptr;
};

class AudioSession {
 public:
  static AudioSession& shared() noexcept;

  AudioCategory category() const noexcept;
  uint32_t categoryOptions() const noexcept;
  bool setCategory(AudioCategory category) noexcept;
  bool setCategoryWithOptions(AudioCategory category, uint32_t options) noexcept;
  bool overrideOutputToSpeaker() noexcept;
  bool setActive(bool active) noexcept;
  bool isActive() const noexcept;
  bool isInputAvailable() const noexcept;
  bool speakerOverridden() const noexcept;

  // Observers get the notifications on the UI run loop.
  void addObserver(const AudioSessionObserver& observer) noexcept;
  void removeObserver(void* user) noexcept;

  // Tests and scripts.
  void setInputAvailable(bool available) noexcept;
  void failNextSetCategory(int count) noexcept;
  void failNextSetActive(int count) noexcept;
  void failNextOverride(int count) noexcept;
  int setActiveCalls() const noexcept;
  int setCategoryCalls() const noexcept;
  void postInterruption(int type) noexcept;
  void postRouteChange(int reason) noexcept;
  // Back to a new process's session: no category, inactive, input available, no
  // failures, no observers.
  void reset() noexcept;

 private:
  AudioSession() noexcept = default;
};

// ---- The system music player ------------------------------------------------------

enum class MusicPlaybackState : int { Stopped = 0, Playing = 1, Paused = 2, Interrupted = 3, SeekingForward = 4, SeekingBackward = 5 };

// The system player's state; no player exists until a test or script sets one.
bool musicPlayerExists() noexcept;
MusicPlaybackState musicPlayerState() noexcept;
void musicPlayerSet(bool exists, MusicPlaybackState state) noexcept;

}  // namespace quillon::platform
