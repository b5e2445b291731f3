// Game Center over the game service: matchmaking (programmatic, hosted and through the
// matchmaking view), the current match with its events and sends, and invitations.
#include <cstring>

#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/edk/edk.h"
#include "extensions/gamecenter/gamecenter_platform.h"
#include "extensions/gamecenter/source/iphone/standard_view.h"

namespace quillon::gamecenter {

// The current match's delegate: its events go to callbacks 7-10 as they come, whether or
// not anyone listens. UI thread.
class MatchDelegate : public gk::GKMatchDelegate {
 public:
  // Written by sendToMatch under matchMutex, and gone with the delegate when the match is dropped.
  gk::GKError m_Error;  // the error of the last refused send

  void matchDidReceiveDataFromPlayer(gk::GKMatch*, gk::NSData* data, const std::string& player) override {
    qmoIOSGameCenterDataPacket packet{};
    copyText(player, packet.playerID);
    packet.size = int32_t(data->bytes.size());
    // The packet points into the service's buffer instead of copying it, so the bytes live only as
    // long as the retained data object.
    packet.data = data->bytes.data();
    // The retain has to come before the queueing, since the completion that releases it may run on
    // another thread as soon as the event is queued.
    data->retain();  // until the packet has been delivered
    queue(QMO_GC_DATA_RECEIVED, &packet, sizeof packet, false, &qmoGCReleaseReceivedData, data);
  }
  void matchPlayerDidChangeState(gk::GKMatch*, const std::string& player, int32_t state) override {
    qmoIOSGameCenterPlayerStateRecord record{};
    copyText(player, record.playerID);
    // States 1 and 2 pass through; whatever else the service reports becomes 0, so a 3 arrives as
    // 0.
    record.state = state == 1 || state == 2 ? state : 0;
    queue(QMO_GC_PLAYER_STATE, &record, sizeof record, false);
  }
  void matchConnectionWithPlayerFailedWithError(gk::GKMatch*, const std::string& player,
                                                 const gk::GKError* error) override {
    qmoIOSGameCenterPlayerConnectionFailure record{};
    copyText(player, record.playerID);
    record.error = mapError(error);
    queue(QMO_GC_CONNECTION_FAILED, &record, sizeof record, false);
  }
  void matchDidFailWithError(gk::GKMatch*, const gk::GKError* error) override {
    // Not one-shot, against queueCode's default: the match events keep their registrations until
    // dropMatch removes them.
    queueCode(QMO_GC_MATCH_FAILED, mapError(error), false);
  }

