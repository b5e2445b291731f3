// "qmoTest": the function table, its registration and the hooks that run on the
// calling application thread.
#include "app/testhooks/testhooks.h"

#include <atomic>
#include <cstring>
#include <iterator>

#include "app/shell/shell.h"
#include "app/testhooks/testhooks_platform.h"
#include "base/ny/ny.h"
#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/edk/edk.h"
#include "core/memory/memory.h"
#include "core/stackswitch/stackswitch.h"
#include "core/thread/thread.h"
#include "core/timer/timer.h"

namespace {

constexpr int32_t kCallbackIds = 2;
constexpr int32_t kAppEventIds = 114;
constexpr int32_t kInternalCallbackId = 100;
// Longest wait for the callback flag in qmoTestOSThreadCallback, in milliseconds.
constexpr uint64_t kGiveUpMs = 1000;

// Written on the UI thread, read by the caller without a lock.
std::atomic<uint8_t> gCallbackFired{0};

// The hash is computed on the first call and kept; initialising a local static is thread-safe in
// C++.
uint32_t extId() noexcept {
  static const uint32_t hash = qmoNameHash(QMO_TEST_EXT_NAME);
  return hash;
}

void* asWord(uint32_t value) noexcept { return reinterpret_cast<void*>(uintptr_t(value)); }

// Returns the marker only on a thread without a runtime thread record, as the UI thread is. On an
// application thread it answers 0, so the check in qmoTestOSThreadCallback fails. The marker is
// below 0x80000000 and so stays the same value as an int32_t.
int32_t onInternalEvent(void* /*systemData*/, void* userData) {
  gCallbackFired.store(1, std::memory_order_release);
  return qmoThreadGetCurrent_internal() == nullptr ? int32_t(reinterpret_cast<uintptr_t>(userData)) : 0;
}

// UI thread: registers the internal callback and delivers one event to it at once.
uint64_t registerAndNotify() noexcept {
  qmoEdkCallbacksRegisterInternal(QMO_DEVICE_APP_EVENTS, kAppEventIds, kInternalCallbackId, onInternalEvent,
                                  asWord(QMO_TEST_MARKER), 0);
  int32_t result = 0;
  // A failed delivery gives -1, which cannot equal the marker.
  if (qmoCallbacksNotifyNow(QMO_DEVICE_APP_EVENTS, kInternalCallbackId, asWord(QMO_TEST_MARKER), &result) !=
      QMO_SUCCESS)
    return uint64_t(int64_t(-1));
  // Going through uint32_t keeps the upper half of the word zero instead of spreading the sign
  // bit.
  return uint64_t(uint32_t(result));
}

uint64_t unregisterInternal() noexcept {
  return qmoEdkCallbacksUnRegister(QMO_DEVICE_APP_EVENTS, kAppEventIds, kInternalCallbackId, onInternalEvent,
                                   nullptr);
}

// A program's function handed to RunOnOSThread runs as a call that a qmoDeviceExit
// inside it ends: the function alone ends (answering 0), the UI thread goes on, and the
// program leaves at its next runtime call.
struct ProgramCall {
  uint64_t function, p1, p2, result;
};

#if defined(__clang__)
// The program's function is called through a type chosen here, not its declared one, which clang's
// function-type sanitizer would report.
__attribute__((no_sanitize("function")))
#endif
void callProgram(void* context) noexcept {
  ProgramCall& call = *static_cast<ProgramCall*>(context);
  call.result = reinterpret_cast<uint64_t (*)(uint64_t, uint64_t)>(uintptr_t(call.function))(call.p1, call.p2);
}

// result starts at 0 and is written only once the function returns, which is how an ended call
// answers 0.
uint64_t runProgramFunction(uint64_t function, uint64_t p1, uint64_t p2) noexcept {
  ProgramCall call{function, p1, p2, 0};
  qmoStackSwitchRunEndable("a function run on the UI thread (RunOnOSThread)", callProgram, &call);
  return call.result;
}

// The counter is the program's plain uint32_t, so atomic_ref makes the increment atomic without
// changing its type. It must be suitably aligned and still exist when the completion runs.
void countCompletion(uint32_t /*device*/, int32_t /*callbackId*/, void* /*systemData*/, void* /*instance*/,
                     int32_t /*zero*/, void* counter) noexcept {
  if (counter != nullptr) std::atomic_ref<uint32_t>(*static_cast<uint32_t*>(counter)).fetch_add(1);
}

// Follows the 0-for-success style: 0 when the text matches, 1 when it differs or is null.
uint64_t checkText(const char* text) noexcept {
  return text != nullptr && std::strcmp(text, QMO_TEST_NESTED_TEXT) == 0 ? 0 : 1;
}

uint64_t callWithText(uint64_t (*check)(const char*), const char* text) noexcept { return check(text); }

template <class F>
void* entry(F* f) noexcept {
  return reinterpret_cast<void*>(f);
}

// A slot's position is its identity for the program, so entries must not be reordered. A new one
// also needs a flag word at the same index, and new values for QMO_TEST_TABLE_ENTRIES and the byte
// size asserted below.
void* const kTable[] = {
    entry(qmoTestRegister),
    entry(qmoTestUnRegister),
    entry(qmoTestGetErrorString),
    entry(qmoTestGetError),
    entry(qmoConfigSetString),
    entry(qmoCallbacksEnqueueEvent),
    entry(qmoCallbacksNotifyEvent),
    entry(qmoMemoryProtect),
    entry(qmoConfigReadFile),
    entry(qmoCallbacksDispatch),
    entry(qmoCallbacksRegister),
    entry(qmoCallbacksUnRegister),
    entry(qmoCallbacksRegisterSpecific),
    entry(qmoExtTestGetAndroidTargetAPILevel),
    entry(qmoExtTestStackSwitch),
    entry(qmoExtTestDoCallback),
    entry(qmoExtTestSimulateSuspendResume),
    entry(qmoExtTestSimulateMultipleSuspendResume),
    entry(qmoExtTestQueryMultipleSuspendResumeFinished),
    entry(qmoExtTestRunOnOSThread),
    entry(qmoExtTestDoOSWait),
    entry(qmoExtTestPostRotate),
    entry(qmoTestOSThreadCallback),
    entry(qmoExtTestTakeScreenShot_wrap),
    entry(qmoExtTestReleaseScreenShot_wrap),
    entry(qmoTestLock),
    entry(qmoTestNoLock),
    entry(qmoTestCompletionFunctionCall),
    entry(qmoDebugBacktrace),
    entry(qmoDebugBacktraceSymbols),
    entry(qmoDebugBacktraceSymbolsFree),
    entry(qmoDebugSignalAction),
    entry(qmoDebugSignalStack),
    entry(qmoExtTestSetBacktraceCallback),
    entry(qmoExtTestRunOnOSThread_Direct_wrap),
};
// Parallel to kTable. The two QMO_EXT_FLAG_NO_LOCK words stand at index 19,
// qmoExtTestRunOnOSThread, and index 26, qmoTestNoLock.
constexpr uint32_t kFlags[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, QMO_EXT_FLAG_NO_LOCK, 0, 0, 0, 0, 0, 0, QMO_EXT_FLAG_NO_LOCK,
                               0, 0, 0, 0, 0, 0, 0, 0};
static_assert(std::size(kTable) == QMO_TEST_TABLE_ENTRIES && std::size(kFlags) == QMO_TEST_TABLE_ENTRIES);
// 35 pointers of 8 bytes each.
static_assert(sizeof kTable == 280);

}  // namespace

