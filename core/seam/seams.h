// Seams: calls from a module into code that a later step of the build provides.
// Each seam is a function pointer with the behaviour the caller expects while the
// real function is absent; tests may swap it for a fake. A seam is connected by
// calling the real function directly and deleting the seam and its list entry.
// Below the template, the seams of the runtime not yet connected, each with the step
// that connects it.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "core/callbacks/callbacks.h"
#include "core/thread/thread.h"
#include "core/types/types.h"

namespace quillon {

template <class Sig>
class Seam;

template <class R, class... A>
class Seam<R(A...)> {
 public:
  using Fn = R (*)(A...) noexcept;

  constexpr explicit Seam(Fn fallback) noexcept : fallback_(fallback), fn_(fallback) {}

  R operator()(A... args) const noexcept { return fn_.load(std::memory_order_acquire)(std::forward<A>(args)...); }

  // Installs a replacement (tests); returns the previous function.
  Fn replace(Fn fn) noexcept { return fn_.exchange(fn ? fn : fallback_, std::memory_order_acq_rel); }
  void reset() noexcept { fn_.store(fallback_, std::memory_order_release); }

 private:
  Fn fallback_;
  std::atomic<Fn> fn_;
};

struct SeamEntry {
  const char* name;
  const char* connectedBy;  // the module whose arrival connects it
};

// The seams not yet connected, in the order they are declared.
std::span<const SeamEntry> unconnectedSeams() noexcept;

}  // namespace quillon

namespace quillon::seam {

// Built-in extensions, registered by the extension registry's start in its fixed
// order; each registers its names with qmoExtRegister (absent: nothing is registered).
// device services, media and socket extensions: connected by the module named in the list
extern Seam<void()> qmoLibraryRegisterExt;
extern Seam<void()> qmoContactsRegisterExt;
extern Seam<void()> qmoDeviceIdentifierRegisterExt;
extern Seam<void()> qmoSoundRecordRegisterExt;
extern Seam<void()> qmoCompassRegisterExt;
extern Seam<void()> qmoClipboardRegisterExt;
extern Seam<void()> qmoOSExecRegisterExt;
extern Seam<void()> qmoIOSBackgroundAudioRegisterExt;
extern Seam<void()> qmoEMailRegisterExt;
extern Seam<void()> qmoLocationRegisterExt;
// extension kit: a symbol of a library opened by the dynamic-library extension, null
// for the default scope (absent: none, null); enables audio input: sets the sound
// module's audio-input flag and restarts the audio session (absent: nothing)
extern Seam<void*(void* library, const char* symbol)> qmoLibraryGetSymbol;
extern Seam<void()> qmoSoundEnableAudioInput;
// device services and media, called by the device platform layer: the per-install
// device identifier (absent: none, ""); the device key mapped to an abstract game key
// (absent: 0, none); the per-yield tick of sound (absent: nothing)
extern Seam<const char*()> qmoDeviceIdentifier_GetValue;
extern Seam<int32_t(int32_t abstractKey)> qmoKeyboardGetAbstractGameKeyMapping;
extern Seam<void(uint64_t nowMs)> qmoSoundTick;
// GL module: whether OpenGL ES can be offered to the hosted program
extern Seam<bool()> qmoGL_available;
// GL module: the calling thread's GL record (absent: none)
extern Seam<void()> qmoGLInitTLS;
extern Seam<void()> qmoGLTermTLS;
// GL module: whether the GL callbacks go out around an application suspend
// (SysGlesSuspendWithApp; absent: no GL, no)
extern Seam<bool()> qmoGLSuspendsWithApp;
// GL module, on the UI thread at termination: whether OpenGL ES is started; its end
// (absent: not started; nothing)
extern Seam<bool()> qmoGLIsStarted;
extern Seam<void()> qmoGL_end_real;
// media and keyboard, around an application suspend: sound output, audio player and
// video suspended and resumed, the keyboard state cleared (absent: nothing)
extern Seam<void()> qmoSoundSuspend;
extern Seam<void()> qmoSoundResume;
extern Seam<void()> qmoAudioSuspend;
extern Seam<void()> qmoAudioDoResume;
extern Seam<void()> qmoVideoSuspend;
extern Seam<void()> qmoVideoDoResume;
extern Seam<void(uint32_t sendReleases)> qmoKeyboardClear;
// Sound: pauses and resumes the sound output and the audio player around a suspend
// (absent: nothing)
extern Seam<void(int32_t)> PauseSoundAndAudio;
extern Seam<void(int32_t)> ResumeSoundAndAudio;
// Keyboard: a key went down (pressed non-zero) or up, from the pointer's key
// emulation (absent: nothing)
extern Seam<void(int32_t key, uint32_t pressed)> qmoKeyboardSetKeyState;
// Keyboard: before and after an interface rotation (absent: nothing)
extern Seam<void()> qmoKeyboardSetOrientation;
extern Seam<void()> qmoKeyboardOrientationDidChange;
// Sound, after the hosted program has ended: stops the sound output, and the
// recording of the qmoSoundRecord extension when that is initialised (absent: nothing)
extern Seam<void()> qmoSoundStop;
extern Seam<void()> qmoSoundRecordStop;
// Keyboard: the per-round keyboard update of the splash wait (absent: nothing)
extern Seam<void()> qmoKeyboardUpdate;
// Accelerometer: the orientation word (0-3, the OS orientation of the interface) that
// its readings are turned by, stored by the delegate (absent: nothing)
extern Seam<void(uint32_t orientation)> qmoAccelerometerSetOrientation;

}  // namespace quillon::seam
