// The web view's UI half: a base delegate that maps texts to URLs, places and shows the
// view and raises the page events, and two backends over the web engine's two
// personalities (UIWebView and WKWebView), chosen per view from the configuration and
// the system. The live views are owned by one set; a handle is used only while in it.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/device/device_platform.h"
#include "core/edk/edk.h"
#include "extensions/kit/kit.h"
#include "extensions/webview/webview_internal.h"
#include "extensions/webview/webview_platform.h"
#include "platform/app/app.h"
#include "platform/kit/kit.h"
#include "platform/runloop/runloop.h"
#include "platform/sandbox/sandbox.h"
#include "platform/webengine/webengine.h"

namespace {

namespace pf = quillon::platform;
namespace kit = quillon::extkit;
namespace wv = quillon::webview;

constexpr qmoResult kFailed = QMO_FAILURE;
// One lower-case name serves both backends: the URL scheme that the UIWebView half compares with a
// lower-cased scheme, and the script message handler name in the WKWebView half.
constexpr const char* kBridge = "qmobridge";

// The result code is ignored on purpose: value starts as the fallback, so that is what comes back
// when the read writes nothing.
int32_t setting(const char* key, int32_t fallback) noexcept {
  int32_t value = fallback;
  qmoConfigGetInt("WEBVIEW", key, &value);
  return value;
}
// Three states rather than two: nullopt means the key could not be read, which the WKWebView
// configuration receives as "not set", distinct from an explicit 0.
std::optional<bool> flagSetting(const char* key) noexcept {
  int32_t value = 0;
  if (qmoConfigGetInt("WEBVIEW", key, &value) != QMO_SUCCESS) return std::nullopt;
  return value != 0;
}


// Trailing slashes are cut and a single one is put back, so the match ends at a folder boundary:
// with root "/a/Docs/", "/a/Docs/x.html" is under it while "/a/Docs2/x.html" and "/a/Docs" itself
// are not.
bool isUnder(const std::string& path, std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return !root.empty() && path.starts_with(root + "/");
}

// Whether the configuration lists the origin (IOSWebViewBridgeOrigins: "scheme://host[:port]"
// entries separated by blanks or commas).
bool listedOrigin(const std::string& origin) {
  char list[QMO_CONFIG_STRING_MAX] = {};
  if (origin.empty() || qmoConfigGetString("WEBVIEW", "IOSWebViewBridgeOrigins", list) != QMO_SUCCESS) return false;
  const std::string all = list;
  size_t at = 0;
  while (at < all.size()) {
    // find_first_of gives npos after the last entry; the min turns that into the end of the list,
    // so the last entry is taken too and the loop then stops.
    const size_t end = std::min(all.find_first_of(" ,\t", at), all.size());
    std::string entry = pf::asciiLower(all.substr(at, end - at));
    while (!entry.empty() && entry.back() == '/') entry.pop_back();
    // Two separators in a row, as in "a, b", give an empty entry between them, which is skipped.
    if (!entry.empty() && entry == origin) return true;
    at = end + 1;
  }
  return false;
}

// Queues one event with the view as its instance. The size counts the terminator, so "abc" goes
// out as 4 bytes; a null text goes out as null with size 0.
void raise(const void* view, int32_t id, const std::string* text) noexcept {
  if (text == nullptr) {
    qmoEdkCallbacksEnqueue(qmoWebViewHash(), id, nullptr, 0, const_cast<void*>(view), 0, nullptr, nullptr);
    return;
  }
  qmoEdkCallbacksEnqueue(qmoWebViewHash(), id, const_cast<char*>(text->c_str()), uint32_t(text->size() + 1),
                         const_cast<void*>(view), 0, nullptr, nullptr);
}

// Each message of a queue as event 4; a queue that cannot be read posts nothing.
void postQueue(const void* view, const std::string& queue) {
  const auto messages = wv::readMessageQueue(queue);
  if (!messages) return kit::log("qmoWebView: a bridge queue that cannot be read was dropped");
  for (const std::string& m : *messages) raise(view, QMO_WEBVIEW_EVENT_MESSAGE, &m);
}

// The common half of both backends. Its address is the handle the program holds, and the virtual
// defaults refuse or do nothing, so a backend overrides just what its engine can do.
class qmoWebViewDelegate {
 public:
  // An older view shown again between its destroy and the end of its blank page observes
  // the keyboard anew: its handlers go with it.
  virtual ~qmoWebViewDelegate() { stopObservingKeyboard(); }
  // True while the two keyboard handlers, which capture this object, are registered. It keeps
  // show() from registering them twice and tells stopObservingKeyboard() whether there is anything
  // to remove.
  bool observingKeyboard = false;
  std::optional<std::string> originalURL;
  // Stored at creation and applied to the engine's view by show().
  bool transparentBackground = false;
  // Filled by trustOriginOf() without duplicates and kept for the life of the view, so an earlier
  // site stays trusted after the program navigates elsewhere.
  std::vector<std::string> trustedOrigins;  // origins the program navigated this view to

