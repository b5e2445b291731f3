// The social-login client of the stand-in and the system share sheet for its service.
// Login sessions are created from a default token cache, opened with a login behaviour
// and report their state changes to a handler that the test fires; reauthorisation,
// web dialogs and Graph requests wait until the test answers them (their calls and
// arguments are recorded). The client's URL handler completes a login that left the
// application when the URL has the client's own scheme, "fb<app id><suffix>". A
// scripted command queues an answer for the next operation of its kind, so a hosted
// run is answered whatever the order of its steps. Everything runs on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/view/view.h"

namespace quillon::platform::social {

// State words: bit 0x200 open, bit 0x100 closed (final).
enum SessionState : uint32_t {
  kStateCreated = 0,
  kStateCreatedTokenLoaded = 1,
  kStateOpening = 2,
  kStateOpen = 0x200,
  kStateOpenTokenExtended = 0x201,
  kStateClosedLoginFailed = 0x101,
  kStateClosed = 0x102,
};
enum LoginBehavior : int32_t {
  kLoginWithFallbackToWebView = 0,
  kLoginWithNoFallbackToWebView = 1,
  kLoginForcingWebView = 2,
  kLoginUseSystemAccountIfPresent = 3,
};
enum Audience : int32_t { kAudienceNone = 0, kAudienceOnlyMe = 10, kAudienceFriends = 20, kAudienceEveryone = 30 };

struct Error {
  int64_t code = 0;
  std::optional<std::string> description;  // the localised description
};
// What a request's handler gets for an answer that is no JSON or nests deeper than JSON
// is read (kMaxJSONDepth).
inline const Error kMalformedAnswer{1, "The answer is no JSON"};

// The token the default cache holds: its text, login type and granted permissions.
struct CachedToken {
  std::string token;
  int32_t loginType = 0;
  std::vector<std::optional<std::string>> permissions;
};

using Params = std::map<std::string, std::string>;
using Permissions = std::vector<std::optional<std::string>>;

class Session {
 public:
  using StateHandler = std::function<void(const std::shared_ptr<Session>&, uint32_t state, const Error*)>;
  using ReauthorizeHandler = std::function<void(const std::shared_ptr<Session>&, const Error*)>;

  const std::string& appID() const noexcept { return appID_; }
  const std::vector<std::string>& requestedPermissions() const noexcept { return requested_; }
  const std::optional<std::string>& urlSchemeSuffix() const noexcept { return suffix_; }
  // The login type of the token the session was made with; 0 without one.
  int32_t cachedTokenLoginType() const noexcept { return cachedLoginType_; }

  void open(LoginBehavior behavior, UIViewController* presenter, StateHandler handler);
  // Both report the closed state to the open handler; the first also empties the cache.
  void close();
  void closeAndClearTokenInformation();
  void requestNewReadPermissions(std::vector<std::string> permissions, ReauthorizeHandler handler);
  void requestNewPublishPermissions(std::vector<std::string> permissions, Audience audience,
                                    ReauthorizeHandler handler);
  std::optional<std::string> accessToken() const;
  std::optional<Permissions> permissions() const;
  // True for a URL of the client's scheme: a login waiting for it opens with the
  // "access_token" of the URL's fragment or query, or fails without one.
  bool handleOpenURL(const std::string& url, const std::string& sourceApplication);

  // The test's side.
  uint32_t state() const noexcept { return state_; }
  std::optional<LoginBehavior> openedWith() const noexcept { return behavior_; }
  const UIViewController* presenter() const noexcept { return presenter_; }
  bool closed() const noexcept { return (state_ & 0x100) != 0; }
  bool tokenCleared() const noexcept { return tokenCleared_; }
  // Moves to `state` and calls the open handler (an open state keeps the token given).
  void fireState(uint32_t state, const Error* error = nullptr);
  void setAccessToken(std::optional<std::string> token) { token_ = std::move(token); }
  void setPermissions(std::optional<Permissions> permissions) { permissions_ = std::move(permissions); }
  // The reauthorisations asked for: each is (publish, permissions, audience).
  struct Reauthorize {
    bool publish;
    std::vector<std::string> permissions;
    Audience audience;
  };
  const std::vector<Reauthorize>& reauthorizations() const noexcept { return reauthorizations_; }
  // Answers the oldest open reauthorisation; success grants its permissions. False
  // when none is open.
  bool finishReauthorize(const Error* error = nullptr);

  Session(std::string appID, std::vector<std::string> permissions, std::optional<std::string> suffix,
          const std::optional<CachedToken>& cached);

 private:
  friend class Client;
  std::weak_ptr<Session> self_;
  std::string appID_;
  std::vector<std::string> requested_;
  std::optional<std::string> suffix_;
  int32_t cachedLoginType_ = 0;
  uint32_t state_ = kStateCreated;
  std::optional<LoginBehavior> behavior_;
  const UIViewController* presenter_ = nullptr;
  bool tokenCleared_ = false;
  bool scriptAnswered_ = false;
  StateHandler stateHandler_;
  std::optional<std::string> token_;
  std::optional<Permissions> permissions_;
  std::vector<Reauthorize> reauthorizations_;
  std::deque<std::pair<Reauthorize, ReauthorizeHandler>> pendingReauthorize_;
};

class GraphRequest {
 public:
  // result: a text, number, list, table or anything else (null); none with an error.
  using Handler = std::function<void(GraphRequest* connection, const nlohmann::json* result, const Error*)>;
  explicit GraphRequest(std::shared_ptr<Session> session) : session_(std::move(session)) {}
  const std::shared_ptr<Session>& session() const noexcept { return session_; }
  std::string graphPath;
  std::optional<std::string> url;         // a full Graph URL instead of a path
  std::optional<std::string> httpMethod;  // none: the client's default, "GET"
  Params parameters;
  void start(Handler handler);

