// The alert box extension "qmoDialog": a title, a message and up to three buttons; the
// pressed button comes back as event 0 {id, button index}. One alert at a time from
// system version 8; version 7 alerts stack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/dialog_numbers.h"

// The records qmoDialogAlertInfo and qmoDialogButtonResult are the SDK's.

inline constexpr int32_t qmoDialogEventId = 0;
inline constexpr int32_t QMO_DIALOG_SLOTS = 7;

extern "C" {
void qmoDialogRegisterExt() noexcept;
uint32_t qmoDialogHash() noexcept;
}
