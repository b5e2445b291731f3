// Game Center's answers in detail, entry by entry: the callback rule over every call that
// starts one operation, the matchmaking views' outcomes, what a cancel stops, the lookups
// without a match, the leaderboard getters, released handles and the records' texts.
#include <cstring>
#include <functional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "extensions/gamecenter/gamecenter_internal.h"
#include "tests/gamecenter/gamecenter_fixture.h"

namespace {

using quillon::test::gDelivered;
using quillon::test::keep;
namespace gk = quillon::platform::gamekit;

// A registration made on this thread, asked for from another application thread: what a
// second callback and NULL answer there, and the code each records.
struct OtherThread {
  std::function<qmoResult(qmoCallback)> set;
  int32_t (*getError)();
  qmoResult another, removal;
  int32_t anotherError, removalError;
};
uint64_t setHandlerFromAnotherThread(void* argument) {
  auto* o = static_cast<OtherThread*>(argument);
  o->another = o->set(&keep<1, 4>);
  o->anotherError = quillon::test::locked(o->getError);
  o->removal = o->set(nullptr);
  o->removalError = quillon::test::locked(o->getError);
  return 0;
}

class GameCenterDetails : public quillon::test::SignedInGameCenterTest {
 protected:
  void createMatch(std::vector<std::string> players) {
    service().matchmakerAnswer = {gk::MatchmakerAnswer::kMatch, 4, std::move(players), {}};
    ASSERT_EQ(call(gc.CreateMatch, &request, &keep<5, 4>, &callbacks), QMO_SUCCESS);
    answer();
    ASSERT_EQ(gDelivered.at<int32_t>(5), 0);
    gDelivered = {};
  }
  qmoIOSGameCenterMatchRequest request{0, 4, 2, 0, 0, 0, nullptr, 0};
  qmoIOSGameCenterMatchCallbacks callbacks{&keep<7, 4>, &keep<8, 260>, &keep<9, 260>, &keep<10, 272>};
};

// Every call that starts one operation, and the two handler setters: NULL with nothing
// pending, then, its callback pending, a second callback and a null one, from another
// application thread and from the registering one. Two calls answer otherwise, as their
// entries say: programmatic matchmaking is refused while one runs, and a score load has
// no removal form.
TEST_F(GameCenterDetails, TheCallbackRuleOverEveryCallThatStartsOneOperation) {
  createMatch({"P:1"});
  void* board = call(gc.CreateLeaderboard, static_cast<const char**>(nullptr), 0);
  ASSERT_NE(board, nullptr);
  const char* ids[] = {"P:1"};
  using Start = std::function<qmoResult(qmoCallback)>;
  const struct {
    const char* entry;
    int32_t id;
    Start start;
    int32_t secondError;  // a second callback while one is pending
    int32_t nullError;    // NULL while one is pending; 0: removed
    bool anyThread = false;  // a UI entry: NULL from another thread removes it too
  } cases[] = {
      {"Authenticate", 0, [&](qmoCallback f) { return call(gc.Authenticate, f, nullptr, uint8_t(0)); },
       QMO_GC_ERR_ALREADY_REG, 0, true},
      {"LoadFriends", 1, [&](qmoCallback f) { return call(gc.LoadFriends, f, nullptr); }, QMO_GC_ERR_ALREADY_REG, 0, true},
      {"QueryPlayersActivity", 3, [&](qmoCallback f) { return call(gc.QueryPlayersActivity, f, 0, nullptr); },
       QMO_GC_ERR_ALREADY_REG, 0, true},
      {"MatchmakerFindPlayersForHostedRequest", 2,
       [&](qmoCallback f) { return call(gc.FindPlayersForHostedRequest, &request, f, nullptr); },
       QMO_GC_ERR_ALREADY_REG, 0, true},
      {"MatchmakerAddPlayersToMatch", 6,
       [&](qmoCallback f) { return call(gc.AddPlayersToMatch, &request, f, nullptr); }, QMO_GC_ERR_ALREADY_REG, 0, true},
      {"GetPlayers", 11, [&](qmoCallback f) { return call(gc.GetPlayers, ids, 1, f); }, QMO_GC_ERR_ALREADY_REG, 0, true},
      {"LeaderboardLoadCategories", 12, [&](qmoCallback f) { return call(gc.LeaderboardLoadCategories, f); },
       QMO_GC_ERR_ALREADY_REG, 0, true},
      {"ReportScore", 14, [&](qmoCallback f) { return call(gc.ReportScore, int64_t(3), "board", f); },
       QMO_GC_ERR_ALREADY_REG, 0},
      {"LoadAchievementInfo", 16, [&](qmoCallback f) { return call(gc.LoadAchievementInfo, f); },
       QMO_GC_ERR_ALREADY_REG, 0},
      {"LoadAchievements", 15, [&](qmoCallback f) { return call(gc.LoadAchievements, f); }, QMO_GC_ERR_ALREADY_REG,
       0},
      {"ReportAchievement", 17, [&](qmoCallback f) { return call(gc.ReportAchievement, "ach", 10, f); },
       QMO_GC_ERR_ALREADY_REG, 0},
      {"MatchmakerCreateMatch", 5, [&](qmoCallback f) { return call(gc.CreateMatch, &request, f, &callbacks); },
       QMO_GC_ERR_MATCHMAKING_IN_PROGRESS, QMO_GC_ERR_MATCHMAKING_IN_PROGRESS},
      {"LeaderboardLoadScores", 13, [&](qmoCallback f) { return call(gc.LeaderboardLoadScores, board, f); },
       QMO_GC_ERR_ALREADY_REG, QMO_GC_ERR_PARAM},
      {"SetInviteHandler", QMO_GC_INVITE, [&](qmoCallback f) { return call(gc.SetInviteHandler, f); },
       QMO_GC_ERR_ALREADY_REG, 0, true},
      {"SetVoiceChatUpdateHandler", QMO_GC_VOICE_PLAYER_STATE,
       [&](qmoCallback f) { return call(gc.SetVoiceChatUpdateHandler, f); }, QMO_GC_ERR_ALREADY_REG, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(c.start(nullptr), QMO_FAILURE) << "NULL with nothing pending";
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
    ASSERT_EQ(c.start(&keep<0, 4>), QMO_SUCCESS);
    ASSERT_TRUE(registered(c.id));
    EXPECT_EQ(c.start(&keep<1, 4>), QMO_FAILURE);
    EXPECT_EQ(error(), c.secondError);
    // From another application thread: a second callback is refused there too; NULL
    // there cancels the pending one when the entry runs on the UI thread, else nothing
    // (QMO_GC_ERR_FAILED, or the entry's own refusal of NULL).
    OtherThread o{c.start, gc.GetError, QMO_SUCCESS, QMO_SUCCESS, -1, -1};
    const qmoThreadHandle thread = spawn(setHandlerFromAnotherThread, &o);
    ASSERT_NE(thread, 0u);
    ASSERT_EQ(join(thread), QMO_SUCCESS);
    EXPECT_EQ(o.another, QMO_FAILURE);
    EXPECT_EQ(o.anotherError, c.secondError) << "a second callback from another thread";
    EXPECT_EQ(o.removal, c.anyThread ? QMO_SUCCESS : QMO_FAILURE) << "NULL from another thread";
    EXPECT_EQ(o.removalError, c.anyThread ? 0 : c.nullError == 0 ? QMO_GC_ERR_FAILED : c.nullError);
    EXPECT_EQ(registered(c.id), !c.anyThread);
    if (c.anyThread) continue;
    EXPECT_EQ(c.start(nullptr), c.nullError == 0 ? QMO_SUCCESS : QMO_FAILURE);
    EXPECT_EQ(error(), c.nullError);
    EXPECT_EQ(registered(c.id), c.nullError != 0);
    if (c.id == QMO_GC_MATCH_FOUND) call(gc.CancelMatchmaking);
  }
  gDelivered = {};
  answer();
  EXPECT_EQ(gDelivered.count(0) + gDelivered.count(1), 1u) << "only the score load was left to answer";
  EXPECT_EQ(call(gc.LeaderboardRelease, board), QMO_SUCCESS);
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
}

TEST_F(GameCenterDetails, OnlyTheRegisteringThreadRemovesTheVoiceChatHandler) {
  ASSERT_EQ(call(gc.SetVoiceChatUpdateHandler, &keep<0, 4>), QMO_SUCCESS);
  OtherThread o{[this](qmoCallback f) { return call(gc.SetVoiceChatUpdateHandler, f); }, gc.GetError, QMO_SUCCESS,
                QMO_SUCCESS, -1, -1};
  const qmoThreadHandle thread = spawn(setHandlerFromAnotherThread, &o);
  ASSERT_NE(thread, 0u);
  ASSERT_EQ(join(thread), QMO_SUCCESS);
  EXPECT_EQ(o.another, QMO_FAILURE);
  EXPECT_EQ(o.anotherError, QMO_GC_ERR_ALREADY_REG);
  EXPECT_EQ(o.removal, QMO_FAILURE);
  EXPECT_EQ(o.removalError, QMO_GC_ERR_FAILED);
  EXPECT_TRUE(registered(QMO_GC_VOICE_PLAYER_STATE));
  EXPECT_EQ(call(gc.SetVoiceChatUpdateHandler, qmoCallback(nullptr)), QMO_SUCCESS);
  EXPECT_FALSE(registered(QMO_GC_VOICE_PLAYER_STATE));
}

// Results wait for the registering thread's yield: released by the service, nothing has
// arrived until the yield.
TEST_F(GameCenterDetails, ResultsArriveInsideTheYield) {
  ASSERT_EQ(call(gc.LoadFriends, &keep<1, 4>, nullptr), QMO_SUCCESS);
  onUI([] { gk::GameService::shared().releaseAll(); });
  uiTurns();
  EXPECT_EQ(gDelivered.count(1), 0u);
  yield(0);
  EXPECT_EQ(gDelivered.count(1), 1u);
}

// The friend ids are there after a load that succeeded and gone after one that failed,
// or once the player was found signed out.
TEST_F(GameCenterDetails, FriendIDsNeedTheLatestLoadToHaveSucceeded) {
  service().friends = {"F:1"};
  char a[256] = "";
  char* buffers[] = {a};
  struct Step {
    bool fails;
    int32_t answer, error, flag;
  };
  for (const Step s : {Step{false, 1, 0, 1}, Step{true, -1, QMO_GC_ERR_FRIENDS_NOT_LOADED, 0},
                       Step{false, 1, 0, 1}}) {
    SCOPED_TRACE(s.fails);
    if (s.fails)
      service().friendsError = gk::GKError{3};
    else
      service().friendsError.reset();
    ASSERT_EQ(call(gc.LoadFriends, &keep<1, 4>, nullptr), QMO_SUCCESS);
    answer();
    EXPECT_EQ(call(gc.GetFriendIDs, buffers, 1), s.answer);
    EXPECT_EQ(error(), s.error);
    EXPECT_EQ(call(gc.GetInt, int32_t(QMO_GC_PROP_FRIENDS_LOADED)), s.flag);
  }
  // A call that finds the player signed out forgets the loaded list too.
  service().authenticated = false;
  EXPECT_EQ(call(gc.GetFriendIDs, buffers, 1), -1);
  EXPECT_EQ(error(), QMO_GC_ERR_NOT_AUTHENTICATED);
  service().authenticated = true;
  EXPECT_EQ(call(gc.GetFriendIDs, buffers, 1), -1);
  EXPECT_EQ(error(), QMO_GC_ERR_FRIENDS_NOT_LOADED);
  EXPECT_EQ(call(gc.GetInt, int32_t(QMO_GC_PROP_FRIENDS_LOADED)), 0);
}

// keep: 0 one-shot; any other value keeps the registration for later sign-in changes.
TEST_F(GameCenterDetails, AuthenticationKeepsItsCallbackForAnyNonZeroKeep) {
  for (const uint8_t kept : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
    SCOPED_TRACE(int(kept));
    gDelivered = {};
    ASSERT_EQ(call(gc.Authenticate, &keep<0, 4>, nullptr, kept), QMO_SUCCESS);
    answer();
    onUI([] { gk::GameService::shared().fireAuthenticate(nullptr); });
    yield(0);
    EXPECT_EQ(gDelivered.count(0), kept != 0 ? 2u : 1u);
    EXPECT_EQ(registered(QMO_GC_AUTHENTICATION), kept != 0);
    if (kept != 0) {
      ASSERT_EQ(call(gc.Authenticate, nullptr, nullptr, uint8_t(0)), QMO_SUCCESS);
    }
  }
}

// Finding players for a hosted match takes 2 <= minPlayers <= maxPlayers.
TEST_F(GameCenterDetails, HostedSearchesTakeTwoToMaxPlayers) {
  struct Case {
    int32_t min, max;
    qmoResult result;
  };
  for (const Case c : {Case{1, 4, QMO_FAILURE}, Case{0, 0, QMO_FAILURE}, Case{3, 2, QMO_FAILURE},
                       Case{2, 2, QMO_SUCCESS}, Case{2, 16, QMO_SUCCESS}}) {
    SCOPED_TRACE(std::to_string(c.min) + "-" + std::to_string(c.max));
    qmoIOSGameCenterMatchRequest r{0, c.max, c.min, 0, 0, 0, nullptr, 0};
    EXPECT_EQ(call(gc.FindPlayersForHostedRequest, &r, &keep<2, 24>, nullptr), c.result);
    EXPECT_EQ(error(), c.result == QMO_SUCCESS ? 0 : int32_t(QMO_GC_ERR_PARAM));
    EXPECT_EQ(registered(QMO_GC_PLAYERS_FOUND), c.result == QMO_SUCCESS);
    call(gc.CancelMatchmaking);
  }
}

// Programmatic matchmaking and adding players take the request's counts as they are: a
// minPlayers of 1 reaches the service, where the hosted search and the views refuse it.
TEST_F(GameCenterDetails, ProgrammaticMatchmakingPassesAMinimumBelowTwoOn) {
  qmoIOSGameCenterMatchRequest r{0, 4, 1, 0, 0, 0, nullptr, 0};
  service().matchmakerAnswer = {gk::MatchmakerAnswer::kMatch, 4, {"P:1"}, {}};
  ASSERT_EQ(call(gc.CreateMatch, &r, &keep<5, 4>, &callbacks), QMO_SUCCESS);
  ASSERT_FALSE(service().requests.empty());
  EXPECT_EQ(service().requests.back().minPlayers, 1);
  answer();
  EXPECT_EQ(gDelivered.at<int32_t>(5), 0);
  const size_t requests = service().requests.size();
  ASSERT_EQ(call(gc.AddPlayersToMatch, &r, &keep<6, 4>, nullptr), QMO_SUCCESS);
  ASSERT_EQ(service().requests.size(), requests + 1);
  EXPECT_EQ(service().requests.back().minPlayers, 1) << "adding players";
  call(gc.CancelMatchmaking);
  EXPECT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
  EXPECT_EQ(call(gc.FindPlayersForHostedRequest, &r, &keep<2, 24>, nullptr), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  // The add-players answer, still held, is dropped unrun: the match it kept goes with it.
  const int64_t live = gk::liveObjects();
  service().reset();
  EXPECT_EQ(gk::liveObjects(), live - 1);
}

// What a request passes on: its counts and group, the attributes only when asked.
TEST_F(GameCenterDetails, ARequestPassesItsAttributesOnlyWhenAsked) {
  for (const uint8_t use : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(255)}) {
    SCOPED_TRACE(int(use));
    qmoIOSGameCenterMatchRequest r{0, 3, 2, 9, use, 0xF0u, nullptr, 0};
    ASSERT_EQ(call(gc.FindPlayersForHostedRequest, &r, &keep<2, 24>, nullptr), QMO_SUCCESS);
    ASSERT_FALSE(service().requests.empty());
    const gk::GKMatchRequest& seen = service().requests.back();
    EXPECT_EQ(seen.minPlayers, 2);
    EXPECT_EQ(seen.maxPlayers, 3);
    EXPECT_EQ(seen.playerGroup, 9);
    EXPECT_EQ(seen.playerAttributes.has_value(), use != 0);
    if (use != 0) {
      EXPECT_EQ(*seen.playerAttributes, 0xF0u);
    }
    call(gc.CancelMatchmaking);
  }
}

// The matchmaking views: a match (or, hosted, players) found answers 0; a cancel or a
// failure answers 1 with the reason at GetError. Each writes `hosted` into the request.
TEST_F(GameCenterDetails, TheMatchmakingViewsAnswerZeroWhenFoundAndOneOtherwise) {
  enum Outcome { kFound, kCancelled, kFailed };
  for (const bool hosted : {false, true}) {
    for (const Outcome outcome : {kFound, kCancelled, kFailed}) {
      SCOPED_TRACE(std::to_string(hosted) + " " + std::to_string(outcome));
      gDelivered = {};
      service().onAppear = [outcome, hosted](quillon::platform::UIViewController& view) {
        auto& v = dynamic_cast<gk::GKMatchmakerViewController&>(view);
        if (outcome == kCancelled) {
          v.matchmakerDelegate->matchmakerViewControllerWasCancelled(&v);
        } else if (outcome == kFailed) {
          v.matchmakerDelegate->matchmakerViewControllerDidFailWithError(&v, gk::GKError{3});
        } else if (hosted) {
          v.matchmakerDelegate->matchmakerViewControllerDidFindPlayers(&v, {"H:1", std::string(300, 'h')});
        } else {
          gk::GKMatch* m = gk::GameService::shared().makeMatch(3, {"P:1"});
          v.matchmakerDelegate->matchmakerViewControllerDidFindMatch(&v, m);
          m->release();
        }
      };
      qmoIOSGameCenterMatchRequest r = request;
      r.hosted = 7;
      const qmoResult result = hosted ? call(gc.MatchmakerHostedGUI, &r, &keep<2, 24>)
                                      : call(gc.MatchmakerGUI, &r, &callbacks);
      service().onAppear = nullptr;
      onUI([&] { presentations().releaseDismissed(); });
      EXPECT_EQ(r.hosted, hosted ? 1 : 0);
      EXPECT_EQ(result, outcome == kFound ? QMO_SUCCESS : QMO_FAILURE);
      const int32_t codes[] = {0, QMO_GC_ERR_CANCELLED, QMO_GC_ERR_COMMUNICATIONS};
      EXPECT_EQ(error(), codes[outcome]);
      yield(0);
      if (hosted) {
        EXPECT_EQ(gDelivered.count(QMO_GC_PLAYERS_FOUND), outcome == kFound ? 1u : 0u);
        EXPECT_FALSE(registered(QMO_GC_PLAYERS_FOUND));
        continue;
      }
      EXPECT_EQ(call(gc.MatchGetInt, 0), outcome == kFound ? 3 : -1);
      EXPECT_EQ(error(), outcome == kFound ? 0 : int32_t(QMO_GC_ERR_NO_MATCH));
      for (int32_t id = 7; id <= 10; ++id) EXPECT_EQ(registered(id), outcome == kFound) << id;
      if (outcome == kFound) {
        ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
      }
    }
  }
}

// The ids of a hosted match: each a text of its own, at most 255 bytes.
std::vector<std::string> gFoundIDs;
int32_t onFound(void* data, void*) noexcept {
  const auto* info = static_cast<qmoIOSGameCenterPlayerIDsInfo*>(data);
  gFoundIDs.assign(info->ids, info->ids + info->count);
  return keep<2, 24>(data, nullptr);
}

TEST_F(GameCenterDetails, HostedPlayersArriveAsTheirIDs) {
  service().matchmakerAnswer = {gk::MatchmakerAnswer::kPlayers, 0, {"H:1", std::string(300, 'h')}, {}};
  ASSERT_EQ(call(gc.FindPlayersForHostedRequest, &request, &onFound, nullptr), QMO_SUCCESS);
  answer();
  EXPECT_EQ(gFoundIDs, (std::vector<std::string>{"H:1", std::string(255, 'h')}));
}

// A cancel stops every search: nothing arrives for the hosted players, the match or the
// added players.
TEST_F(GameCenterDetails, ACancelStopsEverySearch) {
  createMatch({"P:1"});
  const char* more[] = {"P:7"};
  qmoIOSGameCenterMatchRequest add{0, 4, 2, 0, 0, 0, more, 1};
  ASSERT_EQ(call(gc.FindPlayersForHostedRequest, &request, &keep<2, 24>, nullptr), QMO_SUCCESS);
  ASSERT_EQ(call(gc.AddPlayersToMatch, &add, &keep<6, 4>, nullptr), QMO_SUCCESS);
  ASSERT_EQ(call(gc.CreateMatch, &request, &keep<5, 4>, &callbacks), QMO_SUCCESS);
  call(gc.CancelMatchmaking);
  answer();
  for (const int32_t id : {2, 5, 6}) {
    EXPECT_EQ(gDelivered.count(id), 0u) << id;
    EXPECT_FALSE(registered(id)) << id;
  }
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
}

// The one-shot results of matchmaking go as they are delivered; the match's own
// callbacks, the invitation's and the voice chat's stay.
TEST_F(GameCenterDetails, MatchmakingResultsAreOneShotAndTheMatchsCallbacksStay) {
  createMatch({"P:1"});
  EXPECT_FALSE(registered(QMO_GC_MATCH_FOUND));
  const char* more[] = {"P:7"};
  qmoIOSGameCenterMatchRequest add{0, 4, 2, 0, 0, 0, more, 1};
  ASSERT_EQ(call(gc.AddPlayersToMatch, &add, &keep<6, 4>, nullptr), QMO_SUCCESS);
  answer();
  EXPECT_EQ(gDelivered.count(6), 1u);
  EXPECT_FALSE(registered(QMO_GC_PLAYERS_ADDED));
  ASSERT_EQ(call(gc.SetInviteHandler, &keep<4, 288>), QMO_SUCCESS);
  gk::GKMatch* m = quillon::gamecenter::currentMatch();
  ASSERT_NE(m, nullptr);
  m->voiceChannelNames = {"team"};
  ASSERT_EQ(call(gc.SetVoiceChatUpdateHandler, &keep<18, 260>), QMO_SUCCESS);
  qmoIOSGameCenterVoiceChat* chat = call(gc.VoiceChatOpenChannel, "team");
  ASSERT_NE(chat, nullptr);
  auto* channel = static_cast<gk::GKVoiceChat*>(chat->channel);
  onUI([m, channel] {
    m->receive({1}, "P:1");
    m->changeState("P:1", 1);
    m->connectionFailed("P:1", std::nullopt);
    m->fail(gk::GKError{3});
    gk::GameService::shared().fireInvite("I:1", false, {});
    channel->updatePlayerState("P:1", 1);
  });
  yield(0);
  for (const int32_t id : {4, 7, 8, 9, 10, 18}) {
    EXPECT_EQ(gDelivered.count(id), 1u) << id;
    EXPECT_TRUE(registered(id)) << id;
  }
  m->release();
  EXPECT_EQ(call(gc.VoiceChatCloseChannel, chat), QMO_SUCCESS);
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
}

// When an entry has two refusals at once, the first check decides the code: signed out,
// the sign-in (whatever the handle, match or arguments); signed in without a match, the
// match (whatever the arguments or callback); a score load with a handle not live is a
// parameter error even while another load is pending.
TEST_F(GameCenterDetails, TheFirstOfTwoRefusalsDecidesTheCode) {
  const qmoIOSGameCenterMatchRequest bad{0, 1, 1, 0, 0, 0, nullptr, 0};
  const qmoCallback none = nullptr;
  struct Case {
    const char* what;
    std::function<int64_t()> run;
    int64_t failure;
    int32_t error;
  };
  auto p = [](const void* r) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(r)); };
  auto walk = [&](const auto& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      error();
      EXPECT_EQ(c.run(), c.failure);
      EXPECT_EQ(error(), c.error);
    }
  };
  const Case noMatch[] = {
      {"AddPlayersToMatch, no request, no callback",
       [&] { return int64_t(call(gc.AddPlayersToMatch, static_cast<const qmoIOSGameCenterMatchRequest*>(nullptr), none, nullptr)); },
       1, QMO_GC_ERR_NO_MATCH},
      {"AddPlayersToMatch, bad request", [&] { return int64_t(call(gc.AddPlayersToMatch, &bad, &keep<6, 4>, nullptr)); },
       1, QMO_GC_ERR_NO_MATCH},
      {"SendDataToPlayers, no ids, no data",
       [&] { return int64_t(call(gc.SendDataToPlayers, static_cast<const char**>(nullptr), 0, static_cast<const void*>(nullptr), 0, 0)); },
       1, QMO_GC_ERR_NO_MATCH},
      {"SendDataToAllPlayers, no data",
       [&] { return int64_t(call(gc.SendDataToAllPlayers, static_cast<const void*>(nullptr), 0, 0)); }, 1,
       QMO_GC_ERR_NO_MATCH},
      {"MatchGetInt, no such property", [&] { return int64_t(call(gc.MatchGetInt, 7)); }, -1, QMO_GC_ERR_NO_MATCH},
      {"VoiceChatOpenChannel, NULL name", [&] { return p(call(gc.VoiceChatOpenChannel, static_cast<const char*>(nullptr))); },
       0, QMO_GC_ERR_NO_MATCH},
      {"VoiceChatGetInt, no channel, no such property",
       [&] { return int64_t(call(gc.VoiceChatGetInt, static_cast<qmoIOSGameCenterVoiceChat*>(nullptr), 99)); }, 0,
       QMO_GC_ERR_PARAM},
      {"VoiceChatSetInt, no channel, no such property",
       [&] { return int64_t(call(gc.VoiceChatSetInt, static_cast<qmoIOSGameCenterVoiceChat*>(nullptr), 99, 0)); }, 1,
       QMO_GC_ERR_PARAM},
      {"GetString, no such property", [&] { return int64_t(std::string(call(gc.GetString, 99)).size()); }, 0,
       QMO_GC_ERR_PARAM},
      {"PlayerGetString, null player, no such property",
       [&] { return p(call(gc.PlayerGetString, static_cast<void*>(nullptr), 99)); }, 0, QMO_GC_ERR_PARAM},
      {"PlayerGetInt, null player, no such property",
       [&] { return int64_t(call(gc.PlayerGetInt, static_cast<void*>(nullptr), 99)); }, 0, QMO_GC_ERR_PARAM},
      {"LeaderboardGetInt, handle not live, no such property",
       [&] { return int64_t(call(gc.LeaderboardGetInt, static_cast<void*>(nullptr), 99)); }, 0, QMO_GC_ERR_PARAM},
      {"LeaderboardSetInt, handle not live, no such property",
       [&] { return int64_t(call(gc.LeaderboardSetInt, static_cast<void*>(nullptr), 99, -1)); }, 1, QMO_GC_ERR_PARAM},
      {"LeaderboardGetString, handle not live, no such property",
       [&] { return int64_t(std::string(call(gc.LeaderboardGetString, static_cast<void*>(nullptr), 99)).size()); }, 0,
       QMO_GC_ERR_PARAM},
      {"LeaderboardSetString, handle not live, no such property",
       [&] { return int64_t(call(gc.LeaderboardSetString, static_cast<void*>(nullptr), 99, static_cast<const char*>(nullptr))); },
       1, QMO_GC_ERR_PARAM},
  };
  walk(noMatch);
  // While programmatic matchmaking runs.
  qmoIOSGameCenterMatchRequest badView = bad;
  ASSERT_EQ(call(gc.CreateMatch, &request, &keep<5, 4>, &callbacks), QMO_SUCCESS);
  const Case searching[] = {
      {"CreateMatch, running, no request, callback or callbacks",
       [&] { return int64_t(call(gc.CreateMatch, static_cast<const qmoIOSGameCenterMatchRequest*>(nullptr), none,
                                 static_cast<const qmoIOSGameCenterMatchCallbacks*>(nullptr))); },
       1, QMO_GC_ERR_MATCHMAKING_IN_PROGRESS},
      {"MatchmakerGUI, running, bad request", [&] { return int64_t(call(gc.MatchmakerGUI, &badView, &callbacks)); }, 1,
       QMO_GC_ERR_MATCHMAKING_IN_PROGRESS},
      {"MatchmakerGUI, running, no callbacks",
       [&] { return int64_t(call(gc.MatchmakerGUI, &badView, static_cast<const qmoIOSGameCenterMatchCallbacks*>(nullptr))); },
       1, QMO_GC_ERR_PARAM},
      {"MatchmakerHostedGUI, running, no callback", [&] { return int64_t(call(gc.MatchmakerHostedGUI, &badView, none)); },
       1, QMO_GC_ERR_PARAM},
  };
  walk(searching);
  call(gc.CancelMatchmaking);
  void* board = call(gc.CreateLeaderboard, static_cast<const char**>(nullptr), 0);
  ASSERT_NE(board, nullptr);
  ASSERT_EQ(call(gc.LeaderboardLoadScores, board, &keep<12, 296>), QMO_SUCCESS);
  EXPECT_EQ(call(gc.LeaderboardLoadScores, static_cast<void*>(nullptr), &keep<12, 296>), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM) << "a handle not live while a load is pending";
  service().authenticated = false;
  ASSERT_EQ(call(gc.GetInt, 0), 0) << "signed out";
  const Case signedOut[] = {
      {"GetInt, no such property", [&] { return int64_t(call(gc.GetInt, 99)); }, -1, QMO_GC_ERR_NOT_AUTHENTICATED},
      {"GetString, no such property", [&] { return int64_t(std::string(call(gc.GetString, 99)).size()); }, 0,
       QMO_GC_ERR_NOT_AUTHENTICATED},
      {"GetFriendIDs, friends not loaded", [&] { return int64_t(call(gc.GetFriendIDs, static_cast<char**>(nullptr), -1)); },
       -1, QMO_GC_ERR_NOT_AUTHENTICATED},
      {"FindPlayersForHostedRequest, no request, no callback",
       [&] { return int64_t(call(gc.FindPlayersForHostedRequest, static_cast<const qmoIOSGameCenterMatchRequest*>(nullptr), none, nullptr)); },
       1, QMO_GC_ERR_NOT_AUTHENTICATED},
      {"AddPlayersToMatch, no match, no request",
       [&] { return int64_t(call(gc.AddPlayersToMatch, static_cast<const qmoIOSGameCenterMatchRequest*>(nullptr), none, nullptr)); },
       1, QMO_GC_ERR_NOT_AUTHENTICATED},
      {"SendDataToPlayers, no match, no ids",
       [&] { return int64_t(call(gc.SendDataToPlayers, static_cast<const char**>(nullptr), 0, static_cast<const void*>(nullptr), 0, 0)); },
       1, QMO_GC_ERR_NOT_AUTHENTICATED},
      {"MatchGetInt, no match, no such property", [&] { return int64_t(call(gc.MatchGetInt, 7)); }, -1,
       QMO_GC_ERR_NOT_AUTHENTICATED},
      {"CreateLeaderboard, negative count", [&] { return p(call(gc.CreateLeaderboard, static_cast<const char**>(nullptr), -1)); },
       0, QMO_GC_ERR_NOT_AUTHENTICATED},
      {"LeaderboardLoadScores, handle not live, no callback",
       [&] { return int64_t(call(gc.LeaderboardLoadScores, static_cast<void*>(nullptr), none)); }, 1,
       QMO_GC_ERR_NOT_AUTHENTICATED},
      {"VoiceChatOpenChannel, no match, NULL name",
       [&] { return p(call(gc.VoiceChatOpenChannel, static_cast<const char*>(nullptr))); }, 0,
       QMO_GC_ERR_NOT_AUTHENTICATED},
      {"VoiceChatCloseChannel, no match, NULL",
       [&] { return int64_t(call(gc.VoiceChatCloseChannel, static_cast<qmoIOSGameCenterVoiceChat*>(nullptr))); }, 1,
       QMO_GC_ERR_NOT_AUTHENTICATED},
      {"GetPlayerIDsInMatch, no match", [&] { return int64_t(call(gc.GetPlayerIDsInMatch, static_cast<char**>(nullptr), -1)); },
       -1, QMO_GC_ERR_NOT_AUTHENTICATED},
      {"MatchmakerGUI, bad request", [&] { return int64_t(call(gc.MatchmakerGUI, &badView, &callbacks)); }, 1,
       QMO_GC_ERR_NOT_AUTHENTICATED},
      // The two pointers of the matchmaking views are looked at before the sign-in.
      {"MatchmakerGUI, no request",
       [&] { return int64_t(call(gc.MatchmakerGUI, static_cast<qmoIOSGameCenterMatchRequest*>(nullptr), &callbacks)); }, 1,
       QMO_GC_ERR_PARAM},
      {"MatchmakerGUI, no callbacks",
       [&] { return int64_t(call(gc.MatchmakerGUI, &badView, static_cast<const qmoIOSGameCenterMatchCallbacks*>(nullptr))); },
       1, QMO_GC_ERR_PARAM},
      {"MatchmakerHostedGUI, no callback", [&] { return int64_t(call(gc.MatchmakerHostedGUI, &badView, none)); }, 1,
       QMO_GC_ERR_PARAM},
      // Programmatic matchmaking and the readers of handles are not on the sign-in list.
      {"CreateMatch, no request",
       [&] { return int64_t(call(gc.CreateMatch, static_cast<const qmoIOSGameCenterMatchRequest*>(nullptr), none, &callbacks)); },
       1, QMO_GC_ERR_PARAM},
      {"PlayerGetString, null player", [&] { return p(call(gc.PlayerGetString, static_cast<void*>(nullptr), 0)); }, 0,
       QMO_GC_ERR_PARAM},
  };
  walk(signedOut);
  EXPECT_EQ(call(gc.LeaderboardRelease, board), QMO_SUCCESS);
}

