/* Shared properties written, merged and read back through their table, and a log-in to
 * Vkontakte with a saved token. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

static int32_t onToken(void* data, void* user) {
  (void)data;
  (void)user;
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
  v.LoginWithToken(onToken, "access_token=hosted&user_id=7&expires_in=0");
  say("vk: logged with the token", 1, (int32_t)v.IsLogged());
  v.Logout();
  say("vk: logged out", 1, (int32_t)v.IsLogged());
  return 0;
}
