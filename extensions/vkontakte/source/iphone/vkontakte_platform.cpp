// The Vkontakte extension's client half, on the UI thread: the client's delegate
// (VKObserver), the requests and their answers as JSON text, and the client's resource
// bundle under Caches.
#include "extensions/vkontakte/vkontakte_platform.h"

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <optional>

#include "core/edk/edk.h"
#include "extensions/kit/kit.h"
#include "extensions/vkontakte/source/iphone/vkontakte_logo.h"
#include "platform/kit/kit.h"
#include "platform/sandbox/sandbox.h"
#include "platform/view/view.h"
#include "platform/vkclient/vkclient.h"

namespace {

namespace pf = quillon::platform;
namespace vk = quillon::platform::vk;
using json = nlohmann::json;

constexpr const char* kUserFields = "nickname,email,photo,contacts,country,screen_name,timezone,city,verified,bdate,sex";
constexpr const char* kFriendFields =
    "id,nickname,email,photo,contacts,country,screen_name,timezone,first_name,last_name,sex,bdate,city";

vk::Client& client() noexcept { return vk::Client::shared(); }

// Turns an absent text into the null pointer that the delivery reads as "no answer", which keeps
// it distinct from an empty text.
void deliver(uint32_t id, const std::optional<std::string>& text) noexcept {
  zelVKDeliver_platform(id, text ? &*text : nullptr);
}

// A request's error: its code goes to the log (its message may carry what the user
// wrote or who they are, so it stays out), and the request answers null.
vk::Client::ErrorBlock failing(uint32_t id, const char* entry) {
  // The block holds the entry name as a bare pointer and may run long after the call, so callers
  // must pass a string that outlives the request, such as a literal.
  return [id, entry](const vk::Error& error) {
    quillon::extkit::log("<zelVkontakte> %s error code(%ld)", entry, long(error.code));
    deliver(id, std::nullopt);
  };
}

// When prettyJSON gives no text, the request is still answered, with null.
vk::Client::ResultBlock answering(uint32_t id) {
  return [id](const vk::Response& response) { deliver(id, pf::prettyJSON(response.value)); };
}

// Runs the code that builds and starts a request. An exception there becomes a null answer, so the
// requester's callback is not left waiting. The catch does not reach a block that the client runs
// after this has returned; such a block needs its own.
template <class F>
void guarded(uint32_t id, F&& f) noexcept {
  try {
    f();
  } catch (...) {
    quillon::extkit::log("<zelVkontakte> out of memory");
    deliver(id, std::nullopt);
  }
}

// Brings the client's token events together into one: a refusal, a new token and a renewed token
// all end as the log-in event, with the serialized token as its text or null when access was
// denied.
class VKObserver : public vk::Delegate {
 public:
  static void callObserverIsAuthorize(const vk::AccessToken* token, bool authorised) {
    std::optional<std::string> text;
    if (authorised && token != nullptr) text = token->serialize();
    deliver(zelVKEventLogin, text);
  }
  void accessDenied() override { callObserverIsAuthorize(nullptr, false); }
  void shouldPresentViewController(std::shared_ptr<pf::UIViewController> controller) override {
    pf::UIWindow* window = pf::UIWindow::keyWindow();
    if (window != nullptr && window->rootViewController())
      window->rootViewController()->presentViewControllerAnimatedCompletion(std::move(controller), true, nullptr);
  }
  void receivedNewToken(const vk::AccessToken& token) override { callObserverIsAuthorize(&token, true); }
  void renewedToken(const vk::AccessToken& token) override { callObserverIsAuthorize(&token, true); }
  std::string resourceBundlePath() override { return zelVKResourceBundle_platform(); }
};

// Made by the first init and lent to the client as a plain pointer; terminate deletes it.
VKObserver* vkDelegate = nullptr;  // UI thread

// A folder that happens to bear the image's name does not count as the image.
bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string imagePath(const std::string& folder, int scale) {
  return folder + "/" + vk::Client::kLogoName + (scale == 2 ? "@2x.png" : ".png");
}

}  // namespace

