// The web dialog entries: their handle and text checks, then the client half.
#include <cinttypes>
#include <cstdio>

#include "extensions/facebook/facebook_internal.h"
#include "extensions/facebook/facebook_platform.h"

namespace {

namespace fb = quillon::facebook;

// Checks web dialog calls before they reach the client half. A dialog handle must be in the live
// set and the required texts must not be null; otherwise refuse supplies the result and the client
// half is not called. A dialog is made from a live session, given its parameters and shown, after
// which its outcome can be queried until it is deleted.
bool live(qmoFBDialog* dialog) noexcept { return fb::liveDialogs().contains(dialog); }

}  // namespace

qmoFBDialog* qmoFBDialog_WithAction(qmoFBSession* session, const char* action) noexcept {
  // The type is spelled out because a bare nullptr would be deduced as nullptr_t and not as a
  // dialog pointer.
  if (!fb::liveSessions().contains(session) || action == nullptr) return fb::refuse<qmoFBDialog*>(nullptr);
  return qmoFBDialogWithAction_platform(session, action);
}

qmoResult qmoFBDialog_Delete(qmoFBDialog* dialog) noexcept {
  if (!live(dialog)) return fb::refuse(QMO_FAILURE);
  return qmoFBDialogDelete_platform(dialog);
}

qmoResult qmoFBDialog_AddParamString(qmoFBDialog* dialog, const char* key, const char* value) noexcept {
  if (!live(dialog) || key == nullptr || value == nullptr) return fb::refuse(QMO_FAILURE);
  return qmoFBDialogAddParam_platform(dialog, key, value);
}

qmoResult qmoFBDialog_AddParamNumber(qmoFBDialog* dialog, const char* key, int64_t value) noexcept {
  if (!live(dialog) || key == nullptr) return fb::refuse(QMO_FAILURE);
  // The longest value, -9223372036854775808, takes 20 characters and a terminator, so 24 is
  // enough.
  char text[24];
  std::snprintf(text, sizeof text, "%" PRId64, value);
  // Numbers travel as decimal text, the same way as string parameters. The buffer is local, so the
  // pointer is good only during this call.
  return qmoFBDialogAddParam_platform(dialog, key, text);
}

qmoResult qmoFBDialog_Show(qmoFBDialog* dialog, qmoFBCallback callback, void* userData) noexcept {
  if (!live(dialog)) return fb::refuse(QMO_FAILURE);
  // Only the handle is checked; the callback and userData go on even when null.
  return qmoFBDialogShow_platform(dialog, fb::asCallback(callback), userData);
}

uint8_t qmoFBDialog_Error(qmoFBDialog* dialog) noexcept {
  return live(dialog) ? qmoFBDialogError_platform(dialog) : fb::refuse(uint8_t(0));
}

uint32_t qmoFBDialog_ErrorCode(qmoFBDialog* dialog) noexcept {
  // The typed zero gives both branches the same type. A refused handle also yields 0, so 0 alone
  // does not show that the handle was live.
  return live(dialog) ? qmoFBDialogErrorCode_platform(dialog) : fb::refuse(uint32_t(0));
}

const char* qmoFBDialog_ErrorString(qmoFBDialog* dialog) noexcept {
  return live(dialog) ? qmoFBDialogErrorString_platform(dialog) : fb::refuse<const char*>(nullptr);
}

uint8_t qmoFBDialog_Complete(qmoFBDialog* dialog) noexcept {
  return live(dialog) ? qmoFBDialogComplete_platform(dialog) : fb::refuse(uint8_t(0));
}

const char* qmoFBDialog_DidNotCompleteWithUrl(qmoFBDialog* dialog) noexcept {
  return live(dialog) ? qmoFBDialogUrl_platform(dialog) : fb::refuse<const char*>(nullptr);
}

const char* qmoFBDialog_DidCompleteWithUrl(qmoFBDialog* dialog, const char* key) noexcept {
  return live(dialog) ? qmoFBDialogQueryItem_platform(dialog, key) : fb::refuse<const char*>(nullptr);
}
