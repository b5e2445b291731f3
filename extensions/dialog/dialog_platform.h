// The alert box's UI half.
#pragma once

#include "extensions/dialog/dialog.h"

extern "C" {
// UI thread. 0 when the alert is on its way (from version 8 one asked for while an
// alert of this extension is up is dropped then, with no event); 1 (error 1 recorded)
// for a record without a title, a message or a first button.
qmoResult qmoDialogAlertBox_platform(const qmoDialogAlertInfo* info) noexcept;
// Start and stop: the alert data emptied, the delegate made and forgotten.
qmoResult qmoDialogInit_platform() noexcept;
void qmoDialogTerminate_platform() noexcept;
}
