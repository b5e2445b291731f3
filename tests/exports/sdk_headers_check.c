/* Built freestanding for each hosted architecture: the SDK headers must compile
 * as plain C11 without warnings. */
#include "quillon/quillon.h"

int32_t qmoSdkHeadersCheck(void);
int32_t qmoSdkHeadersCheck(void) {
  return (int32_t)sizeof(qmoInetAddress) + (int32_t)sizeof(qmoFileUserFSCallbacks);
}
