// The seams of the runtime not yet connected, each with the step that connects it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/seam/seam.h"
#include "core/thread/thread.h"

struct qmoFile;

namespace quillon::seam {

// 09 extension registry: the error slot of a registered extension, or null
extern Seam<qmoErrorSlot*(uint32_t hash)> qmoExtLookup;
// 11 application threads: ends the calling thread when its cancellation was requested
extern Seam<void()> qmoThreadExitIfCancelled;
// 11 application threads: whether they can be created (absent: no); the main application
// thread (absent: none); the end of a thread body run on a fibre (absent: nothing to do)
extern Seam<bool()> qmoThreadsAvailable;
extern Seam<qmoPlatformThread()> qmoThreadGetMainAppThread;
extern Seam<void(uint64_t result, int32_t flags)> qmoAppThreadFinished;
extern Seam<void(int32_t a, int32_t b)> qmoAppThreadCleanup;
// 12 callbacks and timers
extern Seam<qmoResult(uint32_t device, int32_t count, int32_t id, qmoCallback fn, void* userData, int32_t internal)>
    qmoCallbacksRegister;
extern Seam<qmoResult(uint32_t device, int32_t count, int32_t id, qmoCallback fn, void* instance)> qmoCallbacksUnRegister;
extern Seam<void()> qmoTimerInit_platform;
extern Seam<uint64_t()> qmoTimerGetMs_internal;
// 12 callbacks: calls a hosted function (or a veneer handed out as one) with four words
// on the program's stack, global lock released; the result is a full word so that
// allocator results pass intact (absent: a direct call)
extern Seam<uint64_t(void* function, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5)>
    qmoCallbacksInvoke;
// 13 file layer: the kind-3 sink and source of the formatting and scanning engines
// (while it is absent every call fails: nothing written or read, tell -1, seek 1)
extern Seam<uint64_t(const void* buffer, uint64_t size, uint64_t count, qmoFile* file)> qmoFileWrite;
extern Seam<uint64_t(void* buffer, uint64_t size, uint64_t count, qmoFile* file)> qmoFileRead;
extern Seam<int32_t(qmoFile* file)> qmoFileTell;
extern Seam<qmoResult(qmoFile* file, int64_t offset, int32_t origin)> qmoFileSeek;
// GL module: whether OpenGL ES can be offered to the hosted program
extern Seam<bool()> qmoGL_available;
// 14 surface: the orientation in which the user holds the device
extern Seam<int32_t()> qmoDeviceGetUserOrientation;
// 14 surface: the display size in pixels, scale factor applied; returns width times
// height (absent: 0 by 0)
extern Seam<int32_t(int32_t* width, int32_t* height)> qmoConfigGetScreenSize_platform;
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
