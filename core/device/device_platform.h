// The device layer's platform half: the entries the device core calls, the entries
// that higher modules define for it, and what the shell hands down at launch.
#pragma once

#include <cstdint>

#include "base/types/types.h"
#include "core/device/device.h"
#include "core/seam/seams.h"

extern "C" {

// The system-log sink of debug output.
void qmoDebugOutputString_platform(const char* text) noexcept;

// The platform half. String answers stay valid until the next string query.
qmoResult qmoDeviceInit_platform() noexcept;
void qmoDeviceTerminate_platform() noexcept;
void qmoDeviceReadConfig_platform() noexcept;
int32_t qmoDeviceGetInt_platform(int32_t property) noexcept;
const char* qmoDeviceGetString_platform(int32_t property) noexcept;
uint8_t qmoDeviceNetworkCheckStart_platform() noexcept;  // 1 started, 0 not
uint8_t qmoDeviceNetworkCheckStop_platform() noexcept;   // 1 stopped, 0 nothing to stop
void qmoDeviceBacklightOn_platform() noexcept;
void qmoDeviceUnYield_platform() noexcept;
void qmoDeviceEnterSuspend_platform() noexcept;
void qmoDeviceLeaveSuspend_platform() noexcept;

// ---- Defined by higher modules ------------------------------------------------------

// The per-yield step: the calling thread's autorelease pool is released and renewed
// (the application shell keeps the pools).
void qmoDeviceYield_platform() noexcept;
// The display scale factor in use (0 until the configuration is read) and whether it is
// above 1; the display's views compute them with the screen size.
double qmoDeviceGetDisplayScaleFactor() noexcept;
uint8_t qmoDeviceIsDisplayScaled() noexcept;
// Gives the main view its display layer (UI thread). Returns 0. The display's views.
qmoResult qmoDeviceSetupLayer() noexcept;
// The video module's part of the device tick.
void qmoVideoTick() noexcept;
// The keyboard's: its keys released and cleared on a resume (with `release`, each key
// still down gets its up event); the device key of an abstract game key, 0 for none.
void qmoKeyboardClear(uint32_t release) noexcept;
int32_t qmoKeyboardGetAbstractGameKeyMapping(int32_t abstractKey) noexcept;
// The sound module's part of the device tick, with the current time in ms, and its
// output's suspend and resume around an application suspend.
void qmoSoundTick(uint64_t nowMs) noexcept;
void qmoSoundSuspend() noexcept;
void qmoSoundResume() noexcept;
// The audio player's and the video's suspend and resume around an application suspend.
void qmoAudioSuspend() noexcept;
void qmoAudioDoResume() noexcept;
void qmoVideoSuspend() noexcept;
void qmoVideoDoResume() noexcept;
// Whether the GL suspend and resume events go out around an application suspend
// (SysGlesSuspendWithApp of a started GL module). The GL module.
bool qmoGLSuspendsWithApp() noexcept;

// ---- What the shell hands down at launch ----------------------------------------------

// The application's state as the shell learns it from the system. A member left null,
// or no table at all (before the launch, or a run without the shell), gives the plain
// answer noted beside it.
struct qmoDeviceShell {
  bool (*terminating)() noexcept;                                  // false
  bool (*takeMemoryWarning)() noexcept;                            // false: none waits
  void (*systemVersion)(int32_t* major, int32_t* minor) noexcept;  // 0.0
  bool (*proximityMonitored)() noexcept;                           // false
  void (*doneWithLaunchImage)() noexcept;                          // nothing shown
};
// The table lives as long as the process (null: none).
void qmoDeviceSetShell_platform(const qmoDeviceShell* shell) noexcept;

// Readers of the table, from any thread.
// The system announced the application's termination.
bool qmoDeviceShellTerminating_platform() noexcept;
// True once for each memory warning the system sent.
bool qmoDeviceShellTakeMemoryWarning_platform() noexcept;
void qmoDeviceShellSystemVersion_platform(int32_t* major, int32_t* minor) noexcept;
// Proximity monitoring was on at launch.
bool qmoDeviceShellProximityMonitored_platform() noexcept;
// Removes the launch image (waits for the UI thread to have done it).
void qmoDeviceShellDoneWithLaunchImage_platform() noexcept;

// The per-install device identifier (string and integer property 25), defined by the
// device-identifier extension: valid until its next call.
const char* qmoDeviceIdentifier_GetValue() noexcept;

}  // extern "C"

// What the device's suspend calls of the media modules: their entries above, unless a
// test substitutes its own.
namespace quillon::hook {
extern Seam<void()> qmoAudioSuspend;
extern Seam<void()> qmoAudioDoResume;
extern Seam<void()> qmoVideoSuspend;
extern Seam<void()> qmoVideoDoResume;
}  // namespace quillon::hook

// What the device's suspend calls of the thread core, so that a test can bring a resume
// in at the moment of each.
namespace quillon::hook {
extern Seam<uint32_t()> qmoThreadRemoveResumeSignal;
extern Seam<void(uint32_t)> qmoThreadSuspendAllOthers;
}  // namespace quillon::hook

namespace quillon::device {
// The device globals, for every part of the module.
inline qmoDeviceGlobals& G() noexcept { return g_qmoDeviceGlobals; }
// The running system's version as a number (9.3), read now; 0 when it cannot be read.
double systemVersion() noexcept;
}  // namespace quillon::device
