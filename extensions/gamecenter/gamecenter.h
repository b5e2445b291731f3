// The Game Center extension "qmoIOSGameCenter": sign-in, the local player and friends,
// players, matchmaking and the current match with its invitations, leaderboards and
// scores, achievements, and voice chat on the match. 48 entries, every one entered with
// the global lock held; results arrive as events 0-18 at the registering thread's yield.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/types/types.h"

// Error codes, recorded at priority 1 and carried in the records' error fields.
using qmoIOSGameCenterError = int32_t;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_NONE = 0;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_PARAM = 1;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_ALREADY_REG = 3;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_FAILED = 6;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_UNSUPPORTED = 7;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_NO_MATCH = 14;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_GAME_UNRECOGNISED = 1000;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_NOT_AUTHENTICATED = 1001;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_AUTHENTICATION_IN_PROGRESS = 1002;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_INVALID_CREDENTIALS = 1003;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_UNDERAGE = 1004;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_MATCHMAKING_IN_PROGRESS = 1006;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_FRIENDS_NOT_LOADED = 1007;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_COMMUNICATIONS = 1008;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_CANCELLED = 1009;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_USER_DENIED = 1010;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_INVALID_PLAYER = 1011;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_SCORE_NOT_SET = 1012;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_PARENTAL_CONTROLS = 1013;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_INVALID_MATCH_REQUEST = 1014;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_IN_GUI = 1015;
inline constexpr qmoIOSGameCenterError QMO_GC_ERR_AUTHENTICATION_TIMEOUT = 1016;

// Callback ids.
enum qmoIOSGameCenterEventId : int32_t {
  QMO_GC_AUTHENTICATION = 0,
  QMO_GC_FRIENDS_LOADED = 1,
  QMO_GC_PLAYERS_FOUND = 2,
  QMO_GC_ACTIVITY = 3,
  QMO_GC_INVITE = 4,
  QMO_GC_MATCH_FOUND = 5,
  QMO_GC_PLAYERS_ADDED = 6,
  QMO_GC_MATCH_FAILED = 7,
  QMO_GC_CONNECTION_FAILED = 8,
  QMO_GC_PLAYER_STATE = 9,
  QMO_GC_DATA_RECEIVED = 10,
  QMO_GC_PLAYERS_LOADED = 11,
  QMO_GC_CATEGORIES_LOADED = 12,
  QMO_GC_SCORES_LOADED = 13,
  QMO_GC_SCORE_REPORTED = 14,
  QMO_GC_ACHIEVEMENTS_LOADED = 15,
  QMO_GC_ACHIEVEMENT_INFO_LOADED = 16,
  QMO_GC_ACHIEVEMENT_REPORTED = 17,
  QMO_GC_VOICE_PLAYER_STATE = 18,
  QMO_GC_CALLBACK_COUNT = 19,
};

enum qmoIOSGameCenterTimeScope : int32_t { QMO_GC_TODAY = 0, QMO_GC_WEEK = 1, QMO_GC_ALL_TIME = 2 };
enum qmoIOSGameCenterVoiceChatProperty : int32_t { QMO_GC_VOICE_STARTED = 0, QMO_GC_VOICE_ACTIVE = 1, QMO_GC_VOICE_VOLUME = 2 };

// ---- Records of the local player, players and activity ----
struct qmoIOSGameCenterActivityInfo {
  int32_t activity;
  int32_t error;
};
static_assert(sizeof(qmoIOSGameCenterActivityInfo) == 8 && offsetof(qmoIOSGameCenterActivityInfo, error) == 4);

struct qmoIOSGameCenterPlayerInfo {
  int32_t count;
  void** players;  // count retained player handles
  int32_t error;
};
static_assert(sizeof(qmoIOSGameCenterPlayerInfo) == 24 && offsetof(qmoIOSGameCenterPlayerInfo, players) == 8 &&
              offsetof(qmoIOSGameCenterPlayerInfo, error) == 16);

