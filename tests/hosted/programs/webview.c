/* Shows a web page of the bundle and waits for the message its script sends through the
 * bridge. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

/* The callbacks leave their results in static flags and a buffer, which main polls between yields
   and then prints. */
static qmoWebViewFns w;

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
  /* Stops at 63 characters, leaving the last byte for the terminator; longer text is cut. */
  for (; s[i] && i < 63; ++i) message[i] = s[i];
  message[i] = 0;
  /* Set after the text is complete, because this flag ends main's wait. */
  received = 1;
  return 0;
}

int main(void) {
  if (qmoExtGet(QMO_WEBVIEW_EXT_NAME, &w, sizeof w)) return say("webview: missing", 0), 1;
  w.Register(QMO_WEBVIEW_EVENT_FINISHED, onLoaded, 0, 0);
  w.Register(QMO_WEBVIEW_EVENT_MESSAGE, onMessage, 0, 0);
  qmoWebView view = w.Create(0);
  say("webview: created", 1, (int32_t)(view != 0));
  say("webview: show", 1, (int32_t)w.Show(view, 0, 0, 0, 0, 0));
  say("webview: navigate", 1, (int32_t)w.Navigate(view, "rom://webview.html"));
  /* Gives up after 6000 yields of 10 ms, about a minute; `loaded` does not end the wait. */
  for (int i = 0; i < 6000 && !received; ++i) qmoDeviceYield(10);
  say("webview: loaded", 1, (int32_t)loaded);
  qmoDebugOutputString(message);
  say("webview: destroy", 1, (int32_t)w.Destroy(view));
  return 0;
}
