// The alert box extension "qmoDialog": a title, a message and up to three buttons; the
// pressed button comes back as event 0 {id, button index}. One alert at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/types/types.h"

// The hosted program's description of an alert.
struct qmoDialogAlertInfo {
  const char* message;
  const char* title;
  const char* button0;
  const char* button1;  // or null
  const char* button2;  // or null; used only after button1
  int32_t id;
};
static_assert(offsetof(qmoDialogAlertInfo, title) == 8 && offsetof(qmoDialogAlertInfo, button0) == 16 &&
              offsetof(qmoDialogAlertInfo, button1) == 24 && offsetof(qmoDialogAlertInfo, button2) == 32 &&
              offsetof(qmoDialogAlertInfo, id) == 40);
static_assert(sizeof(qmoDialogAlertInfo) == 48);

// Event 0's record.
struct qmoDialogButtonResult {
  int32_t id;
  int32_t button;  // 0, 1 or 2, in the order the buttons were given
};
static_assert(offsetof(qmoDialogButtonResult, button) == 4 && sizeof(qmoDialogButtonResult) == 8);

inline constexpr int32_t qmoDialogEventId = 0;
inline constexpr int32_t QMO_DIALOG_SLOTS = 7;

extern "C" {
void qmoDialogRegisterExt() noexcept;
uint32_t qmoDialogHash() noexcept;
}
