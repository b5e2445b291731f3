// The Graph request entries: their handle and text checks, then the client half.
#include <cinttypes>
#include <cstdio>

#include "extensions/facebook/facebook_internal.h"
#include "extensions/facebook/facebook_platform.h"

namespace {

namespace fb = quillon::facebook;

// Each entry below that takes a request goes through this test first, because the client half
// expects a live handle and does not get a second check from here.
bool live(qmoFBRequest* request) noexcept { return fb::liveRequests().contains(request); }

}  // namespace

// Requests by REST method name are not offered on this platform.
qmoFBRequest* qmoFBRequest_WithMethodName(qmoFBSession* session, const char* method, const char*) noexcept {
  // These checks decide only whether an error is reported; the answer is null on both paths.
  if (!fb::liveSessions().contains(session) || method == nullptr) return fb::refuse<qmoFBRequest*>(nullptr);
  return nullptr;
}

qmoFBRequest* qmoFBRequest_WithGraphPath(qmoFBSession* session, const char* path, const char* httpMethod) noexcept {
  if (!fb::liveSessions().contains(session) || path == nullptr) return fb::refuse<qmoFBRequest*>(nullptr);
  // httpMethod is handed on unchecked, null included.
  return qmoFBRequestWithGraphPath_platform(session, path, httpMethod);
}

qmoFBRequest* qmoFBRequest_WithURL(qmoFBSession* session, const char* url, const char* httpMethod) noexcept {
  if (!fb::liveSessions().contains(session) || url == nullptr) return fb::refuse<qmoFBRequest*>(nullptr);
  qmoFBRequest* request = qmoFBRequestWithURL_platform(session, url, httpMethod);
  // The client half answers null for a URL that is not https on QMO_FB_GRAPH_HOST, and that is
  // reported here as a parameter error. A plain http URL on the right host is therefore refused
  // just as a null url is.
  return request != nullptr ? request : fb::refuse<qmoFBRequest*>(nullptr);
}

qmoResult qmoFBRequest_Delete(qmoFBRequest* request) noexcept {
  // A second delete of the same request ends here once the first has taken it out of the live set.
  if (!live(request)) return fb::refuse(QMO_FAILURE);
  return qmoFBRequestDelete_platform(request);
}

qmoResult qmoFBRequest_AddParamString(qmoFBRequest* request, const char* key, const char* value) noexcept {
  // An empty value is accepted; only a null one is refused.
  if (!live(request) || key == nullptr || value == nullptr) return fb::refuse(QMO_FAILURE);
  return qmoFBRequestAddParam_platform(request, key, value);
}

qmoResult qmoFBRequest_AddParamNumber(qmoFBRequest* request, const char* key, int64_t value) noexcept {
  if (!live(request) || key == nullptr) return fb::refuse(QMO_FAILURE);
  char text[24];
  // The client half takes parameters as text only, so -42 is sent as "-42". The longest int64_t
  // needs 21 bytes with its terminator, which fits the 24.
  std::snprintf(text, sizeof text, "%" PRId64, value);
  return qmoFBRequestAddParam_platform(request, key, text);
}

qmoResult qmoFBRequest_Send(qmoFBRequest* request, qmoFBCallback callback, void* userData) noexcept {
  if (!live(request)) return fb::refuse(QMO_FAILURE);
  // A null callback is not refused; it reaches the client half as null.
  return qmoFBRequestSend_platform(request, fb::asCallback(callback), userData);
}

uint8_t qmoFBRequest_Error(qmoFBRequest* request) noexcept {
  // The cast on the zero gives refuse the same type as the other arm. The 0 also means "no error",
  // so a refused handle is told apart only by the reported error.
  return live(request) ? qmoFBRequestError_platform(request) : fb::refuse(uint8_t(0));
}

uint32_t qmoFBRequest_ErrorCode(qmoFBRequest* request) noexcept {
  return live(request) ? qmoFBRequestErrorCode_platform(request) : fb::refuse(uint32_t(0));
}

const char* qmoFBRequest_ErrorString(qmoFBRequest* request) noexcept {
  return live(request) ? qmoFBRequestErrorString_platform(request) : fb::refuse<const char*>(nullptr);
}

uint8_t qmoFBRequest_Complete(qmoFBRequest* request) noexcept {
  return live(request) ? qmoFBRequestComplete_platform(request) : fb::refuse(uint8_t(0));
}

int32_t qmoFBRequest_ResponseType(qmoFBRequest* request) noexcept {
  // QMO_FB_RESPONSE_OTHER stands in for the missing type, so a caller that switches on the type
  // needs no extra case for a refused handle.
  return live(request) ? qmoFBRequestResponseType_platform(request) : fb::refuse(int32_t(QMO_FB_RESPONSE_OTHER));
}

const char* qmoFBRequest_ResponseRaw(qmoFBRequest* request) noexcept {
  return live(request) ? qmoFBRequestResponseRaw_platform(request) : fb::refuse<const char*>(nullptr);
}

const char* qmoFBRequest_ResponseAsString(qmoFBRequest* request) noexcept {
  return live(request) ? qmoFBRequestResponseString_platform(request) : fb::refuse<const char*>(nullptr);
}

int64_t qmoFBRequest_ResponseAsNumber(qmoFBRequest* request) noexcept {
  // 0 is also a possible response number, so it does not by itself show a refusal.
  return live(request) ? qmoFBRequestResponseNumber_platform(request) : fb::refuse(int64_t(0));
}

int32_t qmoFBRequest_ResponseArrayCount(qmoFBRequest* request) noexcept {
  return live(request) ? qmoFBRequestResponseArrayCount_platform(request) : fb::refuse(int32_t(0));
}

const char* qmoFBRequest_ResponseArrayItemAsString(qmoFBRequest* request, int32_t index) noexcept {
  // The index goes on as given, negative ones included; only the handle is checked here, and
  // qmoFBRequest_ResponseArrayCount gives the count to stay below.
  return live(request) ? qmoFBRequestResponseArrayItem_platform(request, index) : fb::refuse<const char*>(nullptr);
}

uint8_t qmoFBRequest_ResponseDictionaryContainsItem(qmoFBRequest* request, const char* key) noexcept {
  // A null key is refused with an error, while a key that is merely absent is left to the client
  // half to answer.
  if (!live(request) || key == nullptr) return fb::refuse(uint8_t(0));
  return qmoFBRequestResponseHasKey_platform(request, key);
}

const char* qmoFBRequest_ResponseDictionaryItemAsString(qmoFBRequest* request, const char* key) noexcept {
  if (!live(request) || key == nullptr) return fb::refuse<const char*>(nullptr);
  return qmoFBRequestResponseItem_platform(request, key);
}
