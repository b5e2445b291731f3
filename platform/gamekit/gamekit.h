// The game service of the stand-in: a scripted local player with friends and an
// authenticate handler, players, leaderboards with scores, achievements, a matchmaker
// that answers with a match, player ids, an error or nothing, invitations, matches that
// record what is sent and take injected packets and state changes, voice channels, and
// the standard views. Tests set the answers and read the calls. Every answer of an
// asynchronous operation is held until the test releases it (`releaseNext`, on the UI
// thread, where the service's completion handlers run); a release answers only what was
// held when it began, never a request that one of its answers leads to. Objects carry
// retain counts; `liveObjects` counts those not yet freed.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/view/view.h"

namespace quillon::platform::gamekit {

// A service error: its code in the service's numbering (2 cancelled, 3 communications
// failure, ... 15 game unrecognised).
struct GKError {
  int64_t code = 0;
};

// A counted object: created with one reference, freed by the release that drops the last.
class GKObject {
 public:
  GKObject() noexcept;
  GKObject(const GKObject&) = delete;
  GKObject& operator=(const GKObject&) = delete;
  void retain() noexcept { count_.fetch_add(1); }
  void release() noexcept;
  int32_t retainCount() const noexcept { return count_.load(); }

 protected:
  virtual ~GKObject();

 private:
  std::atomic<int32_t> count_{1};
};
// Objects created and not yet freed, of every kind.
int64_t liveObjects() noexcept;

class GKPlayer : public GKObject {
 public:
  std::string playerID, alias, displayName;
  bool isFriend = false;
};

// A received packet's bytes, counted like the other objects.
class NSData : public GKObject {
 public:
  std::vector<uint8_t> bytes;
};

struct Send {
  std::vector<std::string> players;  // empty: to all
  std::vector<uint8_t> bytes;
  bool reliable = true;
};

class GKVoiceChat;
class GKMatch;

class GKMatchDelegate {
 public:
  virtual ~GKMatchDelegate() = default;
  virtual void matchDidReceiveDataFromPlayer(GKMatch* match, NSData* data, const std::string& player) = 0;
  // 1 connected, 2 disconnected, other values as the service gives them.
  virtual void matchPlayerDidChangeState(GKMatch* match, const std::string& player, int32_t state) = 0;
  virtual void matchConnectionWithPlayerFailedWithError(GKMatch* match, const std::string& player,
                                                         const GKError* error) = 0;
  virtual void matchDidFailWithError(GKMatch* match, const GKError* error) = 0;
};

class GKMatch : public GKObject {
 public:
  int32_t expectedPlayerCount = 0;
  std::vector<std::string> playerIDs;
  GKMatchDelegate* delegate = nullptr;  // not retained
  bool acceptsSends = true;             // false: every send is refused with error 3
  // Sends return false with *error set when refused.
  bool sendDataToPlayers(const std::vector<uint8_t>& bytes, const std::vector<std::string>& players, bool reliable,
                         GKError* error);
  bool sendDataToAllPlayers(const std::vector<uint8_t>& bytes, bool reliable, GKError* error);
  void disconnect() noexcept;  // UI thread
  // The channel of that name, retained by the match (autoreleased to the caller); null
  // for a name the test has not allowed.
  GKVoiceChat* voiceChatWithName(const std::string& name);

  // What the test reads and injects (UI thread for the injections).
  std::vector<Send> sends;
  bool disconnected = false;
  std::set<std::string> voiceChannelNames;  // names that have a channel
  void receive(const std::vector<uint8_t>& bytes, const std::string& from);
  void changeState(const std::string& player, int32_t state);
  void connectionFailed(const std::string& player, std::optional<GKError> error);
  void fail(GKError error);

 protected:
  ~GKMatch() override;