 private:
  // The last argument is the completion data given to queue, here the retained data object.
  static void qmoGCReleaseReceivedData(uint32_t, int32_t, void*, void*, int32_t, void* data) noexcept {
    static_cast<gk::NSData*>(data)->release();
  }
};

namespace {

// registerMatchCallbacks pairs these ids by index with its own array of functions, so both must
// keep the same order. dropMatch walks the same list to unregister.
constexpr int32_t kMatchEvents[] = {QMO_GC_MATCH_FAILED, QMO_GC_CONNECTION_FAILED, QMO_GC_PLAYER_STATE,
                                    QMO_GC_DATA_RECEIVED};

// The program's request as the service's; false (error 1) for a null player id or a
// negative count.
bool makeMatchRequest(const qmoIOSGameCenterMatchRequest& r, gk::GKMatchRequest* out) noexcept {
  // Copying ids can throw, and this function is noexcept, so the failure is turned into a recorded
  // error.
  try {
    *out = {};
    out->minPlayers = r.minPlayers;
    out->maxPlayers = r.maxPlayers;
    out->playerGroup = r.playerGroup;
    // The attributes count only when the program says so; otherwise the service request keeps its
    // default.
    if (r.usePlayerAttributes != 0) out->playerAttributes = r.playerAttributes;
    if (r.playersToInviteCount < 0) return fail(QMO_GC_ERR_PARAM, false);
    // A positive count with a null array is taken as no invitations, while a null entry inside the
    // array refuses the whole request.
    if (r.playersToInviteCount != 0 && r.playersToInvite != nullptr &&
        !textsOf(r.playersToInvite, r.playersToInviteCount, &out->playersToInvite))
      return fail(QMO_GC_ERR_PARAM, false);
  } catch (...) {
    return fail(QMO_GC_ERR_FAILED, false);
  }
  return true;
}

// The match callbacks of the last matchmaking call, registered for the thread that made it.
void registerMatchCallbacks() noexcept {
  State& s = state();
  _qmoThread* owner = s.matchOwner.load();
  const qmoCallback fns[] = {s.matchCallbacks.matchFailed, s.matchCallbacks.connectionFailed,
                             s.matchCallbacks.playerStateChanged, s.matchCallbacks.dataReceived};
  for (size_t i = 0; i < 4; ++i) {
    // The view calls accept structs with null members, so an event without a function is left
    // unregistered.
    if (fns[i] == nullptr) continue;
    // Adoption runs on the UI thread, so the application thread that asked for the match is named
    // explicitly. The plain registration serves the case where no thread was remembered.
    if (owner != nullptr)
      qmoCallbacksRegisterThread(id(), QMO_GC_CALLBACK_COUNT, kMatchEvents[i], fns[i], nullptr, 0, owner);
    else
      qmoEdkCallbacksRegister(id(), QMO_GC_CALLBACK_COUNT, kMatchEvents[i], fns[i], nullptr, 0);
  }
}

// The match becomes the current one, a replaced match being disconnected first.
void adoptMatch(gk::GKMatch* match) noexcept {
  // Must come before the registration below: dropping the old match unregisters the four match
  // events and would otherwise take the new callbacks with it.
  dropMatch();
  MatchDelegate* delegate = new (std::nothrow) MatchDelegate;
  if (delegate == nullptr) return;
  State& s = state();
  // This reference belongs to the state and is given back by dropMatch.
  match->retain();
  match->delegate = delegate;
  {
    // The match and its delegate change together under the lock, so a reader does not see one
    // without the other.
    std::lock_guard<std::mutex> lock(s.matchMutex);
    s.currentMatch = match;
    s.matchDelegate = delegate;
  }
  registerMatchCallbacks();
}

// A wrapped entry runs on the UI thread, where the application thread is the one being served; the
// view calls run on the application thread itself. The flag says which of the two to ask, and the
// answer must be stored before a match can be adopted.
void rememberCaller(bool onUIThread) noexcept {
  state().matchOwner.store(onUIThread ? qmoThreadRunOnOSServingCaller() : qmoThreadGetCurrent_internal());
}

// Runs as the completion of the players-found event. It frees the count texts and then the array,
// and ends the search only now, not when the event was queued.
void qmoGCReleasePlayerIDs(uint32_t, int32_t, void* data, void*, int32_t, void*) noexcept {
  auto* info = static_cast<qmoIOSGameCenterPlayerIDsInfo*>(data);
  if (info != nullptr && info->ids != nullptr) {
    for (int32_t i = 0; i < info->count; ++i) freeText(info->ids[i]);
    qmoEdkFreeOS(info->ids);
  }
  state().matchmakingInProgress.store(0);
}

void qmoFindPlayersCompletionHandler(const std::vector<std::string>& ids, const gk::GKError* error) noexcept {
  // Cancelling removes the registration, so a late answer from the service ends here before
  // anything is allocated.
  if (!registered(QMO_GC_PLAYERS_FOUND)) return;
  qmoIOSGameCenterPlayerIDsInfo info{0, nullptr, mapError(error)};
  if (error == nullptr && !ids.empty()) {
    info.ids = static_cast<char**>(qmoEdkMallocOS(ids.size() * sizeof(char*), 0));
    // Failing to get the array is reported to the program as an error in the record, with a count
    // of 0.
    if (info.ids == nullptr) info.error = QMO_GC_ERR_FAILED;
    for (size_t i = 0; info.ids != nullptr && i < ids.size(); ++i) {
      char cut[256];
      copyText(ids[i], cut);
      info.ids[info.count] = extkit::heapText(cut);
      // The count moves on only when the copy succeeded, so the array has no gaps: if the second
      // of three ids fails, slots 0 and 1 hold the first and third and count is 2. The completion
      // can then free exactly count texts.
      if (info.ids[info.count] != nullptr) ++info.count;
    }
  }
  queue(QMO_GC_PLAYERS_FOUND, &info, sizeof info, true, &qmoGCReleasePlayerIDs);
}

// Completion of the match-found event; until it runs, qmoIOSGameCenterMatchmakerCreateMatch and
// the matchmaking view refuse a new search.
void DoneMatchMaking(uint32_t, int32_t, void*, void*, int32_t, void*) noexcept {
  state().matchmakingInProgress.store(0);
}

void cancelMatchmaking() noexcept {
  // The registrations go first, so that an answer set off by the cancellation finds no listener
  // and queues nothing. Without an event no completion will clear the progress flag, hence the
  // store at the end.
  for (int32_t cb : {QMO_GC_PLAYERS_FOUND, QMO_GC_MATCH_FOUND, QMO_GC_PLAYERS_ADDED}) unregister(cb);
  gk::GameService::shared().cancelMatchmaking();
  state().matchmakingInProgress.store(0);
}

bool callbacksComplete(const qmoIOSGameCenterMatchCallbacks* c) noexcept {
  return c != nullptr && c->matchFailed != nullptr && c->connectionFailed != nullptr &&
         c->playerStateChanged != nullptr && c->dataReceived != nullptr;
}

// ---- The matchmaking view ----

class MatchmakerView;

// Turns the view's four outcomes into a result and an error for the waiting call. Each handler
// leaves its data first and dismisses last, because the dismissal may wake the caller at once.
class MatchmakerDelegate : public gk::GKMatchmakerViewControllerDelegate {
 public:
  explicit MatchmakerDelegate(uint64_t serial) : serial_(serial) {}
  void dismiss(int32_t result) noexcept {
    // Stored before the dismissal, so the caller does not read the preset failure after a success.
    state().guiResult.store(result);
    dismissView(serial_);
  }
  void matchmakerViewControllerDidFailWithError(gk::GKMatchmakerViewController*, const gk::GKError& e) override {
    state().guiError.store(mapError(&e));
    dismiss(1);
  }
  void matchmakerViewControllerWasCancelled(gk::GKMatchmakerViewController*) override {
    state().guiError.store(QMO_GC_ERR_CANCELLED);
    dismiss(1);
  }
  void matchmakerViewControllerDidFindPlayers(gk::GKMatchmakerViewController*,
                                              const std::vector<std::string>& ids) override {
    // Queues the ids while the hosted call's registration still exists; with result 0 that call
    // leaves it in place for delivery.
    qmoFindPlayersCompletionHandler(ids, nullptr);
    dismiss(0);
  }
  void matchmakerViewControllerDidFindMatch(gk::GKMatchmakerViewController*, gk::GKMatch* match) override {
    // Adopted before the dismissal, so the match is already current when the view call returns.
    adoptMatch(match);
    dismiss(0);
  }

