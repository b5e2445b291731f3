// The "qmoSoundRecord" extension: records 16-bit PCM from the device's input at a
// chosen rate, mono or stereo, and hands each buffer to a callback of the hosted
// program on the input's own thread, scaled by the recording volume.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/soundrecord_numbers.h"
#include "media/sound/sound.h"

// The callback's record qmoSoundRecordInfo and the error codes are the SDK's.

// The extension's globals (registered size 80 bytes).
struct qmoSoundRecordGlobals {
  std::atomic<uint8_t> recording;
  uint8_t stereo;
  int32_t rate;         // Hz, as set; no input starts at 0 or below
  int32_t volume;       // 1/256, as set; scales like the nearest 16-bit value
  int32_t durationMs;   // of a buffer; 0 automatic
  qmoCallback callback;
  void* userData;
  qmoSoundPlayState resample;
};
static_assert(sizeof(qmoSoundRecordGlobals) <= 80);

extern "C" {

void qmoSoundRecordRegisterExt() noexcept;
// The extension's slots.
const char* qmoSoundRecordGetErrorString() noexcept;
int32_t qmoSoundRecordGetError() noexcept;
int32_t qmoSoundRecordGetInt(int32_t property) noexcept;
qmoResult qmoSoundRecordSetInt(int32_t property, int32_t value) noexcept;
qmoResult qmoSoundRecordStart_wrap(qmoCallback callback, void* userData) noexcept;
qmoResult qmoSoundRecordStop_wrap() noexcept;

bool qmoSoundRecordIsInitialised() noexcept;
// Delivers recorded samples (interleaved) to the callback, scaled by the volume.
void qmoSoundRecordGotData(const int16_t* samples, uint32_t count, int32_t unused, uint32_t rate,
                           int32_t applyVolume) noexcept;
// The input went away: ends the recording and tells the callback (error 5).
void qmoSoundRecordInputLost() noexcept;
// Ends a running recording (execution-loop shutdown, the extension's end).
void qmoSoundRecordStop() noexcept;

}  // extern "C"
