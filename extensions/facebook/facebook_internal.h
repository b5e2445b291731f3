// What the social-login extension's own files share: the objects handed out and not
// yet taken back, the refusal of an entry, a number parameter's text, and the public
// functions of its table.
#pragma once

#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "extensions/facebook/facebook.h"
#include "extensions/kit/kit.h"

namespace quillon::facebook {

// A handle from the hosted program is used only while it is in its set.
extkit::LiveHandles& liveSessions() noexcept;
// A dialog joins this set when qmoFBDialogWithAction_platform makes it and leaves it in
// qmoFBDialogDelete_platform. A result that comes in after the deletion finds the handle gone from
// the set and queues no event.
extkit::LiveHandles& liveDialogs() noexcept;
// The entries in request.cpp that take a request look it up here before the client half follows
// its m_impl, so a handle already given back is refused rather than read through.
extkit::LiveHandles& liveRequests() noexcept;
// The share sheet entries that take a sheet make the same test here, through live() in share.cpp.
extkit::LiveHandles& liveSheets() noexcept;

// The kit registers every callback under its plain type; the runtime calls an instance
// registration with the instance first, as qmoFBCallback expects.
inline qmoCallback asCallback(qmoFBCallback callback) noexcept {
  // The step through void* changes only the static type, so the pointer must be turned back into a
  // qmoFBCallback, or called the way the runtime calls instance registrations. Calling it directly
  // as a qmoCallback would be undefined. A null callback stays null, and the dialog code relies on
  // that when it tests for one.
  return reinterpret_cast<qmoCallback>(reinterpret_cast<void*>(callback));
}

// Error 1 at priority 1 under the extension's hash, answering r.
template <class R>
R refuse(R r) noexcept {
  // R comes from the argument, so an entry can report the error and return in one statement. A
  // bare nullptr would deduce std::nullptr_t, so pointer entries name the type, as in refuse<const
  // char*>(nullptr), and small integers are cast first, as in refuse(uint8_t(0)).
  return extkit::fail(qmoFacebookHash(), QMO_ERR_PARAM, r);
}

// A number parameter as the text the client takes: decimal, '-' before a negative one.
inline std::array<char, 24> numberText(int64_t value) noexcept {
  // The longest value, -9223372036854775808, takes 20 characters plus the terminator, so 24 bytes
  // hold any int64_t. The array is returned by value: a caller must keep it in a variable for as
  // long as it uses data().
  std::array<char, 24> text{};
  std::snprintf(text.data(), text.size(), "%" PRId64, value);
  return text;
}

}  // namespace quillon::facebook

