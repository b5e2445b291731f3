/* The social-login extension "qmoFacebook": Facebook login sessions with read and
 * publish permissions, the access token and granted permissions, web dialogs, Graph
 * requests and the system share sheet.
 *
 *   qmoFacebookFns fb;
 *   qmoExtGet(QMO_FACEBOOK_EXT_NAME, &fb, sizeof fb);
 *   qmoFBSession* s = fb.Init("<application id>", 0);
 *   const char* wanted[] = {"public_profile"};
 *   fb.SessionLogin(s, onLogin, 0, wanted, 1, QMO_FB_LOGIN_WITH_FALLBACK_TO_WEBVIEW);
 *   ... onLogin(s, &result, 0) runs inside a yield (ext.h); then fb.SessionAccessToken(s)
 *
 * Every entry but the two error getters runs on the UI thread while the caller waits;
 * a thread the runtime did not start runs it itself, with no wait.
 * A handle that is not live (NULL, deleted, made before the extension last stopped, none
 * this extension made, or one of another kind) or a null required text records QMO_ERR_PARAM and answers the failure value: 1
 * for a qmoResult, NULL, 0 for a flag or number, unless its entry says otherwise
 * (RequestResponseType answers 4; SessionUseActiveSession, SessionIsActive and
 * TerminateActive record no error code). A callback passed
 * again on the thread that registered it for that object records
 * QMO_ERR_ALREADY_REGISTERED and the call goes on; passed on another application thread
 * it is that thread's own registration (no code); passed on a thread the runtime did
 * not start it is refused (QMO_ERR_PARAM recorded) and the call goes on, answering as
 * without it: its result reaches no thread. Returned texts belong to their
 * object, unless their entry says otherwise: valid until its next show or send (which
 * forgets the last result), its next result, its delete, or the extension's stop (which
 * ends every object). */
#ifndef QUILLON_FACEBOOK_H
#define QUILLON_FACEBOOK_H

