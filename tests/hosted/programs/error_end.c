/* Reports an error that its settings make end the run (SysErrorDontStop=0 with
 * SysQuitAfterTime set): the program never returns. */
#include "quillon/quillon.h"

int main(void) {
  qmoDebugOutputString("errorend: ending");
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "errorend: fatal");
  qmoDebugOutputString("errorend: still running");
  return 0;
}
