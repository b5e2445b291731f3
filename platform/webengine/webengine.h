// The web engine of the platform stand-in. It loads no page and renders nothing: a
// load asks the view's delegate, then starts and ends on later turns of the UI loop,
// succeeding or failing as the page table says (a file page: when the file is there
// and readable). Pages are scripted: tests give a URL a title, a failure and answers to
// scripts, and make a page navigate or post to a script message handler from its main
// frame or a sub-frame. A bundle page may carry two statements the engine acts on when
// it has loaded: `location.href = "<url>"` and
// `window.webkit.messageHandlers.<name>.postMessage("<text>")`, each only when its value is
// one string literal (quoted with " or ', escapes \" \' \\ \/ \n \r \t); any other such
// statement is not run, and a log line names it.
//
// Two personalities: UIWebView evaluates script at once and asks its delegate whether a
// load may start; WKWebView evaluates script later, decides loads through its navigation
// delegate, has script message handlers, a back-forward list, title, URL, user agent and
// file read access. Frames are in points. Everything here runs on the UI thread, except
// the URL cache and the page table, which any thread may use.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/view/view.h"

namespace quillon::platform {

// ---- The shared URL cache ------------------------------------------------------------

class URLCache {
 public:
  URLCache(uint64_t memoryCapacity, uint64_t diskCapacity, std::string diskPath);
  uint64_t memoryCapacity() const noexcept { return memory_; }
  uint64_t diskCapacity() const noexcept { return disk_; }
  const std::string& diskPath() const noexcept { return path_; }
  // A finished load's response; kept only when the cache has room of some kind.
  void storeResponse(const std::string& url);
  size_t cachedResponseCount() const;
  void removeAllCachedResponses();

  // The process's cache (a default one of 512 KB memory, no disk, until one is set).
  static std::shared_ptr<URLCache> sharedURLCache();
  static void setSharedURLCache(std::shared_ptr<URLCache> cache);

 private:
  const uint64_t memory_, disk_;
  const std::string path_;
  mutable std::mutex mutex_;
  std::vector<std::string> responses_;
};

// ---- Pages ---------------------------------------------------------------------------

// What a page does when loaded. A script it has no answer for answers the empty text.
struct WebPage {
  bool fails = false;
  std::string title;
  std::map<std::string, std::optional<std::string>> scripts;  // nullopt: no result
};
// The page table, keyed by the URL's text. Any thread.
void webPageSet(const std::string& url, WebPage page);
void webPagesClear();
std::optional<WebPage> webPageFind(const std::string& url);

// "file://" and the path with everything but letters, digits and "-._~/" escaped.
std::string fileURLForPath(const std::string& path);
// The path of a "file://" URL, decoded; empty for any other URL.
std::string pathOfFileURL(const std::string& url);
// "scheme://host[:port]" of a URL; "file://" for a file URL; empty when it is no URL.
std::string originOfURL(const std::string& url);

// ---- Requests, frames and navigation ---------------------------------------------------

struct URLRequest {
  std::string url;
  std::string mainDocumentURL;  // the top page's URL; equal to url for a main-frame load
};

enum class NavigationType : int32_t { LinkClicked = 0, FormSubmitted = 1, BackForward = 2, Reload = 3,
                                      FormResubmitted = 4, Other = 5 };

struct SecurityOrigin {
  std::string protocol;  // "https"
  std::string host;      // with ":port" when it has one
};
struct WKFrameInfo {
  bool isMainFrame = true;
  std::string url;  // the frame's document
  SecurityOrigin securityOrigin;
};

// The common part of both personalities: the back-forward list, the load in progress
// and the page's actions.
class WebEngineView : public UIView {
 public:
  explicit WebEngineView(Rect frame);
  ~WebEngineView() override;

  bool isOpaque() const noexcept { return opaque_; }
  void setOpaque(bool opaque) noexcept { opaque_ = opaque; }
  bool isLoading() const noexcept { return pending_.has_value(); }
  // The URL of the load in progress, empty when none.
  std::string loadingURL() const { return pending_ ? pending_->url : std::string(); }
  bool canGoBack() const noexcept { return index_ > 0; }
  bool canGoForward() const noexcept { return index_ + 1 < int64_t(history_.size()); }
  // The page shown: its URL, empty before the first load ended.
  std::string currentURL() const { return index_ >= 0 ? history_[size_t(index_)] : std::string(); }
  std::string title() const;
  // Every script handed to the view, in order.
  const std::vector<std::string>& evaluatedScripts() const noexcept { return scripts_; }

