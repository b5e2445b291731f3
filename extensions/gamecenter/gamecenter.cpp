// The Game Center extension's table, its registration, its start and stop, and the
// wrappers that hand the UI-thread entries to the UI thread.
#include "extensions/gamecenter/gamecenter.h"

#include "core/ny/ny.h"
#include "extensions/gamecenter/gamecenter_internal.h"
#include "extensions/gamecenter/gamecenter_platform.h"

namespace {

namespace kit = quillon::extkit;
namespace gc = quillon::gamecenter;

template <class T>
uint64_t word(T value) noexcept {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<uint64_t>(value);
  else
    return uint64_t(value);
}
template <class F>
void* entry(F* fn) noexcept {
  return reinterpret_cast<void*>(fn);
}

const char* GetErrorString() noexcept { return nullptr; }
int32_t GetError() noexcept { return gc::takeLastError(); }

uint64_t qmoIOSGameCenterAuthenticate_real(uint64_t callback, uint64_t userData, uint64_t keep) noexcept {
  return uint64_t(qmoIOSGameCenterAuthenticate(reinterpret_cast<qmoCallback>(callback), reinterpret_cast<void*>(userData), uint8_t(keep)));
}

qmoResult qmoIOSGameCenterAuthenticate_wrap(qmoCallback callback, void* userData, uint8_t keep) noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterAuthenticate_real), word(callback), word(userData), word(keep)));
}

uint64_t qmoIOSGameCenterLoadFriends_real(uint64_t callback, uint64_t userData) noexcept {
  return uint64_t(qmoIOSGameCenterLoadFriends(reinterpret_cast<qmoCallback>(callback), reinterpret_cast<void*>(userData)));
}

qmoResult qmoIOSGameCenterLoadFriends_wrap(qmoCallback callback, void* userData) noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterLoadFriends_real), word(callback), word(userData)));
}

uint64_t qmoIOSGameCenterQueryPlayersActivity_real(uint64_t callback, uint64_t group, uint64_t userData) noexcept {
  return uint64_t(qmoIOSGameCenterQueryPlayersActivity(reinterpret_cast<qmoCallback>(callback), int32_t(group), reinterpret_cast<void*>(userData)));
}

qmoResult qmoIOSGameCenterQueryPlayersActivity_wrap(qmoCallback callback, int32_t group, void* userData) noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterQueryPlayersActivity_real), word(callback), word(group), word(userData)));
}

uint64_t qmoIOSGameCenterSetInviteHandler_real(uint64_t callback) noexcept {
  return uint64_t(qmoIOSGameCenterSetInviteHandler(reinterpret_cast<qmoCallback>(callback)));
}

qmoResult qmoIOSGameCenterSetInviteHandler_wrap(qmoCallback callback) noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterSetInviteHandler_real), word(callback)));
}

uint64_t qmoIOSGameCenterMatchmakerFindPlayersForHostedRequest_real(uint64_t request, uint64_t callback, uint64_t userData) noexcept {
  return uint64_t(qmoIOSGameCenterMatchmakerFindPlayersForHostedRequest(reinterpret_cast<const qmoIOSGameCenterMatchRequest*>(request), reinterpret_cast<qmoCallback>(callback), reinterpret_cast<void*>(userData)));
}

qmoResult qmoIOSGameCenterMatchmakerFindPlayersForHostedRequest_wrap(const qmoIOSGameCenterMatchRequest* request,
                                                                qmoCallback callback, void* userData) noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterMatchmakerFindPlayersForHostedRequest_real), word(request), word(callback), word(userData)));
}

uint64_t qmoIOSGameCenterReleaseInvite_real(uint64_t invite) noexcept {
  return uint64_t(qmoIOSGameCenterReleaseInvite(reinterpret_cast<void*>(invite)));
}

qmoResult qmoIOSGameCenterReleaseInvite_wrap(void* invite) noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterReleaseInvite_real), word(invite)));
}

uint64_t qmoIOSGameCenterMatchmakerCreateMatch_real(uint64_t request, uint64_t callback, uint64_t callbacks) noexcept {
  return uint64_t(qmoIOSGameCenterMatchmakerCreateMatch(reinterpret_cast<const qmoIOSGameCenterMatchRequest*>(request), reinterpret_cast<qmoCallback>(callback), reinterpret_cast<const qmoIOSGameCenterMatchCallbacks*>(callbacks)));
}

qmoResult qmoIOSGameCenterMatchmakerCreateMatch_wrap(const qmoIOSGameCenterMatchRequest* request, qmoCallback callback,
                                                const qmoIOSGameCenterMatchCallbacks* callbacks) noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterMatchmakerCreateMatch_real), word(request), word(callback), word(callbacks)));
}

