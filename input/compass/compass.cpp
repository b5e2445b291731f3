// The compass extension's table and entries, and the heading turned into the user's
// orientation.
#include "input/compass/compass.h"

#include <pthread.h>

#include <cmath>
#include <iterator>

#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/edk/edk.h"
#include "core/ext/ext.h"
#include "core/thread/thread_platform.h"
#include "input/accelerometer/accelerometer.h"
#include "input/compass/compass_platform.h"
#include "input/location/location.h"

namespace {

constexpr int32_t kNoHeading = -1;

// Guards the reading between the UI thread's headings and the program's reads.
pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;

using Lock = quillon::thread::MutexLock<gLock>;

uint32_t id() noexcept { return QMO_COMPASS_EXT_HASH; }

qmoCompassGlobals* globals() noexcept { return qmoEdkGlobals<qmoCompassGlobals>(id()); }

void* locationController() noexcept {
  qmoLocationGlobals* g = quillon::location::globals();
  return g != nullptr ? g->controller : nullptr;
}

// Whole degrees or axis values, truncated toward zero; values beyond 32 bits saturate.
int32_t whole(double v) noexcept { return NyTruncate<int32_t>(v); }

qmoResult qmoCompassInit() noexcept {
  // The state lives with the first name: fetched by its second, the first starts too.
  if (globals() == nullptr && qmoExtGetHash(id(), nullptr, 0) != QMO_SUCCESS) return QMO_FAILURE;
  qmoCompassGlobals* g = globals();
  if (g == nullptr) return QMO_FAILURE;
  // The compass uses the location extension's manager: fetching it starts it.
  if (qmoExtGetHash(quillon::location::id(), nullptr, 0) != QMO_SUCCESS) return QMO_FAILURE;
  if (!qmoCompassIsAvailable_platform()) return QMO_FAILURE;
  const int32_t rotation = qmoConfigGet("AccelRot", 0);
  Lock lock;
  g->rotation = rotation;
  g->reading.heading = kNoHeading;
  return QMO_SUCCESS;
}

void qmoCompassTerminate() noexcept {
  qmoCompassGlobals* g = globals();
  if (g == nullptr) return;
  if (g->started) qmoCompassStop_platform(locationController());
  Lock lock;
  g->started = 0;
}

template <class F>
void* entry(F* f) noexcept {
  return reinterpret_cast<void*>(f);
}

void* const kTable[] = {entry(qmoCompassStart), entry(qmoCompassStop), entry(qmoCompassGet),
                        entry(qmoCompassGetHeading)};
constexpr uint32_t kFlags[std::size(kTable)] = {};

}  // namespace

namespace quillon::compass {

void deliverHeading(double x, double y, double z, double magneticHeading) noexcept {
  qmoCompassGlobals* g = globals();
  // A negative heading is the platform's "no valid heading".
  if (g == nullptr || std::isnan(magneticHeading) || magneticHeading < 0.0) return;
  qmoCompassHeading r{whole(x), whole(y), whole(z), 0};
  Lock lock;
  const int32_t o = quillon::accelerometer::quarterTurns(g->rotation);
  quillon::accelerometer::turn(o, r.x, r.y);
  const int64_t heading = int64_t(whole(magneticHeading)) + 90 * int64_t(o);
  r.heading = int32_t(((heading % 360) + 360) % 360);
  g->reading = r;
}

}  // namespace quillon::compass

extern "C" {

void qmoCompassRegisterExt() noexcept {
  qmoEdkRegister(QMO_COMPASS_EXT_NAME, kTable, int32_t(sizeof kTable), kFlags,
                 qmoCompassInit, qmoCompassTerminate, 24);
  qmoEdkRegister(QMO_COMPASS_EXT_OTHER_NAME, kTable, int32_t(sizeof kTable), kFlags,
                 qmoCompassInit, qmoCompassTerminate, 24);
}

qmoResult qmoCompassStart() noexcept {
  qmoCompassGlobals* g = globals();
  if (g == nullptr) return QMO_FAILURE;
  const qmoResult result = qmoCompassStart_platform(locationController());
  if (result == QMO_SUCCESS) {
    Lock lock;
    g->started = 1;
    g->reading.heading = kNoHeading;
  }
  return result;
}

void qmoCompassStop() noexcept {
  qmoCompassGlobals* g = globals();
  if (g == nullptr) return;
  qmoCompassStop_platform(locationController());
  Lock lock;
  g->started = 0;
}

int32_t qmoCompassGet() noexcept {
  qmoCompassGlobals* g = globals();
  if (g == nullptr) return kNoHeading;
  Lock lock;
  return g->started ? g->reading.heading : kNoHeading;
}

qmoResult qmoCompassGetHeading(qmoCompassHeading* heading) noexcept {
  qmoCompassGlobals* g = globals();
  if (g == nullptr || heading == nullptr) return QMO_FAILURE;
  Lock lock;
  if (!g->started || g->reading.heading < 0) return QMO_FAILURE;
  *heading = g->reading;
  return QMO_SUCCESS;
}

}  // extern "C"
