// The extension "zelPlatformUtils": its one entry, run on the UI thread.
#include "extensions/platformutils/platformutils.h"

#include "extensions/kit/kit.h"
#include "extensions/platformutils/platformutils_platform.h"

namespace {

namespace kit = quillon::extkit;

uint64_t canOpenOnUI(uint64_t url) noexcept { return zelPUCanOpenUrl_platform(reinterpret_cast<const char*>(url)); }
uint8_t CanOpenUrl_wrap(const char* url) noexcept {
  return uint8_t(kit::onUIThread(reinterpret_cast<void*>(&canOpenOnUI), kit::word(url)));
}

void* const kTable[] = {reinterpret_cast<void*>(&CanOpenUrl_wrap)};

qmoResult Init() { return QMO_SUCCESS; }
void Terminate() {}

}  // namespace

void zelPlatformUtilsRegisterExt() noexcept { kit::registerTable("zelPlatformUtils", kTable, 1, &Init, &Terminate); }
