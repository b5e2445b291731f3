// The scripted game service: answers held until the test releases them, counted objects,
// matches that record sends, voice channels and the standard views.
#include "platform/gamekit/gamekit.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "platform/clock/clock.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform::gamekit {

namespace {
// One count for every kind of object: the GKObject constructor adds and its destructor subtracts,
// so a count that stays up after a test shows a reference never released.
std::atomic<int64_t> gLive{0};
}  // namespace

GKObject::GKObject() noexcept { gLive.fetch_add(1); }
GKObject::~GKObject() { gLive.fetch_sub(1); }
void GKObject::release() noexcept {
  // fetch_sub returns the count before the subtraction, so 1 means this call dropped the last
  // reference. With two owners the calls see 2 and 1, and only the second deletes, whichever
  // threads they run on.
  if (count_.fetch_sub(1) == 1) delete this;
}
int64_t liveObjects() noexcept { return gLive.load(); }

// ---- Matches and voice ----------------------------------------------------------------

bool GKMatch::sendDataToPlayers(const std::vector<uint8_t>& bytes, const std::vector<std::string>& players,
                                bool reliable, GKError* error) {
  // The lock keeps sends from several threads from changing the record at once. A refused send is
  // not recorded.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!acceptsSends) {
    if (error != nullptr) *error = {3};
    return false;
  }
  sends.push_back({players, bytes, reliable});
  return true;
}

bool GKMatch::sendDataToAllPlayers(const std::vector<uint8_t>& bytes, bool reliable, GKError* error) {
  // An empty player list is how a recorded Send says "to all", so a direct sendDataToPlayers call
  // with no players is recorded the same way.
  return sendDataToPlayers(bytes, {}, reliable, error);
}

void GKMatch::disconnect() noexcept {
  if (uiThreadCheck("GKMatch::disconnect")) disconnected = true;
}

GKVoiceChat* GKMatch::voiceChatWithName(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only names the test put in voiceChannelNames have a channel; another name gives null and
  // leaves no entry in chats_.
  if (voiceChannelNames.count(name) == 0) return nullptr;
  // Indexing makes a null slot for a new name, and the reference lets the next line fill it. Later
  // calls find the same channel, and the lock keeps two first callers from making two.
  GKVoiceChat*& chat = chats_[name];
  if (chat == nullptr) chat = new GKVoiceChat(name);
  // The reference belongs to the match, so a caller that keeps the channel past the match's life
  // must retain it.
  return chat;
}

GKMatch::~GKMatch() {
  // Makes the service drop its unretained pointer, so receiveInLatestMatch cannot reach a freed
  // match.
  GameService::shared().forgetMatch(this);
  // Drops only the match's own references; a channel retained elsewhere lives on.
  for (auto& [name, chat] : chats_) chat->release();
}

void GKMatch::receive(const std::vector<uint8_t>& bytes, const std::string& from) {
  // The packet starts with one reference, released after the delegate returns. A delegate that
  // wants the bytes later must retain it, or copy them.
  auto* data = new NSData;
  data->bytes = bytes;
  if (delegate != nullptr) delegate->matchDidReceiveDataFromPlayer(this, data, from);
  data->release();
}
void GKMatch::changeState(const std::string& player, int32_t state) {
  if (delegate != nullptr) delegate->matchPlayerDidChangeState(this, player, state);
}
void GKMatch::connectionFailed(const std::string& player, std::optional<GKError> error) {
  // An absent error reaches the delegate as null. A present one points into this call's parameter,
  // so it is valid only until the delegate returns.
  if (delegate != nullptr) delegate->matchConnectionWithPlayerFailedWithError(this, player, error ? &*error : nullptr);
}
void GKMatch::fail(GKError error) {
  if (delegate != nullptr) delegate->matchDidFailWithError(this, &error);
}

void GKVoiceChat::setMuteForPlayer(bool mute, const std::string& player) {
  if (mute)
    muted.insert(player);
  else
    muted.erase(player);
}
void GKVoiceChat::updatePlayerState(const std::string& player, int32_t state) {
  // Calling an empty std::function throws, so a channel without a handler ignores the change.
  if (playerStateUpdateHandler) playerStateUpdateHandler(player, state);
}

// ---- Views ------------------------------------------------------------------------------

