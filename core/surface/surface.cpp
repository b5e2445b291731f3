// The surface module's core: start and stop, set-up of the application surface and
// its buffers, the dirty rectangle, properties and settings.
#include "core/surface/surface.h"
#include "core/surface/surface_platform.h"

#include <algorithm>
#include <cstring>

#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/format/format.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"

// Decides which memory the program draws into and keeps the record of who must free it.
// qmoSurfaceSetup picks the caller's pixels, the native surface or double buffer, or a buffer
// allocated here, and describes the choice in g.app; separate and appOwned then tell later calls
// whether that memory may be kept or freed. One replaced buffer is held as the spare, so a change
// back can do without an allocation. The size comes from g.native, so qmoSurfaceInit starts the
// globals and the platform before its first setup, and qmoSurfaceTerminate releases by the same
// ownership flags.
qmoSurfaceGlobals g_qmoSurfaceGlobals;

namespace {

using quillon::surface::state;

void recordError(int32_t code, int32_t priority) noexcept { qmoErrorSet_internal(QMO_DEVICE_SURFACE, code, priority); }

// dirtyX0 alone carries the meaning "no rectangle"; the other three are zeroed just to leave no
// stale corner behind.
void clearDirty() noexcept {
  qmoSurfaceGlobals& g = state();
  g.dirtyX0 = -1;
  g.dirtyY0 = g.dirtyX1 = g.dirtyY1 = 0;
}

// A zero-filled runtime-owned buffer.
void* allocateSurface(uint64_t bytes) noexcept {
  // Where size_t is 32 bits the cast below would cut a large size short and give a buffer smaller
  // than asked for.
  if (bytes > SIZE_MAX) return nullptr;
  // A surface of zero bytes still asks for one byte, which leaves a null result to mean failure.
  const size_t size = std::max<size_t>(size_t(bytes), 1);
  void* p = qmoMallocOSGuarded(size, "Surface", 0, 0);
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

void freeSurface(void* pixels) noexcept {
  if (pixels != nullptr) qmoFreeOSGuarded(pixels);
}

void moveAppToSpare() noexcept {
  qmoSurfaceGlobals& g = state();
  if (g.spareValid && g.spare.pixels != g.app.pixels) freeSurface(g.spare.pixels);
  g.spare = g.app;
  g.spareValid = 1;
}

// Goes before an overwrite of g.app, which may hold the last pointer to an owned buffer. Borrowed
// pixels (the caller's, the native ones or the double buffer's) are left out, because a spare is
// later freed.
void retireAppIfOwned() noexcept {
  qmoSurfaceGlobals& g = state();
  if (g.separate && g.appOwned) moveAppToSpare();
}

// One factor is widened first, so the product is formed in 64 bits.
uint64_t byteSize(const qmoSurfaceInfo& s) noexcept { return uint64_t(s.height) * s.pitch; }

// The direct case: the application surface is the native one, or the double buffer
// over the native size.
qmoResult setupDirect() noexcept {
  qmoSurfaceGlobals& g = state();
  if (!g.doubleBufferOn) {
    retireAppIfOwned();
    g.app = g.native;
    g.separate = 0;
    g.appOwned = 0;
    return QMO_SUCCESS;
  }
  qmoSurfaceInfo& db = g.doubleBuffer;
  // Sizes are compared in bytes, not shape: 480 rows of 2560 bytes and 640 rows of 1920 are both
  // 1228800, so a turned surface keeps its buffer and just has its shape rewritten below.
  if (db.pixels == nullptr || byteSize(db) != byteSize(g.native)) {
    // The new buffer comes first: when it cannot be had nothing changes.
    void* pixels = allocateSurface(byteSize(g.native));
    if (pixels == nullptr) {
      recordError(QMO_ERR_NO_MEMORY, 1);
      return QMO_FAILURE;
    }
    // g.app may still point at the buffer freed here. Nothing can fail from this point until g.app
    // is replaced, so the stale pointer does not outlive the call.
    if (g.doubleOwned) freeSurface(db.pixels);
    db.pixels = pixels;
    g.doubleOwned = 1;
  }
  db.width = g.native.width;
  db.height = g.native.height;
  db.pitch = g.native.pitch;
  db.pixelType = g.native.pixelType;
  retireAppIfOwned();
  g.app = db;
  g.separate = 1;
  // The double buffer is owned through doubleOwned. Setting appOwned as well would have
  // qmoSurfaceTerminate free the same pixels twice.
  g.appOwned = 0;
  return QMO_SUCCESS;
}

// Tries the current buffer, then the spare, then a new allocation. Width is not compared, since
// pitch and height fix the memory needed and qmoSurfaceSetup writes the width afterwards.
qmoResult setupOwn(qmoSurfacePixelType type, uint32_t pitch, uint32_t width, uint32_t height) noexcept {
  qmoSurfaceGlobals& g = state();
  if (g.separate && g.appOwned && g.app.pixelType == type && g.app.pitch == pitch && g.app.height == height)
    return QMO_SUCCESS;
  // A spare with more rows than needed will do; qmoSurfaceSetup lowers the height to the one asked
  // for.
  if (g.spareValid && g.spare.pixelType == type && g.spare.pitch == pitch && g.spare.height >= height) {
    // Swapping keeps both buffers, so a program that alternates between two formats allocates each
    // once and then trades them back and forth.
    if (g.appOwned) {
      std::swap(g.app, g.spare);
    } else {
      // The current pixels are borrowed here and must not become a spare. The spare slot is
      // emptied so that the buffer has one owner.
      g.app = g.spare;
      g.spareValid = 0;
      g.spare = {};
    }
    g.separate = 1;
    g.appOwned = 1;
    return QMO_SUCCESS;
  }
  void* pixels = allocateSurface(uint64_t(pitch) * height);
  if (pixels == nullptr) {
    recordError(QMO_ERR_NO_MEMORY, 2);
    return QMO_FAILURE;
  }
  // Comes after the allocation, so a failure leaves the old surface in use, and before g.app is
  // overwritten.
  retireAppIfOwned();
  g.app = {width, height, pitch, type, pixels};
  g.separate = 1;
  g.appOwned = 1;
  return QMO_SUCCESS;
}

int64_t clampTo(int64_t v, int64_t high) noexcept { return std::clamp<int64_t>(v, 0, high); }

// Orientation-lock names of DispFixRot.
constexpr const char* kLockNames[] = {"Free", "Portrait", "Landscape", "FixedPortrait", "FixedLandscape"};

// The position of a name in the table is the lock value, so "FixedLandscape" gives 4. Text that
// matches no name is read as a number, where just 0 to 2 count: "2" gives 2, while "3", a missing
// setting or other text gives 0.
uint32_t readOrientationLock() noexcept {
  char text[QMO_CONFIG_STRING_MAX];
  if (qmoConfigGetStringQMO("DispFixRot", text) != QMO_SUCCESS) return 0;
  for (uint32_t i = 0; i < std::size(kLockNames); ++i)
    if (NyStrcmpi(text, kLockNames[i]) == 0) return i;
  int32_t number = 0;
  if (NySscanf(text, "%i", &number) != 1) return 0;
  return number >= 0 && number <= 2 ? uint32_t(number) : 0;
}

// One step for each full 320 pixels of width and never below 1: 1280 gives 4, 639 gives 1, and 200
// gives 1 rather than 0.
void setDebugTextScale() noexcept {
  qmoDebugSetInt(4, std::max<int32_t>(int32_t(state().app.width / 320), 1));
}

}  // namespace

extern "C" {

int32_t qmoSurfaceGetError() noexcept { return qmoErrorGet(QMO_DEVICE_SURFACE); }

const char* qmoSurfaceGetErrorString() noexcept { return ""; }

// A pitch of 0 asks for packed rows and null pixels ask the module to supply the memory.
// Parameters are checked before any state changes.
qmoResult qmoSurfaceSetup(qmoSurfacePixelType type, uint32_t pitch, void* pixels, qmoSurfaceBlitDirection blit) noexcept {
  qmoSurfaceGlobals& g = state();
  if (!qmoSurfaceIsAcceptedType(type)) {
    recordError(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  const uint32_t rotation = blit == QMO_SURFACE_BLIT_NATIVE ? 0 : (g.osOrientation + blit) % 4;
  // An odd number of quarter turns swaps the sides: over a native 1920 by 1080 the program draws
  // 1080 by 1920, which fills the native surface once turned.
  const bool quarter = (rotation & 1) != 0;
  const uint32_t width = quarter ? g.native.height : g.native.width;
  const uint32_t height = quarter ? g.native.width : g.native.height;
  const uint32_t bytes = qmoSurfaceBytesPerPixel(type);
  const uint64_t row = uint64_t(width) * bytes;
  // A given pitch must hold a full row and a whole number of pixels. With 100 pixels of 3 bytes
  // the row is 300, so 303 passes and 302 does not. The last test protects the narrowing to 32
  // bits below.
  if ((pitch != 0 && (row > pitch || pitch % bytes != 0)) || blit > QMO_SURFACE_BLIT_NATIVE || row > UINT32_MAX) {
    recordError(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  const uint32_t rowPitch = pitch != 0 ? pitch : uint32_t(row);

  qmoResult result = QMO_SUCCESS;
  if (pixels != nullptr) {
    // An owned buffer is set aside, not lost, when the caller brings its own. The caller's pointer
    // is kept as it is, so its memory must last until another setup replaces it.
    retireAppIfOwned();
    g.app = {width, height, rowPitch, type, pixels};
    g.separate = 1;
    g.appOwned = 0;
  } else if ((pitch == 0 || pitch == g.native.pitch) && rotation == 0 && type == g.native.pixelType) {
    // rowPitch is not passed on: this case takes the native pitch, which may be wider than a
    // packed row.
    result = setupDirect();
  } else {
    result = setupOwn(type, rowPitch, width, height);
  }
  // A failed allocation leaves the surface as it was, its direction included.
  if (result != QMO_SUCCESS) return result;
  g.blitDirection = blit;
  g.rotation = rotation;
  // A reused buffer still carries its earlier shape, for example 800 rows where 600 were asked
  // for, so the size is written on every successful path.
  g.app.width = width;
  g.app.height = height;
  // A rectangle left from before was measured on the previous surface.
  clearDirty();
  return QMO_SUCCESS;
}

void qmoSurfaceLock() noexcept {}

int32_t qmoSurfaceCheckRotation() noexcept { return 0; }

// A later setup can put other memory behind the surface, so the pointer should be fetched again
// after one. It is null while there is no surface.
void* qmoSurfacePtr() noexcept {
  qmoSurfaceGlobals& g = state();
  if (!g.locked) {
    qmoSurfaceLock();
    g.locked = 1;
  }
  return g.app.pixels;
}

void qmoSurfaceBlank(int32_t value) noexcept {
  qmoSurfaceGlobals& g = state();
  if (!g.locked) {
    qmoSurfaceLock();
    g.locked = 1;
  }
  if (g.app.pixels == nullptr) return;
  const size_t rowBytes = size_t(g.app.width) * qmoSurfaceBytesPerPixel(g.app.pixelType);
  auto* row = static_cast<uint8_t*>(g.app.pixels);
  // Rows are filled one by one so that padding between the row's end and the pitch stays
  // untouched. The byte repeats within a pixel: 0x12 makes a 2-byte pixel 0x1212.
  for (uint32_t y = 0; y < g.app.height; ++y) std::memset(row + size_t(y) * g.app.pitch, value & 0xFF, rowBytes);
}

void qmoSurfaceInvalidate(int32_t x, int32_t y, int32_t width, int32_t height) noexcept {
  qmoSurfaceGlobals& g = state();
  // The far edges are summed in 64 bits, as x plus width can pass the 32-bit range before it is
  // clipped.
  int64_t x0 = x, y0 = y, x1 = int64_t(x) + width, y1 = int64_t(y) + height;
  // Grows the pending rectangle to cover both: (10,10)-(20,20) joined with (50,5)-(60,15) becomes
  // (10,5)-(60,20).
  if (g.dirtyX0 != -1) {
    x0 = std::min<int64_t>(g.dirtyX0, x0);
    y0 = std::min<int64_t>(g.dirtyY0, y0);
    x1 = std::max<int64_t>(g.dirtyX1, x1);
    y1 = std::max<int64_t>(g.dirtyY1, y1);
  }
  qmoSurfaceSetDirty(x0, y0, x1, y1);
}

void qmoSurfaceSetDirty(int64_t x0, int64_t y0, int64_t x1, int64_t y1) noexcept {
  qmoSurfaceGlobals& g = state();
  // Clamping keeps dirtyX0 at 0 or more, so a real rectangle cannot be mistaken for the -1 marker.
  // One wholly off the right of a 640-wide surface becomes the empty span 640 to 640.
  x0 = clampTo(x0, g.app.width);
  x1 = clampTo(x1, g.app.width);
  y0 = clampTo(y0, g.app.height);
  y1 = clampTo(y1, g.app.height);
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  g.dirtyX0 = int32_t(x0);
  g.dirtyY0 = int32_t(y0);
  g.dirtyX1 = int32_t(x1);
  g.dirtyY1 = int32_t(y1);
}

uint32_t qmoSurfaceConvertRGB(uint8_t red, uint8_t green, uint8_t blue) noexcept {
  return qmoCopyupConvertRGB(state().app.pixelType, red, green, blue);
}

int32_t qmoSurfaceGetInt(int32_t property) noexcept {
  const qmoSurfaceGlobals& g = state();
  // -1 from the platform means it has no answer: properties 16 and 17 then fall back to the
  // application size, and 18 ends as an error.
  const int32_t platform = qmoSurfaceGetInt_platform(property);
  switch (property) {
    case 0: return int32_t(g.app.width);
    case 1: return int32_t(g.app.height);
    case 2: return int32_t(g.app.pitch);
    case 3: return int32_t(g.app.pixelType);
    case 4: return int32_t(g.native.width);
    case 5: return int32_t(g.native.height);
    case 6: return int32_t(g.native.pixelType);
    case 7: return int32_t(g.native.pitch);
    case 8: return int32_t(g.blitDirection);
    case 9: return 0;
    case 10: return 1;
    case 11: return int32_t(g.osOrientation);
    case 12: return qmoSurfaceQuantise(int32_t(g.native.width));
    case 13: return qmoSurfaceQuantise(int32_t(g.native.height));
    case 14: return int32_t(g.orientationLock.load(std::memory_order_relaxed));
    case 15: return 0;
    case 16: return platform != -1 ? platform : int32_t(g.app.width);
    case 17: return platform != -1 ? platform : int32_t(g.app.height);
    default:
      if (property == 18 && platform != -1) return platform;
      recordError(QMO_ERR_PARAM, 1);
      return -1;
  }
}

qmoResult qmoSurfaceSetInt(int32_t property, int32_t value) noexcept {
  if (property != 14 || value < 0 || value > 4) {
    recordError(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  state().orientationLock.store(uint32_t(value), std::memory_order_relaxed);
  return qmoSurfaceSetOrientationLock_platform(uint32_t(value));
}

qmoResult qmoSurfaceSetDisplayID(uint32_t display) noexcept { return qmoSurfaceSetDisplayID_platform(display); }

qmoResult qmoSurfaceRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept {
  return qmoCallbacksRegister(QMO_DEVICE_SURFACE, QMO_SURFACE_CALLBACK_MAX, callbackId, fn, userData, 0);
}

qmoResult qmoSurfaceUnRegister(int32_t callbackId, qmoCallback fn) noexcept {
  return qmoCallbacksUnRegister(QMO_DEVICE_SURFACE, QMO_SURFACE_CALLBACK_MAX, callbackId, fn, nullptr);
}

void qmoDeviceSetUnYieldCounter() noexcept { state().unYieldCounter.store(3, std::memory_order_release); }

int32_t qmoSurfaceGetUserOrientation() noexcept {
  const qmoSurfaceGlobals& g = state();
  // Setup stores rotation 0 for the native direction, so the OS orientation has to be reported in
  // its place.
  return int32_t(g.blitDirection == QMO_SURFACE_BLIT_NATIVE ? g.osOrientation : g.rotation);
}

qmoSurfaceInfo qmoSurfaceGetAppInfo() noexcept { return state().app; }
qmoSurfaceInfo qmoSurfaceGetNativeInfo() noexcept { return state().native; }

uint32_t qmoSurfaceGetOrientationLock() noexcept {
  return state().orientationLock.load(std::memory_order_relaxed);
}

void qmoSurfaceSetOrientationLock(uint32_t lock) noexcept {
  state().orientationLock.store(lock, std::memory_order_relaxed);
}

qmoResult qmoSurfaceInit() noexcept {
  qmoSurfaceInitGlobals();
  if (qmoSurfaceInit_platform() != QMO_SUCCESS) return QMO_FAILURE;
  clearDirty();
  if (qmoSurfaceSetup(QMO_SURFACE_PIXEL_565, 0, nullptr, 0) != QMO_SUCCESS) {
    // The platform has already started by now, so a failed setup is undone through the full
    // shutdown.
    qmoSurfaceTerminate();
    return QMO_FAILURE;
  }
  setDebugTextScale();
  return QMO_SUCCESS;
}

void qmoSurfaceTerminate() noexcept {
  qmoSurfaceGlobals& g = state();
  qmoSurfaceTerminate_platform();
  // The spare and the application surface may name the same block, which must be freed once.
  if (g.spareValid && g.spare.pixels != g.app.pixels) freeSurface(g.spare.pixels);
  if (g.appOwned) freeSurface(g.app.pixels);
  if (g.doubleOwned) freeSurface(g.doubleBuffer.pixels);
  g.app.pixels = g.native.pixels = g.doubleBuffer.pixels = g.spare.pixels = nullptr;
  // The pending size fields lie inside this block and belong to this mutex, so the block is given
  // up under it.
  std::lock_guard lock(quillon::surface::pendingSizeMutex());
  qmoFreeGlobals(QMO_GLOBALS_SURFACE, &g_qmoSurfaceGlobals, sizeof g_qmoSurfaceGlobals);
}

qmoResult qmoSurfaceReadConfig() noexcept {
  qmoSurfaceGlobals& g = state();
  g.orientationLock.store(readOrientationLock(), std::memory_order_relaxed);
  if (qmoConfigGetBool("DoubleBuffer", 0) != 0) {
    if (!g.doubleBufferOn) {
      g.doubleBuffer = g.native;
      // Left in place, the native pointer would pass the size test in setupDirect and the double
      // buffer would be the native memory itself.
      g.doubleBuffer.pixels = nullptr;
      g.doubleBufferOn = 1;
    }
    qmoSurfaceSetup(QMO_SURFACE_PIXEL_565, 0, nullptr, 0);
  }
  qmoSurfaceReadConfig_platform();
  // The setup above may have changed the application width.
  setDebugTextScale();
  return QMO_SUCCESS;
}

}  // extern "C"
