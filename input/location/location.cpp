// The location extension's table and entries: the records of the last fix, the
// update event, start and stop on the UI thread.
#include "input/location/location.h"

#include <pthread.h>

#include <cstring>
#include <iterator>

#include "core/config/config.h"
#include "core/edk/edk.h"
#include "core/ext/ext.h"
#include "core/thread/thread_platform.h"
#include "input/location/location_platform.h"

namespace {

// Guards the two records and the have-fix flag between the UI thread's fixes and the
// program's reads.
pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;

using Lock = quillon::thread::MutexLock<gLock>;

void fail(int32_t code) noexcept { qmoEdkErrorSet(quillon::location::id(), code, 1); }

// The controller pointer travels back as a 64-bit integer because qmoEdkThreadRunOnOS passes
// arguments and results in that form; qmoLocationInit casts it back, and destroyOnUI does the same
// in the other direction.
uint64_t initOnUI(uint64_t highAccuracy) noexcept {
  return reinterpret_cast<uint64_t>(qmoLocationCreateController_platform(int32_t(highAccuracy)));
}

uint64_t destroyOnUI(uint64_t controller) noexcept {
  qmoLocationDestroyController_platform(reinterpret_cast<void*>(controller));
  return 0;
}

// Runs on the UI thread through qmoLocationStart. Starting twice succeeds without touching the
// platform again, and `started` is set after the platform has agreed, so a refusal leaves the
// extension stopped.
uint64_t startOnUI() noexcept {
  qmoLocationGlobals* g = quillon::location::globals();
  if (g == nullptr) return QMO_FAILURE;
  if (g->started) return QMO_SUCCESS;
  if (qmoLocationStart_platform(g->controller) != QMO_SUCCESS) {
    fail(QMO_LOCATION_ERR_NOT_AUTHORISED);
    return QMO_FAILURE;
  }
  g->started = 1;
  return QMO_SUCCESS;
}

// Stopping when not started is a failure, unlike a repeated start. The last fix and its flag are
// left as they are.
uint64_t stopOnUI() noexcept {
  qmoLocationGlobals* g = quillon::location::globals();
  if (g == nullptr || !g->started) return QMO_FAILURE;
  qmoLocationStop_platform(g->controller);
  g->started = 0;
  return QMO_SUCCESS;
}

qmoResult qmoLocationInit() noexcept {
  // The state lives with the first name: fetched by its second, the first starts too.
  if (quillon::location::globals() == nullptr && qmoExtGetHash(quillon::location::id(), nullptr, 0) != QMO_SUCCESS)
    return QMO_FAILURE;
  qmoLocationGlobals* g = quillon::location::globals();
  if (g == nullptr) return QMO_FAILURE;
  // Both registered names use this function, so it can run twice on the same globals; the second
  // run finds the controller and must not make another.
  if (g->controller != nullptr) return QMO_SUCCESS;
  const uint64_t high = qmoConfigGet("LocUseHighPositionAccuracy", 0) != 0 ? 1 : 0;
  // Location manager work belongs on the UI thread. The lock is taken after this call returns:
  // deliverFix takes the same lock on that thread, so waiting here with it held could deadlock.
  void* controller = reinterpret_cast<void*>(qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&initOnUI), 1, high));
  if (controller == nullptr) return QMO_FAILURE;
  Lock lock;
  g->controller = controller;
  // deliverFix fills in just speed and course, so these four keep -1.0 in each course record
  // handed out.
  g->course.unused1 = g->course.unused2 = g->course.unused3 = g->course.unused4 = -1.0;
  return QMO_SUCCESS;
}

// Safe to repeat, which the two names need: the controller field is cleared before the object is
// destroyed, so a second call returns early and no later call can pick up the dying pointer.
void qmoLocationTerminate() noexcept {
  qmoLocationGlobals* g = quillon::location::globals();
  if (g == nullptr || g->controller == nullptr) return;
  void* controller = g->controller;
  g->controller = nullptr;
  g->started = 0;
  qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&destroyOnUI), 1, reinterpret_cast<uint64_t>(controller));
}

template <class F>
void* entry(F* f) noexcept {
  return reinterpret_cast<void*>(f);
}

// Order is the interface: callers reach these functions by slot number, qmoLocationRegister at 0
// to qmoLocationGetCourse at 9. Moving an entry changes what existing programs call.
void* const kTable[] = {
    entry(qmoLocationRegister), entry(qmoLocationUnRegister), entry(qmoLocationGetErrorString),
    entry(qmoLocationGetError), entry(qmoLocationStart),      entry(qmoLocationStop),
    entry(qmoLocationGet),      entry(qmoLocationGetInt),     entry(qmoLocationGetGPSData),
    entry(qmoLocationGetCourse),
};
constexpr uint32_t kFlags[std::size(kTable)] = {};
static_assert(std::size(kTable) == 10);

}  // namespace

