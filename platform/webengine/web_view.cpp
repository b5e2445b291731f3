// What both personalities of the web engine share: loads that start and end on later
// turns of the UI loop, the back-forward list, the page's answers and statements.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/kit/kit.h"
#include "platform/runloop/runloop.h"
#include "platform/sandbox/sandbox.h"
#include "platform/webengine/webengine.h"

namespace quillon::platform {
namespace {

std::vector<WebEngineView*>& live() {
  static std::vector<WebEngineView*> views;  // UI thread
  return views;
}


bool isRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Why a load fails, or nothing when it succeeds.
std::optional<std::string> failureOf(const std::string& url, const std::string& readAccess) {
  if (auto page = webPageFind(url)) {
    if (page->fails) return "The page could not be loaded.";
    return std::nullopt;
  }
  const auto parsed = parseURL(url);
  if (!parsed) return "Bad URL.";
  const std::string scheme = asciiLower(parsed->scheme);
  if (scheme == "about" || scheme == "http" || scheme == "https") return std::nullopt;
  if (scheme != "file") return "Unsupported URL.";
  const std::string path = pathOfFileURL(url);
  if (!isRegularFile(path)) return "The file does not exist.";
  if (!readAccess.empty()) {
    std::string allowed = pathOfFileURL(readAccess);
    while (allowed.size() > 1 && allowed.back() == '/') allowed.pop_back();
    if (path != allowed && !path.starts_with(allowed + "/")) return "No read access to the file.";
  }
  return std::nullopt;
}

std::string readPage(const std::string& url) {
  const std::string path = pathOfFileURL(url);
  if (!isRegularFile(path)) return {};
  std::string text;
  return readWholeFile(path, text, 64 * 1024) ? text : std::string();
}

// The string literal at `at` (after blanks): its text with \" and \\ undone.
std::optional<std::string> literalAt(const std::string& text, size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  std::string out;
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '"') return out;
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return std::nullopt;
}

}  // namespace

WebEngineView::WebEngineView(Rect frame) : UIView(frame) { live().push_back(this); }

WebEngineView::~WebEngineView() { std::erase(live(), this); }

std::vector<WebEngineView*> WebEngineView::liveViews() { return live(); }

std::string WebEngineView::title() const {
  const std::string url = currentURL();
  if (auto page = webPageFind(url)) return page->title;
  const std::string text = readPage(url);
  const size_t open = text.find("<title>"), close = text.find("</title>");
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return text.substr(open + 7, close - open - 7);
}

void WebEngineView::pagePostMessage(const std::string&, const nlohmann::json&, const std::string&) {}

WKFrameInfo WebEngineView::frameInfo(const std::string& frameURL) const {
  WKFrameInfo info;
  info.isMainFrame = frameURL.empty();
  info.url = frameURL.empty() ? currentURL() : frameURL;
  if (const auto parsed = parseURL(info.url)) info.securityOrigin = {asciiLower(parsed->scheme), asciiLower(parsed->host)};
  return info;
}

void WebEngineView::beginLoad(std::string url, NavigationType type, int64_t historyIndex, std::string readAccess) {
  pending_ = Pending{++generation_, std::move(url), type, historyIndex, std::move(readAccess)};
  std::weak_ptr<UIView> self = weak_from_this();
  const uint64_t generation = generation_;
  RunLoop::main().post([self, generation] {
    if (auto view = self.lock()) static_cast<WebEngineView*>(view.get())->step(generation, true);
  });
}

void WebEngineView::step(uint64_t generation, bool start) {
  if (!pending_ || pending_->generation != generation) return;  // stopped or replaced
  std::shared_ptr<UIView> keep = shared_from_this();
  if (start) {
    loadStarted(*pending_);
    std::weak_ptr<UIView> self = keep;
    RunLoop::main().post([self, generation] {
      if (auto view = self.lock()) static_cast<WebEngineView*>(view.get())->step(generation, false);
    });
    return;
  }
  const Pending load = *pending_;
  pending_.reset();
  if (const auto failure = failureOf(load.url, load.readAccess)) return loadFailed(load, *failure);
  if (load.historyIndex >= 0 && load.historyIndex < int64_t(history_.size())) {
    index_ = load.historyIndex;
  } else {
    history_.resize(size_t(index_ + 1));
    history_.push_back(load.url);
    index_ = int64_t(history_.size()) - 1;
  }
  loadFinished(load);
  URLCache::sharedURLCache()->storeResponse(load.url);
  runPageStatements(load.url);
}

void WebEngineView::runPageStatements(const std::string& url) {
  const std::string text = readPage(url);
  std::vector<std::pair<std::string, std::string>> actions;  // {handler or "", text}
  for (size_t at = text.find("location.href"); at != std::string::npos; at = text.find("location.href", at + 1)) {
    size_t eq = text.find_first_not_of(" \t\r\n", at + 13);
    if (eq == std::string::npos || text[eq] != '=') continue;
    if (auto target = literalAt(text, eq + 1)) actions.emplace_back("", *target);
  }
  static const std::string kHandlers = "window.webkit.messageHandlers.";
  for (size_t at = text.find(kHandlers); at != std::string::npos; at = text.find(kHandlers, at + 1)) {
    const size_t nameAt = at + kHandlers.size();
    const size_t call = text.find(".postMessage(", nameAt);
    if (call == std::string::npos) continue;
    if (auto body = literalAt(text, call + 13)) actions.emplace_back(text.substr(nameAt, call - nameAt), *body);
  }
  if (actions.empty()) return;
  std::weak_ptr<UIView> self = weak_from_this();
  RunLoop::main().post([self, actions] {
    for (const auto& [handler, body] : actions) {
      auto view = self.lock();
      if (!view) return;
      auto* web = static_cast<WebEngineView*>(view.get());
      if (handler.empty())
        web->pageNavigate(body, "");
      else
        web->pagePostMessage(handler, body, "");
    }
  });
}

std::optional<std::string> WebEngineView::answerScript(const std::string& script) {
  scripts_.push_back(script);
  if (index_ < 0) return std::nullopt;
  const auto page = webPageFind(currentURL());
  if (!page) return std::string();
  const auto it = page->scripts.find(script);
  return it == page->scripts.end() ? std::optional<std::string>(std::string()) : it->second;
}

}  // namespace quillon::platform