// Without a current match the match's lookups and sends answer QMO_GC_ERR_NO_MATCH; with
// one, its player ids are copied as friend ids are.
TEST_F(GameCenterDetails, MatchLookupsAndSendsNeedAMatch) {
  char a[256] = "untouched", b[256] = "untouched";
  char* ids[] = {a, b};
  const char* to[] = {"P:1"};
  const uint8_t bytes[] = {1};
  EXPECT_EQ(call(gc.GetPlayerIDsInMatch, ids, 2), -1);
  EXPECT_EQ(error(), QMO_GC_ERR_NO_MATCH);
  EXPECT_EQ(call(gc.SendDataToPlayers, to, 1, static_cast<const void*>(bytes), 1, 0), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_NO_MATCH);
  EXPECT_EQ(call(gc.SendDataToAllPlayers, static_cast<const void*>(bytes), 1, 0), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_NO_MATCH);
  createMatch({std::string(300, 'p'), "P:2", "P:3"});
  EXPECT_EQ(call(gc.GetPlayerIDsInMatch, ids, 1), 3);
  EXPECT_EQ(std::string(a), std::string(255, 'p'));
  EXPECT_STREQ(b, "untouched");
  EXPECT_EQ(call(gc.GetPlayerIDsInMatch, static_cast<char**>(nullptr), 5), 3);
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
}