 private:
  uint64_t serial_;
};

class MatchmakerView : public StandardView<gk::GKMatchmakerViewController> {
 public:
  using StandardView::StandardView;
  // The view owns its delegate. The base class's pointer is cleared before the delete, so it does
  // not point at a freed object while the base is destroyed.
  ~MatchmakerView() override {
    matchmakerDelegate = nullptr;
    delete ownDelegate;
  }
  MatchmakerDelegate* ownDelegate = nullptr;
};

// Both the view and its delegate get the serial: whichever ends the view names this one and not a
// later one.
std::shared_ptr<platform::UIViewController> withDelegate(std::shared_ptr<MatchmakerView> view, uint64_t serial) {
  view->serial = serial;
  view->ownDelegate = new MatchmakerDelegate(serial);
  view->matchmakerDelegate = view->ownDelegate;
  return view;
}

// What the view call hands to the UI thread.
struct ViewRequest {
  gk::GKMatchRequest request;
  bool hosted;
};

std::shared_ptr<platform::UIViewController> qmoIOSGameCenterMatchmakerGUI_real(uint64_t serial, uint64_t request) {
  // The word is the address of a struct on the stack of matchmakerGUI, so it may be read only
  // before runView returns there.
  const auto* r = reinterpret_cast<const ViewRequest*>(request);
  auto view = std::make_shared<MatchmakerView>(r->request);
  view->hosted = r->hosted;
  return withDelegate(std::move(view), serial);
}

std::shared_ptr<platform::UIViewController> qmoIOSGameCenterInviteAcceptGUI_real(uint64_t serial, uint64_t invite) {
  return withDelegate(std::make_shared<MatchmakerView>(reinterpret_cast<gk::GKInvite*>(invite)), serial);
}

// Shared by both matchmaking views: a hosted request uses callback and an unhosted one uses
// callbacks, and the other argument is null.
qmoResult matchmakerGUI(qmoIOSGameCenterMatchRequest* request, qmoCallback callback,
                        const qmoIOSGameCenterMatchCallbacks* callbacks) noexcept {
  State& s = state();
  if (!authenticated()) return QMO_FAILURE;
  if (s.matchmakingInProgress.load() != 0) return fail(QMO_GC_ERR_MATCHMAKING_IN_PROGRESS, QMO_FAILURE);
  if (request->minPlayers < 2 || request->maxPlayers < request->minPlayers) return fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  // An early refusal, before anything is registered. It does not reserve the view; beginView does
  // that, and can still fail if another view came up in between.
  if (s.inGUI.load() != 0) return fail(QMO_GC_ERR_IN_GUI, QMO_FAILURE);
  ViewRequest r{{}, request->hosted != 0};
  if (!makeMatchRequest(*request, &r.request)) return QMO_FAILURE;
  const bool hosted = r.hosted;
  // Registered before the view is shown, because players may be found at any time while it is up.
  // Each failing exit below therefore has to remove it again.
  if (hosted && qmoEdkCallbacksRegister(id(), QMO_GC_CALLBACK_COUNT, QMO_GC_PLAYERS_FOUND, callback, nullptr, 1) !=
                    QMO_SUCCESS)
    return QMO_FAILURE;
  const uint64_t serial = beginView();
  if (serial == 0) {
    if (hosted) unregister(QMO_GC_PLAYERS_FOUND);
    return fail(QMO_GC_ERR_IN_GUI, QMO_FAILURE);
  }
  if (!hosted) {
    // Stored only after the view has been claimed, so a refused call cannot overwrite the
    // callbacks of the view on screen.
    s.matchCallbacks = *callbacks;
    rememberCaller(false);
  }
  // Failure is the preset: a view that goes without its delegate reporting success, or a wait
  // ended by a quit, then answers 1.
  s.guiResult.store(1);
  if (!runView(serial, &presentMade<&qmoIOSGameCenterMatchmakerGUI_real>, quillon::extkit::toWord(&r))) {
    if (hosted) unregister(QMO_GC_PLAYERS_FOUND);
    return QMO_FAILURE;
  }
  const int32_t result = s.guiResult.load();
  // On success the registration stays, since the one-shot event with the ids removes it on
  // delivery.
  if (result == 1 && hosted) unregister(QMO_GC_PLAYERS_FOUND);
  recordViewError();
  return qmoResult(result);
}

}  // namespace

void dropMatch() noexcept {
  State& s = state();
  gk::GKMatch* match = nullptr;
  MatchDelegate* delegate = nullptr;
  {
    // Both pointers are taken out under the lock and the rest is done outside it. A second call
    // finds null and returns, so the match is released and the delegate deleted once.
    std::lock_guard<std::mutex> lock(s.matchMutex);
    match = s.currentMatch;
    delegate = s.matchDelegate;
    s.currentMatch = nullptr;
    s.matchDelegate = nullptr;
  }
  if (match == nullptr) return;
  // The listeners go before the disconnect, so events it raises do not reach the program.
  for (int32_t cb : kMatchEvents) qmoEdkCallbacksUnRegister(id(), QMO_GC_CALLBACK_COUNT, cb, nullptr, nullptr);
  releaseVoiceInputs();
  match->disconnect();
  // Others, such as a send in progress, may still hold the match after the release below, so it
  // must not keep a pointer to the delegate about to be deleted.
  match->delegate = nullptr;
  match->release();
  delete delegate;
}

}  // namespace quillon::gamecenter

