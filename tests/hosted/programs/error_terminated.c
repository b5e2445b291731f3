/* Reports an error while SysErrorDontStop=0 asks for its dialog; the script terminates
 * the application while the dialog waits. The report then returns 0 and the program
 * leaves, the quit request set. */
#include "quillon/quillon.h"
#include "say.h"

int main(void) {
  say("errorterm: showing", 0);
  const int32_t button = qmoDebugErrorShow(QMO_MESSAGE_CONTINUE_STOP_IGNORE, "errorterm: waiting");
  say("errorterm: dialog ended with, quit requested", 2, button, (int32_t)qmoDeviceCheckQuitRequest());
  return 0;
}
