// The web view's UI half: the backends over the stand-in's web engine. Every entry runs
// on the UI thread, except start and stop.
#pragma once

#include <cstdint>

#include "extensions/webview/webview.h"

extern "C" {
// Each answers as the table slot it serves; the arguments are the slot's words.
uint64_t qmoWebViewCreate_platform(uint64_t transparent) noexcept;
// `text` has passed the caller's checks: a drive path that stays inside its drive, or
// text that is no URL or of a scheme that may be loaded.
uint64_t qmoWebViewNavigate_platform(uint64_t handle, uint64_t text) noexcept;
uint64_t qmoWebViewNavigateCmd_platform(uint64_t handle, uint64_t command) noexcept;
uint64_t qmoWebViewDestroy_platform(uint64_t handle) noexcept;
uint64_t qmoWebViewHide_platform(uint64_t handle) noexcept;
uint64_t qmoWebViewShow_platform(uint64_t handle, uint64_t x, uint64_t y, uint64_t w, uint64_t h, uint64_t flags) noexcept;
uint64_t qmoWebViewResize_platform(uint64_t handle, uint64_t x, uint64_t y, uint64_t w, uint64_t h) noexcept;
uint64_t qmoWebViewClearCache_platform(uint64_t handle) noexcept;
uint64_t qmoWebViewSendJavaScript_platform(uint64_t handle, uint64_t script) noexcept;
uint64_t qmoWebViewGetInt_platform(uint64_t handle, uint64_t property) noexcept;
uint64_t qmoWebViewGetString_platform(uint64_t handle, uint64_t property) noexcept;
uint64_t qmoWebViewSetString_platform(uint64_t handle, uint64_t property, uint64_t text) noexcept;
// Start (the live set emptied, the configured URL cache installed) and stop (every live
// view destroyed on the UI loop).
qmoResult qmoWebViewInit_platform() noexcept;
void qmoWebViewTerminate_platform() noexcept;
}