 private:
  std::mutex mutex_;
  std::map<std::string, GKVoiceChat*> chats_;
};

class GKVoiceChat : public GKObject {
 public:
  explicit GKVoiceChat(std::string name) : name(std::move(name)) {}
  const std::string name;
  bool started = false;
  bool active = false;
  double volume = 1.0;
  int32_t starts = 0;  // how many times start() ran
  std::set<std::string> muted;
  std::function<void(const std::string& player, int32_t state)> playerStateUpdateHandler;
  void start() noexcept {
    started = true;
    ++starts;
  }
  void stop() noexcept { started = false; }
  void setMuteForPlayer(bool mute, const std::string& player);
  // The test: a player's voice state changed (UI thread).
  void updatePlayerState(const std::string& player, int32_t state);
};

class GKInvite : public GKObject {
 public:
  std::string inviter;
  bool hosted = false;
};

struct GKMatchRequest {
  int32_t minPlayers = 0, maxPlayers = 0, playerGroup = 0;
  std::optional<uint32_t> playerAttributes;
  std::vector<std::string> playersToInvite;
};

struct GKScore {
  std::string playerID, alias, displayName;  // the score's player
  std::optional<std::string> category;
  std::string formattedValue;
  double date = 0;  // seconds since 1970
  int64_t value = 0;
  int64_t rank = 0;
};

class GKLeaderboard : public GKObject {
 public:
  GKLeaderboard() = default;
  explicit GKLeaderboard(std::vector<std::string> players) : playerIDs(std::move(players)) {}
  std::vector<std::string> playerIDs;
  int32_t playerScope = 0;
  int64_t rangeStart = 1, rangeLength = 25;
  int32_t timeScope = 2;
  std::optional<std::string> category, title, identifier;
  uint64_t maxRange = 0;
  std::optional<GKScore> localPlayerScore;
};

struct GKAchievementDescription {
  std::string identifier, title, achievedDescription, unachievedDescription;
  int32_t maximumPoints = 0;
};
struct GKAchievement {
  std::string identifier;
  double percentComplete = 0;
  bool showsCompletionBanner = false;
};
struct ReportedScore {
  std::string category;
  int64_t value;
};

// What the matchmaker answers: a match, player ids, an error, or neither.
struct MatchmakerAnswer {
  enum Kind { kMatch, kPlayers, kError, kNothing } kind = kMatch;
  int32_t expectedPlayerCount = 0;
  std::vector<std::string> players;  // the match's players, or the ids found
  GKError error;
};

// The standard views of the service (the extension subclasses them). A test's
// `onAppear` runs on the UI loop once a view has appeared: it stands for the person.
class GKMatchmakerViewController;
class GKMatchmakerViewControllerDelegate {
 public:
  virtual ~GKMatchmakerViewControllerDelegate() = default;
  virtual void matchmakerViewControllerDidFailWithError(GKMatchmakerViewController* c, const GKError& e) = 0;
  virtual void matchmakerViewControllerWasCancelled(GKMatchmakerViewController* c) = 0;
  virtual void matchmakerViewControllerDidFindPlayers(GKMatchmakerViewController* c,
                                                      const std::vector<std::string>& ids) = 0;
  virtual void matchmakerViewControllerDidFindMatch(GKMatchmakerViewController* c, GKMatch* match) = 0;
};
class GKMatchmakerViewController : public UIViewController {
 public:
  explicit GKMatchmakerViewController(GKMatchRequest request) : request(std::move(request)) {}
  explicit GKMatchmakerViewController(GKInvite* invite);
  ~GKMatchmakerViewController() override;
  GKMatchRequest request;
  GKInvite* invite = nullptr;  // retained
  bool hosted = false;
  GKMatchmakerViewControllerDelegate* matchmakerDelegate = nullptr;
  void viewDidAppear(bool animated) override;
};
class GKLeaderboardViewController;
class GKLeaderboardViewControllerDelegate {
 public:
  virtual ~GKLeaderboardViewControllerDelegate() = default;
  virtual void leaderboardViewControllerDidFinish(GKLeaderboardViewController* c) = 0;
};
class GKLeaderboardViewController : public UIViewController {
 public:
  std::string category;
  int32_t timeScope = 2;
  GKLeaderboardViewControllerDelegate* leaderboardDelegate = nullptr;
  void viewDidAppear(bool animated) override;
};
class GKAchievementViewController;
class GKAchievementViewControllerDelegate {
 public:
  virtual ~GKAchievementViewControllerDelegate() = default;
  virtual void achievementViewControllerDidFinish(GKAchievementViewController* c) = 0;
};
class GKAchievementViewController : public UIViewController {
 public:
  GKAchievementViewControllerDelegate* achievementDelegate = nullptr;
  void viewDidAppear(bool animated) override;
};

// A login view the authenticate handler may be given.
class GKLoginViewController : public UIViewController {
 public:
  int32_t modalTransitionStyle = 0;  // 0 cover vertical, 1 flip horizontal, 2 cross dissolve
};

using AuthenticateHandler = std::function<void(std::shared_ptr<UIViewController> login, const GKError* error)>;
using InviteHandler = std::function<void(GKInvite* invite, const std::vector<GKPlayer*>& players)>;

class GameService {
 public:
  static GameService& shared() noexcept;
  // Back to a signed-out player with nothing scripted; held answers dropped.
  void reset();