// A repeated init keeps the existing observer and only initializes the client again, so the
// pointer the client holds stays valid.
void zelVKInit_platform(const char* appId) noexcept {
  try {
    if (vkDelegate == nullptr) vkDelegate = new VKObserver;
    client().initialize(vkDelegate, appId != nullptr ? appId : "");
  } catch (...) {
    quillon::extkit::log("<zelVkontakte> zelVKInit: out of memory");
  }
}

// Returns nothing about the outcome: that comes later through VKObserver as the log-in event.
void zelVKAuthorize_platform(const std::vector<std::string>& scope, bool revokeAccess, bool forceOAuth,
                             bool inApp) noexcept {
  try {
    client().authorize(scope, revokeAccess, forceOAuth, inApp);
  } catch (...) {
    quillon::extkit::log("<zelVkontakte> zelVKLogin: out of memory");
  }
}

// The text is parsed before the client is touched, so a null or unreadable token returns false and
// leaves the client's current token in place.
bool zelVKSetToken_platform(const char* token) noexcept {
  try {
    if (token == nullptr) return false;
    const std::optional<vk::AccessToken> parsed = vk::AccessToken::fromSerialized(token);
    if (!parsed) return false;
    client().setAccessToken(*parsed);
    return true;
  } catch (...) {
    return false;
  }
}

void zelVKLogout_platform() noexcept { client().forceLogout(); }
bool zelVKIsLogged_platform() noexcept { return client().isLoggedIn(); }

// Works in two chained steps: a batch fetches the user and the friends, then its result block asks
// for the friends who use the application. The answer is one JSON array: the user's value, an
// object with "friends", and last an object with "appfriends". A failure in either step makes the
// whole answer null.
void zelVKUserInfo_platform(uint32_t id) noexcept {
  guarded(id, [id] {
    // Exactly one answer, whichever of the two steps ends the request.
    auto delivered = std::make_shared<bool>(false);
    // Each block gets its own copy of this lambda, so the flag sits behind a shared pointer; a
    // bool captured by value would be separate in every copy and could not stop a second answer.
    auto once = [id, delivered](const std::optional<std::string>& text) {
      if (*delivered) return;
      *delivered = true;
      deliver(id, text);
    };
    const std::vector<vk::Request> batch{vk::usersGet({{"fields", kUserFields}}), vk::friendsGet({})};
    client().executeBatch(
        batch,
        [once, count = batch.size()](const std::vector<vk::Response>& responses) {
          // A short batch would leave an element out of the array, so it is answered as a failure.
          if (responses.size() != count) return once(std::nullopt);
          try {
            // Shared because the second request's result block finishes the array after this block
            // has returned.
            auto array = std::make_shared<json>(json::array());
            for (const vk::Response& r : responses) {
              // The friends are recognised by the request's method rather than by position, and
              // are wrapped in an object that names them.
              if (r.request.method == "friends.get") {
                json friends = json::object();
                friends["friends"] = r.value;
                array->push_back(std::move(friends));
              } else {
                array->push_back(r.value);
              }
            }
            client().execute(
                vk::apiRequest("friends", "getAppUsers", {}, "GET", true),
                [once, array](const vk::Response& response) {
                  try {
                    json appFriends = json::object();
                    appFriends["appfriends"] = response.items;
                    array->push_back(std::move(appFriends));
                    once(pf::prettyJSON(*array));  // none when not UTF-8 or too long
                  } catch (...) {
                    once(std::nullopt);
                  }
                },
                [once](const vk::Error&) { once(std::nullopt); });
          } catch (...) {
            once(std::nullopt);
          }
        },
        [once](const vk::Error&) { once(std::nullopt); });
  });
}

void zelVKFriendsInfo_platform(uint32_t id, const char* userIds) noexcept {
  if (userIds == nullptr) return deliver(id, std::nullopt);
  guarded(id, [&] {
    std::string ids;
    // Drops spaces, so "1, 2, 3" is sent as "1,2,3".
    for (const char* p = userIds; *p != 0; ++p)
      if (*p != ' ') ids += *p;
    client().execute(vk::apiRequest("users", "get", {{"user_ids", ids}, {"fields", kFriendFields}}, "POST", true),
                     answering(id), failing(id, "zelVKRequestFriendsInfo"));
  });
}