// Every "UI" entry, given what it works on, hands its work to the UI thread and waits
// there: the entries that start an operation, their removal forms, the matchmaking and
// match entries, the invitation's and the voice chat's.
void* gKeptInvite = nullptr;
int32_t keepTheInvite(void* data, void*) noexcept {
  auto* invite = static_cast<qmoIOSGameCenterInvite*>(data);
  invite->keepInvite = 1;
  gKeptInvite = invite->invite;
  return 0;
}

TEST_F(GameCenterDetails, EveryUIEntryRunsOnTheUIThreadWhileTheCallerWaits) {
  createMatch({"P:1"});
  gk::GKMatch* m = quillon::gamecenter::currentMatch();
  ASSERT_NE(m, nullptr);
  m->voiceChannelNames = {"team"};
  m->release();
  gKeptInvite = nullptr;
  ASSERT_EQ(call(gc.SetInviteHandler, &keepTheInvite), QMO_SUCCESS);
  onUI([] { gk::GameService::shared().fireInvite("I:1", false, {}); });
  yield(0);
  ASSERT_NE(gKeptInvite, nullptr);
  const char* ids[] = {"P:1"};
  qmoIOSGameCenterVoiceChat* chat = nullptr;
  const Walked entries[] = {
      {"Authenticate", [&] { call(gc.Authenticate, &keep<0, 4>, nullptr, uint8_t(0)); }},
      {"Authenticate, NULL", [&] { call(gc.Authenticate, qmoCallback(nullptr), nullptr, uint8_t(0)); }},
      {"LoadFriends", [&] { call(gc.LoadFriends, &keep<1, 4>, nullptr); }},
      {"QueryPlayersActivity", [&] { call(gc.QueryPlayersActivity, &keep<3, 8>, 0, nullptr); }},
      {"MatchmakerFindPlayersForHostedRequest", [&] { call(gc.FindPlayersForHostedRequest, &request, &keep<2, 24>, nullptr); }},
      {"MatchmakerAddPlayersToMatch", [&] { call(gc.AddPlayersToMatch, &request, &keep<6, 4>, nullptr); }},
      {"CancelMatchmaking", [&] { call(gc.CancelMatchmaking); }},
      {"MatchmakerCreateMatch", [&] { call(gc.CreateMatch, &request, &keep<5, 4>, &callbacks); }},
      {"CancelMatchmaking, again", [&] { call(gc.CancelMatchmaking); }},
      {"GetPlayers", [&] { call(gc.GetPlayers, ids, 1, &keep<11, 24>); }},
      {"LeaderboardLoadCategories", [&] { call(gc.LeaderboardLoadCategories, &keep<12, 32>); }},
      {"VoiceChatIsAllowed", [&] { call(gc.VoiceChatIsAllowed); }},
      {"VoiceChatOpenChannel", [&] { chat = call(gc.VoiceChatOpenChannel, "team"); }},
      {"VoiceChatGetInt", [&] { call(gc.VoiceChatGetInt, chat, 0); }},
      {"VoiceChatSetInt", [&] { call(gc.VoiceChatSetInt, chat, 2, 100); }},
      {"VoiceChatSetMute", [&] { call(gc.VoiceChatSetMute, chat, "P:1", uint8_t(1)); }},
      {"VoiceChatCloseChannel", [&] { call(gc.VoiceChatCloseChannel, chat); }},
      {"ReleaseInvite", [&] { call(gc.ReleaseInvite, gKeptInvite); }},
      {"SetInviteHandler, NULL", [&] { call(gc.SetInviteHandler, qmoCallback(nullptr)); }},
      {"MatchDisconnect", [&] { call(gc.MatchDisconnect); }},
  };
  for (const Walked& e : entries) {
    SCOPED_TRACE(e.name);
    error();
    EXPECT_TRUE(waitsForTheUIThread(e.run));
    EXPECT_EQ(error(), 0) << "the entry did its work";
  }
  EXPECT_EQ(call(gc.MatchGetInt, 0), -1) << "no match left";
  answer();
}

