// The extension "zelVkontakte": its table of UI-thread entries, the scope list of a
// log-in, and the request ids with their one-shot registrations.
#include "extensions/vkontakte/vkontakte.h"

#include <atomic>
#include <string>
#include <vector>

#include "extensions/kit/kit.h"
#include "extensions/vkontakte/vkontakte_platform.h"

namespace {

namespace kit = quillon::extkit;

constinit const kit::Name kName(ZEL_VKONTAKTE_EXT_NAME, ZEL_VKONTAKTE_EXT_HASH);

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
void registerAt(uint32_t id, qmoCallback callback, void* userData) noexcept {
  qmoEdkCallbacksRegister(kName.hash(), zelVKEventCount, int32_t(id), callback, userData, 0);
}

void login(qmoCallback callback, uint32_t permissions, uint8_t revokeAccess, uint8_t forceOAuth,
           uint8_t inApp) noexcept {
  registerAt(zelVKEventLogin, callback, nullptr);
  std::vector<std::string> scope;
  try {
    for (const Scope& s : kScopes)
      if ((permissions & s.bit) != 0) scope.push_back(s.name);
  } catch (...) {
    kit::log("<zelVkontakte> zelVKLogin: out of memory");
    return;
  }
  if ((permissions & zelVKPermissionNoHttps) != 0)
    kit::log("<zelVkontakte> zelVKLogin: the scope \"nohttps\" is refused");
  zelVKAuthorize_platform(scope, revokeAccess != 0, forceOAuth != 0, inApp != 0);
}

void loginWithToken(qmoCallback callback, const char* token) noexcept {
  registerAt(zelVKEventLogin, callback, nullptr);
  if (!zelVKSetToken_platform(token)) kit::log("<zelVkontakte> zelVKLoginWithToken: the text is no token");
}

uint8_t isLogged() noexcept { return zelVKIsLogged_platform() ? 1 : 0; }

void userInfo(qmoCallback callback) noexcept {
  const uint32_t id = newRequestId();
  registerAt(id, callback, nullptr);
  zelVKUserInfo_platform(id);
}

void friendsInfo(qmoCallback callback, const char* ids, void* userData) noexcept {
  const uint32_t id = newRequestId();
  registerAt(id, callback, userData);
  zelVKFriendsInfo_platform(id, ids);
}

void invite(qmoCallback callback, uint32_t userId, const char* message, void* userData) noexcept {
  const uint32_t id = newRequestId();
  registerAt(id, callback, userData);
  zelVKInvite_platform(id, int32_t(userId), message);
}

void streamPublish(qmoCallback callback, uint32_t ownerId, const char* message, const char* attachments,
                   void* userData) noexcept {
  const uint32_t id = newRequestId();
  registerAt(id, callback, userData);
  zelVKWallPost_platform(id, int32_t(ownerId), message, attachments);
}

void* const kTable[ZEL_VKONTAKTE_SLOTS] = {
    kit::onUI<&zelVKInit_platform>(),  kit::onUI<&login>(),    kit::onUI<&loginWithToken>(),
    kit::onUI<&zelVKLogout_platform>(), kit::onUI<&isLogged>(), kit::onUI<&userInfo>(),
    kit::onUI<&friendsInfo>(),          kit::onUI<&invite>(),   kit::onUI<&streamPublish>(),
};

// The client here is complete by construction: nothing to check at run time.
qmoResult zelVkontakteInit() noexcept { return QMO_SUCCESS; }
void zelVkontakteTerminate() noexcept { zelVKTerminate_platform(); }

}  // namespace

uint32_t zelVkontakteHash() noexcept { return kName.hash(); }

void zelVkontakteRegisterExt() noexcept {
  kit::registerTable(kName, kTable, ZEL_VKONTAKTE_SLOTS, &zelVkontakteInit, &zelVkontakteTerminate);
}
