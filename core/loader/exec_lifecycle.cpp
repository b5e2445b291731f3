// Start-up and teardown of one run, and entering the hosted program on a fibre of
// its own.
#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/exports/exports.h"
#include "core/ext/ext.h"
#include "core/fibre/fibre.h"
#include "core/file/file.h"
#include "core/loader/loader.h"
#include "core/loader/loader_internal.h"
#include "core/loader/loader_platform.h"
#include "core/loader/qmo_image.h"
#include "core/memory/memory.h"
#include "core/stackswitch/stackswitch.h"
#include "core/surface/surface.h"
#include "core/thread/thread.h"
#include "core/timer/timer.h"

namespace {

// File, Debug, Fibre, ThreadCore, Surface, Ext, Config, Timer and Compression.
constexpr uint32_t kPhase1 = 0x0A216148u;
// Everything but Memory.
constexpr uint32_t kPhase2 = 0xFFFDFFFFu;
constexpr int32_t kDefaultRequiredBytes = 65536;

// False when the device reports less free memory than the configuration requires.
bool enoughFreeMemory() noexcept {
  const int32_t freeKB = qmoDeviceGetInt(30);
  if (freeKB == -1) return true;
  const int32_t requiredKB = qmoConfigGet("MemRequiredToRunApp", kDefaultRequiredBytes) / 1024;
  if (qmoConfigGetBool("MemTooSmallSkipCheck", 0) != 0 || freeKB >= requiredKB) return true;
  qmoExecInsufficientMemory();
  return false;
}

void readModuleConfigs() noexcept {
  qmoDeviceReadConfig();
  qmoDebugReadConfig();
  qmoFileReadConfig();
  qmoSurfaceReadConfig();
  qmoExtReadConfig();
  qmoThreadReadConfig();
  qmoStackSwitchReadConfig();
}

bool startUp(const char* root) noexcept {
  if (qmoMemoryBootstrap() != QMO_SUCCESS || qmoDeviceInit(kPhase1) != QMO_SUCCESS) return false;
  if (qmoExecSetupPaths() != QMO_SUCCESS) return false;
  if (root != nullptr && root[0] != '\0') qmoFileSetRoot(root);
  // A missing file has been reported already; the start goes on without it.
  if (qmoExecReadConfigFiles() == 2) return false;
  NyDebugClearConfigCache();
  if (!enoughFreeMemory()) return false;
  readModuleConfigs();
  if (qmoDeviceInit(kPhase2) != QMO_SUCCESS) return false;
  qmoInitiateSplashScreens();
  return true;
}

// The automatic quit time of the debug module counts from the program's start.
void armAutoQuit() noexcept {
  qmoDebugGlobals& d = g_qmoDebugGlobals;
  if (d.quitAfterTime == 0) return;
  uint32_t at = uint32_t(d.quitAfterTime) + uint32_t(qmoTimerGetMs_internal());
  // 0 reads as "no quit time": one millisecond later is the nearest time it can say.
  if (at == 0) at = 1;
  d.quitAfterTime = int32_t(at);
  d.deadlineArmed = 1;
}

// The hosted entry has no prototype the sanitizers know.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
uint64_t enterProgram(void* entry) noexcept {
  reinterpret_cast<void (*)()>(entry)();
  return 0;
}

}  // namespace

extern "C" {

qmoResult qmoExecInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
  if (g_qmoExecGlobals.deviceStarted.load() == 0) {
    g_qmoExecGlobals.deviceStarted.store(1);
    if (qmoDeviceStartup() != 0) return QMO_FAILURE;
  }
  return qmoExecInit_internal(nullptr);
}

qmoResult qmoExecInit_internal(const char* root) noexcept {
  const bool started = startUp(root);
  if (!started && qmoMemoryOutOfMemory()) {
    qmoExecInsufficientMemory();
    qmoMemoryClearOutOfMemory();
  }
  // Built after a failure too: the teardown that follows frees it.
  qmoGetSymbolsInfo(&g_qmoExecGlobals.symbols);
  g_qmoDeviceGlobals.appState.store(QMO_APP_RUNNING);
  return started ? QMO_SUCCESS : QMO_FAILURE;
}

qmoResult qmoExecExecute(NyQMO* image) noexcept {
  if (image == nullptr || image->code == nullptr) return QMO_FAILURE;
  if (qmoLoaderNoProgram(image->code)) {
    NyDebugErrorShow("this loader has no game embedded!");
    return QMO_FAILURE;
  }
  void* entry = image->code + image->header.entryOffset;
  if (entry == nullptr) return QMO_FAILURE;

  qmoSurfaceBlank(0);
  qmoDeviceYield(1);
  const uint32_t stackSize = qmoExecFibreStackSize();
  armAutoQuit();

  qmoErrorEnable();
  qmoDeviceProgramStarts();
  g_qmoDeviceGlobals.appRunning.store(1);
  qmoGlobalUnlock();
  qmoExecStart(entry, stackSize);

  qmoGlobalLock();
  qmoDeviceProgramLeft();
  qmoThreadMainAppThreadDone();
  g_qmoDeviceGlobals.appRunning.store(0);
  qmoErrorDisable();
  return QMO_SUCCESS;
}

int32_t qmoExecStart(void* entry, uint32_t stackSize) noexcept {
  g_qmoExecGlobals.loaderFibre = qmoFibreGetCurrent();
  const int32_t size = stackSize > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(stackSize);
  qmoStackSwitchThreadNew(enterProgram, entry, size, nullptr);
  g_qmoExecGlobals.loaderFibre = nullptr;
  return 0;
}

void qmoExecExit() noexcept { qmoFibreExit(g_qmoExecGlobals.loaderFibre, 0); }

void qmoExecTerminate() noexcept {
  g_qmoDeviceGlobals.appState.store(QMO_APP_QUITTING);
  qmoFileRemoveAllCallbacks();
  qmoCallbacksUnRegisterAll();
  qmoDeviceTerminate(0xFFFFFFFFu);
  qmoFreeSymbolsInfo(&g_qmoExecGlobals.symbols);
}

}  // extern "C"
