/* Hands a URL to the system with exitAfter set (quillon/osexec.h): the call does not
 * return, and the run ends with 0 whether or not the system opened it. Should the call
 * return, the program says so and ends with 9. */
#include "say.h"

int main(void) {
  qmoOSExecFns os;
  if (qmoExtGet(QMO_OSEXEC_EXT_NAME, &os, sizeof os) != QMO_SUCCESS) return 1;
  qmoDebugOutputString("osexec: opening");
  const qmoResult r = os.Execute("myapp://open", 1);
  say("osexec: returned", 1, r);
  return 9;
}
