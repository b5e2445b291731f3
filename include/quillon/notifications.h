/* The notifications extension "qmoIOSNotifications": local notifications scheduled and
 * cancelled, the icon badge, registration for push notifications with action
 * categories, the push token; notifications that arrive come back as events.
 *
 *   qmoIOSNotificationsFns n;
 *   qmoExtGet(QMO_NOTIFICATIONS_EXT_NAME, &n, sizeof n);
 *   n.Register(QMO_IOS_NOTIFICATIONS_LOCAL, onLocal, 0);
 *   n.GetLaunchNotification();               the one that launched the run, if any
 *   qmoIOSNotificationsEventInfo info = {"daily", "Come back!", now + 3600, 1, 0, 0, 0};
 *   n.Create(&info);
 *
 * Callbacks run inside a yield of the registering thread (ext.h). No entry leaves an
 * error code that a program can read: a refusal shows only in what the entry answers.
 *
 * A remote notification's payload (a JSON table) becomes the record at
 * QMO_IOS_NOTIFICATIONS_REMOTE so, each field NULL or 0 when its key is missing or of
 * another kind:
 *   id                the top-level "name", a text;
 *   data              the top-level "data", a text;
 *   message           "aps"."alert" when it is a text, else "aps"."alert"."body", a text;
 *   badge             the low 16 bits of the whole value of "aps"."badge": a whole
 *                     number, a fraction cut toward 0, or a text read as a whole
 *                     number from its start (spaces and a sign, then the digits up
 *                     to the first other character: " +12abc" 12, "4.75" 4, "abc"
 *                     0); a fraction or text beyond the signed 64-bit range counts
 *                     as the nearer end of it (1e300: 65535, -1e300: 0);
 *   category          "aps"."category", a text;
 *   actionIdentifier  the action the user chose on the notification, else the
 *                     payload's own top-level "ipn-action-identifier", a text;
 *   fireDate          0.
 *
 * A scheduled notification fires once the clock passes its fire date (fire date 0: at
 * once) and leaves the schedule; it arrives at QMO_IOS_NOTIFICATIONS_LOCAL while the
 * application is active. One that falls due while it is not (resigned, in the
 * background) waits in the notification centre (its badge number goes on the icon) and arrives
 * only when the user opens it. Notifications do not repeat.
 * In a headless run the input script answers for the user and the push service (its
 * notifysettings, push and notifyopen commands: docs/programs/scripts.md). A refused
 * settings registration makes the next RegisterApp answer
 * QMO_IOS_NOTIFICATIONS_SETTINGS with 0; otherwise it answers the types asked. No push
 * token is made up. */
#ifndef QUILLON_NOTIFICATIONS_H
#define QUILLON_NOTIFICATIONS_H

#include "quillon/notifications_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- "qmoIOSNotifications": 12 entries. */
typedef struct qmoIOSNotificationsFns {
  /* Registers fn for a qmoIOSNotificationsEventId; 1 when refused: an id of 6 or more,
   * a null fn, fn this thread registered for that id already. */
  qmoResult (*Register)(int32_t callbackId, qmoCallback fn, void* userData);
  /* Removes this thread's registration of fn for that id (fn NULL: of every function);
   * 1 for an id of 6 or more and when none matches. Id -1 removes this thread's
   * registrations for every id, whatever fn names, and answers 0 even when there was
   * none. Another application thread's registrations are its own (the same fn there does not
   * count, no removal here takes them); on a thread the runtime did not start a
   * registration is refused (1) and a removal takes every thread's
   * registrations it names. */
  qmoResult (*UnRegister)(int32_t callbackId, qmoCallback fn);
  /* Queues the kept notification at its callback and answers which it was (a
   * qmoIOSNotificationsLaunch): the local one, else the remote one, that launched the
   * application or that the user last chose an action on (that one also arrived at
   * once). Once queued it is no longer kept; with none kept the answer is
   * QMO_IOS_LAUNCH_NONE. While no callback is registered for it, it stays kept: register
   * first. */
  int32_t (*GetLaunchNotification)(void);
  /* Registers for push notifications of the given qmoIOSNotificationsTypes, with the
   * actions of RegisterAction; the outcome at QMO_IOS_NOTIFICATIONS_REGISTERED or
   * _REGISTRATION_FAILED, and _SETTINGS (none on a system before version 8). */
  void (*RegisterApp)(uint32_t types);
  /* Unregisters from push notifications and forgets every action, whichever thread added
   * it; on a thread the runtime did not start it only forgets the actions (the system's
   * unregistration, made there off the UI thread, is refused). */
  void (*UnRegisterApp)(void);
  /* Adds an action (identifier, button title) to a category of remote notifications;
   * used by the next RegisterApp. foreground non-zero opens the application. Ignored
   * when category, identifier or title is NULL, and on a system before version 8. */
  void (*RegisterAction)(const char* category, const char* identifier, const char* title, uint8_t foreground,
                         uint8_t authenticationRequired, uint8_t destructive);
  /* The push device token as text ("" before QMO_IOS_NOTIFICATIONS_REGISTERED). */
  const char* (*GetRemoteNotificationToken)(void);
  /* The number of scheduled local notifications. */
  int32_t (*GetScheduleSize)(void);
  /* Schedules a local notification (category and actionIdentifier are not used); with
   * fireDate 0 it fires at once. NULL schedules nothing. */
  void (*Create)(const qmoIOSNotificationsEventInfo* info);
  /* Cancels the first scheduled notification with that id: 0, or 1 when none has it.
   * NULL cancels all of them and answers 0, also when none is scheduled. */
  int32_t (*Erase)(const char* id);
  /* Sets the application's badge number (0 removes it). */
  void (*SetAppBadge)(int16_t badge);
  /* 1 when a remote notification launched the application. */
  int32_t (*AppStartedWithNotification)(void);
} qmoIOSNotificationsFns;
QMO_STATIC_ASSERT(sizeof(qmoIOSNotificationsFns) == 12 * 8, "qmoIOSNotificationsFns: 12 slots");

#ifdef __cplusplus
}
#endif

#endif