  virtual bool setStringProperty(int32_t, const char*) { return false; }
  virtual std::optional<std::string> getStringProperty(int32_t) { return std::nullopt; }
  virtual pf::WebEngineView* getWebView() { return nullptr; }
  virtual bool sendJavaScript(const std::string&) { return false; }
  virtual void navigateURL(const std::string&) {}
  // These four report the command as unsupported and return false; both backends override them.
  virtual bool forward() { return unsupported(); }
  virtual bool back() { return unsupported(); }
  virtual bool stop() { return unsupported(); }
  virtual bool reload() { return unsupported(); }
  virtual void destroyInstance() {}
  // A destroyed view loads nothing more and answers no more commands.
  virtual bool destroyed() const { return false; }

  // Text to URL: a text without a scheme is taken as an http address.
  void navigateString(const std::string& text) {
    const bool schemed = !wv::schemeOf(text).empty();
    const std::string url = schemed ? text : "http://" + text;
    if (!pf::parseURL(url)) {
      // Cleared so that the caller, which trusts the origin of originalURL after this returns,
      // finds nothing to trust for a text that is no URL.
      originalURL.reset();
      const std::string undefined = "URL is undefined.";
      return raise(this, QMO_WEBVIEW_EVENT_FAILED, &undefined);
    }
    // Stored before the load starts, so a failure raised from within navigateURL() already reports
    // this address.
    originalURL = url;
    navigateURL(url);
  }

  void resize(int32_t x, int32_t y, int32_t w, int32_t h) {
    pf::WebEngineView* view = getWebView();
    if (view == nullptr) return;
    view->setFrame(points(x, y, w, h));
    const pf::Rect f = view->frame();
    kit::log("resizeAtX: {{%g, %g}, {%g, %g}}", f.origin.x, f.origin.y, f.size.width, f.size.height);
  }

  // Also serves a view that is already on screen: it is taken out, given its new frame and
  // colours, and added to the top view again.
  void show(int32_t x, int32_t y, int32_t w, int32_t h) {
    pf::WebEngineView* view = getWebView();
    quillon::platform::UIView* top = qmoEdkGetUIView();
    if (view == nullptr) return;
    std::shared_ptr<pf::UIView> keep = view->shared_from_this();
    view->removeFromSuperview();
    // A zero width or height asks for the whole top view: show(10, 10, 0, 480) ignores all four
    // numbers and uses its bounds. Without a top view the numbers are used as given.
    const bool fill = (w == 0 || h == 0) && top != nullptr;
    view->setFrame(fill ? top->bounds() : points(x, y, w, h));
    view->setAutoresizingMask(63);
    view->layoutIfNeeded();
    if (!observingKeyboard) {
      pf::NotificationCenter& center = pf::NotificationCenter::defaultCenter();
      center.addObserverNameHandler(this, pf::kKeyboardWillShowNotification, [this](const pf::Notification&) { keyboardMoves(); });
      center.addObserverNameHandler(this, pf::kKeyboardWillHideNotification, [this](const pf::Notification&) { keyboardMoves(); });
      observingKeyboard = true;
    }
    view->setOpaque(!transparentBackground);
    view->setBackgroundColor(transparentBackground ? 0x00000000u : 0xFFFFFFFFu);
    if (top != nullptr) {
      top->addSubview(keep);
      top->setNeedsDisplay();
    }
    // Undoes an earlier hide(), which leaves the view in its parent with its page loaded.
    view->setHidden(false);
  }

  void hide() {
    if (pf::WebEngineView* view = getWebView()) view->setHidden(true);
  }

  // Also runs from the destructor, where an exception would end the program, so one thrown by the
  // removal is swallowed and the flag is cleared regardless.
  void stopObservingKeyboard() noexcept {
    if (!observingKeyboard) return;
    try {
      pf::NotificationCenter::defaultCenter().removeObserver(this);
    } catch (...) {
    }
    observingKeyboard = false;
  }

  // The blank page must be requested before destroyInstance(): the WKWebView half drops its view
  // there, and the UIWebView half waits for this very page to finish before it releases the
  // object.
  void destroy() {
    stopObservingKeyboard();
    navigateString("about:blank");
    destroyInstance();
    // The object still exists here even when destroyInstance() has called release(), because that
    // defers the deletion to a later task of the UI loop.
    originalURL.reset();
  }

  // The view keeps its frame while the keyboard shows; on a phone in landscape the frame
  // is applied again, as the system may have moved it.
  void keyboardMoves() {
    pf::WebEngineView* view = getWebView();
    const int32_t orientation = pf::UIApplication::sharedApplication().statusBarOrientation();
    if (view != nullptr && pf::UIDevice::currentDevice().userInterfaceIdiom() == pf::kIdiomPhone &&
        (orientation == pf::kOrientationLandscapeLeft || orientation == pf::kOrientationLandscapeRight))
      view->setFrame(view->frame());
  }

