// The cloud documents extension's table and registration; start, stop and write run
// on the UI thread while the caller waits.
#include "extensions/icloud/icloud.h"

#include "core/edk/edk.h"
#include "extensions/icloud/icloud_platform.h"
#include "extensions/kit/kit.h"

namespace {

namespace kit = quillon::extkit;

constinit const kit::Name kName(QMO_ICLOUD_EXT_NAME, QMO_ICLOUD_EXT_HASH);

void* const kTable[QMO_IOS_ICLOUD_SLOTS] = {
    kit::entry(&kit::registerCallback<kName, QMO_IOS_ICLOUD_EVENT_COUNT>),
    kit::entry(&kit::unregisterCallback<kName, QMO_IOS_ICLOUD_EVENT_COUNT>),
    kit::onUI<&qmoIOSiCloudStart_platform>(),
    kit::onUI<&qmoIOSiCloudStop_platform>(),
    kit::onUI<&qmoIOSiCloudWrite_platform>(),
};

}  // namespace

uint32_t qmoIOSiCloudHash() noexcept { return kName.hash(); }

void qmoIOSiCloudRegisterExt() noexcept {
  kit::registerTable(kName, kTable, QMO_IOS_ICLOUD_SLOTS, &qmoIOSiCloudInit_platform,
                     &qmoIOSiCloudTerminate_platform);
}
