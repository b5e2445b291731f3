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
// 0 success, non-zero failure: EINVAL for no queue, no buffer or 0 bytes, ENOMEM when
// the memory cannot be had.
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
// Pauses the queue; a later start goes on from where it was, with its buffers.
int audioQueuePause(AudioQueue* queue) noexcept;
// The frames played since the queue last started from stopped (0 while stopped).
int audioQueueCurrentTime(AudioQueue* queue, double* sampleTime) noexcept;
// Stops the queue once the buffers it holds are played (on the UI loop then).
int audioQueueStopWhenDrained(AudioQueue* queue) noexcept;
// Called with the new state each time the queue starts or stops running: at once on
// the thread that starts or stops it, on the UI loop for a drained stop.
using AudioQueueIsRunningListener = void (*)(void* user, AudioQueue* queue, bool running);
int audioQueueSetIsRunningListener(AudioQueue* queue, AudioQueueIsRunningListener listener, void* user) noexcept;

// What the output queues' played buffers go to. The WAV file is one stream (sample rate
// and channels of the first queue that plays into it): each buffer, its gain applied,
// is added at its place in time to those of every other queue playing then, and the
// sums are clamped to 16 bits. The file starts when it was chosen (silence up to the
// first sound), made with its folder when the first output queue starts, so a queue
// stopped before it has played a buffer still leaves it. QUILLON_AUDIO_WAV names a file
// at the first use when nothing was chosen; that file starts with the run's timeline. A
// file that cannot be made or written is logged ("audio: cannot write <path>: <reason>")
// and keeps the whole frames that reached it, which its header counts.
void audioOutputUseNull() noexcept;
void audioOutputUseWav(const std::string& path) noexcept;
// Tests: sees every queue's played buffer on its own, before the gain and the sum
// (samples, frames, channels, gain).
using AudioOutputTap = void (*)(const int16_t* samples, size_t frames, uint32_t channels, float gain, void* user);
void audioOutputSetTap(AudioOutputTap tap, void* user) noexcept;
// Tests: make the next queue creations fail (output, input).
void audioFailNextQueues(int outputs, int inputs) noexcept;
// Tests: make the next starts of output queues fail.
void audioFailNextStarts(int count) noexcept;
// Tests: make the next buffer allocations fail (ENOMEM), of any queue.
void audioFailNextBuffers(int count) noexcept;
// How many output queues exist now.
int audioOutputQueueCount() noexcept;

// Where an input queue's samples come from: silence (the default), a sine of the given
// frequency and peak, or a WAV file of 16-bit PCM (looped).
void audioInputUseSilence() noexcept;
void audioInputUseSine(double hz, int16_t peak) noexcept;
bool audioInputUseWav(const std::string& path) noexcept;

// ---- Audio files ------------------------------------------------------------------

// Results of the audio-file calls and of the queue's format check.
constexpr int fourCC(const char (&c)[5]) noexcept { return int(uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3])); }
inline constexpr int kAudioFileInvalidFile = fourCC("dta?");
inline constexpr int kAudioFileUnsupportedType = fourCC("typ?");
inline constexpr int kAudioFormatUnsupported = fourCC("fmt?");
inline constexpr int kAudioFileUnspecifiedError = fourCC("wht?");
inline constexpr int kAudioFileInvalidPacketOffset = fourCC("pck?");
inline constexpr int kAudioFileEndOfFile = -39;

// An audio file decoded with FFmpeg into 16-bit interleaved PCM at its own rate (one
// or two channels; more are mixed down to two), one frame a packet.
class AudioFile;
struct AudioFileCallbacks {
  // Copies up to count bytes from position; kAudioFileEndOfFile when position + count
  // passes the end, else 0.
  int (*read)(void* user, int64_t position, uint32_t count, void* out, uint32_t* actual) noexcept;
  int64_t (*getSize)(void* user) noexcept;
  void* user;
};
// 0 and the file, or a result above (kAudioFileInvalidFile, kAudioFileUnsupportedType).
int audioFileOpenPath(const std::string& path, AudioFile** out) noexcept;
int audioFileOpenWithCallbacks(const AudioFileCallbacks& callbacks, AudioFile** out) noexcept;
void audioFileClose(AudioFile* file) noexcept;
AudioFormat audioFileDataFormat(const AudioFile* file) noexcept;
// -1 when the file does not say.
int64_t audioFileDurationMs(const AudioFile* file) noexcept;
// Reads up to *packets packets from packet `start` into out; *packets and *bytes say
// how many were read (0 at the end of the file).
int audioFileReadPackets(AudioFile* file, int64_t start, uint32_t* packets, void* out, uint32_t* bytes) noexcept;
// The duration of a file or of data in memory in ms, -1 when it cannot be read.
int64_t audioDurationMsOfFile(const std::string& path) noexcept;
int64_t audioDurationMsOfData(const void* data, size_t size) noexcept;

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
  // The hardware's output volume, 0.0-1.0 (the system volume the person sets).
  float outputVolume() const noexcept;

  // Observers get the notifications on the UI run loop.
  void addObserver(const AudioSessionObserver& observer) noexcept;
  void removeObserver(void* user) noexcept;

  // Tests and scripts.
  void setInputAvailable(bool available) noexcept;
  // Clamped to 0.0-1.0.
  void setOutputVolume(float volume) noexcept;
  void failNextSetCategory(int count) noexcept;
  void failNextSetActive(int count) noexcept;
  void failNextOverride(int count) noexcept;
  int setActiveCalls() const noexcept;
  int setCategoryCalls() const noexcept;
  void postInterruption(int type) noexcept;
  void postRouteChange(int reason) noexcept;
  // Back to a new process's session: no category, inactive, input available, full
  // output volume, no failures, no observers.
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
