#include "core/seam/seams.h"

#include <cstdio>
#include <iterator>

#include "core/device/device.h"
#include "core/fibre/fibre.h"
#include "core/memory/memory.h"
#include "core/ny/ny.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "platform/view/view.h"
#include "services/file/file.h"

namespace quillon {
namespace {

// The device's system version "major.minor", major in the high 16 bits.
int32_t deviceSystemVersion() noexcept {
  int major = 0, minor = 0;
  try {
    std::sscanf(platform::UIDevice::currentDevice().systemVersion().c_str(), "%d.%d", &major, &minor);
  } catch (...) {
    return 0;
  }
  return int32_t((uint32_t(major) << 16) | (uint32_t(minor) & 0xFFFFu));
}

}  // namespace

namespace seam {

Seam<void()> qmoTestRegisterExt{[]() noexcept {}};
Seam<void()> qmoLibraryRegisterExt{[]() noexcept {}};
Seam<void()> qmoCameraRegisterExt{[]() noexcept {}};
Seam<void()> qmoContactsRegisterExt{[]() noexcept {}};
Seam<void()> qmoDeviceIdentifierRegisterExt{[]() noexcept {}};
Seam<void()> qmoSoundRecordRegisterExt{[]() noexcept {}};
Seam<void()> qmoCompassRegisterExt{[]() noexcept {}};
Seam<void()> qmoClipboardRegisterExt{[]() noexcept {}};
Seam<void()> qmoOSExecRegisterExt{[]() noexcept {}};
Seam<void()> qmoIOSBackgroundAudioRegisterExt{[]() noexcept {}};
Seam<void()> qmoCameraCaptureRegisterExt{[]() noexcept {}};
Seam<void()> qmoEMailRegisterExt{[]() noexcept {}};
Seam<void()> qmoSocketOptRegisterExt{[]() noexcept {}};
Seam<void()> qmoImagePickerRegisterExt{[]() noexcept {}};
Seam<void()> qmoLocationRegisterExt{[]() noexcept {}};
Seam<void*(void*, const char*)> qmoLibraryGetSymbol{[](void*, const char*) noexcept -> void* { return nullptr; }};
Seam<void()> qmoSoundEnableAudioInput{[]() noexcept {}};
Seam<const char*()> qmoDeviceIdentifier_GetValue{[]() noexcept -> const char* { return ""; }};
Seam<int32_t(int32_t)> qmoKeyboardGetAbstractGameKeyMapping{[](int32_t) noexcept -> int32_t { return 0; }};
Seam<void()> qmoSocketTick{[]() noexcept {}};
Seam<void()> qmoVideoTick{[]() noexcept {}};
Seam<void(uint64_t)> qmoSoundTick{[](uint64_t) noexcept {}};
Seam<bool()> qmoGL_available{[]() noexcept -> bool { return false; }};
Seam<void()> qmoGLInitTLS{[]() noexcept {}};
Seam<void()> qmoGLTermTLS{[]() noexcept {}};
Seam<bool()> qmoGLSuspendsWithApp{[]() noexcept -> bool { return false; }};
Seam<void()> qmoSoundSuspend{[]() noexcept {}};
Seam<void()> qmoSoundResume{[]() noexcept {}};
Seam<void()> qmoAudioSuspend{[]() noexcept {}};
Seam<void()> qmoAudioDoResume{[]() noexcept {}};
Seam<void()> qmoVideoSuspend{[]() noexcept {}};
Seam<void()> qmoVideoDoResume{[]() noexcept {}};
Seam<void(uint32_t)> qmoKeyboardClear{[](uint32_t) noexcept {}};
Seam<void()> qmoDeviceYield_platform{[]() noexcept {}};
Seam<void()> qmoSplashRedraw{[]() noexcept {}};
Seam<void()> qmoShellStartLoaderThread{[]() noexcept {}};
Seam<void(int32_t)> PauseSoundAndAudio{[](int32_t) noexcept {}};
Seam<void(int32_t)> ResumeSoundAndAudio{[](int32_t) noexcept {}};
Seam<void()> qmoPointerSetReleasedAll{[]() noexcept {}};
Seam<void()> qmoKeyboardSetOrientation{[]() noexcept {}};
Seam<void()> qmoKeyboardOrientationDidChange{[]() noexcept {}};
Seam<void*()> qmoSurfacePtr{[]() noexcept -> void* { return nullptr; }};
Seam<int32_t(int32_t)> qmoSurfaceGetInt{[](int32_t) noexcept -> int32_t { return 0; }};
Seam<uint32_t(uint8_t, uint8_t, uint8_t)> qmoSurfaceConvertRGB{[](uint8_t r, uint8_t g, uint8_t b) noexcept -> uint32_t {
  return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}};
Seam<void()> qmoDoneWithTempLoadScreen{[]() noexcept {}};
Seam<void()> qmoExecExit{[]() noexcept { qmoFibreExit(nullptr, 0); }};
Seam<bool()> qmoIPhoneTerminating{[]() noexcept -> bool { return false; }};
Seam<bool()> qmoIPhoneTakeMemoryWarning{[]() noexcept -> bool { return false; }};
Seam<int32_t()> qmoIPhoneGetOSVersion{&deviceSystemVersion};
Seam<bool()> qmoIPhoneGetProximityFlag{
    []() noexcept -> bool { return platform::UIDevice::currentDevice().isProximityMonitoringEnabled(); }};
Seam<void()> qmoSplashNotifyNectryApp{[]() noexcept {}};

}  // namespace seam

namespace {

constexpr SeamEntry kUnconnected[] = {
    {"qmoTestRegisterExt", "18"},
    {"qmoLibraryRegisterExt", "Library"},
    {"qmoCameraRegisterExt", "Camera"},
    {"qmoContactsRegisterExt", "Contacts"},
    {"qmoDeviceIdentifierRegisterExt", "DeviceIdentifier"},
    {"qmoSoundRecordRegisterExt", "SoundRecord"},
    {"qmoCompassRegisterExt", "Compass"},
    {"qmoClipboardRegisterExt", "Clipboard"},
    {"qmoOSExecRegisterExt", "OSExec"},
    {"qmoIOSBackgroundAudioRegisterExt", "BackgroundAudio"},
    {"qmoCameraCaptureRegisterExt", "CameraCapture"},
    {"qmoEMailRegisterExt", "EMail"},
    {"qmoSocketOptRegisterExt", "Socket"},
    {"qmoImagePickerRegisterExt", "ImagePicker"},
    {"qmoLocationRegisterExt", "Location"},
    {"qmoLibraryGetSymbol", "Library"},
    {"qmoSoundEnableAudioInput", "Sound"},
    {"qmoDeviceIdentifier_GetValue", "DeviceIdentifier"},
    {"qmoKeyboardGetAbstractGameKeyMapping", "Keyboard"},
    {"qmoSocketTick", "Socket"},
    {"qmoVideoTick", "Video"},
    {"qmoSoundTick", "Sound"},
    {"qmoGL_available", "GL"},
    {"qmoGLInitTLS", "GL"},
    {"qmoGLTermTLS", "GL"},
    {"qmoGLSuspendsWithApp", "GL"},
    {"qmoSoundSuspend", "Sound"},
    {"qmoSoundResume", "Sound"},
    {"qmoAudioSuspend", "Audio"},
    {"qmoAudioDoResume", "Audio"},
    {"qmoVideoSuspend", "Video"},
    {"qmoVideoDoResume", "Video"},
    {"qmoKeyboardClear", "Keyboard"},
    {"qmoDeviceYield_platform", "17"},
    {"qmoSplashRedraw", "17"},
    {"qmoShellStartLoaderThread", "17"},
    {"PauseSoundAndAudio", "Sound"},
    {"ResumeSoundAndAudio", "Sound"},
    {"qmoPointerSetReleasedAll", "Pointer"},
    {"qmoKeyboardSetOrientation", "Keyboard"},
    {"qmoKeyboardOrientationDidChange", "Keyboard"},
    {"qmoSurfacePtr", "14"},
    {"qmoSurfaceGetInt", "14"},
    {"qmoSurfaceConvertRGB", "14"},
    {"qmoDoneWithTempLoadScreen", "14"},
    {"qmoExecExit", "17"},
    {"qmoIPhoneTerminating", "17"},
    {"qmoIPhoneTakeMemoryWarning", "17"},
    {"qmoIPhoneGetOSVersion", "17"},
    {"qmoIPhoneGetProximityFlag", "17"},
    {"qmoSplashNotifyNectryApp", "17"},
};

}  // namespace

std::span<const SeamEntry> unconnectedSeams() noexcept { return kUnconnected; }

}  // namespace quillon
