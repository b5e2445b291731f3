// The alert box extension's table, its registration and the entries that run on the
// calling thread.
#include "extensions/dialog/dialog.h"

#include "extensions/dialog/dialog_platform.h"
#include "extensions/kit/kit.h"

namespace {

namespace kit = quillon::extkit;

constinit const kit::Name kName(QMO_DIALOG_EXT_NAME, QMO_DIALOG_EXT_HASH);

int32_t IsOpen() noexcept { return 0; }
// Closing an alert is not offered on this platform.
qmoResult Close(int32_t) noexcept { return QMO_FAILURE; }

void* const kTable[QMO_DIALOG_SLOTS] = {
    kit::entry(&kit::getErrorString),
    kit::entry(&kit::getError<kName>),
    kit::entry(&kit::registerCallback<kName, 1>),
    kit::entry(&kit::unregisterCallback<kName, 1>),
    kit::onUI<&qmoDialogAlertBox_platform>(),
    kit::entry(&IsOpen),
    kit::onUI<&Close>(),
};

}  // namespace

uint32_t qmoDialogHash() noexcept { return kName.hash(); }

void qmoDialogRegisterExt() noexcept {
  kit::registerTable(kName, kTable, QMO_DIALOG_SLOTS, &qmoDialogInit_platform,
                     &qmoDialogTerminate_platform);
}
