/* Schedules a local notification and keeps a document in the cloud container, written
 * and then read back, as a hosted program does through the two extension tables. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

static const char kSaved[] = "level 7\0ok";  /* 11 bytes, one of them zero */
static volatile int32_t written = -1, readSize = -1, same;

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
  qmoIOSNotificationsEventInfo info = {"daily", "Your reward is ready", 1900000000ull, 1, "bonus", 0, 0};
  n.Create(&info);
  n.SetAppBadge(1);
  say("notifications: scheduled, launch, erase missing", 3, n.GetScheduleSize(), n.GetLaunchNotification(),
      n.Erase("missing"));
  c.Register(QMO_IOS_ICLOUD_FILE_DATA, onData, 0);
  c.Register(QMO_IOS_ICLOUD_WRITE_RESULT, onWritten, 0);
  say("cloud: write", 1, c.Write("hosted.sav", kSaved, (int32_t)sizeof kSaved));
  for (int i = 0; i < 6000 && written < 0; ++i) qmoDeviceYield(10);
  say("cloud: written", 1, written);
  say("cloud: start", 1, c.Start("hosted.sav", 0));
  for (int i = 0; i < 6000 && readSize < 0; ++i) qmoDeviceYield(10);
  say("cloud: read size, same", 2, readSize, same);
  c.Stop();
  return 0;
}
