// The audio module's platform half: 16 channels, each an output queue of three buffers
// fed on the UI loop from an audio file decoded by the stand-in; end, stop, pause,
// seek, interruption and the duration probes.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"
#include "media/audio/audio.h"
#include "media/audio/audio_platform.h"
#include "media/sound/sound_platform.h"
#include "platform/audio/audio.h"

namespace pf = quillon::platform;

namespace {

// Plays audio on separate channels, each feeding its own output queue from a file or from a
// private copy in memory. Both kinds of play clear the channel, open the source, measure its
// length and meet in startPlayback, which creates the queue and starts it on the UI thread.
// AudioOutput then refills each returned buffer, loops at the end or lets the queue drain, and
// AudioIsRunningCallback turns the queue's halt into the stop event. The player must be created by
// qmoAudioInit_platform first; current channel and volumes come from the module's globals.
constexpr uint32_t kBufferBytes = 16000;
constexpr int kBufferCount = 3;

using quillon::audio::fail;

}  // namespace

// One channel: its file, its queue and its state. Flags are read and written by the
// application thread and the UI loop; the mutex serialises reading the file with
// tearing the channel down.
struct qmoAudioPlayerChannel {
  pf::AudioFormat format;
  // Null when no queue is set up. It outlives a natural end: only tearDown drops it, at the next
  // stop or play.
  pf::AudioQueue* queue = nullptr;
  pf::AudioQueueBuffer* buffers[kBufferCount] = {};
  uint32_t packetsPerRead = 0;
  pf::AudioFile* file = nullptr;
  // The next packet to read from the file; a seek, a loop or the end of an interruption moves it.
  std::atomic<int64_t> currentPacket{0};
  // Packets delivered since the last start, seek or loop. Zero at the end of the file means that
  // looping would produce nothing.
  std::atomic<int64_t> packetsThisPass{0};
  // The place in the file, in milliseconds, where the queue's clock reads zero; position adds it
  // to the queue's time.
  std::atomic<int32_t> startOffsetMs{0};
  // Passes still to play, counting the present one: 1 is the last, and 0 or less loops without
  // end.
  std::atomic<int32_t> repeatsLeft{0};
  void* memoryData = nullptr;  // the channel's own copy of a play from memory
  uint32_t memorySize = 0;
  // active spans a run from its start to its end or stop, and running allows buffers to be filled.
  // endWatch lets a halt of the queue count as the end of the run, and failed marks a queue that
  // would not start.
  std::atomic<uint8_t> active{0}, running{0}, endWatch{0}, paused{0}, failed{0}, queueCreated{0};
  std::atomic<uint8_t> inStopNotification{0};
  std::mutex mutex;
  std::atomic<uint8_t> interrupted{0};
  int32_t index = 0;
  int32_t durationMs = 0;
  // Set while a seek halts and refills the queue, so that this halt is not taken for the end of
  // the run.
  std::atomic<uint8_t> seeking{0};

  qmoResult Play(const char* path, int32_t repeat) noexcept;
  qmoResult PlayFromBuffer(const void* data, uint32_t size, int32_t repeat) noexcept;
  bool PrepareToPlay() noexcept;
  qmoResult startPlayback(int32_t repeat) noexcept;
  bool CreateQueue() noexcept;
  int StartQueue() noexcept;
  void AudioOutput(pf::AudioQueueBuffer* buffer) noexcept;
  void Stop() noexcept;
  void tearDown() noexcept;
  int32_t position() noexcept;
  int64_t packetAt(int64_t ms) const noexcept;
  void applyGain() noexcept;
  void raiseStop() noexcept;

  // The queue hands back the pointer given at its creation, which is the channel itself.
  static void AudioOutputCallback(void* user, pf::AudioQueue*, pf::AudioQueueBuffer* buffer) {
    static_cast<qmoAudioPlayerChannel*>(user)->AudioOutput(buffer);
  }
  static void AudioIsRunningCallback(void* user, pf::AudioQueue*, bool queueRunning) noexcept;
  static int AudioFileReadProc(void* user, int64_t position, uint32_t count, void* out, uint32_t* actual) noexcept;
  static int64_t AudioFileGetSizeProc(void* user) noexcept;
};

// The table of the 16 channels.
struct qmoAudioPlayer {
  qmoAudioPlayerChannel channels[QMO_AUDIO_CHANNELS];
  void EndInterruption() noexcept;
};