// A result goes to the yield of the thread whose call registered it: another application
// thread's load, answered, is not delivered at this thread's yield but at that thread's.
struct Registrar {
  GameCenterFns* gc;
  std::binary_semaphore registered{0}, answered{0};
  qmoResult started = QMO_FAILURE;
  size_t before = 0, after = 0;
};
uint64_t loadFriendsThenYield(void* argument) {
  auto* r = static_cast<Registrar*>(argument);
  r->started = quillon::test::locked([r] { return r->gc->LoadFriends(&keep<1, 4>, nullptr); });
  r->registered.release();
  r->answered.acquire();
  r->before = gDelivered.count(1);
  quillon::test::locked([] { return qmoDeviceYield(0); });
  r->after = gDelivered.count(1);
  return 0;
}

TEST_F(GameCenterDetails, AResultArrivesInTheYieldOfTheThreadThatRegisteredIt) {
  Registrar r{&gc};
  const qmoThreadHandle thread = spawn(loadFriendsThenYield, &r);
  ASSERT_NE(thread, 0u);
  r.registered.acquire();
  onUI([] { gk::GameService::shared().releaseAll(); });
  uiTurns();
  yield(0);
  EXPECT_EQ(gDelivered.count(1), 0u) << "not in this thread's yield";
  r.answered.release();
  ASSERT_EQ(join(thread), QMO_SUCCESS);
  EXPECT_EQ(r.started, QMO_SUCCESS);
  EXPECT_EQ(r.before, 0u);
  EXPECT_EQ(r.after, 1u) << "in the registering thread's yield";
}

