// The scripted Vkontakte client.
#include "platform/vkclient/vkclient.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/kit/kit.h"
#include "platform/log/log.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform::vk {
namespace {

// Plays the part of the service's client from a script. Answers are queued per method name; a
// request takes the next one at the time of the call, and its blocks run later on the main loop.
// Tokens are stored here and travel as escaped key=value text, while delegate events go through
// the same loop. One mutex guards the shared state and is released before the delegate or a block
// is called, so these may call back into the client.
std::string escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // The unsigned char matters: isalnum is undefined for negative values, which bytes above 127
    // could give.
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      // Room for the percent sign, two digits and the terminator: a space becomes %20.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Undoes the escaping and gives nothing for a malformed sequence; a plus sign stays a plus sign.
std::optional<std::string> unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must exist: text ending in "%4" is refused. Checking them here also means stoi
    // below cannot throw.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return std::nullopt;
    out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
    // Skips the two digits, and the loop's own step skips the percent sign.
    i += 2;
  }
  return out;
}

}  // namespace

// Escaping turns any & or = inside a value into %26 or %3D, so the reader can split on the bare
// characters.
std::string AccessToken::serialize() const {
  return "access_token=" + escaped(accessToken) + "&user_id=" + escaped(userId) +
         "&expires_in=" + std::to_string(expiresIn);
}

std::optional<AccessToken> AccessToken::fromSerialized(const std::string& text) {
  AccessToken token;
  // A missing & counts as the end of the text. For "access_token=x&user_id=5", 24 characters long,
  // the cuts fall at 14 and 24; start then becomes 25 and the loop ends.
  for (size_t start = 0; start <= text.size();) {
    const size_t amp = std::min(text.find('&', start), text.size());
    const std::string pair = text.substr(start, amp - start);
    start = amp + 1;
    const size_t eq = pair.find('=');
    // Pieces without = are skipped, but a badly escaped value refuses the whole text, even under
    // an unknown key.
    if (eq == std::string::npos) continue;
    const std::optional<std::string> value = unescaped(pair.substr(eq + 1));
    if (!value) return std::nullopt;
    const std::string key = pair.substr(0, eq);
    if (key == "access_token") token.accessToken = *value;
    if (key == "user_id") token.userId = *value;
    // Text that is no number gives 0. When a key repeats, the last one wins.
    if (key == "expires_in") token.expiresIn = std::strtoll(value->c_str(), nullptr, 10);
  }
  // The access token is the one required field.
  if (token.accessToken.empty()) return std::nullopt;
  return token;
}

Request apiRequest(const std::string& group, const std::string& name, Params params, std::string httpMethod,
                   bool usersList) {
  // The joined name, such as "users.get", is also the key under which answers are scripted.
  return Request{group + "." + name, std::move(params), std::move(httpMethod), usersList};
}
Request usersGet(Params params) { return apiRequest("users", "get", std::move(params), "POST", true); }
Request friendsGet(Params params) { return apiRequest("friends", "get", std::move(params), "POST", false); }
Request wallPost(Params params) { return apiRequest("wall", "post", std::move(params), "POST", false); }

// Without separate items, they are taken from the value when the answer is used.
Answer Answer::ok(std::string value, std::optional<std::string> items) {
  Answer a;
  a.value = std::move(value);
  a.items = std::move(items);
  return a;
}
Answer Answer::fail(int64_t code, std::string message) {
  Answer a;
  a.failed = true;
  a.error = Error{code, std::move(message)};
  return a;
}

Client& Client::shared() noexcept {
  static Client client;
  return client;
}

void Client::initialize(Delegate* delegate, std::string appId) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the pointer is kept, so the delegate must stay valid for as long as it is set here.
  delegate_ = delegate;
  appId_ = std::move(appId);
}

void Client::authorize(std::vector<std::string> scope, bool revokeAccess, bool forceOAuth, bool inApp) {
  Delegate* delegate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded even when nothing is presented. No token changes here; grant and deny play the
    // outcome.
    authorizations_.push_back(Authorization{std::move(scope), revokeAccess, forceOAuth, inApp});
    delegate = delegate_;
  }
  if (!inApp || delegate == nullptr) return;
  logo();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++presented_;
  }
  // Called directly on the caller's thread, unlike the events sent through toDelegate.
  delegate->shouldPresentViewController(std::make_shared<UIViewController>());
}

void Client::setAccessToken(const AccessToken& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  token_ = token;
}

std::optional<AccessToken> Client::accessToken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return token_;
}

void Client::forceLogout() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The delegate is not told.
  token_.reset();
}

bool Client::isLoggedIn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return token_.has_value();
}

