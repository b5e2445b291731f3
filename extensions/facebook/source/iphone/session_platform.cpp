// The session object over the social-login client: login with its behaviour and cached
// token rules, the state handler, reauthorisation, close, the token and permission
// buffers, and the URL hand-back of event 108.
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/edk/edk.h"
#include "extensions/facebook/facebook_internal.h"
#include "extensions/facebook/facebook_platform.h"
#include "extensions/facebook/source/iphone/facebook_objects.h"

namespace {

namespace fb = quillon::facebook;
namespace social = quillon::platform::social;

// Joins a program's session handle to the client session behind it. The object outlives single
// client sessions: each login puts a new one in m_session, and close or a failure empties it.
// Handlers given to the client hold this object weakly and name the session they speak for, so
// late answers can be told apart.
class qmoFBSessionDelegate : public std::enable_shared_from_this<qmoFBSessionDelegate> {
 public:
  qmoFBSession m_qmoFBSession{this};
  std::shared_ptr<social::Session> m_session;
  std::string m_appId;
  std::optional<std::string> m_urlSuffix;
  // Follows the last login result and is not a live query of the client.
  uint8_t m_loggedIn = 0;
  qmoCallback m_loginCallback = nullptr;
  qmoCallback m_reauthorizeCallback = nullptr;
  // True from the asking for permissions until the answer for the current client session, or until
  // that session is replaced.
  bool m_IsAuthorizing = false;

