// The web view extension's table, its registration, the argument checks that run on the
// calling thread, and the modal view's wait for a press outside it.
#include "extensions/webview/webview.h"

#include <algorithm>
#include <string>

#include "core/device/device.h"
#include "core/ny/ny.h"
#include "display/surface/surface.h"
#include "extensions/kit/kit.h"
#include "extensions/webview/webview_internal.h"
#include "extensions/webview/webview_platform.h"
#include "input/keyboard/keyboard.h"
#include "input/pointer/pointer.h"

namespace {

namespace kit = quillon::extkit;
namespace wv = quillon::webview;

template <class R>
R refuse(R r) noexcept {
  return kit::fail(qmoWebViewHash(), QMO_ERR_PARAM, r);
}
template <class F>
void* fn(F* f) noexcept {
  return reinterpret_cast<void*>(f);
}
uint64_t w(const void* p) noexcept { return reinterpret_cast<uint64_t>(p); }
uint64_t w(int32_t v) noexcept { return uint64_t(int64_t(v)); }

const char* GetErrorString() noexcept { return nullptr; }
int32_t GetError() noexcept { return qmoEdkErrorGet(qmoWebViewHash()); }

qmoWebView Create_wrap(uint8_t transparent) noexcept {
  return reinterpret_cast<qmoWebView>(kit::onUIThread(fn(&qmoWebViewCreate_platform), uint64_t(transparent != 0)));
}

// A text is refused here, before the UI thread sees it: a drive path that leaves its
// drive, or a URL of a scheme the view does not load.
bool acceptable(const char* url) noexcept { return wv::classifyNavigation(url, nullptr) != wv::Target::Refused; }

qmoResult Navigate(qmoWebView view, const char* url) noexcept {
  if (view == nullptr || url == nullptr || !acceptable(url)) return refuse(QMO_FAILURE);
  return qmoResult(kit::onUIThread(fn(&qmoWebViewNavigate_platform), w(view), w(url)));
}

qmoResult NavigateCmd_wrap(qmoWebView view, int32_t command) noexcept {
  return qmoResult(kit::onUIThread(fn(&qmoWebViewNavigateCmd_platform), w(view), w(command)));
}

qmoResult Destroy_wrap(qmoWebView view) noexcept {
  return qmoResult(kit::onUIThread(fn(&qmoWebViewDestroy_platform), w(view)));
}

qmoResult Hide_wrap(qmoWebView view) noexcept {
  return qmoResult(kit::onUIThread(fn(&qmoWebViewHide_platform), w(view)));
}

qmoResult Show_wrap(qmoWebView view, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags) noexcept {
  return qmoResult(kit::onUIThread(fn(&qmoWebViewShow_platform), w(view), w(x), w(y), w(width), w(height),
                                   uint64_t(flags)));
}

// The modal view: shown inset from the surface's edges until a press outside it, or
// until the program is asked to quit. The calling thread only sleeps meanwhile.
qmoResult CreateModal(const char* url) noexcept {
  if (url == nullptr || !acceptable(url)) return refuse(QMO_FAILURE);
  const int32_t width = qmoSurfaceGetInt(0), height = qmoSurfaceGetInt(1);
  const uint64_t view = kit::onUIThread(fn(&qmoWebViewCreate_platform), uint64_t(0));
  kit::onUIThread(fn(&qmoWebViewNavigate_platform), view, w(url));
  // A surface too small for the inset shows the page over the whole top view (size 0),
  // where any press closes it.
  kit::onUIThread(fn(&qmoWebViewShow_platform), view, w(20), w(20), w(std::max(width - 40, 0)),
                  w(std::max(height - 40, 0)), uint64_t(0));
  while (qmoDeviceCheckQuitRequest() == 0) {
    qmoPointerUpdate();
    if (qmoEdkThreadSleep(100) != 0) break;  // not an application thread: nothing to wait with
    if ((qmoPointerGetState(0) & 2) != 0 && wv::modalPressCloses(width, height, qmoPointerGetX(), qmoPointerGetY()))
      break;
  }
  kit::onUIThread(fn(&qmoWebViewHide_platform), view);
  kit::onUIThread(fn(&qmoWebViewDestroy_platform), view);
  return QMO_SUCCESS;
}

qmoResult Register(int32_t callbackId, qmoCallback callback, void* userData, qmoWebView view) noexcept {
  return qmoEdkCallbacksRegisterSpecific(qmoWebViewHash(), QMO_WEBVIEW_CALLBACK_IDS, callbackId, callback, userData, 0,
                                         view);
}

qmoResult UnRegister(int32_t callbackId, qmoCallback callback, qmoWebView view) noexcept {
  return qmoEdkCallbacksUnRegister(qmoWebViewHash(), QMO_WEBVIEW_CALLBACK_IDS, callbackId, callback, view);
}

qmoResult ClearCache_wrap(qmoWebView view) noexcept {
  return qmoResult(kit::onUIThread(fn(&qmoWebViewClearCache_platform), w(view)));
}

qmoResult SendJavaScript_wrap(qmoWebView view, const char* script) noexcept {
  return qmoResult(kit::onUIThread(fn(&qmoWebViewSendJavaScript_platform), w(view), w(script)));
}

qmoResult Resize_wrap(qmoWebView view, int32_t x, int32_t y, int32_t width, int32_t height) noexcept {
  return qmoResult(kit::onUIThread(fn(&qmoWebViewResize_platform), w(view), w(x), w(y), w(width), w(height)));
}

int32_t GetInt_wrap(qmoWebView view, int32_t property) noexcept {
  return int32_t(kit::onUIThread(fn(&qmoWebViewGetInt_platform), w(view), w(property)));
}

// The answer is copied for the calling thread, where it stays readable until that
// thread's next call: another thread's call does not overwrite it.
const char* GetString_wrap(const qmoWebViewObject* view, int32_t property) noexcept {
  thread_local std::string answer;
  const auto* text =
      reinterpret_cast<const char*>(kit::onUIThread(fn(&qmoWebViewGetString_platform), w(view), w(property)));
  if (text == nullptr) return nullptr;
  try {
    answer = text;
  } catch (...) {
    return nullptr;
  }
  return answer.c_str();
}

qmoResult SetString_wrap(const qmoWebViewObject* view, int32_t property, const char* text) noexcept {
  return qmoResult(kit::onUIThread(fn(&qmoWebViewSetString_platform), w(view), w(property), w(text)));
}

// The slots nothing on this platform offers keep their fixed answers, given on the UI
// thread as every wrapped slot is.
uint64_t answerFailure() noexcept { return QMO_FAILURE; }
uint64_t answerMinusOne() noexcept { return uint64_t(int64_t(-1)); }
uint64_t answerZero() noexcept { return 0; }
int32_t SetHandleProperty_wrap(qmoWebView, int32_t, int32_t) noexcept {
  return int32_t(kit::onUIThread(fn(&answerMinusOne)));
}
qmoResult SetInt_wrap(qmoWebView, int32_t, int32_t) noexcept { return qmoResult(kit::onUIThread(fn(&answerFailure))); }
qmoResult DevToolsShow_wrap(const qmoWebViewObject*) noexcept { return qmoResult(kit::onUIThread(fn(&answerFailure))); }
qmoResult DevToolsClose_wrap(const qmoWebViewObject*) noexcept { return qmoResult(kit::onUIThread(fn(&answerFailure))); }
bool IsDevToolsShown_wrap(const qmoWebViewObject*) noexcept { return kit::onUIThread(fn(&answerZero)) != 0; }
qmoResult NotifyKeyEvent_wrap(const qmoWebViewObject*, qmoKeyboardEvent*, int32_t) noexcept {
  return qmoResult(kit::onUIThread(fn(&answerFailure)));
}
qmoResult NotifyCharEvent_wrap(const qmoWebViewObject*, int32_t, int32_t) noexcept {
  return qmoResult(kit::onUIThread(fn(&answerFailure)));
}
qmoResult NotifyMouseClickEvent_wrap(const qmoWebViewObject*, qmoPointerEvent*, int32_t) noexcept {
  return qmoResult(kit::onUIThread(fn(&answerFailure)));
}
qmoResult NotifyMouseMoveEvent_wrap(const qmoWebViewObject*, qmoPointerMotionEvent*, int32_t) noexcept {
  return qmoResult(kit::onUIThread(fn(&answerFailure)));
}

void* const kTable[QMO_WEBVIEW_SLOTS] = {
    fn(&GetErrorString),         fn(&GetError),           fn(&Create_wrap),          fn(&Navigate),
    fn(&NavigateCmd_wrap),       fn(&CreateModal),        fn(&Destroy_wrap),         fn(&Register),
    fn(&UnRegister),             fn(&Hide_wrap),          fn(&Show_wrap),            fn(&ClearCache_wrap),
    fn(&SendJavaScript_wrap),    fn(&Resize_wrap),        fn(&GetInt_wrap),          fn(&SetHandleProperty_wrap),
    fn(&GetInt_wrap),            fn(&SetInt_wrap),        fn(&GetString_wrap),       fn(&SetString_wrap),
    fn(&DevToolsShow_wrap),      fn(&DevToolsClose_wrap), fn(&IsDevToolsShown_wrap), fn(&NotifyKeyEvent_wrap),
    fn(&NotifyCharEvent_wrap),   fn(&NotifyMouseClickEvent_wrap), fn(&NotifyMouseMoveEvent_wrap),
};

qmoResult Init() { return qmoWebViewInit_platform(); }
void Terminate() { qmoWebViewTerminate_platform(); }

}  // namespace

uint32_t qmoWebViewHash() noexcept {
  static const uint32_t hash = qmoNameHash("qmoWebView");
  return hash;
}

void qmoWebViewRegisterExt() noexcept {
  kit::registerTable("qmoWebView", kTable, QMO_WEBVIEW_SLOTS, &Init, &Terminate);
}
