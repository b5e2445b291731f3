// The alert box extension's table, its registration and the entries that run on the
// calling thread.
#include "extensions/dialog/dialog.h"

#include "core/ny/ny.h"
#include "extensions/dialog/dialog_platform.h"
#include "extensions/kit/kit.h"

namespace {

namespace kit = quillon::extkit;

const char* GetErrorString() noexcept { return nullptr; }
int32_t GetError() noexcept { return qmoEdkErrorGet(qmoDialogHash()); }
qmoResult Register(int32_t callbackId, qmoCallback fn, void* userData) noexcept {
  return qmoEdkCallbacksRegister(qmoDialogHash(), 1, callbackId, fn, userData, 0);
}
qmoResult UnRegister(int32_t callbackId, qmoCallback fn) noexcept {
  return qmoEdkCallbacksUnRegister(qmoDialogHash(), 1, callbackId, fn, nullptr);
}
uint64_t alertBoxOnUI(uint64_t info) noexcept {
  return qmoDialogAlertBox_platform(reinterpret_cast<const qmoDialogAlertInfo*>(info));
}
qmoResult AlertBox_wrap(const qmoDialogAlertInfo* info) noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&alertBoxOnUI), kit::word(info)));
}
int32_t IsOpen() noexcept { return 0; }
// Closing an alert is not offered on this platform.
uint64_t closeOnUI(uint64_t) noexcept { return QMO_FAILURE; }
qmoResult Close_wrap(int32_t id) noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&closeOnUI), id));
}

void* const kTable[QMO_DIALOG_SLOTS] = {
    reinterpret_cast<void*>(&GetErrorString), reinterpret_cast<void*>(&GetError),
    reinterpret_cast<void*>(&Register),       reinterpret_cast<void*>(&UnRegister),
    reinterpret_cast<void*>(&AlertBox_wrap),  reinterpret_cast<void*>(&IsOpen),
    reinterpret_cast<void*>(&Close_wrap),
};

qmoResult Init() { return qmoDialogInit_platform(); }
void Terminate() { qmoDialogTerminate_platform(); }

}  // namespace

uint32_t qmoDialogHash() noexcept {
  static const uint32_t hash = qmoNameHash("qmoDialog");
  return hash;
}

void qmoDialogRegisterExt() noexcept { kit::registerTable("qmoDialog", kTable, QMO_DIALOG_SLOTS, &Init, &Terminate); }