namespace {

std::atomic<qmoAudioPlayer*> gPlayer{nullptr};
// Held by the UI thread's interruptions while they work on the player, and by the stop
// while it takes the player away: a run may end while the application resigns.
std::mutex gInterruptMutex;

qmoAudioPlayerChannel* current() noexcept {
  // Null before the platform start and after its termination, so callers must check the result.
  // The acquire pairs with the release in qmoAudioInit_platform, which makes the channel indexes
  // visible along with the pointer.
  qmoAudioPlayer* p = gPlayer.load(std::memory_order_acquire);
  const int32_t c = g_qmoAudioGlobals.currentChannel;
  if (p == nullptr || c < 0 || c >= QMO_AUDIO_CHANNELS) return nullptr;
  return &p->channels[c];
}

uint64_t startPlaybackProc(uint64_t channel) noexcept {
  auto* c = reinterpret_cast<qmoAudioPlayerChannel*>(uintptr_t(channel));
  // The result passes through 32 unsigned bits and is cast back to int by startPlayback: -50
  // travels as 4294967246 and comes out as -50.
  return uint64_t(uint32_t(c->StartQueue()));
}

// Starts the channel's queue on the UI thread; the caller waits.
uint64_t startOnUI(qmoAudioPlayerChannel* channel) noexcept {
  return quillon::thread::runOnUI(startPlaybackProc, uint64_t(reinterpret_cast<uintptr_t>(channel)));
}

}  // namespace

int64_t qmoAudioPlayerChannel::packetAt(int64_t ms) const noexcept {
  const int64_t rate = int64_t(format.sampleRate);
  const int64_t frames = int64_t(format.framesPerPacket);
  if (ms <= 0 || rate <= 0 || frames <= 0) return 0;
  // Rounds down to a whole packet. At 44100 Hz with 1152 frames per packet, 2000 ms gives 88200000
  // / 1152000, so packet 76.
  return ms * rate / (frames * 1000);
}

void qmoAudioPlayerChannel::applyGain() noexcept {
  const int32_t scaled = g_qmoAudioGlobals.scaledVolume[index];
  // 256 is full gain and 128 is half. A larger scaled volume, possible when AudioVolScale is above
  // 100, is held at full.
  const int32_t clamped = scaled < 0 ? 0 : scaled > 256 ? 256 : scaled;
  if (queue != nullptr) pf::audioQueueSetVolume(queue, float(clamped) / 256.0f);
}

void qmoAudioPlayerChannel::raiseStop() noexcept {
  // The event can run a handler at once on this thread, and the handler may stop the channel
  // again. The exchange keeps that nested stop from raising a second event.
  if (inStopNotification.exchange(1) != 0) return;
  qmoAudioDidStop(index);
  inStopNotification.store(0);
}

int qmoAudioPlayerChannel::AudioFileReadProc(void* user, int64_t position, uint32_t count, void* out,
                                             uint32_t* actual) noexcept {
  auto* c = static_cast<qmoAudioPlayerChannel*>(user);
  *actual = 0;
  if (position < 0 || position >= int64_t(c->memorySize)) return pf::kAudioFileEndOfFile;
  // Cuts the read at the end of the copy: with 1000 bytes held, 200 asked for at 900 gives 100
  // bytes and the end-of-file code. A read that finishes exactly at 1000 still returns 0.
  const int64_t end = position + count < int64_t(c->memorySize) ? position + count : int64_t(c->memorySize);
  std::memcpy(out, static_cast<const uint8_t*>(c->memoryData) + position, size_t(end - position));
  *actual = uint32_t(end - position);
  return position + count > int64_t(c->memorySize) ? pf::kAudioFileEndOfFile : 0;
}

int64_t qmoAudioPlayerChannel::AudioFileGetSizeProc(void* user) noexcept {
  return static_cast<qmoAudioPlayerChannel*>(user)->memorySize;
}

// Closes the file, drops the queue and the memory copy. The queue is stopped first,
// outside the mutex, so that no output callback is left waiting for it.
void qmoAudioPlayerChannel::tearDown() noexcept {
  if (queue != nullptr) pf::audioQueueStop(queue, true);
  // Waits for an AudioOutput that is reading the file. One that comes later finds queue and file
  // null and returns.
  std::lock_guard lock(mutex);
  if (queue != nullptr) pf::audioQueueDispose(queue, true);
  queue = nullptr;
  queueCreated.store(0);
  // The file goes before the memory copy, because a file opened from memory reads through
  // callbacks into that copy.
  if (file != nullptr) pf::audioFileClose(file);
  file = nullptr;
  if (memoryData != nullptr) qmoFreeOS(memoryData);
  memoryData = nullptr;
  memorySize = 0;
}

