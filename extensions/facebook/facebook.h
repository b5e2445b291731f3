// The social-login extension "qmoFacebook": login sessions with read and publish
// permissions, the access token and granted permissions, web dialogs, Graph requests
// and the system share sheet. Objects are handed out as pointers to one-field records
// embedded in them (the field points back at the object); each is the instance of its
// callback registrations. Results arrive as events 1-5 carrying one qmoResult.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/facebook_numbers.h"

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

// Login behaviours, audiences, close behaviours, callback ids, the callback type and the
// response types are the SDK's.
inline constexpr int32_t QMO_FB_EVENT_COUNT = 6;
inline constexpr int32_t QMO_FACEBOOK_SLOTS = 56;
// The host of Graph URLs a request may be made with (https only).
inline constexpr const char* QMO_FB_GRAPH_HOST = "graph.facebook.com";

extern "C" {
void qmoFacebookRegisterExt() noexcept;
uint32_t qmoFacebookHash() noexcept;
}