 private:
  std::shared_ptr<Session> session_;
};

class Client {
 public:
  static Client& shared() noexcept;

  void setDefaultAppID(std::string id) { appID_ = std::move(id); }
  void setDefaultURLSchemeSuffix(std::optional<std::string> suffix) { suffix_ = std::move(suffix); }
  const std::string& defaultAppID() const noexcept { return appID_; }
  const std::optional<std::string>& defaultURLSchemeSuffix() const noexcept { return suffix_; }
  std::shared_ptr<Session> createSession(std::string appID, std::vector<std::string> permissions,
                                         std::optional<std::string> suffix);
  std::shared_ptr<Session> activeSession() const { return active_; }
  void setActiveSession(std::shared_ptr<Session> session) { active_ = std::move(session); }
  // The application-activated app event.
  void activateApp() { ++activations_; }
  int activations() const noexcept { return activations_; }

  using DialogHandler = std::function<void(int32_t result, const std::optional<std::string>& url, const Error*)>;
  void presentDialog(std::shared_ptr<Session> session, std::string action, Params params, DialogHandler handler);

  // The test's side.
  void setCachedToken(std::optional<CachedToken> token) { cache_ = std::move(token); }
  const std::optional<CachedToken>& cachedToken() const noexcept { return cache_; }
  const std::vector<std::shared_ptr<Session>>& sessions() const noexcept { return sessions_; }
  struct Dialog {
    std::shared_ptr<Session> session;
    std::string action;
    Params params;
  };
  struct Sent {
    std::shared_ptr<Session> session;
    std::string path;
    std::optional<std::string> url, method;
    Params params;
  };
  const std::vector<Dialog>& dialogs() const noexcept { return dialogs_; }
  const std::vector<Sent>& requests() const noexcept { return sent_; }
  size_t pendingDialogs() const noexcept { return pendingDialogs_.size(); }
  size_t pendingRequests() const noexcept { return pendingRequests_.size(); }
  // Answer the oldest open dialog or request; false when none is open. A request's
  // answer is the service's JSON text, read as the client reads it (parseJSON): text
  // that is no JSON or nests too deeply reaches the handler as kMalformedAnswer.
  bool answerDialog(int32_t result, const std::optional<std::string>& url, const Error* error = nullptr);
  bool answerRequest(std::optional<std::string_view> text, const Error* error = nullptr);
  bool answerRequest(std::nullptr_t, const Error* = nullptr) = delete;  // no answer: std::nullopt
  // A scripted answer, kept for the next operation of its kind when none waits:
  //   "login open <token>" / "login cancel"   the next (or opening) login
  //   "graph <json>" / "grapherror <code> <text>"   the next (or open) Graph request
  //   "dialog <result> <url>"   the next (or open) web dialog
  // False for a command it does not know or one not of these forms (isScriptAnswer).
  bool script(const std::string& command);
  static bool isScriptAnswer(const std::string& command);
  // Forgets every session, call, answer and setting.
  void reset();

 private:
  friend class Session;
  friend class GraphRequest;
  void send(GraphRequest* request, GraphRequest::Handler handler);
  void runScripted();
  std::string appID_;
  std::optional<std::string> suffix_;
  std::optional<CachedToken> cache_;
  std::shared_ptr<Session> active_;
  int activations_ = 0;
  std::vector<std::shared_ptr<Session>> sessions_;
  std::vector<Dialog> dialogs_;
  std::vector<Sent> sent_;
  std::deque<DialogHandler> pendingDialogs_;
  struct PendingRequest {
    GraphRequest* request;  // kept alive by its handler
    GraphRequest::Handler handler;
  };
  std::deque<PendingRequest> pendingRequests_;
  std::deque<std::string> scriptedLogins_, scriptedGraph_, scriptedDialogs_;
  size_t graphInFlight_ = 0, dialogsInFlight_ = 0;  // scripted answers posted, not yet run
};

// The system share sheet for the service (a view controller presented modally).
struct SharedImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // premultiplied, rows top down
};
class ComposeSheet : public UIViewController {
 public:
  // The service's availability on the device (on unless a test turns it off).
  static bool isAvailableForFacebook() noexcept;
  static void setAvailable(bool available) noexcept;
  // A sheet for the service, or null while it is not available.
  static std::shared_ptr<ComposeSheet> forFacebook();
  // The sheet made last (test).
  static std::shared_ptr<ComposeSheet> latest();

  // Each refuses once the sheet is on screen; a URL text must parse.
  bool setInitialText(const std::string& text);
  bool addURL(const std::string& text);
  bool removeAllURLs();
  bool addImage(SharedImage image);
  bool removeAllImages();
  // 1 posted ("done"), 0 cancelled.
  using Completion = std::function<void(int32_t result)>;
  void setCompletionHandler(Completion completion) { completion_ = std::move(completion); }

  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // The test's side.
  bool onScreen() const noexcept { return onScreen_; }
  const std::string& text() const noexcept { return text_; }
  const std::vector<std::string>& urls() const noexcept { return urls_; }
  const std::vector<SharedImage>& images() const noexcept { return images_; }
  // The person posts (1) or cancels (0): the completion runs. False without one.
  bool finish(int32_t result);

 private:
  bool onScreen_ = false, shown_ = false;
  std::string text_;
  std::vector<std::string> urls_;
  std::vector<SharedImage> images_;
  Completion completion_;
};

}  // namespace quillon::platform::social
