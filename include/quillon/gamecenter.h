/* The Game Center extension "qmoIOSGameCenter": sign-in and the local player, friends
 * and players, matchmaking, the current match and invitations, leaderboards, scores,
 * achievements and voice chat.
 *
 *   qmoIOSGameCenterFns gc;
 *   if (qmoExtGet(QMO_GAMECENTER_EXT_NAME, &gc, sizeof gc) != 0) ...   no Game Center
 *   gc.Authenticate(onSignedIn, 0, 0);    onSignedIn gets a qmoIOSGameCenterError
 *   ...
 *   gc.ReportScore(1234, "board", onReported);
 *
 * Results come as callbacks (qmoIOSGameCenterEventId) inside a yield (ext.h) of the
 * thread whose call registered them. A call that starts one operation takes its result
 * callback: NULL with none pending fails with QMO_GC_ERR_PARAM; while one is pending, a
 * second callback fails with QMO_GC_ERR_ALREADY_REG, from any thread, and NULL cancels
 * the pending registration (0) instead of starting anything: from any thread for the
 * "UI" entries, only from the thread that registered it for ReportScore,
 * LoadAchievementInfo, LoadAchievements and ReportAchievement (NULL from another thread
 * fails there with QMO_GC_ERR_FAILED and the registration stays), unless the entry says
 * otherwise (MatchmakerCreateMatch, MatchmakerHostedGUI, LeaderboardLoadScores); an
 * entry that needs a current match (MatchmakerAddPlayersToMatch) answers
 * QMO_GC_ERR_NO_MATCH without one first. A
 * thread the runtime did not start gets no result callback: its call with one fails with
 * QMO_GC_ERR_PARAM, nothing registered or heard, and its NULL cancels the pending
 * registration of any thread (0) on every entry whose NULL cancels one. These
 * need the local player signed in, else QMO_GC_ERR_NOT_AUTHENTICATED and their failure
 * value, whatever else is wrong (a handle not live, no current match, a bad argument):
 * GetInt (but for QMO_GC_PROP_AUTHENTICATED), GetString, LoadFriends, GetFriendIDs,
 * MatchmakerFindPlayersForHostedRequest, MatchmakerGUI, MatchmakerHostedGUI,
 * MatchmakerAddPlayersToMatch, MatchDisconnect, MatchGetInt,
 * GetPlayerIDsInMatch, SendDataToPlayers, SendDataToAllPlayers, CreateLeaderboard,
 * LeaderboardLoadScores, ReportScore, LoadAchievementInfo, LoadAchievements,
 * AchievementsReset, ReportAchievement, VoiceChatOpenChannel, VoiceChatCloseChannel;
 * but MatchmakerGUI and MatchmakerHostedGUI refuse a NULL one of their two pointers
 * (QMO_GC_ERR_PARAM) before they look at the sign-in, and ReportScore and
 * LoadAchievementInfo take their callback first: NULL with none
 * pending fails with QMO_GC_ERR_PARAM, and one pending takes the rule above signed out too.
 * "UI" entries run on the UI thread while the caller waits; "view" entries show a
 * standard Game Center view and return when it has closed, or once a quit is
 * requested or the application terminates (the view then stays up), the runtime's
 * lock held meanwhile (no callback of the caller's thread runs; QMO_GC_ERR_IN_GUI when
 * a view is already up, but the entry's own refusals come first: QMO_GC_ERR_PARAM for a
 * bad argument, and for MatchmakerGUI and MatchmakerHostedGUI
 * QMO_GC_ERR_MATCHMAKING_IN_PROGRESS while CreateMatch runs). Errors: GetError.
 *
 * In a headless run (the stand-in game service) nothing is answered until the run's
 * script says so (its gamekit commands: docs/programs/scripts.md), but for the runtime's
 * own time-out of a sign-in (Authenticate). Answered, a sign-in
 * succeeds and a report is taken; refused, a sign-in fails with QMO_GC_ERR_CANCELLED
 * and a report with QMO_GC_ERR_COMMUNICATIONS, or either with the error the script
 * names, the player staying signed out and the score not kept. The service keeps each
 * reported score, the player's best, on the leaderboard of its category: the next
 * LeaderboardLoadScores of that category has it, ranked high to low among the board's
 * entries, unless the load leaves the local player out (a board made for listed players
 * that do not include the local player; which entries a load takes in, its scope and its
 * range: docs/programs/extensions.md). */
