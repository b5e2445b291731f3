// The seams of the runtime not yet connected, each with the step that connects it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/seam/seam.h"
#include "core/thread/thread.h"

namespace quillon::seam {

// 12 callbacks and timers
extern Seam<qmoResult(uint32_t device, int32_t count, int32_t id, qmoCallback fn, void* userData, int32_t internal)>
    qmoCallbacksRegister;
extern Seam<qmoResult(uint32_t device, int32_t count, int32_t id, qmoCallback fn, void* instance)> qmoCallbacksUnRegister;
// 12 callbacks: drops every registration of a module (for one instance, or all with
// null) made by the calling thread (absent: there are none)
extern Seam<void(uint32_t device, void* instance)> qmoCallbacksUnRegisterDevice;
extern Seam<void()> qmoTimerInit_platform;
extern Seam<uint64_t()> qmoTimerGetMs_internal;
// 12 callbacks: calls a hosted function (or a veneer handed out as one) with four words
// on the program's stack, global lock released; the result is a full word so that
// allocator results pass intact (absent: a direct call)
extern Seam<uint64_t(void* function, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5)>
    qmoCallbacksInvoke;
// 12 callbacks: a registration on behalf of an application thread, a queued event,
// the end of a thread's registrations and queued events, and whether a thread holds a
// registration (absent: nothing is registered, queued or delivered)
using qmoEventCompletion = void (*)(uint32_t device, int32_t callbackId, void* systemData, void* instance, int32_t zero,
                                    void* completionData) noexcept;
extern Seam<qmoResult(uint32_t device, int32_t count, int32_t id, qmoCallback fn, void* userData, uint8_t unique,
                      _qmoThread* owner)>
    qmoCallbacksRegisterThread;
extern Seam<qmoResult(uint32_t device, int32_t id, void* data, uint32_t size, void* instance, int32_t oneShot,
                      qmoEventCompletion completion, void* completionData)>
    qmoCallbacksEnqueue;
extern Seam<void(_qmoThread* thread)> qmoCallbacksUnRegisterThread;
extern Seam<bool(uint32_t device, int32_t id, void* instance, _qmoThread* thread)> qmoCallbacksIsRegistered;
// 12 callbacks: delivers an event (device, callback id, system data) at once to the
// calling thread's registrations; 1 when none matched, else 0 with the last callback's
// return value in result (absent: none match)
extern Seam<qmoResult(uint32_t device, int32_t callbackId, void* systemData, int32_t* result)>
    qmoCallbacksNotifyEvent;
// 12 device loop: wakes a thread (absent: the thread core's own wake-up); the
// application side of a suspend, run when a thread finishes (absent: nothing)
extern Seam<void(_qmoThread* thread)> qmoDeviceNotifyEvent;
extern Seam<void()> qmoDeviceSleepAndSuspend;
// 12 timers: the calling thread's timer table (absent: none)
extern Seam<qmoResult()> qmoTimerInitTLS;
extern Seam<void()> qmoTimerTermTLS;
// 12 device loop: the quit request (absent: the device globals' quit flag)
extern Seam<uint8_t()> qmoDeviceCheckQuitRequest;
extern Seam<void()> qmoDeviceRequestQuit;
// Built-in extensions, registered by the extension registry's start in its fixed
// order; each registers its names with qmoExtRegister (absent: nothing is registered).
// 15 extension kit and the core's built-in extensions
extern Seam<void()> qmoDebugHeapRegisterExt;
extern Seam<void()> qmoHighResTimerRegisterExt;
// 16 text prompt
extern Seam<void()> qmoOSReadStringRegisterExt;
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
// 14 surface: the orientation in which the user holds the device
extern Seam<int32_t()> qmoDeviceGetUserOrientation;
// 14 surface: the display size in pixels, scale factor applied; returns width times
// height (absent: 0 by 0)
extern Seam<int32_t(int32_t* width, int32_t* height)> qmoConfigGetScreenSize_platform;
// 14 surface: the display scale factor in use (absent: the main screen's native scale)
extern Seam<double()> qmoDeviceGetDisplayScaleFactor;
// 14 surface: the application surface the debug printer draws on: its pixels, its
// properties (0 width, 1 height, 2 pitch, 3 pixel type) and a colour as a pixel value
// (absent: no surface; 0; 0xFFRRGGBB)
extern Seam<void*()> qmoSurfacePtr;
extern Seam<int32_t(int32_t property)> qmoSurfaceGetInt;
extern Seam<uint32_t(uint8_t red, uint8_t green, uint8_t blue)> qmoSurfaceConvertRGB;
// 16 error dialog: shows the error and returns the button pressed (absent: the text
// goes to the system log and the answer is Continue, 0)
extern Seam<uint32_t(int32_t messageType, const char* text, int32_t titleKind)> qmoDebugDisplayError_platform;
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