  // ---- Local player (any thread reads) ----
  std::atomic<bool> authenticated{false}, underage{false};
  std::string localID = "G:1", localAlias = "me", localDisplayName = "Me";
  std::vector<std::string> friends;
  // Installing the handler makes the service answer it (held): signed in, or the
  // scripted error. The test can call it again with `fireAuthenticate`.
  void setAuthenticateHandler(AuthenticateHandler handler);
  std::optional<GKError> authenticateError;
  bool authenticateShowsLogin = false;
  // Calls the installed handler now (UI thread): with a login view when asked.
  void fireAuthenticate(const GKError* error, bool withLogin = false);
  int32_t authenticateHandlerSets() const noexcept { return handlerSets_; }
  std::atomic<int32_t> authenticationObservers{0};

  void loadFriends(std::function<void(const GKError*)> completion);
  std::optional<GKError> friendsError;

  // ---- Players ----
  std::map<std::string, std::pair<std::string, std::string>> knownPlayers;  // id -> alias, display name
  void loadPlayers(std::vector<std::string> ids, std::function<void(std::vector<GKPlayer*>, const GKError*)> completion);
  std::optional<GKError> playersError;
  GKPlayer* makePlayer(const std::string& id);  // one reference for the caller
  // True: the service keeps one player object per id and hands it out again, as the
  // system's cache does (a reference of its own, dropped by reset); false: a new object
  // each time.
  bool keepsPlayers = false;

  // ---- Activity ----
  void queryActivity(int32_t group, std::function<void(int32_t, const GKError*)> completion);
  int32_t activity = 0;
  std::optional<GKError> activityError;
  std::vector<int32_t> activityQueries;  // groups asked (0: all)

  // ---- Matchmaker ----
  MatchmakerAnswer matchmakerAnswer;
  std::vector<GKMatchRequest> requests;  // every request the matchmaker got
  void findMatch(const GKMatchRequest& r, std::function<void(GKMatch*, const GKError*)> completion);
  void findPlayersForHostedMatch(const GKMatchRequest& r,
                                 std::function<void(std::vector<std::string>, const GKError*)> completion);
  void addPlayersToMatch(GKMatch* match, const GKMatchRequest& r, std::function<void(const GKError*)> completion);
  // Answers the matchmaker's held searches with "cancelled" (error 2) when released.
  void cancelMatchmaking();
  int32_t cancels = 0;
  GKMatch* makeMatch(int32_t expected, std::vector<std::string> players);  // one reference
  void setInviteHandler(InviteHandler handler);
  // The test: the local player accepted an invitation (UI thread).
  void fireInvite(const std::string& inviter, bool hosted, const std::vector<std::string>& players);
  bool hasInviteHandler() const noexcept { return static_cast<bool>(inviteHandler_); }
  // The match made last, while it lives, receives the text's bytes (UI thread).
  void receiveInLatestMatch(const std::string& player, const std::string& text);
  void forgetMatch(GKMatch* match) noexcept;

