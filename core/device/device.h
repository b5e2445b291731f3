// The device layer: module start and stop, the device globals and the per-thread
// device block, device properties, architectures, locales and device callbacks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"
#include "quillon/device_numbers.h"

// Module bits of the initialised-modules mask.
enum qmoDeviceModuleBit : uint32_t {
  QMO_MODULE_VIDEO = 1u << 0,
  QMO_MODULE_SOUND = 1u << 1,
  QMO_MODULE_AUDIO = 1u << 2,
  QMO_MODULE_THREADCORE = 1u << 3,
  QMO_MODULE_POINTER = 1u << 4,
  QMO_MODULE_KEYBOARD = 1u << 5,
  QMO_MODULE_SURFACE = 1u << 6,
  QMO_MODULE_VIBRA = 1u << 7,
  QMO_MODULE_TIMER = 1u << 8,
  QMO_MODULE_SECURESTORAGE = 1u << 9,
  QMO_MODULE_DEBUG = 1u << 13,
  QMO_MODULE_FILE = 1u << 14,
  QMO_MODULE_CONFIG = 1u << 16,
  QMO_MODULE_MEMORY = 1u << 17,
  QMO_MODULE_SOCKET = 1u << 18,
  QMO_MODULE_GL = 1u << 19,
  QMO_MODULE_ERROR = 1u << 20,
  QMO_MODULE_COMPRESSION = 1u << 21,
  QMO_MODULE_CALLBACKS = 1u << 24,
  QMO_MODULE_FIBRE = 1u << 25,
  QMO_MODULE_CRYPTO = 1u << 26,
  QMO_MODULE_EXT = 1u << 27,
  QMO_MODULE_PLATFORM = 1u << 28,
  QMO_MODULE_ACCELEROMETER = 1u << 29,
};

// Globals numbers (bits of the module-globals mask).
enum qmoGlobalsNumber : uint32_t {
  QMO_GLOBALS_EXEC = 1,
  QMO_GLOBALS_MEMORY = 2,
  QMO_GLOBALS_CALLBACKS = 3,
  QMO_GLOBALS_DEVICE = 4,
  QMO_GLOBALS_KEYBOARD = 5,
  QMO_GLOBALS_AUDIO = 6,
  QMO_GLOBALS_SURFACE = 9,
  QMO_GLOBALS_GL = 10,
  QMO_GLOBALS_VIBRA = 11,
  QMO_GLOBALS_SOUND = 12,
  QMO_GLOBALS_FILE = 13,
  QMO_GLOBALS_CONFIG = 14,
  QMO_GLOBALS_DEBUG = 15,
  QMO_GLOBALS_SOCKET = 17,
  QMO_GLOBALS_VIDEO = 18,
  QMO_GLOBALS_IPHONE = 19,
  QMO_GLOBALS_TIMER = 20,
  QMO_GLOBALS_COMPRESSION = 21,
  QMO_GLOBALS_FIBRE = 23,
  QMO_GLOBALS_CRYPTO = 24,
  QMO_GLOBALS_EXT = 25,
  QMO_GLOBALS_POINTER = 26,
  QMO_GLOBALS_ACCELEROMETER = 27,
  QMO_GLOBALS_THREADCORE = 30,
  QMO_GLOBALS_NONE = 0xFFFFFFFFu,
};

// Application states (device property 5), the SDK's qmoDeviceAppState.
inline constexpr qmoDeviceAppState QMO_APP_PAUSED = QMO_DEVICE_APP_PAUSED;
inline constexpr qmoDeviceAppState QMO_APP_QUITTING = QMO_DEVICE_APP_QUITTING;
inline constexpr qmoDeviceAppState QMO_APP_RUNNING = QMO_DEVICE_APP_RUNNING;

// Processor architectures: qmoDeviceArchitecture.

// The error slot of threads without a per-thread block. Every device id, 0 included,
// is a legal device: whether the slot holds an error is said by `held` alone.
struct qmoDeviceThreadlessError {
  uint32_t device;
  uint32_t code;
  uint32_t priority;
  uint32_t held;  // 0: empty
};
static_assert(offsetof(qmoDeviceThreadlessError, priority) == 8 && offsetof(qmoDeviceThreadlessError, held) == 12);
static_assert(sizeof(qmoDeviceThreadlessError) == 16);