  // The program navigated this view to the URL: pages of its origin are the program's own.
  // An http origin is trusted over https too, as servers move their pages there.
  void trustOriginOf(const std::string& url) {
    const std::string origin = pf::originOfURL(url);
    if (origin.empty() || origin.ends_with("://")) return;  // no URL, or none with a host
    for (const std::string& o : {origin, origin.starts_with("http://") ? "https://" + origin.substr(7) : origin})
      if (std::find(trustedOrigins.begin(), trustedOrigins.end(), o) == trustedOrigins.end()) trustedOrigins.push_back(o);
  }
  // The bridge and "qmo" links are heard from the main frame only, and only of a page of
  // the bundle or Documents, of an origin the program navigated this view to, or of one
  // the configuration lists; a page of another origin that a link led to is not heard.
  bool bridgeAllowed(bool mainFrame, const std::string& pageURL) const {
    if (!mainFrame) return false;
    // A page with a file path is judged by its folder alone and never falls through to the origin
    // lists below.
    const std::string path = pf::pathOfFileURL(pageURL);
    if (!path.empty())
      return isUnder(path, pf::Bundle::mainBundle().bundlePath()) ||
             isUnder(path, pf::Sandbox::current().documentsPath());
    const std::string origin = pf::originOfURL(pageURL);
    if (origin.empty()) return false;
    return std::find(trustedOrigins.begin(), trustedOrigins.end(), origin) != trustedOrigins.end() ||
           listedOrigin(origin);
  }

  void didFinishNavigationCallbackForURL(const std::string& url) { raise(this, QMO_WEBVIEW_EVENT_FINISHED, &url); }
  void didFailNavigationCallback() {
    const std::string text = originalURL.value_or("");
    raise(this, QMO_WEBVIEW_EVENT_FAILED, &text);
  }
  // A "qmo" link of a page allowed to use the bridge.
  void linkCallback(const std::string& url) { raise(this, QMO_WEBVIEW_EVENT_LINK, &url); }

 protected:
  // Gives false back after the error is reported, so an override can return it directly.
  bool unsupported() { return kit::fail(qmoWebViewHash(), QMO_ERR_UNSUPPORTED, false); }
  static pf::Rect points(int32_t x, int32_t y, int32_t w, int32_t h) {
    // Converts the program's pixels to the view's points: at a scale of 2, a width of 640 becomes
    // 320. The negated test also catches a NaN, and any scale that is not positive counts as 1.
    double scale = qmoEdkGetIPhoneScaleFactor();
    if (!(scale > 0.0)) scale = 1.0;
    return {{x / scale, y / scale}, {w / scale, h / scale}};
  }
};

// ---- The live set -----------------------------------------------------------------------

std::mutex gLiveMutex;  // the set is used on the UI thread; start and stop come from others
// Owns each view from its creation until release() or the terminate call takes it out. It must
// change together with gLive, or a handle would outlive its object or an object lose its handle.
std::vector<std::unique_ptr<qmoWebViewDelegate>> g_webViews;
kit::LiveHandles gLive;  // the handles of the views in g_webViews
std::optional<std::string> g_userAgentAppName;  // under gLiveMutex: the start clears it
// Keeps the answer alive after the call returns: the pointer given to the program is good until
// the next text is answered.
std::string gStringAnswer;                      // the last text GetString answered

// Returns a copy made under the lock, so the caller holds no reference into a value another thread
// may clear.
std::optional<std::string> userAgent() {
  std::lock_guard<std::mutex> lock(gLiveMutex);
  return g_userAgentAppName;
}
void setUserAgent(const char* text) {
  std::lock_guard<std::mutex> lock(gLiveMutex);
  g_userAgentAppName = text;
}

qmoWebView handleOf(qmoWebViewDelegate* d) noexcept { return reinterpret_cast<qmoWebView>(d); }
// The handle is looked up by address before anything is read through it, so one whose view has
// been released gives null. The cast reverses handleOf(), so both must use the base type.
qmoWebViewDelegate* live(const qmoWebViewObject* handle) noexcept {
  if (!gLive.contains(handle)) return nullptr;
  return reinterpret_cast<qmoWebViewDelegate*>(const_cast<qmoWebViewObject*>(handle));
}

// Takes a view out of the set; it goes at the end of the UI loop's turn, as the engine
// may still be inside one of its calls.
void release(const qmoWebViewDelegate* d) {
  // Declared outside the locked block so that the object is not deleted with the mutex held. It is
  // shared rather than unique because the closure that carries it must be copyable.
  std::shared_ptr<qmoWebViewDelegate> gone;
  {
    std::lock_guard<std::mutex> lock(gLiveMutex);
    const auto it = std::find_if(g_webViews.begin(), g_webViews.end(), [d](const auto& v) { return v.get() == d; });
    // Nothing to do when the terminate call has already emptied the set; the views it moved out
    // are held by its own posted task.
    if (it == g_webViews.end()) return;
    gone = std::move(*it);
    g_webViews.erase(it);
    gLive.remove(d);
  }
  // The empty task exists for its capture: dropping it after the run frees the view, so a delegate
  // callback that calls release() can still return through this object.
  pf::RunLoop::main().post([gone] {});
}

// ---- UIWebView ------------------------------------------------------------------------------

class qmoUIWebView : public pf::UIWebView {
 public:
  using UIWebView::UIWebView;
  // Refuses copy, cut and paste in the edit menu and leaves the other actions to the engine's own
  // answer.
  bool canPerformActionWithSender(const std::string& action) override {
    kit::log("canPerformAction");
    if (action == "copy:" || action == "cut:" || action == "paste:") return false;
    return UIWebView::canPerformActionWithSender(action);
  }
};

// qmoWebViewDelegate must stay the first base: events pass this as a bare pointer, which has to
// equal the handle made from the base's address.
class qmoUIWebViewDelegate : public qmoWebViewDelegate, public pf::UIWebViewDelegate {
 public:
  qmoUIWebViewDelegate() : uiWebView(std::make_shared<qmoUIWebView>(pf::Rect{})) {
    uiWebView->setDelegate(this);
    uiWebView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth | pf::kAutoresizingFlexibleHeight);
  }
  ~qmoUIWebViewDelegate() override {
    // The parent view may still hold the web view after this object has gone, so the pointer back
    // to it is cleared.
    if (uiWebView) uiWebView->setDelegate(nullptr);
  }
  std::shared_ptr<qmoUIWebView> uiWebView;
  // Set by destroyInstance() and not cleared again. From then on navigation commands are refused,
  // pages other than "about:blank" may not start, and the finish of that page releases the object.
  bool m_bIsInExitState = false;

