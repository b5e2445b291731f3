// The Game Center extension's half over the game service: the entries that reach the
// service, each on the thread its table slot gives it (the wrapped ones on the UI
// thread), and the extension's start and stop.
#pragma once

#include <cstdint>

#include "extensions/gamecenter/gamecenter.h"

extern "C" {
// Start: refuses (error 7) systems below 4.1 and the oldest devices. Stop.
qmoResult qmoIOSGameCenterInit_platform() noexcept;
// Expects the UI thread; the extension's registered stop gets it there through the kit's wrapper.
void qmoIOSGameCenterTerminate_platform() noexcept;

// Players and authentication.
int32_t qmoIOSGameCenterGetInt(int32_t property) noexcept;
const char* qmoIOSGameCenterGetString(int32_t property) noexcept;
qmoResult qmoIOSGameCenterAuthenticate(qmoCallback callback, void* userData, uint8_t keep) noexcept;
qmoResult qmoIOSGameCenterLoadFriends(qmoCallback callback, void* userData) noexcept;
int32_t qmoIOSGameCenterGetFriendIDs(char** ids, int32_t max) noexcept;
qmoResult qmoIOSGameCenterQueryPlayersActivity(qmoCallback callback, int32_t group, void* userData) noexcept;
const char* qmoIOSGameCenterPlayerGetString(void* player, int32_t property) noexcept;
int32_t qmoIOSGameCenterPlayerGetInt(void* player, int32_t property) noexcept;
qmoResult qmoIOSGameCenterGetPlayers(const char** ids, int32_t count, qmoCallback callback) noexcept;
void qmoIOSGameCenterReleasePlayers(void** players, int32_t count) noexcept;

// Matchmaking, matches and invitations.
qmoResult qmoIOSGameCenterSetInviteHandler(qmoCallback callback) noexcept;
// Needs 2 <= minPlayers <= maxPlayers; 2 and 4 pass, 1 and 4 fail with error 1. The id array and
// its texts are freed once the event has been delivered, so the callback must copy what it wants
// to keep.
qmoResult qmoIOSGameCenterMatchmakerFindPlayersForHostedRequest(const qmoIOSGameCenterMatchRequest* request,
                                                                qmoCallback callback, void* userData) noexcept;
// Sets request->hosted to 0, which is why the request is not const. The callbacks struct must be
// given, but a null member in it is accepted and simply not registered.
qmoResult qmoIOSGameCenterMatchmakerGUI(qmoIOSGameCenterMatchRequest* request,
                                        const qmoIOSGameCenterMatchCallbacks* callbacks) noexcept;
// Sets request->hosted to 1. The callback is registered before the view appears and removed again
// when the view ends without players.
qmoResult qmoIOSGameCenterMatchmakerHostedGUI(qmoIOSGameCenterMatchRequest* request, qmoCallback callback) noexcept;
// The invite must be a handle still live from an invitation record, otherwise error 1. Accepting
// does not use the handle up: it still has to be released.
qmoResult qmoIOSGameCenterInviteAcceptGUI(void* invite, const qmoIOSGameCenterMatchCallbacks* callbacks) noexcept;
// A handle can be released once; a second call no longer finds it and fails with error 1.
qmoResult qmoIOSGameCenterReleaseInvite(void* invite) noexcept;
// All four match callbacks must be non-null here, unlike in the view calls. Refused while an
// earlier match search is in progress.
qmoResult qmoIOSGameCenterMatchmakerCreateMatch(const qmoIOSGameCenterMatchRequest* request, qmoCallback callback,
                                                const qmoIOSGameCenterMatchCallbacks* callbacks) noexcept;
// With a registration in place, a null callback withdraws it instead of adding players; a current
// match is needed even for that.
qmoResult qmoIOSGameCenterMatchmakerAddPlayersToMatch(const qmoIOSGameCenterMatchRequest* request,
                                                      qmoCallback callback, void* userData) noexcept;
void qmoIOSGameCenterCancelMatchmaking() noexcept;
qmoResult qmoIOSGameCenterMatchDisconnect() noexcept;
// Property 0 is the number of players still expected; another property, no match or no signed-in
// player answers -1.
int32_t qmoIOSGameCenterMatchGetInt(int32_t property) noexcept;
// Answers the full number of ids even when fewer fit: 5 players with max 3 fill three buffers and
// answer 5. Each buffer must hold 256 bytes; a null array just asks for the number.
int32_t qmoIOSGameCenterGetPlayerIDsInMatch(char** ids, int32_t max) noexcept;
// Mode 1 sends unreliably, any other value reliably. Data must be non-null and size and count
// positive, or the call fails with error 1.
qmoResult qmoIOSGameCenterSendDataToPlayers(const char** ids, int32_t count, const void* data, int32_t size,
                                            int32_t mode) noexcept;
qmoResult qmoIOSGameCenterSendDataToAllPlayers(const void* data, int32_t size, int32_t mode) noexcept;

// Leaderboards and achievements.
qmoResult qmoIOSGameCenterLeaderboardLoadCategories(qmoCallback callback) noexcept;
qmoResult qmoIOSGameCenterLeaderboardShowGUI(const char* category, int32_t timeScope) noexcept;
void* qmoIOSGameCenterCreateLeaderboard(const char** ids, int32_t count) noexcept;
int32_t qmoIOSGameCenterLeaderboardGetInt(void* leaderboard, int32_t property) noexcept;
qmoResult qmoIOSGameCenterLeaderboardSetInt(void* leaderboard, int32_t property, int32_t value) noexcept;
const char* qmoIOSGameCenterLeaderboardGetString(void* leaderboard, int32_t property) noexcept;
qmoResult qmoIOSGameCenterLeaderboardSetString(void* leaderboard, int32_t property, const char* text) noexcept;
qmoResult qmoIOSGameCenterLeaderboardLoadScores(void* leaderboard, qmoCallback callback) noexcept;
qmoResult qmoIOSGameCenterLeaderboardRelease(void* leaderboard) noexcept;
qmoResult qmoIOSGameCenterReportScore(int64_t score, const char* category, qmoCallback callback) noexcept;
qmoResult qmoIOSGameCenterAchievementsShowGUI() noexcept;
qmoResult qmoIOSGameCenterLoadAchievementInfo(qmoCallback callback) noexcept;
qmoResult qmoIOSGameCenterLoadAchievements(qmoCallback callback) noexcept;
qmoResult qmoIOSGameCenterAchievementsReset() noexcept;
qmoResult qmoIOSGameCenterReportAchievement(const char* identifier, int32_t percent, qmoCallback callback) noexcept;

// Voice chat.
uint8_t qmoGameCentreVoiceChatIsAllowed() noexcept;
qmoResult qmoIOSGameCenterSetVoiceChatUpdateHandler(qmoCallback callback) noexcept;
qmoIOSGameCenterVoiceChat* qmoIOSGameCenterVoiceChatOpenChannel(const char* name) noexcept;
qmoResult qmoIOSGameCenterVoiceChatCloseChannel(qmoIOSGameCenterVoiceChat* chat) noexcept;
int32_t qmoIOSGameCenterVoiceChatGetInt(qmoIOSGameCenterVoiceChat* chat, int32_t property) noexcept;
qmoResult qmoIOSGameCenterVoiceChatSetInt(qmoIOSGameCenterVoiceChat* chat, int32_t property, int32_t value) noexcept;
qmoResult qmoIOSGameCenterVoiceChatSetMute(qmoIOSGameCenterVoiceChat* chat, const char* playerId,
                                           uint8_t mute) noexcept;
}