// The per-thread device block of every application thread (the loader thread included).
struct qmoDeviceTLS {
  void* currentFunction;
  int32_t errorRecording;      // errors are recorded while it is 1 or more
  uint8_t internalCallDepth;   // debug output is dropped while it is non-zero
  qmoErrorSlot errors[QMO_DEVICE_MAX];
  std::atomic<uint8_t> unYield;  // set by other threads to end the yield in progress
  uint8_t yieldUntilEvent;
  uint8_t inMediaCall;  // inside an audio or video call: as inYield for the events raised
  uint8_t suspending;
  uint8_t inSuspend;
  uint8_t inYield;  // an event that only this thread's registrations take is delivered at once
  _qmoThreadSem* wakeSemaphore;
};
static_assert(offsetof(qmoDeviceTLS, errorRecording) == 8);
static_assert(offsetof(qmoDeviceTLS, internalCallDepth) == 12);
static_assert(offsetof(qmoDeviceTLS, errors) == 16);
static_assert(offsetof(qmoDeviceTLS, unYield) == 16 + 8 * QMO_DEVICE_MAX);
static_assert(offsetof(qmoDeviceTLS, inYield) == offsetof(qmoDeviceTLS, unYield) + 5);
static_assert(offsetof(qmoDeviceTLS, wakeSemaphore) == 232);
static_assert(sizeof(qmoDeviceTLS) == 240);

// The device globals block (globals number 4).
struct qmoDeviceGlobals {
  uint64_t lastFastTickMs;
  uint8_t exitValue;
  uint8_t previousExitValue;
  uint8_t handedOnStatus;
  uint64_t lastYieldEndMs;
  qmoDeviceThreadlessError threadlessError;
  qmoThreadTLSKey tlsKey;
  std::atomic<uint8_t> suspendSignalled;
  std::atomic<uint8_t> suspendRequest;
  _qmoThreadSem* suspendAckSemaphore;
  std::atomic<uint32_t> threadsInSuspend;
  _qmoThreadSem* resumeAckSemaphore;
  std::atomic<uint32_t> initialisedModules;
  std::atomic<uint8_t> pauseRequest;
  std::atomic<uint8_t> quitRequested;
  std::atomic<uint32_t> appState;
  std::atomic<uint8_t> appRunning;
  int32_t archOverride;
  int32_t fpuOverride;
  uint8_t imageVersionMajor;
  uint8_t imageVersionMinor;
  int32_t imageArchitecture;
  uint8_t imageFpu;
  int32_t keyboardLayout[2];
  int32_t networkOnlineCount;
  char platformString[64];  // the answer of the last string property of the platform half
  char tmpPath[256];        // the folder bound to "tmp://"
};
static_assert(offsetof(qmoDeviceGlobals, exitValue) == 8);
static_assert(offsetof(qmoDeviceGlobals, lastYieldEndMs) == 16);
static_assert(offsetof(qmoDeviceGlobals, threadlessError) == 24);
static_assert(offsetof(qmoDeviceGlobals, tlsKey) == 40);
static_assert(offsetof(qmoDeviceGlobals, suspendSignalled) == 48);
static_assert(offsetof(qmoDeviceGlobals, suspendAckSemaphore) == 56);
static_assert(offsetof(qmoDeviceGlobals, threadsInSuspend) == 64);
static_assert(offsetof(qmoDeviceGlobals, resumeAckSemaphore) == 72);
static_assert(offsetof(qmoDeviceGlobals, initialisedModules) == 80);
static_assert(offsetof(qmoDeviceGlobals, appState) == 88);
static_assert(offsetof(qmoDeviceGlobals, archOverride) == 96);
static_assert(offsetof(qmoDeviceGlobals, imageVersionMajor) == 104);
static_assert(offsetof(qmoDeviceGlobals, imageArchitecture) == 108);
static_assert(offsetof(qmoDeviceGlobals, keyboardLayout) == 116);
static_assert(offsetof(qmoDeviceGlobals, platformString) == 128);
static_assert(offsetof(qmoDeviceGlobals, tmpPath) == 192);
static_assert(sizeof(qmoDeviceGlobals) == 448);

extern qmoDeviceGlobals g_qmoDeviceGlobals;

// One entry of the module table, in start order.
struct qmoDeviceModule {
  const char* name;
  uint32_t bit;
  uint32_t globalsNumber;
  const char* disableKey;
  bool failsStart;  // the first twelve: a failing Init fails the whole start
  qmoResult (*init)() noexcept;
  void (*terminate)() noexcept;
};

