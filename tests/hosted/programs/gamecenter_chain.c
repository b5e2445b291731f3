/* Signs in to Game Center and reports a score from inside the sign-in's callback. The
 * script answers the sign-in, then refuses the next score report and answers again: the
 * report, asked for while the step that answered the sign-in may still be answering,
 * is always left to the next step, so the refusal always reaches it. It shows a frame
 * first, as a program does before a script's first step. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

static qmoIOSGameCenterFns gc;

static volatile int authResult = -1, reportAsked = -1, scoreResult = -1;

static int32_t onScore(void* data, void* user) {
  (void)user;
  scoreResult = *(int32_t*)data;
  return 0;
}

static int32_t onAuth(void* data, void* user) {
  (void)user;
  authResult = *(int32_t*)data;
  reportAsked = (int32_t)gc.ReportScore(1234, "board", onScore);
  return 0;
}

int main(void) {
  if (qmoExtGet(QMO_GAMECENTER_EXT_NAME, &gc, sizeof gc)) return say("chain: missing", 0), 1;
  qmoSurfaceShow(); /* the first frame, which the script waits for */
  say("chain: authenticate", 1, (int32_t)gc.Authenticate(onAuth, 0, 0));
  waitWhileUnset(&scoreResult, -1);
  say("chain: signed in, report asked, score", 3, (int32_t)authResult, (int32_t)reportAsked, (int32_t)scoreResult);
  return 0;
}