struct qmoIOSGameCenterPlayerStateRecord {
  char playerID[256];
  int32_t state;
};
static_assert(sizeof(qmoIOSGameCenterPlayerStateRecord) == 260 &&
              offsetof(qmoIOSGameCenterPlayerStateRecord, state) == 256);

// ---- Matchmaking, matches and invitations ----
struct qmoIOSGameCenterMatchRequest {
  uint8_t hosted;
  int32_t maxPlayers;
  int32_t minPlayers;
  int32_t playerGroup;
  uint8_t usePlayerAttributes;
  uint32_t playerAttributes;
  const char** playersToInvite;
  int32_t playersToInviteCount;
};
static_assert(sizeof(qmoIOSGameCenterMatchRequest) == 40 && offsetof(qmoIOSGameCenterMatchRequest, maxPlayers) == 4 &&
              offsetof(qmoIOSGameCenterMatchRequest, minPlayers) == 8 &&
              offsetof(qmoIOSGameCenterMatchRequest, playerGroup) == 12 &&
              offsetof(qmoIOSGameCenterMatchRequest, usePlayerAttributes) == 16 &&
              offsetof(qmoIOSGameCenterMatchRequest, playerAttributes) == 20 &&
              offsetof(qmoIOSGameCenterMatchRequest, playersToInvite) == 24 &&
              offsetof(qmoIOSGameCenterMatchRequest, playersToInviteCount) == 32);

// Match failed (7), connection with a player failed (8), player state changed (9),
// data received (10).
struct qmoIOSGameCenterMatchCallbacks {
  qmoCallback matchFailed;
  qmoCallback connectionFailed;
  qmoCallback playerStateChanged;
  qmoCallback dataReceived;
};
static_assert(sizeof(qmoIOSGameCenterMatchCallbacks) == 32);

struct qmoIOSGameCenterPlayerIDsInfo {
  int32_t count;
  char** ids;
  int32_t error;
};
static_assert(sizeof(qmoIOSGameCenterPlayerIDsInfo) == 24 && offsetof(qmoIOSGameCenterPlayerIDsInfo, ids) == 8 &&
              offsetof(qmoIOSGameCenterPlayerIDsInfo, error) == 16);

struct qmoIOSGameCenterInvite {
  char inviter[256];
  uint8_t hosted;
  uint8_t keepInvite;  // set during the callback to keep the invite handle
  int32_t playerCount;
  void** players;  // retained player handles
  uint8_t keepPlayers;  // set during the callback to keep the player handles
  void* invite;
};
static_assert(sizeof(qmoIOSGameCenterInvite) == 288 && offsetof(qmoIOSGameCenterInvite, hosted) == 256 &&
              offsetof(qmoIOSGameCenterInvite, keepInvite) == 257 &&
              offsetof(qmoIOSGameCenterInvite, playerCount) == 260 &&
              offsetof(qmoIOSGameCenterInvite, players) == 264 &&
              offsetof(qmoIOSGameCenterInvite, keepPlayers) == 272 && offsetof(qmoIOSGameCenterInvite, invite) == 280);

struct qmoIOSGameCenterPlayerConnectionFailure {
  char playerID[256];
  int32_t error;
};
static_assert(sizeof(qmoIOSGameCenterPlayerConnectionFailure) == 260 &&
              offsetof(qmoIOSGameCenterPlayerConnectionFailure, error) == 256);

struct qmoIOSGameCenterDataPacket {
  char playerID[256];
  int32_t size;
  const void* data;  // valid until the callback returns
};
static_assert(sizeof(qmoIOSGameCenterDataPacket) == 272 && offsetof(qmoIOSGameCenterDataPacket, size) == 256 &&
              offsetof(qmoIOSGameCenterDataPacket, data) == 264);

// ---- Leaderboards, scores and achievements ----
struct qmoIOSGameCenterLoadCategoriesResult {
  int32_t count;
  char** categories;
  char** titles;
  int32_t error;
};
static_assert(sizeof(qmoIOSGameCenterLoadCategoriesResult) == 32 &&
              offsetof(qmoIOSGameCenterLoadCategoriesResult, categories) == 8 &&
              offsetof(qmoIOSGameCenterLoadCategoriesResult, titles) == 16 &&
              offsetof(qmoIOSGameCenterLoadCategoriesResult, error) == 24);

