/* Signs in to Game Center (the first sign-in refused), plays a scripted match (one packet
 * each way; its voice channels asked for), reports a score (the first report refused) and
 * reads it back from its leaderboard, through the extension's table; the script answers
 * for the game service. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

static qmoIOSGameCenterFns gc;

static volatile int authResult = -1, matchResult = -1, scoreResult = -1, packets, loaded;
static char packet[64], sender[64];

static int32_t onAuth(void* data, void* user) {
  (void)user;
  authResult = *(int32_t*)data;
  return 0;
}
static int32_t onMatch(void* data, void* user) {
  (void)user;
  matchResult = *(int32_t*)data;
  return 0;
}
static int32_t onScore(void* data, void* user) {
  (void)user;
  scoreResult = *(int32_t*)data;
  return 0;
}
static int32_t onData(void* data, void* user) {
  (void)user;
  const qmoIOSGameCenterDataPacket* p = (const qmoIOSGameCenterDataPacket*)data;
  int i = 0;
  for (; i < p->size && i < 63; ++i) packet[i] = ((const char*)p->data)[i];
  packet[i] = 0;
  for (i = 0; p->playerID[i] != 0 && i < 63; ++i) sender[i] = p->playerID[i];
  sender[i] = 0;
  packets++;
  return 0;
}

/* The loaded entries, each said as its rank, the player's id and its value. */
static int32_t onScores(void* data, void* user) {
  (void)user;
  const qmoIOSGameCenterScoreList* l = (const qmoIOSGameCenterScoreList*)data;
  say("gamecenter: scores", 2, l->error, l->count);
  for (int32_t i = 0; i < l->count; ++i) {
    say("gamecenter: entry", 1, l->list[i].rank);
    qmoDebugOutputString(l->list[i].playerID);
    say("gamecenter: value", 1, (int32_t)l->list[i].value);
  }
  if (l->localPlayer != 0) say("gamecenter: mine", 2, (int32_t)l->localPlayer->value, l->localPlayer->rank);
  loaded = 1;
  return 0;
}

int main(void) {
  if (qmoExtGet(QMO_GAMECENTER_EXT_NAME, &gc, sizeof gc)) return say("gamecenter: missing", 0), 1;
  say("gamecenter: authenticate", 1, (int32_t)gc.Authenticate(onAuth, 0, 0));
  waitWhileUnset(&authResult, -1);
  say("gamecenter: refused", 2, (int32_t)authResult, gc.GetInt(QMO_GC_PROP_AUTHENTICATED));
  authResult = -1;
  say("gamecenter: authenticate", 1, (int32_t)gc.Authenticate(onAuth, 0, 0));
  waitWhileUnset(&authResult, -1);
  say("gamecenter: signed in", 2, (int32_t)authResult, gc.GetInt(QMO_GC_PROP_AUTHENTICATED));

  qmoIOSGameCenterMatchRequest request = {0, 2, 2, 0, 0, 0, 0, 0};
  qmoIOSGameCenterMatchCallbacks callbacks = {ignoreCall, ignoreCall, ignoreCall, onData};
  say("gamecenter: find match", 1, (int32_t)gc.MatchmakerCreateMatch(&request, onMatch, &callbacks));
  waitWhileUnset(&matchResult, -1);
  say("gamecenter: match", 1, (int32_t)matchResult);
  say("gamecenter: sent", 1, (int32_t)gc.SendDataToAllPlayers("ping", 4, QMO_GC_DATA_RELIABLE));
  waitWhileUnset(&packets, 0);
  qmoDebugOutputString(packet);
  qmoDebugOutputString(sender);

  say("gamecenter: report", 1, (int32_t)gc.ReportScore(1234, "board", onScore));
  waitWhileUnset(&scoreResult, -1);
  say("gamecenter: score refused", 1, (int32_t)scoreResult);
  scoreResult = -1;
  say("gamecenter: report", 1, (int32_t)gc.ReportScore(1234, "board", onScore));
  waitWhileUnset(&scoreResult, -1);
  say("gamecenter: score", 1, (int32_t)scoreResult);

  qmoIOSGameCenterLeaderboard board = gc.CreateLeaderboard(0, 0);
  say("gamecenter: category", 1, (int32_t)gc.LeaderboardSetString(board, QMO_GC_LEADERBOARD_CATEGORY, "board"));
  say("gamecenter: load", 1, (int32_t)gc.LeaderboardLoadScores(board, onScores));
  waitWhileUnset(&loaded, 0);
  gc.LeaderboardRelease(board);
  /* A headless match has no voice channel, whatever its name (a missing or empty name is
   * refused first); closing one needs a match, then a channel. */
  static const char* const names[] = {"team", "all", "x", "", 0};
  for (int i = 0; i < 5; ++i) {
    const int32_t opened = gc.VoiceChatOpenChannel(names[i]) != 0;
    say("gamecenter: voice open", 2, opened, gc.GetError());
  }
  int32_t closed = (int32_t)gc.VoiceChatCloseChannel(0);
  say("gamecenter: voice close", 2, closed, gc.GetError());
  say("gamecenter: disconnect", 1, (int32_t)gc.MatchDisconnect());
  closed = (int32_t)gc.VoiceChatCloseChannel(0);
  say("gamecenter: voice close", 2, closed, gc.GetError());
  return 0;
}