extern "C" {
// The public functions, entered on the UI thread.
qmoFBSession* qmoFBInit(const char* appId, const char* urlSuffix) noexcept;
// Shares its client call with qmoFBTerminateActive; the two differ only in that this one reports
// an error for a handle that is not live.
qmoResult qmoFBTerminate(qmoFBSession* session) noexcept;
// The callback and its user data come before the permissions here, while both reauthorize entries
// take them last.
qmoResult qmoFBSession_Login(qmoFBSession* session, qmoFBCallback callback, void* userData, const char* const* permissions,
                             int32_t count, int32_t behaviour) noexcept;
// Takes no audience; the client half is given 0 in its place.
qmoResult qmoFBSession_ReauthorizeWithReadPermissions(qmoFBSession* session, const char* const* permissions,
                                                      int32_t count, qmoFBCallback callback, void* userData) noexcept;
qmoResult qmoFBSession_ReauthorizeWithPublishPermissions(qmoFBSession* session, const char* const* permissions,
                                                         int32_t count, int32_t audience, qmoFBCallback callback,
                                                         void* userData) noexcept;
// The same as qmoFBSession_Close with QMO_FB_CLOSE_AND_CLEAR_TOKEN.
qmoResult qmoFBSession_Logout(qmoFBSession* session) noexcept;
qmoResult qmoFBSession_Close(qmoFBSession* session, int32_t behaviour) noexcept;
// A refused handle also answers 0, so the return value alone does not separate "not logged in"
// from a bad handle; the reported error does.
uint8_t qmoFBSession_LoggedIn(qmoFBSession* session) noexcept;
const char* qmoFBSession_AccessToken(qmoFBSession* session) noexcept;
// A dialog is made here, given its parameters, shown, asked for its result and then deleted. It
// can be shown again: each showing clears the previous result but keeps the parameters.
qmoFBDialog* qmoFBDialog_WithAction(qmoFBSession* session, const char* action) noexcept;
qmoResult qmoFBDialog_Delete(qmoFBDialog* dialog) noexcept;
qmoResult qmoFBDialog_AddParamString(qmoFBDialog* dialog, const char* key, const char* value) noexcept;
qmoResult qmoFBDialog_AddParamNumber(qmoFBDialog* dialog, const char* key, int64_t value) noexcept;
qmoResult qmoFBDialog_Show(qmoFBDialog* dialog, qmoFBCallback callback, void* userData) noexcept;
uint8_t qmoFBDialog_Error(qmoFBDialog* dialog) noexcept;
uint32_t qmoFBDialog_ErrorCode(qmoFBDialog* dialog) noexcept;
const char* qmoFBDialog_ErrorString(qmoFBDialog* dialog) noexcept;
uint8_t qmoFBDialog_Complete(qmoFBDialog* dialog) noexcept;
const char* qmoFBDialog_DidNotCompleteWithUrl(qmoFBDialog* dialog) noexcept;
// Answers null whatever it is given, so callers must be ready for a null request even with a live
// session.
qmoFBRequest* qmoFBRequest_WithMethodName(qmoFBSession* session, const char* method, const char* httpMethod) noexcept;
// A null from the client half is returned without a reported error, unlike in
// qmoFBRequest_WithURL.
qmoFBRequest* qmoFBRequest_WithGraphPath(qmoFBSession* session, const char* path, const char* httpMethod) noexcept;
qmoResult qmoFBRequest_Delete(qmoFBRequest* request) noexcept;
qmoResult qmoFBRequest_AddParamString(qmoFBRequest* request, const char* key, const char* value) noexcept;
qmoResult qmoFBRequest_AddParamNumber(qmoFBRequest* request, const char* key, int64_t value) noexcept;
qmoResult qmoFBRequest_Send(qmoFBRequest* request, qmoFBCallback callback, void* userData) noexcept;
uint8_t qmoFBRequest_Error(qmoFBRequest* request) noexcept;
uint32_t qmoFBRequest_ErrorCode(qmoFBRequest* request) noexcept;
const char* qmoFBRequest_ErrorString(qmoFBRequest* request) noexcept;
uint8_t qmoFBRequest_Complete(qmoFBRequest* request) noexcept;
// A refused handle answers QMO_FB_RESPONSE_OTHER.
int32_t qmoFBRequest_ResponseType(qmoFBRequest* request) noexcept;
const char* qmoFBRequest_ResponseRaw(qmoFBRequest* request) noexcept;
const char* qmoFBRequest_ResponseAsString(qmoFBRequest* request) noexcept;
int64_t qmoFBRequest_ResponseAsNumber(qmoFBRequest* request) noexcept;
int32_t qmoFBRequest_ResponseArrayCount(qmoFBRequest* request) noexcept;
const char* qmoFBRequest_ResponseArrayItemAsString(qmoFBRequest* request, int32_t index) noexcept;
uint8_t qmoFBRequest_ResponseDictionaryContainsItem(qmoFBRequest* request, const char* key) noexcept;
const char* qmoFBRequest_ResponseDictionaryItemAsString(qmoFBRequest* request, const char* key) noexcept;
uint8_t qmoFBSLComposeViewController_IsAvailable() noexcept;
qmoFBSLComposeViewController* qmoFBSLComposeViewController_Create() noexcept;
qmoResult qmoFBSLComposeViewController_Delete(qmoFBSLComposeViewController* sheet) noexcept;
qmoResult qmoFBSLComposeViewController_SetInitialText(qmoFBSLComposeViewController* sheet, const char* text) noexcept;
qmoResult qmoFBSLComposeViewController_AddURL(qmoFBSLComposeViewController* sheet, const char* url) noexcept;
qmoResult qmoFBSLComposeViewController_RemoveAllURLs(qmoFBSLComposeViewController* sheet) noexcept;
// The buffer must hold width x height x 4 bytes; its real length is not passed and so cannot be
// checked.
qmoResult qmoFBSLComposeViewController_AddImageWithData(qmoFBSLComposeViewController* sheet, const void* pixels,
                                                        uint32_t width, uint32_t height) noexcept;
qmoResult qmoFBSLComposeViewController_AddImageWithFilePath(qmoFBSLComposeViewController* sheet,
                                                            const char* path) noexcept;
qmoResult qmoFBSLComposeViewController_RemoveAllImages(qmoFBSLComposeViewController* sheet) noexcept;
qmoResult qmoFBSLComposeViewController_Show(qmoFBSLComposeViewController* sheet, qmoFBCallback callback,
                                            void* userData) noexcept;
// Answers QMO_FAILURE for either value of share, as qmoFBSession_UseActiveSession does for any
// session.
qmoResult qmoFBShareSession(uint8_t share) noexcept;
qmoResult qmoFBSession_UseActiveSession(qmoFBSession* session) noexcept;
// A handle that is not live gives 0 here without a reported error, so this can be asked of a
// session that may already have ended.
uint8_t qmoFBSession_IsActive(qmoFBSession* session) noexcept;
qmoResult qmoFBTerminateActive(qmoFBSession* session) noexcept;
qmoFBRequest* qmoFBRequest_WithURL(qmoFBSession* session, const char* url, const char* httpMethod) noexcept;
const char* const* qmoFBSession_GetPermissions(qmoFBSession* session) noexcept;
const char* qmoFBDialog_DidCompleteWithUrl(qmoFBDialog* dialog, const char* key) noexcept;
}