namespace {
void appeared(UIViewController& controller) {
  // The callback is copied now, so a reset between this call and the posted task does not take it
  // from a view that has already appeared.
  std::function<void(UIViewController&)> person = GameService::shared().onAppear;
  if (!person) return;
  // Keeps the view alive until the posted task has run. shared_from_this needs a view already
  // owned by a shared_ptr, so one built on the stack cannot be used here once onAppear is set.
  std::shared_ptr<UIViewController> self = controller.shared_from_this();
  RunLoop::main().post([person, self] { person(*self); });
}
}  // namespace

// Takes its own reference to the invitation, matched by the destructor's release. Null is allowed
// and leaves hosted false.
GKMatchmakerViewController::GKMatchmakerViewController(GKInvite* invite) : invite(invite) {
  if (invite != nullptr) {
    invite->retain();
    hosted = invite->hosted;
  }
}
GKMatchmakerViewController::~GKMatchmakerViewController() {
  if (invite != nullptr) invite->release();
}
void GKMatchmakerViewController::viewDidAppear(bool) { appeared(*this); }
void GKLeaderboardViewController::viewDidAppear(bool) { appeared(*this); }
void GKAchievementViewController::viewDidAppear(bool) { appeared(*this); }

// ---- The service ------------------------------------------------------------------------

GameService& GameService::shared() noexcept {
  // Made on first use and never deleted, so objects destroyed late in the program's exit, such as
  // a match calling forgetMatch, still find it.
  static GameService* service = new GameService;
  return *service;
}

void GameService::reset() {
  // Held answers are moved out under the lock but destroyed after it is let go: destroying them
  // destroys captured completions and references, whose destructors may call back into the
  // service, and mutex_ is not recursive. lastNumber_ is not set back, so a number read before the
  // reset never covers an answer held after it.
  std::deque<Held> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(held_);
    // Drops the service's one reference to each kept player; players retained by others live on.
    for (auto& [id, player] : keptPlayers_) player->release();
    keptPlayers_.clear();
    authHandler_ = nullptr;
    inviteHandler_ = nullptr;
    handlerSets_ = 0;
    for (std::optional<GKError>& refusal : refusals_) refusal.reset();
  }
  dropped.clear();
  authenticated = false;
  underage = false;
  localID = "G:1";
  localAlias = "me";
  localDisplayName = "Me";
  friends.clear();
  authenticateError.reset();
  authenticateShowsLogin = false;
  authenticationObservers = 0;
  friendsError.reset();
  knownPlayers.clear();
  keepsPlayers = false;
  playersError.reset();
  activity = 0;
  activityError.reset();
  activityQueries.clear();
  matchmakerAnswer = {};
  requests.clear();
  cancels = 0;
  categories.clear();
  categoryTitles.clear();
  categoriesError.reset();
  leaderboards.clear();
  scoresError.reset();
  leaderboardTitle = "High scores";
  leaderboardMaxRange.reset();
  localPlayerScore.reset();
  scoreLoadThrows = false;
  reportedScores.clear();
  reportError.reset();
  descriptions.clear();
  achievements.clear();
  achievementsError.reset();
  resetError.reset();
  resets = 0;
  reportedAchievements.clear();
  voipAllowed = true;
  onAppear = nullptr;
}

void GameService::hold(Asked asked, std::function<void()> answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The number is given under the same lock as the push, so held_ stays in rising order, which
  // takeOldest relies on. The first number is 1, leaving 0 to mean that nothing is held.
  held_.push_back({++lastNumber_, asked, std::move(answer)});
}

size_t GameService::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_.size();
}

std::string GameService::describeHeld() const {
  struct Name {
    const char* one;
    const char* many;
  };
  // Indexed by the value of Asked, so the entries must stand in the order of that enum. The
  // assertion below compares only the number of entries.
  static constexpr Name kNames[] = {
      {"sign-in", "sign-ins"},
      {"friend list load", "friend list loads"},
      {"player load", "player loads"},
      {"activity query", "activity queries"},
      {"match search", "match searches"},
      {"hosted match search", "hosted match searches"},
      {"player addition to a match", "player additions to a match"},
      {"leaderboard category load", "leaderboard category loads"},
      {"score load", "score loads"},
      {"score report", "score reports"},
      {"achievement description load", "achievement description loads"},
      {"achievement load", "achievement loads"},
      {"achievement reset", "achievement resets"},
      {"achievement report", "achievement reports"},
  };
  static_assert(std::size(kNames) == size_t(Asked::kAchievementReport) + 1);
  // A vector searched by kind rather than a map, because a map would lose the order of arrival.
  // Holding a score report, a sign-in and a score report gives "2 score reports, 1 sign-in".
  std::vector<std::pair<Asked, size_t>> counts;  // in the order first held
  {
    // The lock covers only the counting; the text is built from the local counts afterwards.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Held& h : held_) {
      auto it = std::find_if(counts.begin(), counts.end(), [&h](const auto& c) { return c.first == h.asked; });
      if (it == counts.end())
        counts.emplace_back(h.asked, 1);
      else
        ++it->second;
    }
  }
  std::string text;
  for (const auto& [asked, count] : counts) {
    const Name& name = kNames[size_t(asked)];
    text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + (count == 1 ? name.one : name.many);
  }
  return text;
}