  // ---- Leaderboards and scores ----
  std::vector<std::string> categories, categoryTitles;
  std::optional<GKError> categoriesError;
  void loadCategories(std::function<void(const std::vector<std::string>&, const std::vector<std::string>&,
                                         const GKError*)> completion);
  // The scores the service keeps, by leaderboard category ("" the default leaderboard),
  // one a player. Leaderboards rank high to low (equal values in the order they came);
  // a report the service takes keeps the player's best. UI thread, where the answers run.
  std::map<std::string, std::vector<GKScore>> leaderboards;
  // A leaderboard's entries replaced (UI thread).
  void setLeaderboard(const std::string& category, std::vector<GKScore> entries);
  std::optional<GKError> scoresError;
  std::string leaderboardTitle = "High scores";
  std::optional<uint64_t> leaderboardMaxRange;  // unset: the number of the board's entries
  std::optional<GKScore> localPlayerScore;      // unset: the local player's kept entry
  bool scoreLoadThrows = false;  // starting a load raises an exception
  // Answers the board's kept entries (of its players, or of the friends and the local
  // player in the friends scope), ranked, within its range; fills the leaderboard's
  // title, range and local score on completion. The time scope is not looked at.
  void loadScores(GKLeaderboard* board, std::function<void(std::vector<GKScore>, const GKError*)> completion);
  std::vector<ReportedScore> reportedScores;  // every report asked for
  std::optional<GKError> reportError;
  void reportScore(const std::string& category, int64_t value, std::function<void(const GKError*)> completion);
  // The service's next answer to a sign-in, or to a score report, is that error (any
  // thread; taken when the answer is given).
  enum Refusable { kSignIn, kReport };
  void refuseNext(Refusable request, GKError error);

  // ---- Achievements ----
  std::vector<GKAchievementDescription> descriptions;
  std::vector<GKAchievement> achievements;  // the local player's progress
  std::optional<GKError> achievementsError;
  void loadDescriptions(std::function<void(const std::vector<GKAchievementDescription>&, const GKError*)> completion);
  void loadAchievements(std::function<void(const std::vector<GKAchievement>&, const GKError*)> completion);
  void resetAchievements(std::function<void(const GKError*)> completion);
  std::optional<GKError> resetError;
  int32_t resets = 0;
  std::vector<GKAchievement> reportedAchievements;
  void reportAchievement(const GKAchievement& a, std::function<void(const GKError*)> completion);

  // ---- Voice ----
  std::atomic<bool> voipAllowed{true};

  // ---- Standard views ----
  // Runs on the UI loop after a view of the service appeared: it stands for the person.
  std::function<void(UIViewController&)> onAppear;

  // ---- Held answers ----
  // What a held answer answers.
  enum class Asked : uint8_t {
    kSignIn,
    kFriends,
    kPlayers,
    kActivity,
    kMatch,
    kHostedMatch,
    kAddPlayers,
    kCategories,
    kScores,
    kScoreReport,
    kDescriptions,
    kAchievements,
    kAchievementReset,
    kAchievementReport,
  };
  // Each held answer has a number, one higher than the answer held before it.
  size_t held() const;
  // The held answers by what they answer, in the order first held, as a message names
  // them: "1 sign-in, 2 score reports"; empty when none is held.
  std::string describeHeld() const;
  // The number of the newest answer held now, 0 when none is.
  uint64_t newestHeld() const;
  // Runs the oldest held answer (UI thread); false when none.
  bool releaseNext();
  // Runs, oldest first, the held answers numbered up to `newest` (UI thread). A request
  // made meanwhile, by an answer's completion or by another thread, is held for a later
  // release, so what a release answers does not depend on how fast the callers are.
  void releaseThrough(uint64_t newest);
  // The same for everything held when it begins.
  void releaseAll();

 private:
  void hold(Asked asked, std::function<void()> answer);
  struct Held {
    uint64_t number;
    Asked asked;
    std::function<void()> answer;
  };
  mutable std::mutex mutex_;
  std::deque<Held> held_;
  uint64_t lastNumber_ = 0;  // under mutex_
  // The oldest held answer when it is numbered up to `newest`, taken; else empty.
  std::function<void()> takeOldest(uint64_t newest);
  AuthenticateHandler authHandler_;
  InviteHandler inviteHandler_;
  int32_t handlerSets_ = 0;
  std::atomic<uint64_t> searchEpoch_{0};
  std::atomic<GKMatch*> latestMatch_{nullptr};
  std::map<std::string, GKPlayer*> keptPlayers_;  // with keepsPlayers, one reference each
  std::optional<GKError> refusals_[2];  // by Refusable
  std::optional<GKError> takeRefusal(Refusable request);
};

}  // namespace quillon::platform::gamekit