// Loaded players arrive with user data NULL; a release skips null entries and stops at
// the count.
std::vector<void*> gLoaded;
void* gLoadedUserData = &gLoaded;
int32_t onPlayers(void* data, void* user) noexcept {
  gLoadedUserData = user;
  const auto* info = static_cast<qmoIOSGameCenterPlayerInfo*>(data);
  gLoaded.assign(info->players, info->players + info->count);
  return keep<11, 24>(data, nullptr);
}

TEST_F(GameCenterDetails, PlayersArriveWithUserDataNullAndReleasesSkipNullEntries) {
  service().knownPlayers = {{"P:1", {"one", "One"}}, {"P:2", {"two", "Two"}}};
  const int64_t before = gk::liveObjects();
  const char* ids[] = {"P:1", "P:2"};
  ASSERT_EQ(call(gc.GetPlayers, ids, 2, &onPlayers), QMO_SUCCESS);
  answer();
  EXPECT_EQ(gLoadedUserData, nullptr);
  ASSERT_EQ(gLoaded.size(), 2u);
  void* list[] = {gLoaded[0], nullptr, gLoaded[1]};
  call(gc.ReleasePlayers, list, 2);
  EXPECT_EQ(call(gc.PlayerGetString, gLoaded[0], 0), nullptr);
  EXPECT_STREQ(call(gc.PlayerGetString, gLoaded[1], 0), "P:2") << "beyond the count";
  call(gc.ReleasePlayers, &list[2], 1);
  EXPECT_EQ(gk::liveObjects(), before);
}

