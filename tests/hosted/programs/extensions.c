/* Uses the add-on extensions as a hosted program does: an alert box and a text prompt
 * answered by the script, and the analytics entries, whose client calls are logged. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

static volatile int button = -1, typed;
static char text[64];

static int32_t onButton(void* data, void* user) {
  (void)user;
  button = ((const qmoDialogButtonResult*)data)->button;
  return 0;
}

static int32_t onText(void* data, void* user) {
  (void)user;
  const char* s = (const char*)data;
  int i = 0;
  for (; s[i] && i < 63; ++i) text[i] = s[i];
  text[i] = 0;
  typed = 1;
  return 0;
}

int main(void) {
  qmoDialogFns d;
  zelReadStringFns r;
  qmoFlurryFns f;
  zelGAnalyticsFns g;
  if (qmoExtGet(QMO_DIALOG_EXT_NAME, &d, sizeof d) || qmoExtGet(ZEL_READ_STRING_EXT_NAME, &r, sizeof r) ||
      qmoExtGet(QMO_FLURRY_EXT_NAME, &f, sizeof f) || qmoExtGet(ZEL_GANALYTICS_EXT_NAME, &g, sizeof g))
    return say("extensions: missing", 0), 1;
  qmoDialogAlertInfo info = {"Continue?", "extensions", "Yes", "No", 0, 5};
  d.Register(QMO_DIALOG_EVENT_BUTTON, onButton, 0);
  say("extensions: alert", 1, (int32_t)d.AlertBox(&info));
  for (int i = 0; i < 6000 && button < 0; ++i) qmoDeviceYield(10);
  say("extensions: button", 1, (int32_t)button);
  say("extensions: prompt", 1, (int32_t)r.Utf8Async("Name?", "", 0, onText, 0));
  for (int i = 0; i < 6000 && !typed; ++i) qmoDeviceYield(10);
  qmoDebugOutputString(text);
  f.LogEventParams("level", "score|12|stars|3");
  g.Start("UA-9", 0);
  say("extensions: tracked", 1, (int32_t)g.TrackEvent("game", "won", 0, 2));
  return 0;
}