  static qmoFBSessionDelegate* of(qmoFBSession* handle) noexcept {
    return static_cast<qmoFBSessionDelegate*>(handle->m_delegate);
  }
  // A new client session, or none: an outstanding reauthorisation of the old one can
  // no longer be answered.
  void setSession(std::shared_ptr<social::Session> session) {
    m_session = std::move(session);
    m_IsAuthorizing = false;
  }
  void login(std::vector<std::string> permissions, int32_t behaviour);
  void handleSessionStateChange(const std::shared_ptr<social::Session>& session, uint32_t state,
                                const social::Error* error);
  // The flag is updated even without a callback, so a program may poll instead.
  void handleLoginResult(qmoResult r) noexcept {
    m_loggedIn = r == QMO_SUCCESS ? 1 : 0;
    if (m_loginCallback != nullptr) fb::queueResult(QMO_FB_EVENT_LOGIN, r, &m_qmoFBSession);
  }
  void handleReauthorizeResultForSession(const std::shared_ptr<social::Session>& session, const social::Error* error) {
    // An answer for a replaced session must not clear the flag, which by now belongs to the new
    // session's own request.
    if (session != m_session) return;
    m_IsAuthorizing = false;
    if (m_reauthorizeCallback != nullptr)
      fb::queueResult(QMO_FB_EVENT_REAUTHORIZE, error != nullptr ? QMO_FAILURE : QMO_SUCCESS, &m_qmoFBSession);
  }
  void close(int32_t behaviour) {
    // The local copy keeps the client session alive through the call, because a state change
    // reported from inside it may empty m_session.
    if (const std::shared_ptr<social::Session> session = m_session) {
      if (behaviour == QMO_FB_CLOSE_AND_CLEAR_TOKEN)
        session->closeAndClearTokenInformation();
      else
        session->close();
    }
    // Let go after the closing, not before: handleSessionStateChange ignores sessions other than
    // m_session, so a change reported during the close would otherwise be dropped.
    setSession(nullptr);
  }
};

// Extension-wide state, touched on the UI thread only.
qmoFBSession* gCurrentSession = nullptr;
// Tells whether handleOpenURL is registered now, so that unregisterOpenURL can be called at any
// time and more than once.
bool gOpenURLRegistered = false;
char* gToken = nullptr;  // the access-token buffer: a secret, wiped before it is reused or freed
// The size of the buffer in bytes, terminator included; 0 whenever gToken is null.
size_t gTokenCapacity = 0;
// One slot more than the largest number of names, so the list handed out ends with a null even
// when it is full.
char* gPermissions[QMO_FB_MAX_PERMISSIONS + 1] = {};

void wipeToken() noexcept {
  // Clears the whole capacity and not just the current text. explicit_bzero is used because the
  // compiler may drop a plain memset of memory that is about to be freed.
  if (gToken != nullptr) explicit_bzero(gToken, gTokenCapacity);
}
void freeToken() noexcept {
  wipeToken();
  qmoEdkFreeOS(gToken);
  gToken = nullptr;
  gTokenCapacity = 0;
}
// The last slot, the terminator, is included. The pointers are nulled so that a later call neither
// frees them twice nor hands them out.
void freePermissionsFrom(int32_t first) noexcept {
  for (int32_t i = first; i <= QMO_FB_MAX_PERMISSIONS; ++i) {
    qmoEdkFreeOS(gPermissions[i]);
    gPermissions[i] = nullptr;
  }
}

// Declared ahead because unregisterOpenURL needs its address.
int32_t handleOpenURL(void* systemData, void* userData) noexcept;

void unregisterOpenURL() noexcept {
  if (!gOpenURLRegistered) return;
  gOpenURLRegistered = false;
  qmoEdkCallbacksUnRegister(QMO_DEVICE_APP_EVENTS, 114, 108, &handleOpenURL, nullptr);
}

// Passes a URL given to the app on to the newest session's client session. It returns 0 whether or
// not the URL was handed on.
int32_t handleOpenURL(void* systemData, void* userData) noexcept {
  auto* handle = static_cast<qmoFBSession*>(userData);
  const auto* info = static_cast<const qmoEventDataHandleOpenUrlExtra*>(systemData);
  // The handle is only compared and looked up here. These tests must come before it is turned into
  // an object below, as it may name a session that is gone.
  if (handle != gCurrentSession || info == nullptr || !fb::liveSessions().contains(handle)) return 0;
  qmoFBSessionDelegate* self = qmoFBSessionDelegate::of(handle);
  if (!self->m_session || info->url == nullptr) return 0;
  quillon::extkit::guarded("qmoFacebook", "handing on a URL", [&] {
    // Handling the URL can bring a state change that empties m_session, so a copy holds the client
    // session for the length of the call.
    const std::shared_ptr<social::Session> session = self->m_session;
    session->handleOpenURL(*info->url, info->sourceApplication != nullptr ? *info->sourceApplication : "");
  });
  return 0;
}

// Null entries are skipped; none when the texts are absent or the count negative.
std::optional<std::vector<std::string>> permissionList(const char* const* texts, int32_t count) {
  // An absent list differs from an empty one: a count of 0 with a valid pointer gives an empty
  // list, and a login then asks for no permissions instead of its default.
  if (texts == nullptr || count < 0) return std::nullopt;
  std::vector<std::string> list;
  for (int32_t i = 0; i < count; ++i)
    if (texts[i] != nullptr) list.emplace_back(texts[i]);
  return list;
}

// Both forcing values give the same client behaviour; login tells them apart when it decides about
// the cached token. Unknown values get the fallback to the web view.
social::LoginBehavior clientBehavior(int32_t behaviour) noexcept {
  switch (behaviour) {
    case QMO_FB_LOGIN_NO_FALLBACK_TO_WEBVIEW: return social::kLoginWithNoFallbackToWebView;
    case QMO_FB_LOGIN_FORCING_WEBVIEW:
    case QMO_FB_LOGIN_FORCING_WEBVIEW_KEEP_TOKEN: return social::kLoginForcingWebView;
    case QMO_FB_LOGIN_USE_SYSTEM_ACCOUNT: return social::kLoginUseSystemAccountIfPresent;
    default: return social::kLoginWithFallbackToWebView;
  }
}

social::Audience convertAudience(int32_t audience) noexcept {
  switch (audience) {
    case QMO_FB_AUDIENCE_ONLY_ME:
    case QMO_FB_AUDIENCE_FRIENDS:
    // The number is passed through as it is, so these three constants must keep the same values as
    // their counterparts in social::Audience.
    case QMO_FB_AUDIENCE_EVERYONE: return social::Audience(audience);
    default: return social::kAudienceNone;
  }
}

void qmoFBSessionDelegate::login(std::vector<std::string> permissions, int32_t behaviour) {
  social::Client& client = social::Client::shared();
  // Dropping the old client session first means that anything it reports from now on is ignored,
  // even while the new one is being made.
  setSession(nullptr);
  client.setDefaultAppID(m_appId);
  client.setDefaultURLSchemeSuffix(m_urlSuffix);
  setSession(client.createSession(m_appId, permissions, m_urlSuffix));
  // Forcing the web view discards the cached token, and its keep-token variant does not. Other
  // behaviours depend on the type of the login that cached it: 2 or lower is discarded, 3 is kept.
  const bool discard = behaviour == QMO_FB_LOGIN_FORCING_WEBVIEW ||
                       (behaviour != QMO_FB_LOGIN_FORCING_WEBVIEW_KEEP_TOKEN && m_session->cachedTokenLoginType() <= 2);
  if (discard) {
    m_session->closeAndClearTokenInformation();
    // The cleared session is replaced by a fresh one with the same settings. The first creation
    // used a copy of the permissions because they may be needed again here.
    setSession(client.createSession(m_appId, std::move(permissions), m_urlSuffix));
  }
  // Held weakly, so a login still under way does not keep a terminated session object alive; its
  // answer is then dropped.
  std::weak_ptr<qmoFBSessionDelegate> weak = weak_from_this();
  m_session->open(clientBehavior(behaviour), qmoEdkGetUIViewController(),
                  [weak](const std::shared_ptr<social::Session>& session, uint32_t state, const social::Error* error) {
                    if (const auto self = weak.lock()) self->handleSessionStateChange(session, state, error);
                  });
}

void qmoFBSessionDelegate::handleSessionStateChange(const std::shared_ptr<social::Session>& session, uint32_t state,
                                                    const social::Error* error) {
  social::Client& client = social::Client::shared();
  // A client session this object has let go of (a newer login replaced it) reports nothing.
  if (session != nullptr && session != m_session) return;
  // Any error ends the login: the client session and its token are cleared, and it stops being the
  // client's active session. The result is queued last, when m_session is already empty.
  if (error != nullptr) {
    if (session != nullptr) {
      session->closeAndClearTokenInformation();
      if (client.activeSession() == session) client.setActiveSession(nullptr);
    }
    setSession(nullptr);
    handleLoginResult(QMO_FAILURE);
    return;
  }
  // The open bit is tested first, so a state with both bits set counts as a success. A state with
  // neither bit reports nothing and leaves the login pending.
  if ((state & social::kStateOpen) != 0) {
    handleLoginResult(QMO_SUCCESS);
  } else if ((state & 0x100) != 0) {
    handleLoginResult(QMO_FAILURE);
    // Compared before m_session is emptied, and only this object's own session is removed as
    // active; one made active elsewhere stays.
    if (m_session != nullptr && client.activeSession() == m_session) client.setActiveSession(nullptr);
    setSession(nullptr);
  }
}


}  // namespace

