// The device layer's module table: the modules in start order, their start and stop, and the per-thread device block.
#include "core/device/device.h"
#include "core/device/device_platform.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/crypto/crypto.h"
#include "core/debug/debug.h"
#include "core/error/error.h"
#include "core/ext/ext.h"
#include "core/fibre/fibre.h"
#include "core/file/file.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "core/surface/surface.h"
#include "core/thread/thread_platform.h"
#include "core/timer/timer.h"
#include "core/timer/timer_platform.h"
#include "display/gl/gl.h"
#include "input/accelerometer/accelerometer.h"
#include "input/keyboard/keyboard.h"
#include "input/pointer/pointer.h"
#include "media/audio/audio.h"
#include "media/sound/sound.h"
#include "media/video/video.h"
#include "services/compression/compression.h"
#include "services/securestorage/securestorage.h"
#include "services/socket/socket.h"
#include "services/vibra/vibra.h"

// Starts and stops the runtime's modules by bit mask and keeps the global state they share. The
// first qmoDeviceInit brings up the platform layer, then walks gModules in order and sets a
// module's bit once its init has succeeded. qmoDeviceTerminate follows the separate kStopOrder and
// takes the platform layer down last, because the mask itself lives in the globals released there.
// Threads attach their own block through the TLS key made at platform start, so qmoDeviceInitTLS
// needs a completed start. Callback registration also switches the network watch on and off by a
// count.
qmoDeviceGlobals g_qmoDeviceGlobals;

