// The audio module (device 3): plays compressed or encoded audio files, from runtime
// paths or from memory, on 16 channels, one of them current; recognises the codec
// before a play and raises the stop event (id 2, the channel as payload) when a
// channel ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/audio_numbers.h"

// Codecs, statuses, the stop event's id and the error codes are the SDK's.
inline constexpr int32_t QMO_AUDIO_CHANNELS = 16;
inline constexpr int32_t QMO_AUDIO_CALLBACK_MAX = 3;

// The module's globals (globals number 6), zeroed at start.
struct qmoAudioGlobals {
  int32_t scaledVolume[QMO_AUDIO_CHANNELS];     // what the output gain uses, / 256
  int32_t requestedVolume[QMO_AUDIO_CHANNELS];  // what property 0 reads
  int32_t suspendStatus[QMO_AUDIO_CHANNELS];    // the status remembered at suspend
  int32_t defaultVolume;                        // AudioVolDefault
  int32_t volumeScale;                          // AudioVolScale
  int32_t channelCount;
  int32_t currentChannel;
  uint8_t suspended;
  uint8_t started;  // property 7 reads it inverted
};
static_assert(offsetof(qmoAudioGlobals, requestedVolume) == 64 && offsetof(qmoAudioGlobals, suspendStatus) == 128 &&
              offsetof(qmoAudioGlobals, defaultVolume) == 192 && offsetof(qmoAudioGlobals, volumeScale) == 196 &&
              offsetof(qmoAudioGlobals, channelCount) == 200 && offsetof(qmoAudioGlobals, currentChannel) == 204 &&
              offsetof(qmoAudioGlobals, suspended) == 208 && offsetof(qmoAudioGlobals, started) == 209 &&
              sizeof(qmoAudioGlobals) == 212);

extern qmoAudioGlobals g_qmoAudioGlobals;

extern "C" {

// ---- Public -------------------------------------------------------------------------

int32_t qmoAudioGetError() noexcept;
const char* qmoAudioGetErrorString() noexcept;
int32_t qmoAudioGetInt(int32_t property) noexcept;
qmoResult qmoAudioSetInt(int32_t property, int32_t value) noexcept;
// Repeat count 0 plays until stopped.
qmoResult qmoAudioPlay(const char* path, int32_t repeat) noexcept;
qmoResult qmoAudioPlayFromBuffer(const void* data, uint32_t size, int32_t repeat) noexcept;
void qmoAudioStop() noexcept;
qmoResult qmoAudioPause() noexcept;
qmoResult qmoAudioResume() noexcept;
uint8_t qmoAudioIsPlaying() noexcept;
uint8_t qmoAudioIsCodecSupported(int32_t codec) noexcept;

// ---- The runtime's own ----------------------------------------------------------------

qmoResult qmoAudioInit() noexcept;
void qmoAudioTerminate() noexcept;
// Around an application suspend: playing channels paused, and resumed after.
void qmoAudioSuspend() noexcept;
void qmoAudioDoResume() noexcept;
// While the sound output is held (resign active, audio-session interruption).
void qmoAudioBeginInterrupt() noexcept;
void qmoAudioEndInterrupt() noexcept;
// Raises the stop event for the channel: at once inside a media call of a thread that
// alone registered for it, else queued for every registered thread.
void qmoAudioDidStop(int32_t channel) noexcept;
// The codec of a file from its first bytes (fewer than 32: none).
int32_t qmoAudioDetermineFileFormat(const void* bytes, uint32_t count) noexcept;

}  // extern "C"
