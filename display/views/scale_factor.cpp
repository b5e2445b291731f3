// The display scale factor and the screen size in pixels. The configuration reader
// asks for them on the loader thread, so they come from a snapshot that the UI thread
// keeps, never from the views themselves.
#include <cmath>
#include <mutex>

#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/config/config_platform.h"
#include "core/device/device_platform.h"
#include "core/surface/surface_platform.h"
#include "display/views/views.h"

namespace quillon::views {
namespace {

std::mutex gSnapshotLock;
bool gHaveRootView = false;  // under gSnapshotLock
platform::Size gRootView{};

std::atomic<double> gFactor{0.0};
std::atomic<uint8_t> gScaled{0};

int32_t truncated(double v) noexcept {
  if (!(v > 0.0)) return 0;
  return v >= 2147483647.0 ? 2147483647 : int32_t(v);
}

}  // namespace

ScreenSnapshot screenSnapshot() noexcept {
  const platform::UIScreen& screen = platform::UIScreen::mainScreen();
  platform::Size size{};
  {
    std::lock_guard<std::mutex> hold(gSnapshotLock);
    if (gHaveRootView) size = gRootView;
  }
  // Before the root view exists it will fill the screen.
  if (size.width == 0 && size.height == 0) size = screen.bounds().size;
  return {size.width, size.height, screen.scale(), screen.nativeScale()};
}

void publishRootViewSize(platform::Size size) noexcept {
  std::lock_guard<std::mutex> hold(gSnapshotLock);
  gRootView = size;
  gHaveRootView = true;
}

void forgetRootViewSize() noexcept {
  std::lock_guard<std::mutex> hold(gSnapshotLock);
  gHaveRootView = false;
  gRootView = {};
}

double displayScaleFactorFor(const char* setting, double scale, double nativeScale) noexcept {
  if (setting == nullptr || NyStrcmpi(setting, "native") == 0) return nativeScale > 0.0 ? nativeScale : scale;
  if (NyStrcmpi(setting, "auto") == 0) return scale;
  // intValue: leading blanks, a sign and digits; anything else reads as 0.
  int32_t percent = 0;
  const char* p = NySkipBlanks(setting);
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  for (; *p >= '0' && *p <= '9'; ++p) {
    percent = percent > 100000000 ? 1000000000 : percent * 10 + (*p - '0');
  }
  if (negative) percent = -percent;
  return percent >= 100 ? percent / 100.0 : scale;
}

}  // namespace quillon::views

extern "C" {

int32_t qmoConfigGetScreenSize_platform(int32_t* width, int32_t* height) noexcept {
  using namespace quillon::views;
  const ScreenSnapshot screen = screenSnapshot();
  char text[QMO_CONFIG_STRING_MAX];
  const bool have = qmoConfigGetStringQMO("IOSDispScaleFactor", text) == QMO_SUCCESS;
  const double factor = displayScaleFactorFor(have ? text : nullptr, screen.scale, screen.nativeScale);
  if (factor > 1.0) gScaled.store(1, std::memory_order_relaxed);
  gFactor.store(factor, std::memory_order_release);
  const int32_t w = truncated(double(truncated(screen.width)) * factor);
  const int32_t h = truncated(double(truncated(screen.height)) * factor);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return int32_t(uint32_t(w) * uint32_t(h));
}

double qmoDeviceGetDisplayScaleFactor() noexcept { return quillon::views::gFactor.load(std::memory_order_acquire); }

uint8_t qmoDeviceIsDisplayScaled() noexcept { return quillon::views::gScaled.load(std::memory_order_relaxed); }

}  // extern "C"

quillon::platform::Size qmoSurfaceGetRootViewSize_platform() noexcept {
  const quillon::views::ScreenSnapshot s = quillon::views::screenSnapshot();
  return {s.width, s.height};
}
