// The output under the mixer: an output queue of three buffers filled on the UI loop,
// its start, stop and tick, and the master volume's gain.
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <type_traits>

#include "core/config/config.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"
#include "media/sound/sound_internal.h"
#include "media/sound/sound_output_internal.h"
#include "media/soundrecord/soundrecord.h"
#include "platform/audio/audio.h"

namespace pf = quillon::platform;
using quillon::thread::runOnUI;

qmoSoundOutput g_qmoSoundOutput;

namespace {

constexpr uint32_t kFramesNormal = 512;
// The largest buffer: 2,048 stereo frames (a pause in background-audio mode).
constexpr uint32_t kMostBufferBytes = 2048 * 4;

std::atomic<const qmoSoundShell*> gShell{nullptr};

uint32_t bytesPerFrame() noexcept { return g_qmoSoundOutput.format.bytesPerFrame; }

// Queues a filled buffer with the master volume's gain, unless the output is held.
void enqueue(pf::AudioQueue* queue, pf::AudioQueueBuffer* buffer) noexcept {
  qmoSoundOutput& o = g_qmoSoundOutput;
  if (o.interrupted.load() != 0) return;
  const int32_t master = qmoSoundMasterVolume();
  if (master >= 0 && master != g_qmoSoundGlobals.lastGain.load()) {
    // 256 is the mixer's unity.
    pf::audioQueueSetVolume(queue, float(master) / 256.0f);
    g_qmoSoundGlobals.lastGain.store(master);
  }
  pf::audioQueueEnqueueBuffer(queue, buffer);
}

// Fills one buffer from the mixer and queues it.
void fillAndEnqueue(pf::AudioQueue* queue, pf::AudioQueueBuffer* buffer) noexcept {
  const uint32_t size = g_qmoSoundOutput.bufferSize.load();
  const qmoSoundFill fill = g_qmoSoundGlobals.fill;
  if (fill.fill != nullptr && size <= buffer->audioDataBytesCapacity)
    fill.fill(fill.user, buffer->audioData, size / bytesPerFrame());
  buffer->audioDataByteSize = size <= buffer->audioDataBytesCapacity ? size : buffer->audioDataBytesCapacity;
  enqueue(queue, buffer);
}

// The first fill of the output's queue of `generation`, made with the mutex let go: the
// fill runs channel callbacks, and one may stop or start the output. The blocks are
// mixed into memory of our own and reach the queue, which is then started, only when it
// is still the output's. The fill function was read under the mutex while the output
// was available: the module's end, which clears it, makes the output unavailable first
// and waits for a fill in flight.
void fillAndStart(uint64_t generation, qmoSoundFill fill) noexcept {
  qmoSoundOutput& o = g_qmoSoundOutput;
  int16_t blocks[std::extent_v<decltype(qmoSoundOutput::buffers)>][kMostBufferBytes / 2];
  const uint32_t size = o.bufferSize.load();
  const uint32_t bytes = size < kMostBufferBytes ? size : kMostBufferBytes;
  for (auto& block : blocks)
    if (fill.fill != nullptr) fill.fill(fill.user, block, bytes / bytesPerFrame());
  std::lock_guard lock(o.mutex);
  if (o.generation != generation || o.queue == nullptr) return;
  for (size_t i = 0; i < std::size(o.buffers); ++i) {
    pf::AudioQueueBuffer* b = o.buffers[i];
    if (b == nullptr) continue;
    const uint32_t n = bytes <= b->audioDataBytesCapacity ? bytes : b->audioDataBytesCapacity;
    std::memcpy(b->audioData, blocks[i], n);
    b->audioDataByteSize = n;
    enqueue(o.queue, b);
  }
  pf::audioQueuePrime(o.queue);
  pf::audioQueueStart(o.queue);
}

void handleOutputBuffer(void*, pf::AudioQueue* queue, pf::AudioQueueBuffer* buffer) { fillAndEnqueue(queue, buffer); }

// Takes the queue out of the output, which stops running; the caller disposes of it
// once it has let go of the lock: the disposal waits for a callback in flight on the UI
// thread, and that callback may take the lock to start the output again.
pf::AudioQueue* takeQueueLocked() noexcept {
  qmoSoundOutput& o = g_qmoSoundOutput;
  o.running.store(0);
  pf::AudioQueue* queue = o.queue;
  o.queue = nullptr;
  ++o.generation;
  return queue;
}

void dispose(pf::AudioQueue* queue) noexcept {
  if (queue != nullptr) pf::audioQueueDispose(queue, false);
}

// The running output's queue, taken out of it (null when none runs). At the module's end
// the output also becomes unavailable: a start or a rebuild still on its way to the UI
// thread makes no queue after it, and a resume restarts nothing.
pf::AudioQueue* takeRunningQueue(bool moduleEnds) noexcept {
  qmoSoundOutput& o = g_qmoSoundOutput;
  std::lock_guard lock(o.mutex);
  if (moduleEnds) {
    o.available.store(0);
    o.startRequested.store(0);
  }
  return o.running.load() != 0 ? takeQueueLocked() : nullptr;
}

uint64_t startReal() noexcept {
  qmoSoundOutput& o = g_qmoSoundOutput;
  uint64_t generation = 0;
  qmoSoundFill fill{};
  {
    std::lock_guard lock(o.mutex);
    o.format.formatFlags = 12;
    if (o.running.load() != 0 || o.interrupted.load() != 0 || o.available.load() == 0) return 0;
    g_qmoSoundGlobals.lastGain.store(-1);
    qmoAudioSessionStart();
    pf::AudioQueue* queue = pf::audioQueueNewOutput(o.format, handleOutputBuffer, &o);
    if (queue == nullptr) {
      // No output: the tick keeps the mixer going.
      qmoErrorSet_internal(QMO_DEVICE_SOUND, QMO_ERR_SYSTEM, 1);
      return 0;
    }
    o.queue = queue;
    // Running before the first fill: a callback the fill runs may start the output again.
    o.running.store(1);
    generation = ++o.generation;
    fill = g_qmoSoundGlobals.fill;
    const uint32_t size = o.bufferSize.load();
    for (auto& b : o.buffers) {
      b = nullptr;
      pf::audioQueueAllocateBuffer(queue, size, &b);
    }
  }
  fillAndStart(generation, fill);
  return 0;
}

uint64_t restartReal() noexcept {
  Restart_real();
  return 0;
}

}  // namespace