uint64_t GameService::newestHeld() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_.empty() ? 0 : held_.back().number;
}

std::function<void()> GameService::takeOldest(uint64_t newest) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Since the numbers rise from front to back, a front entry above the limit means that everything
  // behind it is above it too.
  if (held_.empty() || held_.front().number > newest) return nullptr;
  // The answer is taken out under the lock and handed back for the caller to run without it. An
  // answer often leads to a new request, and that would block in hold if the lock were still held.
  std::function<void()> answer = std::move(held_.front().answer);
  held_.pop_front();
  return answer;
}

bool GameService::releaseNext() {
  // The largest possible number sets no limit, so an empty result means that nothing was held.
  std::function<void()> answer = takeOldest(UINT64_MAX);
  if (!answer) return false;
  answer();
  return true;
}

// With 4, 5 and 6 held and a limit of 6, a request made by answer 4 is held as 7. The loop runs 5
// and 6, then meets 7 at the front and stops.
void GameService::releaseThrough(uint64_t newest) {
  while (std::function<void()> answer = takeOldest(newest)) answer();
}

// The limit is read once, before the first answer runs. With nothing held it is 0, below any
// number given, so nothing is taken.
void GameService::releaseAll() { releaseThrough(newestHeld()); }

namespace {
// The pointer refers into the optional passed in, which must outlive its use. In the held answers
// that is the closure's own copy, so a completion that needs the error later must copy it.
const GKError* errorOf(const std::optional<GKError>& e) { return e ? &*e : nullptr; }

// A reference a held answer takes: let go once the answer has run, or when it is dropped
// without running (a reset of the service), so that nothing it kept outlives it.
template <class T>
std::shared_ptr<T> heldReference(T* object) {
  // One retain is matched by one release when the last copy of the pointer goes, however often the
  // closure holding it is copied. The object must not be null.
  object->retain();
  return std::shared_ptr<T>(object, [](T* o) { o->release(); });
}
}  // namespace

void GameService::refuseNext(Refusable request, GKError error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // There is one slot for each kind of request, so a second refusal set before the first is taken
  // replaces it.
  refusals_[request] = error;
}

std::optional<GKError> GameService::takeRefusal(Refusable request) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<GKError> taken;
  // Swapping with an empty optional reads and clears the slot in one step under the lock, so a
  // refusal applies to one answer only.
  taken.swap(refusals_[request]);
  return taken;
}

void GameService::setAuthenticateHandler(AuthenticateHandler handler) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    authHandler_ = std::move(handler);
    ++handlerSets_;
  }
  // The scripted outcome is fixed when the handler is installed, while a refusal is looked up when
  // the answer is released. A test can therefore still refuse a sign-in that is already held.
  const std::optional<GKError> scripted = authenticateError;
  const bool scriptedLogin = authenticateShowsLogin;
  hold(Asked::kSignIn, [this, scripted, scriptedLogin] {
    const std::optional<GKError> refused = takeRefusal(kSignIn);
    // A refusal replaces the scripted error and also suppresses the login view. A scripted error
    // alone does not, so the handler can then get both.
    const std::optional<GKError> error = refused ? refused : scripted;
    const bool login = scriptedLogin && !refused;
    // Set before the handler runs, so the handler already sees the player as signed in. Offering a
    // login view does not count as signing in.
    if (!error && !login) authenticated = true;
    // Calls the handler installed at the time of release. After two installations both held
    // answers go to the second handler.
    fireAuthenticate(errorOf(error), login);
  });
}

void GameService::fireAuthenticate(const GKError* error, bool withLogin) {
  AuthenticateHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied so that the call happens without the lock; a handler may itself install another
    // handler, which takes mutex_.
    handler = authHandler_;
  }
  if (handler) handler(withLogin ? std::make_shared<GKLoginViewController>() : nullptr, error);
}

