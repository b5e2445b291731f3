// The sound module (device 11): a software mixer of 24 channels of 16-bit mono PCM in
// the hosted program's memory, each with its own rate, volume, repeats and callbacks,
// pulled by the sound output or, while no output runs, by the device tick.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/sound_numbers.h"

inline constexpr int32_t QMO_SOUND_CHANNELS = 24;
inline constexpr uint32_t QMO_SOUND_MAX_RATE = 262144;

// The callback records qmoSoundEndSampleInfo and qmoSoundGenAudioInfo are the SDK's.

// The resampling state of one stream of samples: a channel's, or the recorder's.
// Step and position are in 1/4096 of an input sample, volume in 1/256.
struct qmoSoundPlayState {
  const int16_t* position;
  const int16_t* end;
  int32_t repeatsLeft;
  uint32_t fraction;
  uint32_t step;
  int32_t volume;
  int16_t carried;
  uint16_t carry;
};

// Interpolates up to `frames` samples from the state into `out` (added with saturation
// when `mix`), scaled by the state's volume. Stops early, with *ended set, at the end
// of the data. Returns the samples produced.
uint32_t qmoSoundGenerateAudioFast(int16_t* out, uint32_t frames, bool mix, bool* ended,
                                   qmoSoundPlayState& state) noexcept;
// The exact step for a rate played at an output rate: (rate << 12) / output rate.
uint32_t qmoSoundStepFor(uint32_t rate, uint32_t outputRate) noexcept;

extern "C" {

// ---- Exported to the hosted program --------------------------------------------
int32_t qmoSoundGetInt(int32_t property) noexcept;
qmoResult qmoSoundSetInt(int32_t property, int32_t value) noexcept;
int32_t qmoSoundGetFreeChannel() noexcept;
void qmoSoundStopAllChannels() noexcept;
void qmoSoundPauseAllChannels() noexcept;
void qmoSoundResumeAllChannels() noexcept;
qmoResult qmoSoundChannelPlay(int32_t channel, const void* samples, uint32_t sampleCount, int32_t repeat,
                              int32_t loopStart) noexcept;
qmoResult qmoSoundChannelStop(int32_t channel) noexcept;
qmoResult qmoSoundChannelPause(int32_t channel) noexcept;
qmoResult qmoSoundChannelResume(int32_t channel) noexcept;
int32_t qmoSoundChannelGetInt(int32_t channel, int32_t property) noexcept;
qmoResult qmoSoundChannelSetInt(int32_t channel, int32_t property, int32_t value) noexcept;
int64_t qmoSoundChannelGetInt64(int32_t channel, int32_t property) noexcept;
qmoResult qmoSoundChannelSetInt64(int32_t channel, int32_t property, int64_t value) noexcept;
qmoResult qmoSoundChannelRegister(int32_t channel, int32_t kind, qmoCallback fn, void* userData) noexcept;
qmoResult qmoSoundChannelUnRegister(int32_t channel, int32_t kind) noexcept;
int32_t qmoSoundGetError() noexcept;
const char* qmoSoundGetErrorString() noexcept;

// ---- The device layer's entries ----------------------------------------------------
qmoResult qmoSoundInit() noexcept;
void qmoSoundTerminate() noexcept;
void qmoSoundTick(uint64_t nowMs) noexcept;
void qmoSoundSuspend() noexcept;
void qmoSoundResume() noexcept;
void qmoSoundStart() noexcept;
void qmoSoundStop() noexcept;

// ---- For the output -----------------------------------------------------------------
// The fill function: applies the queued commands, then mixes `frames` frames into
// `buffer` when it is not null.
void qmoSoundGenerateAudio(void* mixer, void* buffer, uint32_t frames) noexcept;
// The master volume (0..256), -1 while the module is not started.
int32_t qmoSoundMasterVolume() noexcept;
bool qmoSoundIsStarted() noexcept;
// Whether the output has been started by the module (not stopped or suspended since).
bool qmoSoundOutputStarted() noexcept;
void qmoSoundClearOutputStarted() noexcept;

// The users of audio input (a recording, each open voice channel, each caller of the
// kit's audio-input service): while there is one, the audio session allows input.
// Acquire counts one more and answers whether input was off until then; release
// counts one fewer (never below none) and answers whether that switched input off.
// The caller re-applies the session when it should.
bool qmoSoundRecordingSession() noexcept;
bool qmoSoundAudioInputAcquire() noexcept;
bool qmoSoundAudioInputRelease() noexcept;
// The kit's audio-input service: one more user, never given back (the kit has no call
// to end it), and the session re-applied.
void qmoSoundEnableAudioInput() noexcept;

}  // extern "C"
