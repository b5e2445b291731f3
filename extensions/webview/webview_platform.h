// The web view's UI half: the backends over the stand-in's web engine. Every entry runs
// on the UI thread, except start and stop.
#pragma once

#include <cstdint>

#include "extensions/webview/webview.h"

extern "C" {
// Each answers as the table slot it serves; the arguments are the slot's words.
qmoWebView qmoWebViewCreate_platform(uint8_t transparent) noexcept;
qmoResult qmoWebViewNavigate_platform(qmoWebView view, const char* url) noexcept;
qmoResult qmoWebViewNavigateCmd_platform(qmoWebView view, int32_t command) noexcept;
qmoResult qmoWebViewDestroy_platform(qmoWebView view) noexcept;
qmoResult qmoWebViewHide_platform(qmoWebView view) noexcept;
qmoResult qmoWebViewShow_platform(qmoWebView view, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags) noexcept;
qmoResult qmoWebViewResize_platform(qmoWebView view, int32_t x, int32_t y, int32_t w, int32_t h) noexcept;
qmoResult qmoWebViewClearCache_platform(qmoWebView view) noexcept;
qmoResult qmoWebViewSendJavaScript_platform(qmoWebView view, const char* script) noexcept;
int32_t qmoWebViewGetInt_platform(qmoWebView view, int32_t property) noexcept;
const char* qmoWebViewGetString_platform(const qmoWebViewObject* view, int32_t property) noexcept;
qmoResult qmoWebViewSetString_platform(const qmoWebViewObject* view, int32_t property, const char* text) noexcept;
qmoResult qmoWebViewInit_platform() noexcept;
void qmoWebViewTerminate_platform() noexcept;
}