namespace quillon::sound {

bool backgroundAudioMode() noexcept {
  const qmoSoundShell* s = gShell.load(std::memory_order_acquire);
  return s != nullptr && s->backgroundAudio != nullptr && s->backgroundAudio();
}

void startOutputOnUI() noexcept { runOnUI(startReal); }

void rebuildOutput(uint32_t bufferBytes) noexcept {
  qmoSoundOutput& o = g_qmoSoundOutput;
  pf::AudioQueue* old = nullptr;
  {
    std::lock_guard lock(o.mutex);
    o.bufferSize.store(bufferBytes);
    old = takeQueueLocked();
    o.startRequested.store(1);
  }
  dispose(old);
  runOnUI(startReal);
}

void refillAndRestart() noexcept {
  qmoSoundOutput& o = g_qmoSoundOutput;
  std::unique_lock lock(o.mutex);
  if (o.available.load() == 0) return;
  const bool made = o.queue != nullptr;
  const uint64_t generation = o.generation;
  const qmoSoundFill fill = g_qmoSoundGlobals.fill;
  lock.unlock();
  if (made) {
    fillAndStart(generation, fill);
  } else {
    runOnUI(startReal);
  }
}

// Stops the queue with the lock held: the pause comes on the UI thread, where the
// queue's callbacks run too, so the stop never waits for one.
void holdOutput() noexcept {
  qmoSoundOutput& o = g_qmoSoundOutput;
  std::lock_guard lock(o.mutex);
  if (o.running.load() == 0 || o.interrupted.load() != 0) return;
  o.interrupted.store(1);
  pf::audioQueueStop(o.queue, true);
}

}  // namespace quillon::sound

