// What both personalities of the web engine share: loads that start and end on later
// turns of the UI loop, the back-forward list, the page's answers and statements.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>

#include "platform/kit/kit.h"
#include "platform/log/log.h"
#include "platform/runloop/runloop.h"
#include "platform/sandbox/sandbox.h"
#include "platform/text/text.h"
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
  // A file that is there but whose bytes cannot be read fails as a device's engine fails
  // it: no page is shown, never an empty one.
  std::string head;
  if (!readWholeFile(path, head, 1)) return "The file could not be read.";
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

bool identifierChar(char c) noexcept {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// Whether the script goes on at `at` with what continues an expression begun on an earlier
// line (an operator, a member access, a call or an index), rather than a new statement.
bool continuesExpression(const std::string& text, size_t at) {
  const char c = text[at], next = at + 1 < text.size() ? text[at + 1] : '\0';
  if (c == '/') return next != '/' && next != '*';  // a comment is no operator
  if (c == '<') return next != '/';                 // nor is the end of the script
  if (c == '!') return next == '=';
  return std::string_view("+-*%.,?:=&|^([>").find(c) != std::string_view::npos;
}

// The end of the expression that begins at `from`: a ';', a comment, the end of the
// script ("</"), a closing bracket it did not open, or (unless the expression stands
// within brackets, as a call's argument does) a line break after which it does not go on;
// brackets and strings are passed over whole.
size_t expressionEnd(const std::string& text, size_t from, bool withinBrackets) {
  int64_t depth = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i], next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '"' || c == '\'' || c == '`') {
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == '\\') ++i;
        else if (text[i] == '\n' && c != '`') return i;  // a string left open ends its line
      }
      if (i >= text.size()) return text.size();
      continue;
    }
    if (c == '<' && next == '/') return i;
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) return i;
      --depth;
    } else if (depth == 0) {
      if (c == ';' || (c == '/' && (next == '/' || next == '*'))) return i;
      if (c == '\n' && !withinBrackets) {
        size_t after = i;
        while (after < text.size() && isBlank(text[after])) ++after;
        if (after >= text.size() || !continuesExpression(text, after)) return i;
      }
    }
  }
  return text.size();
}

// The text of an expression that is one string literal and nothing else, its escapes
// undone; nothing for any other expression, or a literal with an escape this engine does
// not read.
std::optional<std::string> wholeLiteral(std::string_view expression) {
  while (!expression.empty() && isBlank(expression.front())) expression.remove_prefix(1);
  while (!expression.empty() && isBlank(expression.back())) expression.remove_suffix(1);
  if (expression.size() < 2 || (expression[0] != '"' && expression[0] != '\'')) return std::nullopt;
  const char quote = expression[0];
  std::string out;
  for (size_t i = 1; i < expression.size(); ++i) {
    const char c = expression[i];
    if (c == quote) return i + 1 == expression.size() ? std::optional<std::string>(out) : std::nullopt;
    if (c == '\n') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= expression.size()) return std::nullopt;
    switch (expression[i]) {
      case '"': case '\'': case '\\': case '/': out += expression[i]; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// A statement as one line for the log: its blanks folded to one space, and cut short
// when long.
std::string oneLine(std::string_view statement) {
  std::string out;
  for (char c : statement) {
    if (!isBlank(c)) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  constexpr size_t kMost = 200;
  if (out.size() > kMost) out = out.substr(0, kMost) + "...";
  return out;
}

void logNotRun(const std::string& url, std::string_view statement) {
  logWrite(("web engine: the headless engine did not run " + oneLine(statement) + " in " + url +
            ": it runs a statement only when its value is one string literal")
               .c_str());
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
  const std::string_view all = text;
  std::vector<std::pair<std::string, std::string>> actions;  // {handler or "", text}
  static constexpr std::string_view kHref = "location.href";
  for (size_t at = text.find(kHref); at != std::string::npos; at = text.find(kHref, at + 1)) {
    const size_t after = at + kHref.size();
    if ((at > 0 && identifierChar(text[at - 1])) || (after < text.size() && identifierChar(text[after]))) continue;
    size_t eq = after;
    while (eq < text.size() && isBlank(text[eq])) ++eq;
    const char past = eq + 1 < text.size() ? text[eq + 1] : '\0';
    if (eq >= text.size() || text[eq] != '=' || past == '=' || past == '>') continue;  // read, not set
    size_t begin = at;
    while (begin > 0 && (identifierChar(text[begin - 1]) || text[begin - 1] == '.')) --begin;
    const size_t end = expressionEnd(text, eq + 1, false);
    if (auto target = wholeLiteral(all.substr(eq + 1, end - eq - 1)))
      actions.emplace_back("", *target);
    else
      logNotRun(url, all.substr(begin, end - begin));
  }
  static constexpr std::string_view kHandlers = "window.webkit.messageHandlers.", kPost = ".postMessage";
  for (size_t at = text.find(kHandlers); at != std::string::npos; at = text.find(kHandlers, at + 1)) {
    const size_t nameAt = at + kHandlers.size();
    size_t nameEnd = nameAt;
    while (nameEnd < text.size() && identifierChar(text[nameEnd])) ++nameEnd;
    if (nameEnd == nameAt || all.substr(nameEnd, kPost.size()) != kPost) continue;
    size_t open = nameEnd + kPost.size();
    while (open < text.size() && isBlank(text[open])) ++open;
    if (open >= text.size() || text[open] != '(') continue;
    const size_t close = expressionEnd(text, open + 1, true);
    const bool closed = close < text.size() && text[close] == ')';
    std::optional<std::string> body;
    if (closed) body = wholeLiteral(all.substr(open + 1, close - open - 1));
    if (body)
      actions.emplace_back(text.substr(nameAt, nameEnd - nameAt), *body);
    else
      logNotRun(url, all.substr(at, (closed ? close + 1 : close) - at));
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
