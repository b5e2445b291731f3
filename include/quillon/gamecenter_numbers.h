/* The numbers and records of the Game Center extension ("qmoIOSGameCenter"), read by
 * hosted programs (through gamecenter.h) and by the runtime alike. */
#ifndef QUILLON_GAMECENTER_NUMBERS_H
#define QUILLON_GAMECENTER_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_GAMECENTER_EXT_NAME "qmoIOSGameCenter"
#define QMO_GAMECENTER_EXT_HASH 0xB0233DD8u

/* Opaque handles. Players and invites are retained for the program until it releases
 * them (ReleasePlayers, ReleaseInvite), but those of an invitation it does not keep
 * (qmoIOSGameCenterInvite); a voice channel until CloseChannel or the extension's end. */
typedef void* qmoIOSGameCenterPlayer;
typedef void* qmoIOSGameCenterInviteHandle;
typedef void* qmoIOSGameCenterLeaderboard;
typedef struct qmoIOSGameCenterVoiceChat qmoIOSGameCenterVoiceChat;

/* An error code: the extension's GetError and the error fields of the records. */
typedef int32_t qmoIOSGameCenterError;
QMO_NUMBER(QMO_GC_ERR_NONE, 0);
QMO_NUMBER(QMO_GC_ERR_PARAM, 1);            /* a null pointer or callback, an empty name, a handle not live,
                                               a bad count, range, property or value */
QMO_NUMBER(QMO_GC_ERR_ALREADY_REG, 3);      /* a result callback of that kind is pending; also when
                                               QueryPlayersActivity could not remove one */
QMO_NUMBER(QMO_GC_ERR_FAILED, 6);           /* a service error without a code of its own, a search answered with
                                               neither match nor error, a callback that could not be removed,
                                               a voice channel that did not open, a leaderboard or achievements
                                               view that could not be shown */
QMO_NUMBER(QMO_GC_ERR_UNSUPPORTED, 7);      /* the device has no Game Center: the fetch fails (no program reads it) */
QMO_NUMBER(QMO_GC_ERR_NO_MATCH, 14);        /* there is no current match */
QMO_NUMBER(QMO_GC_ERR_GAME_UNRECOGNISED, 1000);
QMO_NUMBER(QMO_GC_ERR_NOT_AUTHENTICATED, 1001);
QMO_NUMBER(QMO_GC_ERR_AUTHENTICATION_IN_PROGRESS, 1002);
QMO_NUMBER(QMO_GC_ERR_INVALID_CREDENTIALS, 1003);
QMO_NUMBER(QMO_GC_ERR_UNDERAGE, 1004);
QMO_NUMBER(QMO_GC_ERR_MATCHMAKING_IN_PROGRESS, 1006);
QMO_NUMBER(QMO_GC_ERR_FRIENDS_NOT_LOADED, 1007);
QMO_NUMBER(QMO_GC_ERR_COMMUNICATIONS, 1008);
QMO_NUMBER(QMO_GC_ERR_CANCELLED, 1009);
QMO_NUMBER(QMO_GC_ERR_USER_DENIED, 1010);
QMO_NUMBER(QMO_GC_ERR_INVALID_PLAYER, 1011);
QMO_NUMBER(QMO_GC_ERR_SCORE_NOT_SET, 1012);
QMO_NUMBER(QMO_GC_ERR_PARENTAL_CONTROLS, 1013);
QMO_NUMBER(QMO_GC_ERR_INVALID_MATCH_REQUEST, 1014);
QMO_NUMBER(QMO_GC_ERR_IN_GUI, 1015);                 /* a standard view is already on screen */
QMO_NUMBER(QMO_GC_ERR_AUTHENTICATION_TIMEOUT, 1016); /* no answer 10 s after Authenticate */

/* Callback ids. Every callback is called as (pointer to the delivered copy of the
 * record, user data) inside a yield (ext.h) of the thread whose call registered it.
 * "One-shot" results remove their registration as they are delivered. */
