/* Waits in one call that keeps the program until the user answers (WAIT_IN: 1 the image
 * picker, 2 the system prompt, 3 a modal web view, 4 the mail composer, 5 the camera
 * capture) while the script
 * sends the application to the background and terminates it, then says whether and
 * with what the call returned. Its first frame, shown first, tells the script that the
 * call comes next. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

/* Says so and shows the first frame: the script's cue. */
static void ready(void) {
  say("waits: ready", 0);
  qmoSurfaceShow();
}

int main(void) {
  int32_t answer = -2;
#if WAIT_IN == 1
  qmoImagePickerFns p;
  if (qmoExtGet(QMO_IMAGEPICKER_EXT_NAME, &p, sizeof p)) return say("waits: missing", 0), 1;
  ready();
  answer = p.ToBuffer(QMO_IMAGEPICKER_PNG, 1, -1, -1, 300, 300, 0);
#elif WAIT_IN == 2
  qmoOSReadStringFns r;
  if (qmoExtGet(QMO_OSREADSTRING_EXT_NAME, &r, sizeof r)) return say("waits: missing", 0), 1;
  ready();
  answer = r.Utf8("waits: a name", 0) != 0 ? 1 : 0;
#elif WAIT_IN == 3
  qmoWebViewFns w;
  if (qmoExtGet(QMO_WEBVIEW_EXT_NAME, &w, sizeof w)) return say("waits: missing", 0), 1;
  ready();
  answer = w.CreateModal("rom://webview.html");
#elif WAIT_IN == 5
  qmoCameraCaptureFns c;
  char path[64];
  if (qmoExtGet(QMO_CAMERA_CAPTURE_EXT_NAME, &c, sizeof c)) return say("waits: missing", 0), 1;
  ready();
  answer = c.ToFile(path, sizeof path, QMO_CAPTURE_JPEG);
#else
  qmoEMailFns m;
  if (qmoExtGet(QMO_EMAIL_EXT_NAME, &m, sizeof m)) return say("waits: missing", 0), 1;
  const char* to[] = {"someone@example.com"};
  qmoEMailMessage message = {"waits", to, 1, 0, 0, 0, 0, "body", 0, 0, 0};
  ready();
  answer = m.SendMail(&message);
#endif
  say("waits: returned", 1, answer);
  return 0;
}
