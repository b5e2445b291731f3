/* The numbers and records of the location and compass extensions ("qmoLocation",
 * "qmoCompass"), read by hosted programs (through location.h and compass.h) and by
 * the runtime alike. */
#ifndef QUILLON_LOCATION_NUMBERS_H
#define QUILLON_LOCATION_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_LOCATION_EXT_NAME "qmoLocation"
#define QMO_LOCATION_EXT_HASH 0xFE1C232Bu
#define QMO_LOCATION_EXT_OTHER_NAME "Location"
#define QMO_LOCATION_EXT_OTHER_HASH 0x7604D91Eu

#define QMO_COMPASS_EXT_NAME "qmoCompass"
#define QMO_COMPASS_EXT_HASH 0xD784FB88u
#define QMO_COMPASS_EXT_OTHER_NAME "Compass"
#define QMO_COMPASS_EXT_OTHER_HASH 0xD3653F1Bu

/* The location's one callback id. */
typedef QMO_ENUM(qmoLocationCallbackId, int32_t) {
  QMO_LOCATION_CALLBACK_UPDATE = 0 /* a new fix; no data: read it with Get */
} qmoLocationCallbackId;

/* Properties of the location's GetInt. */
typedef QMO_ENUM(qmoLocationProperty, int32_t) {
  QMO_LOCATION_PROP_VERSION = 0, /* always 5 */
  QMO_LOCATION_PROP_STARTED = 1, /* 1 from a Start that succeeds until Stop */
  QMO_LOCATION_PROP_HAVE_FIX = 2 /* 1 from a fix until a failure report (a Stop keeps it) */
} qmoLocationProperty;

/* The location's error codes (the common numbers). */
QMO_NUMBER(QMO_LOCATION_ERR_PARAM, 1); /* a null record, an unknown property */
QMO_NUMBER(QMO_LOCATION_ERR_NOT_AUTHORISED, 5); /* the user refused location, or it is restricted */
QMO_NUMBER(QMO_LOCATION_ERR_UNSUPPORTED, 7); /* GetGPSData */

/* A fix. */
typedef struct qmoLocation {
  uint64_t timeMs; /* since 1970-01-01 UTC */
  double latitude; /* degrees */
  double longitude; /* degrees */
  double altitude; /* metres */
  double horizontalAccuracy; /* metres */
  double verticalAccuracy; /* metres */
} qmoLocation;
QMO_STATIC_ASSERT(offsetof(qmoLocation, latitude) == 8 && offsetof(qmoLocation, longitude) == 16 &&
                      offsetof(qmoLocation, altitude) == 24 && offsetof(qmoLocation, horizontalAccuracy) == 32 &&
                      offsetof(qmoLocation, verticalAccuracy) == 40 && sizeof(qmoLocation) == 48,
                  "qmoLocation layout");

/* The movement of the last fix. */
typedef struct qmoLocationCourse {
  double speed;   /* metres per second */
  double unused1; /* always -1.0 */
  double unused2; /* always -1.0 */
  double unused3; /* always -1.0 */
  double course;  /* degrees */
  double unused4; /* always -1.0 */
} qmoLocationCourse;
QMO_STATIC_ASSERT(offsetof(qmoLocationCourse, unused1) == 8 && offsetof(qmoLocationCourse, unused2) == 16 &&
                      offsetof(qmoLocationCourse, unused3) == 24 && offsetof(qmoLocationCourse, course) == 32 &&
                      offsetof(qmoLocationCourse, unused4) == 40 && sizeof(qmoLocationCourse) == 48,
                  "qmoLocationCourse layout");

/* A compass reading, turned with the screen and by AccelRot (quillon/compass.h). */
typedef struct qmoCompassHeading {
  int32_t x; /* the magnetometer's axes, whole numbers */
  int32_t y;
  int32_t z;
  int32_t heading; /* magnetic heading, degrees 0-359 */
} qmoCompassHeading;
QMO_STATIC_ASSERT(offsetof(qmoCompassHeading, y) == 4 && offsetof(qmoCompassHeading, z) == 8 &&
                      offsetof(qmoCompassHeading, heading) == 12 && sizeof(qmoCompassHeading) == 16,
                  "qmoCompassHeading layout");

#ifdef __cplusplus
}
#endif

#endif