void GameService::loadFriends(std::function<void(const GKError*)> completion) {
  const std::optional<GKError> error = friendsError;
  hold(Asked::kFriends, [completion, error] { completion(errorOf(error)); });
}

GKPlayer* GameService::makePlayer(const std::string& id) {
  if (keepsPlayers) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto kept = keptPlayers_.find(id); kept != keptPlayers_.end()) {
      // The caller gets a reference of its own, on top of the one in keptPlayers_.
      kept->second->retain();
      return kept->second;
    }
  }
  auto* p = new GKPlayer;
  p->playerID = id;
  // An id missing from knownPlayers still gives a player, with its alias and display name empty.
  auto known = knownPlayers.find(id);
  if (known != knownPlayers.end()) {
    p->alias = known->second.first;
    p->displayName = known->second.second;
  }
  for (const std::string& f : friends) p->isFriend = p->isFriend || f == id;
  if (keepsPlayers) {
    // A new object's first reference goes to the caller; this second one belongs to keptPlayers_
    // until reset.
    p->retain();
    std::lock_guard<std::mutex> lock(mutex_);
    keptPlayers_[id] = p;
  }
  return p;
}

void GameService::loadPlayers(std::vector<std::string> ids,
                              std::function<void(std::vector<GKPlayer*>, const GKError*)> completion) {
  const std::optional<GKError> error = playersError;
  hold(Asked::kPlayers, [this, ids, completion, error] {
    // The error was fixed at the request, but knownPlayers is read now. Unknown ids are left out
    // without an error: asking for a, b and c with b unknown answers a and c, in that order.
    std::vector<GKPlayer*> found;
    if (!error)
      for (const std::string& id : ids)
        if (knownPlayers.count(id) != 0) found.push_back(makePlayer(id));
    completion(found, errorOf(error));
    for (GKPlayer* p : found) p->release();  // the answer's own references
  });
}

void GameService::queryActivity(int32_t group, std::function<void(int32_t, const GKError*)> completion) {
  activityQueries.push_back(group);
  const std::optional<GKError> error = activityError;
  const int32_t value = activity;
  hold(Asked::kActivity, [completion, error, value] { completion(error ? 0 : value, errorOf(error)); });
}

GKMatch* GameService::makeMatch(int32_t expected, std::vector<std::string> players) {
  auto* m = new GKMatch;
  m->expectedPlayerCount = expected;
  m->playerIDs = std::move(players);
  // Not retained: the match's destructor clears it through forgetMatch. The single reference
  // belongs to the caller.
  latestMatch_.store(m);
  return m;
}

// Clears the pointer only if it still names this match. When A is made and then B, freeing A
// changes nothing, while freeing B leaves null.
void GameService::forgetMatch(GKMatch* match) noexcept { latestMatch_.compare_exchange_strong(match, nullptr); }

void GameService::receiveInLatestMatch(const std::string& player, const std::string& text) {
  GKMatch* m = latestMatch_.load();
  if (m != nullptr) m->receive(std::vector<uint8_t>(text.begin(), text.end()), player);
}

void GameService::findMatch(const GKMatchRequest& r, std::function<void(GKMatch*, const GKError*)> completion) {
  requests.push_back(r);
  const MatchmakerAnswer a = matchmakerAnswer;
  // Remembers which cancellations came before this search. One asked at epoch 0 and followed by a
  // cancel sees 1 on release and answers error 2; one asked after the cancel remembers 1 and is
  // answered normally.
  const uint64_t epoch = searchEpoch_.load();
  hold(Asked::kMatch, [this, a, epoch, completion] {
    if (epoch != searchEpoch_.load()) {
      const GKError cancelled{2};
      return completion(nullptr, &cancelled);
    }
    switch (a.kind) {
      case MatchmakerAnswer::kMatch:
      case MatchmakerAnswer::kPlayers: {
        // The match is made only on release, so it becomes the latest match then, not when the
        // search is asked. Both kinds lead to a match here.
        GKMatch* m = makeMatch(a.expectedPlayerCount, a.players);
        completion(m, nullptr);
        // Drops the service's reference; a completion that did not retain the match loses it here.
        m->release();
        return;
      }
      case MatchmakerAnswer::kError:
        return completion(nullptr, &a.error);
      case MatchmakerAnswer::kNothing:
        return completion(nullptr, nullptr);
    }
  });
}

