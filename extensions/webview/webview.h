// The web view extension "qmoWebView": web pages shown over the program's screen,
// loaded from the web or from the bundle ("rom://") and Documents ("ram://"), scripted,
// and talking back through the "qmobridge" script bridge. Page events reach the program
// through per-view registrations on its thread.
#pragma once

#include <cstdint>

#include "core/types/types.h"

// A web view as the program holds it: opaque.
struct qmoWebViewObject;
using qmoWebView = qmoWebViewObject*;

enum : int32_t {
  QMO_WEBVIEW_WIDTH = 1,
  QMO_WEBVIEW_HEIGHT = 2,
  QMO_WEBVIEW_X = 3,
  QMO_WEBVIEW_Y = 4,
  QMO_WEBVIEW_TITLE = 14,
  QMO_WEBVIEW_URL = 15,
  QMO_WEBVIEW_USER_AGENT = 16,
};

enum : int32_t { QMO_WEBVIEW_BACK = 0, QMO_WEBVIEW_FORWARD = 1, QMO_WEBVIEW_RELOAD = 2, QMO_WEBVIEW_STOP = 3 };

// Callback ids: a load started, finished or failed, a "qmo" link, a bridge message.
enum : int32_t {
  QMO_WEBVIEW_EVENT_STARTED = 0,
  QMO_WEBVIEW_EVENT_FINISHED = 1,
  QMO_WEBVIEW_EVENT_FAILED = 2,
  QMO_WEBVIEW_EVENT_LINK = 3,
  QMO_WEBVIEW_EVENT_MESSAGE = 4,
};
inline constexpr int32_t QMO_WEBVIEW_CALLBACK_IDS = 8;
inline constexpr int32_t QMO_WEBVIEW_SLOTS = 27;

extern "C" {
void qmoWebViewRegisterExt() noexcept;
uint32_t qmoWebViewHash() noexcept;
}
