// The extension "zelPlatformUtils": its one entry, run on the UI thread.
#include "extensions/platformutils/platformutils.h"

#include "extensions/kit/kit.h"
#include "extensions/platformutils/platformutils_platform.h"
#include "quillon/platformutils_numbers.h"

namespace {

namespace kit = quillon::extkit;

constinit const kit::Name kName(ZEL_PLATFORM_UTILS_EXT_NAME, ZEL_PLATFORM_UTILS_EXT_HASH);

void* const kTable[] = {kit::onUI<&zelPUCanOpenUrl_platform>()};

qmoResult Init() { return QMO_SUCCESS; }
void Terminate() {}

}  // namespace

void zelPlatformUtilsRegisterExt() noexcept { kit::registerTable(kName, kTable, 1, &Init, &Terminate); }
