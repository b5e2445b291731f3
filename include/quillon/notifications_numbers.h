/* The numbers and records of the notifications extension ("qmoIOSNotifications"), read
 * by hosted programs (through notifications.h) and by the runtime alike. */
#ifndef QUILLON_NOTIFICATIONS_NUMBERS_H
#define QUILLON_NOTIFICATIONS_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_NOTIFICATIONS_EXT_NAME "qmoIOSNotifications"
#define QMO_NOTIFICATIONS_EXT_HASH 0x263E9337u

/* A notification as the program schedules it (Create: id, message, fireDate, badge and
 * data are used) and receives it (events 1 and 2). In a delivered record every text is
 * the extension's copy or NULL, freed once the callback has returned. */
typedef struct qmoIOSNotificationsEventInfo {
  const char* id;                /* the notification's identifier (Erase finds it by this) */
  const char* message;           /* the alert text */
  uint64_t fireDate;             /* whole seconds since 1970; 0 none (at once) */
  uint16_t badge;                /* the application badge number */
  const char* data;              /* the application's data */
  const char* category;          /* of a remote notification */
  const char* actionIdentifier;  /* the action the user chose on a remote notification */
} qmoIOSNotificationsEventInfo;
QMO_STATIC_ASSERT(offsetof(qmoIOSNotificationsEventInfo, message) == 8 &&
                      offsetof(qmoIOSNotificationsEventInfo, fireDate) == 16 &&
                      offsetof(qmoIOSNotificationsEventInfo, badge) == 24 &&
                      offsetof(qmoIOSNotificationsEventInfo, data) == 32 &&
                      offsetof(qmoIOSNotificationsEventInfo, category) == 40 &&
                      offsetof(qmoIOSNotificationsEventInfo, actionIdentifier) == 48 &&
                      sizeof(qmoIOSNotificationsEventInfo) == 56,
                  "qmoIOSNotificationsEventInfo layout");

/* Callback ids of Register; none is one-shot. Events that arrive while no callback is
 * registered for them are dropped. */
typedef QMO_ENUM(qmoIOSNotificationsEventId, int32_t) {
  QMO_IOS_NOTIFICATIONS_LOCAL = 1,                /* a local notification arrived, launched the
                                                     application or had an action chosen:
                                                     qmoIOSNotificationsEventInfo */
  QMO_IOS_NOTIFICATIONS_REMOTE = 2,               /* the same for a remote notification */
  QMO_IOS_NOTIFICATIONS_REGISTRATION_FAILED = 3,  /* int32: the system's error code, 0 when none */
  QMO_IOS_NOTIFICATIONS_REGISTERED = 4,           /* no data: the push token is ready */
  QMO_IOS_NOTIFICATIONS_SETTINGS = 5              /* int32: the qmoIOSNotificationsTypes granted */
} qmoIOSNotificationsEventId;

/* What GetLaunchNotification answers. */
typedef QMO_ENUM(qmoIOSNotificationsLaunch, int32_t) {
  QMO_IOS_LAUNCH_LOCAL = 1,  /* queued at QMO_IOS_NOTIFICATIONS_LOCAL */
  QMO_IOS_LAUNCH_REMOTE = 2, /* queued at QMO_IOS_NOTIFICATIONS_REMOTE */
  QMO_IOS_LAUNCH_NONE = 3
} qmoIOSNotificationsLaunch;

/* The notification types of RegisterApp, a bit mask the system takes as it is. */
typedef QMO_ENUM(qmoIOSNotificationsTypes, uint32_t) {
  QMO_IOS_NOTIFY_BADGE = 1,
  QMO_IOS_NOTIFY_SOUND = 2,
  QMO_IOS_NOTIFY_ALERT = 4
} qmoIOSNotificationsTypes;

#ifdef __cplusplus
}
#endif

#endif