namespace gc = quillon::gamecenter;
namespace gk = quillon::platform::gamekit;

namespace {

// The invitation's completion, on the delivered copy: what the application did not keep
// is released, and the array of players is freed.
void qmoInviteHandlerComplete(uint32_t, int32_t, void* data, void*, int32_t, void*) noexcept {
  auto* invite = static_cast<qmoIOSGameCenterInvite*>(data);
  if (invite == nullptr) return;
  gc::State& s = gc::state();
  // The handle is released only if it is still in the live set: when the callback has already
  // called qmoIOSGameCenterReleaseInvite, remove answers false and no second release happens.
  if (invite->keepInvite == 0 && s.invites.remove(invite->invite)) static_cast<gk::GKInvite*>(invite->invite)->release();
  if (invite->keepPlayers == 0 && invite->players != nullptr)
    for (int32_t i = 0; i < invite->playerCount; ++i)
      if (invite->players[i] != nullptr && s.players.remove(invite->players[i]))
        static_cast<gk::GKPlayer*>(invite->players[i])->release();
  // The array goes even when the players are kept, so a program that keeps them must copy the
  // handles out during its callback.
  qmoEdkFreeOS(invite->players);
}

void inviteBlock(gk::GKInvite* invite, const std::vector<gk::GKPlayer*>& players) {
  gc::State& s = gc::state();
  // With 0 the view on screen stays, with 1 it is dismissed, and with 2 matchmaking is cancelled
  // as well. The setting is preset to 1.
  int32_t cancels = 1;
  qmoConfigGetInt("qmo", "IOSGameCenterInviteCancelsMatchmaking", &cancels);
  if (cancels != 0) {
    const uint64_t serial = s.inGUI.load();
    if (serial != 0) {
      // Result and error are left before the dismissal, so the waiting view call returns a failure
      // with the cancelled code.
      s.guiResult.store(1);
      s.guiError.store(QMO_GC_ERR_CANCELLED);
      gc::dismissView(serial);
    }
  }
  if (cancels == 2) gc::cancelMatchmaking();
  qmoIOSGameCenterInvite record{};
  gc::copyText(invite->inviter, record.inviter);
  record.hosted = invite->hosted ? 1 : 0;
  if (!players.empty()) {
    record.players = static_cast<void**>(qmoEdkMallocOS(players.size() * sizeof(void*), 0));
    for (size_t i = 0; record.players != nullptr && i < players.size(); ++i) {
      // One reference per handle given out; the completion gives it back unless the program keeps
      // the players. If the array could not be allocated, the record carries a count of 0 and no
      // handle is made.
      players[i]->retain();
      s.players.add(players[i]);
      record.players[record.playerCount++] = players[i];
    }
  }
  // The invite handle owns this reference, given back by the completion or by
  // qmoIOSGameCenterReleaseInvite.
  invite->retain();
  s.invites.add(invite);
  record.invite = invite;
  gc::queue(QMO_GC_INVITE, &record, sizeof record, false, &qmoInviteHandlerComplete);
}

}  // namespace

