/* Writes a file on each writable drive of the data folder ("ram://", "cache://",
 * "tmp://"), says whether "rom://" holds the host executable (its folder is the bundle)
 * and what a write to "rst://" answers, and returns: the run ends with 0. It includes
 * <stdbool.h>, one of the standard headers a hosted program may use. */
#include <stdbool.h>

#include "quillon/quillon.h"
#include "say.h"

int main(void) {
  qmoDebugOutputString("plain: running");
  const char* const paths[] = {"ram://plain.sav", "cache://plain.sav", "tmp://plain.sav"};
  for (int i = 0; i < 3; ++i) {
    const qmoFile f = qmoFileOpen(paths[i], "wb");
    if (f != 0) {
      qmoFileWrite("plain", 5, 1, f);
      qmoFileClose(f);
    }
  }
  const bool romHoldsTheHost = qmoFileCheckExists("rom://hosted_plain") == 1;
  say("plain: rom holds the host", 1, (int32_t)romHoldsTheHost);
  qmoFileGetError();
  const qmoFile rst = qmoFileOpen("rst://plain.sav", "wb");
  say("plain: rst write, code", 2, rst, qmoFileGetError());
  qmoDeviceYield(0);
  return 0;
}