struct qmoIOSGameCenterScoreEntry {
  char playerID[256];
  char displayName[256];
  char alias[256];
  char category[256];
  int64_t date;  // ms since 1970
  int64_t value;
  char formattedValue[256];
  int32_t rank;
};
static_assert(sizeof(qmoIOSGameCenterScoreEntry) == 1304 && offsetof(qmoIOSGameCenterScoreEntry, displayName) == 256 &&
              offsetof(qmoIOSGameCenterScoreEntry, alias) == 512 &&
              offsetof(qmoIOSGameCenterScoreEntry, category) == 768 &&
              offsetof(qmoIOSGameCenterScoreEntry, date) == 1024 && offsetof(qmoIOSGameCenterScoreEntry, value) == 1032 &&
              offsetof(qmoIOSGameCenterScoreEntry, formattedValue) == 1040 &&
              offsetof(qmoIOSGameCenterScoreEntry, rank) == 1296);

struct qmoIOSGameCenterScoreList {
  uint64_t maxRange;
  int32_t count;
  qmoIOSGameCenterScoreEntry* list;
  qmoIOSGameCenterScoreEntry* localPlayer;
  int32_t error;
  char title[256];
};
static_assert(sizeof(qmoIOSGameCenterScoreList) == 296 && offsetof(qmoIOSGameCenterScoreList, count) == 8 &&
              offsetof(qmoIOSGameCenterScoreList, list) == 16 && offsetof(qmoIOSGameCenterScoreList, localPlayer) == 24 &&
              offsetof(qmoIOSGameCenterScoreList, error) == 32 && offsetof(qmoIOSGameCenterScoreList, title) == 36);

struct qmoIOSGameCenterProgressEntry {
  char id[256];
  int32_t percent;
};
static_assert(sizeof(qmoIOSGameCenterProgressEntry) == 260 && offsetof(qmoIOSGameCenterProgressEntry, percent) == 256);

struct qmoIOSGameCenterDescriptionEntry {
  char id[256];
  char title[256];
  char achievedDescription[256];
  char unachievedDescription[256];
  int32_t maximumPoints;
  int32_t padding;
};
static_assert(sizeof(qmoIOSGameCenterDescriptionEntry) == 1032 &&
              offsetof(qmoIOSGameCenterDescriptionEntry, title) == 256 &&
              offsetof(qmoIOSGameCenterDescriptionEntry, achievedDescription) == 512 &&
              offsetof(qmoIOSGameCenterDescriptionEntry, unachievedDescription) == 768 &&
              offsetof(qmoIOSGameCenterDescriptionEntry, maximumPoints) == 1024);

struct qmoIOSGameCenterProgressList {
  qmoIOSGameCenterProgressEntry* entries;
  int32_t count;
  int32_t error;
};
struct qmoIOSGameCenterDescriptionList {
  qmoIOSGameCenterDescriptionEntry* entries;
  int32_t count;
  int32_t error;
};
static_assert(sizeof(qmoIOSGameCenterProgressList) == 16 && offsetof(qmoIOSGameCenterProgressList, count) == 8 &&
              offsetof(qmoIOSGameCenterProgressList, error) == 12);
static_assert(sizeof(qmoIOSGameCenterDescriptionList) == 16 && offsetof(qmoIOSGameCenterDescriptionList, count) == 8 &&
              offsetof(qmoIOSGameCenterDescriptionList, error) == 12);

// An open voice channel (allocated with the kit's OS allocator).
struct qmoIOSGameCenterVoiceChat {
  void* channel;  // retained
  uint8_t started;
};
static_assert(sizeof(qmoIOSGameCenterVoiceChat) == 16 && offsetof(qmoIOSGameCenterVoiceChat, started) == 8);

inline constexpr int32_t QMO_GC_SLOTS = 48;

extern "C" {
void qmoIOSGameCenterRegisterExt() noexcept;
uint32_t qmoIOSGameCenterHash() noexcept;
}
