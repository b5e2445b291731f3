// The audio module's platform half: the 16 channels, each an output queue fed from an
// audio file, and the duration probes.
#pragma once

#include <cstdint>

#include "core/error/error.h"
#include "base/types/types.h"

extern "C" {

qmoResult qmoAudioInit_platform() noexcept;
void qmoAudioTerminate_platform() noexcept;
int32_t qmoAudioGetInt_platform(int32_t property) noexcept;
qmoResult qmoAudioSetInt_platform(int32_t property, int32_t value) noexcept;
qmoResult qmoAudioPause_platform() noexcept;
qmoResult qmoAudioResume_platform() noexcept;
void qmoAudioStop_platform() noexcept;
qmoResult qmoAudioPlay_platform(const char* path, int32_t repeat, int32_t codec) noexcept;
qmoResult qmoAudioPlayFromBuffer_platform(const void* data, uint32_t size, int32_t repeat, int32_t codec) noexcept;
uint8_t qmoAudioIsCodecSupported_platform(int32_t codec) noexcept;
// The duration in ms, -1 when it cannot be read.
int32_t qmoAudioFileGetDuration(const char* path) noexcept;
int32_t qmoAudioBufferGetDuration(const void* data, uint32_t size) noexcept;
// The channel's queue gain after a volume change (active channels only).
void qmoAudioApplyVolume_platform(int32_t channel) noexcept;

}  // extern "C"

// Records a failure of the module at the usual priority.
namespace quillon::audio {
inline void fail(int32_t code) noexcept { qmoErrorSet_internal(QMO_DEVICE_AUDIO, code, 1); }
}  // namespace quillon::audio