namespace {

// Passed on both register and unregister, so the two calls describe the device's callbacks alike.
constexpr int32_t kDeviceCallbackCount = 34;

// Both ids share networkOnlineCount, so one watch serves either kind of registration.
bool isNetworkCallback(int32_t id) noexcept {
  return id == QMO_DEVICE_CALLBACK_NETWORK_UP || id == QMO_DEVICE_CALLBACK_NETWORK_DOWN;
}

// Start order. Init and Terminate are filled in as each module is built.
qmoDeviceModule gModules[] = {
    {"Callbacks", QMO_MODULE_CALLBACKS, QMO_GLOBALS_CALLBACKS, "DisableCallbacks", true, qmoCallbacksInit, qmoCallbacksTerminate},
    {"File", QMO_MODULE_FILE, QMO_GLOBALS_FILE, "DisableFile", true, qmoFileInit, qmoFileTerminate},
    {"Debug", QMO_MODULE_DEBUG, QMO_GLOBALS_DEBUG, "DisableDebug", true, qmoDebugInit, qmoDebugTerminate},
    {"Fibre", QMO_MODULE_FIBRE, QMO_GLOBALS_FIBRE, "DisableFibre", true, qmoFibreInit, qmoFibreTerminate},
    {"ThreadCore", QMO_MODULE_THREADCORE, QMO_GLOBALS_THREADCORE, "DisableThreadCore", true, qmoThreadCoreInit, qmoThreadCoreTerminate},
    {"Surface", QMO_MODULE_SURFACE, QMO_GLOBALS_SURFACE, "DisableSurface", true, qmoSurfaceInit, qmoSurfaceTerminate},
    {"Ext", QMO_MODULE_EXT, QMO_GLOBALS_EXT, "DisableExt", true, qmoExtInit, qmoExtTerminate},
    {"Config", QMO_MODULE_CONFIG, QMO_GLOBALS_CONFIG, "DisableConfig", true, qmoConfigInit, qmoConfigTerminate},
    {"Crypto", QMO_MODULE_CRYPTO, QMO_GLOBALS_CRYPTO, "DisableCrypto", true, qmoCryptoInit, qmoCryptoTerminate},
    {"Error", QMO_MODULE_ERROR, QMO_GLOBALS_DEVICE, "DisableError", true, qmoErrorInit, qmoErrorTerminate},
    {"Memory", QMO_MODULE_MEMORY, QMO_GLOBALS_MEMORY, "DisableMemory", true, qmoMemoryInit, qmoMemoryTerminate},
    {"Timer", QMO_MODULE_TIMER, QMO_GLOBALS_TIMER, "DisableTimer", true, qmoTimerInit, qmoTimerTerminate},
    {"Socket", QMO_MODULE_SOCKET, QMO_GLOBALS_SOCKET, "DisableSocket", false, qmoSocketInit, qmoSocketTerminate},
    {"SecureStorage", QMO_MODULE_SECURESTORAGE, QMO_GLOBALS_NONE, "DisableSecureStorage", false, qmoSecureStorageInit, qmoSecureStorageTerminate},
    {"Vibra", QMO_MODULE_VIBRA, QMO_GLOBALS_VIBRA, "DisableVibra", false, qmoVibraInit, qmoVibraTerminate},
    {"Keyboard", QMO_MODULE_KEYBOARD, QMO_GLOBALS_KEYBOARD, "DisableKeyboard", false, qmoKeyboardInit, qmoKeyboardTerminate},
    {"Pointer", QMO_MODULE_POINTER, QMO_GLOBALS_POINTER, "DisablePointer", false, qmoPointerInit, qmoPointerTerminate},
    {"Accelerometer", QMO_MODULE_ACCELEROMETER, QMO_GLOBALS_ACCELEROMETER, "DisableAccelerometer", false, qmoAccelerometerInit, qmoAccelerometerTerminate},
    {"Sound", QMO_MODULE_SOUND, QMO_GLOBALS_SOUND, "DisableSound", false, qmoSoundInit, qmoSoundTerminate},
    {"Audio", QMO_MODULE_AUDIO, QMO_GLOBALS_AUDIO, "DisableAudio", false, qmoAudioInit, qmoAudioTerminate},
    {"Video", QMO_MODULE_VIDEO, QMO_GLOBALS_VIDEO, "DisableVideo", false, qmoVideoInit, qmoVideoTerminate},
    {"GL", QMO_MODULE_GL, QMO_GLOBALS_GL, "DisableGL", false, qmoGLInit, qmoGLTerminate},
    {"Compression", QMO_MODULE_COMPRESSION, QMO_GLOBALS_COMPRESSION, "DisableCompression", false, qmoCompressionInit, qmoCompressionTerminate},
};
// A new module changes this number and also needs its place in kStopOrder.
static_assert(std::size(gModules) == 23);

// Stop order; the device platform layer stops between Memory and Crypto.
constexpr uint32_t kStopOrder[] = {
    QMO_MODULE_VIDEO,  QMO_MODULE_AUDIO,  QMO_MODULE_SOUND,         QMO_MODULE_POINTER,  QMO_MODULE_ACCELEROMETER,
    QMO_MODULE_GL,     QMO_MODULE_VIBRA,  QMO_MODULE_TIMER,         QMO_MODULE_SECURESTORAGE, QMO_MODULE_SOCKET,
    QMO_MODULE_CONFIG, QMO_MODULE_ERROR,  QMO_MODULE_MEMORY,        QMO_MODULE_PLATFORM, QMO_MODULE_CRYPTO,
    QMO_MODULE_EXT,    QMO_MODULE_SURFACE, QMO_MODULE_KEYBOARD,     QMO_MODULE_DEBUG,    QMO_MODULE_FILE,
    QMO_MODULE_COMPRESSION, QMO_MODULE_CALLBACKS, QMO_MODULE_THREADCORE, QMO_MODULE_FIBRE,
};
// The extra entry is QMO_MODULE_PLATFORM, which has a bit but no row in gModules: 23 + 1 = 24.
// Only the counts are compared, not the bits.
static_assert(std::size(kStopOrder) == std::size(gModules) + 1);

// Matches the whole value, so a mask of several bits finds nothing, and neither does
// QMO_MODULE_PLATFORM.
qmoDeviceModule* findModule(uint32_t bit) noexcept {
  for (auto& m : gModules)
    if (m.bit == bit) return &m;
  return nullptr;
}

std::atomic<uint32_t>& mask() noexcept { return g_qmoDeviceGlobals.initialisedModules; }

// Runs only while no module bit is set. On failure the platform bit stays clear, so qmoDeviceInit
// starts no module.
bool startPlatformLayer() noexcept {
  qmoDeviceGlobals& g = g_qmoDeviceGlobals;
  // -1 stands for "no override", the same value qmoDeviceReadConfig uses as its default.
  g.archOverride = -1;
  g.fpuOverride = -1;
  g.appState.store(QMO_APP_RUNNING);
  qmoDeviceProgramStarts();
  g.tlsKey = qmoThreadTLSCreate_platform();
  g.suspendAckSemaphore = qmoDeviceSuspendAckSemaphore();
  g.resumeAckSemaphore = qmoDeviceResumeAckSemaphore();
  if (g.tlsKey == 0 || g.suspendAckSemaphore == nullptr || g.resumeAckSemaphore == nullptr) return false;
  if (qmoDeviceInit_platform() != 0) return false;
  // From here the mask is non-zero, which keeps later qmoDeviceInit calls from running this setup
  // again.
  mask().fetch_or(QMO_MODULE_PLATFORM);
  return true;
}

// Must come after every module being stopped, since the key is what qmoDeviceGetTLS looks blocks
// up with. The two semaphores are left alone because they live as long as the process.
void stopPlatformLayer() noexcept {
  qmoDeviceGlobals& g = g_qmoDeviceGlobals;
  if (g.tlsKey != 0) qmoThreadTLSDestroy_platform(g.tlsKey);
  // Done before the globals are released, as the mask is a field of that block.
  mask().fetch_and(~QMO_MODULE_PLATFORM);
  qmoFreeGlobals(QMO_GLOBALS_DEVICE, &g, sizeof g);
}

}  // namespace

