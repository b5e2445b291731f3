/* The Vkontakte extension "zelVkontakte": log-in with permissions or a saved token,
 * log-out, the user's profile with the friends lists, profiles of listed users,
 * invitations and wall posts.
 *
 *   zelVkontakteFns vk;
 *   qmoExtGet(ZEL_VKONTAKTE_EXT_NAME, &vk, sizeof vk);
 *   vk.Init("<application id>");
 *   vk.Login(onToken, zelVKPermissionFriends | zelVKPermissionWall, 0, 0, 1);
 *
 * Every entry runs on the UI thread while the caller waits (a thread the runtime did
 * not start runs it itself, with no wait) and answers nothing (but
 * IsLogged). The answer, UTF-8 JSON text or NULL on failure, comes inside a yield
 * of the calling thread (ext.h), as (text, user data); a thread the runtime did not
 * start has its callback refused: its request runs, and its answer reaches no thread. An answer that nests
 * lists and tables more than 128 deep, or whose text (indented by two spaces a level)
 * would pass 16 MB, is a failure: NULL.
 * The log-in's callback stays registered at ZEL_VK_EVENT_LOGIN until the thread that
 * passed it ends (passing the same callback again on the same thread keeps the first
 * registration; on another thread it is that thread's own registration, and each
 * thread hears the token). Each request (user information,
 * friends information, invitation, wall post) reaches its own callback once, with its
 * own user data, and never another request's; NULL user data is passed as NULL. */
#ifndef QUILLON_VKONTAKTE_H
#define QUILLON_VKONTAKTE_H

#include "quillon/vkontakte_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- "zelVkontakte": 9 entries. */
typedef struct zelVkontakteFns {
  /* Starts the client with the application id. First. */
  void (*Init)(const char* appId);
  /* Logs in with zelVKPermissions; the token text (or NULL when access was denied) at fn
   * (ZEL_VK_EVENT_LOGIN), and every later new or renewed token too. */
  void (*Login)(qmoCallback fn, uint32_t permissions, uint8_t revokeAccess, uint8_t forceOAuth, uint8_t inApp);
  /* Logs in with a token text ZEL_VK_EVENT_LOGIN delivered earlier. A text that is no
   * such token (or NULL) logs nothing in and answers nothing now; fn is registered all
   * the same and hears later tokens. */
  void (*LoginWithToken)(qmoCallback fn, const char* token);
  void (*Logout)(void);
  /* 1 when logged in. */
  uint8_t (*IsLogged)(void);
  /* The user's profile, friends and friends using the application, one JSON array at fn
   * (NULL when the batch fails or one of its requests does). */
  void (*RequestUserInfo)(qmoCallback fn);
  /* Profiles of the users of a comma-separated id list; the JSON at fn. For this entry,
   * InviteFriend and StreamPublish, a NULL id list, text or message sends nothing and
   * answers NULL at fn. */
  void (*RequestFriendsInfo)(qmoCallback fn, const char* userIds, void* userData);
  /* Sends an invitation to the application with a text; the answer at fn. */
  void (*InviteFriend)(qmoCallback fn, uint32_t userId, const char* text, void* userData);
  /* Posts a message (and attachments, or NULL) on the wall of ownerId, read as a signed
   * number (a community's wall: its id negated); the answer at fn. */
  void (*StreamPublish)(qmoCallback fn, uint32_t ownerId, const char* message, const char* attachments,
                        void* userData);
} zelVkontakteFns;
QMO_STATIC_ASSERT(sizeof(zelVkontakteFns) == 9 * 8, "zelVkontakteFns: 9 slots");

#ifdef __cplusplus
}
#endif

#endif
