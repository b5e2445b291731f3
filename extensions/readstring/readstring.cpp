// The text prompt extension's table and registration.
#include "extensions/readstring/readstring.h"

#include "extensions/kit/kit.h"
#include "extensions/readstring/readstring_platform.h"

namespace {

namespace kit = quillon::extkit;

constinit const kit::Name kName(ZEL_READ_STRING_EXT_NAME, ZEL_READ_STRING_EXT_HASH);

int32_t IsOpened() noexcept { return 0; }

// The table holds no names, so an entry is known only by its position, and reordering would
// redirect callers. The prompt entry alone goes through onUI, because its half must register the
// callback and show the alert on the UI thread.
void* const kTable[ZEL_READ_STRING_SLOTS] = {kit::entry(&kit::getErrorString), kit::entry(&kit::getError<kName>),
                                             kit::onUI<&zelReadStringUtf8Async_platform>(), kit::entry(&IsOpened)};

qmoResult Init() { return QMO_SUCCESS; }
void Terminate() {}

}  // namespace

uint32_t zelReadStringHash() noexcept { return kName.hash(); }

void zelReadStringRegisterExt() noexcept {
  kit::registerTable(kName, kTable, ZEL_READ_STRING_SLOTS, &Init, &Terminate);
}