  pf::WebEngineView* getWebView() override { return uiWebView.get(); }
  bool destroyed() const override { return m_bIsInExitState; }
  // The script runs before this returns, and the result is true only if the engine gave back a
  // value.
  bool sendJavaScript(const std::string& script) override {
    return uiWebView && uiWebView->stringByEvaluatingJavaScriptFromString(script).has_value();
  }
  void navigateURL(const std::string& url) override {
    if (!uiWebView) return;
    uiWebView->stopLoading();
    // Both addresses are the same, which is how shouldStartLoadURL() recognises a load of the main
    // frame.
    uiWebView->loadRequest({url, url});
  }
  // Runs a parameterless engine call unless the view is being destroyed. True means the call was
  // made, not that there was a page to go to.
  bool command(void (pf::UIWebView::*action)()) {
    if (m_bIsInExitState || !uiWebView) return false;
    (uiWebView.get()->*action)();
    return true;
  }
  bool forward() override { return command(&pf::UIWebView::goForward); }
  bool back() override { return command(&pf::UIWebView::goBack); }
  bool stop() override {
    if (m_bIsInExitState || !uiWebView) return false;
    uiWebView->stopLoading();
    return true;
  }
  bool reload() override { return command(&pf::UIWebView::reload); }
  // Only hides and marks the view. The object stays in the live set until webViewDidFinishLoad()
  // sees the blank page.
  void destroyInstance() override {
    if (uiWebView) uiWebView->setHidden(true);
    m_bIsInExitState = true;
  }

  bool webViewShouldStartLoadWithRequestNavigationType(pf::UIWebView& view, const pf::URLRequest& request,
                                                       pf::NavigationType) override {
    if (m_bIsInExitState && request.url != "about:blank") return false;
    return shouldStartLoadURL(view, request);
  }
  bool shouldStartLoadURL(pf::UIWebView& view, const pf::URLRequest& request) {
    // Lower-cased because schemes ignore case: "QMO:x" is caught like "qmo:x".
    const std::string scheme = pf::asciiLower(std::string(wv::schemeOf(request.url)));
    const bool mainFrame = request.url == request.mainDocumentURL;
    if (scheme == kBridge) {
      // The page judged is the one now shown, which made the request, not the requested URL. The
      // load is cancelled whether or not the message is heard, as the engine has no page for this
      // scheme.
      if (bridgeAllowed(mainFrame, view.currentURL())) bridge(view, request.url);
      return false;
    }
    if (scheme == "qmo") {
      if (bridgeAllowed(mainFrame, view.currentURL())) linkCallback(request.url);
      return false;
    }
    // Raised without looking at mainFrame, so a load inside a frame is announced too.
    raise(this, QMO_WEBVIEW_EVENT_STARTED, &request.url);
    return true;
  }
  // "qmobridge:" and, after an optional "//", the message percent-escaped; "queued"
  // has the page's queue fetched.
  void bridge(pf::UIWebView& view, const std::string& url) {
    std::string_view rest = std::string_view(url).substr(wv::schemeOf(url).size() + 1);
    if (rest.starts_with("//")) rest.remove_prefix(2);
    const auto message = pf::percentDecodeUTF8(rest);
    if (!message) return kit::log("qmoWebView: a bridge URL that is not UTF-8 was dropped");
    if (*message != "queued") return raise(this, QMO_WEBVIEW_EVENT_MESSAGE, &*message);
    if (const auto queue = view.stringByEvaluatingJavaScriptFromString("qmo.fetchqueued()")) postQueue(this, *queue);
  }
  void webViewDidFinishLoad(pf::UIWebView& view) override {
    const std::string url = view.request().url;
    if (m_bIsInExitState) {
      // A page that was loading before the destroy may still finish; it must not release the view
      // ahead of the blank one.
      if (url != "about:blank") return;
      view.setDelegate(nullptr);
      view.removeFromSuperview();
      return release(this);  // the view goes with its owner
    }
    pf::URLCache::setSharedURLCache(std::make_shared<pf::URLCache>(0, 0, ""));
    didFinishNavigationCallbackForURL(url);
  }
  void webViewDidFailLoadWithError(pf::UIWebView&, const std::string&) override {
    // A view being destroyed reports no failures, such as that of a load cut short by the blank
    // page.
    if (!m_bIsInExitState) didFailNavigationCallback();
  }
};

