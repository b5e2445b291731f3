// The surface module's platform half: the native buffer the size of the root view,
// and the answers that come from the views.
#include <cmath>
#include <cstring>

#include "core/error/error.h"
#include "core/memory/memory.h"
#include "display/surface/surface.h"
#include "platform/view/view.h"

namespace {

using quillon::platform::Size;
using quillon::platform::UIScreen;

// The root view fills the screen: its frame in points.
Size rootViewSize() noexcept { return UIScreen::mainScreen().bounds().size; }

int32_t truncatePoints(double points) noexcept {
  if (!(points > 0)) return 0;
  return points >= 2147483647.0 ? 2147483647 : int32_t(points);
}

}  // namespace

extern "C" {

// Runs on the calling thread: the screen's read-outs may be read from any thread.
qmoResult qmoSurfaceInit_platform() noexcept {
  qmoSurfaceGlobals& g = g_qmoSurfaceGlobals;
  const Size size = rootViewSize();
  const uint32_t width = uint32_t(truncatePoints(size.width));
  const uint32_t height = uint32_t(truncatePoints(size.height));
  const uint64_t pitch = uint64_t(width) * 4;
  const uint64_t bytes = pitch * height;
  if (pitch > UINT32_MAX || bytes > SIZE_MAX) return QMO_FAILURE;
  // Never zero bytes: a zero-size reallocation would free the buffer.
  const size_t capacity = bytes == 0 ? 4 : size_t(bytes);
  void* pixels = qmoReallocOS(g.native.pixels, capacity, 0);
  if (pixels == nullptr) return QMO_FAILURE;  // the previous buffer and size stay
  std::memset(pixels, 0, capacity);
  g.native = {width, height, uint32_t(pitch), QMO_SURFACE_PIXEL_NATIVE, pixels};
  g.nativeCapacity = capacity;
  return QMO_SUCCESS;
}

void qmoSurfaceTerminate_platform() noexcept {
  qmoSurfaceGlobals& g = g_qmoSurfaceGlobals;
  if (g.native.pixels != nullptr) qmoFreeOS(g.native.pixels);
  g.native.pixels = nullptr;
  g.nativeCapacity = 0;
}

qmoResult qmoSurfaceReadConfig_platform() noexcept { return QMO_SUCCESS; }

int32_t qmoSurfaceGetInt_platform(int32_t property) noexcept {
  if (property == 16) return truncatePoints(rootViewSize().width);
  if (property == 17) return truncatePoints(rootViewSize().height);
  return -1;
}

qmoResult qmoSurfaceSetOrientationLock_platform(uint32_t) noexcept { return QMO_SUCCESS; }

qmoResult qmoSurfaceSetDisplayID_platform(uint32_t display) noexcept {
  if (display == 0) return QMO_SUCCESS;
  qmoErrorSet_internal(QMO_DEVICE_SURFACE, QMO_ERR_PARAM, 1);
  return QMO_FAILURE;
}

}  // extern "C"
