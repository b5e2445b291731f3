/* Writes lines of its own, each beginning "scriptend: ", around the alert it asks for;
 * its error dialog then tells the script that it is ready to be paused, and it ends the
 * run in its unpause callback: the script's last step, which makes the application
 * active again, is the last thing it hears. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

static volatile int32_t pressed = -1;

static int32_t onButton(void* data, void* userData) {
  (void)userData;
  pressed = ((const qmoDialogButtonResult*)data)->button;
  return 0;
}

static int32_t onUnpause(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  qmoDebugOutputString("scriptend: active again, leaving");
  qmoDeviceExit(5);
  return 0;
}

int main(void) {
  qmoDialogFns dialog;
  if (qmoExtGet(QMO_DIALOG_EXT_NAME, &dialog, sizeof dialog) != QMO_SUCCESS) return say("scriptend: no dialog", 0), 1;
  dialog.Register(QMO_DIALOG_EVENT_BUTTON, onButton, 0);
  qmoDeviceRegister(QMO_DEVICE_CALLBACK_UNPAUSE, onUnpause, 0);
  qmoDebugOutputString("scriptend: asking");
  qmoDialogAlertInfo alert = {"Ready?", "scriptend", "Go", 0, 0, 1};
  say("scriptend: asked", 1, (int32_t)dialog.AlertBox(&alert));
  waitWhileUnset(&pressed, -1);
  say("scriptend: pressed", 1, pressed);
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "scriptend: ready to pause");
  for (int i = 0; i < 6000; ++i) qmoDeviceYield(10);
  qmoDebugOutputString("scriptend: never active again");
  return 1;
}