#include "quillon/facebook_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- "qmoFacebook": 56 entries. */
typedef struct qmoFacebookFns {
  /* Always NULL. */
  const char* (*GetErrorString)(void);
  /* The last error code, then cleared. */
  int32_t (*GetError)(void);

  /* -- Sessions -- */
  /* A session for the application id (and URL-scheme suffix, or NULL); it becomes the
   * current session, the one a login that returns through another application completes. */
  qmoFBSession* (*Init)(const char* appId, const char* urlSuffix);
  /* Frees the session (without closing its login); 0. */
  qmoResult (*Terminate)(qmoFBSession* session);
  /* Logs in asking for count permission names, NULL names skipped (NULL or a negative
   * count: "email" alone; count 0: none); a qmoFBSessionLoginBehaviour. 0; the outcome
   * arrives at fn (QMO_FB_EVENT_LOGIN): 0 when the login opens; 1 when it fails, reports
   * an error, or is closed before it opened (by the client, SessionClose or
   * SessionLogout). Nothing while it is opening. */
  qmoResult (*SessionLogin)(qmoFBSession* session, qmoFBCallback fn, void* userData, const char* const* permissions,
                            int32_t count, int32_t behaviour);
  /* Asks a logged-in session for more read permissions; the outcome at fn
   * (QMO_FB_EVENT_REAUTHORIZE): 0 granted, 1 refused or failed. None comes when the
   * login is closed (SessionClose, SessionLogout) or replaced by another SessionLogin
   * before the answer. While one is outstanding a new one asks for nothing, and its fn
   * gets the outstanding one's outcome. Answers 0; 1 (no error code, nothing asked)
   * for a session with no login: none yet, or one closed, logged out or failed. */
  qmoResult (*SessionReauthorizeWithReadPermissions)(qmoFBSession* session, const char* const* permissions,
                                                     int32_t count, qmoFBCallback fn, void* userData);
  /* As above for publish permissions, with a qmoFBSessionDefaultAudience. */
  qmoResult (*SessionReauthorizeWithPublishPermissions)(qmoFBSession* session, const char* const* permissions,
                                                        int32_t count, int32_t audience, qmoFBCallback fn,
                                                        void* userData);
  /* Closes the login and clears its cached token; 0. */
  qmoResult (*SessionLogout)(qmoFBSession* session);
  /* Closes the login with a qmoFBSessionCloseBehaviour; 0. */
  qmoResult (*SessionClose)(qmoFBSession* session, int32_t behaviour);
  /* 1 after a successful login, 0 after a failed one or a close. */
  uint8_t (*SessionLoggedIn)(qmoFBSession* session);
  /* The access token, or NULL without one, in one buffer for every session: valid
   * until the next call of this entry, until a close, logout or terminate of any
   * session wipes it, or until the extension's stop frees it. */
  const char* (*SessionAccessToken)(qmoFBSession* session);

  /* -- Web dialogs -- */
  /* A dialog by name ("feed", "apprequests", ...) bound to the session's login as it is
   * now: none before its first login or after a close, logout or failure (the dialog is
   * still made and shown, and its outcome comes as usual); a later login, logout or
   * terminate of the session does not change it. */
  qmoFBDialog* (*DialogWithAction)(qmoFBSession* session, const char* action);
  qmoResult (*DialogDelete)(qmoFBDialog* dialog);
  /* Sets a parameter (a later value replaces an earlier one); 0. */
  qmoResult (*DialogAddParamString)(qmoFBDialog* dialog, const char* key, const char* value);
  /* The same with the number's decimal text. */
  qmoResult (*DialogAddParamNumber)(qmoFBDialog* dialog, const char* key, int64_t value);
  /* Shows the dialog; 0. The outcome at fn (QMO_FB_EVENT_DIALOG): 0 completed without an
   * error; 1 not completed, or completed with an error (DialogComplete then answers 1). */
  qmoResult (*DialogShow)(qmoFBDialog* dialog, qmoFBCallback fn, void* userData);
  /* 1 when the last result carried an error. */
  uint8_t (*DialogError)(qmoFBDialog* dialog);
  uint32_t (*DialogErrorCode)(qmoFBDialog* dialog);
  const char* (*DialogErrorString)(qmoFBDialog* dialog);
  /* 1 when the last result said the dialog completed. */
  uint8_t (*DialogComplete)(qmoFBDialog* dialog);
  /* The whole result URL of the last result (completed or not), or NULL. */
  const char* (*DialogDidNotCompleteWithUrl)(qmoFBDialog* dialog);

  /* -- Graph requests -- */
  /* Not offered here: NULL (no error code for valid arguments). */
  qmoFBRequest* (*RequestWithMethodName)(qmoFBSession* session, const char* method, const char* httpMethod);
  /* A request of a Graph path ("me/friends") with an HTTP method ("GET", "POST"; NULL
   * sets none, which leaves the social client's own default), bound to the session's
   * login as DialogWithAction is. */
  qmoFBRequest* (*RequestWithGraphPath)(qmoFBSession* session, const char* path, const char* httpMethod);
  qmoResult (*RequestDelete)(qmoFBRequest* request);
  qmoResult (*RequestAddParamString)(qmoFBRequest* request, const char* key, const char* value);
  qmoResult (*RequestAddParamNumber)(qmoFBRequest* request, const char* key, int64_t value);
  /* Sends the request; 0. The outcome at fn (QMO_FB_EVENT_REQUEST): 0 for a result, 1
   * for an error (also one that comes with a result); an answer that carries neither
   * reaches fn never. An answer that is no JSON, nests lists and tables more than 128
   * deep, or whose items other than texts and numbers (lists, tables, true, false,
   * null) would together be described in more than 16 MiB is a failure with error
   * code 1. */
  qmoResult (*RequestSend)(qmoFBRequest* request, qmoFBCallback fn, void* userData);
  uint8_t (*RequestError)(qmoFBRequest* request);
  uint32_t (*RequestErrorCode)(qmoFBRequest* request);
  const char* (*RequestErrorString)(qmoFBRequest* request);
  /* 1 when the last result was stored without an error; 0 again from the next send. */
  uint8_t (*RequestComplete)(qmoFBRequest* request);
  /* A qmoFBResponseType: 0 before any result; QMO_ERR_PARAM and 4 for a request that is
   * not live. */
  int32_t (*RequestResponseType)(qmoFBRequest* request);
  /* A list or table result as compact JSON, or NULL. */
  const char* (*RequestResponseRaw)(qmoFBRequest* request);
  const char* (*RequestResponseAsString)(qmoFBRequest* request);
  int64_t (*RequestResponseAsNumber)(qmoFBRequest* request);
  int32_t (*RequestResponseArrayCount)(qmoFBRequest* request);
  /* An item's text, or NULL for an index outside the list (no error code). */
  const char* (*RequestResponseArrayItemAsString)(qmoFBRequest* request, int32_t index);
  uint8_t (*RequestResponseDictionaryContainsItem)(qmoFBRequest* request, const char* key);
  const char* (*RequestResponseDictionaryItemAsString)(qmoFBRequest* request, const char* key);

  /* -- The share sheet -- */
  /* 1 when the device can share to Facebook. */
  uint8_t (*ShareSheetIsAvailable)(void);
  /* A share sheet, or NULL (no error code) when sharing is not available. */
  qmoFBSLComposeViewController* (*ShareSheetCreate)(void);
  qmoResult (*ShareSheetDelete)(qmoFBSLComposeViewController* sheet);
  /* 0 when the sheet takes the text; 1 when it refuses it: a text that is not UTF-8,
   * or a sheet already shown. */
  qmoResult (*ShareSheetSetInitialText)(qmoFBSLComposeViewController* sheet, const char* text);
  /* 0 when the sheet takes the URL, 1 when not (a text that is no URL, or a sheet
   * already shown). */
  qmoResult (*ShareSheetAddURL)(qmoFBSLComposeViewController* sheet, const char* url);
  qmoResult (*ShareSheetRemoveAllURLs)(qmoFBSLComposeViewController* sheet);
  /* A picture of width x height pixels, 4 bytes each in the order R, G, B, A (alpha
   * premultiplied); 0 taken, 1 refused. QMO_ERR_PARAM and 1 for no pixels and for a
   * picture of no bytes or of more than QMO_FB_MAX_IMAGE_BYTES. */
  qmoResult (*ShareSheetAddImageWithData)(qmoFBSLComposeViewController* sheet, const void* pixels, uint32_t width,
                                          uint32_t height);
  /* A picture of the bundle by name ("images/share.png"; '\' is taken as '/'); 1 when
   * there is none, or the sheet was already shown. */
  qmoResult (*ShareSheetAddImageWithFilePath)(qmoFBSLComposeViewController* sheet, const char* path);
  qmoResult (*ShareSheetRemoveAllImages)(qmoFBSLComposeViewController* sheet);
  /* Shows the sheet; 0. The outcome at fn (QMO_FB_EVENT_SHARE): 0 posted, 1 cancelled.
   * With no root view controller to show it from: QMO_ERR_PARAM and 1, nothing shown and
   * no outcome. */
  qmoResult (*ShareSheetShow)(qmoFBSLComposeViewController* sheet, qmoFBCallback fn, void* userData);

  /* -- More entries: sessions, a request by URL, a dialog's query -- */
  /* Not offered here: 1, no error code, whatever is passed (these two entries). */
  qmoResult (*ShareSession)(uint8_t share);
  qmoResult (*SessionUseActiveSession)(qmoFBSession* session);
  /* 1 while the session's login is the active one: from its SessionLogin (opening too)
   * until it closes or fails or another session's SessionLogin; 0 (no error code) for a
   * session that is not live. */
  uint8_t (*SessionIsActive)(qmoFBSession* session);
  /* As Terminate; 1 (no error code) for a session that is not live. */
  qmoResult (*TerminateActive)(qmoFBSession* session);
  /* A request of a full Graph URL: scheme https and host graph.facebook.com (in any
   * case), then a path, which may be empty ("https://graph.facebook.com/me"); sent and
   * read as RequestWithGraphPath. Any other URL (another
   * scheme or host, a port or a user name written with the host) gives NULL with
   * QMO_ERR_PARAM. */
  qmoFBRequest* (*RequestWithURL)(qmoFBSession* session, const char* url, const char* httpMethod);
  /* The granted permission names, NULL-terminated (at most QMO_FB_MAX_PERMISSIONS); the
   * same array on every call, rewritten by the next. */
  const char* const* (*SessionGetPermissions)(qmoFBSession* session);
  /* key NULL: the query text of the last result URL (completed or not), or NULL; else
   * the percent-decoded value of that name (the last one when it repeats), or NULL when
   * the query holds no "name=value" of it (a part with no '=' or two counts for none) or
   * the value does not decode. */
  const char* (*DialogDidCompleteWithUrl)(qmoFBDialog* dialog, const char* key);
} qmoFacebookFns;
QMO_STATIC_ASSERT(sizeof(qmoFacebookFns) == 56 * 8, "qmoFacebookFns: 56 slots");

#ifdef __cplusplus
}
#endif

#endif