extern "C" {

qmoResult qmoDeviceInit(uint32_t mask) noexcept;
void qmoDeviceTerminate(uint32_t mask) noexcept;
bool qmoDeviceIsInitialised(uint32_t mask) noexcept;
void qmoDeviceReadConfig() noexcept;

qmoResult qmoDeviceInitTLS() noexcept;
void qmoDeviceTermTLS() noexcept;

int32_t qmoDeviceGetInt(int32_t property) noexcept;
qmoResult qmoDeviceSetInt(int32_t property, int32_t value) noexcept;
const char* qmoDeviceGetString(int32_t property) noexcept;
int32_t qmoDeviceGetError() noexcept;
const char* qmoDeviceGetErrorString() noexcept;
bool qmoDeviceAppIsRunning() noexcept;

qmoResult qmoDeviceRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept;
qmoResult qmoDeviceUnRegister(int32_t callbackId, qmoCallback fn) noexcept;

// The device loop, on application threads holding the global lock. A yield of
// 0x7FFFFFFF ms lasts until an un-yield; 0 or less does not wait.
uint64_t qmoDeviceYield(int32_t ms) noexcept;
void qmoDeviceYieldUntilEvent(uint32_t ms) noexcept;
void qmoDeviceUnYield() noexcept;
void qmoDeviceYield_internal(int32_t ms, uint64_t start) noexcept;
uint64_t qmoDeviceSleep(uint32_t ms) noexcept;
// Any thread: wakes the thread (null: only those waiting for any event).
void qmoDeviceNotifyEvent(_qmoThread* thread) noexcept;
void qmoDeviceRequestQuit() noexcept;
uint8_t qmoDeviceCheckQuitRequest() noexcept;
uint8_t qmoDeviceCheckPauseRequest() noexcept;
void qmoDeviceExit(int32_t code) noexcept;
// The suspend handshake: the UI thread's side (resign and become active), and the
// application side, run by the thread that yields while the request is set.
uint8_t qmoDeviceSignalSuspend(uint8_t wait) noexcept;
uint8_t qmoDeviceSignalResume(uint8_t wait) noexcept;
void qmoDeviceApplicationSuspend() noexcept;
void qmoDeviceSleepAndSuspend() noexcept;
// The handshake's two acknowledgement semaphores (suspend taken, resume done). They
// live as long as the process: the UI thread may still wait on one while the run ends.
_qmoThreadSem* qmoDeviceSuspendAckSemaphore() noexcept;
_qmoThreadSem* qmoDeviceResumeAckSemaphore() noexcept;
// The exec loop, around the hosted program's run: a start clears what a run left; a
// leave (the program's main thread has ended) withdraws a pending suspend, releases
// threads parked for one and the UI thread's waits for the handshake, and drops a
// kept exit.
void qmoDeviceProgramStarts() noexcept;
void qmoDeviceProgramLeft() noexcept;
// Leaves the program with the exit kept by a callback (g_qmoDeviceKeptExit), from a
// locking runtime call's bracket with the global lock held; returns when none is kept.
void qmoDeviceLeaveWithKeptExit() noexcept;

bool qmoDeviceVersionCheck(int32_t major, int32_t minor) noexcept;
const char* qmoDeviceGetFullVersionString() noexcept;
int32_t qmoDeviceGetUserOrientation() noexcept;
const char* qmoDeviceGetArchFamily(int32_t architecture) noexcept;
const char* qmoDeviceArchitectureToString(int32_t architecture) noexcept;
int32_t qmoDeviceLocaleToLang(const char* locale) noexcept;
qmoResult qmoDeviceExecPushNext() noexcept;
uint8_t qmoDeviceNetworkCheckStart() noexcept;
uint8_t qmoDeviceNetworkCheckStop() noexcept;
void qmoDeviceBacklightOn() noexcept;
[[noreturn]] void qmoDeviceAbort() noexcept;

// Answered by the platform half.
int32_t qmoDeviceGetIOSModel() noexcept;
int32_t qmoDeviceIsAnIPad() noexcept;
// Once per pass of the yield's tick step, with the current time in ms.
void qmoDeviceTick(uint64_t nowMs) noexcept;
// The socket module's tick, which the device tick runs; defined by that module.
void qmoSocketTick() noexcept;
int32_t qmoDeviceStartup() noexcept;
void qmoDeviceShutdown() noexcept;
[[noreturn]] void qmoDeviceExitLoader(int32_t status) noexcept;
// As qmoDeviceExitLoader, for an end that comes in the middle of a call of the program
// (a reported error the settings make end the run): without the leak check, which
// cannot read the threads' stacks then.
[[noreturn]] void qmoDeviceExitInsideCall(int32_t status) noexcept;

}  // extern "C"

// An exit asked for inside a callback that may run off the program's threads (a mixer
// or recording callback): 0 none, else QMO_DEVICE_KEPT_EXIT | the exit value. The program's
// threads leave with it at their next locking runtime call.
inline constexpr uint32_t QMO_DEVICE_KEPT_EXIT = 0x100;
extern std::atomic<uint32_t> g_qmoDeviceKeptExit;

// The calling thread's device record, or null before the thread registers; read on
// every runtime call, so without a call.
inline qmoDeviceTLS* qmoDeviceGetTLS() noexcept {
  return static_cast<qmoDeviceTLS*>(qmoThreadTLSGet_platform(g_qmoDeviceGlobals.tlsKey));
}

// The architecture this runtime was built for.
int32_t qmoDeviceHostArchitecture() noexcept;

// The module table: modules join it as they are built; tests install fakes.
// Returns false when no module has that bit.
bool qmoDeviceSetModule(uint32_t bit, qmoResult (*init)() noexcept, void (*terminate)() noexcept) noexcept;
const qmoDeviceModule* qmoDeviceGetModule(uint32_t bit) noexcept;

inline constexpr const char* QMO_FULL_VERSION = "Quillon v8.4.0 [475431]";
