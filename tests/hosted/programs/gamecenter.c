/* Signs in to Game Center, plays a scripted match (one packet each way) and reports a
 * score, through the extension's table; the script answers for the game service. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

typedef struct {
  uint8_t hosted;
  int32_t maxPlayers, minPlayers, playerGroup;
  uint8_t usePlayerAttributes;
  uint32_t playerAttributes;
  const char** playersToInvite;
  int32_t playersToInviteCount;
} MatchRequest;

typedef struct {
  char playerID[256];
  int32_t size;
  const void* data;
} DataPacket;

static void* slots[48];
#define SLOT(type, n) ((type)slots[n])

static volatile int authResult = -1, matchResult = -1, scoreResult = -1, packets;
static char packet[64];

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
  const DataPacket* p = (const DataPacket*)data;
  int i = 0;
  for (; i < p->size && i < 63; ++i) packet[i] = ((const char*)p->data)[i];
  packet[i] = 0;
  packets++;
  return 0;
}
static int32_t ignore(void* data, void* user) {
  (void)data;
  (void)user;
  return 0;
}

static void waitFor(volatile int* value, int unset) {
  for (int i = 0; i < 6000 && *value == unset; ++i) qmoDeviceYield(10);
}

int main(void) {
  if (qmoExtGet("qmoIOSGameCenter", slots, sizeof slots)) return say("gamecenter: missing", 0), 1;
  say("gamecenter: authenticate", 1, (int32_t)SLOT(qmoResult (*)(qmoCallback, void*, uint8_t), 4)(onAuth, 0, 0));
  waitFor(&authResult, -1);
  say("gamecenter: signed in", 2, (int32_t)authResult, SLOT(int32_t (*)(int32_t), 2)(0));

  MatchRequest request = {0, 2, 2, 0, 0, 0, 0, 0};
  qmoCallback callbacks[4] = {ignore, ignore, ignore, onData};
  say("gamecenter: find match", 1,
      (int32_t)SLOT(qmoResult (*)(const MatchRequest*, qmoCallback, const qmoCallback*), 14)(&request, onMatch,
                                                                                            callbacks));
  waitFor(&matchResult, -1);
  say("gamecenter: match", 1, (int32_t)matchResult);
  say("gamecenter: sent", 1, (int32_t)SLOT(qmoResult (*)(const void*, int32_t, int32_t), 25)("ping", 4, 0));
  waitFor(&packets, 0);
  qmoDebugOutputString(packet);

  say("gamecenter: report", 1,
      (int32_t)SLOT(qmoResult (*)(int64_t, const char*, qmoCallback), 35)(1234, "board", onScore));
  waitFor(&scoreResult, -1);
  say("gamecenter: score", 1, (int32_t)scoreResult);
  say("gamecenter: disconnect", 1, (int32_t)SLOT(qmoResult (*)(void), 17)());
  return 0;
}
