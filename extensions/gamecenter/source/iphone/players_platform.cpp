// Game Center over the game service: the extension's start and stop, authentication
// with its time-out, the local player, friends, players and player-group activity.
#include <cstdlib>
#include <cstring>

#include "core/edk/edk.h"
#include "extensions/gamecenter/gamecenter_internal.h"
#include "extensions/gamecenter/gamecenter_platform.h"
#include "platform/runloop/runloop.h"
#include "platform/view/view.h"

namespace quillon::gamecenter {

namespace {

constexpr uint64_t kAuthenticationTimeoutMs = 10000;

}  // namespace

// Watches the service's authentication changes (it takes no action on them) and holds
// the time-out of the latest authentication request. UI thread.
class ReAuthenticationHandler {
 public:
  // Cancels the pending time-out before the handler goes, and takes back the observer count only
  // if observe() had raised it, so the service's counter stays balanced.
  ~ReAuthenticationHandler() {
    cancelTimeout();
    if (observing_) gk::GameService::shared().authenticationObservers.fetch_sub(1);
  }
  void observe() noexcept {
    if (observing_.exchange(true)) return;  // one observer, however often authentication is asked for
    gk::GameService::shared().authenticationObservers.fetch_add(1);
  }
  // Restarts the full wait: an earlier timer is cancelled first, so a second authentication
  // request does not inherit what was left of the first one's 10000 ms.
  void scheduleTimeout() noexcept {
    cancelTimeout();
    timer_.store(platform::RunLoop::main().postAfter(kAuthenticationTimeoutMs, [] { authenticationTimeout(); }));
  }
  void cancelTimeout() noexcept {
    // The exchange takes the id and leaves 0, which stands for no timer, so the same id is not
    // cancelled twice.
    const platform::UITimerId timer = timer_.exchange(0);
    if (timer != 0) platform::RunLoop::main().cancel(timer);
  }

 private:
  // Static, so the timer's callback holds no pointer to a handler that may be deleted by then. It
  // reports the time-out only while a callback is registered, with the same keepAuthCallback test
  // as authenticateHandler.
  static void authenticationTimeout() noexcept {
    State& s = state();
    if (registered(QMO_GC_AUTHENTICATION))
      queueCode(QMO_GC_AUTHENTICATION, QMO_GC_ERR_AUTHENTICATION_TIMEOUT, s.keepAuthCallback.load() == 0);
  }
  std::atomic<bool> observing_{false};
  std::atomic<platform::UITimerId> timer_{0};
};

namespace {

// Called by the service either with a login view to show or with the outcome. Any call counts as
// an answer and stops the time-out, even when no callback is registered; once the login view is
// up, the player can therefore take longer than the 10000 ms.
void authenticateHandler(std::shared_ptr<platform::UIViewController> login, const gk::GKError* error) {
  State& s = state();
  if (ReAuthenticationHandler* handler = s.reAuthHandler.load()) handler->cancelTimeout();
  if (!registered(QMO_GC_AUTHENTICATION)) return;
  const int32_t code = mapAndRecord(error);
  if (login != nullptr) {
    // A login controller of another type gives null here and is still presented, only without the
    // changes of transition style.
    auto* view = dynamic_cast<gk::GKLoginViewController*>(login.get());
    if (view != nullptr) view->modalTransitionStyle = 2;  // cross dissolve
    if (platform::UIViewController* root = qmoEdkGetUIViewController())
      root->presentViewControllerAnimatedCompletion(login, true, [view] {
        // Set in the completion, when the presentation with style 2 is over, so it affects only
        // later transitions of this view.
        if (view != nullptr) view->modalTransitionStyle = 1;  // flip horizontal
      });
    return;
  }
  // Without an authenticated player the friends list no longer counts as loaded, and
  // qmoIOSGameCenterGetFriendIDs refuses until a new load succeeds.
  if (!gk::GameService::shared().authenticated.load()) s.friendsLoaded.store(0);
  queueCode(QMO_GC_AUTHENTICATION, code, s.keepAuthCallback.load() == 0);
}

// The system version as major * 10 + minor (4.1 gives 41).
int32_t versionTimesTen() noexcept {
  try {
    const std::string version = platform::UIDevice::currentDevice().systemVersion();
    const size_t dot = version.find('.');
    const int32_t minor = dot == std::string::npos ? 0 : std::atoi(version.c_str() + dot + 1);
    // The minor number is capped at 9 to keep the result ordered: 4.10 gives 49, where 4 * 10 + 10
    // would give 50 and pass for 5.0. A version without a dot has minor 0, so "5" gives 50.
    return std::atoi(version.c_str()) * 10 + (minor > 9 ? 9 : minor);
  } catch (...) {
    // An unreadable version counts as 0, which is below 41, so the platform's init refuses it. In
    // oldestDevice a failed read goes the other way and does not refuse.
    return 0;
  }
}

bool oldestDevice() noexcept {
  try {
    const std::string model = platform::UIDevice::currentDevice().hardwareModel();
    return model == "iPod2,1" || model == "iPhone1,2";
  } catch (...) {
    return false;
  }
}

}  // namespace

// The pointer is swapped out before the delete, so the state does not keep a dead handler. Calling
// it with no handler does nothing, which lets init call it unconditionally.
void terminatePlayers() noexcept { delete state().reAuthHandler.exchange(nullptr); }

}  // namespace quillon::gamecenter