// ---- WKWebView ---------------------------------------------------------------------------

class qmoWKWebViewDelegate : public qmoWebViewDelegate,
                             public pf::WKNavigationDelegate,
                             public pf::WKUIDelegate,
                             public pf::WKScriptMessageHandler {
 public:
  // The configuration is completed before the view is made, because WKWebView takes its own copy
  // of it at creation and ignores later changes to these settings.
  qmoWKWebViewDelegate() : configuration(std::make_shared<pf::WKWebViewConfiguration>()) {
    configuration->allowsInlineMediaPlayback = flagSetting("IOSWebViewWKAllowsInlineMediaPlayback");
    configuration->allowsAirPlayForMediaPlayback = flagSetting("IOSWebViewWKAllowsAirPlayForMediaPlayback");
    configuration->requiresUserActionForMediaPlayback = flagSetting("IOSWebViewWKRequiresUserActionForMediaPlayback");
    configuration->allowsPictureInPictureMediaPlayback = flagSetting("IOSWebViewWKAllowsPictureInPictureMediaPlayback");
    configuration->userContentController = std::make_shared<pf::WKUserContentController>();
    // The controller calls this object from here on; detach() unregisters it under the same name.
    configuration->userContentController->addScriptMessageHandlerName(this, kBridge);
    quillon::platform::UIView* top = qmoEdkGetUIView();
    wkWebView = std::make_shared<pf::WKWebView>(top != nullptr ? top->bounds() : pf::Rect{}, configuration);
    wkWebView->setNavigationDelegate(this);
    wkWebView->setUIDelegate(this);
    wkWebView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth | pf::kAutoresizingFlexibleHeight);
    // Starts from the agent text last set through any WKWebView view, or nullopt for the engine's
    // own.
    wkWebView->setCustomUserAgent(userAgent());
  }
  ~qmoWKWebViewDelegate() override { detach(); }
  std::shared_ptr<pf::WKWebViewConfiguration> configuration;
  std::shared_ptr<pf::WKWebView> wkWebView;

  pf::WebEngineView* getWebView() override { return wkWebView.get(); }
  // The pointer doubles as the state: detach() empties it, and the other methods test it before
  // use.
  bool destroyed() const override { return !wkWebView; }
  bool setStringProperty(int32_t property, const char* text) override {
    if (property != QMO_WEBVIEW_USER_AGENT) return unsupported();
    // Kept for views created later as well as applied to this one; other live views keep the agent
    // they have.
    setUserAgent(text);
    if (wkWebView) wkWebView->setCustomUserAgent(std::string(text));
    return true;
  }
  std::optional<std::string> getStringProperty(int32_t property) override {
    switch (property) {
      case QMO_WEBVIEW_TITLE: return wkWebView ? wkWebView->title() : std::string();
      case QMO_WEBVIEW_URL: return wkWebView ? wkWebView->URL() : std::string();
      case QMO_WEBVIEW_USER_AGENT: return wkWebView ? wkWebView->customUserAgent() : userAgent();
      default: unsupported(); return std::nullopt;
    }
  }
  bool sendJavaScript(const std::string& script) override {
    if (!wkWebView) return false;
    // The script runs later and no handler is given, so true means it was handed over, not that it
    // succeeded.
    wkWebView->evaluateJavaScriptCompletionHandler(script, nullptr);
    return true;
  }
  // A page of Documents reads its own file, or with IOSWebViewWKRamAccess all of Documents.
  void navigateURL(const std::string& url) override {
    if (!wkWebView) return;
    // The final slash limits the prefix test below to files inside Documents and keeps out a
    // neighbour whose name merely starts the same.
    const std::string documents = pf::fileURLForPath(pf::Sandbox::current().documentsPath() + "/");
    if (pf::WKWebView::offersLoadFileURL() && url.starts_with("file://") && url.starts_with(documents)) {
      int32_t whole = 0;
      qmoConfigGetInt("WebView", "IOSWebViewWKRamAccess", &whole);
      // The engine grants reading of just the page itself unless the setting is non-zero; a page
      // that loads pictures or scripts beside it needs the whole folder.
      const std::string access = whole != 0 ? documents : url;
      wkWebView->loadFileURLAllowingReadAccessToURL(url, access);
      return;
    }
    wkWebView->loadRequest({url, url});
  }
  // The engine returns a navigation number; 0 means there was nowhere to go, which becomes false.
  bool back() override { return wkWebView && wkWebView->goBack() != 0; }
  bool forward() override { return wkWebView && wkWebView->goForward() != 0; }
  bool reload() override { return wkWebView && wkWebView->reload() != 0; }
  bool stop() override {
    if (wkWebView) wkWebView->stopLoading();
    return true;
  }
  // Detached first so the engine makes no more calls here, then taken out of the live set. Unlike
  // the UIWebView half this waits for no page, so the handle is dead on return.
  void destroyInstance() override {
    detach();
    release(this);
  }

  void webViewDecidePolicyForNavigationActionDecisionHandler(
      pf::WKWebView&, const pf::WKNavigationAction& action,
      std::function<void(pf::WKNavigationActionPolicy)> decide) override {
    // WebKit requires the decision handler to be called once on each path, so a "qmo" link is
    // cancelled even when its page is not allowed to be heard.
    if (pf::asciiLower(std::string(wv::schemeOf(action.request.url))) == "qmo") {
      if (bridgeAllowed(action.sourceFrame.isMainFrame, action.sourceFrame.url)) linkCallback(action.request.url);
      return decide(pf::WKNavigationActionPolicy::Cancel);
    }
    decide(pf::WKNavigationActionPolicy::Allow);
  }
  void webViewDidStartProvisionalNavigation(pf::WKWebView& view, pf::WKNavigation) override {
    // While a load is under way URL() may still name the page being left, so the address being
    // loaded is preferred.
    const std::string url = view.isLoading() ? view.loadingURL() : view.URL();
    if (!url.empty()) raise(this, QMO_WEBVIEW_EVENT_STARTED, &url);
  }
  void webViewDidFinishNavigation(pf::WKWebView& view, pf::WKNavigation) override {
    didFinishNavigationCallbackForURL(view.URL());
  }
  void webViewDidFailNavigationWithError(pf::WKWebView&, pf::WKNavigation, const std::string&) override {
    didFailNavigationCallback();
  }
  void webViewDidFailProvisionalNavigationWithError(pf::WKWebView&, pf::WKNavigation, const std::string&) override {
    didFailNavigationCallback();
  }
  void userContentControllerDidReceiveScriptMessage(pf::WKUserContentController&,
                                                    const pf::WKScriptMessage& message) override {
    // The body may be any JSON value; just a string can hold the text of a message queue.
    if (message.name != kBridge || !message.body.is_string()) return;
    if (!bridgeAllowed(message.frameInfo.isMainFrame, message.frameInfo.url)) return;
    postQueue(this, message.body.get<std::string>());
  }

 private:
  // Called by both destroyInstance() and the destructor; the empty pointer makes the second call
  // do nothing. The reset comes last because the steps above need the view.
  void detach() {
    if (!wkWebView) return;
    wkWebView->stopLoading();
    wkWebView->setNavigationDelegate(nullptr);
    wkWebView->setUIDelegate(nullptr);
    configuration->userContentController->removeScriptMessageHandlerForName(kBridge);
    wkWebView->removeFromSuperview();
    wkWebView.reset();
  }
};

