// The surface module: the hosted program's software frame buffer, the native 32-bit
// buffer behind it, and the copy-up that converts, turns and scales one pixel surface
// into another.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/surface_numbers.h"

// The pixel surface record, pixel types, blit directions, properties, callback ids and
// the draw and screen-size events are the SDK's.
inline constexpr qmoSurfacePixelType QMO_SURFACE_PIXEL_NATIVE_BGR = QMO_SURFACE_TO_BGR(QMO_SURFACE_PIXEL_NATIVE);

// The sixteen pixel types the application surface accepts: each RGB type and its BGR twin.
inline constexpr qmoSurfacePixelType QMO_SURFACE_ACCEPTED_TYPES[16] = {
    QMO_SURFACE_PIXEL_444,    QMO_SURFACE_PIXEL_565,
    QMO_SURFACE_PIXEL_555,    QMO_SURFACE_PIXEL_5551,
    QMO_SURFACE_PIXEL_888_24, QMO_SURFACE_PIXEL_666,
    QMO_SURFACE_PIXEL_NATIVE, QMO_SURFACE_PIXEL_8888,
    QMO_SURFACE_TO_BGR(QMO_SURFACE_PIXEL_444),    QMO_SURFACE_TO_BGR(QMO_SURFACE_PIXEL_565),
    QMO_SURFACE_TO_BGR(QMO_SURFACE_PIXEL_555),    QMO_SURFACE_TO_BGR(QMO_SURFACE_PIXEL_5551),
    QMO_SURFACE_TO_BGR(QMO_SURFACE_PIXEL_888_24), QMO_SURFACE_TO_BGR(QMO_SURFACE_PIXEL_666),
    QMO_SURFACE_PIXEL_NATIVE_BGR,                 QMO_SURFACE_TO_BGR(QMO_SURFACE_PIXEL_8888)};
static_assert(sizeof(qmoSurfaceInfo) == 24 && offsetof(qmoSurfaceInfo, height) == 4 && offsetof(qmoSurfaceInfo, pitch) == 8 &&
              offsetof(qmoSurfaceInfo, pixelType) == 12 && offsetof(qmoSurfaceInfo, pixels) == 16);
static_assert(sizeof(qmoSurfaceDrawEvent) == 68);
static_assert(offsetof(qmoSurfaceDrawEvent, destination) == 24 && offsetof(qmoSurfaceDrawEvent, zero0) == 48 &&
              offsetof(qmoSurfaceDrawEvent, zero1) == 52 && offsetof(qmoSurfaceDrawEvent, nativeWidth) == 56 &&
              offsetof(qmoSurfaceDrawEvent, nativeHeight) == 60 && offsetof(qmoSurfaceDrawEvent, zero2) == 64);
static_assert(sizeof(qmoSurfaceSizeEvent) == 20);
static_assert(offsetof(qmoSurfaceSizeEvent, width) == 4 && offsetof(qmoSurfaceSizeEvent, height) == 8 &&
              offsetof(qmoSurfaceSizeEvent, osOrientation) == 12 && offsetof(qmoSurfaceSizeEvent, pitch) == 16);
static_assert(QMO_SURFACE_ACCEPTED_TYPES[8] == 2081 && QMO_SURFACE_ACCEPTED_TYPES[15] == 2119);