void zelVKInvite_platform(uint32_t id, int32_t userId, const char* text) noexcept {
  // A missing text is answered with null at once, without a request, so the caller still gets its
  // one answer.
  if (text == nullptr) return deliver(id, std::nullopt);
  guarded(id, [&] {
    client().execute(vk::apiRequest("apps", "sendRequest",
                                    {{"user_id", std::to_string(userId)}, {"type", "invite"}, {"text", text},
                                     {"key", "kestkey"}},
                                    "GET", false),
                     answering(id), failing(id, "zelVKInviteFriend"));
  });
}

void zelVKWallPost_platform(uint32_t id, int32_t ownerId, const char* message, const char* attachments) noexcept {
  if (message == nullptr) return deliver(id, std::nullopt);
  guarded(id, [&] {
    vk::Params params{{"owner_id", std::to_string(ownerId)}, {"message", message}};
    // Without attachments the parameter is left out altogether rather than sent empty.
    if (attachments != nullptr) params["attachments"] = attachments;
    client().execute(vk::wallPost(std::move(params)), answering(id), failing(id, "zelVKStreamPublish"));
  });
}

// Queues an answer under the extension's hash, with the request's id as the event number.
void zelVKDeliver_platform(uint32_t id, const std::string* text) noexcept {
  // The log-in's registration stays for every later token change; a request's answer
  // is its only one.
  const int32_t oneShot = id != uint32_t(zelVKEventLogin) ? 1 : 0;
  // The size counts the terminating zero, so "abc" is queued as 4 bytes and even an empty text has
  // size 1; null with size 0 therefore means only "no answer".
  if (text != nullptr)
    qmoEdkCallbacksEnqueue(zelVkontakteHash(), int32_t(id), const_cast<char*>(text->c_str()),
                           uint32_t(text->size() + 1), nullptr, oneShot, nullptr, nullptr);
  else
    qmoEdkCallbacksEnqueue(zelVkontakteHash(), int32_t(id), nullptr, 0, nullptr, oneShot, nullptr, nullptr);
}

// The client must let go of the observer before it is deleted, or it would keep a dangling
// delegate. Clearing the pointer lets a later init make a new one.
void zelVKTerminate_platform() noexcept {
  client().initialize(nullptr, "");
  delete vkDelegate;
  vkDelegate = nullptr;
}

// Gives the folder only when both images are in it, and an empty string otherwise.
std::string zelVKResourceBundle_platform() noexcept {
  static std::mutex mutex;
  try {
    const std::string folder = pf::Sandbox::current().cachesPath() + "/" + vk::Client::kResourceBundleName;
    // Held over both the check and the writes, so that two callers at once do not both find an
    // image missing and write it.
    std::lock_guard<std::mutex> lock(mutex);
    // Caches, not Documents: the images are the application's own, made again at will,
    // and never the user's. The system may empty Caches at any time, so each lookup
    // looks for both images; one that is there is never written again, a missing one is
    // written whole or not at all.
    if (isFile(imagePath(folder, 1)) && isFile(imagePath(folder, 2))) return folder;
    ::mkdir(folder.c_str(), 0755);
    // The result of mkdir is not looked at, since the folder often exists already; if it could not
    // be made, the writes fail and the last check catches it.
    for (int scale : {1, 2}) {
      const std::string path = imagePath(folder, scale);
      if (!isFile(path) && !pf::writeFileAtomically(path, zelVKLogoPNG(scale)))
        quillon::extkit::log("<zelVkontakte> cannot write %s", path.c_str());
    }
    // Looks at the disk again instead of tracking the writes: one failed image is enough to
    // withhold the folder.
    return isFile(imagePath(folder, 1)) && isFile(imagePath(folder, 2)) ? folder : std::string();
  } catch (...) {
    return {};
  }
}
