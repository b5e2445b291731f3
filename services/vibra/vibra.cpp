// The vibration module's entries: its properties, a vibration and its stop.
#include "services/vibra/vibra.h"

#include <cstring>

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "services/vibra/vibra_platform.h"

// Holds the vibration settings and decides whether a request reaches the platform. Init sets the
// defaults, the property calls change or read them, and a vibration is played only if the module
// runs, vibration is enabled and the level is high enough. The settings are atomics, each loaded
// or stored on its own, so a change to both is not seen as one step.
qmoVibraGlobals g_qmoVibraGlobals;

namespace {

bool started() noexcept { return qmoDeviceIsInitialised(QMO_MODULE_VIBRA) != 0; }
void setError(int32_t code) noexcept { qmoErrorSet_internal(QMO_DEVICE_VIBRA, code, 1); }

}  // namespace

extern "C" {

qmoResult qmoVibraInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_VIBRA, &g_qmoVibraGlobals, sizeof g_qmoVibraGlobals);
  // The defaults are stored after qmoInitGlobals has handled the struct, so they stand whatever it
  // leaves there. A minimum of 0 lets each level through.
  g_qmoVibraGlobals.enabled.store(1);
  g_qmoVibraGlobals.minimumLevel.store(0);
  return QMO_SUCCESS;
}

void qmoVibraTerminate() noexcept { qmoFreeGlobals(QMO_GLOBALS_VIBRA, &g_qmoVibraGlobals, sizeof g_qmoVibraGlobals); }

int32_t qmoVibraGetError() noexcept { return qmoErrorGet(QMO_DEVICE_VIBRA); }
const char* qmoVibraGetErrorString() noexcept { return ""; }

// Only availability depends on the module running, and it then answers 0 without an error; the
// other two are read as they stand.
int32_t qmoVibraGetInt(int32_t property) noexcept {
  switch (property) {
    case QMO_VIBRA_AVAILABLE: {
      if (!started()) return 0;
      const char* machine = qmoDeviceGetString(2);
      // Compares just the first six characters: "iPhone7,2" gives 1, "iPad4,1" gives 0.
      return machine != nullptr && std::strncmp(machine, "iPhone", 6) == 0 ? 1 : 0;
    }
    case QMO_VIBRA_ENABLED: return g_qmoVibraGlobals.enabled.load();
    case QMO_VIBRA_MIN_LEVEL: return int32_t(g_qmoVibraGlobals.minimumLevel.load());
    default: setError(QMO_ERR_PARAM); return -1;
  }
}

qmoResult qmoVibraSetInt(int32_t property, int32_t value) noexcept {
  // Tested before the running check, so an out-of-range property reports QMO_ERR_PARAM even when
  // the module is stopped.
  if (property > QMO_VIBRA_MIN_LEVEL || property < 0) {
    setError(QMO_ERR_PARAM);
    return QMO_FAILURE;
  }
  if (!started()) {
    setError(QMO_ERR_NOT_INITIALISED);
    return QMO_FAILURE;
  }
  switch (property) {
    case QMO_VIBRA_ENABLED: g_qmoVibraGlobals.enabled.store(value != 0 ? 1 : 0); return QMO_SUCCESS;
    // A negative value wraps: -1 becomes 4294967295, above the highest level of 255, so all
    // vibrations are refused until it is changed. It reads back as -1.
    case QMO_VIBRA_MIN_LEVEL: g_qmoVibraGlobals.minimumLevel.store(uint32_t(value)); return QMO_SUCCESS;
    default: setError(QMO_ERR_PARAM); return QMO_FAILURE;
  }
}

qmoResult qmoVibraVibrate(uint8_t level, uint32_t) noexcept {
  if (!started()) {
    setError(QMO_ERR_NOT_INITIALISED);
    return QMO_FAILURE;
  }
  // The minimum itself is allowed: with 10 set, level 9 is refused and level 10 plays.
  if (level < g_qmoVibraGlobals.minimumLevel.load() || g_qmoVibraGlobals.enabled.load() == 0) {
    setError(QMO_VIBRA_ERR_REFUSED);
    return QMO_FAILURE;
  }
  qmoVibraVibrate_platform();
  return QMO_SUCCESS;
}

// Makes no platform call, so a vibration already started is not cut short.
void qmoVibraStop() noexcept {
  if (!started()) setError(QMO_ERR_NOT_INITIALISED);
}

}  // extern "C"