uint64_t qmoIOSGameCenterMatchmakerAddPlayersToMatch_real(uint64_t request, uint64_t callback, uint64_t userData) noexcept {
  return uint64_t(qmoIOSGameCenterMatchmakerAddPlayersToMatch(reinterpret_cast<const qmoIOSGameCenterMatchRequest*>(request), reinterpret_cast<qmoCallback>(callback), reinterpret_cast<void*>(userData)));
}

qmoResult qmoIOSGameCenterMatchmakerAddPlayersToMatch_wrap(const qmoIOSGameCenterMatchRequest* request,
                                                      qmoCallback callback, void* userData) noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterMatchmakerAddPlayersToMatch_real), word(request), word(callback), word(userData)));
}

uint64_t qmoIOSGameCenterCancelMatchmaking_real() noexcept {
  qmoIOSGameCenterCancelMatchmaking();
  return 0;
}

void qmoIOSGameCenterCancelMatchmaking_wrap() noexcept {
  kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterCancelMatchmaking_real));
}

uint64_t qmoIOSGameCenterMatchDisconnect_real() noexcept {
  return uint64_t(qmoIOSGameCenterMatchDisconnect());
}

qmoResult qmoIOSGameCenterMatchDisconnect_wrap() noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterMatchDisconnect_real)));
}

uint64_t qmoIOSGameCenterGetPlayers_real(uint64_t ids, uint64_t count, uint64_t callback) noexcept {
  return uint64_t(qmoIOSGameCenterGetPlayers(reinterpret_cast<const char**>(ids), int32_t(count), reinterpret_cast<qmoCallback>(callback)));
}

qmoResult qmoIOSGameCenterGetPlayers_wrap(const char** ids, int32_t count, qmoCallback callback) noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterGetPlayers_real), word(ids), word(count), word(callback)));
}

uint64_t qmoIOSGameCenterLeaderboardLoadCategories_real(uint64_t callback) noexcept {
  return uint64_t(qmoIOSGameCenterLeaderboardLoadCategories(reinterpret_cast<qmoCallback>(callback)));
}

qmoResult qmoIOSGameCenterLeaderboardLoadCategories_wrap(qmoCallback callback) noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterLeaderboardLoadCategories_real), word(callback)));
}

uint64_t qmoGameCentreVoiceChatIsAllowed_real() noexcept {
  return uint64_t(qmoGameCentreVoiceChatIsAllowed());
}

uint8_t qmoGameCentreVoiceChatIsAllowed_wrap() noexcept {
  return uint8_t(kit::onUIThread(reinterpret_cast<void*>(&qmoGameCentreVoiceChatIsAllowed_real)));
}

uint64_t qmoIOSGameCenterVoiceChatOpenChannel_real(uint64_t name) noexcept {
  return reinterpret_cast<uint64_t>(qmoIOSGameCenterVoiceChatOpenChannel(reinterpret_cast<const char*>(name)));
}

qmoIOSGameCenterVoiceChat* qmoIOSGameCenterVoiceChatOpenChannel_wrap(const char* name) noexcept {
  return reinterpret_cast<qmoIOSGameCenterVoiceChat*>(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterVoiceChatOpenChannel_real), word(name)));
}

uint64_t qmoIOSGameCenterVoiceChatCloseChannel_real(uint64_t chat) noexcept {
  return uint64_t(qmoIOSGameCenterVoiceChatCloseChannel(reinterpret_cast<qmoIOSGameCenterVoiceChat*>(chat)));
}

qmoResult qmoIOSGameCenterVoiceChatCloseChannel_wrap(qmoIOSGameCenterVoiceChat* chat) noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterVoiceChatCloseChannel_real), word(chat)));
}

uint64_t qmoIOSGameCenterVoiceChatGetInt_real(uint64_t chat, uint64_t property) noexcept {
  return uint64_t(qmoIOSGameCenterVoiceChatGetInt(reinterpret_cast<qmoIOSGameCenterVoiceChat*>(chat), int32_t(property)));
}

int32_t qmoIOSGameCenterVoiceChatGetInt_wrap(qmoIOSGameCenterVoiceChat* chat, int32_t property) noexcept {
  return int32_t(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterVoiceChatGetInt_real), word(chat), word(property)));
}

uint64_t qmoIOSGameCenterVoiceChatSetInt_real(uint64_t chat, uint64_t property, uint64_t value) noexcept {
  return uint64_t(qmoIOSGameCenterVoiceChatSetInt(reinterpret_cast<qmoIOSGameCenterVoiceChat*>(chat), int32_t(property), int32_t(value)));
}

qmoResult qmoIOSGameCenterVoiceChatSetInt_wrap(qmoIOSGameCenterVoiceChat* chat, int32_t property, int32_t value) noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterVoiceChatSetInt_real), word(chat), word(property), word(value)));
}

