// The seams of the runtime not yet connected, each with the step that connects it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/callbacks/callbacks.h"
#include "core/seam/seam.h"
#include "core/thread/thread.h"

namespace quillon::seam {

// Built-in extensions, registered by the extension registry's start in its fixed
// order; each registers its names with qmoExtRegister (absent: nothing is registered).
// 18 test hooks
extern Seam<void()> qmoTestRegisterExt;
// device services, media and socket extensions: connected by the module named in the list
extern Seam<void()> qmoLibraryRegisterExt;
extern Seam<void()> qmoCameraRegisterExt;
extern Seam<void()> qmoContactsRegisterExt;
extern Seam<void()> qmoDeviceIdentifierRegisterExt;
extern Seam<void()> qmoSoundRecordRegisterExt;
extern Seam<void()> qmoCompassRegisterExt;
extern Seam<void()> qmoClipboardRegisterExt;
extern Seam<void()> qmoOSExecRegisterExt;
extern Seam<void()> qmoIOSBackgroundAudioRegisterExt;
extern Seam<void()> qmoCameraCaptureRegisterExt;
extern Seam<void()> qmoEMailRegisterExt;
extern Seam<void()> qmoSocketOptRegisterExt;
extern Seam<void()> qmoImagePickerRegisterExt;
extern Seam<void()> qmoLocationRegisterExt;
// extension kit: a symbol of a library opened by the dynamic-library extension, null
// for the default scope (absent: none, null); enables audio input: sets the sound
// module's audio-input flag and restarts the audio session (absent: nothing)
extern Seam<void*(void* library, const char* symbol)> qmoLibraryGetSymbol;
extern Seam<void()> qmoSoundEnableAudioInput;
// device services and media, called by the device platform layer: the per-install
// device identifier (absent: none, ""); the device key mapped to an abstract game key
// (absent: 0, none); the per-yield ticks of sockets, video and sound (absent: nothing)
extern Seam<const char*()> qmoDeviceIdentifier_GetValue;
extern Seam<int32_t(int32_t abstractKey)> qmoKeyboardGetAbstractGameKeyMapping;
extern Seam<void()> qmoSocketTick;
extern Seam<void()> qmoVideoTick;
extern Seam<void(uint64_t nowMs)> qmoSoundTick;
// GL module: whether OpenGL ES can be offered to the hosted program
extern Seam<bool()> qmoGL_available;
// GL module: the calling thread's GL record (absent: none)
extern Seam<void()> qmoGLInitTLS;
extern Seam<void()> qmoGLTermTLS;
// GL module: whether the GL callbacks go out around an application suspend
// (SysGlesSuspendWithApp; absent: no GL, no)
extern Seam<bool()> qmoGLSuspendsWithApp;
// media and keyboard, around an application suspend: sound output, audio player and
// video suspended and resumed, the keyboard state cleared (absent: nothing)
extern Seam<void()> qmoSoundSuspend;
extern Seam<void()> qmoSoundResume;
extern Seam<void()> qmoAudioSuspend;
extern Seam<void()> qmoAudioDoResume;
extern Seam<void()> qmoVideoSuspend;
extern Seam<void()> qmoVideoDoResume;
extern Seam<void(uint32_t sendReleases)> qmoKeyboardClear;
// 17 application shell: the per-yield step of the thread's autorelease pool (absent:
// nothing)
extern Seam<void()> qmoDeviceYield_platform;
// 17 splash screens: draws the current splash again (absent: nothing)
extern Seam<void()> qmoSplashRedraw;
// 17 loader thread: starts the thread that runs the runtime (absent: nothing)
extern Seam<void()> qmoShellStartLoaderThread;
// Sound: pauses and resumes the sound output and the audio player around a suspend;
// Pointer: releases every touch (absent: nothing)
extern Seam<void(int32_t)> PauseSoundAndAudio;
extern Seam<void(int32_t)> ResumeSoundAndAudio;
extern Seam<void()> qmoPointerSetReleasedAll;
// Keyboard: before and after an interface rotation (absent: nothing)
extern Seam<void()> qmoKeyboardSetOrientation;
extern Seam<void()> qmoKeyboardOrientationDidChange;
// 14 surface: the application surface the debug printer draws on: its pixels, its
// properties (0 width, 1 height, 2 pitch, 3 pixel type) and a colour as a pixel value
// (absent: no surface; 0; 0xFFRRGGBB)
extern Seam<void*()> qmoSurfacePtr;
extern Seam<int32_t(int32_t property)> qmoSurfaceGetInt;
extern Seam<uint32_t(uint8_t red, uint8_t green, uint8_t blue)> qmoSurfaceConvertRGB;
// 14 application delegate: removes the launch image on the first surface show
// (absent: nothing)
extern Seam<void()> qmoDoneWithTempLoadScreen;
// 17 run sequence: leaves the hosted program from anywhere inside it, on the main
// application thread (absent: ends the current fibre, back to the one that started it)
extern Seam<void()> qmoExecExit;
// 17 application shell, read by the device tick and properties: whether iOS announced
// termination (absent: no); takes the pending memory warning (absent: none); the OS
// version, major in the high 16 bits (absent: the device's system version); whether
// proximity monitoring was on at launch (absent: whether it is on now)
extern Seam<bool()> qmoIPhoneTerminating;
extern Seam<bool()> qmoIPhoneTakeMemoryWarning;
extern Seam<int32_t()> qmoIPhoneGetOSVersion;
extern Seam<bool()> qmoIPhoneGetProximityFlag;
// 17 splash screens: queues the application's splash screens once the image is checked
// (absent: nothing to show)
extern Seam<void()> qmoSplashNotifyNectryApp;

}  // namespace quillon::seam