extern "C" {

void qmoSoundSetShell_platform(const qmoSoundShell* shell) noexcept { gShell.store(shell, std::memory_order_release); }

int32_t SND1_Init(const qmoSoundFill* fill, int32_t stereo) noexcept {
  qmoSoundOutput& o = g_qmoSoundOutput;
  std::lock_guard lock(o.mutex);
  const int32_t rate = qmoConfigGet("SoundOutputFreq", 44100);
  o.mixWithOthers.store(qmoConfigGetBool("AudioAllowBackground", 0) != 0 ? 1 : 0);
  const uint8_t speaker = qmoConfigGetBool("IOSSoundRecordOverrideSpeaker", 1) != 0 ? 1 : 0;
  o.speakerOverride.store(speaker);
  if (const qmoSoundShell* s = gShell.load(std::memory_order_acquire); s != nullptr && s->setSpeakerOverride != nullptr)
    s->setSpeakerOverride(speaker);
  g_qmoSoundGlobals.fill = *fill;
  const uint32_t channels = stereo != 0 ? 2 : 1;
  o.format = {};
  o.format.sampleRate = rate > 0 ? double(rate) : 44100.0;
  o.format.formatFlags = 4;
  o.format.channels = channels;
  o.format.bytesPerFrame = o.format.bytesPerPacket = 2 * channels;
  o.bufferSize.store(channels * 2 * kFramesNormal);
  o.running.store(0);
  o.interrupted.store(0);
  o.startRequested.store(0);
  o.queue = nullptr;
  // The output is checked once here: without a queue the tick pulls the mixer.
  pf::AudioQueue* probe = pf::audioQueueNewOutput(o.format, handleOutputBuffer, &o);
  o.available.store(probe != nullptr ? 1 : 0);
  if (probe == nullptr) {
    qmoErrorSet_internal(QMO_DEVICE_SOUND, QMO_ERR_SYSTEM, 1);
    return 0;
  }
  pf::audioQueueDispose(probe, true);
  runOnUI(+[]() noexcept -> uint64_t {
    qmoAudioSessionInit();
    return 0;
  });
  return 1;
}

void SND1_Start() noexcept {
  qmoSoundOutput& o = g_qmoSoundOutput;
  o.startRequested.store(1);
  if (o.running.load() == 0 && o.interrupted.load() == 0) runOnUI(startReal);
}

void SND1_Stop() noexcept { dispose(takeRunningQueue(false)); }

void SND1_Shutdown() noexcept {
  dispose(takeRunningQueue(true));
  quillon::sound::endSession();
}

int32_t SND1_GetSamplesPerSecond() noexcept { return int32_t(g_qmoSoundOutput.format.sampleRate); }

void SND1_SetMasterVolume(int32_t) noexcept {}

bool SND1_IsPlaying() noexcept {
  const qmoSoundOutput& o = g_qmoSoundOutput;
  return o.running.load() != 0 && o.interrupted.load() == 0 && !qmoDeviceShellTerminating_platform();
}

void SND1_Tick() noexcept {
  if (!qmoSoundIsStarted()) {
    qmoErrorSet_internal(QMO_DEVICE_SOUND, QMO_ERR_NOT_INITIALISED, 1);
    return;
  }
  if (g_qmoSoundGlobals.restartPending.load() != 0) {
    runOnUI(restartReal);
    g_qmoSoundGlobals.restartPending.store(0);
  }
}

void resetSound() noexcept {
  qmoSoundClearOutputStarted();
  qmoSoundOutput& o = g_qmoSoundOutput;
  pf::AudioQueue* queue = nullptr;
  {
    std::lock_guard lock(o.mutex);
    queue = takeQueueLocked();
  }
  dispose(queue);
}

bool SND1_IsInterrupted() noexcept { return g_qmoSoundOutput.interrupted.load() != 0; }
uint32_t SND1_BufferBytes() noexcept { return g_qmoSoundOutput.bufferSize.load(); }
pf::AudioQueue* SND1_Queue() noexcept {
  std::lock_guard lock(g_qmoSoundOutput.mutex);
  return g_qmoSoundOutput.queue;
}

void Restart_real() noexcept {
  if (qmoSoundRecordIsInitialised()) qmoSoundRecordInputLost();
}

void qmoSoundVolumeInit_platform() noexcept {
  if (CAudioMixer* m = g_qmoSoundGlobals.mixer.load()) m->SetMasterVolume(qmoSoundVolumeGetDefaultVol_platform());
}

int32_t qmoSoundVolumeGetDefaultVol_platform() noexcept { return qmoConfigGet("SoundVolDefault", 256); }

}  // extern "C"
