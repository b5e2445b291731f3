// The device-identifier extension: the kept copy of the last answer.
#include "services/deviceid/deviceid.h"

#include <mutex>

#include "core/edk/edk.h"
#include "core/memory/memory.h"
#include "quillon/deviceid_numbers.h"
#include "services/deviceid/deviceid_platform.h"

namespace {

// Guards gKept, which queries, start and stop all replace or free.
std::mutex gMutex;
char* gKept = nullptr;

// Call with gMutex held. Clearing the pointer keeps a later call from freeing the same text twice.
void forget() noexcept {
  qmoFreeOS(gKept);
  gKept = nullptr;
}

// The thread call carries results as 64-bit integers, so the pointer travels as one.
uint64_t copyOnUI() noexcept { return uint64_t(uintptr_t(qmoDeviceIdentifierCopy_platform())); }

void* const kTable[] = {reinterpret_cast<void*>(&qmoDeviceIdentifier_GetValue)};
constexpr uint32_t kFlags[1] = {};

}  // namespace

extern "C" {

const char* qmoDeviceIdentifier_GetValue() noexcept {
  // Fetched before the lock is taken, so gMutex is not held while the UI thread works.
  auto* fresh = reinterpret_cast<char*>(uintptr_t(qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&copyOnUI), 0)));
  std::lock_guard lock(gMutex);
  // The old text goes even when the new query found none.
  forget();
  gKept = fresh;
  return gKept != nullptr ? gKept : "";
}

qmoResult qmoDeviceIdentifierInit() noexcept {
  std::lock_guard lock(gMutex);
  forget();
  return QMO_SUCCESS;
}

void qmoDeviceIdentifierTerminate() noexcept {
  std::lock_guard lock(gMutex);
  forget();
}

void qmoDeviceIdentifierRegisterExt() noexcept {
  // The table's size is given in bytes, not entries.
  qmoEdkRegister(QMO_DEVICEID_EXT_NAME, kTable, int32_t(sizeof kTable), kFlags, &qmoDeviceIdentifierInit,
                 &qmoDeviceIdentifierTerminate, 0);
}

}  // extern "C"