// Replaces both functions without running them. A null init makes qmoDeviceInit skip the module; a
// module already running will be stopped with the new terminate.
bool qmoDeviceSetModule(uint32_t bit, qmoResult (*init)() noexcept, void (*terminate)() noexcept) noexcept {
  qmoDeviceModule* m = findModule(bit);
  if (m == nullptr) return false;
  m->init = init;
  m->terminate = terminate;
  return true;
}

const qmoDeviceModule* qmoDeviceGetModule(uint32_t bit) noexcept { return findModule(bit); }

extern "C" {

// Success does not mean that every wanted module runs: disabled ones, and optional ones whose init
// failed, are passed over. Ask qmoDeviceIsInitialised for a particular module.
qmoResult qmoDeviceInit(uint32_t wanted) noexcept {
  qmoInitGlobals(QMO_GLOBALS_DEVICE, &g_qmoDeviceGlobals, sizeof g_qmoDeviceGlobals);
  if (mask().load() == 0 && !startPlatformLayer()) return QMO_FAILURE;
  qmoTimerInit_platform();
  // qmoDeviceYield measures its short path from this time: a yield of 3 ms made 4 ms after the
  // start gives 7, below its window of 10, and skips the full pass.
  g_qmoDeviceGlobals.lastYieldEndMs = qmoTimerGetMs_internal();

  // Modules already running are not started twice: wanted 0x4008 (File, ThreadCore) with
  // ThreadCore's 0x8 already set leaves 0x4000.
  const uint32_t pending = wanted & ~mask().load();
  if (pending == 0) return QMO_SUCCESS;
  for (const qmoDeviceModule& m : gModules) {
    if ((pending & m.bit) == 0) continue;
    // The Disable keys are read when the module's turn comes.
    if (qmoConfigGetBool(m.disableKey, 0) != 0) continue;
    // A module that is not part of this build stays off.
    if (m.init == nullptr) continue;
    // The bit is set after init returns, so a module does not count as initialised during its own
    // init. When a required module fails, those started before it stay up with their bits set, and
    // qmoDeviceTerminate can still stop them.
    if (m.init() == QMO_SUCCESS)
      mask().fetch_or(m.bit);
    else if (m.failsStart)
      return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

void qmoDeviceTerminate(uint32_t wanted) noexcept {
  // Taken once at entry, so modules that are not running are ignored and the platform test at the
  // end does not depend on bits cleared in between.
  const uint32_t stopping = wanted & mask().load();
  for (uint32_t bit : kStopOrder) {
    if ((stopping & bit) == 0) continue;
    if (bit == QMO_MODULE_PLATFORM) {
      // The watch lives on the UI thread: it is stopped while ThreadCore, and with it
      // the way to the UI thread, is still up.
      qmoDeviceNetworkCheckStop_platform();
      // Keeps a later qmoDeviceUnRegister from stopping the watch a second time.
      g_qmoDeviceGlobals.networkOnlineCount = 0;
      qmoDeviceTerminate_platform();  // its bit stays set until the end
      continue;
    }
    if (const qmoDeviceModule* m = findModule(bit); m != nullptr && m->terminate != nullptr) m->terminate();
    // Cleared only after terminate returns, so the module still counts as initialised while it
    // shuts down. A module with no terminate loses its bit as well.
    mask().fetch_and(~bit);
  }
  if (stopping & QMO_MODULE_PLATFORM) stopPlatformLayer();
}

// True when at least one of the given bits is set, not all of them: File or Socket passes with
// File alone. The acquire load lets a thread that sees a bit also see what that module's init
// wrote.
bool qmoDeviceIsInitialised(uint32_t wanted) noexcept { return (mask().load(std::memory_order_acquire) & wanted) != 0; }

// A key left at -1 writes nothing, so an override already in place is kept.
void qmoDeviceReadConfig() noexcept {
  const int32_t arch = qmoConfigGet("SysOverrideArch", -1);
  const int32_t fpu = qmoConfigGet("SysOverrideVfp", -1);
  if (arch != -1) g_qmoDeviceGlobals.archOverride = arch;
  if (fpu != -1) g_qmoDeviceGlobals.fpuOverride = fpu;
  qmoDeviceReadConfig_platform();
}

qmoResult qmoDeviceInitTLS() noexcept {
  auto* tls = static_cast<qmoDeviceTLS*>(qmoMallocOS(sizeof(qmoDeviceTLS), 1));
  if (tls == nullptr) return QMO_FAILURE;
  // Leaves errorRecording at 0, so errors are not recorded for the thread until it is raised. The
  // cast is there because the struct holds an atomic member.
  std::memset(static_cast<void*>(tls), 0, sizeof *tls);
  tls->wakeSemaphore = qmoThreadSemCreate_platform(0);
  // The semaphore is made before the block is stored, so a block found through the key has one to
  // wait on.
  if (tls->wakeSemaphore == nullptr || qmoThreadTLSSet_platform(g_qmoDeviceGlobals.tlsKey, tls) != 0) {
    qmoThreadSemDestroy_platform(tls->wakeSemaphore);
    qmoFreeOS(tls);
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

void qmoDeviceTermTLS() noexcept {
  qmoDeviceTLS* tls = qmoDeviceGetTLS();
  if (tls == nullptr) return;
  // The slot is emptied first, so qmoDeviceGetTLS gives null instead of a block being freed, and a
  // repeated call returns early.
  qmoThreadTLSSet_platform(g_qmoDeviceGlobals.tlsKey, nullptr);
  qmoThreadSemDestroy_platform(tls->wakeSemaphore);
  qmoFreeOS(tls);
}

int32_t qmoDeviceGetError() noexcept { return qmoErrorGet(QMO_DEVICE_DEVICE); }
const char* qmoDeviceGetErrorString() noexcept { return qmoErrorGetString(QMO_DEVICE_DEVICE); }
bool qmoDeviceAppIsRunning() noexcept { return g_qmoDeviceGlobals.appRunning.load() != 0; }

qmoResult qmoDeviceRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept {
  const qmoResult r = qmoCallbacksRegister(QMO_DEVICE_DEVICE, kDeviceCallbackCount, callbackId, fn, userData, 0);
  if (r == QMO_SUCCESS && isNetworkCallback(callbackId)) {
    // Only the step from 0 to 1 starts the watch; registering for network down after network up
    // just raises the count to 2.
    if (g_qmoDeviceGlobals.networkOnlineCount++ == 0) qmoDeviceNetworkCheckStart_platform();
  }
  return r;
}

qmoResult qmoDeviceUnRegister(int32_t callbackId, qmoCallback fn) noexcept {
  const qmoResult r = qmoCallbacksUnRegister(QMO_DEVICE_DEVICE, kDeviceCallbackCount, callbackId, fn, nullptr);
  // Stopping the platform layer zeroes the count while registrations may remain. Without the check
  // for > 0 it would drop to -1, and the next registration would not see 0 and would not start the
  // watch.
  if (r == QMO_SUCCESS && isNetworkCallback(callbackId) && g_qmoDeviceGlobals.networkOnlineCount > 0) {
    if (--g_qmoDeviceGlobals.networkOnlineCount == 0) qmoDeviceNetworkCheckStop_platform();
  }
  return r;
}

// With an image version of 8.4, a request for 8.3 or 7.9 passes and 8.5 does not: the minor number
// matters only when the majors are equal.
bool qmoDeviceVersionCheck(int32_t major, int32_t minor) noexcept {
  const int32_t haveMajor = g_qmoDeviceGlobals.imageVersionMajor;
  const int32_t haveMinor = g_qmoDeviceGlobals.imageVersionMinor;
  return haveMajor > major || (haveMajor == major && haveMinor >= minor);
}

const char* qmoDeviceGetFullVersionString() noexcept { return QMO_FULL_VERSION; }

int32_t qmoDeviceGetUserOrientation() noexcept { return qmoSurfaceGetUserOrientation(); }

// Fails on every call and records the unsupported error for the device, where qmoDeviceGetError
// can look it up.
qmoResult qmoDeviceExecPushNext() noexcept {
  qmoErrorSet_internal(QMO_DEVICE_DEVICE, QMO_ERR_UNSUPPORTED, 1);
  return QMO_FAILURE;
}

// Has no effect on the watch, which follows the registrations counted in qmoDeviceRegister and
// qmoDeviceUnRegister.
uint8_t qmoDeviceNetworkCheckStart() noexcept { return 1; }
uint8_t qmoDeviceNetworkCheckStop() noexcept { return 1; }
void qmoDeviceBacklightOn() noexcept { qmoDeviceBacklightOn_platform(); }
// Ends the process without stopping modules or running exit handlers.
void qmoDeviceAbort() noexcept { std::abort(); }

}  // extern "C"
