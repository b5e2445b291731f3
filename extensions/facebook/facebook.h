// The social-login extension "qmoFacebook": login sessions with read and publish
// permissions, the access token and granted permissions, web dialogs, Graph requests
// and the system share sheet. Objects are handed out as pointers to one-field records
// embedded in them (the field points back at the object); each is the instance of its
// callback registrations. Results arrive as events 1-5 carrying one qmoResult.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/types/types.h"

struct qmoFBSession {
  void* m_delegate;
};
struct qmoFBDialog {
  void* m_impl;
};
struct qmoFBRequest {
  void* m_impl;
};
struct qmoFBSLComposeViewController {
  void* m_delegate;
};
static_assert(sizeof(qmoFBSession) == 8 && sizeof(qmoFBDialog) == 8 && sizeof(qmoFBRequest) == 8 &&
              sizeof(qmoFBSLComposeViewController) == 8);

// Login behaviours: what the client is asked for, and whether a cached token stays.
enum qmoFBSessionLoginBehaviour : int32_t {
  QMO_FB_LOGIN_WITH_FALLBACK_TO_WEBVIEW = 0,
  QMO_FB_LOGIN_NO_FALLBACK_TO_WEBVIEW = 1,
  QMO_FB_LOGIN_FORCING_WEBVIEW = 2,
  QMO_FB_LOGIN_USE_SYSTEM_ACCOUNT = 3,
  QMO_FB_LOGIN_FORCING_WEBVIEW_KEEP_TOKEN = 4,
};
enum qmoFBSessionDefaultAudience : int32_t {
  QMO_FB_AUDIENCE_NONE = 0,
  QMO_FB_AUDIENCE_ONLY_ME = 10,
  QMO_FB_AUDIENCE_FRIENDS = 20,
  QMO_FB_AUDIENCE_EVERYONE = 30,
};
enum qmoFBSessionCloseBehaviour : int32_t { QMO_FB_CLOSE = 0, QMO_FB_CLOSE_AND_CLEAR_TOKEN = 1 };
enum qmoFBEventId : int32_t {
  QMO_FB_EVENT_LOGIN = 1,
  QMO_FB_EVENT_REAUTHORIZE = 2,
  QMO_FB_EVENT_DIALOG = 3,
  QMO_FB_EVENT_REQUEST = 4,
  QMO_FB_EVENT_SHARE = 5,
};
inline constexpr int32_t QMO_FB_EVENT_COUNT = 6;
// How a result is delivered: the object's handle, its qmoResult, the user data.
typedef void (*qmoFBCallback)(void* handle, const qmoResult* result, void* userData);
// What qmoFBRequest_ResponseType answers.
enum qmoFBResponseType : int32_t {
  QMO_FB_RESPONSE_STRING = 0,
  QMO_FB_RESPONSE_NUMBER = 1,
  QMO_FB_RESPONSE_ARRAY = 2,
  QMO_FB_RESPONSE_DICTIONARY = 3,
  QMO_FB_RESPONSE_OTHER = 4,
};
// Slots of the permission array: 128 names and the null after them.
inline constexpr int32_t QMO_FB_MAX_PERMISSIONS = 128;
inline constexpr int32_t QMO_FACEBOOK_SLOTS = 56;
// The host of Graph URLs a request may be made with (https only).
inline constexpr const char* QMO_FB_GRAPH_HOST = "graph.facebook.com";
// Share-sheet images from pixels: at most this many bytes (4 per pixel).
inline constexpr uint64_t QMO_FB_MAX_IMAGE_BYTES = 64ull * 1024 * 1024;

extern "C" {
void qmoFacebookRegisterExt() noexcept;
uint32_t qmoFacebookHash() noexcept;
}
