/* The web view extension "qmoWebView": web pages shown over the program's screen,
 * loaded from the web, the bundle ("rom://") or Documents ("ram://"), scripted, and
 * talking back through the script bridge "qmobridge".
 *
 *   qmoWebViewFns web;
 *   qmoExtGet(QMO_WEBVIEW_EXT_NAME, &web, sizeof web);
 *   web.Register(QMO_WEBVIEW_EVENT_MESSAGE, onMessage, 0, 0);   every view's messages
 *   qmoWebView view = web.Create(0);
 *   web.Show(view, 0, 0, 0, 0, 0);                              the whole screen
 *   web.Navigate(view, "rom://page.html");
 *
 * A page sends messages by loading "qmobridge://<message>", the message percent-escaped
 * (a view without WebKit; "qmobridge://queued" instead has the page's queue read from
 * its qmo.fetchqueued()), or, with WebKit, by posting a queue of items
 * "!<length>!<message>" (the length in UTF-16 units, as a script counts it) to the
 * handler "qmobridge". Only the main frame is heard, and only of a page of the bundle, of
 * Documents, of an origin the program navigated that view to (an http one over https
 * too), or of one listed in [WEBVIEW] IOSWebViewBridgeOrigins. Every entry but GetErrorString, GetError, Register
 * and UnRegister (on the calling thread) and CreateModal (below) runs on the UI thread
 * while the caller waits (a thread the runtime did not start runs it itself, with no
 * wait); page events reach the registering thread inside a yield of
 * it (ext.h). Errors: GetError, which also gives the callback service's codes for
 * Register and UnRegister. A headless run renders no page: see
 * docs/programs/extensions.md.
 *
 * A view is made with WebKit when, at its Create, [WEBVIEW] IOSWebViewType is not 0 and
 * the system offers WebKit (iOS 8 and later; on iOS 8 only with IOSWebViewIOS8AllowWK
 * not 0 too); else, as by default, without WebKit. */
#ifndef QUILLON_WEBVIEW_H
#define QUILLON_WEBVIEW_H

#include "quillon/keyboard_numbers.h"
#include "quillon/pointer.h"
#include "quillon/webview_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- "qmoWebView": 27 entries. A handle that is not a live view (a destroyed one that
 * no later Create has answered again, one made before the extension last stopped, or
 * one this extension never made) gets the entry's failure value (1, -1 or NULL; 0 from
 * IsDevToolsShown) without an error code, but Navigate, NavigateCmd, Show, Resize and
 * SendJavaScript look at their other arguments first: one they refuse records its code
 * (below) whatever the view. So does NULL, but with QMO_ERR_PARAM from the entries
 * whose comments say so; for Register and UnRegister NULL stands for every view.
 * ClearCache (but for NULL), Register and UnRegister do not look at the handle: they
 * answer as for a live view. */