// Every stop raises the stop event, an idle channel's too.
void qmoAudioPlayerChannel::Stop() noexcept {
  if (active.load() != 0) {
    // Cleared before the queue is stopped, so that AudioIsRunningCallback does not take this halt
    // for a natural end and raise an event of its own.
    running.store(0);
    endWatch.store(0);
  }
  // A run that ended by itself leaves its queue and file in place, so this is needed for an
  // inactive channel too.
  if (queueCreated.load() != 0 || file != nullptr) tearDown();
  active.store(0);
  paused.store(0);
  raiseStop();
}

void qmoAudioPlayerChannel::AudioIsRunningCallback(void* user, pf::AudioQueue*, bool queueRunning) noexcept {
  auto* c = static_cast<qmoAudioPlayerChannel*>(user);
  if (c->endWatch.load() == 0 || c->interrupted.load() != 0 || c->running.load() != 0) return;
  if (queueRunning) {
    c->seeking.store(0);
    return;
  }
  // A seek halts the queue with endWatch still set; without this test the halt would end the run.
  if (c->seeking.load() != 0) return;
  // The queue can report its stop more than once: one stop event for one run.
  if (c->active.exchange(0) == 0) return;
  c->running.store(0);
  c->endWatch.store(0);
  c->paused.store(0);
  // The queue and file are left for the next Stop or PrepareToPlay to release, so nothing is torn
  // down from inside the queue's own callback.
  c->raiseStop();
}

void qmoAudioPlayerChannel::AudioOutput(pf::AudioQueueBuffer* buffer) noexcept {
  bool stopQueue = false;
  {
    std::lock_guard lock(mutex);
    // Returning without enqueuing takes the buffer out of circulation. StartQueue offers every
    // buffer again when playback restarts.
    if (interrupted.load() != 0 || queue == nullptr || running.load() == 0 || file == nullptr) return;
    // At most two passes: the rest of this one and, when it loops, one from the start.
    for (int pass = 0; pass < 2; ++pass) {
      // Goes in as the most packets to read and comes back as the number actually read.
      uint32_t packets = packetsPerRead;
      uint32_t bytes = 0;
      const int64_t from = currentPacket.load();
      if (pf::audioFileReadPackets(file, from, &packets, buffer->audioData, &bytes) != 0) return;
      if (packets > 0) {
        buffer->audioDataByteSize = bytes;
        pf::audioQueueEnqueueBuffer(queue, buffer);
        currentPacket.store(from + packets);
        packetsThisPass.fetch_add(packets);
        return;
      }
      // The end of the file. A pass that gave nothing would give nothing again.
      if (running.load() == 0) return;
      const int32_t left = repeatsLeft.load();
      // With a repeat of 2, the first end finds 2, stores 1 and rewinds; the second finds 1 and
      // finishes, so the file is heard twice.
      if (packetsThisPass.load() == 0 || left == 1) {
        running.store(0);
        stopQueue = active.load() != 0;
        break;
      }
      // A count below 0 loops as 0 does: it is never counted down (nor past its end).
      if (left > 0) repeatsLeft.store(left - 1);
      currentPacket.store(0);
      packetsThisPass.store(0);
    }
  }
  // Asked for after the mutex is released, since a callback into AudioOutput made during the
  // request would need to take it.
  if (stopQueue) pf::audioQueueStopWhenDrained(queue);
}

int qmoAudioPlayerChannel::StartQueue() noexcept {
  // Must come first: AudioOutput fills nothing while running is 0, and AudioIsRunningCallback
  // ignores the halt on the next line while it is 1.
  running.store(1);
  pf::audioQueueStop(queue, true);
  for (pf::AudioQueueBuffer* b : buffers)
    if (b != nullptr) AudioOutput(b);
  int result = pf::audioQueuePrime(queue);
  // A paused channel is only primed, so a seek or an interruption leaves it silent until a resume
  // starts the queue.
  if (paused.load() == 0) result = pf::audioQueueStart(queue);
  return result;
}

