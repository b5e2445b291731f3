/* The tables of the four extensions this sample uses, in slot order, with the records
 * and callback ids it needs. The SDK's extension headers give the same tables; until
 * they are there this header stands in for them. */
#ifndef QUILLON_SAMPLE_EXT_TABLES_H
#define QUILLON_SAMPLE_EXT_TABLES_H

#include <quillon/quillon.h>

/* ---- "qmoDialog": alert boxes ------------------------------------------------------ */

#define SAMPLE_DIALOG_EXT_NAME "qmoDialog"
#define SAMPLE_DIALOG_CALLBACK_BUTTON 0 /* a SampleDialogButton: which button was pressed */

typedef struct SampleDialogAlertInfo {
  const char* message;
  const char* title;
  const char* button0; /* needed */
  const char* button1; /* NULL: none */
  const char* button2; /* NULL: none */
  int32_t id;          /* handed back with the button */
} SampleDialogAlertInfo;
QMO_STATIC_ASSERT(sizeof(SampleDialogAlertInfo) == 48 && offsetof(SampleDialogAlertInfo, id) == 40,
                  "SampleDialogAlertInfo layout");

typedef struct SampleDialogButton {
  int32_t id;
  int32_t button; /* 0, 1 or 2, in the order given */
} SampleDialogButton;

typedef struct SampleDialogFns {
  const char* (*GetErrorString)(void);
  int32_t (*GetError)(void);
  qmoResult (*Register)(int32_t callbackId, qmoCallback fn, void* userData);
  qmoResult (*UnRegister)(int32_t callbackId, qmoCallback fn);
  qmoResult (*AlertBox)(const SampleDialogAlertInfo* info); /* shows it and returns; the button comes as an event */
  int32_t (*IsOpen)(void);
  qmoResult (*Close)(int32_t id);
} SampleDialogFns;
QMO_STATIC_ASSERT(sizeof(SampleDialogFns) == 7 * 8, "SampleDialogFns: 7 slots");

/* ---- "qmoWebView": web pages and their script bridge ------------------------------- */

#define SAMPLE_WEBVIEW_EXT_NAME "qmoWebView"
#define SAMPLE_WEBVIEW_CALLBACK_LOADED 1  /* data: the URL of the page */
#define SAMPLE_WEBVIEW_CALLBACK_FAILED 2  /* data: the URL, or a reason */
#define SAMPLE_WEBVIEW_CALLBACK_MESSAGE 4 /* data: the text the page sent through the bridge */

typedef struct SampleWebViewFns {
  const char* (*GetErrorString)(void);
  int32_t (*GetError)(void);
  void* (*Create)(uint8_t transparentBackground); /* hidden until shown */
  qmoResult (*Navigate)(void* view, const char* url);
  qmoResult (*NavigateCmd)(void* view, int32_t command);
  qmoResult (*CreateModal)(const char* url);
  qmoResult (*Destroy)(void* view);
  qmoResult (*Register)(int32_t callbackId, qmoCallback fn, void* userData, void* view);
  qmoResult (*UnRegister)(int32_t callbackId, qmoCallback fn, void* view);
  qmoResult (*Hide)(void* view);
  qmoResult (*Show)(void* view, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags);
  qmoResult (*ClearCache)(void* view);
  qmoResult (*SendJavaScript)(void* view, const char* script);
} SampleWebViewFns; /* slots 13-26 (sizes, strings, developer tools, input) are not used here */

/* ---- "qmoIOSGameCenter": sign-in and scores ---------------------------------------- */

#define SAMPLE_GAMECENTER_EXT_NAME "qmoIOSGameCenter"
#define SAMPLE_GAMECENTER_AUTHENTICATED 0 /* GetInt: whether the player is signed in */
#define SAMPLE_GAMECENTER_PLAYER_ALIAS 2  /* GetString: the player's alias */
#define SAMPLE_GAMECENTER_SLOTS 48

typedef struct SampleGameCenterFns {
  const char* (*GetErrorString)(void);
  int32_t (*GetError)(void);
  int32_t (*GetInt)(int32_t property);
  const char* (*GetString)(int32_t property);
  /* fn gets a pointer to a 32-bit code: 0 signed in. keep 0: one answer only. */
  qmoResult (*Authenticate)(qmoCallback fn, void* userData, uint8_t keep);
  void* slots5to34[30];
  /* fn gets a pointer to a 32-bit code: 0 the score was taken. */
  qmoResult (*ReportScore)(int64_t score, const char* category, qmoCallback fn);
  void* slots36to47[12];
} SampleGameCenterFns;
QMO_STATIC_ASSERT(sizeof(SampleGameCenterFns) == SAMPLE_GAMECENTER_SLOTS * 8, "SampleGameCenterFns: 48 slots");

/* ---- "qmoCamera": live frames ------------------------------------------------------- */

#define SAMPLE_CAMERA_EXT_NAME "qmoCamera"
#define SAMPLE_CAMERA_CALLBACK_STOPPED 0
#define SAMPLE_CAMERA_CALLBACK_FRAME 1 /* a SampleCameraFrame, valid during the callback */
#define SAMPLE_CAMERA_BGRA 4099        /* 32-bit pixels, blue first in memory */

typedef struct SampleCameraFrame {
  void* pixels;
  int32_t width, height, pitch, pixelType, rotation;
} SampleCameraFrame;
QMO_STATIC_ASSERT(sizeof(SampleCameraFrame) == 32, "SampleCameraFrame layout");

typedef struct SampleCameraFns {
  qmoResult (*Register)(int32_t callbackId, qmoCallback fn, void* userData);
  qmoResult (*UnRegister)(int32_t callbackId, qmoCallback fn);
  const char* (*GetErrorString)(void);
  int32_t (*GetError)(void);
  int32_t (*GetInt)(int32_t property);
  qmoResult (*SetInt)(int32_t property, int32_t value);
  int32_t (*IsFormatSupported)(int32_t pixelType);
  qmoResult (*Start)(int32_t sizeHint, int32_t pixelType, int32_t qualityHint);
  qmoResult (*Stop)(void);
} SampleCameraFns; /* slot 9 (take a picture) is not used here */

#endif