void* const* qmoTestTable() noexcept { return kTable; }
const uint32_t* qmoTestFlags() noexcept { return kFlags; }

extern "C" {

void qmoTestRegisterExt() noexcept {
  qmoEdkRegister(QMO_TEST_EXT_NAME, kTable, int32_t(sizeof kTable), kFlags, qmoTestInit, qmoTestTerminate, 0);
}

qmoResult qmoTestInit() noexcept { return QMO_SUCCESS; }
void qmoTestTerminate() noexcept {}

qmoResult qmoTestRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept {
  return qmoEdkCallbacksRegister(extId(), kCallbackIds, callbackId, fn, userData, 0);
}

qmoResult qmoTestUnRegister(int32_t callbackId, qmoCallback fn) noexcept {
  return qmoEdkCallbacksUnRegister(extId(), kCallbackIds, callbackId, fn, nullptr);
}

const char* qmoTestGetErrorString() noexcept { return nullptr; }
int32_t qmoTestGetError() noexcept { return qmoEdkErrorGet(extId()); }
int32_t qmoExtTestGetAndroidTargetAPILevel() noexcept { return 0; }

// Checks that the arguments arrived intact before calling the function: b to g must count up from
// a, so a = 1 needs 2, 3, 4, 5, 6, 7. A null function gives -2 and a broken sequence -3. Only a to
// d are passed on; the function's result comes back cut to 32 bits.
int32_t qmoExtTestStackSwitch(void* function, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f,
                              int32_t g) noexcept {
  if (function == nullptr) return -2;
  // Held in 64 bits so that a + 1 cannot overflow; with a at the int32_t maximum no b can match
  // and the answer is -3.
  const int64_t base = a;
  const int32_t rest[] = {b, c, d, e, f, g};
  for (int64_t i = 0; i < 6; ++i)
    if (rest[i] != base + 1 + i) return -3;
  // Sign-extends, so -1 is passed as a word with all 64 bits set.
  auto word = [](int32_t v) { return uint64_t(int64_t(v)); };
  return int32_t(qmoCallbacksInvoke(function, word(a), word(b), word(c), word(d), 0));
}

qmoResult qmoExtTestDoCallback() noexcept {
  qmoEvent event(extId(), QMO_TEST_CALLBACK_DO);
  return qmoCallbacksEnqueueEvent(&event);
}

// The 1 says only that the request was made; the functor itself runs later on the UI thread.
int32_t qmoExtTestSimulateSuspendResume() noexcept {
  qmoTestPostSuspendResume_platform();
  return 1;
}

int32_t qmoExtTestSimulateMultipleSuspendResume() noexcept { return 0; }
int32_t qmoExtTestQueryMultipleSuspendResumeFinished() noexcept { return 0; }

// The program's function is not handed over directly but as the first of three words for
// runProgramFunction, which calls it with p1 and p2. An asynchronous call answers 0 at once and
// the function's own result is dropped.
uint64_t qmoExtTestRunOnOSThread(void* function, int32_t async, uint64_t p1, uint64_t p2) noexcept {
  // No function: the service's own refusal.
  void* const run = function != nullptr ? reinterpret_cast<void*>(&runProgramFunction) : nullptr;
  const uint64_t word = uint64_t(reinterpret_cast<uintptr_t>(function));
  if (async != 0) {
    qmoThreadRunOnOSAsync(run, 3, word, p1, p2);
    return 0;
  }
  return qmoThreadRunOnOS(run, 3, word, p1, p2);
}

int32_t qmoExtTestDoOSWait(qmoThreadHandle semaphore, int32_t ms) noexcept {
  // Both values are stored before the functor is posted, so it finds them when it runs. There is
  // one pair for the process: a second call made before then replaces the first one's values.
  g_OSWaitTestSem.store(semaphore, std::memory_order_release);
  g_OSWaitTestDuration.store(ms, std::memory_order_release);
  qmoTestPostWaitFunctor_platform();
  return 1;
}

void qmoExtTestPostRotate() noexcept {}

// Clears the flag, has the UI thread register the callback and notify it, then yields in 10 ms
// steps until the flag is set, a quit is requested or kGiveUpMs has passed. The verdict rests on
// the returned marker, not on how the wait ended.
int32_t qmoTestOSThreadCallback() noexcept {
  gCallbackFired.store(0, std::memory_order_release);
  const auto result = int32_t(qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&registerAndNotify), 0));
  const uint64_t start = qmoTimerGetMs();
  while (gCallbackFired.load(std::memory_order_acquire) == 0 && qmoDeviceCheckQuitRequest() == 0 &&
         qmoTimerGetMs() - start <= kGiveUpMs)
    qmoDeviceYield(10);
  // Reached however the loop ends, so the internal callback does not stay registered after the
  // check.
  qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&unregisterInternal), 0);
  return uint32_t(result) == QMO_TEST_MARKER ? 1 : 0;
}

