/* The numbers of the social-login extension ("qmoFacebook"), read by hosted programs
 * (through facebook.h) and by the runtime alike. */
#ifndef QUILLON_FACEBOOK_NUMBERS_H
#define QUILLON_FACEBOOK_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_FACEBOOK_EXT_NAME "qmoFacebook"
#define QMO_FACEBOOK_EXT_HASH 0x3F20700Cu

/* The objects the extension hands out: opaque handles, each valid from its creator's
 * return to its delete (or terminate) call or the extension's stop, whichever comes
 * first. */
typedef struct qmoFBSession qmoFBSession;
typedef struct qmoFBDialog qmoFBDialog;
typedef struct qmoFBRequest qmoFBRequest;
typedef struct qmoFBSLComposeViewController qmoFBSLComposeViewController;

/* How Login signs in, and whether a cached token is kept (any other value is taken as
 * QMO_FB_LOGIN_WITH_FALLBACK_TO_WEBVIEW). */
typedef QMO_ENUM(qmoFBSessionLoginBehaviour, int32_t) {
  QMO_FB_LOGIN_WITH_FALLBACK_TO_WEBVIEW = 0,
  QMO_FB_LOGIN_NO_FALLBACK_TO_WEBVIEW = 1,
  QMO_FB_LOGIN_FORCING_WEBVIEW = 2,            /* a cached token is always discarded */
  QMO_FB_LOGIN_USE_SYSTEM_ACCOUNT = 3,
  QMO_FB_LOGIN_FORCING_WEBVIEW_KEEP_TOKEN = 4  /* a web view; a cached token is always kept */
} qmoFBSessionLoginBehaviour;

/* Who sees what the application publishes (any other value: none). */
typedef QMO_ENUM(qmoFBSessionDefaultAudience, int32_t) {
  QMO_FB_AUDIENCE_NONE = 0,
  QMO_FB_AUDIENCE_ONLY_ME = 10,
  QMO_FB_AUDIENCE_FRIENDS = 20,
  QMO_FB_AUDIENCE_EVERYONE = 30
} qmoFBSessionDefaultAudience;

typedef QMO_ENUM(qmoFBSessionCloseBehaviour, int32_t) {
  QMO_FB_CLOSE = 0,                 /* any value but 1: close only */
  QMO_FB_CLOSE_AND_CLEAR_TOKEN = 1
} qmoFBSessionCloseBehaviour;

/* Callback ids: each result is delivered once to every callback registered for its
 * object at its id; a call that passes a callback and answers 0 registers it (not on a
 * thread the runtime did not start), and the first result that reaches it ends that
 * registration. A Terminate or Delete of the object before its
 * result removes its registrations: that result reaches no callback. */
typedef QMO_ENUM(qmoFBEventId, int32_t) {
  QMO_FB_EVENT_LOGIN = 1,       /* instance: the session */
  QMO_FB_EVENT_REAUTHORIZE = 2, /* instance: the session */
  QMO_FB_EVENT_DIALOG = 3,      /* instance: the dialog */
  QMO_FB_EVENT_REQUEST = 4,     /* instance: the request */
  QMO_FB_EVENT_SHARE = 5        /* instance: the share sheet */
} qmoFBEventId;

/* A result callback, called inside a yield (ext.h) of the thread that made the call:
 * the object's handle, its qmoResult (0 success; 1 failure, a dialog not completed or
 * a share sheet cancelled), the user data. Details are read afterwards with the getters. */
typedef void (*qmoFBCallback)(void* handle, const qmoResult* result, void* userData);

/* What RequestResponseType (facebook.h) answers, each with the RequestResponse... entries
 * that read that kind of result; the others answer NULL or 0. */
typedef QMO_ENUM(qmoFBResponseType, int32_t) {
  QMO_FB_RESPONSE_STRING = 0,     /* AsString */
  QMO_FB_RESPONSE_NUMBER = 1,     /* AsNumber (true and false too, as 1 and 0) */
  QMO_FB_RESPONSE_ARRAY = 2,      /* ArrayCount, ArrayItemAsString; Raw */
  QMO_FB_RESPONSE_DICTIONARY = 3, /* DictionaryContainsItem, DictionaryItemAsString; Raw */
  QMO_FB_RESPONSE_OTHER = 4       /* a null: none of them, Raw NULL too */
} qmoFBResponseType;

/* GetPermissions answers at most this many names, then NULL. */
QMO_NUMBER(QMO_FB_MAX_PERMISSIONS, 128);
/* ShareSheetAddImageWithData takes pictures of at most this many bytes (64 MB,
 * width x height x 4). */
QMO_NUMBER(QMO_FB_MAX_IMAGE_BYTES, 64 * 1024 * 1024);

#ifdef __cplusplus
}
#endif

#endif