bool qmoAudioPlayerChannel::CreateQueue() noexcept {
  // The queue keeps a pointer to this channel, so the channel must outlive it; termination stops
  // each channel before the player is deleted.
  queue = pf::audioQueueNewOutput(format, &AudioOutputCallback, this);
  if (queue == nullptr) return false;
  queueCreated.store(1);
  for (auto& b : buffers) {
    // Cleared first, so that no pointer from an earlier queue remains; StartQueue passes over null
    // entries.
    b = nullptr;
    pf::audioQueueAllocateBuffer(queue, kBufferBytes, &b);
  }
  return pf::audioQueueSetIsRunningListener(queue, &AudioIsRunningCallback, this) == 0;
}

bool qmoAudioPlayerChannel::PrepareToPlay() noexcept {
  // An active run is stopped in full, with its event. Leftovers of a run that already ended are
  // released silently, as its event has been raised.
  if (active.load() != 0) {
    Stop();
    // A handler of the stop event may have started another play on this channel; that one is kept
    // and this one gives up.
    if (active.load() != 0) return false;
  } else if (queueCreated.load() != 0 || file != nullptr) {
    tearDown();
  }
  qmoAudioSessionStart();
  return true;
}

qmoResult qmoAudioPlayerChannel::startPlayback(int32_t repeat) noexcept {
  repeatsLeft.store(repeat);
  format = pf::audioFileDataFormat(file);
  // Fixed packet sizes: as many whole packets as a buffer holds, and at least one.
  packetsPerRead = format.bytesPerPacket != 0 ? kBufferBytes / format.bytesPerPacket : 0;
  if (packetsPerRead == 0) packetsPerRead = 1;
  if (!CreateQueue()) {
    fail(QMO_ERR_SYSTEM);
    tearDown();
    return QMO_FAILURE;
  }
  applyGain();
  // The state is complete before the queue starts, because its callbacks can arrive while this
  // thread still waits for the UI thread.
  active.store(1);
  running.store(1);
  endWatch.store(1);
  paused.store(0);
  failed.store(0);
  interrupted.store(0);
  currentPacket.store(0);
  packetsThisPass.store(0);
  startOffsetMs.store(0);
  // The play succeeds once the queue exists: a queue that does not start shows in the
  // code, the failed status and the stop event.
  const int result = int(startOnUI(this));
  if (result != 0) {
    fail(result == pf::kAudioFormatUnsupported ? QMO_AUDIO_ERR_FORMAT : QMO_ERR_SYSTEM);
    // Cleared ahead of tearDown for the same reason as in Stop: the halt must not look like the
    // end of a run.
    running.store(0);
    endWatch.store(0);
    tearDown();
    // Set before the event, so that a handler asking for the status sees the failure.
    failed.store(1);
    if (active.exchange(0) != 0) raiseStop();
  }
  return QMO_SUCCESS;
}

qmoResult qmoAudioPlayerChannel::Play(const char* path, int32_t repeat) noexcept {
  if (!PrepareToPlay()) return QMO_FAILURE;
  const int opened = pf::audioFileOpenPath(path, &file);
  if (opened != 0) {
    fail(opened == pf::kAudioFileInvalidFile || opened == pf::kAudioFileUnsupportedType ? QMO_AUDIO_ERR_FORMAT
                                                                                        : QMO_ERR_SYSTEM);
    return QMO_FAILURE;
  }
  // A length that cannot be read ends the play without a code.
  durationMs = qmoAudioFileGetDuration(path);
  if (durationMs < 0) {
    tearDown();
    return QMO_FAILURE;
  }
  return startPlayback(repeat);
}

qmoResult qmoAudioPlayerChannel::PlayFromBuffer(const void* data, uint32_t size, int32_t repeat) noexcept {
  if (!PrepareToPlay()) return QMO_FAILURE;
  // The channel plays from its own copy, so the caller may release the data as soon as the call
  // returns.
  memoryData = qmoMallocOS(size, 0);
  if (memoryData == nullptr) {
    fail(QMO_ERR_SYSTEM);
    return QMO_FAILURE;
  }
  std::memcpy(memoryData, data, size);
  memorySize = size;
  // The copy and its size must be in place by now, since opening the file may already read through
  // these callbacks.
  const int opened =
      pf::audioFileOpenWithCallbacks({&AudioFileReadProc, &AudioFileGetSizeProc, this}, &file);
  if (opened != 0) {
    fail(opened == pf::kAudioFileInvalidFile || opened == pf::kAudioFileUnsupportedType ? QMO_AUDIO_ERR_FORMAT
                                                                                        : QMO_ERR_SYSTEM);
    tearDown();
    return QMO_FAILURE;
  }
  durationMs = qmoAudioBufferGetDuration(data, size);
  if (durationMs < 0) {
    tearDown();
    return QMO_FAILURE;
  }
  return startPlayback(repeat);
}