typedef QMO_ENUM(qmoIOSGameCenterEventId, int32_t) {
  QMO_GC_AUTHENTICATION = 0,         /* qmoIOSGameCenterError; one-shot unless Authenticate's keep */
  QMO_GC_FRIENDS_LOADED = 1,         /* qmoIOSGameCenterError; one-shot */
  QMO_GC_PLAYERS_FOUND = 2,          /* qmoIOSGameCenterPlayerIDsInfo; one-shot */
  QMO_GC_ACTIVITY = 3,               /* qmoIOSGameCenterActivityInfo; one-shot */
  QMO_GC_INVITE = 4,                 /* qmoIOSGameCenterInvite */
  QMO_GC_MATCH_FOUND = 5,            /* qmoIOSGameCenterError; one-shot */
  QMO_GC_PLAYERS_ADDED = 6,          /* qmoIOSGameCenterError; one-shot */
  QMO_GC_MATCH_FAILED = 7,           /* qmoIOSGameCenterError */
  QMO_GC_CONNECTION_FAILED = 8,      /* qmoIOSGameCenterPlayerConnectionFailure */
  QMO_GC_PLAYER_STATE = 9,           /* qmoIOSGameCenterPlayerStateRecord: a qmoIOSGameCenterPlayerState */
  QMO_GC_DATA_RECEIVED = 10,         /* qmoIOSGameCenterDataPacket */
  QMO_GC_PLAYERS_LOADED = 11,        /* qmoIOSGameCenterPlayerInfo; one-shot */
  QMO_GC_CATEGORIES_LOADED = 12,     /* qmoIOSGameCenterLoadCategoriesResult; one-shot */
  QMO_GC_SCORES_LOADED = 13,         /* qmoIOSGameCenterScoreList; one-shot */
  QMO_GC_SCORE_REPORTED = 14,        /* qmoIOSGameCenterError; one-shot */
  QMO_GC_ACHIEVEMENTS_LOADED = 15,   /* qmoIOSGameCenterProgressList; one-shot */
  QMO_GC_ACHIEVEMENT_INFO_LOADED = 16, /* qmoIOSGameCenterDescriptionList; one-shot */
  QMO_GC_ACHIEVEMENT_REPORTED = 17,  /* qmoIOSGameCenterError; one-shot */
  QMO_GC_VOICE_PLAYER_STATE = 18     /* qmoIOSGameCenterPlayerStateRecord: the voice chat's state */
} qmoIOSGameCenterEventId;

/* Properties of GetInt (0, 4-7) and GetString (1-3). */
typedef QMO_ENUM(qmoIOSGameCenterProperty, int32_t) {
  QMO_GC_PROP_AUTHENTICATED = 0,   /* GetInt: 1 when the local player is signed in */
  QMO_GC_PROP_PLAYER_ID = 1,       /* GetString: the local player's id */
  QMO_GC_PROP_ALIAS = 2,           /* GetString: alias */
  QMO_GC_PROP_DISPLAY_NAME = 3,    /* GetString: display name */
  QMO_GC_PROP_BANNER_ON = 4,       /* GetInt: achievement reports show a completion banner; 0 */
  QMO_GC_PROP_BANNER_OFF = 5,      /* GetInt: no banner (the default); 0 */
  QMO_GC_PROP_UNDERAGE = 6,        /* GetInt: 1 when the local player is underage */
  QMO_GC_PROP_FRIENDS_LOADED = 7   /* GetInt: 1 while GetFriendIDs answers the friends (see there) */
} qmoIOSGameCenterProperty;

/* Properties of PlayerGetString (0-2) and PlayerGetInt (3). */
typedef QMO_ENUM(qmoIOSGameCenterPlayerProperty, int32_t) {
  QMO_GC_PLAYER_ID = 0,
  QMO_GC_PLAYER_ALIAS = 1,
  QMO_GC_PLAYER_DISPLAY_NAME = 2,
  QMO_GC_PLAYER_IS_FRIEND = 3
} qmoIOSGameCenterPlayerProperty;

