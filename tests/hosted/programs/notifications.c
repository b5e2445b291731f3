/* Schedules local notifications and receives the due ones, registers for push with its
 * settings answered (granted, then refused by the script), receives the script's push,
 * and keeps a document in the cloud container, written and then read back, as a hosted
 * program does through the two extension tables. Its dialog tells the script that the
 * notification callbacks are registered. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

static const char kSaved[] = "level 7\0ok";  /* 11 bytes, one of them zero */
static volatile int32_t written = -1, readSize = -1, same;
static volatile int32_t settings = -1, locals, remotes, remoteBadge = -1, pushRegistered, pushFailed;
static volatile int32_t localOrder[2];          /* 1 "now", 2 "soon", 3 another */
static volatile uint64_t localDates[2];
static volatile int32_t localLate[2];          /* 1: it came once its fire date had passed */

static int32_t onLocal(void* data, void* user) {
  (void)user;
  const qmoIOSNotificationsEventInfo* info = (const qmoIOSNotificationsEventInfo*)data;
  if (locals < 2) {
    localOrder[locals] = info->id == 0 ? 3 : sameText(info->id, "now") ? 1 : sameText(info->id, "soon") ? 2 : 3;
    localDates[locals] = info->fireDate;
    localLate[locals] = qmoTimerGetUTC() >= info->fireDate * 1000;
  }
  ++locals;
  return 0;
}

static int32_t onRemote(void* data, void* user) {
  (void)user;
  const qmoIOSNotificationsEventInfo* info = (const qmoIOSNotificationsEventInfo*)data;
  if (info->message != 0) qmoDebugOutputString(info->message);
  remoteBadge = info->badge;
  ++remotes;
  return 0;
}

static int32_t onSettings(void* data, void* user) {
  (void)user;
  settings = *(const int32_t*)data;
  return 0;
}

static int32_t onPushRegistered(void* data, void* user) {
  (void)data;
  (void)user;
  ++pushRegistered;
  return 0;
}

static int32_t onPushFailed(void* data, void* user) {
  (void)data;
  (void)user;
  ++pushFailed;
  return 0;
}

static int32_t onWritten(void* data, void* user) {
  (void)user;
  written = (int32_t)(intptr_t)data;
  return 0;
}

static int32_t onData(void* data, void* user) {
  (void)user;
  const qmoIOSiCloudFileData* file = (const qmoIOSiCloudFileData*)data;
  const char* bytes = (const char*)file->data;
  int32_t equal = bytes != 0 && file->size == (int32_t)sizeof kSaved;
  for (int32_t i = 0; equal && i < file->size; ++i) equal = bytes[i] == kSaved[i];
  same = equal;
  readSize = file->size;
  return 0;
}

int main(void) {
  qmoIOSNotificationsFns n;
  qmoIOSiCloudFns c;
  if (qmoExtGet(QMO_NOTIFICATIONS_EXT_NAME, &n, sizeof n) || qmoExtGet(QMO_ICLOUD_EXT_NAME, &c, sizeof c))
    return say("notifications: missing", 0), 1;
  qmoIOSNotificationsEventInfo info = {"daily", "Your reward is ready", 4000000000ull, 1, "bonus", 0, 0};
  n.Create(&info);
  n.SetAppBadge(1);
  say("notifications: scheduled, launch, erase missing", 3, n.GetScheduleSize(), n.GetLaunchNotification(),
      n.Erase("missing"));

  n.Register(QMO_IOS_NOTIFICATIONS_LOCAL, onLocal, 0);
  n.Register(QMO_IOS_NOTIFICATIONS_REMOTE, onRemote, 0);
  n.Register(QMO_IOS_NOTIFICATIONS_SETTINGS, onSettings, 0);
  n.Register(QMO_IOS_NOTIFICATIONS_REGISTERED, onPushRegistered, 0);
  n.Register(QMO_IOS_NOTIFICATIONS_REGISTRATION_FAILED, onPushFailed, 0);
  n.RegisterApp(7);
  waitWhileUnset(&settings, -1);
  say("notifications: settings", 1, settings);
  /* One without a fire date fires at once, one a second ahead once the clock passes it. */
  const uint64_t soon = qmoTimerGetUTC() / 1000 + 1;
  qmoIOSNotificationsEventInfo later = {"soon", "A second later", soon, 0, 0, 0, 0};
  qmoIOSNotificationsEventInfo now = {"now", "At once", 0, 0, 0, 0, 0};
  n.Create(&later);
  n.Create(&now);
  for (int i = 0; i < 6000 && locals < 2; ++i) qmoDeviceYield(10);
  say("notifications: local, first, second, dates, second after its date", 6, locals, localOrder[0], localOrder[1],
      (int32_t)localDates[0], (int32_t)(localDates[1] == soon), localLate[1]);
  say("notifications: still scheduled", 1, n.GetScheduleSize());

  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "notifications: ready");
  waitWhileUnset(&remotes, 0);
  say("notifications: remote, badge", 2, remotes, remoteBadge);
  settings = -1;
  n.RegisterApp(7);
  waitWhileUnset(&settings, -1);
  say("notifications: settings refused", 1, settings);
  settings = -1;
  n.RegisterApp(3);
  waitWhileUnset(&settings, -1);
  say("notifications: settings again", 1, settings);
  c.Register(QMO_IOS_ICLOUD_FILE_DATA, onData, 0);
  c.Register(QMO_IOS_ICLOUD_WRITE_RESULT, onWritten, 0);
  say("cloud: write", 1, c.Write("hosted.sav", kSaved, (int32_t)sizeof kSaved));
  for (int i = 0; i < 6000 && written < 0; ++i) qmoDeviceYield(10);
  say("cloud: written", 1, written);
  say("cloud: start", 1, c.Start("hosted.sav", 0));
  for (int i = 0; i < 6000 && readSize < 0; ++i) qmoDeviceYield(10);
  say("cloud: read size, same", 2, readSize, same);
  c.Stop();
  /* Three push registrations and the whole run: no token, and no failure, was made up. */
  say("notifications: push registered, failed", 2, pushRegistered, pushFailed);
  return 0;
}
