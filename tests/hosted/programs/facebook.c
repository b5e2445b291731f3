/* Logs in through the social-login extension and reads a Graph request's result; the
 * script answers the login and the request. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

/* Login and request are asynchronous: main starts one with onResult as its callback, then
   waitResult yields until the callback has stored a code in the shared result. Both use that one
   variable, so each must be waited for before the next starts. */
static qmoFacebookFns fb;

static volatile int32_t result = -1;

static void onResult(void* handle, const qmoResult* r, void* user) {
  (void)handle;
  (void)user;
  result = *r;
}

/* Returns the code and puts -1 back, so the next wait cannot take this answer for its own. With no
   answer after 6000 yields it returns -1. */
static int32_t waitResult(void) {
  for (int i = 0; i < 6000 && result < 0; ++i) qmoDeviceYield(10);
  const int32_t r = result;
  result = -1;
  return r;
}

int main(void) {
  if (qmoExtGet(QMO_FACEBOOK_EXT_NAME, &fb, sizeof fb)) return say("facebook: missing", 0), 1;
  qmoFBSession* session = fb.Init("123456", 0);
  const char* permissions[] = {"public_profile", "email"};
  say("facebook: login asked", 1,
      (int32_t)fb.SessionLogin(session, onResult, 0, permissions, 2, QMO_FB_LOGIN_WITH_FALLBACK_TO_WEBVIEW));
  say("facebook: login", 1, waitResult());
  const char* token = fb.SessionAccessToken(session);
  /* A null token counts as length 0, as an empty one does. */
  int32_t length = 0;
  while (token && token[length]) ++length;
  say("facebook: token length", 1, length);
  qmoFBRequest* request = fb.RequestWithGraphPath(session, "me", 0);
  say("facebook: request sent", 1, (int32_t)fb.RequestSend(request, onResult, 0));
  say("facebook: request result, type", 2, waitResult(), fb.RequestResponseType(request));
  qmoDebugOutputString(fb.RequestResponseRaw(request));
  qmoDebugOutputString(fb.RequestResponseDictionaryItemAsString(request, "name"));
  say("facebook: deleted, terminated", 2, (int32_t)fb.RequestDelete(request), (int32_t)fb.Terminate(session));
  return 0;
}