int32_t qmoAudioPlayerChannel::position() noexcept {
  if (active.load() == 0 || queue == nullptr) return 0;
  double sampleTime = 0;
  if (pf::audioQueueCurrentTime(queue, &sampleTime) != 0 || sampleTime < 0 || format.sampleRate <= 0) return 0;
  // The queue's time runs on across loops, so the remainder gives the place within the file. At
  // 44100 Hz, 441000 samples are 10000 ms; with an offset of 5000 and a length of 12000 the
  // position is 3000.
  int64_t ms = int64_t(sampleTime * 1000.0 / format.sampleRate) + startOffsetMs.load();
  if (durationMs > 0) ms %= durationMs;
  return int32_t(ms);
}

void qmoAudioPlayer::EndInterruption() noexcept {
  for (qmoAudioPlayerChannel& c : channels) {
    if (c.active.load() == 0 || c.interrupted.load() == 0) continue;
    // Cleared before StartQueue, as AudioOutput refuses to fill buffers of an interrupted channel.
    c.interrupted.store(0);
    qmoAudioSessionStart();
    c.currentPacket.store(c.packetAt(c.startOffsetMs.load()));
    c.packetsThisPass.store(0);
    c.applyGain();
    c.StartQueue();
  }
}

extern "C" {

qmoResult qmoAudioInit_platform() noexcept {
  auto* player = new (std::nothrow) qmoAudioPlayer();
  if (player == nullptr) return QMO_FAILURE;
  for (int32_t i = 0; i < QMO_AUDIO_CHANNELS; ++i) player->channels[i].index = i;
  gPlayer.store(player, std::memory_order_release);
  g_qmoAudioGlobals.channelCount = QMO_AUDIO_CHANNELS;
  return QMO_SUCCESS;
}

void qmoAudioTerminate_platform() noexcept {
  qmoAudioPlayer* player = nullptr;
  {
    // Waits for an interruption that is still walking the channels; a later one finds null. The
    // lock is dropped before the stops, so their handlers run without it.
    std::lock_guard<std::mutex> lock(gInterruptMutex);
    player = gPlayer.exchange(nullptr, std::memory_order_acq_rel);
  }
  if (player == nullptr) return;
  for (qmoAudioPlayerChannel& c : player->channels) c.Stop();
  delete player;
}

int32_t qmoAudioGetInt_platform(int32_t property) noexcept {
  qmoAudioPlayerChannel* c = current();
  switch (property) {
    case 1:
      if (c == nullptr) {
        fail(QMO_AUDIO_ERR_STATE);
        return QMO_AUDIO_FAILED;
      }
      // Tested before active, because a failed start clears active too and would read as stopped.
      // The mark lasts until startPlayback clears it.
      if (c->failed.load() != 0) return QMO_AUDIO_FAILED;
      if (c->active.load() == 0) return QMO_AUDIO_STOPPED;
      return c->paused.load() != 0 ? QMO_AUDIO_PAUSED : QMO_AUDIO_PLAYING;
    case 2: return c != nullptr ? c->position() : 0;
    case 8: return c != nullptr && c->active.load() != 0 ? c->durationMs : 0;
    case 9: return 0;
    default: fail(QMO_ERR_PARAM); return -1;
  }
}

qmoResult qmoAudioSetInt_platform(int32_t property, int32_t value) noexcept {
  qmoAudioPlayerChannel* c = current();
  if (c == nullptr) {
    fail(QMO_AUDIO_ERR_STATE);
    return QMO_FAILURE;
  }
  if (property != 2) {
    fail(QMO_ERR_PARAM);
    return QMO_FAILURE;
  }
  // A seek on a channel that is not playing is accepted and has no effect; the next play begins at
  // 0 regardless.
  if (c->active.load() == 0 || c->queue == nullptr) return QMO_SUCCESS;
  const int32_t ms = value < 0 ? 0 : value > c->durationMs ? c->durationMs : value;
  c->currentPacket.store(c->packetAt(ms));
  c->packetsThisPass.store(0);
  c->startOffsetMs.store(ms);
  // Both flags change before the queue is stopped: seeking hides the halt from the end detection,
  // and running at 0 keeps returned buffers from being filled until StartQueue offers them afresh.
  c->seeking.store(1);
  c->running.store(0);
  pf::audioQueueStop(c->queue, true);
  c->StartQueue();
  c->seeking.store(0);
  return QMO_SUCCESS;
}

void qmoAudioApplyVolume_platform(int32_t channel) noexcept {
  qmoAudioPlayer* p = gPlayer.load(std::memory_order_acquire);
  if (p == nullptr || channel < 0 || channel >= QMO_AUDIO_CHANNELS) return;
  if (p->channels[channel].active.load() != 0) p->channels[channel].applyGain();
}

qmoResult qmoAudioPause_platform() noexcept {
  qmoAudioPlayerChannel* c = current();
  if (c == nullptr || c->queue == nullptr || pf::audioQueuePause(c->queue) != 0) {
    fail(QMO_ERR_SYSTEM);
    return QMO_FAILURE;
  }
  // Marked only after the queue has accepted the pause, so the status does not claim a pause that
  // failed.
  c->paused.store(1);
  return QMO_SUCCESS;
}

qmoResult qmoAudioResume_platform() noexcept {
  qmoAudioPlayerChannel* c = current();
  if (c == nullptr || c->queue == nullptr || pf::audioQueueStart(c->queue) != 0) {
    fail(QMO_ERR_SYSTEM);
    return QMO_FAILURE;
  }
  c->paused.store(0);
  return QMO_SUCCESS;
}

void qmoAudioStop_platform() noexcept {
  if (qmoAudioPlayerChannel* c = current(); c != nullptr) c->Stop();
}

// The codec argument is unused here; the format is taken from the opened file.
qmoResult qmoAudioPlay_platform(const char* path, int32_t repeat, int32_t) noexcept {
  qmoAudioPlayerChannel* c = current();
  if (c == nullptr || path == nullptr) {
    fail(QMO_AUDIO_ERR_STATE);
    return QMO_FAILURE;
  }
  return c->Play(path, repeat);
}

qmoResult qmoAudioPlayFromBuffer_platform(const void* data, uint32_t size, int32_t repeat, int32_t) noexcept {
  qmoAudioPlayerChannel* c = current();
  if (c == nullptr || data == nullptr) {
    fail(QMO_AUDIO_ERR_STATE);
    return QMO_FAILURE;
  }
  return c->PlayFromBuffer(data, size, repeat);
}

uint8_t qmoAudioIsCodecSupported_platform(int32_t codec) noexcept {
  // The answer when no configuration key decides; the other codecs need their key set to be
  // accepted.
  return codec == QMO_AUDIO_CODEC_MP3 || codec == QMO_AUDIO_CODEC_AAC || codec == QMO_AUDIO_CODEC_PCM ? 1 : 0;
}

int32_t qmoAudioFileGetDuration(const char* path) noexcept {
  const int64_t ms = path != nullptr ? pf::audioDurationMsOfFile(path) : -1;
  // Lengths above 2147483647 ms do not fit and become -1, which both kinds of play treat as a
  // failure.
  return ms < 0 || ms > INT32_MAX ? -1 : int32_t(ms);
}

int32_t qmoAudioBufferGetDuration(const void* data, uint32_t size) noexcept {
  const int64_t ms = pf::audioDurationMsOfData(data, size);
  return ms < 0 || ms > INT32_MAX ? -1 : int32_t(ms);
}

void qmoAudioBeginInterrupt() noexcept {
  std::lock_guard<std::mutex> lock(gInterruptMutex);
  qmoAudioPlayer* p = gPlayer.load(std::memory_order_acquire);
  if (p == nullptr) return;
  for (qmoAudioPlayerChannel& c : p->channels) {
    // A channel already interrupted is passed over, so a repeated begin does not overwrite the
    // position saved by the first.
    if (c.active.load() == 0 || c.interrupted.load() != 0) continue;
    // Read before the queue is stopped, while its clock still tells how far the run has come.
    // EndInterruption resumes from this offset.
    c.startOffsetMs.store(c.position());
    // Set before the stop, so that AudioIsRunningCallback ignores the halt and the channel stays
    // active for the resume.
    c.interrupted.store(1);
    c.running.store(0);
    if (c.queue != nullptr) pf::audioQueueStop(c.queue, true);
  }
}

void qmoAudioEndInterrupt() noexcept {
  std::lock_guard<std::mutex> lock(gInterruptMutex);
  if (qmoAudioPlayer* p = gPlayer.load(std::memory_order_acquire); p != nullptr) p->EndInterruption();
}

}  // extern "C"
