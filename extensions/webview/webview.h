// The web view extension "qmoWebView": web pages shown over the program's screen,
// loaded from the web or from the bundle ("rom://") and Documents ("ram://"), scripted,
// and talking back through the "qmobridge" script bridge. Page events reach the program
// through per-view registrations on its thread.
#pragma once

#include <cstdint>

#include "base/types/types.h"
#include "quillon/webview_numbers.h"

// The handle, properties, navigation commands and callback ids are the SDK's.
inline constexpr int32_t QMO_WEBVIEW_CALLBACK_IDS = 8;
inline constexpr int32_t QMO_WEBVIEW_SLOTS = 27;

extern "C" {
void qmoWebViewRegisterExt() noexcept;
uint32_t qmoWebViewHash() noexcept;
}