/* qmoIOSGameCenterPlayerStateRecord.state of QMO_GC_PLAYER_STATE. */
typedef QMO_ENUM(qmoIOSGameCenterPlayerState, int32_t) {
  QMO_GC_PLAYER_STATE_UNKNOWN = 0,
  QMO_GC_PLAYER_CONNECTED = 1,
  QMO_GC_PLAYER_DISCONNECTED = 2
} qmoIOSGameCenterPlayerState;

/* MatchGetInt. */
QMO_NUMBER(QMO_GC_MATCH_EXPECTED_PLAYERS, 0);

/* The mode of SendDataToPlayers / SendDataToAllPlayers: 1 unreliable, any other value
 * reliable. */
typedef QMO_ENUM(qmoIOSGameCenterDataMode, int32_t) {
  QMO_GC_DATA_RELIABLE = 0,
  QMO_GC_DATA_UNRELIABLE = 1
} qmoIOSGameCenterDataMode;

/* Leaderboards: LeaderboardShowGUI's scope and the leaderboard properties. */
typedef QMO_ENUM(qmoIOSGameCenterTimeScope, int32_t) {
  QMO_GC_TODAY = 0,
  QMO_GC_WEEK = 1,
  QMO_GC_ALL_TIME = 2
} qmoIOSGameCenterTimeScope;

typedef QMO_ENUM(qmoIOSGameCenterLeaderboardProperty, int32_t) {
  QMO_GC_LEADERBOARD_CATEGORY = 0,     /* text, get and set (NULL or "" clears it) */
  QMO_GC_LEADERBOARD_PLAYER_SCOPE = 1, /* int: 0 global, 1 friends only */
  QMO_GC_LEADERBOARD_RANGE_START = 2,  /* int: the first rank to load (set keeps the length) */
  QMO_GC_LEADERBOARD_RANGE_LENGTH = 3, /* int: how many to load (set keeps the start) */
  QMO_GC_LEADERBOARD_TIME_SCOPE = 4,   /* int: a qmoIOSGameCenterTimeScope */
  QMO_GC_LEADERBOARD_TITLE = 5,        /* text, get only */
  QMO_GC_LEADERBOARD_IDENTIFIER = 7    /* text, set only */
} qmoIOSGameCenterLeaderboardProperty;

/* Voice chat properties of VoiceChatGetInt / VoiceChatSetInt. */
typedef QMO_ENUM(qmoIOSGameCenterVoiceChatProperty, int32_t) {
  QMO_GC_VOICE_STARTED = 0, /* 0/1: set starts or stops the channel */
  QMO_GC_VOICE_ACTIVE = 1,  /* 0/1: the channel sends the local player's voice */
  QMO_GC_VOICE_VOLUME = 2   /* 0-255, 255 full volume; a value outside is kept as set */
} qmoIOSGameCenterVoiceChatProperty;

/* ---- Records of players, their states and a player group's activity ---- */

/* QMO_GC_ACTIVITY. */
typedef struct qmoIOSGameCenterActivityInfo {
  int32_t activity; /* the players active in the group */
  int32_t error;    /* a qmoIOSGameCenterError */
} qmoIOSGameCenterActivityInfo;
QMO_STATIC_ASSERT(offsetof(qmoIOSGameCenterActivityInfo, error) == 4 && sizeof(qmoIOSGameCenterActivityInfo) == 8,
                  "qmoIOSGameCenterActivityInfo layout");

/* QMO_GC_PLAYERS_LOADED. The array is freed after the callback; the players stay
 * retained: copy the handles out and release them with ReleasePlayers. */
typedef struct qmoIOSGameCenterPlayerInfo {
  int32_t count;
  qmoIOSGameCenterPlayer* players;
  int32_t error;
} qmoIOSGameCenterPlayerInfo;
QMO_STATIC_ASSERT(offsetof(qmoIOSGameCenterPlayerInfo, players) == 8 &&
                      offsetof(qmoIOSGameCenterPlayerInfo, error) == 16 && sizeof(qmoIOSGameCenterPlayerInfo) == 24,
                  "qmoIOSGameCenterPlayerInfo layout");

