/* Shared properties written, merged and read back through their table; Vkontakte: a
 * log-in through the client's own screen that nobody answers, a log-in with a saved
 * token, and requests of each kind, each answered with no text. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

static int32_t onToken(void* data, void* user) {
  (void)data;
  (void)user;
  return 0;
}

static volatile int logins;

static int32_t onLogin(void* data, void* user) {
  (void)data;
  (void)user;
  ++logins;
  return 0;
}

/* The answers of the requests: how many came, how many with no text; a request with
 * user data counts its own answers in the int it points to. */
static volatile int answers, emptyAnswers;
static int friendsAnswers, inviteAnswers, wallAnswers;

static int32_t onAnswer(void* data, void* user) {
  ++answers;
  if (data == 0) ++emptyAnswers;
  if (user != 0) ++*(int*)user;
  return 0;
}

int main(void) {
  zelSharedPropertiesFns s;
  zelVkontakteFns v;
  if (qmoExtGet(ZEL_SHARED_PROPERTIES_EXT_NAME, &s, sizeof s) || qmoExtGet(ZEL_VKONTAKTE_EXT_NAME, &v, sizeof v))
    return say("social: missing", 0), 1;
  char text[32];
  say("shared: absent size", 1, s.GetBufSize(7));
  int32_t written = s.Write(7, "level=3;name=Ada");
  say("shared: write, size", 2, written, s.GetBufSize(7));
  written = s.Write(7, "level=4");
  say("shared: merge, size", 2, written, s.GetBufSize(7));
  say("shared: read", 1, (int32_t)s.Read(text, sizeof text, 7));
  qmoDebugOutputString(text);
  say("shared: cut read", 1, (int32_t)s.Read(text, 5, 7));
  text[5] = 0;
  qmoDebugOutputString(text);
  v.Init("5012345");
  say("vk: logged before", 1, (int32_t)v.IsLogged());
  /* The log-in shows the client's own screen, which nobody answers: a request made
   * after it is answered, the log-in is not. */
  v.Login(onLogin, zelVKPermissionFriends | zelVKPermissionWall, 0, 0, 1);
  v.RequestUserInfo(onAnswer);
  for (int i = 0; i < 6000 && answers < 1; ++i) qmoDeviceYield(10);
  say("vk: shown log-in: answered, logged, request answers, with no text", 4, (int32_t)logins,
      (int32_t)v.IsLogged(), (int32_t)answers, (int32_t)emptyAnswers);
  v.LoginWithToken(onToken, "access_token=hosted&user_id=7&expires_in=0");
  say("vk: logged with the token", 1, (int32_t)v.IsLogged());
  answers = emptyAnswers = 0;
  v.RequestUserInfo(onAnswer);
  v.RequestFriendsInfo(onAnswer, "1,2", &friendsAnswers);
  v.InviteFriend(onAnswer, 2, "Come and play", &inviteAnswers);
  v.StreamPublish(onAnswer, 7, "Level 4", 0, &wallAnswers);
  for (int i = 0; i < 6000 && answers < 4; ++i) qmoDeviceYield(10);
  say("vk: requests answered, with no text, friends, invitation, wall post", 5, (int32_t)answers,
      (int32_t)emptyAnswers, (int32_t)friendsAnswers, (int32_t)inviteAnswers, (int32_t)wallAnswers);
  v.Logout();
  say("vk: logged out", 1, (int32_t)v.IsLogged());
  return 0;
}
