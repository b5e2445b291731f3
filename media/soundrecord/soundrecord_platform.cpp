// The recording extension's platform half: an input queue of three buffers whose
// filled buffers reach the callback on the queue's own thread.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "core/config/config.h"
#include "media/sound/sound.h"
#include "media/sound/sound_platform.h"
#include "media/soundrecord/soundrecord_platform.h"
#include "platform/audio/audio.h"

namespace pf = quillon::platform;

namespace {

constexpr uint32_t kMinBuffer = 8192;
constexpr uint32_t kMaxBuffer = 131072;

struct RecordState {
  int32_t stopSynchronously;
  pf::AudioFormat format;
  pf::AudioQueue* queue;
  pf::AudioQueueBuffer* buffers[3];
  uint32_t bufferBytes;
  qmoSoundRecordGlobals* globals;
  std::atomic<bool> holdsInput;  // the recording counts as a user of audio input
};
RecordState gState;

void bufferFilled(void*, pf::AudioQueue* queue, pf::AudioQueueBuffer* buffer, uint32_t packets) {
  qmoSoundRecordGlobals* g = gState.globals;
  if (g == nullptr || g->recording.load() == 0) return;
  qmoSoundRecordGotData(static_cast<const int16_t*>(buffer->audioData), packets * gState.format.channels, 0,
                        uint32_t(g->rate), 1);
  pf::audioQueueEnqueueBuffer(queue, buffer);
}

// The recording's own use of audio input, taken and given back once each; the session
// is re-applied when that switches input on or off (a voice channel may still use it).
void takeInput() noexcept {
  if (!gState.holdsInput.exchange(true) && qmoSoundAudioInputAcquire()) qmoAudioSessionStart();
}

void giveBackInput(bool applySession) noexcept {
  if (gState.holdsInput.exchange(false) && qmoSoundAudioInputRelease() && applySession) qmoAudioSessionStart();
}

// The size of each buffer, for a rate above 0. A set duration gives (ms × bytes per
// frame × rate + 999) / 1000 bytes, at least one frame; 0 when that does not fit a
// buffer (32 bits). Without one: 50 ms, kept within 8,192..131,072 bytes.
uint32_t bufferBytesFor(const qmoSoundRecordGlobals* g, uint32_t bytesPerFrame) noexcept {
  // Two 31-bit numbers and at most 4 bytes a frame: the sum cannot pass 64 bits.
  static_assert(uint64_t(INT32_MAX) * INT32_MAX <= (UINT64_MAX - 999) / 4);
  const uint64_t bytesPerSecond = uint64_t(bytesPerFrame) * uint32_t(g->rate);
  if (g->durationMs <= 0) return uint32_t(std::clamp<uint64_t>(bytesPerSecond / 20, kMinBuffer, kMaxBuffer));
  const uint64_t bytes = (bytesPerSecond * uint32_t(g->durationMs) + 999) / 1000;
  return bytes > UINT32_MAX ? 0 : uint32_t(std::max<uint64_t>(bytes, bytesPerFrame));
}

}  // namespace

extern "C" {

void qmoExtSoundRecordInit_platform() noexcept {
  gState.stopSynchronously = qmoConfigGet("IOSSoundStopRecordingSynchronously", 0);
}

void qmoSoundRecordDisposeInput_platform() noexcept {
  if (gState.queue == nullptr) return;
  pf::AudioQueue* queue = gState.queue;
  gState.queue = nullptr;
  // Waits for a buffer being delivered, whichever way the stop goes.
  pf::audioQueueStop(queue, gState.stopSynchronously != 0);
  pf::audioQueueDispose(queue, gState.stopSynchronously != 0);
}

int32_t qmoSoundRecordStart_platform(qmoSoundRecordGlobals* g) noexcept {
  if (gState.queue != nullptr) {
    qmoSoundRecordDisposeInput_platform();
    giveBackInput(true);
  }
  // No input runs at a rate of 0 or below: refused like any input the system turns down.
  if (g->rate <= 0) return 1;
  gState.globals = g;
  const uint32_t channels = g->stereo != 0 ? 2 : 1;
  pf::AudioFormat& f = gState.format;
  f = {};
  f.sampleRate = double(g->rate);
  f.formatFlags = 12;
  f.channels = channels;
  f.bytesPerFrame = f.bytesPerPacket = 2 * channels;
  takeInput();
  pf::AudioQueue* queue = pf::audioQueueNewInput(f, bufferFilled, nullptr);
  bool ok = queue != nullptr;
  if (ok) {
    // A size that does not fit (0 bytes, which the queue does not allocate), or memory
    // that cannot be had, refuses the start.
    gState.bufferBytes = bufferBytesFor(g, f.bytesPerFrame);
    for (auto& b : gState.buffers) {
      b = nullptr;
      ok = ok && pf::audioQueueAllocateBuffer(queue, gState.bufferBytes, &b) == 0 &&
           pf::audioQueueEnqueueBuffer(queue, b) == 0;
    }
    ok = ok && pf::audioQueueStart(queue) == 0;
    if (!ok) pf::audioQueueDispose(queue, true);
  }
  if (!ok) {
    giveBackInput(true);
    return 1;
  }
  gState.queue = queue;
  return 0;
}

int32_t qmoSoundRecordStop_platform() noexcept {
  qmoSoundRecordDisposeInput_platform();
  giveBackInput(true);
  return 0;
}

void qmoSoundRecordReleaseInput_platform() noexcept { giveBackInput(false); }

uint32_t qmoSoundRecordBufferBytes_platform() noexcept { return gState.bufferBytes; }

}  // extern "C"
