/* The numbers of the Vkontakte extension ("zelVkontakte"), read by hosted programs
 * (through vkontakte.h) and by the runtime alike. */
#ifndef QUILLON_VKONTAKTE_NUMBERS_H
#define QUILLON_VKONTAKTE_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZEL_VKONTAKTE_EXT_NAME "zelVkontakte"
#define ZEL_VKONTAKTE_EXT_HASH 0xD9080067u

/* The permissions Login asks for, a bit mask; each bit asks for the scope named. */
typedef QMO_ENUM(zelVKPermissions, uint32_t) {
  zelVKPermissionNotify = 1,          /* "notify" */
  zelVKPermissionFriends = 2,         /* "friends" */
  zelVKPermissionPhotos = 4,          /* "photos" */
  zelVKPermissionAudio = 8,           /* "audio" */
  zelVKPermissionVideo = 16,          /* "video" */
  zelVKPermissionDocs = 32,           /* "docs" */
  zelVKPermissionNotes = 64,          /* "notes" */
  zelVKPermissionPages = 128,         /* "pages" */
  zelVKPermissionStatus = 256,        /* "status" */
  zelVKPermissionWall = 512,          /* "wall" */
  zelVKPermissionGroups = 1024,       /* "groups" */
  zelVKPermissionMessages = 2048,     /* "messages" */
  zelVKPermissionNotifications = 4096, /* "notifications" */
  zelVKPermissionStats = 8192,        /* "stats" */
  zelVKPermissionAds = 16384,         /* "ads" */
  zelVKPermissionOffline = 32768,     /* "offline" */
  zelVKPermissionNoHttps = 65536      /* refused: the log-in goes on without it and the refusal is
                                         logged (answers never come over plain HTTP) */
} zelVKPermissions;

/* The log-in's callback id: Login and LoginWithToken register their
 * callback there, and it stays registered until the thread that passed it ends. Every
 * other request's callback is registered at an id of the request's own, which the
 * program never needs. */
QMO_NUMBER(ZEL_VK_EVENT_LOGIN, 0);

#ifdef __cplusplus
}
#endif

#endif
