// The social-login extension's client half: sessions, web dialogs, Graph requests and the
// share sheet over the social-login client. Every entry runs on the UI thread, with its
// handle already checked as live and its texts as present.
#pragma once

#include <cstdint>
#include <string>

#include "extensions/facebook/facebook.h"

// The record of application event 108 (open URL with its source application).
struct qmoEventDataHandleOpenUrlExtra {
  void* application;
  const std::string* url;
  const std::string* sourceApplication;
  const void* annotation;
};
static_assert(offsetof(qmoEventDataHandleOpenUrlExtra, url) == 8 &&
              offsetof(qmoEventDataHandleOpenUrlExtra, sourceApplication) == 16 &&
              offsetof(qmoEventDataHandleOpenUrlExtra, annotation) == 24 &&
              sizeof(qmoEventDataHandleOpenUrlExtra) == 32);

extern "C" {
// Sessions.
qmoFBSession* qmoFBInit_platform(const char* appId, const char* urlSuffix) noexcept;
qmoResult qmoFBTerminate_platform(qmoFBSession* session) noexcept;
qmoResult qmoFBSessionLogin_platform(qmoFBSession* session, qmoCallback callback, void* userData,
                                     const char* const* permissions, int32_t count, int32_t behaviour) noexcept;
// 1 and nothing changed while the session has no client session or one is outstanding.
qmoResult qmoFBSessionReauthorize_platform(qmoFBSession* session, bool publish, const char* const* permissions,
                                           int32_t count, int32_t audience, qmoCallback callback,
                                           void* userData) noexcept;
qmoResult qmoFBSessionClose_platform(qmoFBSession* session, int32_t behaviour) noexcept;
uint8_t qmoFBSessionLoggedIn_platform(qmoFBSession* session) noexcept;
const char* qmoFBSessionAccessToken_platform(qmoFBSession* session) noexcept;
uint8_t qmoFBSessionIsActive_platform(qmoFBSession* session) noexcept;
const char* const* qmoFBSessionGetPermissions_platform(qmoFBSession* session) noexcept;
// The extension's stop: the token wiped and freed, the permission names freed.
void qmoFacebookTerminate_platform() noexcept;

// Web dialogs.
qmoFBDialog* qmoFBDialogWithAction_platform(qmoFBSession* session, const char* action) noexcept;
qmoResult qmoFBDialogDelete_platform(qmoFBDialog* dialog) noexcept;
qmoResult qmoFBDialogAddParam_platform(qmoFBDialog* dialog, const char* key, const char* value) noexcept;
qmoResult qmoFBDialogShow_platform(qmoFBDialog* dialog, qmoCallback callback, void* userData) noexcept;
uint8_t qmoFBDialogError_platform(qmoFBDialog* dialog) noexcept;
uint32_t qmoFBDialogErrorCode_platform(qmoFBDialog* dialog) noexcept;
const char* qmoFBDialogErrorString_platform(qmoFBDialog* dialog) noexcept;
uint8_t qmoFBDialogComplete_platform(qmoFBDialog* dialog) noexcept;
const char* qmoFBDialogUrl_platform(qmoFBDialog* dialog) noexcept;
// key null: the query text of the last result URL.
const char* qmoFBDialogQueryItem_platform(qmoFBDialog* dialog, const char* key) noexcept;

// Graph requests. A URL other than https on the Graph host gives null.
qmoFBRequest* qmoFBRequestWithGraphPath_platform(qmoFBSession* session, const char* path,
                                                 const char* httpMethod) noexcept;
qmoFBRequest* qmoFBRequestWithURL_platform(qmoFBSession* session, const char* url, const char* httpMethod) noexcept;
qmoResult qmoFBRequestDelete_platform(qmoFBRequest* request) noexcept;
qmoResult qmoFBRequestAddParam_platform(qmoFBRequest* request, const char* key, const char* value) noexcept;
qmoResult qmoFBRequestSend_platform(qmoFBRequest* request, qmoCallback callback, void* userData) noexcept;
uint8_t qmoFBRequestError_platform(qmoFBRequest* request) noexcept;
uint32_t qmoFBRequestErrorCode_platform(qmoFBRequest* request) noexcept;
const char* qmoFBRequestErrorString_platform(qmoFBRequest* request) noexcept;
uint8_t qmoFBRequestComplete_platform(qmoFBRequest* request) noexcept;
int32_t qmoFBRequestResponseType_platform(qmoFBRequest* request) noexcept;
const char* qmoFBRequestResponseRaw_platform(qmoFBRequest* request) noexcept;
const char* qmoFBRequestResponseString_platform(qmoFBRequest* request) noexcept;
int64_t qmoFBRequestResponseNumber_platform(qmoFBRequest* request) noexcept;
int32_t qmoFBRequestResponseArrayCount_platform(qmoFBRequest* request) noexcept;
const char* qmoFBRequestResponseArrayItem_platform(qmoFBRequest* request, int32_t index) noexcept;
uint8_t qmoFBRequestResponseHasKey_platform(qmoFBRequest* request, const char* key) noexcept;
const char* qmoFBRequestResponseItem_platform(qmoFBRequest* request, const char* key) noexcept;

// The share sheet. Each configuring entry answers 0 accepted, 1 refused.
uint8_t qmoFBShareIsAvailable_platform() noexcept;
qmoFBSLComposeViewController* qmoFBShareCreate_platform() noexcept;
qmoResult qmoFBShareDelete_platform(qmoFBSLComposeViewController* sheet) noexcept;
qmoResult qmoFBShareSetInitialText_platform(qmoFBSLComposeViewController* sheet, const char* text) noexcept;
qmoResult qmoFBShareAddURL_platform(qmoFBSLComposeViewController* sheet, const char* url) noexcept;
qmoResult qmoFBShareRemoveAllURLs_platform(qmoFBSLComposeViewController* sheet) noexcept;
// width x height RGBA pixels, premultiplied; the size is checked by the caller.
qmoResult qmoFBShareAddImageData_platform(qmoFBSLComposeViewController* sheet, const uint8_t* pixels, uint32_t width,
                                          uint32_t height) noexcept;
qmoResult qmoFBShareAddImageFile_platform(qmoFBSLComposeViewController* sheet, const char* path) noexcept;
qmoResult qmoFBShareRemoveAllImages_platform(qmoFBSLComposeViewController* sheet) noexcept;
qmoResult qmoFBShareShow_platform(qmoFBSLComposeViewController* sheet, qmoCallback callback, void* userData) noexcept;
}