// ---- The choice of backend ---------------------------------------------------------------

bool useWebKit() {
  // The fraction is dropped, so 8.4 counts as 8. UIWebView is the default: WKWebView needs
  // IOSWebViewType non-zero, and on system 8 IOSWebViewIOS8AllowWK as well.
  const int32_t major = int32_t(quillon::device::systemVersion());
  if (!pf::WKWebView::classAvailable() || setting("IOSWebViewType", 0) == 0) return false;
  return major != 8 || setting("IOSWebViewIOS8AllowWK", 0) != 0;
}

}  // namespace

extern "C" {

qmoWebView qmoWebViewCreate_platform(uint8_t transparent) noexcept {
  try {
    std::unique_ptr<qmoWebViewDelegate> d;
    if (useWebKit())
      d = std::make_unique<qmoWKWebViewDelegate>();
    else
      d = std::make_unique<qmoUIWebViewDelegate>();
    d->transparentBackground = transparent != 0;
    qmoWebViewDelegate* view = d.get();
    // Locked only after the view is built: the WKWebView constructor reads the user agent under
    // this same mutex, which is not recursive and would deadlock.
    std::lock_guard<std::mutex> lock(gLiveMutex);
    g_webViews.push_back(std::move(d));
    // A handle that cannot be recorded would be refused by every later call, so the view just
    // added is removed again to keep both sets in step.
    if (gLive.add(handleOf(view)) == 0) {
      g_webViews.pop_back();
      return nullptr;
    }
    return handleOf(view);
  } catch (...) {
    kit::log("qmoWebView: out of memory creating a web view");
    return nullptr;
  }
}

qmoResult qmoWebViewNavigate_platform(qmoWebView handle, const char* url) noexcept {
  qmoWebViewDelegate* d = live(handle);
  if (d == nullptr) return kFailed;
  // An older view on its way out refuses the load, answered as any other; its blank page
  // keeps loading, so that it is released.
  if (d->destroyed()) return QMO_SUCCESS;
  // Success means the request was accepted; whether the page loads is told by the events.
  try {
    std::string rest;
    switch (wv::classifyNavigation(url, &rest)) {
      case wv::Target::Bundle:
        d->navigateURL(pf::fileURLForPath(pf::Bundle::mainBundle().bundlePath() + "/" + rest));
        break;
      case wv::Target::Documents:
        d->navigateURL(pf::fileURLForPath(pf::Sandbox::current().documentsPath() + "/" + rest));
        break;
      case wv::Target::Text:
        d->navigateString(url);
        // Only addresses given as text add an origin. Bundle and Documents pages are recognised by
        // their path instead.
        if (d->originalURL) d->trustOriginOf(*d->originalURL);
        break;
      case wv::Target::Refused: return kit::fail(qmoWebViewHash(), QMO_ERR_PARAM, kFailed);
    }
  } catch (...) {
    kit::log("qmoWebView: out of memory loading a page");
  }
  return QMO_SUCCESS;
}

qmoResult qmoWebViewNavigateCmd_platform(qmoWebView handle, int32_t command) noexcept {
  if (handle == nullptr) return kit::fail(qmoWebViewHash(), QMO_ERR_PARAM, kFailed);
  // The cast turns a negative command into a large number, -1 into 4294967295, so one comparison
  // refuses both ends.
  if (uint32_t(command) > QMO_WEBVIEW_STOP) return kit::fail(qmoWebViewHash(), QMO_ERR_UNSUPPORTED, kFailed);
  qmoWebViewDelegate* d = live(handle);
  if (d == nullptr) return kFailed;
  bool done = false;
  switch (command) {
    case QMO_WEBVIEW_BACK: done = d->back(); break;
    case QMO_WEBVIEW_FORWARD: done = d->forward(); break;
    case QMO_WEBVIEW_RELOAD: done = d->reload(); break;
    default: done = d->stop(); break;
  }
  return done ? QMO_SUCCESS : kFailed;
}

qmoResult qmoWebViewDestroy_platform(qmoWebView handle) noexcept {
  if (handle == nullptr) return kit::fail(qmoWebViewHash(), QMO_ERR_PARAM, kFailed);
  qmoWebViewDelegate* d = live(handle);
  if (d == nullptr) return kFailed;
  try {
    // A UIWebView handle stays live until its blank page has finished, whereas a WKWebView handle
    // fails from the next call on.
    d->destroy();
  } catch (...) {
    kit::log("qmoWebView: out of memory destroying a web view");
  }
  return QMO_SUCCESS;
}

qmoResult qmoWebViewHide_platform(qmoWebView handle) noexcept {
  if (handle == nullptr) return kit::fail(qmoWebViewHash(), QMO_ERR_PARAM, kFailed);
  qmoWebViewDelegate* d = live(handle);
  if (d == nullptr) return kFailed;
  d->hide();
  return QMO_SUCCESS;
}

qmoResult qmoWebViewShow_platform(qmoWebView handle, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t) noexcept {
  // Zero sizes pass this test because show() reads them as a request to fill the top view.
  if (handle == nullptr || x < 0 || y < 0 || w < 0 || h < 0)
    return kit::fail(qmoWebViewHash(), QMO_ERR_PARAM, kFailed);
  qmoWebViewDelegate* d = live(handle);
  if (d == nullptr) return kFailed;
  try {
    d->show(x, y, w, h);
  } catch (...) {
    kit::log("qmoWebView: out of memory showing a web view");
  }
  return QMO_SUCCESS;
}

qmoResult qmoWebViewResize_platform(qmoWebView handle, int32_t x, int32_t y, int32_t w, int32_t h) noexcept {
  if (handle == nullptr || x < 0 || y < 0 || w < 0 || h < 0)
    return kit::fail(qmoWebViewHash(), QMO_ERR_PARAM, kFailed);
  qmoWebViewDelegate* d = live(handle);
  if (d == nullptr) return kFailed;
  // A zero size is applied as it is here; filling the top view belongs to show().
  d->resize(x, y, w, h);
  return QMO_SUCCESS;
}

qmoResult qmoWebViewClearCache_platform(qmoWebView handle) noexcept {
  if (handle == nullptr) return kit::fail(qmoWebViewHash(), QMO_ERR_PARAM, kFailed);
  // The cache is shared by the process, so the handle is merely checked for null and the responses
  // of other views go too.
  pf::URLCache::sharedURLCache()->removeAllCachedResponses();
  return QMO_SUCCESS;
}

qmoResult qmoWebViewSendJavaScript_platform(qmoWebView handle, const char* script) noexcept {
  if (handle == nullptr || script == nullptr) return kit::fail(qmoWebViewHash(), QMO_ERR_PARAM, kFailed);
  qmoWebViewDelegate* d = live(handle);
  if (d == nullptr) return kFailed;  // an older view on its way out still runs script in its page
  try {
    return d->sendJavaScript(script) ? QMO_SUCCESS : kFailed;
  } catch (...) {
    return kFailed;
  }
}

int32_t qmoWebViewGetInt_platform(qmoWebView handle, int32_t p) noexcept {
  constexpr int32_t kNone = -1;
  qmoWebViewDelegate* d = live(handle);
  // The range is checked before p is used as an index below.
  if (d == nullptr || p < QMO_WEBVIEW_WIDTH || p > QMO_WEBVIEW_Y) return kNone;
  pf::WebEngineView* view = d->getWebView();
  if (view == nullptr) return kNone;
  const pf::Rect f = view->frame();
  // The order must follow the property numbers, with the width as 1. At a scale of 2 a width of
  // 320 points is answered as 640, and a fraction is cut off.
  const double values[] = {f.size.width, f.size.height, f.origin.x, f.origin.y};
  return int32_t(values[p - 1] * qmoEdkGetIPhoneScaleFactor());
}

const char* qmoWebViewGetString_platform(const qmoWebViewObject* handle, int32_t property) noexcept {
  qmoWebViewDelegate* d = live(handle);
  if (d == nullptr) return nullptr;
  try {
    const auto text = d->getStringProperty(property);
    if (!text) return nullptr;
    // Copied to the static string because the local text ends with this call.
    gStringAnswer = *text;
    return gStringAnswer.c_str();
  } catch (...) {
    return nullptr;
  }
}

qmoResult qmoWebViewSetString_platform(const qmoWebViewObject* handle, int32_t property, const char* text) noexcept {
  qmoWebViewDelegate* d = live(handle);
  if (d == nullptr || text == nullptr) return kFailed;
  try {
    // The UIWebView half has no string properties of its own, so there the base's refusal becomes
    // kFailed.
    return d->setStringProperty(property, text) ? QMO_SUCCESS : kFailed;
  } catch (...) {
    return kFailed;
  }
}

qmoResult qmoWebViewInit_platform() noexcept {
  {
    std::lock_guard<std::mutex> lock(gLiveMutex);
    // Views left from an earlier run are deleted while the lock is held, which works because no
    // delegate's destructor takes gLiveMutex.
    g_webViews.clear();
    gLive.clear();
    g_userAgentAppName.reset();
  }
  try {
    constexpr uint64_t kMB = 1048576;
    // The settings are in megabytes and a negative one counts as 0. The product is made in 64
    // bits, as 4096 MB is 4294967296 bytes and would not fit in 32.
    const uint64_t memory = uint64_t(std::max(setting("IOSWebViewMemCache", 0), 0)) * kMB;
    const uint64_t disk = uint64_t(std::max(setting("IOSWebViewDiskCache", 0), 0)) * kMB;
    pf::URLCache::setSharedURLCache(std::make_shared<pf::URLCache>(memory, disk, "nsurlcache"));
  } catch (...) {
    kit::log("qmoWebView: out of memory making the URL cache");
  }
  return QMO_SUCCESS;
}

void qmoWebViewTerminate_platform() noexcept {
  std::vector<std::shared_ptr<qmoWebViewDelegate>> views;
  {
    std::lock_guard<std::mutex> lock(gLiveMutex);
    // Ownership becomes shared so that the closure posted below can be copied.
    for (auto& v : g_webViews) views.push_back(std::move(v));
    g_webViews.clear();
    // Handles stop working at once, before the UI thread has destroyed the views.
    gLive.clear();
  }
  if (views.empty()) return;
  // The views belong to the UI thread: they are destroyed there, so this thread keeps
  // no hold of them once they are posted.
  pf::RunLoop::main().post([views = std::move(views)] {
    // The closure holds each view through its destroy(), where release() finds nothing in the set.
    // The views are deleted with the closure, without waiting for a blank page to finish.
    for (const auto& v : views) v->destroy();
  });
}

}  // extern "C"
