/* The numbers of the web view extension ("qmoWebView"), read by hosted programs
 * (through webview.h) and by the runtime alike. */
#ifndef QUILLON_WEBVIEW_NUMBERS_H
#define QUILLON_WEBVIEW_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_WEBVIEW_EXT_NAME "qmoWebView"
#define QMO_WEBVIEW_EXT_HASH 0xC2FA814Bu

/* A web view as the program holds it: opaque. */
typedef struct qmoWebViewObject qmoWebViewObject;
typedef qmoWebViewObject* qmoWebView;

/* Properties of GetHandleProperty / GetInt (1-4) and GetString / SetString (14-16). */
typedef QMO_ENUM(qmoWebViewHandleProperty, int32_t) {
  QMO_WEBVIEW_WIDTH = 1,        /* pixels */
  QMO_WEBVIEW_HEIGHT = 2,       /* pixels */
  QMO_WEBVIEW_X = 3,            /* the left edge, pixels */
  QMO_WEBVIEW_Y = 4,            /* the top edge, pixels */
  QMO_WEBVIEW_TITLE = 14,       /* text: the page title (WebKit views only) */
  QMO_WEBVIEW_URL = 15,         /* text: the page URL (WebKit views only) */
  QMO_WEBVIEW_USER_AGENT = 16   /* text, get and set: the user agent (WebKit views only) */
} qmoWebViewHandleProperty;

/* Commands of NavigateCmd. */
typedef QMO_ENUM(qmoWebViewNavigationCommand, int32_t) {
  QMO_WEBVIEW_BACK = 0,
  QMO_WEBVIEW_FORWARD = 1,
  QMO_WEBVIEW_RELOAD = 2,
  QMO_WEBVIEW_STOP = 3
} qmoWebViewNavigationCommand;

/* Flags of Show: none has an effect on this platform; pass 0. */
typedef uint32_t qmoWebViewFlags;

/* Callback ids of Register. The data is the delivered copy of a zero-terminated UTF-8
 * text, valid during the call; never NULL (where there is no text, the empty one). */
typedef QMO_ENUM(qmoWebViewEventId, int32_t) {
  QMO_WEBVIEW_EVENT_STARTED = 0,  /* a page load starts: the URL being loaded */
  QMO_WEBVIEW_EVENT_FINISHED = 1, /* a page load finished: the page's URL */
  QMO_WEBVIEW_EVENT_FAILED = 2,   /* a load failed: the URL of the last text Navigate accepted
                                     other than a "rom://" or "ram://" path ("http://" put
                                     before text without a scheme), or "" when there is none
                                     (none after a text that gave no URL): a missing bundle
                                     or Documents page does not give its own path. A text
                                     that gives no URL: "URL is undefined." */
  QMO_WEBVIEW_EVENT_LINK = 3,     /* the page asked for a "qmo:" URL (not loaded): the whole URL */
  QMO_WEBVIEW_EVENT_MESSAGE = 4   /* the page sent a message through the "qmobridge" bridge */
} qmoWebViewEventId;

#ifdef __cplusplus
}
#endif

#endif
