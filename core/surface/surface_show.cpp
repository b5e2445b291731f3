// The surface module's core of the show: size changes recorded by the layout pass and
// applied on the application thread, the copy to the native surface with its draw
// event, and the show itself.
#include <algorithm>
#include <mutex>

#include "core/callbacks/callbacks.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/seam/seams.h"
#include "core/surface/surface.h"
#include "core/surface/surface_platform.h"

namespace {

using quillon::surface::state;


// A pitch of 0 is a full row of the native type; with no width or type, the current pitch.
uint32_t pitchFor(uint32_t width, uint32_t pitch) noexcept {
  const qmoSurfaceGlobals& g = state();
  if (pitch != 0) return pitch;
  const uint64_t bits = uint64_t(qmoSurfaceBytesPerPixel(g.native.pixelType)) * 8;
  if (width == 0 || bits == 0) return g.native.pitch;
  const uint64_t row = bits * width / 8;
  return row > UINT32_MAX ? g.native.pitch : uint32_t(row);
}

void raiseSizeEvent(uint8_t noNewSize) noexcept {
  const qmoSurfaceGlobals& g = state();
  qmoSurfaceSizeEvent event{noNewSize, {}, g.app.width, g.app.height, g.osOrientation, g.app.pitch};
  int32_t result = 0;
  qmoCallbacksNotifyNow(QMO_DEVICE_SURFACE, QMO_SURFACE_CALLBACK_SCREENSIZE, &event, &result);
}

// Set-up again for the current native size, keeping type and direction; the program
// hears nothing of a failure here.
void setupAgain() noexcept {
  const qmoSurfaceGlobals& g = state();
  qmoInternalCallBegin();
  qmoSurfaceSetup(g.app.pixelType, 0, nullptr, g.blitDirection);
  qmoInternalCallEnd();
}

void clampDirty() noexcept {
  const qmoSurfaceGlobals& g = state();
  qmoSurfaceSetDirty(g.dirtyX0, g.dirtyY0, g.dirtyX1, g.dirtyY1);
}

}  // namespace

extern "C" {

void qmoSurfaceInitGlobals() noexcept {
  qmoSurfaceGlobals& g = state();
  std::lock_guard lock(quillon::surface::pendingSizeMutex());
  const uint8_t flag = g.pendingFlag;
  const uint32_t width = g.pendingWidth, height = g.pendingHeight, pitch = g.pendingPitch;
  qmoInitGlobals(QMO_GLOBALS_SURFACE, &g, sizeof g);
  g.pendingFlag = flag;
  g.pendingWidth = width;
  g.pendingHeight = height;
  g.pendingPitch = pitch;
}

qmoResult qmoSurfaceSetSize(uint8_t applyNow, uint32_t width, uint32_t height, uint32_t pitch) noexcept {
  qmoSurfaceGlobals& g = state();
  if (applyNow == 0) {
    // Zeros are resolved when the change is applied, on the thread that owns the sizes.
    {
      std::lock_guard lock(quillon::surface::pendingSizeMutex());
      g.pendingWidth = width;
      g.pendingHeight = height;
      g.pendingPitch = pitch;
      g.pendingFlag = 1;
    }
    qmoDeviceSetUnYieldCounter();
    qmoDeviceNotifyEvent(nullptr);
    return QMO_SUCCESS;
  }
  const uint32_t w = width != 0 ? width : g.native.width;
  const uint32_t h = height != 0 ? height : g.native.height;
  qmoSurfaceSetNativeSize_platform(w, h, pitchFor(w, pitch));
  setupAgain();
  raiseSizeEvent(0);
  return QMO_SUCCESS;
}

int32_t qmoSurfaceApplyPendingChanges() noexcept {
  qmoSurfaceGlobals& g = state();
  int32_t counter = g.unYieldCounter.load(std::memory_order_acquire);
  while (counter >= 1 &&
         !g.unYieldCounter.compare_exchange_weak(counter, counter - 1, std::memory_order_acq_rel)) {
  }
  uint32_t width = 0, height = 0, pitch = 0;
  {
    std::lock_guard lock(quillon::surface::pendingSizeMutex());
    if (g.pendingFlag == 0) return 0;
    g.pendingFlag = 0;
    width = g.pendingWidth != 0 ? g.pendingWidth : g.native.width;
    height = g.pendingHeight != 0 ? g.pendingHeight : g.native.height;
    pitch = pitchFor(width, g.pendingPitch);
    g.pendingWidth = g.pendingHeight = g.pendingPitch = 0;
  }
  // A buffer that cannot grow keeps the native surface as it was: no new size then.
  const bool newSize = width != 0 && qmoSurfaceSetNativeSize_platform(width, height, pitch) == QMO_SUCCESS;
  setupAgain();
  raiseSizeEvent(newSize ? 0 : 1);
  return 1;
}

qmoSurfaceInfo qmoSurfaceCopyToNative(int32_t x, int32_t y, int32_t width, int32_t height) noexcept {
  qmoSurfaceGlobals& g = state();
  qmoSurfaceDrawEvent event{g.app, g.rotation != 0 ? g.app : g.native, 0, 0, g.native.width, g.native.height, 0};
  int32_t result = 0;
  const bool called = qmoCallbacksNotifyNow(QMO_DEVICE_SURFACE, QMO_SURFACE_CALLBACK_DRAW, &event,
                                                             &result) == QMO_SUCCESS;
  const bool copy = g.rotation != 0 || !called || result == 0;
  if (copy && g.app.pixels != g.native.pixels && g.app.pixels != nullptr && g.native.pixels != nullptr) {
    qmoSurfaceNativeWriteBegin_platform();
    if (width != 0) {
      qmoDoCopyupSubRectInvert(&g.app, &g.native, g.rotation, x, y, width, height);
    } else if (g.dirtyX0 == -1) {
      qmoDoCopyup(&g.app, &g.native, g.rotation);
    } else {
      clampDirty();
      qmoDoCopyupSubRect(&g.app, &g.native, g.rotation, g.dirtyX0, g.dirtyY0, g.dirtyX1 - g.dirtyX0,
                         g.dirtyY1 - g.dirtyY0);
    }
    qmoSurfaceNativeWriteEnd_platform();
  }
  return g.native;
}

qmoResult qmoSurfaceShow() noexcept {
  qmoSurfaceGlobals& g = state();
  const qmoResult result = qmoSurfaceApplyPendingChanges() != 0 ? QMO_FAILURE : qmoSurfaceShow_platform();
  g.dirtyX0 = -1;
  g.dirtyY0 = g.dirtyX1 = g.dirtyY1 = 0;
  g.locked = 0;
  return result;
}

}  // extern "C"

namespace quillon::surface {

// The pending size is written by the UI thread and consumed by the application thread.
std::mutex& pendingSizeMutex() noexcept {
  static std::mutex m;
  return m;
}

}  // namespace quillon::surface
