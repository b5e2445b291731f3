// The Vkontakte client of the platform stand-in: a scripted in-process service. It
// records every authorisation, request and batch (method, parameters, HTTP method) and
// answers each request with the JSON text, parsed items or error a test scripted for
// its method (in order; a method with nothing scripted fails with code -1). The text is
// read as the service's answer, when the answer is taken (parseJSON): text that is no
// JSON or nests too deeply fails as kMalformedAnswer. Answers
// and the delegate's events arrive on the UI loop, posted, as a network client's do.
// Calls are made on the UI thread; the test side may be called from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/image/image.h"
#include "platform/view/view.h"

namespace quillon::platform::vk {

using Params = std::map<std::string, std::string>;
using json = nlohmann::json;

struct AccessToken {
  std::string accessToken;
  std::string userId;
  int64_t expiresIn = 0;  // seconds; 0: does not expire
  // "access_token=<t>&user_id=<u>&expires_in=<n>" (the values percent-escaped).
  std::string serialize() const;
  // None unless it holds a non-empty access token.
  static std::optional<AccessToken> fromSerialized(const std::string& text);
};

struct Request {
  std::string method;  // "<group>.<name>"
  Params params;
  std::string httpMethod = "POST";
  bool usersList = false;  // its items are parsed as a list of users
};
// The client's own requests.
Request usersGet(Params params);
Request friendsGet(Params params);
Request wallPost(Params params);
Request apiRequest(const std::string& group, const std::string& name, Params params, std::string httpMethod,
                   bool usersList);

struct Response {
  json value;
  json items;
  Request request;
};
struct Error {
  int64_t code = 0;
  std::string message;
};
inline const Error kMalformedAnswer{1, "The answer is no JSON"};

class Delegate {
 public:
  virtual ~Delegate() = default;
  virtual void needsCaptcha() {}
  virtual void accessDenied() {}
  virtual void shouldPresentViewController(std::shared_ptr<UIViewController> /*controller*/) {}
  virtual void receivedNewToken(const AccessToken& /*token*/) {}
  virtual void tokenHasExpired(const AccessToken& /*token*/) {}
  virtual void renewedToken(const AccessToken& /*token*/) {}
  // The folder of the client's resource bundle; empty when there is none.
  virtual std::string resourceBundlePath() { return {}; }
};

struct Authorization {
  std::vector<std::string> scope;
  bool revokeAccess = false;
  bool forceOAuth = false;
  bool inApp = false;
};
struct Call {
  bool batch = false;
  std::vector<Request> requests;
};
// A scripted answer: the service's JSON text, or an error.
struct Answer {
  bool failed = false;
  std::string value;
  std::optional<std::string> items;  // none: taken from the value's "items", else the value
  Error error;
  static Answer ok(std::string value, std::optional<std::string> items = std::nullopt);
  static Answer fail(int64_t code, std::string message);
};

class Client {
 public:
  static constexpr const char* kResourceBundleName = "VKSdkResources.bundle";
  static constexpr const char* kLogoName = "ic_vk_logo_nb";

  static Client& shared() noexcept;

  void initialize(Delegate* delegate, std::string appId);
  // Records the authorisation; in-app, it presents its log-in screen through the
  // delegate, with the logo of its resource bundle. The outcome is what a test gives.
  void authorize(std::vector<std::string> scope, bool revokeAccess, bool forceOAuth, bool inApp);
  void setAccessToken(const AccessToken& token);
  std::optional<AccessToken> accessToken() const;
  void forceLogout();
  bool isLoggedIn() const;
  using ResultBlock = std::function<void(const Response&)>;
  using BatchBlock = std::function<void(const std::vector<Response>&)>;
  using ErrorBlock = std::function<void(const Error&)>;
  void execute(const Request& request, ResultBlock result, ErrorBlock error);
  // One answer for all: the responses in order, or the first scripted error.
  void executeBatch(const std::vector<Request>& requests, BatchBlock result, ErrorBlock error);
  // The logo, looked up in the delegate's resource bundle at the screen's scale.
  std::shared_ptr<UIImage> logo();

  // Tests and scripts.
  void grant(const AccessToken& token);  // the user logged in
  void deny();                           // the user refused
  void renew(const AccessToken& token);  // the client renewed its token
  void script(const std::string& method, Answer answer);
  void shortenNextBatch(size_t missing);  // its result lacks that many responses
  std::vector<Authorization> authorizations() const;
  std::vector<Call> calls() const;
  std::string appId() const;
  size_t presentedCount() const;
  void reset();

 private:
  // The method's next answer, read; a malformed one as kMalformedAnswer.
  struct Reply {
    std::optional<Error> error;
    json value, items;
  };
  Reply next(const std::string& method);
  void toDelegate(std::function<void(Delegate&)> event);
  mutable std::mutex mutex_;
  Delegate* delegate_ = nullptr;
  std::string appId_;
  std::optional<AccessToken> token_;
  std::map<std::string, std::deque<Answer>> answers_;
  std::vector<Authorization> authorizations_;
  std::vector<Call> calls_;
  size_t shorten_ = 0;
  size_t presented_ = 0;
};

}  // namespace quillon::platform::vk