/* QMO_GC_PLAYER_STATE and QMO_GC_VOICE_PLAYER_STATE. */
typedef struct qmoIOSGameCenterPlayerStateRecord {
  char playerID[256]; /* zero-terminated, at most 255 bytes */
  int32_t state;
} qmoIOSGameCenterPlayerStateRecord;
QMO_STATIC_ASSERT(offsetof(qmoIOSGameCenterPlayerStateRecord, state) == 256 &&
                      sizeof(qmoIOSGameCenterPlayerStateRecord) == 260,
                  "qmoIOSGameCenterPlayerStateRecord layout");

/* ---- Matchmaking, matches and invitations ---- */

/* A match request the program fills in, all but hosted, which the matchmaker views
 * write. */
typedef struct qmoIOSGameCenterMatchRequest {
  uint8_t hosted; /* written by MatchmakerGUI (0) and MatchmakerHostedGUI (1) */
  int32_t maxPlayers;
  int32_t minPlayers; /* at least 2: the views and FindPlayersForHostedRequest refuse
                         less (QMO_GC_ERR_PARAM); CreateMatch and AddPlayersToMatch pass
                         it on as it is */
  int32_t playerGroup; /* 0 none */
  uint8_t usePlayerAttributes; /* non-zero: playerAttributes is passed on */
  uint32_t playerAttributes;
  const char** playersToInvite; /* player ids, or NULL; a null entry fails the request */
  int32_t playersToInviteCount;
} qmoIOSGameCenterMatchRequest;
QMO_STATIC_ASSERT(offsetof(qmoIOSGameCenterMatchRequest, maxPlayers) == 4 &&
                      offsetof(qmoIOSGameCenterMatchRequest, minPlayers) == 8 &&
                      offsetof(qmoIOSGameCenterMatchRequest, playerGroup) == 12 &&
                      offsetof(qmoIOSGameCenterMatchRequest, usePlayerAttributes) == 16 &&
                      offsetof(qmoIOSGameCenterMatchRequest, playerAttributes) == 20 &&
                      offsetof(qmoIOSGameCenterMatchRequest, playersToInvite) == 24 &&
                      offsetof(qmoIOSGameCenterMatchRequest, playersToInviteCount) == 32 &&
                      sizeof(qmoIOSGameCenterMatchRequest) == 40,
                  "qmoIOSGameCenterMatchRequest layout");

/* The callbacks of the current match, registered when a match is adopted: match failed
 * (QMO_GC_MATCH_FAILED), connection with a player failed (_CONNECTION_FAILED), a
 * player's state changed (_PLAYER_STATE), data received (_DATA_RECEIVED). Each is
 * called with user data NULL. */
typedef struct qmoIOSGameCenterMatchCallbacks {
  qmoCallback matchFailed;
  qmoCallback connectionFailed;
  qmoCallback playerStateChanged;
  qmoCallback dataReceived;
} qmoIOSGameCenterMatchCallbacks;
QMO_STATIC_ASSERT(sizeof(qmoIOSGameCenterMatchCallbacks) == 32, "qmoIOSGameCenterMatchCallbacks layout");

/* QMO_GC_PLAYERS_FOUND: the players of a hosted match, as ids (freed after the callback). */
typedef struct qmoIOSGameCenterPlayerIDsInfo {
  int32_t count;
  char** ids;
  int32_t error;
} qmoIOSGameCenterPlayerIDsInfo;
QMO_STATIC_ASSERT(offsetof(qmoIOSGameCenterPlayerIDsInfo, ids) == 8 &&
                      offsetof(qmoIOSGameCenterPlayerIDsInfo, error) == 16 &&
                      sizeof(qmoIOSGameCenterPlayerIDsInfo) == 24,
                  "qmoIOSGameCenterPlayerIDsInfo layout");

/* QMO_GC_INVITE: the local player accepted an invitation. After the callback the invite
 * and the players are released unless the callback set keepInvite / keepPlayers; the
 * players array itself is freed after the callback either way: copy the handles out. */
