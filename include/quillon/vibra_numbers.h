/* The vibration module's numbers, read by hosted programs (through vibra.h) and by the
 * runtime alike. */
#ifndef QUILLON_VIBRA_NUMBERS_H
#define QUILLON_VIBRA_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Properties of qmoVibraGetInt and qmoVibraSetInt. */
typedef QMO_ENUM(qmoVibraProperty, int32_t) {
  QMO_VIBRA_AVAILABLE = 0, /* get: 1 on an iPhone (a hardware model, qmoDeviceGetString(2),
                              that begins with "iPhone"); 0 on other devices and while the
                              module is off */
  QMO_VIBRA_ENABLED = 1,   /* get/set: 0 refuses every vibration; any other value is 1 */
  QMO_VIBRA_MIN_LEVEL = 2  /* get/set: levels below it are refused; it is taken as unsigned,
                              so a negative one, like one above 255, refuses every level */
} qmoVibraProperty;

/* Error codes of qmoVibraGetError beyond the common ones (qmoErrorCode). */
QMO_NUMBER(QMO_VIBRA_ERR_REFUSED, 1000); /* the level is below the minimum (as QMO_VIBRA_MIN_LEVEL takes
                                            it), or vibration is off */

#ifdef __cplusplus
}
#endif

#endif