// The module's state (globals number 9), zeroed when the module starts.
struct qmoSurfaceGlobals {
  std::atomic<int32_t> unYieldCounter;  // set from the UI thread, read by the yield
  uint8_t appOwned;                     // the application pixels were allocated here
  uint8_t doubleOwned;                  // the double buffer's pixels were allocated here
  uint8_t separate;                     // the application surface is not the native one
  uint8_t spareValid;
  uint32_t rotation;                    // 0-3
  uint32_t osOrientation;               // always 0 here
  uint32_t blitDirection;               // 0-4
  qmoSurfaceInfo app;
  qmoSurfaceInfo native;
  qmoSurfaceInfo doubleBuffer;
  qmoSurfaceInfo spare;
  uint8_t locked;
  uint8_t doubleBufferOn;
  int32_t dirtyX0;  // -1: no rectangle, the whole surface is copied
  int32_t dirtyY0;
  int32_t dirtyX1;
  int32_t dirtyY1;
  std::atomic<uint32_t> orientationLock;  // 0-4; the views read and write it on the UI thread
  size_t nativeCapacity;     // bytes allocated for the native pixels
  // The size change recorded by the layout pass, read and written under the pending mutex.
  uint8_t pendingFlag;
  uint32_t pendingWidth;
  uint32_t pendingHeight;
  uint32_t pendingPitch;
};
static_assert(offsetof(qmoSurfaceGlobals, appOwned) == 4 && offsetof(qmoSurfaceGlobals, spareValid) == 7);
static_assert(offsetof(qmoSurfaceGlobals, rotation) == 8 && offsetof(qmoSurfaceGlobals, blitDirection) == 16);
static_assert(offsetof(qmoSurfaceGlobals, app) == 24 && offsetof(qmoSurfaceGlobals, native) == 48 &&
              offsetof(qmoSurfaceGlobals, doubleBuffer) == 72 && offsetof(qmoSurfaceGlobals, spare) == 96);
static_assert(offsetof(qmoSurfaceGlobals, locked) == 120 && offsetof(qmoSurfaceGlobals, doubleBufferOn) == 121 &&
              offsetof(qmoSurfaceGlobals, dirtyX0) == 124 && offsetof(qmoSurfaceGlobals, dirtyY1) == 136 &&
              offsetof(qmoSurfaceGlobals, orientationLock) == 140 && offsetof(qmoSurfaceGlobals, nativeCapacity) == 144);
static_assert(offsetof(qmoSurfaceGlobals, pendingFlag) == 152 && offsetof(qmoSurfaceGlobals, pendingWidth) == 156 &&
              offsetof(qmoSurfaceGlobals, pendingHeight) == 160 && offsetof(qmoSurfaceGlobals, pendingPitch) == 164);
static_assert(sizeof(qmoSurfaceGlobals) == 168);

extern qmoSurfaceGlobals g_qmoSurfaceGlobals;

// Bytes per pixel of a pixel type (0 for a size field outside 1-4).
constexpr uint32_t qmoSurfaceBytesPerPixel(qmoSurfacePixelType type) noexcept {
  const uint32_t field = (type >> 4) & 7;
  return field >= 1 && field <= 4 ? field : 0;
}
constexpr bool qmoSurfaceIsAcceptedType(qmoSurfacePixelType type) noexcept {
  for (qmoSurfacePixelType t : QMO_SURFACE_ACCEPTED_TYPES)
    if (t == type) return true;
  return false;
}

