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
  zelVKPermissionNoHttps = 65536      /* "nohttps" */
} zelVKPermissions;

/* Callback ids (zelVKEventId). Every answer is a zero-terminated UTF-8 text, valid
 * during the call, or NULL on failure; the callback is called as (text, user data). */
QMO_NUMBER(ZEL_VK_EVENT_LOGIN, 0);     /* the log-in's token text and every later token change;
                                          NULL when access was denied */
QMO_NUMBER(ZEL_VK_EVENT_USER_INFO, 1); /* RequestUserInfo's JSON */

/* The callback id a request made with userData answers at (RequestFriendsInfo,
 * InviteFriend, StreamPublish; NULL user data shares ZEL_VK_EVENT_USER_INFO). Requests
 * made with the same user data share one id; an id of 2147483647 or more is dropped. */
static inline uint32_t zelVKRequestEventId(const void* userData) {
  return (uint32_t)(((uint64_t)(uintptr_t)userData >> 1) + 1u);
}

#ifdef __cplusplus
}
#endif

#endif
