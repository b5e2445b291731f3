/* The device-identifier extension "qmoDeviceIdentifier": a text that stays the same for
 * this application on this device.
 *
 *   qmoDeviceIdentifierFns id;
 *   qmoExtGet(QMO_DEVICEID_EXT_NAME, &id, sizeof id);
 *   const char* text = id.GetValue();
 *
 * The entry waits inside the call while the UI thread asks the system; called on a
 * thread the runtime did not start, it asks on that thread, with no wait. */
#ifndef QUILLON_DEVICEID_H
#define QUILLON_DEVICEID_H

#include "quillon/deviceid_numbers.h"
#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 entry. */
typedef struct qmoDeviceIdentifierFns {
  /* The identifier as UTF-8; valid until the next call, from any thread, or the
   * extension's stop at the runtime's end (copy it to keep it). */
  const char* (*GetValue)(void);
} qmoDeviceIdentifierFns;
QMO_STATIC_ASSERT(sizeof(qmoDeviceIdentifierFns) == 1 * 8, "qmoDeviceIdentifierFns: 1 slot");

#ifdef __cplusplus
}
#endif

#endif