  // What the page does (tests and the page's own statements): its main frame (empty
  // `frameURL`) or a sub-frame showing `frameURL` navigates to `url`, or posts `body` to
  // the script message handler `name`.
  virtual void pageNavigate(const std::string& url, const std::string& frameURL) = 0;
  virtual void pagePostMessage(const std::string& name, const nlohmann::json& body, const std::string& frameURL);

  // The engine's views alive, oldest first.
  static std::vector<WebEngineView*> liveViews();

 protected:
  struct Pending {
    uint64_t generation;
    std::string url;
    NavigationType type;
    int64_t historyIndex;  // the entry a back, forward or reload goes to; -1 for a new one
    std::string readAccess;
  };
  // Starts a load already allowed: the start on the next turn, the end on the one after.
  void beginLoad(std::string url, NavigationType type, int64_t historyIndex, std::string readAccess);
  void cancelLoad() noexcept { pending_.reset(); }
  // The answer of the shown page to a script.
  std::optional<std::string> answerScript(const std::string& script);
  // The personality's reports.
  virtual void loadStarted(const Pending& load) = 0;
  virtual void loadFinished(const Pending& load) = 0;
  virtual void loadFailed(const Pending& load, const std::string& error) = 0;
  WKFrameInfo frameInfo(const std::string& frameURL) const;
  int64_t historyIndex() const noexcept { return index_; }
  std::string historyAt(int64_t i) const {
    return i >= 0 && i < int64_t(history_.size()) ? history_[size_t(i)] : std::string();
  }

 private:
  void step(uint64_t generation, bool start);
  void runPageStatements(const std::string& url);
  std::vector<std::string> history_;
  int64_t index_ = -1;
  std::optional<Pending> pending_;
  uint64_t generation_ = 0;
  bool opaque_ = true;
  std::vector<std::string> scripts_;
};

// ---- The synchronous personality -------------------------------------------------------

class UIWebView;
class UIWebViewDelegate {
 public:
  virtual ~UIWebViewDelegate() = default;
  virtual bool webViewShouldStartLoadWithRequestNavigationType(UIWebView&, const URLRequest&, NavigationType) {
    return true;
  }
  virtual void webViewDidStartLoad(UIWebView&) {}
  virtual void webViewDidFinishLoad(UIWebView&) {}
  virtual void webViewDidFailLoadWithError(UIWebView&, const std::string& /*error*/) {}
};

class UIWebView : public WebEngineView {
 public:
  explicit UIWebView(Rect frame);
  UIWebViewDelegate* delegate() const noexcept { return delegate_; }
  void setDelegate(UIWebViewDelegate* delegate) noexcept { delegate_ = delegate; }  // not owned

  void loadRequest(const URLRequest& request);
  void stopLoading() noexcept { cancelLoad(); }
  void goBack();
  void goForward();
  void reload();
  // The request of the page shown (or being loaded).
  URLRequest request() const;
  // At once: the page's answer, or none when no page is shown or the page gives none.
  std::optional<std::string> stringByEvaluatingJavaScriptFromString(const std::string& script);
  // Edit actions ("copy:", "cut:", "paste:", ...): all allowed unless a subclass says.
  virtual bool canPerformActionWithSender(const std::string& /*action*/) { return true; }

  void pageNavigate(const std::string& url, const std::string& frameURL) override;

 protected:
  void loadStarted(const Pending& load) override;
  void loadFinished(const Pending& load) override;
  void loadFailed(const Pending& load, const std::string& error) override;

 private:
  void ask(const std::string& url, const std::string& mainDocumentURL, NavigationType type, int64_t index);
  UIWebViewDelegate* delegate_ = nullptr;
  std::string requested_;
};

// ---- The asynchronous personality ------------------------------------------------------

class WKUserContentController;
struct WKScriptMessage {
  std::string name;
  nlohmann::json body;
  WKFrameInfo frameInfo;
};
class WKScriptMessageHandler {
 public:
  virtual ~WKScriptMessageHandler() = default;
  virtual void userContentControllerDidReceiveScriptMessage(WKUserContentController&, const WKScriptMessage&) = 0;
};
class WKUserContentController {
 public:
  void addScriptMessageHandlerName(WKScriptMessageHandler* handler, const std::string& name);  // not owned
  void removeScriptMessageHandlerForName(const std::string& name) { handlers_.erase(name); }
  WKScriptMessageHandler* handler(const std::string& name) const;

