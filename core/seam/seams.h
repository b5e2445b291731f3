// The seams of the runtime not yet connected, each with the step that connects it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/seam/seam.h"

namespace quillon::seam {

// 02 formatting engine
extern Seam<int32_t(char*, size_t, const char*, va_list)> NyVsnprintf;
// 03 call boundary: 2 while the calling thread has stack switching off for itself
extern Seam<int32_t()> qmoStackSwitchIsDisabled;
// 05 configuration: integer and boolean settings of section "QMO"
extern Seam<int32_t(const char* key, int32_t defaultValue)> qmoConfigGet;
extern Seam<uint8_t(const char* key, int32_t defaultValue)> qmoConfigGetBool;
// 09 extension registry: the error slot of a registered extension, or null
extern Seam<qmoErrorSlot*(uint32_t hash)> qmoExtLookup;
// 11 application threads: ends the calling thread when its cancellation was requested
extern Seam<void()> qmoThreadExitIfCancelled;
// 12 callbacks and timers
extern Seam<qmoResult(uint32_t device, int32_t count, int32_t id, qmoCallback fn, void* userData, int32_t internal)>
    qmoCallbacksRegister;
extern Seam<qmoResult(uint32_t device, int32_t count, int32_t id, qmoCallback fn, void* instance)> qmoCallbacksUnRegister;
extern Seam<void()> qmoTimerInit_platform;
extern Seam<uint64_t()> qmoTimerGetMs_internal;
// 14 surface: the orientation in which the user holds the device
extern Seam<int32_t()> qmoDeviceGetUserOrientation;
// 16 error display: debug callback, error modes and the dialog
extern Seam<int32_t(int32_t messageType, const char* text)> qmoDebugErrorShow;
// 17 device platform layer
extern Seam<qmoResult()> qmoDeviceInit_platform;
extern Seam<void()> qmoDeviceTerminate_platform;
extern Seam<int32_t(int32_t property)> qmoDeviceGetInt_platform;
extern Seam<const char*(int32_t property)> qmoDeviceGetString_platform;
extern Seam<void()> qmoDeviceReadConfig_platform;
extern Seam<void()> qmoDeviceNetworkCheckStart_platform;
extern Seam<void()> qmoDeviceNetworkCheckStop_platform;
extern Seam<void()> qmoDeviceBacklightOn_platform;

}  // namespace quillon::seam