extern "C" {

// ---- Copy-up ------------------------------------------------------------------

// Packs a colour in a pixel type (0 for a type with no order bit or an unknown layout).
uint32_t qmoCopyupConvertRGB(qmoSurfacePixelType type, uint8_t red, uint8_t green, uint8_t blue) noexcept;
// Unpacks a pixel; the outputs are left unwritten for a type that packs to nothing.
void qmoCopyupGetRGB(qmoSurfacePixelType type, uint32_t value, uint8_t* red, uint8_t* green, uint8_t* blue) noexcept;
// Whole-surface copy: the fast path, else the generic converter. Returns 0.
int32_t qmoDoCopyup(const qmoSurfaceInfo* source, const qmoSurfaceInfo* destination, uint32_t rotation) noexcept;
int32_t qmoDoCopyupGeneric(const qmoSurfaceInfo* source, const qmoSurfaceInfo* destination, uint32_t rotation) noexcept;
// One rectangle of the source to where the rotation carries it; x == -1 copies the whole
// surface. Rectangles are clipped to both surfaces. Returns 0.
int32_t qmoDoCopyupSubRect(const qmoSurfaceInfo* source, const qmoSurfaceInfo* destination, uint32_t rotation,
                           int32_t x, int32_t y, int32_t width, int32_t height) noexcept;
// Everything outside one rectangle. Returns 0.
int32_t qmoDoCopyupSubRectInvert(const qmoSurfaceInfo* source, const qmoSurfaceInfo* destination,
                                 uint32_t rotation, int32_t x, int32_t y, int32_t width, int32_t height) noexcept;
// ---- Surface: the hosted program's entries --------------------------------------

int32_t qmoSurfaceGetError() noexcept;
const char* qmoSurfaceGetErrorString() noexcept;
qmoResult qmoSurfaceSetup(qmoSurfacePixelType type, uint32_t pitch, void* pixels,
                          qmoSurfaceBlitDirection blit) noexcept;
void* qmoSurfacePtr() noexcept;
void qmoSurfaceInvalidate(int32_t x, int32_t y, int32_t width, int32_t height) noexcept;
// The dirty rectangle from corner to corner, clipped to the surface and put in order.
void qmoSurfaceSetDirty(int64_t x0, int64_t y0, int64_t x1, int64_t y1) noexcept;
uint32_t qmoSurfaceConvertRGB(uint8_t red, uint8_t green, uint8_t blue) noexcept;
int32_t qmoSurfaceGetInt(int32_t property) noexcept;
qmoResult qmoSurfaceSetInt(int32_t property, int32_t value) noexcept;
qmoResult qmoSurfaceSetDisplayID(uint32_t display) noexcept;
qmoResult qmoSurfaceRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept;
qmoResult qmoSurfaceUnRegister(int32_t callbackId, qmoCallback fn) noexcept;

// ---- Surface: the runtime's own --------------------------------------------------

qmoResult qmoSurfaceInit() noexcept;
void qmoSurfaceTerminate() noexcept;
qmoResult qmoSurfaceReadConfig() noexcept;
// Fills every row of the application surface with the low byte of value.
void qmoSurfaceBlank(int32_t value) noexcept;
void qmoSurfaceLock() noexcept;
int32_t qmoSurfaceCheckRotation() noexcept;
void qmoDeviceSetUnYieldCounter() noexcept;
// The module's start: clears its globals, keeping a size change that the UI thread
// asked for before the module was up.
void qmoSurfaceInitGlobals() noexcept;
// Records (apply now 0: the layout pass on the UI thread) or applies a new native size;
// 0 stands for the current width, height or a full row of pixels as the pitch. Returns 0.
qmoResult qmoSurfaceSetSize(uint8_t applyNow, uint32_t width, uint32_t height, uint32_t pitch) noexcept;
// Applies a recorded size change: 1 when one was applied (the screen-size event raised).
int32_t qmoSurfaceApplyPendingChanges() noexcept;
// 0 after a show; 1 when a pending size change was applied instead.
qmoResult qmoSurfaceShow() noexcept;
// Copies the application surface into the native one, except the rectangle given
// (all 0: everything, or the dirty rectangle). Returns the native surface.
qmoSurfaceInfo qmoSurfaceCopyToNative(int32_t x, int32_t y, int32_t width, int32_t height) noexcept;
// The rotation the user sees: the OS orientation with blit direction 4, else the rotation.
int32_t qmoSurfaceGetUserOrientation() noexcept;
// The descriptions of the application surface and of the native one, as they stand.
qmoSurfaceInfo qmoSurfaceGetAppInfo() noexcept;
qmoSurfaceInfo qmoSurfaceGetNativeInfo() noexcept;
// The orientation lock (0-4) the views keep and apply on the UI thread.
uint32_t qmoSurfaceGetOrientationLock() noexcept;
void qmoSurfaceSetOrientationLock(uint32_t lock) noexcept;

}  // extern "C"
