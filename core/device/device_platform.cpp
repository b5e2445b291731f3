// The platform half of the device layer: the system-log sink, start and stop, the
// platform hooks of the run, the backlight, the network watch and process exit.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/ny/ny.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/seam/seams.h"
#include "platform/app/app.h"
#include "platform/log/log.h"
#include "platform/reachability/reachability.h"
#include "platform/script/script.h"
#include "platform/view/compositor.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QUILLON_LEAK_CHECK 1
#endif
#endif
#if !defined(QUILLON_LEAK_CHECK) && defined(__SANITIZE_ADDRESS__)
#define QUILLON_LEAK_CHECK 1
#endif
#ifndef QUILLON_LEAK_CHECK
#define QUILLON_LEAK_CHECK 0
#endif
#if QUILLON_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

using quillon::platform::Reachability;

namespace {


// Writes one entry to the system log.
void writeSystemLog(const char* text) noexcept { quillon::platform::logWrite(text); }

// The watch of the network, on the UI thread only.
std::shared_ptr<Reachability> reach;
// Whether a watch runs, for the other threads: a stop with nothing to stop needs no
// round trip to the UI thread.
std::atomic<bool> gWatching{false};

void NetworkCheckCallback(Reachability*, uint32_t flags, void*) {
  const bool up = (flags & quillon::platform::kReachabilityReachable) != 0;
  const int32_t id = up ? QMO_DEVICE_CALLBACK_NETWORK_UP : QMO_DEVICE_CALLBACK_NETWORK_DOWN;
  qmoCallbacksEnqueue(QMO_DEVICE_DEVICE, id, nullptr, 0, nullptr, 0, nullptr, nullptr);
}

uint64_t NetworkCheckStart() noexcept {
  if (reach) return 0;
  // The zero IPv4 address: length 16, family 2, the rest zero.
  const uint8_t address[16] = {16, 2};
  try {
    reach = Reachability::reachabilityWithAddress(address, sizeof address);
  } catch (...) {
    reach = nullptr;
  }
  if (!reach) return 0;
  if (!reach->setCallback(&NetworkCheckCallback, nullptr) || !reach->scheduleWithMainRunLoop()) {
    reach = nullptr;
    return 0;
  }
  gWatching.store(true);
  return 1;
}

uint64_t NetworkCheckStop() noexcept {
  if (!reach) return 0;
  reach->unscheduleFromMainRunLoop();
  reach = nullptr;
  gWatching.store(false);
  return 1;
}

// Disabling and enabling the idle timer restarts the idle countdown.
uint64_t restartIdleTimer() noexcept {
  auto& app = quillon::platform::UIApplication::sharedApplication();
  app.setIdleTimerDisabled(true);
  app.setIdleTimerDisabled(false);
  return 0;
}

}  // namespace

double quillon::device::systemVersion() noexcept {
  try {
    return std::strtod(quillon::platform::UIDevice::currentDevice().systemVersion().c_str(), nullptr);
  } catch (...) {
    return 0.0;
  }
}

extern "C" {

void qmoDebugOutputString_platform(const char* text) noexcept {
  if (text == nullptr) return;
  // A line that starts with a 22-byte date stamp (slashes at bytes 2 and 5)
  // is logged without it: the log stamps its entries itself.
  if (NyStrlen(text) >= 23 && text[2] == '/' && text[5] == '/') text += 22;
  writeSystemLog(text);
}

qmoResult qmoDeviceInit_platform() noexcept { return QMO_SUCCESS; }
void qmoDeviceTerminate_platform() noexcept {}
int32_t qmoDeviceStartup() noexcept { return 0; }
void qmoDeviceShutdown() noexcept {}
void qmoDeviceUnYield_platform() noexcept {}
void qmoDeviceEnterSuspend_platform() noexcept {}
void qmoDeviceLeaveSuspend_platform() noexcept {}

// The application object belongs to the UI thread, so the request goes there.
void qmoDeviceBacklightOn_platform() noexcept { qmoThreadRunOnOS(reinterpret_cast<void*>(&restartIdleTimer), 0); }

uint8_t qmoDeviceNetworkCheckStart_platform() noexcept {
  return uint8_t(qmoThreadRunOnOS(reinterpret_cast<void*>(&NetworkCheckStart), 0));
}

uint8_t qmoDeviceNetworkCheckStop_platform() noexcept {
  if (!gWatching.load()) return 0;
  return uint8_t(qmoThreadRunOnOS(reinterpret_cast<void*>(&NetworkCheckStop), 0));
}

// The UI thread may be anywhere in its run loop: the process ends at once, without the
// exit handlers and static destructors, once the input script has stopped (saying
// "script: done" when its last step was given), the pictures of the screen being written
// are finished, buffered output is out and, in a leak-checked build, the leak check has run.
namespace {

[[noreturn]] void endProcess(int32_t status, bool leakCheck) noexcept {
  quillon::platform::stopScript();
  try {
    quillon::platform::Compositor::main().finishPictures();
  } catch (...) {
  }
  std::fflush(stdout);
  std::fflush(stderr);
#if QUILLON_LEAK_CHECK
  if (leakCheck) __lsan_do_leak_check();
#else
  (void)leakCheck;
#endif
  _exit(status);
}

}  // namespace

void qmoDeviceExitLoader(int32_t status) noexcept { endProcess(status, true); }

void qmoDeviceExitInsideCall(int32_t status) noexcept { endProcess(status, false); }

}  // extern "C"
