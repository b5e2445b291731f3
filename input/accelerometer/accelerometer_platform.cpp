// The iOS half of the accelerometer: a motion manager whose handler hands each sample
// to the core.
#include <memory>

#include "input/accelerometer/accelerometer.h"
#include "input/accelerometer/accelerometer_platform.h"
#include "platform/sensors/sensors.h"

namespace pf = quillon::platform;

namespace {

constexpr double kUpdateInterval = 0.05;
std::unique_ptr<pf::CMMotionManager> gManager;  // made at start, gone at the end

}  // namespace

extern "C" {

qmoResult qmoAccelerometerInit_platform() noexcept {
  try {
    gManager = std::make_unique<pf::CMMotionManager>();
  } catch (...) {
    return QMO_FAILURE;
  }
  g_qmoAccelerometerGlobals.damping = QMO_ACCEL_DEFAULT_DAMPING;
  gManager->setAccelerometerUpdateInterval(kUpdateInterval);
  return QMO_SUCCESS;
}

void qmoAccelerometerTerminate_platform() noexcept {
  if (gManager) gManager->stopAccelerometerUpdates();
  gManager.reset();
}

qmoResult qmoAccelerometerStart_platform() noexcept {
  if (!gManager) return QMO_FAILURE;
  gManager->stopDeviceMotionUpdates();
  try {
    gManager->startAccelerometerUpdatesWithHandler(
        [](const pf::CMAcceleration& a) { qmoAccelerometerSample(a.x, a.y, a.z); });
  } catch (...) {
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

void qmoAccelerometerStop_platform() noexcept {
  if (gManager) gManager->stopAccelerometerUpdates();
}

bool qmoAccelerometerIsActive_platform() noexcept { return gManager && gManager->isAccelerometerActive(); }

}  // extern "C"
