// The surface module's platform half: the native buffer the size of the root view in
// pixels, the show that hands an image of it to the main view's layer and waits for the
// display pass, and the answers that come from the views.
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/thread/thread.h"
#include "core/surface/surface.h"
#include "core/surface/surface_platform.h"
#include "platform/clock/clock.h"
#include "platform/view/compositor.h"
#include "platform/view/view.h"

pthread_mutex_t g_SurfaceShowLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_SurfaceShowCond;

namespace {

using quillon::platform::CALayer;
using quillon::platform::CGImage;
using quillon::platform::Size;

std::once_flag gShowSyncOnce;
std::atomic<bool> gLaunchImageDone{false};

// What the UI thread shares with the application thread, under gShare.
std::mutex gShare;
std::shared_ptr<CALayer> gMainLayer;
// The frames the shows made, oldest first, each with its number among the program's
// frames (0: shown before the program runs); each show's UI pass puts its own in the
// layer, so that every show is composited, however late the UI thread.
struct PendingShow {
  std::shared_ptr<const CGImage> image;
  uint64_t number = 0;
  uint64_t ticket = 0;  // the show's place among all shows, from 1
};
std::deque<PendingShow> gPendingShows;
uint64_t gShowTickets = 0;
// The last show whose pass has composited the screen, under the show mutex: a show waits
// for its own pass, not for one that another redraw of the layer brought.
uint64_t gShowsComposited = 0;
// The native pixels: images made over them keep them alive until the layer lets go.
std::shared_ptr<void> gNativeStorage;
// Taken by the copy into the native pixels and by the screen while it reads them.
const std::shared_ptr<std::mutex> gNativeGuard = std::make_shared<std::mutex>();

constexpr uint32_t kShowWaitMs = 50;

// The root view's frame in points, as the views last published it.
Size rootViewSize() noexcept { return qmoSurfaceGetRootViewSize_platform(); }

int32_t truncatePoints(double points) noexcept {
  if (!(points > 0)) return 0;
  return points >= 2147483647.0 ? 2147483647 : int32_t(points);
}

// Zeroed native pixels of at least `bytes` (never 0 bytes); null when they cannot be had.
std::shared_ptr<void> allocateNative(uint64_t bytes) noexcept {
  if (bytes > SIZE_MAX - 16) return nullptr;
  const size_t size = bytes == 0 ? 4 : size_t(bytes);
  void* p = qmoMallocOS(size, 0);
  if (p == nullptr) return nullptr;
  std::memset(p, 0, size);
  try {
    return std::shared_ptr<void>(p, [](void* q) noexcept { qmoFreeOS(q); });
  } catch (...) {
    qmoFreeOS(p);
    return nullptr;
  }
}

// Takes new native pixels (may be null: none).
void replaceNativeStorage(std::shared_ptr<void> storage, size_t capacity) noexcept {
  qmoSurfaceGlobals& g = g_qmoSurfaceGlobals;
  g.native.pixels = storage.get();
  g.nativeCapacity = storage ? capacity : 0;
  std::lock_guard lock(gShare);
  gNativeStorage = std::move(storage);
}

double displayScale() noexcept {
  const double scale = qmoDeviceGetDisplayScaleFactor();
  return qmoDeviceIsDisplayScaled() != 0 && scale > 1.0 ? scale : 1.0;
}

// The native size: the root view in points, in pixels on a scaled display.
qmoResult createNative() noexcept {
  const Size size = rootViewSize();
  const double scale = displayScale();
  uint32_t width = uint32_t(truncatePoints(size.width));
  uint32_t height = uint32_t(truncatePoints(size.height));
  if (scale > 1.0) {
    width = uint32_t(truncatePoints(width * scale));
    height = uint32_t(truncatePoints(height * scale));
  }
  const uint64_t pitch = uint64_t(width) * 4;
  if (pitch > UINT32_MAX) return QMO_FAILURE;
  const uint64_t bytes = pitch * height;
  std::shared_ptr<void> storage = allocateNative(bytes);
  if (!storage) return QMO_FAILURE;  // the previous buffer and size stay
  replaceNativeStorage(std::move(storage), bytes == 0 ? 4 : size_t(bytes));
  qmoSurfaceGlobals& g = g_qmoSurfaceGlobals;
  g.native.width = width;
  g.native.height = height;
  g.native.pitch = uint32_t(pitch);
  g.native.pixelType = QMO_SURFACE_PIXEL_NATIVE;
  return QMO_SUCCESS;
}

uint64_t createNativeOnUI() noexcept { return createNative(); }
uint64_t setupLayerOnUI() noexcept { return uint64_t(qmoDeviceSetupLayer()); }
// The main view controller takes the lock and applies it.
uint64_t setOrientationLockOnUI(uint64_t lock) noexcept {
  qmoViewsChangeOrientationLock(int32_t(lock));
  return 0;
}

}  // namespace

