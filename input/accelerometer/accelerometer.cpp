// The accelerometer module's entries: start and stop, the sample pipeline (turn,
// scale, flip, damp) and the getters.
#include "input/accelerometer/accelerometer.h"

#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "input/accelerometer/accelerometer_platform.h"

// Turns raw sensor samples in g into three stored axis values in thousandths of g, which the
// program polls. A sample enters at qmoAccelerometerSample on the sensor's queue and is turned,
// scaled, flipped and damped before it lands in the atomics that the getters read. The started
// flag is the gate between the two sides: while it is 0, samples are dropped and the getters
// return 0. Init has to run first, since it loads the settings the pipeline uses, and start then
// seeds the axes before the platform half begins delivering.
qmoAccelerometerGlobals g_qmoAccelerometerGlobals;

namespace {

qmoAccelerometerGlobals& G() noexcept { return g_qmoAccelerometerGlobals; }

bool moduleStarted() noexcept { return qmoDeviceIsInitialised(QMO_MODULE_ACCELEROMETER) != 0; }

void notStarted() noexcept { qmoErrorSet_internal(QMO_DEVICE_ACCELEROMETER, QMO_ERR_NOT_INITIALISED, 1); }

// g to thousandths, truncated toward zero; values beyond 32 bits saturate.
int32_t milli(double g) noexcept { return NyTruncate<int32_t>(g * 1000.0); }

// Weighted mean of the last value and the new one, with d as the old one's percentage. With d 20,
// stored 0 and two samples of 1000, the result is 800 and then 960. The division truncates, so the
// value can settle just short of the input: 999 stays 999.
int32_t damp(int32_t stored, int32_t fresh, int32_t d) noexcept {
  return NyClamp<int32_t>((int64_t(100 - d) * fresh + int64_t(d) * stored) / 100);
}

int32_t current(const std::atomic<int32_t>& axis) noexcept {
  if (!moduleStarted()) {
    notStarted();
    return 0;
  }
  // A stopped accelerometer reads 0 without an error; only a module that isn't initialised sets
  // one.
  return G().started.load() ? axis.load() : 0;
}

}  // namespace

namespace quillon::accelerometer {

void turn(int32_t o, int32_t& x, int32_t& y) noexcept {
  const int32_t x0 = x, y0 = y;
  // C++ keeps the sign of a remainder, so 4 is added before the second modulo: -1 becomes 3.
  switch (((o % 4) + 4) % 4) {
    // Negation goes through 64 bits because the smallest 32-bit value has no positive counterpart.
    case 1: x = NyClamp<int32_t>(-int64_t(y0)); y = x0; break;
    case 2: x = NyClamp<int32_t>(-int64_t(x0)); y = NyClamp<int32_t>(-int64_t(y0)); break;
    case 3: x = y0; y = NyClamp<int32_t>(-int64_t(x0)); break;
    default: break;
  }
}

int32_t quarterTurns(int32_t rotation) noexcept {
  const int64_t sum = int64_t(rotation) + qmoDeviceGetUserOrientation();
  return int32_t(((sum % 4) + 4) % 4);
}

}  // namespace quillon::accelerometer

extern "C" {

qmoResult qmoAccelerometerInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_ACCELEROMETER, &g_qmoAccelerometerGlobals, sizeof g_qmoAccelerometerGlobals);
  qmoAccelerometerGlobals& g = G();
  g.x.store(0);
  g.y.store(0);
  g.z.store(0);
  g.started.store(0);
  g.interfaceOrientation.store(0);
  g.damping = 0;
  g.scale = 0;
  g.rotation = 0;
  g.flipX = qmoConfigGetBool("AccelFlipX", 0);
  g.flipY = qmoConfigGetBool("AccelFlipY", 0);
  g.flipZ = qmoConfigGetBool("AccelFlipZ", 0);
  if (qmoAccelerometerInit_platform() != QMO_SUCCESS) {
    qmoFreeGlobals(QMO_GLOBALS_ACCELEROMETER, &g_qmoAccelerometerGlobals, sizeof g_qmoAccelerometerGlobals);
    return QMO_FAILURE;
  }
  // The platform init above has written its default into g.damping, which serves here as the
  // fallback. Reading the configuration before that call would let the default overwrite it.
  const int32_t damping = qmoConfigGet("AccelDampingFactor", g.damping);
  // At 100 a new sample would have no weight and the axes would never move, so 99 is the ceiling.
  g.damping = damping < 0 ? 0 : damping > 99 ? 99 : damping;
  g.scale = qmoConfigGet("AccelScaleFactor", 0);
  g.rotation = qmoConfigGet("AccelRot", 0);
  return QMO_SUCCESS;
}