namespace quillon::location {

uint32_t id() noexcept { return QMO_LOCATION_EXT_HASH; }

qmoLocationGlobals* globals() noexcept { return qmoEdkGlobals<qmoLocationGlobals>(id()); }

// Called on the UI thread for each fix. The lock covers both records so a reader can't see half of
// a fix, and it is released before the event is queued. The event carries no data; the program
// fetches the fix with the getters.
void deliverFix(const qmoLocation& location, double speed, double course) noexcept {
  qmoLocationGlobals* g = globals();
  if (g == nullptr) return;
  {
    Lock lock;
    g->location = location;
    g->haveFix = 1;
    g->course.speed = speed;
    g->course.course = course;
  }
  qmoEdkCallbacksEnqueue(id(), QMO_LOCATION_CALLBACK_UPDATE, nullptr, 0, nullptr, 0, nullptr, nullptr);
}

// Only withdraws the fix: the old records stay in place but the getters refuse them until the next
// deliverFix. No event is queued.
void deliverFailure() noexcept {
  qmoLocationGlobals* g = globals();
  if (g == nullptr) return;
  Lock lock;
  g->haveFix = 0;
}

}  // namespace quillon::location

extern "C" {

// Registers the same table and callbacks under both names, with an 800-byte globals block that
// qmoLocationGlobals must fit.
void qmoLocationRegisterExt() noexcept {
  qmoEdkRegister(QMO_LOCATION_EXT_NAME, kTable, int32_t(sizeof kTable), kFlags,
                 qmoLocationInit, qmoLocationTerminate, 800);
  qmoEdkRegister(QMO_LOCATION_EXT_OTHER_NAME, kTable, int32_t(sizeof kTable), kFlags,
                 qmoLocationInit, qmoLocationTerminate, 800);
}

qmoResult qmoLocationRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept {
  return qmoEdkCallbacksRegister(quillon::location::id(), 1, callbackId, fn, userData, 0);
}

qmoResult qmoLocationUnRegister(int32_t callbackId, qmoCallback fn) noexcept {
  return qmoEdkCallbacksUnRegister(quillon::location::id(), 1, callbackId, fn, nullptr);
}

// There is no text for errors, so callers get null and have to rely on the code from
// qmoLocationGetError.
const char* qmoLocationGetErrorString() noexcept { return nullptr; }
int32_t qmoLocationGetError() noexcept { return qmoEdkErrorGet(quillon::location::id()); }

// Hands the work to the UI thread and returns its result, so the authorisation error is already
// recorded when this returns QMO_FAILURE.
qmoResult qmoLocationStart() noexcept {
  return qmoResult(qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&startOnUI), 0));
}

qmoResult qmoLocationStop() noexcept { return qmoResult(qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&stopOnUI), 0)); }

qmoResult qmoLocationGet(qmoLocation* location) noexcept {
  qmoLocationGlobals* g = quillon::location::globals();
  if (g == nullptr || !g->started) return QMO_FAILURE;
  if (location == nullptr) {
    fail(QMO_LOCATION_ERR_PARAM);
    return QMO_FAILURE;
  }
  // Cleared before the fix is looked for, so a started extension with no fix yet fails with a
  // zeroed record. The earlier failures leave the caller's record untouched.
  std::memset(location, 0, sizeof *location);
  Lock lock;
  if (!g->haveFix) return QMO_FAILURE;
  *location = g->location;
  return QMO_SUCCESS;
}

// Property 1 tells whether updates are started and 2 whether a fix is held. Both answer 0 when the
// globals do not exist; an unknown property records an error and gives -1.
int32_t qmoLocationGetInt(int32_t property) noexcept {
  qmoLocationGlobals* g = quillon::location::globals();
  switch (property) {
    case 0: return QMO_LOCATION_PROPERTY_COUNT_ANSWER;
    case 1: return g != nullptr && g->started ? 1 : 0;
    case 2: {
      if (g == nullptr) return 0;
      Lock lock;
      return g->haveFix ? 1 : 0;
    }
    default: fail(QMO_LOCATION_ERR_PARAM); return -1;
  }
}

// Never succeeds: null is reported as a bad parameter and a real pointer as unsupported, and the
// record is not written.
qmoResult qmoLocationGetGPSData(void* record) noexcept {
  fail(record == nullptr ? QMO_LOCATION_ERR_PARAM : QMO_LOCATION_ERR_UNSUPPORTED);
  return QMO_FAILURE;
}

// Does not look at `started`, unlike qmoLocationGet, so the last course can still be read after a
// stop. On failure the caller's record is unchanged.
qmoResult qmoLocationGetCourse(qmoLocationCourse* course) noexcept {
  qmoLocationGlobals* g = quillon::location::globals();
  if (course == nullptr) {
    fail(QMO_LOCATION_ERR_PARAM);
    return QMO_FAILURE;
  }
  if (g == nullptr) return QMO_FAILURE;
  Lock lock;
  if (!g->haveFix) return QMO_FAILURE;
  *course = g->course;
  return QMO_SUCCESS;
}

}  // extern "C"
