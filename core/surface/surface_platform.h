// The surface module's platform half: the entries its core calls, the show's lock
// and the UI-thread steps of a show, and the entries the display's views define for it.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "base/types/types.h"
#include "core/surface/surface.h"
#include "platform/view/view.h"

extern "C" {

// The unrolled 5-6-5 to 32-bit paths: 0 handled, 1 declined.
int32_t qmoDoCopyup_platform(const qmoSurfaceInfo* source, const qmoSurfaceInfo* destination,
                             uint32_t rotation) noexcept;

// Sizes the native buffer to the root view in pixels: 0, or 1 when it cannot be had
// (the previous buffer and size are then kept).
qmoResult qmoSurfaceInit_platform() noexcept;
void qmoSurfaceTerminate_platform() noexcept;
qmoResult qmoSurfaceReadConfig_platform() noexcept;
int32_t qmoSurfaceGetInt_platform(int32_t property) noexcept;
qmoResult qmoSurfaceSetOrientationLock_platform(uint32_t lock) noexcept;
qmoResult qmoSurfaceSetDisplayID_platform(uint32_t display) noexcept;
qmoResult qmoSurfaceShow_platform() noexcept;
// A frame of the running program (a surface show or a GL present) is handed to the
// screen: its number among the program's frames, which its UI pass composites it as,
// and whether its picture is to be written (Compositor::nextProgramFrame). 0 before the
// program runs: those frames (the splash screens) are not its own.
uint64_t qmoSurfaceNextProgramFrame_platform(bool* picture) noexcept;
// Held while the native pixels are written, so that the screen never reads them half done.
void qmoSurfaceNativeWriteBegin_platform() noexcept;
void qmoSurfaceNativeWriteEnd_platform() noexcept;
// Gives the native surface a new size, growing its buffer when the bytes exceed it:
// 0, or 1 when the buffer cannot be had (the native surface then stays as it was).
qmoResult qmoSurfaceSetNativeSize_platform(uint32_t width, uint32_t height, uint32_t pitch) noexcept;

// UI-thread functions: hide the shell's GL view (nothing while there is none), have the
// main view redraw, put an image of the native buffer into the main view's layer.
uint64_t qmoHideGL_real() noexcept;
uint64_t qmoSetViewNeedsDisplay() noexcept;
uint64_t qmoSetLayerNeedsDisplay() noexcept;

// The show mutex and condition (created once, by main or the module start): a show
// waits there for its own display pass.
extern pthread_mutex_t g_SurfaceShowLock;
extern pthread_cond_t g_SurfaceShowCond;
void qmoSurfaceShowSyncInit() noexcept;
// The main view's layer delegate calls this when the layer has been displayed: the
// waiting shows look again.
void qmoSurfaceShowSignal() noexcept;

// ---- Defined by the display's views -----------------------------------------------------

// Property 14 of the surface: the main view controller takes and applies the lock (UI thread).
void qmoViewsChangeOrientationLock(int32_t lock) noexcept;

}  // extern "C"

// The views hand over the main view's layer (null: none); a show puts its image there.
void qmoSurfaceSetMainLayer_platform(std::shared_ptr<quillon::platform::CALayer> layer) noexcept;
// The root view's frame in points, as the views last published it (before the root
// view exists, the main screen's bounds).
quillon::platform::Size qmoSurfaceGetRootViewSize_platform() noexcept;

// The surface globals, for every part of the module.
namespace quillon::surface {
inline qmoSurfaceGlobals& state() noexcept { return g_qmoSurfaceGlobals; }
// Guards the pending size, which the UI thread writes; the module's end clears the
// globals under it too.
std::mutex& pendingSizeMutex() noexcept;
}  // namespace quillon::surface