typedef struct qmoIOSGameCenterInvite {
  char inviter[256]; /* the inviting player's id */
  uint8_t hosted;
  uint8_t keepInvite; /* set during the callback to keep `invite` (for InviteAcceptGUI) */
  int32_t playerCount;
  qmoIOSGameCenterPlayer* players; /* the players to invite along, retained */
  uint8_t keepPlayers; /* set during the callback to keep the players */
  qmoIOSGameCenterInviteHandle invite;
} qmoIOSGameCenterInvite;
QMO_STATIC_ASSERT(offsetof(qmoIOSGameCenterInvite, hosted) == 256 && offsetof(qmoIOSGameCenterInvite, keepInvite) == 257 &&
                      offsetof(qmoIOSGameCenterInvite, playerCount) == 260 &&
                      offsetof(qmoIOSGameCenterInvite, players) == 264 &&
                      offsetof(qmoIOSGameCenterInvite, keepPlayers) == 272 &&
                      offsetof(qmoIOSGameCenterInvite, invite) == 280 && sizeof(qmoIOSGameCenterInvite) == 288,
                  "qmoIOSGameCenterInvite layout");

/* QMO_GC_CONNECTION_FAILED. */
typedef struct qmoIOSGameCenterPlayerConnectionFailure {
  char playerID[256];
  int32_t error; /* 0 when the service gave none */
} qmoIOSGameCenterPlayerConnectionFailure;
QMO_STATIC_ASSERT(offsetof(qmoIOSGameCenterPlayerConnectionFailure, error) == 256 &&
                      sizeof(qmoIOSGameCenterPlayerConnectionFailure) == 260,
                  "qmoIOSGameCenterPlayerConnectionFailure layout");

/* QMO_GC_DATA_RECEIVED. */
typedef struct qmoIOSGameCenterDataPacket {
  char playerID[256]; /* the sender */
  int32_t size;       /* bytes */
  const void* data;   /* valid until the callback returns */
} qmoIOSGameCenterDataPacket;
QMO_STATIC_ASSERT(offsetof(qmoIOSGameCenterDataPacket, size) == 256 &&
                      offsetof(qmoIOSGameCenterDataPacket, data) == 264 && sizeof(qmoIOSGameCenterDataPacket) == 272,
                  "qmoIOSGameCenterDataPacket layout");

/* ---- Leaderboards, scores and achievements (texts zero-terminated; those of the
 * score and achievement records at most 255 bytes, the categories and their titles
 * whole; every array is freed after the callback) ---- */

/* QMO_GC_CATEGORIES_LOADED. */
typedef struct qmoIOSGameCenterLoadCategoriesResult {
  int32_t count;
  char** categories; /* count category identifiers */
  char** titles;     /* their titles */
  int32_t error;
} qmoIOSGameCenterLoadCategoriesResult;
QMO_STATIC_ASSERT(offsetof(qmoIOSGameCenterLoadCategoriesResult, categories) == 8 &&
                      offsetof(qmoIOSGameCenterLoadCategoriesResult, titles) == 16 &&
                      offsetof(qmoIOSGameCenterLoadCategoriesResult, error) == 24 &&
                      sizeof(qmoIOSGameCenterLoadCategoriesResult) == 32,
                  "qmoIOSGameCenterLoadCategoriesResult layout");

typedef struct qmoIOSGameCenterScoreEntry {
  char playerID[256];
  char displayName[256];
  char alias[256];
  char category[256]; /* empty when the score has none */
  int64_t date;       /* ms since 1970 */
  int64_t value;
  char formattedValue[256];
  int32_t rank;
} qmoIOSGameCenterScoreEntry;
QMO_STATIC_ASSERT(offsetof(qmoIOSGameCenterScoreEntry, displayName) == 256 &&
                      offsetof(qmoIOSGameCenterScoreEntry, alias) == 512 &&
                      offsetof(qmoIOSGameCenterScoreEntry, category) == 768 &&
                      offsetof(qmoIOSGameCenterScoreEntry, date) == 1024 &&
                      offsetof(qmoIOSGameCenterScoreEntry, value) == 1032 &&
                      offsetof(qmoIOSGameCenterScoreEntry, formattedValue) == 1040 &&
                      offsetof(qmoIOSGameCenterScoreEntry, rank) == 1296 && sizeof(qmoIOSGameCenterScoreEntry) == 1304,
                  "qmoIOSGameCenterScoreEntry layout");