namespace quillon::facebook {

// Returns a shared reference, so the caller's client session stays alive even if a new login
// replaces it here.
std::shared_ptr<platform::social::Session> clientSessionOf(qmoFBSession* session) noexcept {
  return qmoFBSessionDelegate::of(session)->m_session;
}

void queueResult(int32_t id, qmoResult result, void* handle) noexcept {
  // The handle is the same key that registerResult used, which ties the event to the callbacks of
  // this one object.
  qmoEdkCallbacksEnqueue(qmoFacebookHash(), id, &result, sizeof result, handle, 1, nullptr, nullptr);
}

void registerResult(int32_t id, qmoCallback callback, void* userData, void* handle) noexcept {
  if (callback != nullptr)
    qmoEdkCallbacksRegisterSpecific(qmoFacebookHash(), QMO_FB_EVENT_COUNT, id, callback, userData, 0, handle);
}

void unregisterAll(void* handle) noexcept {
  qmoEdkCallbacksUnRegister(qmoFacebookHash(), QMO_FB_EVENT_COUNT, -1, nullptr, handle);
}

namespace {
// Maps each handle to its owning reference and to the live set it was added to. Remembering the
// set lets the extension's stop handle sessions, requests and sheets alike.
std::map<void*, std::pair<extkit::LiveHandles*, std::shared_ptr<void>>> gObjects;  // UI thread
}  // namespace

void keepObject(extkit::LiveHandles& live, void* handle, std::shared_ptr<void> object) {
  // The map comes first: if the insertion throws, the handle has not been marked live.
  gObjects[handle] = {&live, std::move(object)};
  live.add(handle);
}

std::shared_ptr<void> releaseObject(extkit::LiveHandles& live, void* handle) noexcept {
  live.remove(handle);
  const auto it = gObjects.find(handle);
  if (it == gObjects.end()) return nullptr;
  // The reference is moved out before the entry is erased, so the object is destroyed in the
  // caller's hands, when the map is already consistent. An unknown handle gives null.
  std::shared_ptr<void> object = std::move(it->second.second);
  gObjects.erase(it);
  return object;
}

void releaseAllObjects() noexcept {
  // Works on a local map, so the objects are destroyed at the end of this function, after all
  // their callbacks and live entries are gone. The clear is needed because a moved-from map has no
  // guaranteed content.
  auto objects = std::move(gObjects);
  gObjects.clear();
  for (auto& [handle, entry] : objects) {
    unregisterAll(handle);
    entry.first->remove(handle);
  }
}

}  // namespace quillon::facebook