typedef struct qmoWebViewFns {
  /* Always NULL. */
  const char* (*GetErrorString)(void);
  /* The last error code, then cleared. */
  int32_t (*GetError)(void);
  /* A new view, not on the screen until Show; transparentBackground non-zero shows the
   * program's screen through the page's clear areas. Never fails. UI thread. */
  qmoWebView (*Create)(uint8_t transparentBackground);
  /* Loads url: "rom://<path>" a file of the bundle, "ram://<path>" one of Documents (both
   * prefixes in lower case), text of the schemes http, https and about (in any case) as it
   * stands, and text without a scheme as "http://<text>". QMO_ERR_PARAM and 1, before
   * anything loads, for a null view or url; for a "rom://" or "ram://" path whose ".."
   * climbs above its drive ('/' and '\' both separate the parts); and for text of any
   * other scheme, the scheme being what stands before the first ':' when it is a letter
   * followed by letters, digits, '+', '-' or '.': "javascript:", "file:", "qmo:",
   * "qmobridge:", "data:", "ROM://", and "localhost:8080" too (write "http://" before a
   * host with a port). Else 0: a load failure, and text that gives no URL, arrive as
   * QMO_WEBVIEW_EVENT_FAILED; a "rom://" or "ram://" file that is missing, no regular
   * file (a folder, a pipe, a device, which is not waited on) or cannot be read fails so. A view without
   * WebKit, destroyed while its blank page still loads, refuses the load silently and
   * answers 0; a view no longer live answers 1.
   * Ends on the UI thread. */
  qmoResult (*Navigate)(qmoWebView view, const char* url);
  /* A qmoWebViewNavigationCommand. With WebKit: 0 when done, 1 when there was nothing to
   * do (no page to go back or forward to, none to reload); stop answers 0. Without WebKit:
   * 0, also with nothing to do. Either way every command answers 1 once the view is
   * destroyed. QMO_ERR_PARAM and 1 for a null view, QMO_ERR_UNSUPPORTED and 1 for a
   * command outside 0-3. UI thread. */
  qmoResult (*NavigateCmd)(qmoWebView view, int32_t command);
  /* Shows url (mapped as Navigate) inset 20 pixels from the screen's edges, or over the
   * whole screen when that is 40 pixels wide or high or less, and returns 0 after a press
   * outside the rectangle 20 pixels in from the screen's edges (a press on its edge
   * counts as inside; on a screen under 40 pixels every press counts as outside), or once
   * the program is asked to quit or the application is terminated while active (at once
   * when it already was); meanwhile the caller sleeps and its callbacks do not run,
   * except when the application is suspended during the wait: the caller then takes the
   * suspend as a yield would (the pause and unpause events, and what is queued for it),
   * and the view stays up. An application terminated while it is not active ends the
   * caller inside the call, which then never returns. QMO_ERR_PARAM and 1, showing
   * nothing, for a null url and for every url Navigate refuses with QMO_ERR_PARAM. */
  qmoResult (*CreateModal)(const char* url);
  /* Destroys the view; do not use the handle after it: a later Create may answer the
   * same handle for a new view. QMO_ERR_PARAM and 1 for NULL. UI thread. */
  qmoResult (*Destroy)(qmoWebView view);
  /* Registers fn for a qmoWebViewEventId of one view, called as a qmoInstanceCallback
   * (view, text, userData) (cast it to qmoCallback), or with view NULL for every view's
   * events, called as (text, userData). Not one-shot; stays after Destroy. Errors of the
   * callback service: QMO_ERR_PARAM (id 8 or more, null fn), QMO_ERR_ALREADY_REGISTERED
   * (fn this thread registered for that id and view already; another thread's is its own). */
  qmoResult (*Register)(int32_t callbackId, qmoCallback fn, void* userData, qmoWebView view);
  /* Removes this thread's registration of fn for that id and view (fn NULL: of every
   * function); with view NULL, this thread's for that id of every view (another
   * thread's stay). QMO_ERR_PARAM and 1 for an id of 8 or more; QMO_ERR_NOT_FOUND and 1
   * when none matches. Id -1 removes every registration this
   * thread made for the view (NULL: for any view), whatever fn names, and answers 0 even
   * when there was none. */
  qmoResult (*UnRegister)(int32_t callbackId, qmoCallback fn, qmoWebView view);
  /* Hides the view; it keeps its place, Show brings it back. QMO_ERR_PARAM and 1 for
   * NULL. UI thread. */
  qmoResult (*Hide)(qmoWebView view);
  /* Places the view at (x, y) with size (width, height) in pixels, on top of the screen;
   * width or height 0 fills the whole screen. QMO_ERR_PARAM and 1 for a null view or a
   * negative number (the view does not move). flags: 0. UI thread. */
  qmoResult (*Show)(qmoWebView view, int32_t x, int32_t y, int32_t width, int32_t height, qmoWebViewFlags flags);
  /* Empties the shared URL cache (of every view) and answers 0, whatever view is given;
   * QMO_ERR_PARAM and 1 for NULL. UI thread. */
  qmoResult (*ClearCache)(qmoWebView view);
  /* Runs script in the page. QMO_ERR_PARAM and 1 for a null view or script; 1 for a view
   * no longer live. Without WebKit, evaluated at once: 0 when the script answered a text
   * (the empty text too), 1 when it answered none (also before the view has shown a
   * page), and the same in a view destroyed while its blank page still loads. With
   * WebKit, evaluated later and its result not read: 0. UI thread. */
  qmoResult (*SendJavaScript)(qmoWebView view, const char* script);
  /* Moves and sizes the view as Show places it, and refuses what Show refuses, but 0
   * sizes are taken as they are, and the view is not shown: a hidden view stays hidden
   * at its new place. UI thread. */
  qmoResult (*Resize)(qmoWebView view, int32_t x, int32_t y, int32_t width, int32_t height);
  /* QMO_WEBVIEW_WIDTH, _HEIGHT, _X or _Y in pixels; -1 for another property. UI thread. */
  int32_t (*GetHandleProperty)(qmoWebView view, int32_t property);
  /* Always -1: nothing is settable. */
  int32_t (*SetHandleProperty)(qmoWebView view, int32_t property, int32_t value);
  /* As GetHandleProperty. */
  int32_t (*GetInt)(qmoWebView view, int32_t property);
  /* Always 1. */
  qmoResult (*SetInt)(qmoWebView view, int32_t property, int32_t value);
  /* QMO_WEBVIEW_TITLE, _URL or _USER_AGENT as UTF-8 (the user agent NULL while the view
   * has none of its own), valid until the calling thread's next call of the extension
   * or the end of that thread;
   * QMO_ERR_UNSUPPORTED and NULL for another property. A view without WebKit answers
   * NULL for every property, with no code. UI thread. */
  const char* (*GetString)(const qmoWebViewObject* view, int32_t property);
  /* QMO_WEBVIEW_USER_AGENT: the user agent of this view and of every WebKit view made
   * later; 0. A WebKit view given a text and another property: QMO_ERR_UNSUPPORTED and
   * 1. Without WebKit or for a null text: 1 with no code, whatever the property. UI
   * thread. */
  qmoResult (*SetString)(const qmoWebViewObject* view, int32_t property, const char* text);
  /* Development tools and input forwarding are not offered here: 1 (IsDevToolsShown 0),
   * no error code. */
  qmoResult (*DevToolsShow)(const qmoWebViewObject* view);
  qmoResult (*DevToolsClose)(const qmoWebViewObject* view);
  uint8_t (*IsDevToolsShown)(const qmoWebViewObject* view);
  qmoResult (*NotifyKeyEvent)(const qmoWebViewObject* view, qmoKeyboardEvent* event, int32_t unused);
  qmoResult (*NotifyCharEvent)(const qmoWebViewObject* view, int32_t unused1, int32_t unused2);
  qmoResult (*NotifyMouseClickEvent)(const qmoWebViewObject* view, qmoPointerEvent* event, int32_t unused);
  qmoResult (*NotifyMouseMoveEvent)(const qmoWebViewObject* view, qmoPointerMotionEvent* event, int32_t unused);
} qmoWebViewFns;
QMO_STATIC_ASSERT(sizeof(qmoWebViewFns) == 27 * 8, "qmoWebViewFns: 27 slots");

#ifdef __cplusplus
}
#endif

#endif
