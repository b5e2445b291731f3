// The social-login client's sessions: open, close, reauthorisation, the token and the
// URL hand-back of a login that left the application.
#include <utility>

#include "platform/kit/kit.h"
#include "platform/social/social.h"

namespace quillon::platform::social {

// Carries a login from creation through opening to an open or closed state. open stores the
// handler, and the outcome reaches it through fireState, whether it comes from a scripted answer,
// a close or a returning URL. Reauthorisations wait in their own queue for finishReauthorize. A
// cached token supplies token and permissions at once, without opening the session.
Session::Session(std::string appID, std::vector<std::string> permissions, std::optional<std::string> suffix,
                 const std::optional<CachedToken>& cached)
    : appID_(std::move(appID)), requested_(std::move(permissions)), suffix_(std::move(suffix)) {
  if (cached) {
    cachedLoginType_ = cached->loginType;
    token_ = cached->token;
    permissions_ = cached->permissions;
    state_ = kStateCreatedTokenLoaded;
  }
}

void Session::open(LoginBehavior behavior, UIViewController* presenter, StateHandler handler) {
  behavior_ = behavior;
  presenter_ = presenter;
  stateHandler_ = std::move(handler);
  // Must be set before runScripted, which looks for a session in this state to answer.
  state_ = kStateOpening;
  Client::shared().active_ = self_.lock();
  Client::shared().runScripted();
}

void Session::fireState(uint32_t state, const Error* error) {
  state_ = state;
  // Both closed states, 0x101 and 0x102, carry this bit, so the token is gone before the handler
  // hears of the closing.
  if ((state & 0x100) != 0) token_.reset();
  const std::shared_ptr<Session> self = self_.lock();
  // The handler may drop the caller's last reference to this session.
  const StateHandler handler = stateHandler_;
  if (handler) handler(self, state, error);
}

void Session::close() {
  if ((state_ & 0x100) != 0) return;
  // From 0x200 or 0x201 the session ends as kStateClosed; without the open bit, as while opening,
  // it counts as a failed login.
  fireState((state_ & 0x200) != 0 ? kStateClosed : kStateClosedLoginFailed);
}

void Session::closeAndClearTokenInformation() {
  tokenCleared_ = true;
  Client::shared().cache_.reset();
  permissions_.reset();
  close();
  // close returns early on a session already closed, so a token set since then is removed here.
  token_.reset();
}

void Session::requestNewReadPermissions(std::vector<std::string> permissions, ReauthorizeHandler handler) {
  Reauthorize r{false, std::move(permissions), kAudienceNone};
  // Stored twice: this record stays for reauthorizations(), while the pending entry is used up by
  // its answer.
  reauthorizations_.push_back(r);
  pendingReauthorize_.emplace_back(std::move(r), std::move(handler));
}

void Session::requestNewPublishPermissions(std::vector<std::string> permissions, Audience audience,
                                           ReauthorizeHandler handler) {
  Reauthorize r{true, std::move(permissions), audience};
  reauthorizations_.push_back(r);
  pendingReauthorize_.emplace_back(std::move(r), std::move(handler));
}

bool Session::finishReauthorize(const Error* error) {
  if (pendingReauthorize_.empty()) return false;
  auto [asked, handler] = std::move(pendingReauthorize_.front());
  pendingReauthorize_.pop_front();
  if (error == nullptr) {
    // A session without a cached token has no list yet. Granted names are appended without a check
    // for duplicates.
    if (!permissions_) permissions_.emplace();
    for (auto& name : asked.permissions) permissions_->push_back(name);
  }
  const std::shared_ptr<Session> self = self_.lock();
  if (handler) handler(self, error);
  return true;
}

std::optional<std::string> Session::accessToken() const { return (state_ & 0x100) != 0 ? std::nullopt : token_; }

std::optional<Permissions> Session::permissions() const { return permissions_; }

bool Session::handleOpenURL(const std::string& text, const std::string&) {
  const auto url = parseURL(text);
  if (!url || url->scheme != "fb" + appID_ + suffix_.value_or("")) return false;
  // A URL of this scheme is claimed even when no login is waiting, but it changes nothing.
  if (state_ != kStateOpening) return true;
  // The token comes back in the fragment (or, from older pages, the query).
  std::optional<std::string> token;
  for (const std::string* part : {&url->fragment, &url->query}) {
    // The dummy "x:?" prefix makes parseURL split either part as a query: "access_token=abc"
    // yields one item. The query is tried only if the fragment gave no token.
    const auto items = parseURL("x:?" + *part);
    if (!items) continue;
    for (const auto& [name, value] : items->queryItems)
      if (name == "access_token" && !value.empty()) token = value;
    if (token) break;
  }
  if (!token) {
    const Error cancelled{2, "The user denied the app"};
    fireState(kStateClosedLoginFailed, &cancelled);
    return true;
  }
  token_ = token;
  fireState(kStateOpen);
  return true;
}

}  // namespace quillon::platform::social
