// The session entries: their handle and text checks, then the client half.
#include "extensions/facebook/facebook_internal.h"
#include "extensions/facebook/facebook_platform.h"

namespace {

namespace fb = quillon::facebook;

// Membership in the live set is the precondition of every client call below that takes a session;
// the client half does not expect to be called without it.
bool live(qmoFBSession* session) noexcept { return fb::liveSessions().contains(session); }

}  // namespace

qmoFBSession* qmoFBInit(const char* appId, const char* urlSuffix) noexcept {
  // Only appId is required. urlSuffix is passed on as it is, so null reaches the client half.
  if (appId == nullptr) return fb::refuse<qmoFBSession*>(nullptr);
  return qmoFBInit_platform(appId, urlSuffix);
}

qmoResult qmoFBTerminate(qmoFBSession* session) noexcept {
  if (!live(session)) return fb::refuse(QMO_FAILURE);
  return qmoFBTerminate_platform(session);
}

qmoResult qmoFBTerminateActive(qmoFBSession* session) noexcept {
  // Plain QMO_FAILURE without refuse: ending a session that is already gone is answered but not
  // reported as an error, which is the one difference from qmoFBTerminate.
  if (!live(session)) return QMO_FAILURE;
  return qmoFBTerminate_platform(session);
}

qmoResult qmoFBSession_Login(qmoFBSession* session, qmoFBCallback callback, void* userData,
                             const char* const* permissions, int32_t count, int32_t behaviour) noexcept {
  if (!live(session)) return fb::refuse(QMO_FAILURE);
  // The permissions, count and behaviour are not checked here; a null list or a negative count
  // reaches the client half unchanged.
  return qmoFBSessionLogin_platform(session, fb::asCallback(callback), userData, permissions, count, behaviour);
}

qmoResult qmoFBSession_ReauthorizeWithReadPermissions(qmoFBSession* session, const char* const* permissions,
                                                      int32_t count, qmoFBCallback callback, void* userData) noexcept {
  if (!live(session)) return fb::refuse(QMO_FAILURE);
  // false selects read permissions, and the 0 fills the audience, which only the publish entry
  // lets the caller choose. The client half answers 1 and changes nothing while another request is
  // outstanding.
  return qmoFBSessionReauthorize_platform(session, false, permissions, count, 0, fb::asCallback(callback),
                                          userData);
}

qmoResult qmoFBSession_ReauthorizeWithPublishPermissions(qmoFBSession* session, const char* const* permissions,
                                                         int32_t count, int32_t audience, qmoFBCallback callback,
                                                         void* userData) noexcept {
  if (!live(session)) return fb::refuse(QMO_FAILURE);
  // true selects publish permissions, and the caller's audience is passed on without a range
  // check.
  return qmoFBSessionReauthorize_platform(session, true, permissions, count, audience, fb::asCallback(callback),
                                          userData);
}

qmoResult qmoFBSession_Logout(qmoFBSession* session) noexcept {
  if (!live(session)) return fb::refuse(QMO_FAILURE);
  // Logging out is a close with a fixed behaviour, so a change to closing affects both entries.
  return qmoFBSessionClose_platform(session, QMO_FB_CLOSE_AND_CLEAR_TOKEN);
}

qmoResult qmoFBSession_Close(qmoFBSession* session, int32_t behaviour) noexcept {
  if (!live(session)) return fb::refuse(QMO_FAILURE);
  return qmoFBSessionClose_platform(session, behaviour);
}

uint8_t qmoFBSession_LoggedIn(qmoFBSession* session) noexcept {
  if (!live(session)) return fb::refuse(uint8_t(0));
  return qmoFBSessionLoggedIn_platform(session);
}

const char* qmoFBSession_AccessToken(qmoFBSession* session) noexcept {
  // Null here comes with a reported error; a null from the client half is returned without one.
  if (!live(session)) return fb::refuse<const char*>(nullptr);
  return qmoFBSessionAccessToken_platform(session);
}

const char* const* qmoFBSession_GetPermissions(qmoFBSession* session) noexcept {
  if (!live(session)) return fb::refuse<const char* const*>(nullptr);
  return qmoFBSessionGetPermissions_platform(session);
}

uint8_t qmoFBSession_IsActive(qmoFBSession* session) noexcept {
  // No refuse on the dead-handle path, so a program can poll a session it may have ended without
  // raising errors.
  return live(session) ? qmoFBSessionIsActive_platform(session) : 0;
}

// Sharing one session between applications is not offered on this platform.
qmoResult qmoFBSession_UseActiveSession(qmoFBSession*) noexcept { return QMO_FAILURE; }
// The argument is ignored and no error is reported, so the caller learns of this only from the
// result.
qmoResult qmoFBShareSession(uint8_t) noexcept { return QMO_FAILURE; }
