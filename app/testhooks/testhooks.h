// "qmoTest": hooks into the runtime's internals for a test program running as the
// hosted program (callbacks, run-on-OS, simulated suspend and resume, screenshots).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/thread/thread.h"
#include "base/types/types.h"
#include "quillon/testhooks_numbers.h"

namespace quillon::platform {
struct ScreenFrame;
}

inline constexpr int32_t QMO_TEST_TABLE_ENTRIES = 35;
// User data, system data and expected result of the internal-callback check.
inline constexpr uint32_t QMO_TEST_MARKER = 0x2F1E3D4Cu;

extern "C" {

void qmoTestRegisterExt() noexcept;
qmoResult qmoTestInit() noexcept;
void qmoTestTerminate() noexcept;

// The entries of the table, in slot order where they are the extension's own.
qmoResult qmoTestRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept;
qmoResult qmoTestUnRegister(int32_t callbackId, qmoCallback fn) noexcept;
const char* qmoTestGetErrorString() noexcept;
int32_t qmoTestGetError() noexcept;
int32_t qmoExtTestGetAndroidTargetAPILevel() noexcept;
int32_t qmoExtTestStackSwitch(void* function, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f,
                              int32_t g) noexcept;
qmoResult qmoExtTestDoCallback() noexcept;
int32_t qmoExtTestSimulateSuspendResume() noexcept;
int32_t qmoExtTestSimulateMultipleSuspendResume() noexcept;
int32_t qmoExtTestQueryMultipleSuspendResumeFinished() noexcept;
uint64_t qmoExtTestRunOnOSThread(void* function, int32_t async, uint64_t p1, uint64_t p2) noexcept;
int32_t qmoExtTestDoOSWait(qmoThreadHandle semaphore, int32_t ms) noexcept;
void qmoExtTestPostRotate() noexcept;
int32_t qmoTestOSThreadCallback() noexcept;
qmoTestScreenShot* qmoExtTestTakeScreenShot_wrap() noexcept;
int32_t qmoExtTestReleaseScreenShot_wrap(qmoTestScreenShot* shot) noexcept;
void qmoTestLock() noexcept;
void qmoTestNoLock() noexcept;
qmoResult qmoTestCompletionFunctionCall(void* instance, uint32_t* counter) noexcept;
int32_t qmoExtTestRunOnOSThread_Direct_wrap(const char* text) noexcept;

// UI thread.
qmoTestScreenShot* qmoExtTestTakeScreenShot() noexcept;
int32_t qmoExtTestReleaseScreenShot(qmoTestScreenShot* shot) noexcept;
int32_t qmoExtTestRunOnOSThread_Direct(const char* text) noexcept;

}  // extern "C"

// The function table and its flag words, as registered.
void* const* qmoTestTable() noexcept;
const uint32_t* qmoTestFlags() noexcept;

// A frame of the screen as a screenshot of width x height points, sampling the
// nearest pixel; null when the size is not positive or memory runs out.
qmoTestScreenShot* qmoTestScreenShotFromFrame(const quillon::platform::ScreenFrame& frame, int32_t width,
                                              int32_t height) noexcept;