// A score report's result arrives with user data NULL.
void* gReportUserData = &gReportUserData;
int32_t onReported(void* data, void* user) noexcept {
  gReportUserData = user;
  return keep<14, 4>(data, nullptr);
}

TEST_F(GameCenterDetails, AScoreReportArrivesWithUserDataNull) {
  ASSERT_EQ(call(gc.ReportScore, int64_t(9), "board", &onReported), QMO_SUCCESS);
  answer();
  ASSERT_EQ(gDelivered.count(14), 1u);
  EXPECT_EQ(gReportUserData, nullptr);
}

// The leaderboard getters: integers 1-4 and texts 0 and 5 only; a release always answers 0.
TEST_F(GameCenterDetails, LeaderboardGettersAnswerTheirPropertiesOnly) {
  void* board = call(gc.CreateLeaderboard, static_cast<const char**>(nullptr), 0);
  ASSERT_NE(board, nullptr);
  static_cast<gk::GKLeaderboard*>(board)->title = "Best";
  ASSERT_EQ(call(gc.LeaderboardSetString, board, 0, "level1"), QMO_SUCCESS);
  ASSERT_EQ(call(gc.LeaderboardSetString, board, 7, "id.level1"), QMO_SUCCESS);
  for (int32_t property = -1; property <= 8; ++property) {
    SCOPED_TRACE(property);
    const bool isInt = property >= 1 && property <= 4;
    const int32_t value = call(gc.LeaderboardGetInt, board, property);
    EXPECT_EQ(error(), isInt ? 0 : int32_t(QMO_GC_ERR_PARAM));
    if (!isInt) {
      EXPECT_EQ(value, 0);
    }
    const std::string text = call(gc.LeaderboardGetString, board, property);
    EXPECT_EQ(error(), property == 0 || property == 5 ? 0 : int32_t(QMO_GC_ERR_PARAM));
    EXPECT_EQ(text, property == 0 ? "level1" : property == 5 ? "Best" : "");
  }
  EXPECT_EQ(call(gc.LeaderboardGetInt, static_cast<void*>(nullptr), 1), 0);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  EXPECT_STREQ(call(gc.LeaderboardGetString, static_cast<void*>(nullptr), 0), "");
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  // NULL clears the category as "" does.
  EXPECT_EQ(call(gc.LeaderboardSetString, board, 0, static_cast<const char*>(nullptr)), QMO_SUCCESS);
  EXPECT_STREQ(call(gc.LeaderboardGetString, board, 0), "");
  int notABoard = 0;
  for (void* handle : {board, board, static_cast<void*>(nullptr), static_cast<void*>(&notABoard)}) {
    EXPECT_EQ(call(gc.LeaderboardRelease, handle), QMO_SUCCESS);
  }
}