namespace {

qmoResult sendToMatch(const char** ids, int32_t count, bool toAll, const void* data, int32_t size, int32_t mode) noexcept {
  if (!gc::authenticated()) return QMO_FAILURE;
  // Retained for the whole send, so a disconnect on the UI thread cannot free the match midway.
  // The paths below meet at the single release at the end.
  gk::GKMatch* match = gc::currentMatch();
  if (match == nullptr) return gc::fail(QMO_GC_ERR_NO_MATCH, QMO_FAILURE);
  qmoResult result = QMO_FAILURE;
  try {
    std::vector<std::string> players;
    // Ids and count matter only for a send to named players; a null data pointer or a size of 0 or
    // less is refused either way.
    if ((!toAll && (ids == nullptr || count <= 0 || !gc::textsOf(ids, count, &players))) || data == nullptr ||
        size <= 0) {
      result = gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
    } else {
      const auto* bytes = static_cast<const uint8_t*>(data);
      const std::vector<uint8_t> copy(bytes, bytes + size);
      gk::GKError refused;
      const bool reliable = mode != 1;
      const bool sent = toAll ? match->sendDataToAllPlayers(copy, reliable, &refused)
                              : match->sendDataToPlayers(copy, players, reliable, &refused);
      if (!sent) {
        gc::State& s = gc::state();
        // The delegate is looked up again under the lock, because the match may have been dropped
        // while the send ran.
        std::lock_guard<std::mutex> lock(s.matchMutex);
        if (s.matchDelegate != nullptr) s.matchDelegate->m_Error = refused;
      }
      result = sent ? QMO_SUCCESS : QMO_FAILURE;
    }
  } catch (...) {
    result = gc::fail(QMO_GC_ERR_FAILED, QMO_FAILURE);
  }
  match->release();
  return result;
}

}  // namespace

