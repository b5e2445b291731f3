/* Shows a web page of the bundle in a modal web view, which keeps the call until the
 * page is closed or the program is asked to quit. Its error dialog, shown first, tells
 * the script that the view is about to come up. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

int main(void) {
  qmoWebViewFns w;
  if (qmoExtGet(QMO_WEBVIEW_EXT_NAME, &w, sizeof w)) return say("modal: missing", 0), 1;
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "modal: ready");
  const qmoResult shown = w.CreateModal("rom://webview.html");
  const int32_t error = w.GetError();
  qmoDeviceYield(10); /* the application's end becomes a quit request here */
  say("modal: returned, error, quit requested after a yield", 3, (int32_t)shown, error,
      (int32_t)qmoDeviceCheckQuitRequest());
  return 0;
}
