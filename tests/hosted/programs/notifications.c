/* Schedules a local notification and keeps a document in the cloud container, written
 * and then read back, as a hosted program does through the two extension tables. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

typedef struct {
  const char* id;
  const char* message;
  uint64_t fireDate;
  uint16_t badge;
  const char *data, *category, *actionIdentifier;
} NotificationInfo;
QMO_STATIC_ASSERT(sizeof(NotificationInfo) == 56, "the notification record");

typedef struct {
  void* registration[2];
  int32_t (*GetLaunchNotification)(void);
  void* slots3to6[4];
  int32_t (*GetScheduleSize)(void);
  void (*Create)(const NotificationInfo* info);
  int32_t (*Erase)(const char* id);
  void (*SetAppBadge)(int16_t badge);
  void* slot11;
} NotificationFns;

typedef struct {
  int32_t size;
  const void* data;
} FileData;

typedef struct {
  qmoResult (*Register)(int32_t id, qmoCallback fn, void* user);
  void* unregister;
  int32_t (*Start)(const char* name, uint8_t resolveConflicts);
  void (*Stop)(void);
  int32_t (*Write)(const char* name, const void* data, int32_t size);
} CloudFns;

static const char kSaved[] = "level 7\0ok";  /* 11 bytes, one of them zero */
static volatile int32_t written = -1, readSize = -1, same;

static int32_t onWritten(void* data, void* user) {
  (void)user;
  written = (int32_t)(intptr_t)data;
  return 0;
}

static int32_t onData(void* data, void* user) {
  (void)user;
  const FileData* file = (const FileData*)data;
  const char* bytes = (const char*)file->data;
  int32_t equal = bytes != 0 && file->size == (int32_t)sizeof kSaved;
  for (int32_t i = 0; equal && i < file->size; ++i) equal = bytes[i] == kSaved[i];
  same = equal;
  readSize = file->size;
  return 0;
}

int main(void) {
  NotificationFns n;
  CloudFns c;
  if (qmoExtGet("qmoIOSNotifications", &n, sizeof n) || qmoExtGet("qmoIOSiCloud", &c, sizeof c))
    return say("notifications: missing", 0), 1;
  NotificationInfo info = {"daily", "Your reward is ready", 1900000000ull, 1, "bonus", 0, 0};
  n.Create(&info);
  n.SetAppBadge(1);
  say("notifications: scheduled, launch, erase missing", 3, n.GetScheduleSize(), n.GetLaunchNotification(),
      n.Erase("missing"));
  c.Register(0, onData, 0);
  c.Register(1, onWritten, 0);
  say("cloud: write", 1, c.Write("hosted.sav", kSaved, (int32_t)sizeof kSaved));
  for (int i = 0; i < 6000 && written < 0; ++i) qmoDeviceYield(10);
  say("cloud: written", 1, written);
  say("cloud: start", 1, c.Start("hosted.sav", 0));
  for (int i = 0; i < 6000 && readSize < 0; ++i) qmoDeviceYield(10);
  say("cloud: read size, same", 2, readSize, same);
  c.Stop();
  return 0;
}
