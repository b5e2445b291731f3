// The extension "zelVkontakte": its table of UI-thread wrappers, the scope list of a
// log-in, and the request ids with their one-shot registrations.
#include "extensions/vkontakte/vkontakte.h"

#include <atomic>
#include <string>
#include <vector>

#include "core/ny/ny.h"
#include "extensions/kit/kit.h"
#include "extensions/vkontakte/vkontakte_platform.h"

uint32_t zelVkontakteHash() noexcept {
  static const uint32_t h = qmoNameHash("zelVkontakte");
  return h;
}

namespace {

namespace kit = quillon::extkit;

struct Scope {
  uint32_t bit;
  const char* name;
};
constexpr Scope kScopes[] = {
    {zelVKPermissionNotify, "notify"},   {zelVKPermissionFriends, "friends"},
    {zelVKPermissionPhotos, "photos"},   {zelVKPermissionAudio, "audio"},
    {zelVKPermissionVideo, "video"},     {zelVKPermissionDocs, "docs"},
    {zelVKPermissionNotes, "notes"},     {zelVKPermissionPages, "pages"},
    {zelVKPermissionStatus, "status"},   {zelVKPermissionWall, "wall"},
    {zelVKPermissionGroups, "groups"},   {zelVKPermissionMessages, "messages"},
    {zelVKPermissionNotifications, "notifications"}, {zelVKPermissionStats, "stats"},
    {zelVKPermissionAds, "ads"},         {zelVKPermissionOffline, "offline"},
};

// The ids of requests: the program never sees them, so no two requests share one.
// 0 is the log-in's; a request id is never reused before the counter wraps.
std::atomic<uint32_t> gNextRequestId{2};

uint32_t newRequestId() noexcept {
  uint32_t id = gNextRequestId.load();
  uint32_t next;
  do {
    next = id + 1 < uint32_t(zelVKEventCount) ? id + 1 : 2;
  } while (!gNextRequestId.compare_exchange_weak(id, next));
  return id;
}

// A registration that fails (a null callback) leaves the request to run; its answer
// then reaches no one.
void registerAt(uint32_t id, uint64_t callback, uint64_t userData) noexcept {
  qmoEdkCallbacksRegister(zelVkontakteHash(), zelVKEventCount, int32_t(id), reinterpret_cast<qmoCallback>(callback),
                          reinterpret_cast<void*>(userData), 0);
}

const char* text(uint64_t word) noexcept { return reinterpret_cast<const char*>(word); }

uint64_t init(uint64_t appId) noexcept {
  zelVKInit_platform(text(appId));
  return 0;
}

uint64_t login(uint64_t callback, uint64_t permissions, uint64_t revokeAccess, uint64_t forceOAuth,
               uint64_t inApp) noexcept {
  registerAt(zelVKEventLogin, callback, 0);
  std::vector<std::string> scope;
  try {
    for (const Scope& s : kScopes)
      if ((uint32_t(permissions) & s.bit) != 0) scope.push_back(s.name);
  } catch (...) {
    kit::log("<zelVkontakte> zelVKLogin: out of memory");
    return 0;
  }
  if ((uint32_t(permissions) & zelVKPermissionNoHttps) != 0)
    kit::log("<zelVkontakte> zelVKLogin: the scope \"nohttps\" is refused");
  zelVKAuthorize_platform(scope, uint8_t(revokeAccess) != 0, uint8_t(forceOAuth) != 0, uint8_t(inApp) != 0);
  return 0;
}

uint64_t loginWithToken(uint64_t callback, uint64_t token) noexcept {
  registerAt(zelVKEventLogin, callback, 0);
  if (!zelVKSetToken_platform(text(token))) kit::log("<zelVkontakte> zelVKLoginWithToken: the text is no token");
  return 0;
}

uint64_t logout() noexcept {
  zelVKLogout_platform();
  return 0;
}

uint64_t isLogged() noexcept { return zelVKIsLogged_platform() ? 1 : 0; }

uint64_t userInfo(uint64_t callback) noexcept {
  const uint32_t id = newRequestId();
  registerAt(id, callback, 0);
  zelVKUserInfo_platform(id);
  return 0;
}

uint64_t friendsInfo(uint64_t callback, uint64_t ids, uint64_t userData) noexcept {
  const uint32_t id = newRequestId();
  registerAt(id, callback, userData);
  zelVKFriendsInfo_platform(id, text(ids));
  return 0;
}

uint64_t invite(uint64_t callback, uint64_t userId, uint64_t message, uint64_t userData) noexcept {
  const uint32_t id = newRequestId();
  registerAt(id, callback, userData);
  zelVKInvite_platform(id, int32_t(uint32_t(userId)), text(message));
  return 0;
}

uint64_t streamPublish(uint64_t callback, uint64_t ownerId, uint64_t message, uint64_t attachments,
                       uint64_t userData) noexcept {
  const uint32_t id = newRequestId();
  registerAt(id, callback, userData);
  zelVKWallPost_platform(id, int32_t(uint32_t(ownerId)), text(message), text(attachments));
  return 0;
}

template <class F>
void* fn(F* f) noexcept {
  return reinterpret_cast<void*>(f);
}

void zelVKInit_wrap(const char* appId) noexcept { kit::onUIThread(fn(&init), kit::word(appId)); }
void zelVKLogin_wrap(qmoCallback callback, uint32_t permissions, uint8_t revokeAccess, uint8_t forceOAuth,
                     uint8_t inApp) noexcept {
  kit::onUIThread(fn(&login), reinterpret_cast<uint64_t>(callback), permissions, revokeAccess, forceOAuth, inApp);
}
void zelVKLoginWithToken_wrap(qmoCallback callback, const char* token) noexcept {
  kit::onUIThread(fn(&loginWithToken), reinterpret_cast<uint64_t>(callback), kit::word(token));
}
void zelVKLogout_wrap() noexcept { kit::onUIThread(fn(&logout)); }
uint8_t zelVKIsLogged_wrap() noexcept { return uint8_t(kit::onUIThread(fn(&isLogged))); }
void zelVKRequestUserInfo_wrap(qmoCallback callback) noexcept {
  kit::onUIThread(fn(&userInfo), reinterpret_cast<uint64_t>(callback));
}
void zelVKRequestFriendsInfo_wrap(qmoCallback callback, const char* ids, void* userData) noexcept {
  kit::onUIThread(fn(&friendsInfo), reinterpret_cast<uint64_t>(callback), kit::word(ids), kit::word(userData));
}
void zelVKInviteFriend_wrap(qmoCallback callback, uint32_t userId, const char* message, void* userData) noexcept {
  kit::onUIThread(fn(&invite), reinterpret_cast<uint64_t>(callback), userId, kit::word(message), kit::word(userData));
}
void zelVKStreamPublish_wrap(qmoCallback callback, uint32_t ownerId, const char* message, const char* attachments,
                             void* userData) noexcept {
  kit::onUIThread(fn(&streamPublish), reinterpret_cast<uint64_t>(callback), ownerId, kit::word(message),
                  kit::word(attachments), kit::word(userData));
}

void* const kTable[ZEL_VKONTAKTE_SLOTS] = {
    fn(&zelVKInit_wrap),          fn(&zelVKLogin_wrap),          fn(&zelVKLoginWithToken_wrap),
    fn(&zelVKLogout_wrap),        fn(&zelVKIsLogged_wrap),       fn(&zelVKRequestUserInfo_wrap),
    fn(&zelVKRequestFriendsInfo_wrap), fn(&zelVKInviteFriend_wrap), fn(&zelVKStreamPublish_wrap),
};

// The client here is complete by construction: nothing to check at run time.
qmoResult zelVkontakteInit() noexcept { return QMO_SUCCESS; }
void zelVkontakteTerminate() noexcept { zelVKTerminate_platform(); }

}  // namespace

void zelVkontakteRegisterExt() noexcept {
  kit::registerTable("zelVkontakte", kTable, ZEL_VKONTAKTE_SLOTS, &zelVkontakteInit, &zelVkontakteTerminate);
}
