// The web view extension's table, its registration, the argument checks that run on the
// calling thread, and the modal view's wait for a press outside it.
#include "extensions/webview/webview.h"

#include <algorithm>
#include <string>

#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/surface/surface.h"
#include "extensions/kit/kit.h"
#include "extensions/webview/webview_internal.h"
#include "extensions/webview/webview_platform.h"
#include "input/keyboard/keyboard.h"
#include "input/pointer/pointer.h"

namespace {

namespace kit = quillon::extkit;
namespace wv = quillon::webview;

constinit const kit::Name kName(QMO_WEBVIEW_EXT_NAME, QMO_WEBVIEW_EXT_HASH);

// A text is refused here, before the UI thread sees it: a drive path that leaves its
// drive, or a URL of a scheme the view does not load.
bool acceptable(const char* url) noexcept { return wv::classifyNavigation(url, nullptr) != wv::Target::Refused; }

qmoResult Navigate(qmoWebView view, const char* url) noexcept {
  if (view == nullptr || url == nullptr || !acceptable(url))
    return kit::fail(kName.hash(), QMO_ERR_PARAM, qmoResult(QMO_FAILURE));
  return kit::OnUI<&qmoWebViewNavigate_platform>::wrap(view, url);
}

// The modal view: shown inset from the surface's edges until a press outside it, or
// until the program is asked to quit or the application ends. The calling thread only
// sleeps meanwhile: no tick of its own turns the end into a quit request, so the end
// is looked at here too.
qmoResult CreateModal(const char* url) noexcept {
  if (url == nullptr || !acceptable(url)) return kit::fail(kName.hash(), QMO_ERR_PARAM, qmoResult(QMO_FAILURE));
  const int32_t width = qmoSurfaceGetInt(0), height = qmoSurfaceGetInt(1);
  const qmoWebView view = kit::OnUI<&qmoWebViewCreate_platform>::wrap(uint8_t(0));
  kit::OnUI<&qmoWebViewNavigate_platform>::wrap(view, url);
  // A surface too small for the inset shows the page over the whole top view (size 0),
  // where any press closes it.
  kit::OnUI<&qmoWebViewShow_platform>::wrap(view, 20, 20, std::max(width - 40, 0), std::max(height - 40, 0), 0u);
  while (qmoDeviceCheckQuitRequest() == 0 && !qmoDeviceShellTerminating_platform()) {
    qmoPointerUpdate();
    if (qmoEdkThreadSleep(100) != 0) break;  // not an application thread: nothing to wait with
    if ((qmoPointerGetState(0) & 2) != 0 && wv::modalPressCloses(width, height, qmoPointerGetX(), qmoPointerGetY()))
      break;
  }
  kit::OnUI<&qmoWebViewHide_platform>::wrap(view);
  kit::OnUI<&qmoWebViewDestroy_platform>::wrap(view);
  return QMO_SUCCESS;
}

qmoResult Register(int32_t callbackId, qmoCallback callback, void* userData, qmoWebView view) noexcept {
  return qmoEdkCallbacksRegisterSpecific(kName.hash(), QMO_WEBVIEW_CALLBACK_IDS, callbackId, callback, userData, 0,
                                         view);
}

qmoResult UnRegister(int32_t callbackId, qmoCallback callback, qmoWebView view) noexcept {
  return qmoEdkCallbacksUnRegister(kName.hash(), QMO_WEBVIEW_CALLBACK_IDS, callbackId, callback, view);
}

// The answer is copied for the calling thread, where it stays readable until that
// thread's next call: another thread's call does not overwrite it.
const char* GetString(const qmoWebViewObject* view, int32_t property) noexcept {
  thread_local std::string answer;
  const char* text = kit::OnUI<&qmoWebViewGetString_platform>::wrap(view, property);
  if (text == nullptr) return nullptr;
  try {
    answer = text;
  } catch (...) {
    return nullptr;
  }
  return answer.c_str();
}

// The slots nothing on this platform offers keep their fixed answers, given on the UI
// thread as every wrapped slot is.
int32_t SetHandleProperty(qmoWebView, int32_t, int32_t) noexcept { return -1; }
qmoResult SetInt(qmoWebView, int32_t, int32_t) noexcept { return QMO_FAILURE; }
qmoResult DevToolsShow(const qmoWebViewObject*) noexcept { return QMO_FAILURE; }
qmoResult DevToolsClose(const qmoWebViewObject*) noexcept { return QMO_FAILURE; }
bool IsDevToolsShown(const qmoWebViewObject*) noexcept { return false; }
qmoResult NotifyKeyEvent(const qmoWebViewObject*, qmoKeyboardEvent*, int32_t) noexcept { return QMO_FAILURE; }
qmoResult NotifyCharEvent(const qmoWebViewObject*, int32_t, int32_t) noexcept { return QMO_FAILURE; }
qmoResult NotifyMouseClickEvent(const qmoWebViewObject*, qmoPointerEvent*, int32_t) noexcept { return QMO_FAILURE; }
qmoResult NotifyMouseMoveEvent(const qmoWebViewObject*, qmoPointerMotionEvent*, int32_t) noexcept {
  return QMO_FAILURE;
}

void* const kTable[QMO_WEBVIEW_SLOTS] = {
    kit::entry(&kit::getErrorString),
    kit::entry(&kit::getError<kName>),
    kit::onUI<&qmoWebViewCreate_platform>(),
    kit::entry(&Navigate),
    kit::onUI<&qmoWebViewNavigateCmd_platform>(),
    kit::entry(&CreateModal),
    kit::onUI<&qmoWebViewDestroy_platform>(),
    kit::entry(&Register),
    kit::entry(&UnRegister),
    kit::onUI<&qmoWebViewHide_platform>(),
    kit::onUI<&qmoWebViewShow_platform>(),
    kit::onUI<&qmoWebViewClearCache_platform>(),
    kit::onUI<&qmoWebViewSendJavaScript_platform>(),
    kit::onUI<&qmoWebViewResize_platform>(),
    kit::onUI<&qmoWebViewGetInt_platform>(),
    kit::onUI<&SetHandleProperty>(),
    kit::onUI<&qmoWebViewGetInt_platform>(),
    kit::onUI<&SetInt>(),
    kit::entry(&GetString),
    kit::onUI<&qmoWebViewSetString_platform>(),
    kit::onUI<&DevToolsShow>(),
    kit::onUI<&DevToolsClose>(),
    kit::onUI<&IsDevToolsShown>(),
    kit::onUI<&NotifyKeyEvent>(),
    kit::onUI<&NotifyCharEvent>(),
    kit::onUI<&NotifyMouseClickEvent>(),
    kit::onUI<&NotifyMouseMoveEvent>(),
};

}  // namespace

uint32_t qmoWebViewHash() noexcept { return kName.hash(); }

void qmoWebViewRegisterExt() noexcept {
  kit::registerTable(kName, kTable, QMO_WEBVIEW_SLOTS, &qmoWebViewInit_platform,
                     &qmoWebViewTerminate_platform);
}
