/* The location extension "qmoLocation" (also "Location"): the last fix and its course,
 * and a callback at each new fix.
 *
 *   qmoLocationFns loc;
 *   qmoExtGet(QMO_LOCATION_EXT_NAME, &loc, sizeof loc);
 *   loc.Register(QMO_LOCATION_CALLBACK_UPDATE, onFix, 0);
 *   loc.Start();
 *   ... in onFix, or any time: qmoLocation fix; if (loc.Get(&fix) == 0) use(fix);
 *
 * The two names share one state, kept under the first (fetching "Location" starts
 * "qmoLocation" too): the fixes, the started state, the registrations and the error
 * code are the same through either. */
#ifndef QUILLON_LOCATION_H
#define QUILLON_LOCATION_H

#include "quillon/location_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 10 entries. Errors: GetError (the extension's own slot). */
typedef struct qmoLocationFns {
  /* QMO_LOCATION_CALLBACK_UPDATE runs inside a yield of the registering thread (ext.h),
   * once per fix, with no data. */
  qmoResult (*Register)(int32_t callbackId, qmoCallback fn, void* userData);
  qmoResult (*UnRegister)(int32_t callbackId, qmoCallback fn);
  /* Always NULL. */
  const char* (*GetErrorString)(void);
  /* The last error code, then cleared. */
  int32_t (*GetError)(void);
  /* Starts the fixes (waits while the UI thread starts them; a thread the runtime did
   * not start starts them itself, with no wait); 0 also when started.
   * QMO_LOCATION_ERR_NOT_AUTHORISED and 1 when location is not authorised: the user
   * refused it, or it is restricted on the device. */
  qmoResult (*Start)(void);
  /* 1 when not started. */
  qmoResult (*Stop)(void);
  /* Copies the last fix: 0; 1 with a zeroed record while no fix is known (before the
   * first, or after the service reported a failure); 1 and nothing written (no code,
   * NULL too) while not started; QMO_ERR_PARAM and 1 for NULL once started. */
  qmoResult (*Get)(qmoLocation* location);
  /* A qmoLocationProperty; -1 with QMO_ERR_PARAM for another. */
  int32_t (*GetInt)(int32_t property);
  /* Not available: QMO_ERR_UNSUPPORTED (QMO_ERR_PARAM for NULL), 1. */
  qmoResult (*GetGPSData)(void* record);
  /* Copies the course of the last fix, also after Stop: 0; 1 (record untouched) while
   * no fix is known; QMO_ERR_PARAM and 1 for NULL. */
  qmoResult (*GetCourse)(qmoLocationCourse* course);
} qmoLocationFns;
QMO_STATIC_ASSERT(sizeof(qmoLocationFns) == 10 * 8, "qmoLocationFns: 10 slots");

#ifdef __cplusplus
}
#endif

#endif
