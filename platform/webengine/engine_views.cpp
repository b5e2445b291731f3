// The two personalities of the web engine: UIWebView asks its delegate before a load and
// evaluates script at once; WKWebView decides loads through its navigation delegate,
// evaluates script later and passes page messages to its script message handlers.
#include <cstdlib>

#include "platform/runloop/runloop.h"
#include "platform/webengine/webengine.h"

namespace quillon::platform {
namespace {

// Turns requests and page actions into loads of the shared engine. UIWebView's entry points pass
// through ask and WKWebView's through decide, and both reach beginLoad only when the delegate, if
// there is one, allows it. beginLoad posts the work to the UI loop, which comes back through
// loadStarted and then loadFinished or loadFailed, where the delegate hears of it. An index of -1
// adds a history entry, while an existing index moves to that entry.
int32_t systemMajor() { return std::atoi(UIDevice::currentDevice().systemVersion().c_str()); }

}  // namespace

// ---- UIWebView ---------------------------------------------------------------------------

UIWebView::UIWebView(Rect frame) : WebEngineView(frame) {}

void UIWebView::ask(const std::string& url, const std::string& mainDocumentURL, NavigationType type, int64_t index) {
  // The delegate may drop the last outside reference to the view while it answers; this one keeps
  // the members used afterwards valid. The view must already be owned by a shared_ptr.
  std::shared_ptr<UIView> keep = shared_from_this();
  if (delegate_ != nullptr && !delegate_->webViewShouldStartLoadWithRequestNavigationType(*this, {url, mainDocumentURL}, type))
    return;
  if (url != mainDocumentURL) return;  // a sub-frame's load leaves the page as it is
  // Kept apart from the history, which gains the URL only when the load succeeds, so that
  // request() can name the page while it is still loading.
  requested_ = url;
  beginLoad(url, type, index, "");
}

void UIWebView::loadRequest(const URLRequest& request) { ask(request.url, request.url, NavigationType::Other, -1); }

void UIWebView::goBack() {
  // The position moves only when the load succeeds: from index 2 this asks for entry 1, and a
  // refusal or a failure leaves the view at 2.
  if (canGoBack()) ask(historyAt(historyIndex() - 1), historyAt(historyIndex() - 1), NavigationType::BackForward, historyIndex() - 1);
}

void UIWebView::goForward() {
  if (canGoForward())
    ask(historyAt(historyIndex() + 1), historyAt(historyIndex() + 1), NavigationType::BackForward, historyIndex() + 1);
}

void UIWebView::reload() {
  if (historyIndex() >= 0) ask(currentURL(), currentURL(), NavigationType::Reload, historyIndex());
}

URLRequest UIWebView::request() const {
  const std::string url = isLoading() ? requested_ : currentURL();
  return {url, url};
}

// None until a first page has loaded; after that, a script with no scripted answer gives an empty
// string.
std::optional<std::string> UIWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  return answerScript(script);
}

void UIWebView::pageNavigate(const std::string& url, const std::string& frameURL) {
  // frameURL only tells whether a sub-frame navigates. The delegate then sees the current page as
  // main document, and ask stops after the question because the two URLs differ.
  ask(url, frameURL.empty() ? url : currentURL(), NavigationType::LinkClicked, -1);
}

void UIWebView::loadStarted(const Pending&) {
  if (delegate_ != nullptr) delegate_->webViewDidStartLoad(*this);
}

void UIWebView::loadFinished(const Pending&) {
  if (delegate_ != nullptr) delegate_->webViewDidFinishLoad(*this);
}

void UIWebView::loadFailed(const Pending&, const std::string& error) {
  if (delegate_ != nullptr) delegate_->webViewDidFailLoadWithError(*this, error);
}

// ---- WKWebView ---------------------------------------------------------------------------

void WKUserContentController::addScriptMessageHandlerName(WKScriptMessageHandler* handler, const std::string& name) {
  // A second handler under the same name replaces the first.
  if (handler != nullptr) handlers_[name] = handler;
}

WKScriptMessageHandler* WKUserContentController::handler(const std::string& name) const {
  const auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : it->second;
}

// A null configuration becomes a default one, because pagePostMessage dereferences configuration_
// unchecked.
WKWebView::WKWebView(Rect frame, std::shared_ptr<WKWebViewConfiguration> configuration)
    : WebEngineView(frame),
      configuration_(configuration ? std::move(configuration) : std::make_shared<WKWebViewConfiguration>()) {}