#ifndef QUILLON_GAMECENTER_H
#define QUILLON_GAMECENTER_H

#include "quillon/gamecenter_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- "qmoIOSGameCenter": 48 entries. The fetch fails on a device without Game Center.
 * A player, invitation or leaderboard handle that is not live (NULL, released, or none
 * it made) gets QMO_GC_ERR_PARAM and the entry's failure value (NULL, 0, "" or 1), but
 * signed out an entry that needs a signed-in player answers QMO_GC_ERR_NOT_AUTHENTICATED
 * instead; ReleasePlayers passes over it, and LeaderboardRelease answers 0 with no code. */
typedef struct qmoIOSGameCenterFns {
  /* Always NULL. */
  const char* (*GetErrorString)(void);
  /* The last qmoIOSGameCenterError, then cleared. */
  qmoIOSGameCenterError (*GetError)(void);
  /* A qmoIOSGameCenterProperty: QMO_GC_PROP_AUTHENTICATED always answers. Any other
   * number first needs a signed-in player (else -1 and QMO_GC_ERR_NOT_AUTHENTICATED);
   * signed in, a number that is no GetInt property gives -1 and QMO_GC_ERR_PARAM. */
  int32_t (*GetInt)(int32_t property);
  /* QMO_GC_PROP_PLAYER_ID, _ALIAS or _DISPLAY_NAME of the local player, in a buffer the
   * next GetString or LeaderboardGetString that answers a text overwrites; "" on failure,
   * a text of its own that leaves the buffer as it was. */
  const char* (*GetString)(int32_t property);
  /* Signs the local player in; Game Center may show its own sign-in view. The result
   * (0 or an error; QMO_GC_ERR_AUTHENTICATION_TIMEOUT 10 s after the last call without
   * an answer) arrives at QMO_GC_AUTHENTICATION, one-shot unless keep is not 0 (then
   * every later sign-in change arrives too). UI. */
  qmoResult (*Authenticate)(qmoCallback fn, void* userData, uint8_t keep);
  /* Loads the friends list; the result at QMO_GC_FRIENDS_LOADED. UI. */
  qmoResult (*LoadFriends)(qmoCallback fn, void* userData);
  /* Copies the first min(friends, max) friend ids into ids[0..], each a 256-byte buffer;
   * answers the number of friends. Signed in, -1 with QMO_GC_ERR_FRIENDS_NOT_LOADED until
   * a LoadFriends succeeds, and again once one fails or a call finds the player signed out. */
  int32_t (*GetFriendIDs)(char** ids, int32_t max);
  /* How many players are active in the player group (0: any); at QMO_GC_ACTIVITY. UI. */
  qmoResult (*QueryPlayersActivity)(qmoCallback fn, int32_t playerGroup, void* userData);
  /* Invitations the local player accepts arrive at QMO_GC_INVITE (not one-shot). While
   * one is registered another fails with QMO_GC_ERR_ALREADY_REG, and NULL removes it,
   * each from any thread (the removal runs on the UI thread); NULL with none fails with
   * QMO_GC_ERR_PARAM. UI. Once this has been called, an accepted
   * invitation also closes a view that is up, which records QMO_GC_ERR_CANCELLED, as by
   * default ([QMO] IOSGameCenterInviteCancelsMatchmaking 1); set to 0 the view stays up,
   * set to 2 the invitation also cancels every search as CancelMatchmaking does. */
  qmoResult (*SetInviteHandler)(qmoCallback fn);
  /* Finds players for a match the program hosts itself (2 <= minPlayers <= maxPlayers);
   * their ids, each cut to at most 255 bytes, at QMO_GC_PLAYERS_FOUND. UI. */
  qmoResult (*MatchmakerFindPlayersForHostedRequest)(const qmoIOSGameCenterMatchRequest* request, qmoCallback fn,
                                                     void* userData);
  /* The standard matchmaking view: 0 when a match was found (it becomes the current
   * match, with the callbacks registered), 1 when cancelled or failed (GetError then
   * tells why), and 1 with no code when the view could not be shown (no root view
   * controller). Refusals, the first that holds: QMO_GC_ERR_PARAM for a NULL request
   * or callbacks; signed out; QMO_GC_ERR_MATCHMAKING_IN_PROGRESS while CreateMatch runs;
   * QMO_GC_ERR_PARAM for minPlayers below 2 or maxPlayers below it; QMO_GC_ERR_IN_GUI. View. */
  qmoResult (*MatchmakerGUI)(qmoIOSGameCenterMatchRequest* request, const qmoIOSGameCenterMatchCallbacks* callbacks);
  /* As MatchmakerGUI for a hosted match (a NULL request or fn refused first): the
   * players' ids arrive at QMO_GC_PLAYERS_FOUND. View. */
  qmoResult (*MatchmakerHostedGUI)(qmoIOSGameCenterMatchRequest* request, qmoCallback fn);
  /* The matchmaking view for an invitation kept from QMO_GC_INVITE: 0 when a match was
   * found (it becomes the current match, with the callbacks registered) or, for a hosted
   * invitation, players were found (no match becomes current), 1 when not. View. */
  qmoResult (*InviteAcceptGUI)(qmoIOSGameCenterInviteHandle invite, const qmoIOSGameCenterMatchCallbacks* callbacks);
  /* Releases an invite the program kept (keepInvite). QMO_GC_ERR_PARAM for NULL. UI. */
  qmoResult (*ReleaseInvite)(qmoIOSGameCenterInviteHandle invite);
  /* Programmatic matchmaking: the result (0, QMO_GC_ERR_CANCELLED, ...) at
   * QMO_GC_MATCH_FOUND; a match found becomes the current one, with the four callbacks
   * (none may be NULL). QMO_GC_ERR_MATCHMAKING_IN_PROGRESS while one runs, whatever the
   * arguments; else QMO_GC_ERR_PARAM for a NULL request, fn, callbacks or callback. UI. */
  qmoResult (*MatchmakerCreateMatch)(const qmoIOSGameCenterMatchRequest* request, qmoCallback fn,
                                     const qmoIOSGameCenterMatchCallbacks* callbacks);
  /* Adds players to the current match (signed in, QMO_GC_ERR_NO_MATCH without one,
   * whatever the request and callback); the result at QMO_GC_PLAYERS_ADDED. QMO_GC_ERR_PARAM for no
   * request, a negative count of players to invite or a NULL among them. UI. */
  qmoResult (*MatchmakerAddPlayersToMatch)(const qmoIOSGameCenterMatchRequest* request, qmoCallback fn,
                                           void* userData);
  /* Cancels every search: nothing arrives at QMO_GC_PLAYERS_FOUND, _MATCH_FOUND or
   * _PLAYERS_ADDED afterwards. UI. */
  void (*CancelMatchmaking)(void);
  /* Leaves the current match and removes its callbacks. QMO_GC_ERR_NO_MATCH. UI. */
  qmoResult (*MatchDisconnect)(void);
  /* QMO_GC_MATCH_EXPECTED_PLAYERS of the current match; -1 on error (signed in,
   * QMO_GC_ERR_NO_MATCH without one, whatever the property; with one, QMO_GC_ERR_PARAM for another). */
  int32_t (*MatchGetInt)(int32_t property);
  /* QMO_GC_PLAYER_ID, _ALIAS or _DISPLAY_NAME of a player, valid while the player is
   * retained; QMO_GC_ERR_PARAM and NULL for a null player or another property. */
  const char* (*PlayerGetString)(qmoIOSGameCenterPlayer player, int32_t property);
  /* QMO_GC_PLAYER_IS_FRIEND; QMO_GC_ERR_PARAM and 0 otherwise. */
  int32_t (*PlayerGetInt)(qmoIOSGameCenterPlayer player, int32_t property);
  /* Copies the first min(players, max) ids of the current match's players into
   * ids[0..], each a 256-byte buffer, as GetFriendIDs does the friends' (but no
   * LoadFriends is needed); answers the number of players. -1 with QMO_GC_ERR_NO_MATCH
   * without a current match. */
  int32_t (*GetPlayerIDsInMatch)(char** ids, int32_t max);
  /* Loads players by id; they arrive at QMO_GC_PLAYERS_LOADED (user data NULL). UI. */
  qmoResult (*GetPlayers)(const char** ids, int32_t count, qmoCallback fn);
  /* Releases the first count players of the array (null entries skipped). */
  void (*ReleasePlayers)(qmoIOSGameCenterPlayer* players, int32_t count);
  /* Sends size bytes to the listed players of the current match with a
   * qmoIOSGameCenterDataMode: 0 sent, 1 refused by the service (no error code).
   * Signed in, QMO_GC_ERR_NO_MATCH without a current match, whatever the arguments; with
   * one, QMO_GC_ERR_PARAM (ids NULL or a count of 0 or less, a NULL among the count ids,
   * no data, size 0 or less). */
  qmoResult (*SendDataToPlayers)(const char** ids, int32_t count, const void* data, int32_t size, int32_t mode);
  /* The same to every player of the match. */
  qmoResult (*SendDataToAllPlayers)(const void* data, int32_t size, int32_t mode);
  /* Loads the leaderboard categories; at QMO_GC_CATEGORIES_LOADED (user data NULL). UI. */
  qmoResult (*LeaderboardLoadCategories)(qmoCallback fn);
  /* The standard leaderboard view of a category and qmoIOSGameCenterTimeScope; 0 when
   * it closed. QMO_GC_ERR_PARAM for a null category, also while a view is up; 1 with
   * QMO_GC_ERR_FAILED when it could not be shown. View. */
  qmoResult (*LeaderboardShowGUI)(const char* category, int32_t timeScope);
  /* A leaderboard to load scores of: count 0 the default one, else the listed players'.
   * NULL on failure. Valid until LeaderboardRelease. */
  qmoIOSGameCenterLeaderboard (*CreateLeaderboard)(const char** ids, int32_t count);
  /* A qmoIOSGameCenterLeaderboardProperty 1-4; QMO_GC_ERR_PARAM and 0 otherwise. */
  int32_t (*LeaderboardGetInt)(qmoIOSGameCenterLeaderboard leaderboard, int32_t property);
  /* Sets property 1-4 (player scope 0/1, range start and length 1 or more, time scope
   * 0-2); QMO_GC_ERR_PARAM and 1 for another property or value. */
  qmoResult (*LeaderboardSetInt)(qmoIOSGameCenterLeaderboard leaderboard, int32_t property, int32_t value);
  /* QMO_GC_LEADERBOARD_CATEGORY or _TITLE in the buffer GetString uses; "" on failure. */
  const char* (*LeaderboardGetString)(qmoIOSGameCenterLeaderboard leaderboard, int32_t property);
  /* Sets QMO_GC_LEADERBOARD_CATEGORY (NULL or "" clears it) or _IDENTIFIER;
   * QMO_GC_ERR_PARAM and 1 for another property or a NULL identifier. */
  qmoResult (*LeaderboardSetString)(qmoIOSGameCenterLeaderboard leaderboard, int32_t property, const char* text);
  /* Loads the leaderboard's scores; at QMO_GC_SCORES_LOADED (user data NULL). A handle
   * not live or a null fn is QMO_GC_ERR_PARAM and 1, also while a load is pending, and
   * cancels nothing; while a load is pending another with a live handle and a fn fails
   * with QMO_GC_ERR_ALREADY_REG. */
  qmoResult (*LeaderboardLoadScores)(qmoIOSGameCenterLeaderboard leaderboard, qmoCallback fn);
  /* Always 0; the handle is not used again (a load in progress finishes). */
  qmoResult (*LeaderboardRelease)(qmoIOSGameCenterLeaderboard leaderboard);
  /* Reports a score in a category; the result at QMO_GC_SCORE_REPORTED (user data NULL). */
  qmoResult (*ReportScore)(int64_t score, const char* category, qmoCallback fn);
  /* The standard achievements view; 0 once it closed, or once a quit or the application's
   * end ended the wait (the view stays up); 1 with QMO_GC_ERR_FAILED when it could not be
   * shown. View. */
  qmoResult (*AchievementsShowGUI)(void);
  /* Loads the achievement descriptions; at QMO_GC_ACHIEVEMENT_INFO_LOADED. */
  qmoResult (*LoadAchievementInfo)(qmoCallback fn);
  /* Loads the local player's progress; at QMO_GC_ACHIEVEMENTS_LOADED. */
  qmoResult (*LoadAchievements)(qmoCallback fn);
  /* Resets every achievement of the local player; no result follows. */
  qmoResult (*AchievementsReset)(void);
  /* Reports percent (0-100) of an achievement; the result at QMO_GC_ACHIEVEMENT_REPORTED.
   * A percent outside 0-100 is not refused: it goes to the game service as given.
   * A completion banner shows only after GetInt(QMO_GC_PROP_BANNER_ON). */
  qmoResult (*ReportAchievement)(const char* identifier, int32_t percent, qmoCallback fn);
  /* 1 when the device allows voice chat. UI. */
  uint8_t (*VoiceChatIsAllowed)(void);
  /* Voice-chat player states arrive at QMO_GC_VOICE_PLAYER_STATE (not one-shot). While one
   * is registered another fails with QMO_GC_ERR_ALREADY_REG, from any thread, and NULL
   * on the thread that registered it removes it (NULL on another thread fails with
   * QMO_GC_ERR_FAILED and the handler stays); NULL with none fails with QMO_GC_ERR_PARAM. */
  qmoResult (*SetVoiceChatUpdateHandler)(qmoCallback fn);
  /* Opens the current match's voice channel of that name (not yet started); NULL on
   * failure (signed out QMO_GC_ERR_NOT_AUTHENTICATED, as above; signed in,
   * QMO_GC_ERR_NO_MATCH without a current match, whatever the name; with one,
   * QMO_GC_ERR_PARAM for NULL or "", QMO_GC_ERR_FAILED). While it is
   * open, until its match ends, the audio session takes input (play-and-record). UI. */
  qmoIOSGameCenterVoiceChat* (*VoiceChatOpenChannel)(const char* name);
  /* Closes and frees the channel, giving its use of audio input back. Needs a current
   * match: signed in, without one QMO_GC_ERR_NO_MATCH and 1, whatever the channel, and the channel
   * stays open; with one, QMO_GC_ERR_PARAM and 1 for NULL or a channel not open. When a
   * match ends (MatchDisconnect, a new match found, the extension's end) its channels
   * give back their use of audio input at once, so that input goes off with its last
   * user, and stay open: close them once another match is current (their properties
   * still answer meanwhile). Channels still open when the extension ends are closed
   * then. UI. */
  qmoResult (*VoiceChatCloseChannel)(qmoIOSGameCenterVoiceChat* chat);
  /* A qmoIOSGameCenterVoiceChatProperty; QMO_GC_ERR_PARAM and 0 for a channel not open,
   * whatever the property, and for an open one QMO_GC_ERR_PARAM and -1 for another
   * property. UI. */
  int32_t (*VoiceChatGetInt)(qmoIOSGameCenterVoiceChat* chat, int32_t property);
  /* Sets a qmoIOSGameCenterVoiceChatProperty; QMO_GC_ERR_PARAM and 1 for another
   * property or a channel not open. UI. */
  qmoResult (*VoiceChatSetInt)(qmoIOSGameCenterVoiceChat* chat, int32_t property, int32_t value);
  /* Mutes (mute non-zero) or unmutes one player on the channel; QMO_GC_ERR_PARAM and 1
   * for a null player or a channel not open. UI. */
  qmoResult (*VoiceChatSetMute)(qmoIOSGameCenterVoiceChat* chat, const char* playerId, uint8_t mute);
} qmoIOSGameCenterFns;
QMO_STATIC_ASSERT(sizeof(qmoIOSGameCenterFns) == 48 * 8, "qmoIOSGameCenterFns: 48 slots");

#ifdef __cplusplus
}
#endif

#endif
