/* Writes lines of its own, each beginning "scriptend: ", around the alert it asks for,
 * and ends its run as soon as it hears the answer: the script's last step. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

static volatile int32_t pressed = -1;

static int32_t onButton(void* data, void* userData) {
  (void)userData;
  pressed = ((const qmoDialogButtonResult*)data)->button;
  return 0;
}

int main(void) {
  qmoDialogFns dialog;
  if (qmoExtGet(QMO_DIALOG_EXT_NAME, &dialog, sizeof dialog) != QMO_SUCCESS) return say("scriptend: no dialog", 0), 1;
  dialog.Register(QMO_DIALOG_EVENT_BUTTON, onButton, 0);
  qmoDebugOutputString("scriptend: asking");
  qmoDialogAlertInfo alert = {"Ready?", "scriptend", "Go", 0, 0, 1};
  say("scriptend: asked", 1, (int32_t)dialog.AlertBox(&alert));
  const uint64_t start = qmoTimerGetMs();
  while (pressed < 0 && qmoTimerGetMs() - start < 60000) qmoDeviceYieldUntilEvent(100);
  say("scriptend: pressed, leaving", 1, pressed);
  return 5;
}
