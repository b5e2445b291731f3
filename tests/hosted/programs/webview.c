/* Shows a web page of the bundle and waits for the message its script sends through the
 * bridge. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

typedef struct {
  void* getters[2];
  void* (*Create)(uint8_t transparent);
  qmoResult (*Navigate)(void* view, const char* url);
  void* slots4to5[2];
  qmoResult (*Destroy)(void* view);
  qmoResult (*Register)(int32_t id, qmoCallback fn, void* user, void* view);
  void* slots8to9[2];
  qmoResult (*Show)(void* view, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags);
} WebViewFns;

static volatile int loaded, received;
static char message[64];

static int32_t onLoaded(void* data, void* user) {
  (void)data;
  (void)user;
  loaded = 1;
  return 0;
}

static int32_t onMessage(void* data, void* user) {
  (void)user;
  const char* s = (const char*)data;
  int i = 0;
  for (; s[i] && i < 63; ++i) message[i] = s[i];
  message[i] = 0;
  received = 1;
  return 0;
}

int main(void) {
  WebViewFns w;
  if (qmoExtGet("qmoWebView", &w, sizeof w)) return say("webview: missing", 0), 1;
  w.Register(1, onLoaded, 0, 0);
  w.Register(4, onMessage, 0, 0);
  void* view = w.Create(0);
  say("webview: created", 1, (int32_t)(view != 0));
  say("webview: show", 1, (int32_t)w.Show(view, 0, 0, 0, 0, 0));
  say("webview: navigate", 1, (int32_t)w.Navigate(view, "rom://webview.html"));
  for (int i = 0; i < 6000 && !received; ++i) qmoDeviceYield(10);
  say("webview: loaded", 1, (int32_t)loaded);
  qmoDebugOutputString(message);
  say("webview: destroy", 1, (int32_t)w.Destroy(view));
  return 0;
}
