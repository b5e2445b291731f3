// The extension kit's iOS side: the shell's objects and values, the audio input and
// the temporary folder.
#include <string>

#include "core/device/device.h"
#include "core/edk/edk.h"
#include "core/ny/ny.h"
#include "core/seam/seams.h"
#include "core/shell/shell.h"
#include "display/views/views.h"
#include "platform/sandbox/sandbox.h"
#include "services/file/file.h"

namespace {

constexpr int32_t kTmpDrive = 4;

qmoAppDelegate* delegate() noexcept { return g_delegate.load(std::memory_order_acquire); }

}  // namespace

extern "C" {

quillon::views::MainViewController* qmoEdkGetUIViewController() noexcept {
  qmoAppDelegate* d = delegate();
  return d != nullptr ? d->m_MainViewController() : nullptr;
}

quillon::platform::UIWindow* qmoEdkGetUIWindow() noexcept {
  qmoAppDelegate* d = delegate();
  return d != nullptr ? d->window() : nullptr;
}

quillon::views::TopView* qmoEdkGetUIView() noexcept {
  qmoAppDelegate* d = delegate();
  return d != nullptr ? d->m_View() : nullptr;
}

int32_t qmoEdkIPhoneGetVerMaj() noexcept { return int32_t(uint32_t(g_qmoIPhoneGlobals.osMajor) & 0xFFFFu); }

int32_t qmoEdkIPhoneGetVerMin() noexcept { return int32_t(uint32_t(g_qmoIPhoneGlobals.osMinor) & 0xFFFFu); }

bool qmoEdkDeviceIsAnIPad() noexcept { return qmoDeviceIsAnIPad() != 0; }

double qmoEdkGetIPhoneScaleFactor() noexcept { return qmoDeviceGetDisplayScaleFactor(); }

int32_t qmoEdkIPhoneSetAudioInputEnabled(int32_t) noexcept {
  quillon::seam::qmoSoundEnableAudioInput();
  return 0;
}

const char* qmoEdkIPhoneGetTempPathPrefix() noexcept { return qmoFileGetDriveName(kTmpDrive); }

const char* qmoEdkIPhoneGetTempPath() noexcept {
  char* buffer = g_qmoDeviceGlobals.tmpPath;
  try {
    const std::string tmp = quillon::platform::Sandbox::current().temporaryDirectory();
    // The buffer keeps its terminating zero: a path of 255 bytes or more does not fit.
    if (tmp.empty() || tmp.size() >= sizeof g_qmoDeviceGlobals.tmpPath - 1) return nullptr;
    NyStrlcpy(buffer, tmp.c_str(), sizeof g_qmoDeviceGlobals.tmpPath);
  } catch (...) {
    return nullptr;
  }
  if (qmoFileGetDrivePrefix(kTmpDrive) == nullptr) qmoFileSetDrivePrefix("tmp://", buffer);
  return buffer;
}

}  // extern "C"
