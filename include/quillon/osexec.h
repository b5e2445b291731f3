/* URL launching, the extension "qmoOSExec" (also "qmoExtOSExec"): hands a URL to the
 * system (a web page, a store page, another application's scheme), with an optional
 * web fallback, and optionally ends the application afterwards.
 *
 *   qmoOSExecFns os;
 *   qmoExtGet(QMO_OSEXEC_EXT_NAME, &os, sizeof os);
 *   os.ExecuteWithFallbackURL("myapp://open", "https://example.com/", 0);
 *
 * Both entries run inside the call; no entry records an error code. */
#ifndef QUILLON_OSEXEC_H
#define QUILLON_OSEXEC_H

#include "quillon/osexec_numbers.h"
#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 2 entries. */
typedef struct qmoOSExecFns {
  /* 0 when the system opened url, else 1; a null or empty url gives 1 at once. With
   * exitAfter non-zero (and a url given) the application then ends with exit value 0:
   * the call does not return. */
  qmoResult (*Execute)(const char* url, int32_t exitAfter);
  /* As Execute; when url cannot be opened (or is null or empty), fallback is opened
   * instead, and exitAfter ends the application once it is tried, even when url was
   * null or empty. A fallback that is given must begin with "http://" or "https://",
   * else 1 at once. */
  qmoResult (*ExecuteWithFallbackURL)(const char* url, const char* fallback, int32_t exitAfter);
} qmoOSExecFns;
QMO_STATIC_ASSERT(sizeof(qmoOSExecFns) == 2 * 8, "qmoOSExecFns: 2 slots");

#ifdef __cplusplus
}
#endif

#endif