namespace gc = quillon::gamecenter;
namespace gk = quillon::platform::gamekit;

// ---- Players: handles are retained service players, honoured while live ----

namespace {

// Frees only the array that carried the handles. The players in it belong to the application until
// it passes them to qmoIOSGameCenterReleasePlayers.
void qmoGCReleasePlayerInfo(uint32_t, int32_t, void* data, void*, int32_t, void*) noexcept {
  auto* info = static_cast<qmoIOSGameCenterPlayerInfo*>(data);
  if (info != nullptr) qmoEdkFreeOS(info->players);
}

void playersLoaded(std::vector<gk::GKPlayer*> found, const gk::GKError* error) {
  if (!gc::registered(QMO_GC_PLAYERS_LOADED)) return;
  // Starts as an empty result with the mapped error; a failed load or one that finds nobody is
  // delivered like this, with count 0 and a null array.
  qmoIOSGameCenterPlayerInfo info{0, nullptr, gc::mapAndRecord(error)};
  if (error == nullptr && !found.empty()) {
    info.players = static_cast<void**>(qmoEdkMallocOS(found.size() * sizeof(void*), 0));
    if (info.players == nullptr) {
      info.error = gc::fail(QMO_GC_ERR_FAILED, QMO_GC_ERR_FAILED);
    } else {
      for (gk::GKPlayer* p : found) {
        p->retain();  // for the application, until it releases the player
        // Listing the player as live is what makes its address a valid handle for livePlayer and
        // for the release call.
        gc::state().players.add(p);
        info.players[info.count++] = p;
      }
    }
  }
  gc::queue(QMO_GC_PLAYERS_LOADED, &info, sizeof info, true, &qmoGCReleasePlayerInfo);
}

// Looks the address up before it is used as a player, so a released or foreign pointer gives null
// and is not dereferenced.
gk::GKPlayer* livePlayer(void* handle) noexcept {
  return gc::state().players.contains(handle) ? static_cast<gk::GKPlayer*>(handle) : nullptr;
}

}  // namespace

