// The iOS half of the pointer module: force touch (availability, the pressure-change
// threshold, the pressure scale) and the delivery of the main view's touches.
#include <cmath>
#include <cstdint>

#include "base/ny/ny.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "input/pointer/pointer_internal.h"
#include "input/pointer/pointer_platform.h"
#include "platform/view/view.h"

namespace pf = quillon::platform;

namespace {

constexpr int32_t kForceThreshold = 100;
constexpr int32_t kNormalPressure = 1000;
constexpr int32_t kLargestPressure = 6666;
// The stand-in's touches report the largest force of a force-touch screen.
constexpr double kMaximumPossibleForce = 20.0 / 3.0;
// Touches report their force from iOS 9 on.
constexpr double kForceSystemVersion = 9.0;

using quillon::pointer::G;

// Force times 1000 in single precision, rounded to the nearest integer.
int32_t pressureOf(double force) noexcept {
  const float p = float(force) * 1000.0f;
  if (!std::isfinite(p)) return -1;
  if (p <= -2147483648.0f) return INT32_MIN;
  if (p >= 2147483647.0f) return INT32_MAX;
  return int32_t(std::lround(p));
}

}  // namespace

extern "C" {

// The stand-in's windows report no force-touch capability in their trait collection.
bool qmoPointerIsAvailable_platform() noexcept { return false; }

qmoResult qmoPointerInit_platform() noexcept {
  qmoPointerGlobals& g = G();
  g.forceTouchAvailable = qmoPointerIsAvailable_platform() ? 1 : 0;
  if (g.forceTouchAvailable) {
    g.pressureThreshold = kForceThreshold;
    g.normalPressure = kNormalPressure;
    g.largestPressure = kLargestPressure;
  }
  return QMO_SUCCESS;
}

void qmoPointerTerminate_platform() noexcept {}

bool qmoPointerGetInt_platform(int32_t property, int32_t* result) noexcept {
  const qmoPointerGlobals& g = G();
  switch (property) {
    case 13: *result = g.forceTouchAvailable ? 1 : 0; return true;
    case 14:
      if (g.forceTouchAvailable) {
        *result = g.pressureThreshold;
      } else {
        qmoErrorSet_internal(QMO_DEVICE_POINTER, QMO_ERR_NOT_INITIALISED, 1);
        *result = -1;
      }
      return true;
    default: return false;
  }
}

bool qmoPointerSetInt_platform(int32_t property, int32_t value, qmoResult* result) noexcept {
  if (property != 14) return false;
  qmoPointerGlobals& g = G();
  *result = QMO_FAILURE;
  if (!g.forceTouchAvailable) {
    qmoErrorSet_internal(QMO_DEVICE_POINTER, QMO_ERR_NOT_INITIALISED, 1);
  } else if (value < 0) {
    qmoErrorSet_internal(QMO_DEVICE_POINTER, QMO_ERR_PARAM, 1);
  } else {
    g.pressureThreshold = value;
    *result = QMO_SUCCESS;
  }
  return true;
}

}  // extern "C"

void qmoPointerDeliverTouches_platform(const pf::UIView& view, const std::vector<pf::UITouch>& touches,
                                       qmoPointerTouchPhase phase) noexcept {
  const bool reportsForce = quillon::device::systemVersion() >= kForceSystemVersion;
  const double scale = qmoDeviceIsDisplayScaled() ? qmoDeviceGetDisplayScaleFactor() : 1.0;
  const pf::UIWindow* window = view.window();
  for (const pf::UITouch& touch : touches) {
    const uint64_t id = uint64_t(touch.id);
    // All ones stands for the primary pointer without a touch: no touch can carry it.
    if (id == QMO_POINTER_NO_TOUCH) continue;
    const pf::Point p = window != nullptr ? window->convertPointToView(touch.location, &view) : touch.location;
    const int32_t x = NyTruncate<int32_t>(p.x * scale), y = NyTruncate<int32_t>(p.y * scale);
    const int32_t pressure = reportsForce ? pressureOf(touch.force) : -1;
    switch (phase) {
      case qmoPointerTouchPhase::began:
        if (reportsForce) {
          quillon::pointer::StateLock lock;
          qmoPointerGlobals& g = G();
          if (quillon::pointer::started()) {
            if (!g.pressureScaleSeen) {
              g.pressureScaleSeen = 1;
              g.normalPressure = kNormalPressure;
              g.largestPressure = pressureOf(kMaximumPossibleForce);
            }
            if (touch.force != 0.0) g.forceTouchAvailable = 1;
          }
        }
        // A touch that begins is down whatever its tap count says.
        qmoPointerSetTouchState(id, touch.tapCount > 0 ? uint32_t(touch.tapCount) : 1u, x, y, pressure);
        break;
      case qmoPointerTouchPhase::moved: qmoPointerSetPos(x, y, id, pressure); break;
      case qmoPointerTouchPhase::ended: qmoPointerSetTouchState(id, 0, x, y, pressure); break;
    }
  }
}
