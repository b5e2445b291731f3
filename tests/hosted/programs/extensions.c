/* Uses the add-on extensions as a hosted program does: an alert box and a text prompt
 * answered by the script, and the analytics entries, whose client calls are logged. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

typedef struct {
  const char *message, *title, *button0, *button1, *button2;
  int32_t id;
} AlertInfo;

typedef struct {
  void* getters[2];
  qmoResult (*Register)(int32_t id, qmoCallback fn, void* user);
  void* unregister;
  qmoResult (*AlertBox)(const AlertInfo* info);
  void* rest[2];
} DialogFns;

typedef struct {
  void* getters[2];
  qmoResult (*Utf8Async)(const char* title, const char* text, int32_t flags, qmoCallback fn, void* user);
  void* isOpened;
} ReadStringFns;

typedef struct {
  void* slots0to3[4];
  int32_t (*LogEventParams)(const char* name, const char* params);
} FlurryFns;

typedef struct {
  void* getters[2];
  void* (*Start)(const char* id, int32_t unused);
  void* slots3to5[3];
  uint8_t (*TrackEvent)(const char* c, const char* a, const char* l, int32_t v);
  void* slot7;
} GAFns;

static volatile int button = -1, typed;
static char text[64];

static int32_t onButton(void* data, void* user) {
  (void)user;
  button = ((int32_t*)data)[1];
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
  DialogFns d;
  ReadStringFns r;
  FlurryFns f;
  GAFns g;
  if (qmoExtGet("qmoDialog", &d, sizeof d) || qmoExtGet("zelReadString", &r, sizeof r) ||
      qmoExtGet("Flurry", &f, sizeof f) || qmoExtGet("zelGAnalytics", &g, sizeof g))
    return say("extensions: missing", 0), 1;
  AlertInfo info = {"Continue?", "extensions", "Yes", "No", 0, 5};
  d.Register(0, onButton, 0);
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