// A categories list: each category and each title a text of its own, whole.
std::vector<std::string> gCategoryTexts;
int32_t onCategoryTexts(void* data, void*) noexcept {
  const auto* r = static_cast<qmoIOSGameCenterLoadCategoriesResult*>(data);
  gCategoryTexts.assign(r->categories, r->categories + r->count);
  gCategoryTexts.insert(gCategoryTexts.end(), r->titles, r->titles + r->count);
  return keep<12, 32>(data, nullptr);
}

TEST_F(GameCenterDetails, CategoriesAndTheirTitlesArriveWhole) {
  service().categories = {std::string(300, 'c'), "c2"};
  service().categoryTitles = {std::string(400, 't'), "T2"};
  ASSERT_EQ(call(gc.LeaderboardLoadCategories, &onCategoryTexts), QMO_SUCCESS);
  answer();
  EXPECT_EQ(gCategoryTexts, (std::vector<std::string>{std::string(300, 'c'), "c2", std::string(400, 't'), "T2"}));
}

// Voice chat: allowed as the device says; the volume reads back as set, 0 to 255 and
// outside; a channel not open is refused by every property entry.
TEST_F(GameCenterDetails, VoiceChatIsAllowedAsTheDeviceSaysAndItsVolumeReadsBack) {
  for (const bool allowed : {true, false}) {
    service().voipAllowed = allowed;
    EXPECT_EQ(call(gc.VoiceChatIsAllowed), allowed ? 1 : 0);
  }
  createMatch({"P:1"});
  gk::GKMatch* m = quillon::gamecenter::currentMatch();
  ASSERT_NE(m, nullptr);
  m->voiceChannelNames = {"team"};
  qmoIOSGameCenterVoiceChat* chat = call(gc.VoiceChatOpenChannel, "team");
  ASSERT_NE(chat, nullptr);
  // 0-255, and the values outside, which are kept as set.
  std::vector<int32_t> volumes = {INT32_MIN, -255, -1, 256, 300, 1000, INT32_MAX};
  for (int32_t volume = 0; volume <= 255; ++volume) volumes.push_back(volume);
  std::vector<int32_t> different;
  for (const int32_t volume : volumes) {
    ASSERT_EQ(call(gc.VoiceChatSetInt, chat, 2, volume), QMO_SUCCESS);
    if (call(gc.VoiceChatGetInt, chat, 2) != volume) different.push_back(volume);
  }
  EXPECT_TRUE(different.empty()) << different.size() << " volumes read back otherwise, first " << different.front();
  for (const int32_t property : {3, 4, -1, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(call(gc.VoiceChatGetInt, chat, property), -1) << property;
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM) << property;
    EXPECT_EQ(call(gc.VoiceChatSetInt, chat, property, 1), QMO_FAILURE) << property;
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM) << property;
  }
  m->release();
  EXPECT_EQ(call(gc.VoiceChatCloseChannel, chat), QMO_SUCCESS);
  // A channel not open (NULL, or closed) answers 0 whatever the property; only an open
  // one tells a property that is none (-1).
  for (qmoIOSGameCenterVoiceChat* notOpen : {static_cast<qmoIOSGameCenterVoiceChat*>(nullptr), chat}) {
    for (const int32_t property : {0, 1, 2, 3, -1, INT32_MIN, INT32_MAX}) {
      EXPECT_EQ(call(gc.VoiceChatGetInt, notOpen, property), 0) << property;
      EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
      EXPECT_EQ(call(gc.VoiceChatSetInt, notOpen, property, 1), QMO_FAILURE) << property;
      EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
    }
    EXPECT_EQ(call(gc.VoiceChatSetMute, notOpen, "P:1", uint8_t(1)), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  }
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
}

// A thread the runtime did not start gets no result callback: its call with one fails
// (QMO_GC_ERR_PARAM), nothing is registered or heard; its NULL cancels the pending
// registration of the thread that made it, this one or another application thread, on
// every entry whose NULL cancels one (ReportScore's too, which another application
// thread cannot cancel). Programmatic matchmaking and a score load, whose NULL cancels
// nothing, refuse its callback too.
// Another application thread's registration, kept while that thread lives: it starts
// the operation, then waits at the gate until the test lets it end.
struct HeldRegistration {
  std::function<qmoResult(qmoCallback)> start;
  std::binary_semaphore registered{0}, end{0};
  qmoResult started = QMO_FAILURE;
};
uint64_t startAndHold(void* argument) {
  auto* h = static_cast<HeldRegistration*>(argument);
  h->started = quillon::test::locked([h] { return h->start(&keep<3, 4>); });
  h->registered.release();
  h->end.acquire();
  return 0;
}

