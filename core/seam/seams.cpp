// The seams' absent behaviours, and the list of the seams not yet connected.
#include "core/seam/seams.h"

#include <iterator>

#include "core/device/device.h"
#include "core/memory/memory.h"
#include "core/ny/ny.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "services/file/file.h"

namespace quillon {
namespace seam {

Seam<void()> qmoLibraryRegisterExt{[]() noexcept {}};
Seam<void()> qmoContactsRegisterExt{[]() noexcept {}};
Seam<void()> qmoDeviceIdentifierRegisterExt{[]() noexcept {}};
Seam<void()> qmoSoundRecordRegisterExt{[]() noexcept {}};
Seam<void()> qmoCompassRegisterExt{[]() noexcept {}};
Seam<void()> qmoClipboardRegisterExt{[]() noexcept {}};
Seam<void()> qmoOSExecRegisterExt{[]() noexcept {}};
Seam<void()> qmoIOSBackgroundAudioRegisterExt{[]() noexcept {}};
Seam<void()> qmoEMailRegisterExt{[]() noexcept {}};
Seam<void()> qmoLocationRegisterExt{[]() noexcept {}};
Seam<void*(void*, const char*)> qmoLibraryGetSymbol{[](void*, const char*) noexcept -> void* { return nullptr; }};
Seam<void()> qmoSoundEnableAudioInput{[]() noexcept {}};
Seam<const char*()> qmoDeviceIdentifier_GetValue{[]() noexcept -> const char* { return ""; }};
Seam<int32_t(int32_t)> qmoKeyboardGetAbstractGameKeyMapping{[](int32_t) noexcept -> int32_t { return 0; }};
Seam<void(uint64_t)> qmoSoundTick{[](uint64_t) noexcept {}};
Seam<bool()> qmoGL_available{[]() noexcept -> bool { return false; }};
Seam<void()> qmoGLInitTLS{[]() noexcept {}};
Seam<void()> qmoGLTermTLS{[]() noexcept {}};
Seam<bool()> qmoGLSuspendsWithApp{[]() noexcept -> bool { return false; }};
Seam<bool()> qmoGLIsStarted{[]() noexcept -> bool { return false; }};
Seam<void()> qmoGL_end_real{[]() noexcept {}};
Seam<void()> qmoSoundSuspend{[]() noexcept {}};
Seam<void()> qmoSoundResume{[]() noexcept {}};
Seam<void()> qmoAudioSuspend{[]() noexcept {}};
Seam<void()> qmoAudioDoResume{[]() noexcept {}};
Seam<void()> qmoVideoSuspend{[]() noexcept {}};
Seam<void()> qmoVideoDoResume{[]() noexcept {}};
Seam<void(uint32_t)> qmoKeyboardClear{[](uint32_t) noexcept {}};
Seam<void(int32_t)> PauseSoundAndAudio{[](int32_t) noexcept {}};
Seam<void(int32_t)> ResumeSoundAndAudio{[](int32_t) noexcept {}};
Seam<void(int32_t, uint32_t)> qmoKeyboardSetKeyState{[](int32_t, uint32_t) noexcept {}};
Seam<void()> qmoKeyboardSetOrientation{[]() noexcept {}};
Seam<void()> qmoKeyboardOrientationDidChange{[]() noexcept {}};
Seam<void()> qmoSoundStop{[]() noexcept {}};
Seam<void()> qmoSoundRecordStop{[]() noexcept {}};
Seam<void()> qmoKeyboardUpdate{[]() noexcept {}};
Seam<void(uint32_t)> qmoAccelerometerSetOrientation{[](uint32_t) noexcept {}};

}  // namespace seam

namespace {

constexpr SeamEntry kUnconnected[] = {
    {"qmoLibraryRegisterExt", "Library"},
    {"qmoContactsRegisterExt", "Contacts"},
    {"qmoDeviceIdentifierRegisterExt", "DeviceIdentifier"},
    {"qmoSoundRecordRegisterExt", "SoundRecord"},
    {"qmoCompassRegisterExt", "Compass"},
    {"qmoClipboardRegisterExt", "Clipboard"},
    {"qmoOSExecRegisterExt", "OSExec"},
    {"qmoIOSBackgroundAudioRegisterExt", "BackgroundAudio"},
    {"qmoEMailRegisterExt", "EMail"},
    {"qmoLocationRegisterExt", "Location"},
    {"qmoLibraryGetSymbol", "Library"},
    {"qmoSoundEnableAudioInput", "Sound"},
    {"qmoDeviceIdentifier_GetValue", "DeviceIdentifier"},
    {"qmoKeyboardGetAbstractGameKeyMapping", "Keyboard"},
    {"qmoSoundTick", "Sound"},
    {"qmoGL_available", "GL"},
    {"qmoGLInitTLS", "GL"},
    {"qmoGLTermTLS", "GL"},
    {"qmoGLSuspendsWithApp", "GL"},
    {"qmoGLIsStarted", "GL"},
    {"qmoGL_end_real", "GL"},
    {"qmoSoundSuspend", "Sound"},
    {"qmoSoundResume", "Sound"},
    {"qmoAudioSuspend", "Audio"},
    {"qmoAudioDoResume", "Audio"},
    {"qmoVideoSuspend", "Video"},
    {"qmoVideoDoResume", "Video"},
    {"qmoKeyboardClear", "Keyboard"},
    {"PauseSoundAndAudio", "Sound"},
    {"ResumeSoundAndAudio", "Sound"},
    {"qmoKeyboardSetKeyState", "Keyboard"},
    {"qmoKeyboardSetOrientation", "Keyboard"},
    {"qmoKeyboardOrientationDidChange", "Keyboard"},
    {"qmoSoundStop", "Sound"},
    {"qmoSoundRecordStop", "Sound"},
    {"qmoKeyboardUpdate", "Keyboard"},
    {"qmoAccelerometerSetOrientation", "Accelerometer"},
};

}  // namespace

std::span<const SeamEntry> unconnectedSeams() noexcept { return kUnconnected; }

}  // namespace quillon
