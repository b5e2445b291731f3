// The extension kit's iOS side: the shell's objects and values, the audio input and
// the temporary folder.
#include <atomic>
#include <string>

#include "base/ny/ny.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/edk/edk.h"
#include "core/edk/edk_platform.h"
#include "core/file/file.h"
#include "core/seam/seams.h"
#include "platform/sandbox/sandbox.h"

namespace {

constexpr int32_t kTmpDrive = 4;

std::atomic<const qmoEdkShell*> gShell{nullptr};

const qmoEdkShell* shell() noexcept { return gShell.load(std::memory_order_acquire); }

// Without a shell to ask, both parts read 0. The mask keeps the low 16 bits, so the result lies
// between 0 and 65535.
int32_t systemVersionPart(bool major) noexcept {
  int32_t a = 0, b = 0;
  qmoDeviceShellSystemVersion_platform(&a, &b);
  return int32_t(uint32_t(major ? a : b) & 0xFFFFu);
}

}  // namespace

extern "C" {

// The release store pairs with the acquire load in shell(): a reader that sees the pointer also
// sees the members filled in before this call.
void qmoEdkSetShell_platform(const qmoEdkShell* table) noexcept { gShell.store(table, std::memory_order_release); }

quillon::platform::UIViewController* qmoEdkGetUIViewController() noexcept {
  // Loaded once, so the null checks and the call use the same table even if another is set
  // meanwhile.
  const qmoEdkShell* s = shell();
  return s != nullptr && s->viewController != nullptr ? s->viewController() : nullptr;
}

quillon::platform::UIWindow* qmoEdkGetUIWindow() noexcept {
  const qmoEdkShell* s = shell();
  return s != nullptr && s->window != nullptr ? s->window() : nullptr;
}

quillon::platform::UIView* qmoEdkGetUIView() noexcept {
  const qmoEdkShell* s = shell();
  return s != nullptr && s->view != nullptr ? s->view() : nullptr;
}

int32_t qmoEdkIPhoneGetVerMaj() noexcept { return systemVersionPart(true); }

int32_t qmoEdkIPhoneGetVerMin() noexcept { return systemVersionPart(false); }

bool qmoEdkDeviceIsAnIPad() noexcept { return qmoDeviceIsAnIPad() != 0; }

double qmoEdkGetIPhoneScaleFactor() noexcept { return qmoDeviceGetDisplayScaleFactor(); }

int32_t qmoEdkIPhoneSetAudioInputEnabled(int32_t) noexcept {
  qmoSoundEnableAudioInput();
  return 0;
}

const char* qmoEdkIPhoneGetTempPathPrefix() noexcept { return qmoFileGetDriveName(kTmpDrive); }

const char* qmoEdkIPhoneGetTempPath() noexcept {
  char* buffer = g_qmoDeviceGlobals.tmpPath;
  // The string work can throw, and an exception leaving this noexcept function would end the
  // process.
  try {
    const std::string tmp = quillon::platform::Sandbox::current().temporaryDirectory();
    // The buffer keeps its terminating zero: a path of 255 bytes or more does not fit.
    if (tmp.empty() || tmp.size() >= sizeof g_qmoDeviceGlobals.tmpPath - 1) return nullptr;
    NyStrlcpy(buffer, tmp.c_str(), sizeof g_qmoDeviceGlobals.tmpPath);
  } catch (...) {
    return nullptr;
  }
  // A prefix already set for the drive stays as it is; later calls only rewrite the shared buffer.
  if (qmoFileGetDrivePrefix(kTmpDrive) == nullptr) qmoFileSetDrivePrefix("tmp://", buffer);
  return buffer;
}

}  // extern "C"
