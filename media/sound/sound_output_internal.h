// The output's state, shared by the output and the session files of the sound module.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/audio/audio.h"

struct qmoSoundOutput {
  std::mutex mutex;  // creation, disposal and restart of the queue
  std::atomic<uint8_t> interrupted;
  std::atomic<uint8_t> startRequested;
  std::atomic<uint8_t> running;
  std::atomic<uint8_t> available;  // an output queue could be made
  std::atomic<uint8_t> speakerOverride;
  std::atomic<int32_t> mixWithOthers;
  std::atomic<uint32_t> bufferSize;
  quillon::platform::AudioFormat format;
  quillon::platform::AudioQueue* queue;
  quillon::platform::AudioQueueBuffer* buffers[3];
  uint64_t generation;  // counts the queues made and taken out, under the mutex
};
extern qmoSoundOutput g_qmoSoundOutput;

namespace quillon::sound {

bool backgroundAudioMode() noexcept;
void startOutputOnUI() noexcept;
// Disposes of the queue and makes a new one with buffers of the given size.
void rebuildOutput(uint32_t bufferBytes) noexcept;
// Refills the kept buffers and starts the kept queue (or makes one).
void refillAndRestart() noexcept;
// Stops the running queue at once and marks the output interrupted.
void holdOutput() noexcept;
// Stops observing the audio session's notifications.
void endSession() noexcept;

}  // namespace quillon::sound