// The pointer travels back in the 64-bit result word. The caller holds the screenshot until it
// passes it to qmoExtTestReleaseScreenShot_wrap.
qmoTestScreenShot* qmoExtTestTakeScreenShot_wrap() noexcept {
  return reinterpret_cast<qmoTestScreenShot*>(
      uintptr_t(qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&qmoExtTestTakeScreenShot), 0)));
}

int32_t qmoExtTestReleaseScreenShot_wrap(qmoTestScreenShot* shot) noexcept {
  qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&qmoExtTestReleaseScreenShot), 1,
                      uint64_t(reinterpret_cast<uintptr_t>(shot)));
  return 0;
}

void qmoTestLock() noexcept {}
void qmoTestNoLock() noexcept {}

// Returns once the event is queued; the count goes up when countCompletion is called for it.
qmoResult qmoTestCompletionFunctionCall(void* instance, uint32_t* counter) noexcept {
  return qmoEdkCallbacksEnqueue(extId(), QMO_TEST_CALLBACK_COMPLETION, nullptr, 0, instance, 0, countCompletion,
                                counter);
}

// First of two hops: this one moves to the UI thread, where qmoExtTestRunOnOSThread_Direct asks
// for the UI thread again. The 0 or 1 of checkText comes back through both.
int32_t qmoExtTestRunOnOSThread_Direct_wrap(const char* text) noexcept {
  return int32_t(qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&qmoExtTestRunOnOSThread_Direct), 1,
                                     uint64_t(reinterpret_cast<uintptr_t>(text))));
}

int32_t qmoExtTestRunOnOSThread_Direct(const char* text) noexcept {
  return int32_t(qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&callWithText), 2,
                                     uint64_t(reinterpret_cast<uintptr_t>(&checkText)),
                                     uint64_t(reinterpret_cast<uintptr_t>(text))));
}

}  // extern "C"
