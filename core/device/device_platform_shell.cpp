// The shell's table as the platform halves of the core read it: each reader asks the
// table handed down at launch, and answers plainly when there is none.
#include <atomic>

#include "core/device/device_platform.h"

namespace {

std::atomic<const qmoDeviceShell*> gShell{nullptr};

const qmoDeviceShell* shell() noexcept { return gShell.load(std::memory_order_acquire); }

}  // namespace

extern "C" {

void qmoDeviceSetShell_platform(const qmoDeviceShell* table) noexcept {
  gShell.store(table, std::memory_order_release);
}

bool qmoDeviceShellTerminating_platform() noexcept {
  const qmoDeviceShell* s = shell();
  return s != nullptr && s->terminating != nullptr && s->terminating();
}

bool qmoDeviceShellTakeMemoryWarning_platform() noexcept {
  const qmoDeviceShell* s = shell();
  return s != nullptr && s->takeMemoryWarning != nullptr && s->takeMemoryWarning();
}

void qmoDeviceShellSystemVersion_platform(int32_t* major, int32_t* minor) noexcept {
  int32_t a = 0, b = 0;
  const qmoDeviceShell* s = shell();
  if (s != nullptr && s->systemVersion != nullptr) s->systemVersion(&a, &b);
  if (major != nullptr) *major = a;
  if (minor != nullptr) *minor = b;
}

bool qmoDeviceShellProximityMonitored_platform() noexcept {
  const qmoDeviceShell* s = shell();
  return s != nullptr && s->proximityMonitored != nullptr && s->proximityMonitored();
}

void qmoDeviceShellDoneWithLaunchImage_platform() noexcept {
  const qmoDeviceShell* s = shell();
  if (s != nullptr && s->doneWithLaunchImage != nullptr) s->doneWithLaunchImage();
}

}  // extern "C"