extern "C" {

void qmoSurfaceShowSyncInit() noexcept {
  std::call_once(gShowSyncOnce, [] { quillon::platform::condInit(&g_SurfaceShowCond); });
}

void qmoSurfaceShowSignal() noexcept {
  qmoSurfaceShowSyncInit();
  pthread_mutex_lock(&g_SurfaceShowLock);
  pthread_cond_broadcast(&g_SurfaceShowCond);
  pthread_mutex_unlock(&g_SurfaceShowLock);
}

qmoResult qmoSurfaceInit_platform() noexcept {
  qmoSurfaceShowSyncInit();
  return qmoResult(qmoThreadRunOnOS(reinterpret_cast<void*>(&createNativeOnUI), 0));
}

void qmoSurfaceTerminate_platform() noexcept { replaceNativeStorage(nullptr, 0); }

qmoResult qmoSurfaceSetNativeSize_platform(uint32_t width, uint32_t height, uint32_t pitch) noexcept {
  qmoSurfaceGlobals& g = g_qmoSurfaceGlobals;
  // Rows never overlap: a pitch below one row of 32-bit pixels is one row.
  const uint64_t row = uint64_t(width) * 4;
  const uint64_t rowPitch = pitch < row ? row : pitch;
  if (rowPitch > UINT32_MAX) return QMO_FAILURE;
  const uint64_t bytes = rowPitch * height;
  if (bytes > g.nativeCapacity || g.native.pixels == nullptr) {
    std::shared_ptr<void> storage = allocateNative(bytes);
    if (!storage) return QMO_FAILURE;
    replaceNativeStorage(std::move(storage), bytes == 0 ? 4 : size_t(bytes));
  }
  g.native.width = width;
  g.native.height = height;
  g.native.pitch = uint32_t(rowPitch);
  return QMO_SUCCESS;
}

qmoResult qmoSurfaceReadConfig_platform() noexcept {
  if (displayScale() > 1.0) {
    if (qmoThreadRunOnOS(reinterpret_cast<void*>(&createNativeOnUI), 0) == QMO_SUCCESS) qmoSurfaceSetSize(1, 0, 0, 0);
  }
  // No direct buffer on this platform: the layer always shows images of the native buffer.
  qmoThreadRunOnOS(reinterpret_cast<void*>(&setupLayerOnUI), 0);
  return QMO_SUCCESS;
}

qmoResult qmoSurfaceShow_platform() noexcept {
  // This shell has no GL view yet: there is nothing to hide.
  if (qmoDeviceCheckQuitRequest() != 0 || qmoDeviceShellTerminating_platform()) return QMO_SUCCESS;
  const qmoSurfaceInfo native = qmoSurfaceCopyToNative(0, 0, 0, 0);
  bool haveLayer = false;
  {
    std::lock_guard lock(gShare);
    haveLayer = gMainLayer != nullptr && gNativeStorage != nullptr;
  }
  // The launch image goes before the frame reaches the screen, as a GL present's does:
  // a script's step after its waitframe finds the program's view on top.
  if (!gLaunchImageDone.exchange(true)) qmoDeviceShellDoneWithLaunchImage_platform();
  // Without a layer no display pass will come: there is nothing to wait for.
  if (!haveLayer) return QMO_SUCCESS;
  bool picture = false;
  const uint64_t number = qmoSurfaceNextProgramFrame_platform(&picture);
  // A frame to be written as a picture keeps pixels of its own: the next show may
  // come before the UI thread has composited this one.
  const uint64_t bytes = uint64_t(native.pitch) * native.height;
  std::shared_ptr<void> copy = picture && native.pixels != nullptr ? allocateNative(bytes) : nullptr;
  if (copy && bytes != 0) std::memcpy(copy.get(), native.pixels, size_t(bytes));
  uint64_t ticket = 0;
  {
    std::lock_guard lock(gShare);
    ticket = ++gShowTickets;
    try {
      auto image = std::make_shared<CGImage>();
      image->width = native.width;
      image->height = native.height;
      image->pitch = native.pitch;
      if (copy) {
        image->pixels = copy.get();
        image->storage = std::move(copy);
      } else {
        image->pixels = native.pixels;
        image->storage = gNativeStorage;
        image->guard = gNativeGuard;
      }
      gPendingShows.push_back({std::move(image), number, ticket});
    } catch (...) {
      try {
        gPendingShows.push_back({nullptr, number, ticket});  // composited all the same, with the last image
      } catch (...) {
      }
    }
  }
  qmoThreadRunOnOSAsync(reinterpret_cast<void*>(&qmoSetLayerNeedsDisplay), 0);
  const uint64_t deadline = quillon::platform::clockDeadlineAfter(kShowWaitMs);
  pthread_mutex_lock(&g_SurfaceShowLock);
  while (gShowsComposited < ticket) {
    if (quillon::platform::timedWaitStep(&g_SurfaceShowCond, &g_SurfaceShowLock, deadline) != 0) break;
  }
  pthread_mutex_unlock(&g_SurfaceShowLock);
  return QMO_SUCCESS;
}

uint64_t qmoSurfaceNextProgramFrame_platform(bool* picture) noexcept {
  *picture = false;
  if (g_qmoDeviceGlobals.appRunning.load() == 0) return 0;
  try {
    return quillon::platform::Compositor::main().nextProgramFrame(*picture);
  } catch (...) {
    *picture = false;
    return 0;
  }
}

void qmoSurfaceNativeWriteBegin_platform() noexcept { gNativeGuard->lock(); }

void qmoSurfaceNativeWriteEnd_platform() noexcept { gNativeGuard->unlock(); }

uint64_t qmoHideGL_real() noexcept { return 0; }

uint64_t qmoSetViewNeedsDisplay() noexcept {
  std::shared_ptr<CALayer> layer;
  {
    std::lock_guard lock(gShare);
    layer = gMainLayer;
  }
  if (layer) layer->setNeedsDisplay();
  return 0;
}

uint64_t qmoSetLayerNeedsDisplay() noexcept {
  std::shared_ptr<CALayer> layer;
  PendingShow show;
  bool fromShow = false;
  {
    std::lock_guard lock(gShare);
    layer = gMainLayer;
    if (!gPendingShows.empty()) {
      show = std::move(gPendingShows.front());
      gPendingShows.pop_front();
      fromShow = true;
    }
  }
  if (!fromShow) {
    if (layer) layer->setNeedsDisplay();
    return 0;
  }
  // The show's own pass, now: a pass left to the loop would be shared with the next
  // show's, and this show's frame never composited. The previous image goes as the new
  // one takes its place.
  if (!layer) {
    if (show.number != 0) quillon::platform::Compositor::main().composite(show.number);
  } else {
    if (show.image) layer->setContents(std::move(show.image));
    layer->display(show.number);
  }
  pthread_mutex_lock(&g_SurfaceShowLock);
  if (show.ticket > gShowsComposited) gShowsComposited = show.ticket;
  pthread_cond_broadcast(&g_SurfaceShowCond);
  pthread_mutex_unlock(&g_SurfaceShowLock);
  return 0;
}

int32_t qmoSurfaceGetInt_platform(int32_t property) noexcept {
  if (property == 16) return truncatePoints(rootViewSize().width);
  if (property == 17) return truncatePoints(rootViewSize().height);
  return -1;
}

qmoResult qmoSurfaceSetOrientationLock_platform(uint32_t lock) noexcept {
  qmoThreadRunOnOS(reinterpret_cast<void*>(&setOrientationLockOnUI), 1, uint64_t(lock));
  return QMO_SUCCESS;
}

qmoResult qmoSurfaceSetDisplayID_platform(uint32_t display) noexcept {
  if (display == 0) return QMO_SUCCESS;
  qmoErrorSet_internal(QMO_DEVICE_SURFACE, QMO_ERR_PARAM, 1);
  return QMO_FAILURE;
}

}  // extern "C"

void qmoSurfaceSetMainLayer_platform(std::shared_ptr<CALayer> layer) noexcept {
  std::lock_guard lock(gShare);
  gMainLayer = std::move(layer);
}