extern "C" {

qmoResult qmoIOSGameCenterSetInviteHandler(qmoCallback callback) noexcept {
  // The service's handler is installed only after the callback is registered, and the registration
  // is undone if installing throws. A null callback withdraws the registration without touching
  // the service's handler.
  return gc::startUnderRule(QMO_GC_INVITE, callback, nullptr,
                            [] { gk::GameService::shared().setInviteHandler(&inviteBlock); });
}

qmoResult qmoIOSGameCenterMatchmakerFindPlayersForHostedRequest(const qmoIOSGameCenterMatchRequest* request,
                                                                qmoCallback callback, void* userData) noexcept {
  if (!gc::authenticated()) return QMO_FAILURE;
  // Passed on as a flag instead of refused here, so that a null request together with a null
  // callback can still withdraw a registration.
  const bool usable = request != nullptr && request->minPlayers >= 2 && request->minPlayers <= request->maxPlayers;
  gk::GKMatchRequest r;
  // The request is built before anything is registered (its failure has recorded why).
  if (usable && callback != nullptr && !gc::registered(QMO_GC_PLAYERS_FOUND) && !gc::makeMatchRequest(*request, &r))
    return QMO_FAILURE;
  return gc::startUnderRule(
      QMO_GC_PLAYERS_FOUND, callback, userData,
      [&r] {
        gk::GameService::shared().findPlayersForHostedMatch(
            r, [](std::vector<std::string> ids, const gk::GKError* error) { gc::qmoFindPlayersCompletionHandler(ids, error); });
      },
      usable);
}

qmoResult qmoIOSGameCenterMatchmakerCreateMatch(const qmoIOSGameCenterMatchRequest* request, qmoCallback callback,
                                                const qmoIOSGameCenterMatchCallbacks* callbacks) noexcept {
  gc::State& s = gc::state();
  if (s.matchmakingInProgress.load() != 0) return gc::fail(QMO_GC_ERR_MATCHMAKING_IN_PROGRESS, QMO_FAILURE);
  if (request == nullptr || callback == nullptr || !gc::callbacksComplete(callbacks))
    return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  gk::GKMatchRequest r;
  if (!gc::makeMatchRequest(*request, &r) ||
      qmoEdkCallbacksRegister(gc::id(), QMO_GC_CALLBACK_COUNT, QMO_GC_MATCH_FOUND, callback, nullptr, 1) != QMO_SUCCESS)
    return QMO_FAILURE;
  // Kept until the match arrives, when adoptMatch registers them; the caller's struct need not
  // outlive this call.
  s.matchCallbacks = *callbacks;
  gc::rememberCaller(true);
  // Set before the search starts: set afterwards, it could overwrite the clearing done by an
  // answer that came quickly.
  s.matchmakingInProgress.store(1);
  const qmoResult result = gc::startRegistered(QMO_GC_MATCH_FOUND, [&r] {
    gk::GameService::shared().findMatch(r, [](gk::GKMatch* match, const gk::GKError* error) {
      if (!gc::registered(QMO_GC_MATCH_FOUND)) return;
      int32_t code = QMO_GC_ERR_NONE;
      // A cancellation (service code 2) reaches the callback but is not recorded as the last
      // error. Code 3 is both recorded and delivered as the communications error, and an answer
      // with neither match nor error counts as a general failure.
      if (match != nullptr && error == nullptr)
        gc::adoptMatch(match);
      else if (error != nullptr && error->code == 2)
        code = QMO_GC_ERR_CANCELLED;
      else if (error != nullptr)
        code = gc::mapAndRecord(error);
      else
        gc::record(code = QMO_GC_ERR_FAILED);
      gc::queueCode(QMO_GC_MATCH_FOUND, code, true, &gc::DoneMatchMaking);
    });
  });
  // No event will follow a failed start, so its completion cannot clear the flag.
  if (result != QMO_SUCCESS) s.matchmakingInProgress.store(0);
  return result;
}

qmoResult qmoIOSGameCenterMatchmakerAddPlayersToMatch(const qmoIOSGameCenterMatchRequest* request,
                                                      qmoCallback callback, void* userData) noexcept {
  if (!gc::authenticated()) return QMO_FAILURE;
  gk::GKMatch* match = gc::currentMatch();
  if (match == nullptr) return gc::fail(QMO_GC_ERR_NO_MATCH, QMO_FAILURE);
  gk::GKMatchRequest r;
  // The request is built before anything is registered.
  if (!gc::registered(QMO_GC_PLAYERS_ADDED) && callback != nullptr &&
      (request == nullptr || !gc::makeMatchRequest(*request, &r))) {
    match->release();
    return request == nullptr ? gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE) : QMO_FAILURE;
  }
  // The start runs before startUnderRule returns, so capturing r by reference and using the match
  // before its release below is sound. When the call only withdraws a registration, the start is
  // not run.
  const qmoResult result = gc::startUnderRule(QMO_GC_PLAYERS_ADDED, callback, userData, [match, &r] {
    gk::GameService::shared().addPlayersToMatch(match, r, [](const gk::GKError* error) {
      if (gc::registered(QMO_GC_PLAYERS_ADDED)) gc::queueCode(QMO_GC_PLAYERS_ADDED, gc::mapAndRecord(error));
    });
  });
  match->release();
  return result;
}