/* QMO_GC_SCORES_LOADED. */
typedef struct qmoIOSGameCenterScoreList {
  uint64_t maxRange; /* the entries the load takes in, before the range cuts them */
  int32_t count;
  qmoIOSGameCenterScoreEntry* list;        /* count scores */
  qmoIOSGameCenterScoreEntry* localPlayer; /* date, value and rank only */
  int32_t error;
  char title[256];
} qmoIOSGameCenterScoreList;
QMO_STATIC_ASSERT(offsetof(qmoIOSGameCenterScoreList, count) == 8 && offsetof(qmoIOSGameCenterScoreList, list) == 16 &&
                      offsetof(qmoIOSGameCenterScoreList, localPlayer) == 24 &&
                      offsetof(qmoIOSGameCenterScoreList, error) == 32 &&
                      offsetof(qmoIOSGameCenterScoreList, title) == 36 && sizeof(qmoIOSGameCenterScoreList) == 296,
                  "qmoIOSGameCenterScoreList layout");

typedef struct qmoIOSGameCenterProgressEntry {
  char id[256];    /* achievement identifier */
  int32_t percent; /* complete, truncated */
} qmoIOSGameCenterProgressEntry;
QMO_STATIC_ASSERT(offsetof(qmoIOSGameCenterProgressEntry, percent) == 256 &&
                      sizeof(qmoIOSGameCenterProgressEntry) == 260,
                  "qmoIOSGameCenterProgressEntry layout");

typedef struct qmoIOSGameCenterDescriptionEntry {
  char id[256];
  char title[256];
  char achievedDescription[256];
  char unachievedDescription[256];
  int32_t maximumPoints;
  int32_t padding;
} qmoIOSGameCenterDescriptionEntry;
QMO_STATIC_ASSERT(offsetof(qmoIOSGameCenterDescriptionEntry, title) == 256 &&
                      offsetof(qmoIOSGameCenterDescriptionEntry, achievedDescription) == 512 &&
                      offsetof(qmoIOSGameCenterDescriptionEntry, unachievedDescription) == 768 &&
                      offsetof(qmoIOSGameCenterDescriptionEntry, maximumPoints) == 1024 &&
                      sizeof(qmoIOSGameCenterDescriptionEntry) == 1032,
                  "qmoIOSGameCenterDescriptionEntry layout");

/* QMO_GC_ACHIEVEMENTS_LOADED. */
typedef struct qmoIOSGameCenterProgressList {
  qmoIOSGameCenterProgressEntry* entries;
  int32_t count;
  int32_t error;
} qmoIOSGameCenterProgressList;
QMO_STATIC_ASSERT(offsetof(qmoIOSGameCenterProgressList, count) == 8 &&
                      offsetof(qmoIOSGameCenterProgressList, error) == 12 && sizeof(qmoIOSGameCenterProgressList) == 16,
                  "qmoIOSGameCenterProgressList layout");

/* QMO_GC_ACHIEVEMENT_INFO_LOADED. */
typedef struct qmoIOSGameCenterDescriptionList {
  qmoIOSGameCenterDescriptionEntry* entries;
  int32_t count;
  int32_t error;
} qmoIOSGameCenterDescriptionList;
QMO_STATIC_ASSERT(offsetof(qmoIOSGameCenterDescriptionList, count) == 8 &&
                      offsetof(qmoIOSGameCenterDescriptionList, error) == 12 &&
                      sizeof(qmoIOSGameCenterDescriptionList) == 16,
                  "qmoIOSGameCenterDescriptionList layout");

#ifdef __cplusplus
}
#endif

#endif