 private:
  std::map<std::string, WKScriptMessageHandler*> handlers_;
};

struct WKWebViewConfiguration {
  std::shared_ptr<WKUserContentController> userContentController = std::make_shared<WKUserContentController>();
  // Unset: the engine's default.
  std::optional<bool> allowsInlineMediaPlayback, allowsAirPlayForMediaPlayback, allowsPictureInPictureMediaPlayback,
      requiresUserActionForMediaPlayback;
};

struct WKNavigationAction {
  URLRequest request;
  NavigationType navigationType;
  WKFrameInfo sourceFrame;
  bool targetIsMainFrame;
};
enum class WKNavigationActionPolicy : int32_t { Cancel = 0, Allow = 1 };
using WKNavigation = uint64_t;  // 0: no navigation was started

class WKWebView;
class WKNavigationDelegate {
 public:
  virtual ~WKNavigationDelegate() = default;
  virtual void webViewDecidePolicyForNavigationActionDecisionHandler(
      WKWebView&, const WKNavigationAction&, std::function<void(WKNavigationActionPolicy)> decide) {
    decide(WKNavigationActionPolicy::Allow);
  }
  virtual void webViewDidStartProvisionalNavigation(WKWebView&, WKNavigation) {}
  virtual void webViewDidFinishNavigation(WKWebView&, WKNavigation) {}
  virtual void webViewDidFailNavigationWithError(WKWebView&, WKNavigation, const std::string&) {}
  virtual void webViewDidFailProvisionalNavigationWithError(WKWebView&, WKNavigation, const std::string&) {}
};
// Script alert panels and new windows; the engine asks nothing of it.
class WKUIDelegate {
 public:
  virtual ~WKUIDelegate() = default;
};

class WKWebView : public WebEngineView {
 public:
  WKWebView(Rect frame, std::shared_ptr<WKWebViewConfiguration> configuration);
  // The class is there on systems from version 8, and file loads with read access
  // from version 9 (the current device's system version).
  static bool classAvailable() noexcept;
  static bool offersLoadFileURL() noexcept;

  const WKWebViewConfiguration& configuration() const noexcept { return *configuration_; }
  void setNavigationDelegate(WKNavigationDelegate* d) noexcept { navigationDelegate_ = d; }  // not owned
  void setUIDelegate(WKUIDelegate* d) noexcept { uiDelegate_ = d; }                         // not owned
  WKNavigationDelegate* navigationDelegate() const noexcept { return navigationDelegate_; }
  WKUIDelegate* uiDelegate() const noexcept { return uiDelegate_; }

  WKNavigation loadRequest(const URLRequest& request);
  // A file page that may read what lies under `readAccessURL` (a file or a folder URL).
  WKNavigation loadFileURLAllowingReadAccessToURL(const std::string& url, const std::string& readAccessURL);
  WKNavigation goBack();
  WKNavigation goForward();
  WKNavigation reload();
  void stopLoading() noexcept { cancelLoad(); }
  // Later: the page's answer goes to the completion (which may be null) on the UI loop.
  void evaluateJavaScriptCompletionHandler(const std::string& script,
                                           std::function<void(std::optional<std::string>)> completion);
  std::string URL() const { return currentURL(); }
  const std::optional<std::string>& customUserAgent() const noexcept { return userAgent_; }
  void setCustomUserAgent(std::optional<std::string> agent) { userAgent_ = std::move(agent); }
  // What the page shown may read: its read-access URL (a file page) or empty.
  const std::string& readAccessURL() const noexcept { return readAccess_; }

  void pageNavigate(const std::string& url, const std::string& frameURL) override;
  void pagePostMessage(const std::string& name, const nlohmann::json& body, const std::string& frameURL) override;

 protected:
  void loadStarted(const Pending& load) override;
  void loadFinished(const Pending& load) override;
  void loadFailed(const Pending& load, const std::string& error) override;

 private:
  WKNavigation decide(const std::string& url, NavigationType type, const WKFrameInfo& source, bool mainTarget,
                      int64_t index, std::string readAccess);
  std::shared_ptr<WKWebViewConfiguration> configuration_;
  WKNavigationDelegate* navigationDelegate_ = nullptr;
  WKUIDelegate* uiDelegate_ = nullptr;
  std::optional<std::string> userAgent_;
  std::string readAccess_;
};

}  // namespace quillon::platform