extern "C" {

qmoFBSession* qmoFBInit_platform(const char* appId, const char* urlSuffix) noexcept {
  return fb::guarded(
      "creating a session",
      [&]() -> qmoFBSession* {
        // Permission names handed out earlier become invalid here.
        freePermissionsFrom(0);
        auto object = std::make_shared<qmoFBSessionDelegate>();
        object->m_appId = appId;
        if (urlSuffix != nullptr) object->m_urlSuffix = urlSuffix;
        qmoFBSession* handle = &object->m_qmoFBSession;
        fb::keepObject(fb::liveSessions(), handle, object);
        // An older session stays usable, but URLs are no longer passed to it.
        gCurrentSession = handle;
        // Only the newest session takes URLs: one registration serves it.
        unregisterOpenURL();
        // A failed registration leaves the flag false, and there is then nothing to remove later.
        gOpenURLRegistered =
            qmoEdkCallbacksRegisterInternal(QMO_DEVICE_APP_EVENTS, 114, 108, &handleOpenURL, handle, 0) == QMO_SUCCESS;
        int32_t appEvents = 0;
        if (qmoConfigGetInt("Facebook", "EnableAppEvents", &appEvents) == QMO_SUCCESS && appEvents != 0)
          social::Client::shared().activateApp();
        return handle;
      },
      nullptr);
}

qmoResult qmoFBTerminate_platform(qmoFBSession* handle) noexcept {
  fb::unregisterAll(handle);
  // Ending an older session must leave the newest one's URL registration in place.
  if (handle == gCurrentSession) {
    gCurrentSession = nullptr;
    unregisterOpenURL();
  }
  // Released, not closed: the client session goes with the object, its cached token stays.
  fb::releaseObject(fb::liveSessions(), handle);
  // The buffer is shared by all sessions and stays allocated for reuse. A token pointer still held
  // by the program now reads as an empty text.
  wipeToken();
  return QMO_SUCCESS;
}

qmoResult qmoFBSessionLogin_platform(qmoFBSession* handle, qmoCallback callback, void* userData,
                                     const char* const* permissions, int32_t count, int32_t behaviour) noexcept {
  qmoFBSessionDelegate* self = qmoFBSessionDelegate::of(handle);
  return fb::guarded(
      "logging in",
      [&] {
        std::vector<std::string> list = permissionList(permissions, count).value_or(std::vector<std::string>{"email"});
        self->m_loginCallback = callback;
        // Registered before the login starts, so a state change reported while the client session
        // opens finds the callback.
        fb::registerResult(QMO_FB_EVENT_LOGIN, callback, userData, handle);
        self->login(std::move(list), behaviour);
        return QMO_SUCCESS;
      },
      QMO_FAILURE);
}

qmoResult qmoFBSessionReauthorize_platform(qmoFBSession* handle, bool publish, const char* const* permissions,
                                           int32_t count, int32_t audience, qmoCallback callback,
                                           void* userData) noexcept {
  qmoFBSessionDelegate* self = qmoFBSessionDelegate::of(handle);
  // Without a client session nobody could ever answer it.
  if (!self->m_session) return QMO_FAILURE;
  return fb::guarded(
      "asking for permissions",
      [&] {
        std::vector<std::string> list = permissionList(permissions, count).value_or(std::vector<std::string>{});
        self->m_reauthorizeCallback = callback;
        fb::registerResult(QMO_FB_EVENT_REAUTHORIZE, callback, userData, handle);
        // One is outstanding: the client is asked for nothing more, and the outstanding
        // one's result reaches this callback too.
        if (self->m_IsAuthorizing) return QMO_SUCCESS;
        // Set before asking: if the client answers within the call, the handler clears it, and
        // setting it afterwards would block later requests.
        self->m_IsAuthorizing = true;
        std::weak_ptr<qmoFBSessionDelegate> weak = self->weak_from_this();
        auto handler = [weak](const std::shared_ptr<social::Session>& session, const social::Error* error) {
          if (const auto object = weak.lock()) object->handleReauthorizeResultForSession(session, error);
        };
        const std::shared_ptr<social::Session> session = self->m_session;
        if (publish)
          session->requestNewPublishPermissions(std::move(list), convertAudience(audience), handler);
        else
          session->requestNewReadPermissions(std::move(list), handler);
        return QMO_SUCCESS;
      },
      QMO_FAILURE);
}

qmoResult qmoFBSessionClose_platform(qmoFBSession* handle, int32_t behaviour) noexcept {
  // The close returns nothing, so a 0 is supplied as the value the guard needs. The token buffer
  // is wiped even when the close fails.
  fb::guarded("closing a session", [&] { return (qmoFBSessionDelegate::of(handle)->close(behaviour), 0); }, 0);
  wipeToken();
  return QMO_SUCCESS;
}

uint8_t qmoFBSessionLoggedIn_platform(qmoFBSession* handle) noexcept {
  return qmoFBSessionDelegate::of(handle)->m_loggedIn;
}

const char* qmoFBSessionAccessToken_platform(qmoFBSession* handle) noexcept {
  const std::shared_ptr<social::Session>& session = qmoFBSessionDelegate::of(handle)->m_session;
  if (!session) return nullptr;
  return fb::guarded(
      "reading the token",
      [&]() -> const char* {
        const std::optional<std::string> token = session->accessToken();
        if (!token) return nullptr;
        const size_t bytes = token->size() + 1;
        // Reused when large enough: with 201 bytes, a token of 150 characters needs 151 and fits,
        // while one of 250 needs 251 and gets a new buffer. Either way a pointer returned earlier
        // no longer holds its token.
        if (gToken != nullptr && bytes <= gTokenCapacity) {
          wipeToken();
        } else {
          freeToken();
          gToken = static_cast<char*>(qmoEdkMallocOS(bytes, 1));
          if (gToken == nullptr) return nullptr;
          // Set after the allocation succeeded; on failure freeToken has already left null and 0.
          gTokenCapacity = bytes;
        }
        std::memcpy(gToken, token->c_str(), bytes);
        return gToken;
      },
      nullptr);
}

uint8_t qmoFBSessionIsActive_platform(qmoFBSession* handle) noexcept {
  const std::shared_ptr<social::Session>& session = qmoFBSessionDelegate::of(handle)->m_session;
  // The null test matters: without it, no session here and none active would compare equal and
  // report 1.
  return session != nullptr && social::Client::shared().activeSession() == session ? 1 : 0;
}

const char* const* qmoFBSessionGetPermissions_platform(qmoFBSession* handle) noexcept {
  const std::shared_ptr<social::Session>& session = qmoFBSessionDelegate::of(handle)->m_session;
  fb::guarded(
      "reading the permissions",
      [&] {
        const std::optional<social::Permissions> names = session ? session->permissions() : std::nullopt;
        int32_t filled = 0;
        if (names) {
          for (const std::optional<std::string>& name : *names) {
            if (filled == QMO_FB_MAX_PERMISSIONS) break;
            if (!name) continue;
            // If memory runs out the slot keeps its old text and the next name tries the same
            // slot. Should none succeed, the freeing below removes the old text.
            char* copy = static_cast<char*>(qmoEdkReallocOS(gPermissions[filled], name->size() + 1, 1));
            if (copy == nullptr) continue;
            std::memcpy(copy, name->c_str(), name->size() + 1);
            gPermissions[filled++] = copy;
          }
        }
        // Every slot after the last name is freed: no name of an earlier answer stays.
        freePermissionsFrom(filled);
        return 0;
      },
      0);
  return gPermissions;
}

void qmoFacebookTerminate_platform() noexcept {
  // Objects go first, while their handles are still valid for removing callbacks. The shared
  // buffers and the URL registration follow.
  fb::releaseAllObjects();
  freeToken();
  freePermissionsFrom(0);
  unregisterOpenURL();
  gCurrentSession = nullptr;
}

}  // extern "C"