extern "C" {

qmoResult qmoIOSGameCenterInit_platform() noexcept {
  gc::terminatePlayers();
  gc::State& s = gc::state();
  s.keepAuthCallback.store(0);
  s.friendsLoaded.store(0);
  s.showsCompletionBanner.store(0);
  s.matchmakingInProgress.store(0);
  s.inGUI.store(0);
  s.guiResult.store(0);
  s.guiError.store(0);
  s.pendingError.store(0);
  // Tested after the resets, so a refused start also leaves fresh state. Version 4.0 gives 40 and
  // is refused, 4.1 gives 41 and passes.
  if (gc::versionTimesTen() < 41 || gc::oldestDevice()) return gc::fail(QMO_GC_ERR_UNSUPPORTED, QMO_FAILURE);
  return QMO_SUCCESS;
}

void qmoIOSGameCenterTerminate_platform() noexcept {
  gc::closeVoiceChats();
  gc::terminatePlayers();
  gc::dropMatch();
}

qmoResult qmoIOSGameCenterAuthenticate(qmoCallback callback, void* userData, uint8_t keep) noexcept {
  gc::State& s = gc::state();
  gc::ReAuthenticationHandler* handler = s.reAuthHandler.load();
  // The handler is made on the first request and reused by later ones, until terminatePlayers
  // deletes it.
  if (handler == nullptr) {
    handler = new (std::nothrow) gc::ReAuthenticationHandler;
    if (handler == nullptr) return gc::fail(QMO_GC_ERR_FAILED, QMO_FAILURE);
    s.reAuthHandler.store(handler);
  }
  // The timer must run before the service is asked: if the service answered at once,
  // authenticateHandler would find nothing to cancel and a timer started afterwards would report a
  // false time-out.
  handler->scheduleTimeout();
  return gc::startUnderRule(QMO_GC_AUTHENTICATION, callback, userData, [&] {
    // Stored before the service gets its handler, because authenticateHandler reads it when it
    // queues the outcome.
    s.keepAuthCallback.store(keep);
    handler->observe();
    gk::GameService::shared().setAuthenticateHandler(&gc::authenticateHandler);
  });
}

int32_t qmoIOSGameCenterGetInt(int32_t property) noexcept {
  gk::GameService& service = gk::GameService::shared();
  // Answered ahead of the authentication check, so that a program can ask whether the player is
  // signed in; the other properties give -1 until then.
  if (property == 0) return service.authenticated.load() ? 1 : 0;
  if (!gc::authenticated()) return -1;
  gc::State& s = gc::state();
  switch (property) {
    case 4:
      // Properties 4 and 5 are switches rather than queries: they turn the completion banner on
      // and off for later calls of qmoIOSGameCenterReportAchievement and return 0.
      s.showsCompletionBanner.store(1);
      return 0;
    case 5:
      s.showsCompletionBanner.store(0);
      return 0;
    case 6:
      return service.underage.load() ? 1 : 0;
    case 7:
      return s.friendsLoaded.load();
    default:
      return gc::fail(QMO_GC_ERR_PARAM, -1);
  }
}

const char* qmoIOSGameCenterGetString(int32_t property) noexcept {
  if (!gc::authenticated()) return "";
  gk::GameService& service = gk::GameService::shared();
  // One buffer in the shared state serves this call and qmoIOSGameCenterLeaderboardGetString, so a
  // returned text holds only until the next such call; a caller that needs it longer must copy it.
  char(&buffer)[256] = gc::state().stringBuffer;
  switch (property) {
    case 1:
      gc::copyText(service.localID, buffer);
      return buffer;
    case 2:
      gc::copyText(service.localAlias, buffer);
      return buffer;
    case 3:
      gc::copyText(service.localDisplayName, buffer);
      return buffer;
    default:
      return gc::fail(QMO_GC_ERR_PARAM, "");
  }
}

qmoResult qmoIOSGameCenterLoadFriends(qmoCallback callback, void* userData) noexcept {
  if (!gc::authenticated()) return QMO_FAILURE;
  return gc::startUnderRule(QMO_GC_FRIENDS_LOADED, callback, userData, [] {
    gk::GameService::shared().loadFriends([](const gk::GKError* error) {
      if (!gc::registered(QMO_GC_FRIENDS_LOADED)) return;
      // Set before the event is queued, so the application's callback can fetch the IDs straight
      // away. A failed reload clears the flag even if an earlier load had succeeded.
      gc::state().friendsLoaded.store(error == nullptr ? 1 : 0);
      gc::queueCode(QMO_GC_FRIENDS_LOADED, gc::mapAndRecord(error));
    });
  });
}

int32_t qmoIOSGameCenterGetFriendIDs(char** ids, int32_t max) noexcept {
  if (!gc::authenticated()) return -1;
  // Tells a list that was not loaded apart from a loaded one, which may have no friends in it.
  if (gc::state().friendsLoaded.load() == 0) return gc::fail(QMO_GC_ERR_FRIENDS_NOT_LOADED, -1);
  return gc::copyIDs(gk::GameService::shared().friends, ids, max);
}

qmoResult qmoIOSGameCenterQueryPlayersActivity(qmoCallback callback, int32_t group, void* userData) noexcept {
  // This call's failed removal is told with 3, not the 6 of the other calls.
  return gc::startUnderRule(
      QMO_GC_ACTIVITY, callback, userData,
      [group] {
        gk::GameService::shared().queryActivity(group, [](int32_t activity, const gk::GKError* error) {
          if (!gc::registered(QMO_GC_ACTIVITY)) return;
          // On an error the activity is delivered as 0, whatever number the service passed along.
          qmoIOSGameCenterActivityInfo info{error == nullptr ? activity : 0, gc::mapAndRecord(error)};
          gc::queue(QMO_GC_ACTIVITY, &info, sizeof info, true);
        });
      },
      true, QMO_GC_ERR_ALREADY_REG);
}


qmoResult qmoIOSGameCenterGetPlayers(const char** ids, int32_t count, qmoCallback callback) noexcept {
  std::vector<std::string> names;
  bool usable = false;
  try {
    // The order matters: the pointer and count are checked before textsOf reads the array. A bad
    // list does not fail here but goes to startUnderRule as its last argument.
    usable = ids != nullptr && count > 0 && gc::textsOf(ids, count, &names);
  } catch (...) {
    return gc::fail(QMO_GC_ERR_FAILED, QMO_FAILURE);
  }
  return gc::startUnderRule(
      QMO_GC_PLAYERS_LOADED, callback, nullptr,
      [&names] { gk::GameService::shared().loadPlayers(names, &playersLoaded); }, usable);
}

const char* qmoIOSGameCenterPlayerGetString(void* player, int32_t property) noexcept {
  gk::GKPlayer* p = livePlayer(player);
  if (p == nullptr) return gc::fail(QMO_GC_ERR_PARAM, static_cast<const char*>(nullptr));
  switch (property) {
    case 0:
      // These pointers lead into the player object itself, not into the shared buffer, so they
      // must not be used after the player is released.
      return p->playerID.c_str();
    case 1:
      return p->alias.c_str();
    case 2:
      return p->displayName.c_str();
    default:
      return gc::fail(QMO_GC_ERR_PARAM, static_cast<const char*>(nullptr));
  }
}

int32_t qmoIOSGameCenterPlayerGetInt(void* player, int32_t property) noexcept {
  gk::GKPlayer* p = livePlayer(player);
  // A result of 0 stands for both a refused call and a player who is not a friend; only the
  // recorded error tells them apart.
  if (p == nullptr || property != 3) return gc::fail(QMO_GC_ERR_PARAM, 0);
  return p->isFriend ? 1 : 0;
}

void qmoIOSGameCenterReleasePlayers(void** players, int32_t count) noexcept {
  // The array stays the caller's: only the players in it are released, and null entries or handles
  // that are not live are skipped.
  if (players == nullptr || count <= 0) return;
  for (int32_t i = 0; i < count; ++i)
    if (players[i] != nullptr && gc::state().players.remove(players[i]))
      static_cast<gk::GKPlayer*>(players[i])->release();
}

}  // extern "C"
