// The cloud documents extension's table and registration; start, stop and write run
// on the UI thread while the caller waits.
#include "extensions/icloud/icloud.h"

#include "core/edk/edk.h"
#include "core/ny/ny.h"
#include "extensions/icloud/icloud_platform.h"
#include "extensions/kit/kit.h"

namespace {

namespace kit = quillon::extkit;

qmoResult Register(int32_t callbackId, qmoCallback fn, void* userData) noexcept {
  return qmoEdkCallbacksRegister(qmoIOSiCloudHash(), QMO_IOS_ICLOUD_EVENT_COUNT, callbackId, fn, userData, 0);
}
qmoResult UnRegister(int32_t callbackId, qmoCallback fn) noexcept {
  return qmoEdkCallbacksUnRegister(qmoIOSiCloudHash(), QMO_IOS_ICLOUD_EVENT_COUNT, callbackId, fn, nullptr);
}
int32_t Start_wrap(const char* fileName, uint8_t resolveConflicts) noexcept {
  return int32_t(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSiCloudStart_platform), kit::word(fileName),
                                 resolveConflicts));
}
void Stop_wrap() noexcept { kit::onUIThread(reinterpret_cast<void*>(&qmoIOSiCloudStop_platform)); }
int32_t Write_wrap(const char* fileName, const void* data, int32_t size) noexcept {
  return int32_t(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSiCloudWrite_platform), kit::word(fileName),
                                 kit::word(data), uint64_t(int64_t(size))));
}

void* const kTable[QMO_IOS_ICLOUD_SLOTS] = {
    reinterpret_cast<void*>(&Register),   reinterpret_cast<void*>(&UnRegister), reinterpret_cast<void*>(&Start_wrap),
    reinterpret_cast<void*>(&Stop_wrap),  reinterpret_cast<void*>(&Write_wrap),
};

qmoResult Init() { return qmoIOSiCloudInit_platform(); }
void Terminate() { qmoIOSiCloudTerminate_platform(); }

}  // namespace

uint32_t qmoIOSiCloudHash() noexcept {
  static const uint32_t hash = qmoNameHash("qmoIOSiCloud");
  return hash;
}

void qmoIOSiCloudRegisterExt() noexcept {
  kit::registerTable("qmoIOSiCloud", kTable, QMO_IOS_ICLOUD_SLOTS, &Init, &Terminate);
}
