/* The analytics extensions: "Flurry" (sessions, events, errors, user facts and page
 * views for the Flurry service), "zelGAnalytics" (event and screen-view hits for Google
 * Analytics, all sent through the first tracker its Start makes, whatever trackers later
 * calls make) and "zelFacebookAppEvents" (Facebook app events).
 *
 *   qmoFlurryFns flurry;
 *   qmoExtGet(QMO_FLURRY_EXT_NAME, &flurry, sizeof flurry);
 *   flurry.StartSession("<application key>");
 *   flurry.LogEventParams("level_done", "level|3|time|95");
 *
 * Each call that does something is a request to the service's client, whose own queue
 * decides when data leaves the device; no callback follows. Application keys and ids are passed at run
 * time. A NULL that an entry does not name otherwise (a key, id, name or message of
 * "Flurry"; an app id, name, amount or valueToSum of "zelFacebookAppEvents") makes no
 * request: nothing reaches the client, and a "Flurry" event entry answers 0. */
#ifndef QUILLON_ANALYTICS_H
#define QUILLON_ANALYTICS_H

#include "quillon/analytics_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- "Flurry": 13 entries, each run on the calling thread; none records an error.
 * A parameter text holds keys and values alternating, separated by '|'
 * ("colour|red|size|4"); a last key without a value is dropped, a later key replaces
 * an earlier one; NULL, a text with no pair, or one that is not UTF-8 logs no
 * parameters. */
typedef struct qmoFlurryFns {
  void (*StartSession)(const char* applicationKey);
  /* Does nothing on this platform. */
  void (*EndSession)(void);
  /* The four event entries answer the client's recording status, passed on unchanged. */
  int32_t (*LogEvent)(const char* name);
  /* Starts a timed event; EndTimedEvent ends it. */
  int32_t (*LogEventTimed)(const char* name);
  int32_t (*LogEventParams)(const char* name, const char* params);
  int32_t (*LogEventParamsTimed)(const char* name, const char* params);
  void (*EndTimedEvent)(const char* name, const char* params);
  void (*LogError)(const char* errorId, const char* message);
  void (*SetUserID)(const char* userId);
  void (*SetAge)(int32_t age);
  void (*CountPageView)(void);
  /* Session reports on close / on pause: on for exactly 1, off for any other value. */
  void (*SetSessionReportsOnCloseEnabled)(uint8_t on);
  void (*SetSessionReportsOnPauseEnabled)(uint8_t on);
} qmoFlurryFns;
QMO_STATIC_ASSERT(sizeof(qmoFlurryFns) == 13 * 8, "qmoFlurryFns: 13 slots");

/* ---- "zelGAnalytics": 8 entries; the last six run on the UI thread while the caller
 * waits (a thread the runtime did not start runs them itself, with no wait). A hit
 * tracked before Start has made a tracker is dropped. */
typedef struct zelGAnalyticsFns {
  /* Always NULL. */
  const char* (*GetErrorString)(void);
  /* The last error code (QMO_ERR_PARAM), then cleared. */
  int32_t (*GetError)(void);
  /* Makes the tracker of a property id ("UA-..."); hits are dispatched every 5 s. The
   * client's tracker, opaque (NULL when it made none). The number is not used. */
  void* (*Start)(const char* propertyId, int32_t unused);
  /* Does nothing. */
  void (*Stop)(void);
  /* Asks the client to send its queued hits now; 0 at once. */
  uint8_t (*Dispatch)(void);
  /* The same; the number is not used. */
  uint8_t (*DispatchSynchronous)(int32_t unused);
  /* An event hit (label may be NULL): 1, also before Start (nothing is sent then);
   * QMO_ERR_PARAM and 0 for a null category or action. */
  uint8_t (*TrackEvent)(const char* category, const char* action, const char* label, int32_t value);
  /* A screen-view hit: 1, as TrackEvent; QMO_ERR_PARAM and 0 for a null name. */
  uint8_t (*TrackPageView)(const char* screenName);
} zelGAnalyticsFns;
QMO_STATIC_ASSERT(sizeof(zelGAnalyticsFns) == 8 * 8, "zelGAnalyticsFns: 8 slots");

/* ---- "zelFacebookAppEvents": 8 entries; all but DeactivateApp (which does nothing, on
 * the calling thread) run on the UI thread while the caller waits (a thread the
 * runtime did not start runs them itself, with no wait); none answers
 * anything or records an error. A parameter array of count records
 * (count below 1 or NULL: none) goes with the event. */
typedef struct zelFacebookAppEventsFns {
  void (*SetDefaultAppId)(const char* appId);
  /* Logs the application-activated event. */
  void (*ActivateApp)(void);
  /* Does nothing on this platform. */
  void (*DeactivateApp)(void);
  /* Turns the client's app-event logging on (and every other logging off). */
  void (*EnableLogging)(void);
  /* Sends the queued events now. */
  void (*Flush)(void);
  /* A purchase of *amount in currency (ISO code; NULL ""). */
  void (*LogPurchase)(const double* amount, const char* currency, int32_t count,
                      const zelFacebookAppEventsParam* params);
  void (*LogEventWithParams)(const char* name, int32_t count, const zelFacebookAppEventsParam* params);
  /* An event with a value to sum, read through valueToSum. */
  void (*LogEventWithParamsAndValueToSum)(const char* name, const double* valueToSum, int32_t count,
                                          const zelFacebookAppEventsParam* params);
} zelFacebookAppEventsFns;
QMO_STATIC_ASSERT(sizeof(zelFacebookAppEventsFns) == 8 * 8, "zelFacebookAppEventsFns: 8 slots");

#ifdef __cplusplus
}
#endif

#endif
