/* Logs in through the social-login extension and reads a Graph request's result; the
 * script answers the login and the request. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

typedef void (*FBCallback)(void* handle, const int32_t* result, void* user);

/* The table's first 39 slots. */
typedef struct {
  void* getters[2];
  void* (*Init)(const char* appId, const char* suffix);
  qmoResult (*Terminate)(void* session);
  qmoResult (*Login)(void* session, FBCallback fn, void* user, const char* const* permissions, int32_t count,
                     int32_t behaviour);
  void* slots5to9[5];
  const char* (*AccessToken)(void* session);
  void* slots11to21[11];
  void* (*WithGraphPath)(void* session, const char* path, const char* method);
  qmoResult (*Delete)(void* request);
  void* slots24to25[2];
  qmoResult (*Send)(void* request, FBCallback fn, void* user);
  void* slots27to30[4];
  int32_t (*ResponseType)(void* request);
  const char* (*ResponseRaw)(void* request);
  void* slots33to37[5];
  const char* (*ItemAsString)(void* request, const char* key);
} FacebookFns;

static volatile int32_t result = -1;

static void onResult(void* handle, const int32_t* r, void* user) {
  (void)handle;
  (void)user;
  result = *r;
}

static int32_t waitResult(void) {
  for (int i = 0; i < 6000 && result < 0; ++i) qmoDeviceYield(10);
  const int32_t r = result;
  result = -1;
  return r;
}

int main(void) {
  FacebookFns fb;
  if (qmoExtGet("qmoFacebook", &fb, sizeof fb)) return say("facebook: missing", 0), 1;
  void* session = fb.Init("123456", 0);
  const char* permissions[] = {"public_profile", "email"};
  say("facebook: login asked", 1, (int32_t)fb.Login(session, onResult, 0, permissions, 2, 0));
  say("facebook: login", 1, waitResult());
  const char* token = fb.AccessToken(session);
  int32_t length = 0;
  while (token && token[length]) ++length;
  say("facebook: token length", 1, length);
  void* request = fb.WithGraphPath(session, "me", 0);
  say("facebook: request sent", 1, (int32_t)fb.Send(request, onResult, 0));
  say("facebook: request result, type", 2, waitResult(), fb.ResponseType(request));
  qmoDebugOutputString(fb.ResponseRaw(request));
  qmoDebugOutputString(fb.ItemAsString(request, "name"));
  say("facebook: deleted, terminated", 2, (int32_t)fb.Delete(request), (int32_t)fb.Terminate(session));
  return 0;
}
