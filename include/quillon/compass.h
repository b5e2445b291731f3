/* The compass extension "qmoCompass" (also "Compass"): the magnetometer's axes and the
 * magnetic heading, turned with the screen and by the setting AccelRot as the
 * accelerometer's axes are; the accelerometer's other settings (AccelScaleFactor, the
 * flips, the damping) do not change them. Fetching it
 * starts the location extension too, whose service gives the headings (the location's
 * fixes stay stopped). Readings are polled; there is no callback and no error code.
 * The fetch fails on a device without a compass.
 *
 *   qmoCompassFns compass;
 *   if (qmoExtGet(QMO_COMPASS_EXT_NAME, &compass, sizeof compass) != 0) return;   no compass
 *   compass.Start();
 *   ... each frame: int32_t degrees = compass.Get();   -1 until the first reading
 *
 * The two names share one state, kept under the first (fetching "Compass" starts
 * "qmoCompass" too): a start, a stop or a reading through one is seen through the other. */
#ifndef QUILLON_COMPASS_H
#define QUILLON_COMPASS_H

#include "quillon/location_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 4 entries. */
typedef struct qmoCompassFns {
  /* Starts the readings; the heading reads -1 until the first one. */
  qmoResult (*Start)(void);
  void (*Stop)(void);
  /* The heading in degrees 0-359; -1 while stopped or before the first reading. */
  int32_t (*Get)(void);
  /* Copies the last reading: 0; 1 while stopped, before the first reading, or for
   * NULL. */
  qmoResult (*GetHeading)(qmoCompassHeading* heading);
} qmoCompassFns;
QMO_STATIC_ASSERT(sizeof(qmoCompassFns) == 4 * 8, "qmoCompassFns: 4 slots");

#ifdef __cplusplus
}
#endif

#endif