void GameService::findPlayersForHostedMatch(const GKMatchRequest& r,
                                             std::function<void(std::vector<std::string>, const GKError*)> completion) {
  requests.push_back(r);
  const MatchmakerAnswer a = matchmakerAnswer;
  const uint64_t epoch = searchEpoch_.load();
  hold(Asked::kHostedMatch, [this, a, epoch, completion] {
    if (epoch != searchEpoch_.load()) {
      const GKError cancelled{2};
      return completion({}, &cancelled);
    }
    if (a.kind == MatchmakerAnswer::kError) return completion({}, &a.error);
    // Every kind but kError arrives here and gives the scripted player list without an error, so
    // kNothing answers an empty list only if no players were scripted.
    completion(a.players, nullptr);
  });
}

void GameService::addPlayersToMatch(GKMatch* match, const GKMatchRequest& r,
                                    std::function<void(const GKError*)> completion) {
  requests.push_back(r);
  // Keeps the match alive until the answer has run or been dropped, even if the caller releases it
  // meanwhile.
  const std::shared_ptr<GKMatch> kept = heldReference(match);
  const MatchmakerAnswer a = matchmakerAnswer;
  hold(Asked::kAddPlayers, [kept, a, r, completion] {
    if (a.kind == MatchmakerAnswer::kError) {
      completion(&a.error);
    } else {
      // The invited players join before the completion runs, so it sees the longer list. No epoch
      // is compared here, so cancelMatchmaking does not affect a held addition.
      for (const std::string& p : r.playersToInvite) kept->playerIDs.push_back(p);
      completion(nullptr);
    }
  });
}

void GameService::cancelMatchmaking() {
  ++cancels;
  // Held searches stay in the queue and still count as held; they find the changed epoch when
  // released.
  searchEpoch_.fetch_add(1);
}

void GameService::setInviteHandler(InviteHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  inviteHandler_ = std::move(handler);
}

void GameService::fireInvite(const std::string& inviter, bool hosted, const std::vector<std::string>& players) {
  InviteHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler = inviteHandler_;
  }
  auto* invite = new GKInvite;
  invite->inviter = inviter;
  invite->hosted = hosted;
  std::vector<GKPlayer*> along;
  // Each player comes with a reference for this function, dropped after the handler returns along
  // with the invitation's. A handler must retain what it keeps.
  for (const std::string& id : players) along.push_back(makePlayer(id));
  if (handler) handler(invite, along);
  for (GKPlayer* p : along) p->release();
  invite->release();
}

void GameService::loadCategories(
    std::function<void(const std::vector<std::string>&, const std::vector<std::string>&, const GKError*)> completion) {
  const std::optional<GKError> error = categoriesError;
  // Both lists are copied at the request, so changes made before the release do not reach this
  // answer.
  const std::vector<std::string> c = categories, t = categoryTitles;
  hold(Asked::kCategories, [completion, error, c, t] { completion(c, t, errorOf(error)); });
}