void qmoIOSGameCenterCancelMatchmaking() noexcept { gc::cancelMatchmaking(); }

qmoResult qmoIOSGameCenterMatchDisconnect() noexcept {
  if (!gc::authenticated()) return QMO_FAILURE;
  gk::GKMatch* match = gc::currentMatch();
  if (match == nullptr) return gc::fail(QMO_GC_ERR_NO_MATCH, QMO_FAILURE);
  // This reference only served to test for a match; dropMatch takes the state's own one.
  match->release();
  gc::dropMatch();
  return QMO_SUCCESS;
}

int32_t qmoIOSGameCenterMatchGetInt(int32_t property) noexcept {
  if (!gc::authenticated()) return -1;
  gk::GKMatch* match = gc::currentMatch();
  if (match == nullptr) return gc::fail(QMO_GC_ERR_NO_MATCH, -1);
  const int32_t value = property == 0 ? match->expectedPlayerCount : gc::fail(QMO_GC_ERR_PARAM, -1);
  match->release();
  return value;
}

// Reads the ids from a retained match, so the list stays valid while it is copied even if the
// match is dropped meanwhile.
int32_t qmoIOSGameCenterGetPlayerIDsInMatch(char** ids, int32_t max) noexcept {
  if (!gc::authenticated()) return -1;
  gk::GKMatch* match = gc::currentMatch();
  if (match == nullptr) return gc::fail(QMO_GC_ERR_NO_MATCH, -1);
  const int32_t n = gc::copyIDs(match->playerIDs, ids, max);
  match->release();
  return n;
}


qmoResult qmoIOSGameCenterSendDataToPlayers(const char** ids, int32_t count, const void* data, int32_t size,
                                            int32_t mode) noexcept {
  return sendToMatch(ids, count, false, data, size, mode);
}

qmoResult qmoIOSGameCenterSendDataToAllPlayers(const void* data, int32_t size, int32_t mode) noexcept {
  return sendToMatch(nullptr, 0, true, data, size, mode);
}

qmoResult qmoIOSGameCenterMatchmakerGUI(qmoIOSGameCenterMatchRequest* request,
                                        const qmoIOSGameCenterMatchCallbacks* callbacks) noexcept {
  if (request == nullptr || callbacks == nullptr) return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  request->hosted = 0;
  return gc::matchmakerGUI(request, nullptr, callbacks);
}

qmoResult qmoIOSGameCenterMatchmakerHostedGUI(qmoIOSGameCenterMatchRequest* request, qmoCallback callback) noexcept {
  if (request == nullptr || callback == nullptr) return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  request->hosted = 1;
  return gc::matchmakerGUI(request, callback, nullptr);
}

qmoResult qmoIOSGameCenterInviteAcceptGUI(void* invite, const qmoIOSGameCenterMatchCallbacks* callbacks) noexcept {
  gc::State& s = gc::state();
  // Membership in the live set is tested before the pointer is used, so a handle that has been
  // released is refused rather than followed.
  if (invite == nullptr || callbacks == nullptr || !s.invites.contains(invite))
    return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  const uint64_t serial = gc::beginView();
  if (serial == 0) return gc::fail(QMO_GC_ERR_IN_GUI, QMO_FAILURE);
  // As in matchmakerGUI, callbacks and caller are stored after the view is claimed and before it
  // is shown, since the match may be adopted while it is up.
  s.matchCallbacks = *callbacks;
  gc::rememberCaller(false);
  s.guiResult.store(1);
  if (!gc::runView(serial, &gc::presentMade<&gc::qmoIOSGameCenterInviteAcceptGUI_real>, quillon::extkit::toWord(invite)))
    return QMO_FAILURE;
  gc::recordViewError();
  return qmoResult(s.guiResult.load());
}

qmoResult qmoIOSGameCenterReleaseInvite(void* invite) noexcept {
  // Taking the handle out of the set decides who releases it, so this call and the invitation's
  // completion cannot both do so.
  if (invite == nullptr || !gc::state().invites.remove(invite)) return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  static_cast<gk::GKInvite*>(invite)->release();
  return QMO_SUCCESS;
}

}  // extern "C"
