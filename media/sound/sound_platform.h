// The sound module's platform half: the output queue under the mixer, the audio
// session, pause and resume of sound and audio, and the background-audio extension.
#pragma once

#include <cstdint>

#include "core/seam/seams.h"
#include "base/types/types.h"

namespace quillon::platform {
class AudioQueue;
}

// The fill function the output pulls through, and its user data.
struct qmoSoundFill {
  void (*fill)(void* user, void* buffer, uint32_t frames) noexcept;
  void* user;
};

// What the shell hands down at launch: the background-audio mode (Info.plist lists
// "audio"), and where the speaker override read from the configuration goes. Without
// a table: no background audio, the override kept here only.
struct qmoSoundShell {
  bool (*backgroundAudio)() noexcept;
  void (*setSpeakerOverride)(uint8_t on) noexcept;
};

extern "C" {

void qmoSoundSetShell_platform(const qmoSoundShell* shell) noexcept;

// ---- The output, for the mixer -------------------------------------------------------
// Sets up the output format; 0 when no output queue can be made (error 6 recorded):
// the mixer is then pulled by the tick alone.
int32_t SND1_Init(const qmoSoundFill* fill, int32_t stereo) noexcept;
void SND1_Start() noexcept;
void SND1_Stop() noexcept;
void SND1_Shutdown() noexcept;
void SND1_Tick() noexcept;
int32_t SND1_GetSamplesPerSecond() noexcept;
void SND1_SetMasterVolume(int32_t scaled) noexcept;
// True while an output queue runs and plays (not interrupted, not terminating).
bool SND1_IsPlaying() noexcept;
// Disposes of the output and clears the module's output-started mark (video).
void resetSound() noexcept;

// ---- Session and application ---------------------------------------------------------
void qmoAudioSessionInit() noexcept;
void qmoAudioSessionStart() noexcept;
uint8_t qmoAudioInputIsAvailable() noexcept;
// UI thread: resign active, interruptions, termination in background mode.
void PauseSoundAndAudio(int32_t unused) noexcept;
// UI thread: become active, interruption ended, the video player's teardown (fromVideo 1).
void ResumeSoundAndAudio(int32_t fromVideo) noexcept;
void Restart_real() noexcept;
// Observed state, for tests and the background-audio extension.
bool SND1_IsInterrupted() noexcept;
uint32_t SND1_BufferBytes() noexcept;
quillon::platform::AudioQueue* SND1_Queue() noexcept;

// ---- The background-audio extension -------------------------------------------------
void qmoIOSBackgroundAudioRegisterExt() noexcept;
int32_t qmoIOSBackgroundAudioIsPlaying() noexcept;
int32_t qmoIOSBackgroundAudioSetMix(int32_t mix) noexcept;
int32_t qmoIOSBackgroundAudioGetMix() noexcept;

// ---- The master volume's platform part -------------------------------------------------
void qmoSoundVolumeInit_platform() noexcept;
int32_t qmoSoundVolumeGetDefaultVol_platform() noexcept;

}  // extern "C"

// The audio player's interruption while the output is held and its end: the audio
// module's entries, unless a test substitutes its own.
namespace quillon::hook {
extern Seam<void()> qmoAudioBeginInterrupt;
extern Seam<void()> qmoAudioEndInterrupt;
}  // namespace quillon::hook