void qmoAccelerometerTerminate() noexcept {
  G().started.store(0);
  qmoAccelerometerTerminate_platform();
  qmoFreeGlobals(QMO_GLOBALS_ACCELEROMETER, &g_qmoAccelerometerGlobals, sizeof g_qmoAccelerometerGlobals);
}

int32_t qmoAccelerometerGetError() noexcept { return qmoErrorGet(QMO_DEVICE_ACCELEROMETER); }
const char* qmoAccelerometerGetErrorString() noexcept { return ""; }

qmoResult qmoAccelerometerStart() noexcept {
  if (!moduleStarted()) {
    notStarted();
    return QMO_FAILURE;
  }
  qmoAccelerometerGlobals& g = G();
  if (g.started.load()) return QMO_SUCCESS;
  g.x.store(0);
  g.y.store(0);
  // Until the first sample, the getters report a device lying flat, face up: -1 g on z. Damping
  // also blends the first sample with this seed.
  g.z.store(-1000);
  if (qmoAccelerometerStart_platform() != QMO_SUCCESS) return QMO_FAILURE;
  g.started.store(1);
  return QMO_SUCCESS;
}

void qmoAccelerometerStop() noexcept {
  if (!moduleStarted()) return notStarted();
  // The exchange lets only the call that finds the flag set stop the platform half, so a repeated
  // stop does nothing.
  if (G().started.exchange(0) != 0) qmoAccelerometerStop_platform();
}

int32_t qmoAccelerometerGetX() noexcept { return current(G().x); }
int32_t qmoAccelerometerGetY() noexcept { return current(G().y); }
int32_t qmoAccelerometerGetZ() noexcept { return current(G().z); }

int32_t qmoAccelerometerGetInt(int32_t property) noexcept {
  switch (property) {
    case QMO_ACCELEROMETER_AVAILABLE: return moduleStarted() ? 1 : 0;
    case QMO_ACCELEROMETER_ACTIVE: return moduleStarted() && qmoAccelerometerIsActive_platform() ? 1 : 0;
    case QMO_ACCELEROMETER_RATE: return QMO_ACCEL_RATE_HZ;
    default: qmoErrorSet_internal(QMO_DEVICE_ACCELEROMETER, QMO_ERR_PARAM, 1); return -1;
  }
}

void qmoAccelerometerSample(double ax, double ay, double az) noexcept {
  qmoAccelerometerGlobals& g = G();
  if (!g.started.load()) return;
  // Worked example: (0.5, 0, -1) with one quarter turn, scale 200, no flips, damping 20 and fresh
  // seeds. It becomes (500, 0, -1000), turned (0, 500, -1000), scaled (0, 1000, -2000) and stored
  // as (0, 800, -1800).
  int32_t x = milli(ax), y = milli(ay), z = milli(az);
  quillon::accelerometer::turn(quillon::accelerometer::quarterTurns(g.rotation), x, y);
  if (g.scale != 0) {
    x = NyClamp<int32_t>(int64_t(g.scale) * x / 100);
    y = NyClamp<int32_t>(int64_t(g.scale) * y / 100);
    z = NyClamp<int32_t>(int64_t(g.scale) * z / 100);
  }
  if (g.flipX) x = NyClamp<int32_t>(-int64_t(x));
  if (g.flipY) y = NyClamp<int32_t>(-int64_t(y));
  if (g.flipZ) z = NyClamp<int32_t>(-int64_t(z));
  g.x.store(damp(g.x.load(), x, g.damping));
  g.y.store(damp(g.y.load(), y, g.damping));
  g.z.store(damp(g.z.load(), z, g.damping));
}

void qmoAccelerometerSetOrientation(uint32_t orientation) noexcept { G().interfaceOrientation.store(orientation); }

}  // extern "C"
