// URL launching over the stand-in's opener, and the exit after it.
#include "services/osexec/osexec_platform.h"

#include <atomic>
#include <string>

#include "core/device/device.h"
#include "platform/url/url.h"

namespace {

void deviceExit(int32_t code) noexcept { qmoDeviceExit(code); }

std::atomic<void (*)(int32_t) noexcept> gExit{&deviceExit};

}  // namespace

extern "C" {

qmoResult qmoOSExecOpenURL_platform(const char* url) noexcept {
  try {
    return quillon::platform::openURL(url) ? QMO_SUCCESS : QMO_FAILURE;
  } catch (...) {
    return QMO_FAILURE;
  }
}

void qmoOSExecSetExit_platform(void (*exitApp)(int32_t) noexcept) noexcept {
  gExit.store(exitApp != nullptr ? exitApp : &deviceExit);
}

void qmoOSExecExit_platform() noexcept { gExit.load()(0); }

}  // extern "C"