TEST_F(GameCenterDetails, ACallFromAThreadTheRuntimeDidNotStart) {
  createMatch({"P:1"});
  void* board = call(gc.CreateLeaderboard, static_cast<const char**>(nullptr), 0);
  ASSERT_NE(board, nullptr);
  const char* ids[] = {"P:1"};
  const struct {
    const char* entry;
    int32_t id;
    std::function<qmoResult(qmoCallback)> start;
    bool nullCancels = true;
  } cases[] = {
      {"Authenticate", 0, [&](qmoCallback f) { return gc.Authenticate(f, nullptr, uint8_t(0)); }},
      {"LoadFriends", QMO_GC_FRIENDS_LOADED, [&](qmoCallback f) { return gc.LoadFriends(f, nullptr); }},
      {"QueryPlayersActivity", 3, [&](qmoCallback f) { return gc.QueryPlayersActivity(f, 0, nullptr); }},
      {"MatchmakerFindPlayersForHostedRequest", 2,
       [&](qmoCallback f) { return gc.FindPlayersForHostedRequest(&request, f, nullptr); }},
      {"MatchmakerAddPlayersToMatch", 6, [&](qmoCallback f) { return gc.AddPlayersToMatch(&request, f, nullptr); }},
      {"GetPlayers", 11, [&](qmoCallback f) { return gc.GetPlayers(ids, 1, f); }},
      {"LeaderboardLoadCategories", 12, [&](qmoCallback f) { return gc.LeaderboardLoadCategories(f); }},
      {"ReportScore", QMO_GC_SCORE_REPORTED, [&](qmoCallback f) { return gc.ReportScore(int64_t(3), "board", f); }},
      {"LoadAchievementInfo", 16, [&](qmoCallback f) { return gc.LoadAchievementInfo(f); }},
      {"LoadAchievements", 15, [&](qmoCallback f) { return gc.LoadAchievements(f); }},
      {"ReportAchievement", 17, [&](qmoCallback f) { return gc.ReportAchievement("ach", 10, f); }},
      {"SetInviteHandler", QMO_GC_INVITE, [&](qmoCallback f) { return gc.SetInviteHandler(f); }},
      {"SetVoiceChatUpdateHandler", QMO_GC_VOICE_PLAYER_STATE,
       [&](qmoCallback f) { return gc.SetVoiceChatUpdateHandler(f); }},
      {"MatchmakerCreateMatch", QMO_GC_MATCH_FOUND, [&](qmoCallback f) { return gc.CreateMatch(&request, f, &callbacks); },
       false},
      {"LeaderboardLoadScores", QMO_GC_SCORES_LOADED, [&](qmoCallback f) { return gc.LeaderboardLoadScores(board, f); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    qmoResult answered = QMO_SUCCESS, removal = QMO_FAILURE;
    int32_t code = 0, removalCode = -1;
    std::thread([&] {
      answered = c.start(&keep<2, 4>);
      code = gc.GetError();
    }).join();
    EXPECT_EQ(answered, QMO_FAILURE);
    EXPECT_EQ(code, QMO_GC_ERR_PARAM);
    EXPECT_FALSE(registered(c.id));
    gDelivered = {};
    answer();
    EXPECT_EQ(gDelivered.count(2), 0u) << "nothing heard";
    if (!c.nullCancels) continue;
    ASSERT_EQ(call([&] { return c.start(&keep<0, 4>); }), QMO_SUCCESS);
    std::thread([&] {
      removal = c.start(nullptr);
      removalCode = gc.GetError();
    }).join();
    EXPECT_EQ(removal, QMO_SUCCESS);
    EXPECT_EQ(removalCode, 0);
    EXPECT_FALSE(registered(c.id)) << "the main thread's pending registration went";
    // The same for a registration another application thread made, while it lives.
    HeldRegistration held{c.start};
    const qmoThreadHandle thread = spawn(startAndHold, &held);
    ASSERT_NE(thread, 0u);
    held.registered.acquire();
    EXPECT_EQ(held.started, QMO_SUCCESS);
    EXPECT_TRUE(registered(c.id)) << "another application thread's registration";
    removal = QMO_FAILURE;
    std::thread([&] { removal = c.start(nullptr); }).join();
    EXPECT_EQ(removal, QMO_SUCCESS);
    EXPECT_FALSE(registered(c.id)) << "another application thread's pending registration went";
    held.end.release();
    ASSERT_EQ(join(thread), QMO_SUCCESS);
  }
  EXPECT_EQ(call(gc.LeaderboardRelease, board), QMO_SUCCESS);
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
}

// MatchDisconnect removes the match's callbacks whichever thread calls it: another
// application thread, or a thread the runtime did not start, takes the ones the main
// thread's matchmaking registered.
uint64_t disconnectFromAnotherThread(void* argument) {
  auto* gcFns = static_cast<GameCenterFns*>(argument);
  return uint64_t(quillon::test::locked(gcFns->MatchDisconnect));
}
TEST_F(GameCenterDetails, MatchDisconnectOnAnyThreadRemovesTheMatchsCallbacks) {
  const int32_t matchEvents[] = {QMO_GC_MATCH_FAILED, QMO_GC_CONNECTION_FAILED, QMO_GC_PLAYER_STATE,
                                 QMO_GC_DATA_RECEIVED};
  for (const bool applicationThread : {true, false}) {
    SCOPED_TRACE(applicationThread ? "another application thread" : "a thread the runtime did not start");
    createMatch({"P:1"});
    for (const int32_t id : matchEvents) ASSERT_TRUE(registered(id)) << id;
    uint64_t answered = 1;
    if (applicationThread) {
      const qmoThreadHandle thread = spawn(disconnectFromAnotherThread, &gc);
      ASSERT_NE(thread, 0u);
      ASSERT_EQ(join(thread, &answered), QMO_SUCCESS);
    } else {
      std::thread([&] { answered = uint64_t(gc.MatchDisconnect()); }).join();
    }
    EXPECT_EQ(answered, uint64_t(QMO_SUCCESS));
    for (const int32_t id : matchEvents) EXPECT_FALSE(registered(id)) << id;
  }
}

}  // namespace

namespace {

// The match's player ids are copied as the friends' are, but need no friends list: with
// none loaded GetFriendIDs refuses while GetPlayerIDsInMatch answers. The first
// min(players, max) ids are copied, each cut to 255 bytes; the answer is the number of
// players, whatever max and ids are.
TEST_F(GameCenterDetails, TheMatchsPlayerIDsNeedNoFriendsList) {
  char one[256] = "untouched", two[256] = "untouched", three[256] = "untouched";
  char* ids[] = {one, two, three};
  EXPECT_EQ(call(gc.GetFriendIDs, ids, 3), -1);
  EXPECT_EQ(error(), QMO_GC_ERR_FRIENDS_NOT_LOADED);
  createMatch({std::string(300, 'p'), "P:2"});
  const struct {
    int32_t max;
    bool nullIds;
    int copied;
  } cases[] = {{3, false, 2}, {2, false, 2}, {1, false, 1}, {0, false, 0}, {-1, false, 0}, {5, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.max) + (c.nullIds ? ", no ids" : ""));
    for (char* id : ids) std::strcpy(id, "untouched");
    EXPECT_EQ(call(gc.GetPlayerIDsInMatch, c.nullIds ? static_cast<char**>(nullptr) : ids, c.max), 2);
    EXPECT_EQ(error(), 0);
    EXPECT_EQ(std::string(one), c.copied >= 1 ? std::string(255, 'p') : "untouched");
    EXPECT_STREQ(two, c.copied >= 2 ? "P:2" : "untouched");
    EXPECT_STREQ(three, "untouched");
  }
  EXPECT_EQ(call(gc.GetFriendIDs, ids, 3), -1) << "still no friends list";
  EXPECT_EQ(error(), QMO_GC_ERR_FRIENDS_NOT_LOADED);
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
  EXPECT_EQ(call(gc.GetPlayerIDsInMatch, ids, 3), -1);
  EXPECT_EQ(error(), QMO_GC_ERR_NO_MATCH);
}

}  // namespace
