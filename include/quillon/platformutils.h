/* The extension "zelPlatformUtils": whether an installed application can open a URL
 * (a scheme of another application, a web address).
 *
 *   zelPlatformUtilsFns pu;
 *   qmoExtGet(ZEL_PLATFORM_UTILS_EXT_NAME, &pu, sizeof pu);
 *   if (pu.CanOpenUrl("myother://")) ... */
#ifndef QUILLON_PLATFORMUTILS_H
#define QUILLON_PLATFORMUTILS_H

#include "quillon/platformutils_numbers.h"
#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- "zelPlatformUtils": 1 entry. */
typedef struct zelPlatformUtilsFns {
  /* 1 when some application can open url; 0 for NULL or a text that is no URL. No error
   * code. UI thread. */
  uint8_t (*CanOpenUrl)(const char* url);
} zelPlatformUtilsFns;
QMO_STATIC_ASSERT(sizeof(zelPlatformUtilsFns) == 1 * 8, "zelPlatformUtilsFns: 1 slot");

#ifdef __cplusplus
}
#endif

#endif
