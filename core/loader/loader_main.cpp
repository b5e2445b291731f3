// The loader's main function: one whole run on the loader thread, and the loop over
// the programs of the execution stack.
#include "base/ny/ny.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/ext/ext.h"
#include "core/loader/loader.h"
#include "core/loader/loader_internal.h"
#include "core/loader/loader_platform.h"
#include "core/loader/qmo_image.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "core/surface/surface.h"
#include "quillon/soundrecord_numbers.h"

namespace {

constexpr uint32_t kMemoryModule = 0x00020000u;

qmoExecGlobals& G() noexcept { return g_qmoExecGlobals; }

void shutDownDevice() noexcept {
  qmoDeviceShutdown();
  G().deviceStarted.store(0);
}

// Stops the sound the program left playing or recording.
void stopSound() noexcept {
  qmoSoundStop();
  if (qmoExtIsInitialised(QMO_SOUNDRECORD_EXT_HASH) != 0) qmoSoundRecordStop();
}

// Loads and runs entry 0, which is popped before it is entered. False when the pass
// was abandoned before the program could be entered.
bool runPass(uint8_t& exitValue) noexcept {
  NyQMO* image = NyQMORead(nullptr, nullptr, nullptr, 1);
  if (image == nullptr) return false;
  qmoLoadingFinished();
  qmoSurfaceSetup(QMO_SURFACE_PIXEL_565, 0, nullptr, 0);
  if (qmoDeviceInit(kMemoryModule) != QMO_SUCCESS) {
    if (qmoMemoryOutOfMemory()) {
      qmoExecInsufficientMemory();
      qmoMemoryClearOutOfMemory();
    }
    NyQMOFree(image);
    return false;
  }

  G().currentProgram = image;
  g_qmoDeviceGlobals.previousExitValue = exitValue;
  g_qmoDeviceGlobals.handedOnStatus = 0;
  G().stack.Pop();
  qmoExecExecute(image);
  exitValue = g_qmoDeviceGlobals.exitValue;
  stopSound();
  G().currentProgram = nullptr;
  NyQMOFree(image);
  return true;
}

}  // namespace

extern "C" {

int32_t qmoExecDoExecuteLoop() noexcept {
  CQMOExecStack& stack = G().stack;
  if (stack.Count() == 0) {
    qmoExecTerminate();
    shutDownDevice();
    return 0;
  }
  uint8_t exitValue = 0;
  for (bool first = true; stack.Count() > 0; first = false) {
    if (!first && qmoExecInit_internal(stack.entries[0].directory) != QMO_SUCCESS) {
      // The modules of the failed start must not outlive the run.
      qmoExecTerminate();
      shutDownDevice();
      return 0;
    }
    if (!runPass(exitValue)) {
      qmoExecTerminate();
      stack.Pop();
      continue;
    }
    qmoExecTerminate();
  }
  shutDownDevice();
  return int32_t(int8_t(exitValue));
}

int32_t qmoLoaderMain() noexcept {
  qmoInitGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
  if (qmoMemoryBootstrap() != QMO_SUCCESS) return 1;

  int32_t result = 1;
  if (qmoExecInit() != QMO_SUCCESS) {
    qmoExecTerminate();
    shutDownDevice();
  } else {
    char name[sizeof(CQMOExecStackEntry::name)];
    if (qmoExecGetExecutable(name) == QMO_SUCCESS && qmoExecPushNext(name, nullptr, nullptr, nullptr) == QMO_SUCCESS)
      result = qmoExecDoExecuteLoop();
    else
      qmoExecTerminate();  // nothing to run: the started modules stop all the same
  }

  if (G().deviceStarted.load() != 0) shutDownDevice();
  // A loop that ended early leaves entries whose texts are still allocated.
  while (G().stack.Count() > 0) G().stack.Pop();
  qmoFreeGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
  qmoMemoryFinalise();
  qmoFreeGlobals();
  return result;
}

int32_t VelmoraMain() noexcept { return qmoLoaderMain(); }

}  // extern "C"
