/* The records of the analytics extensions ("Flurry", "zelGAnalytics",
 * "zelFacebookAppEvents"), read by hosted programs (through analytics.h) and by the
 * runtime alike. */
#ifndef QUILLON_ANALYTICS_NUMBERS_H
#define QUILLON_ANALYTICS_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_FLURRY_EXT_NAME "Flurry"
#define QMO_FLURRY_EXT_HASH 0xFDB1A7C9u
#define ZEL_GANALYTICS_EXT_NAME "zelGAnalytics"
#define ZEL_GANALYTICS_EXT_HASH 0x4AA3FF7Fu
#define ZEL_FB_APP_EVENTS_EXT_NAME "zelFacebookAppEvents"
#define ZEL_FB_APP_EVENTS_EXT_HASH 0x11006760u

/* One app-event parameter; a record whose key or value is NULL is skipped. */
typedef struct zelFacebookAppEventsParam {
  const char* key;   /* UTF-8 */
  const char* value; /* UTF-8 */
} zelFacebookAppEventsParam;
QMO_STATIC_ASSERT(offsetof(zelFacebookAppEventsParam, value) == 8 && sizeof(zelFacebookAppEventsParam) == 16,
                  "zelFacebookAppEventsParam layout");

#ifdef __cplusplus
}
#endif

#endif