uint64_t qmoIOSGameCenterVoiceChatSetMute_real(uint64_t chat, uint64_t playerId, uint64_t mute) noexcept {
  return uint64_t(qmoIOSGameCenterVoiceChatSetMute(reinterpret_cast<qmoIOSGameCenterVoiceChat*>(chat), reinterpret_cast<const char*>(playerId), uint8_t(mute)));
}

qmoResult qmoIOSGameCenterVoiceChatSetMute_wrap(qmoIOSGameCenterVoiceChat* chat, const char* playerId,
                                           uint8_t mute) noexcept {
  return qmoResult(kit::onUIThread(reinterpret_cast<void*>(&qmoIOSGameCenterVoiceChatSetMute_real), word(chat), word(playerId), word(mute)));
}

void* const kTable[QMO_GC_SLOTS] = {
    entry(&GetErrorString),
    entry(&GetError),
    entry(&qmoIOSGameCenterGetInt),
    entry(&qmoIOSGameCenterGetString),
    entry(&qmoIOSGameCenterAuthenticate_wrap),
    entry(&qmoIOSGameCenterLoadFriends_wrap),
    entry(&qmoIOSGameCenterGetFriendIDs),
    entry(&qmoIOSGameCenterQueryPlayersActivity_wrap),
    entry(&qmoIOSGameCenterSetInviteHandler_wrap),
    entry(&qmoIOSGameCenterMatchmakerFindPlayersForHostedRequest_wrap),
    entry(&qmoIOSGameCenterMatchmakerGUI),
    entry(&qmoIOSGameCenterMatchmakerHostedGUI),
    entry(&qmoIOSGameCenterInviteAcceptGUI),
    entry(&qmoIOSGameCenterReleaseInvite_wrap),
    entry(&qmoIOSGameCenterMatchmakerCreateMatch_wrap),
    entry(&qmoIOSGameCenterMatchmakerAddPlayersToMatch_wrap),
    entry(&qmoIOSGameCenterCancelMatchmaking_wrap),
    entry(&qmoIOSGameCenterMatchDisconnect_wrap),
    entry(&qmoIOSGameCenterMatchGetInt),
    entry(&qmoIOSGameCenterPlayerGetString),
    entry(&qmoIOSGameCenterPlayerGetInt),
    entry(&qmoIOSGameCenterGetPlayerIDsInMatch),
    entry(&qmoIOSGameCenterGetPlayers_wrap),
    entry(&qmoIOSGameCenterReleasePlayers),
    entry(&qmoIOSGameCenterSendDataToPlayers),
    entry(&qmoIOSGameCenterSendDataToAllPlayers),
    entry(&qmoIOSGameCenterLeaderboardLoadCategories_wrap),
    entry(&qmoIOSGameCenterLeaderboardShowGUI),
    entry(&qmoIOSGameCenterCreateLeaderboard),
    entry(&qmoIOSGameCenterLeaderboardGetInt),
    entry(&qmoIOSGameCenterLeaderboardSetInt),
    entry(&qmoIOSGameCenterLeaderboardGetString),
    entry(&qmoIOSGameCenterLeaderboardSetString),
    entry(&qmoIOSGameCenterLeaderboardLoadScores),
    entry(&qmoIOSGameCenterLeaderboardRelease),
    entry(&qmoIOSGameCenterReportScore),
    entry(&qmoIOSGameCenterAchievementsShowGUI),
    entry(&qmoIOSGameCenterLoadAchievementInfo),
    entry(&qmoIOSGameCenterLoadAchievements),
    entry(&qmoIOSGameCenterAchievementsReset),
    entry(&qmoIOSGameCenterReportAchievement),
    entry(&qmoGameCentreVoiceChatIsAllowed_wrap),
    entry(&qmoIOSGameCenterSetVoiceChatUpdateHandler),
    entry(&qmoIOSGameCenterVoiceChatOpenChannel_wrap),
    entry(&qmoIOSGameCenterVoiceChatCloseChannel_wrap),
    entry(&qmoIOSGameCenterVoiceChatGetInt_wrap),
    entry(&qmoIOSGameCenterVoiceChatSetInt_wrap),
    entry(&qmoIOSGameCenterVoiceChatSetMute_wrap),
};

qmoResult Init() { return qmoIOSGameCenterInit_platform(); }
// The match, its delegate and the re-authentication handler are let go where their
// callbacks run: on the UI thread, never while one of them is inside a callback.
uint64_t qmoIOSGameCenterTerminate_real() noexcept {
  qmoIOSGameCenterTerminate_platform();
  return 0;
}
void Terminate() { kit::onUIThread(entry(&qmoIOSGameCenterTerminate_real)); }

}  // namespace

uint32_t qmoIOSGameCenterHash() noexcept {
  static const uint32_t hash = qmoNameHash("qmoIOSGameCenter");
  return hash;
}

void qmoIOSGameCenterRegisterExt() noexcept {
  kit::registerTable("qmoIOSGameCenter", kTable, QMO_GC_SLOTS, &Init, &Terminate);
}