namespace {

// High to low; equal values keep the order they came in.
void rank(std::vector<GKScore>& entries) {
  // The stable sort keeps ties in order, and each entry still gets its own rank: values 50, 80, 50
  // become 80 at rank 1, the first 50 at 2 and the second at 3.
  std::stable_sort(entries.begin(), entries.end(), [](const GKScore& a, const GKScore& b) { return a.value > b.value; });
  for (size_t i = 0; i < entries.size(); ++i) entries[i].rank = int64_t(i) + 1;
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

void GameService::setLeaderboard(const std::string& category, std::vector<GKScore> entries) {
  rank(entries);
  leaderboards[category] = std::move(entries);
}

void GameService::loadScores(GKLeaderboard* board,
                             std::function<void(std::vector<GKScore>, const GKError*)> completion) {
  // Thrown to the caller before anything is held or retained, so the completion never runs for
  // this request.
  if (scoreLoadThrows) throw std::runtime_error("the leaderboard cannot load now");
  const std::shared_ptr<GKLeaderboard> kept = heldReference(board);
  const std::optional<GKError> error = scoresError;
  hold(Asked::kScores, [this, kept, error, completion] {
    GKLeaderboard* board = kept.get();
    if (error) return completion({}, errorOf(error));
    std::vector<GKScore> entries;
    // A board without a category reads the "" entry. The lookup happens on release, so scores
    // accepted since the request are included.
    if (const auto kept = leaderboards.find(board->category.value_or("")); kept != leaderboards.end())
      for (const GKScore& s : kept->second) {
        const bool ofBoard = board->playerIDs.empty() || contains(board->playerIDs, s.playerID);
        const bool inScope = board->playerScope != 1 || s.playerID == localID || contains(friends, s.playerID);
        if (ofBoard && inScope) entries.push_back(s);
      }
    // Ranks are counted again among the entries that passed the filters. These are copies, so the
    // ranks in leaderboards stay as they were.
    rank(entries);
    board->title = leaderboardTitle;
    board->maxRange = leaderboardMaxRange.value_or(entries.size());
    board->localPlayerScore = localPlayerScore;
    // Searches all filtered entries before the range is cut, so the local player's score is found
    // even when it lies outside the requested range.
    if (!board->localPlayerScore)
      for (const GKScore& s : entries)
        if (s.playerID == localID) board->localPlayerScore = s;
    // Turns the range, which counts from 1, into indexes kept within the list. With 30 entries,
    // start 11 and length 25 give 10 to 30, so 20 scores; start 40 gives 30 to 30, an empty
    // answer. Using first as the lower limit of last keeps the range from running backwards.
    const auto first = size_t(std::clamp<int64_t>(board->rangeStart - 1, 0, int64_t(entries.size())));
    const auto last = size_t(std::clamp<int64_t>(board->rangeStart - 1 + board->rangeLength, int64_t(first),
                                                 int64_t(entries.size())));
    completion(std::vector<GKScore>(entries.begin() + first, entries.begin() + last), nullptr);
  });
}

void GameService::reportScore(const std::string& category, int64_t value,
                              std::function<void(const GKError*)> completion) {
  // Recorded when asked, so reports later refused are listed too.
  reportedScores.push_back({category, value});
  const std::optional<GKError> scripted = reportError;
  // The player's names and the time are those of the request, not of the release. Milliseconds
  // become seconds, so 1500 is stored as 1.5, and the rank stays 0 until rank sets it.
  GKScore score{localID, localAlias, localDisplayName, category, std::to_string(value),
                double(clockUtcMs()) / 1000.0, value, 0};
  hold(Asked::kScoreReport, [this, completion, scripted, score] {
    const std::optional<GKError> refused = takeRefusal(kReport);
    const std::optional<GKError> error = refused ? refused : scripted;
    if (!error) {
      // Indexing creates the leaderboard on the first accepted score of a category.
      std::vector<GKScore>& entries = leaderboards[*score.category];
      const auto mine =
          std::find_if(entries.begin(), entries.end(), [&](const GKScore& s) { return s.playerID == score.playerID; });
      // One entry a player, and only a higher value replaces it: with 70 kept, a report of 50 or
      // 70 changes nothing, date included, while 90 takes its place.
      if (mine == entries.end())
        entries.push_back(score);
      else if (mine->value < score.value)
        *mine = score;
      rank(entries);
    }
    completion(errorOf(error));
  });
}

void GameService::loadDescriptions(
    std::function<void(const std::vector<GKAchievementDescription>&, const GKError*)> completion) {
  const std::optional<GKError> error = achievementsError;
  // The error is fixed at the request, the list is read on release. The conditional yields a
  // temporary copy, so the completion may change descriptions but must not keep the reference it
  // is given.
  hold(Asked::kDescriptions, [this, completion, error] { completion(error ? std::vector<GKAchievementDescription>{} : descriptions, errorOf(error)); });
}

void GameService::loadAchievements(std::function<void(const std::vector<GKAchievement>&, const GKError*)> completion) {
  const std::optional<GKError> error = achievementsError;
  hold(Asked::kAchievements, [this, completion, error] { completion(error ? std::vector<GKAchievement>{} : achievements, errorOf(error)); });
}

void GameService::resetAchievements(std::function<void(const GKError*)> completion) {
  const std::optional<GKError> error = resetError;
  hold(Asked::kAchievementReset, [this, completion, error] {
    if (!error) {
      // Counts only resets that took effect; a failed one leaves the progress as it was.
      ++resets;
      achievements.clear();
    }
    completion(errorOf(error));
  });
}

void GameService::reportAchievement(const GKAchievement& a, std::function<void(const GKError*)> completion) {
  // Only the report is recorded; achievements, which loadAchievements answers from, is not
  // changed. The error is the one scripted for score reports, but a refusal set for kReport is not
  // taken here and waits for the next score report.
  reportedAchievements.push_back(a);
  const std::optional<GKError> error = reportError;
  hold(Asked::kAchievementReport, [completion, error] { completion(errorOf(error)); });
}

}  // namespace quillon::platform::gamekit
