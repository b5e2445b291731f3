// The social-login client: sessions made from the default token cache, web dialogs
// and Graph requests that wait for their answers, and the scripted answers.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/kit/kit.h"
#include "platform/log/log.h"
#include "platform/runloop/runloop.h"
#include "platform/social/social.h"

namespace quillon::platform::social {

// Records dialogs and Graph requests, queues their handlers and answers them oldest first, by
// direct call or from scripted commands. script checks a command and files it by kind; runScripted
// matches filed commands with waiting operations and posts the answers to the UI loop. It runs
// after each new operation and each accepted command, so either may come first.
Client& Client::shared() noexcept {
  static Client* client = new Client;  // handlers may run during exit
  return *client;
}

std::shared_ptr<Session> Client::createSession(std::string appID, std::vector<std::string> permissions,
                                               std::optional<std::string> suffix) {
  auto session = std::make_shared<Session>(std::move(appID), std::move(permissions), std::move(suffix), cache_);
  // The session refers to itself only weakly, so this does not keep it alive; it locks the pointer
  // when a handler or the client needs an owning one.
  session->self_ = session;
  sessions_.push_back(session);
  return session;
}

void Client::presentDialog(std::shared_ptr<Session> session, std::string action, Params params,
                           DialogHandler handler) {
  dialogs_.push_back({std::move(session), std::move(action), std::move(params)});
  pendingDialogs_.push_back(std::move(handler));
  runScripted();
}

void GraphRequest::start(Handler handler) { Client::shared().send(this, std::move(handler)); }

void Client::send(GraphRequest* request, GraphRequest::Handler handler) {
  // The fields are copied at this moment, so later changes to the request do not alter what
  // requests() reports.
  sent_.push_back({request->session(), request->graphPath, request->url, request->httpMethod, request->parameters});
  pendingRequests_.push_back({request, std::move(handler)});
  runScripted();
}

bool Client::answerDialog(int32_t result, const std::optional<std::string>& url, const Error* error) {
  if (pendingDialogs_.empty()) return false;
  // The handler leaves the queue before it runs, so a dialog it presents itself queues up normally
  // and cannot be confused with this one.
  DialogHandler handler = std::move(pendingDialogs_.front());
  pendingDialogs_.pop_front();
  if (handler) handler(result, url, error);
  return true;
}

bool Client::answerRequest(std::optional<std::string_view> text, const Error* error) {
  if (pendingRequests_.empty()) return false;
  PendingRequest pending = std::move(pendingRequests_.front());
  pendingRequests_.pop_front();
  std::optional<nlohmann::json> result;
  // Without a text the result stays null and the caller's error passes through; an unreadable text
  // replaces that error with kMalformedAnswer.
  if (text) {
    result = parseJSON(*text);
    if (!result) {
      logWrite("social: Graph answer is no JSON, or nests too deeply to be read");
      error = &kMalformedAnswer;
    }
  }
  if (pending.handler) pending.handler(pending.request, result ? &*result : nullptr, error);
  return true;
}

bool Client::isScriptAnswer(const std::string& command) {
  std::istringstream in(command);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(std::move(word));
  auto isInteger = [](const std::string& word, long long min, long long max) {
    // strtoll leaves errno alone on success, so an old ERANGE would look like an overflow if it
    // were not cleared. The end check refuses trailing characters: "12x" stops at the x and fails.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    return errno == 0 && !word.empty() && *end == '\0' && v >= min && v <= max;
  };
  if (words.empty()) return false;
  const std::string& kind = words[0];
  if (kind == "login") return (words.size() == 3 && words[1] == "open") || (words.size() == 2 && words[1] == "cancel");
  // A Graph answer that is no JSON is kept: it reaches the request as a malformed answer.
  if (kind == "graph") return true;
  if (kind == "grapherror") return words.size() >= 2 && isInteger(words[1], INT64_MIN, INT64_MAX);
  // runScripted reads the result into an int32_t, so 2147483648 is refused here.
  if (kind == "dialog") return (words.size() == 2 || words.size() == 3) && isInteger(words[1], INT32_MIN, INT32_MAX);
  return false;
}

bool Client::script(const std::string& command) {
  if (!isScriptAnswer(command)) return false;
  std::istringstream in(command);
  std::string kind;
  in >> kind;
  if (kind == "login")
    scriptedLogins_.push_back(command);
  else if (kind == "graph" || kind == "grapherror")
    scriptedGraph_.push_back(command);
  else  // "dialog", the one form left
    scriptedDialogs_.push_back(command);
  runScripted();
  return true;
}

// Each scripted answer meets its operation on a later turn of the UI loop, never inside
// the call that started the operation.
void Client::runScripted() {
  std::shared_ptr<Session> opening;
  // The search goes from the newest session back, so when several logins are opening the session
  // created last gets the answer.
  for (auto it = sessions_.rbegin(); it != sessions_.rend() && !opening; ++it)
    if ((*it)->state() == kStateOpening) opening = *it;
  if (opening && !opening->scriptAnswered_ && !scriptedLogins_.empty()) {
    // Set before posting, so another run before the answer arrives does not spend a second login
    // command on this session.
    opening->scriptAnswered_ = true;
    std::string command = std::move(scriptedLogins_.front());
    scriptedLogins_.pop_front();
    RunLoop::main().post([weak = std::weak_ptr<Session>(opening), command] {
      const std::shared_ptr<Session> session = weak.lock();
      // The session may have gone, closed or been opened by a URL since the post; the answer is
      // then dropped, though its command is used up.
      if (!session || session->state() != kStateOpening) return;
      std::istringstream in(command);
      std::string kind, outcome, token;
      in >> kind >> outcome >> token;
      if (outcome == "open" && !token.empty()) {
        // The token goes in before the state fires, so the open handler can already read it.
        session->setAccessToken(token);
        session->fireState(kStateOpen);
      } else {
        const Error cancelled{2, "The user cancelled the login"};
        session->fireState(kStateClosedLoginFailed, &cancelled);
      }
    });
  }
  // Requests whose answers are posted still sit in the pending queue, so the in-flight count is
  // set against it. With three waiting and two on the way, 3 > 2 sends one more command, then 3 >
  // 3 ends the loop.
  while (pendingRequests_.size() > graphInFlight_ && !scriptedGraph_.empty()) {
    std::string command = std::move(scriptedGraph_.front());
    scriptedGraph_.pop_front();
    ++graphInFlight_;
    RunLoop::main().post([command] {
      // Counted down before answering, because the handler may start another request and so
      // re-enter runScripted, which needs the count to match the shortened queue.
      --Client::shared().graphInFlight_;
      std::istringstream in(command);
      std::string kind;
      in >> kind >> std::ws;
      std::string rest;
      std::getline(in, rest);
      if (kind == "grapherror") {
        char* end = nullptr;
        const long long code = std::strtoll(rest.c_str(), &end, 10);
        // For "grapherror 7 No access" the rest is "7 No access": strtoll stops at the space, that
        // one space is skipped and the description is "No access".
        const Error error{code, std::string(end + (*end == ' ' ? 1 : 0))};
        Client::shared().answerRequest(std::nullopt, &error);
        return;
      }
      Client::shared().answerRequest(rest);
    });
  }
  while (pendingDialogs_.size() > dialogsInFlight_ && !scriptedDialogs_.empty()) {
    std::string command = std::move(scriptedDialogs_.front());
    scriptedDialogs_.pop_front();
    ++dialogsInFlight_;
    RunLoop::main().post([command] {
      --Client::shared().dialogsInFlight_;
      std::istringstream in(command);
      std::string kind, url;
      int32_t result = 1;
      in >> kind >> result >> url;
      // A command without a URL, such as "dialog 0", leaves url empty, and the handler gets
      // nullopt.
      Client::shared().answerDialog(result, url.empty() ? std::nullopt : std::optional<std::string>(url));
    });
  }
}

void Client::reset() {
  *this = Client();
}

}  // namespace quillon::platform::social
