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

// The hosted function's own type is not known here; it is called as one taking four words.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
uint64_t invokeDirect(void* function, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t) noexcept {
  return reinterpret_cast<uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t)>(function)(a1, a2, a3, a4);
}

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

Seam<qmoResult(uint32_t, int32_t, int32_t, qmoCallback, void*, int32_t)> qmoCallbacksRegister{
    [](uint32_t, int32_t, int32_t, qmoCallback, void*, int32_t) noexcept -> qmoResult { return QMO_FAILURE; }};
Seam<qmoResult(uint32_t, int32_t, int32_t, qmoCallback, void*)> qmoCallbacksUnRegister{
    [](uint32_t, int32_t, int32_t, qmoCallback, void*) noexcept -> qmoResult { return QMO_FAILURE; }};
Seam<void(uint32_t, void*)> qmoCallbacksUnRegisterDevice{[](uint32_t, void*) noexcept {}};
Seam<void()> qmoTimerInit_platform{[]() noexcept {}};
Seam<uint64_t()> qmoTimerGetMs_internal{[]() noexcept -> uint64_t { return platform::clockNowMs(); }};
Seam<uint64_t(void*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t)> qmoCallbacksInvoke{&invokeDirect};
Seam<qmoResult(uint32_t, int32_t, int32_t, qmoCallback, void*, uint8_t, _qmoThread*)> qmoCallbacksRegisterThread{
    [](uint32_t, int32_t, int32_t, qmoCallback, void*, uint8_t, _qmoThread*) noexcept -> qmoResult { return QMO_FAILURE; }};
Seam<qmoResult(uint32_t, int32_t, void*, uint32_t, void*, int32_t, qmoEventCompletion, void*)> qmoCallbacksEnqueue{
    [](uint32_t, int32_t, void*, uint32_t, void*, int32_t, qmoEventCompletion, void*) noexcept -> qmoResult {
      return QMO_FAILURE;
    }};
Seam<void(_qmoThread*)> qmoCallbacksUnRegisterThread{[](_qmoThread*) noexcept {}};
Seam<bool(uint32_t, int32_t, void*, _qmoThread*)> qmoCallbacksIsRegistered{
    [](uint32_t, int32_t, void*, _qmoThread*) noexcept -> bool { return false; }};
Seam<qmoResult(uint32_t, int32_t, void*, int32_t*)> qmoCallbacksNotifyEvent{
    [](uint32_t, int32_t, void*, int32_t*) noexcept -> qmoResult { return QMO_FAILURE; }};
Seam<void(_qmoThread*)> qmoDeviceNotifyEvent{[](_qmoThread* thread) noexcept { qmoThreadNotifyEvent(thread); }};
Seam<void()> qmoDeviceSleepAndSuspend{[]() noexcept {}};
Seam<qmoResult()> qmoTimerInitTLS{[]() noexcept -> qmoResult { return QMO_SUCCESS; }};
Seam<void()> qmoTimerTermTLS{[]() noexcept {}};
Seam<uint8_t()> qmoDeviceCheckQuitRequest{[]() noexcept -> uint8_t { return g_qmoDeviceGlobals.quitRequested.load(); }};
Seam<void()> qmoDeviceRequestQuit{[]() noexcept { g_qmoDeviceGlobals.quitRequested.store(1); }};
Seam<void()> qmoDebugHeapRegisterExt{[]() noexcept {}};
Seam<void()> qmoHighResTimerRegisterExt{[]() noexcept {}};
Seam<void()> qmoOSReadStringRegisterExt{[]() noexcept {}};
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
Seam<const char*()> qmoDeviceIdentifier_GetValue{[]() noexcept -> const char* { return ""; }};
Seam<int32_t(int32_t)> qmoKeyboardGetAbstractGameKeyMapping{[](int32_t) noexcept -> int32_t { return 0; }};
Seam<void()> qmoSocketTick{[]() noexcept {}};
Seam<void()> qmoVideoTick{[]() noexcept {}};
Seam<void(uint64_t)> qmoSoundTick{[](uint64_t) noexcept {}};
Seam<bool()> qmoGL_available{[]() noexcept -> bool { return false; }};
Seam<void()> qmoGLInitTLS{[]() noexcept {}};
Seam<void()> qmoGLTermTLS{[]() noexcept {}};
Seam<int32_t()> qmoDeviceGetUserOrientation{[]() noexcept -> int32_t { return 0; }};
Seam<int32_t(int32_t*, int32_t*)> qmoConfigGetScreenSize_platform{[](int32_t* w, int32_t* h) noexcept -> int32_t {
  if (w != nullptr) *w = 0;
  if (h != nullptr) *h = 0;
  return 0;
}};
Seam<double()> qmoDeviceGetDisplayScaleFactor{
    []() noexcept -> double { return platform::UIScreen::mainScreen().nativeScale(); }};
Seam<void*()> qmoSurfacePtr{[]() noexcept -> void* { return nullptr; }};
Seam<int32_t(int32_t)> qmoSurfaceGetInt{[](int32_t) noexcept -> int32_t { return 0; }};
Seam<uint32_t(uint8_t, uint8_t, uint8_t)> qmoSurfaceConvertRGB{[](uint8_t r, uint8_t g, uint8_t b) noexcept -> uint32_t {
  return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}};
Seam<uint32_t(int32_t, const char*, int32_t)> qmoDebugDisplayError_platform{
    [](int32_t, const char* text, int32_t) noexcept -> uint32_t {
      platform::logWrite(text);
      return 0;  // as an alert that nobody answers
    }};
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
    {"qmoCallbacksRegister", "12"},
    {"qmoCallbacksUnRegister", "12"},
    {"qmoCallbacksUnRegisterDevice", "12"},
    {"qmoTimerInit_platform", "12"},
    {"qmoTimerGetMs_internal", "12"},
    {"qmoCallbacksInvoke", "12"},
    {"qmoCallbacksRegisterThread", "12"},
    {"qmoCallbacksEnqueue", "12"},
    {"qmoCallbacksUnRegisterThread", "12"},
    {"qmoCallbacksIsRegistered", "12"},
    {"qmoCallbacksNotifyEvent", "12"},
    {"qmoDeviceNotifyEvent", "12"},
    {"qmoDeviceSleepAndSuspend", "12"},
    {"qmoTimerInitTLS", "12"},
    {"qmoTimerTermTLS", "12"},
    {"qmoDeviceCheckQuitRequest", "12"},
    {"qmoDeviceRequestQuit", "12"},
    {"qmoDebugHeapRegisterExt", "15"},
    {"qmoHighResTimerRegisterExt", "15"},
    {"qmoOSReadStringRegisterExt", "16"},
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
    {"qmoDeviceIdentifier_GetValue", "DeviceIdentifier"},
    {"qmoKeyboardGetAbstractGameKeyMapping", "Keyboard"},
    {"qmoSocketTick", "Socket"},
    {"qmoVideoTick", "Video"},
    {"qmoSoundTick", "Sound"},
    {"qmoGL_available", "GL"},
    {"qmoGLInitTLS", "GL"},
    {"qmoGLTermTLS", "GL"},
    {"qmoDeviceGetUserOrientation", "14"},
    {"qmoConfigGetScreenSize_platform", "14"},
    {"qmoDeviceGetDisplayScaleFactor", "14"},
    {"qmoSurfacePtr", "14"},
    {"qmoSurfaceGetInt", "14"},
    {"qmoSurfaceConvertRGB", "14"},
    {"qmoDebugDisplayError_platform", "16"},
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
