// The recording extension's platform half: the input queue and its buffers.
#pragma once

#include <cstdint>

#include "media/soundrecord/soundrecord.h"

extern "C" {

// UI thread. 0 success, 1 failure.
int32_t qmoSoundRecordStart_platform(qmoSoundRecordGlobals* g) noexcept;
int32_t qmoSoundRecordStop_platform() noexcept;
void qmoExtSoundRecordInit_platform() noexcept;
// Stops and disposes of the input queue, if any (immediately when so configured).
void qmoSoundRecordDisposeInput_platform() noexcept;
// Gives back the recording's use of audio input, leaving the session as it is (the
// input was lost).
void qmoSoundRecordReleaseInput_platform() noexcept;
// The size of the buffers of the running (or last) recording, in bytes.
uint32_t qmoSoundRecordBufferBytes_platform() noexcept;

}  // extern "C"