bool WKWebView::classAvailable() noexcept { return systemMajor() >= 8; }

bool WKWebView::offersLoadFileURL() noexcept { return systemMajor() >= 9; }

WKNavigation WKWebView::decide(const std::string& url, NavigationType type, const WKFrameInfo& source, bool mainTarget,
                               int64_t index, std::string readAccess) {
  std::shared_ptr<UIView> keep = shared_from_this();
  std::weak_ptr<UIView> self = keep;
  // The delegate may keep this block and answer on a later turn, so it holds copies of its
  // arguments and only a weak reference: a pending decision neither keeps the view alive nor
  // touches one that is gone.
  auto start = [self, url, type, mainTarget, index, readAccess](WKNavigationActionPolicy policy) {
    auto view = self.lock();
    if (!view || policy != WKNavigationActionPolicy::Allow || !mainTarget) return;
    static_cast<WKWebView*>(view.get())->beginLoad(url, type, index, readAccess);
  };
  const WKNavigationAction action{{url, mainTarget ? url : currentURL()}, type, source, mainTarget};
  if (navigationDelegate_ != nullptr)
    navigationDelegate_->webViewDecidePolicyForNavigationActionDecisionHandler(*this, action, start);
  else
    start(WKNavigationActionPolicy::Allow);
  // Says only that the navigation was put to the decision, even if it is refused; goBack,
  // goForward and reload return 0 when there is nothing to go to.
  return 1;
}

WKNavigation WKWebView::loadRequest(const URLRequest& request) {
  return decide(request.url, NavigationType::Other, frameInfo(""), true, -1, "");
}

WKNavigation WKWebView::loadFileURLAllowingReadAccessToURL(const std::string& url, const std::string& readAccessURL) {
  return decide(url, NavigationType::Other, frameInfo(""), true, -1, readAccessURL.empty() ? url : readAccessURL);
}

WKNavigation WKWebView::goBack() {
  if (!canGoBack()) return 0;
  return decide(historyAt(historyIndex() - 1), NavigationType::BackForward, frameInfo(""), true, historyIndex() - 1, "");
}

WKNavigation WKWebView::goForward() {
  if (!canGoForward()) return 0;
  return decide(historyAt(historyIndex() + 1), NavigationType::BackForward, frameInfo(""), true, historyIndex() + 1, "");
}

WKNavigation WKWebView::reload() {
  if (historyIndex() < 0) return 0;
  // Passes on the read access of the last successful load, so reloading a local file stays under
  // the same limit.
  return decide(currentURL(), NavigationType::Reload, frameInfo(""), true, historyIndex(), readAccess_);
}

void WKWebView::evaluateJavaScriptCompletionHandler(const std::string& script,
                                                    std::function<void(std::optional<std::string>)> completion) {
  // The answer is taken now and only its delivery waits, so it belongs to the page shown at the
  // call even if another load ends first.
  std::optional<std::string> answer = answerScript(script);
  if (completion) RunLoop::main().post([completion, answer] { completion(answer); });
}

void WKWebView::pageNavigate(const std::string& url, const std::string& frameURL) {
  decide(url, NavigationType::LinkClicked, frameInfo(frameURL), frameURL.empty(), -1, "");
}

void WKWebView::pagePostMessage(const std::string& name, const nlohmann::json& body, const std::string& frameURL) {
  std::shared_ptr<UIView> keep = shared_from_this();
  WKScriptMessageHandler* handler = configuration_->userContentController->handler(name);
  if (handler != nullptr)
    handler->userContentControllerDidReceiveScriptMessage(*configuration_->userContentController,
                                                          {name, body, frameInfo(frameURL)});
}

void WKWebView::loadStarted(const Pending& load) {
  if (navigationDelegate_ != nullptr) navigationDelegate_->webViewDidStartProvisionalNavigation(*this, load.generation);
}

void WKWebView::loadFinished(const Pending& load) {
  // Set only on success, and before the delegate is told, so that a reload it starts from this
  // event already uses the new value.
  readAccess_ = load.readAccess;
  if (navigationDelegate_ != nullptr) navigationDelegate_->webViewDidFinishNavigation(*this, load.generation);
}

void WKWebView::loadFailed(const Pending& load, const std::string& error) {
  if (navigationDelegate_ != nullptr)
    navigationDelegate_->webViewDidFailProvisionalNavigationWithError(*this, load.generation, error);
}

}  // namespace quillon::platform