// Reads the queues without locking, so the caller must hold mutex_.
Client::Reply Client::next(const std::string& method) {
  std::deque<Answer>& queue = answers_[method];
  // An unscripted method answers with an error of code -1, not with silence.
  if (queue.empty()) return Reply{Error{-1, "no answer scripted for " + method}, nullptr, nullptr};
  const Answer a = std::move(queue.front());
  queue.pop_front();
  if (a.failed) return Reply{a.error, nullptr, nullptr};
  std::optional<json> value = parseJSON(a.value);
  std::optional<json> items = a.items ? parseJSON(*a.items) : std::nullopt;
  // Items that were given but cannot be parsed spoil the answer, even if the value is good.
  if (!value || (a.items && !items)) {
    logWrite(("vkclient: the answer to " + method + " is no JSON, or nests too deeply to be read").c_str());
    return Reply{kMalformedAnswer, nullptr, nullptr};
  }
  // An object with an "items" member yields that member, anything else yields itself:
  // {"count":1,"items":[5]} and [5] both give [5]. Done before the value is moved away below.
  if (!items) items = value->is_object() && value->contains("items") ? (*value)["items"] : *value;
  return Reply{std::nullopt, std::move(*value), std::move(*items)};
}

void Client::execute(const Request& request, ResultBlock result, ErrorBlock error) {
  Reply reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(Call{false, {request}});
    // Taken now and not in the task, so answers are matched in the order of the calls.
    reply = next(request.method);
  }
  // Runs once: the answer moves into its response.
  RunLoop::main().post([reply = std::move(reply), request, result = std::move(result),
                        error = std::move(error)]() mutable {
    // Exactly one outcome is reported, and an empty block for it is skipped.
    if (reply.error) {
      if (error) error(*reply.error);
    } else if (result) {
      result(Response{std::move(reply.value), std::move(reply.items), request});
    }
  });
}

void Client::executeBatch(const std::vector<Request>& requests, BatchBlock result, ErrorBlock error) {
  std::vector<Response> responses;
  std::optional<Error> failure;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(Call{true, requests});
    for (const Request& request : requests) {
      Reply reply = next(request.method);
      // The first error is the one reported and fails the whole batch, yet the remaining requests
      // still use up their scripted answers.
      if (reply.error && !failure) failure = reply.error;
      responses.push_back(Response{std::move(reply.value), std::move(reply.items), request});
    }
    // Drops responses from the end, at most as many as there are: asked to drop 5 of 3, it leaves
    // none. The setting is used up by this batch, even a failed one.
    const size_t drop = std::min(shorten_, responses.size());
    responses.resize(responses.size() - drop);
    shorten_ = 0;
  }
  RunLoop::main().post([responses = std::move(responses), failure, result = std::move(result),
                        error = std::move(error)] {
    if (failure) {
      if (error) error(*failure);
    } else if (result) {
      result(responses);
    }
  });
}

std::shared_ptr<UIImage> Client::logo() {
  Delegate* delegate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate = delegate_;
  }
  const std::string bundle = delegate != nullptr ? delegate->resourceBundlePath() : std::string();
  // Without a delegate or a bundle path there is no place to look.
  if (bundle.empty()) return nullptr;
  const double scale = UIScreen::mainScreen().scale();
  // On dense screens the @2x file comes first; if it does not load, the plain one is tried.
  if (scale >= 2) {
    if (auto image = UIImage::imageWithContentsOfFile(bundle + "/" + kLogoName + "@2x.png")) return image;
  }
  return UIImage::imageWithContentsOfFile(bundle + "/" + kLogoName + ".png");
}

void Client::toDelegate(std::function<void(Delegate&)> event) {
  RunLoop::main().post([this, event = std::move(event)] {
    Delegate* delegate;
    {
      // Looked up when the task runs, so an event queued earlier reaches the delegate set by then.
      std::lock_guard<std::mutex> lock(mutex_);
      delegate = delegate_;
    }
    if (delegate != nullptr) event(*delegate);
  });
}

void Client::grant(const AccessToken& token) {
  // Stored before the event is queued, so a delegate that asks for the token on being told finds
  // it in place.
  setAccessToken(token);
  toDelegate([token](Delegate& d) { d.receivedNewToken(token); });
}

void Client::deny() {
  // A token stored earlier stays.
  toDelegate([](Delegate& d) { d.accessDenied(); });
}

void Client::renew(const AccessToken& token) {
  setAccessToken(token);
  toDelegate([token](Delegate& d) { d.renewedToken(token); });
}

void Client::script(const std::string& method, Answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Answers to one method are used in the order they were scripted; their JSON is parsed only when
  // taken.
  answers_[method].push_back(std::move(answer));
}

void Client::shortenNextBatch(size_t missing) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces an earlier setting and does not add to it; single requests leave it alone.
  shorten_ = missing;
}

std::vector<Authorization> Client::authorizations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy, so the caller can read it without the lock while new entries arrive.
  return authorizations_;
}

std::vector<Call> Client::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::string Client::appId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return appId_;
}

size_t Client::presentedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return presented_;
}

void Client::reset() {
  // The delegate and the app id are kept, and tasks already queued on the loop still run.
  std::lock_guard<std::mutex> lock(mutex_);
  token_.reset();
  answers_.clear();
  authorizations_.clear();
  calls_.clear();
  shorten_ = 0;
  presented_ = 0;
}

}  // namespace quillon::platform::vk
