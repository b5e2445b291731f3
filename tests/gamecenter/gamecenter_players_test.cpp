// Game Center's sign-in, local player, friends, players and activity through the entries
// and the yield: the keep flag, the time-out on virtual time, the callback rule, the
// error mapping, truncated ids, live player handles, and the standard views' rules.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "extensions/gamecenter/gamecenter_internal.h"
#include "platform/clock/clock.h"
#include "tests/gamecenter/gamecenter_fixture.h"

namespace {

using quillon::test::gDelivered;
using quillon::test::keep;
using quillon::test::locked;
namespace gk = quillon::platform::gamekit;

// Exercises the sign-in, player, friend, activity and standard-view entries against a scripted
// service. A test usually scripts the service, starts an entry through call, lets answer() bring
// the reply to the program, and then reads the callback's record from gDelivered and the code from
// error(). The service is changed either by its plain members or from the UI thread through onUI,
// and what it starts reaches the program at a yield. Several tests set service().authenticated
// themselves, so the order of their rounds matters. A standard view blocks its call until it
// closes, so tests that show one install onAppear first to close it or to end the wait.
class GameCenterPlayers : public quillon::test::GameCenterTest {};

// Value-initialised, so its callbacks are null. It gives the match entries a non-null pointer to
// pass, which keeps a missing table from being the reason for a refusal.
constexpr qmoIOSGameCenterMatchCallbacks kNoMatchCallbacks{};

// Runs the same sign-in twice, first as a one-shot registration and then as a kept one, and tells
// them apart by a second call of the service's handler after the first answer.
TEST_F(GameCenterPlayers, AuthenticationIsOneShotUnlessKept) {
  // The count is compared as a difference, so the final check holds whatever number of observers
  // the service starts with.
  const int32_t observers = service().authenticationObservers.load();
  for (uint8_t kept : {0, 1}) {
    // The cast makes the trace print a number; a uint8_t would be streamed as a character.
    SCOPED_TRACE(int(kept));
    gDelivered = {};
    ASSERT_EQ(call(gc.Authenticate, &keep<0, 4>, nullptr, kept), QMO_SUCCESS);
    // Authenticate only starts the sign-in: property 0 still reads 0 here and turns to 1 after the
    // answer has been delivered.
    EXPECT_EQ(call(gc.GetInt, 0), 0);
    answer();
    ASSERT_EQ(gDelivered.count(0), 1u);
    EXPECT_EQ(gDelivered.at<int32_t>(0), 0);
    EXPECT_EQ(call(gc.GetInt, 0), 1);
    // The service calls the handler again: only a kept registration hears it.
    const gk::GKError underage{14};
    // The handler is fired on the UI thread and the program hears of it at the yield that follows.
    // The one-shot round stays at 1 delivery (1 + 0) and the kept round reaches 2 (1 + 1).
    onUI([&] { service().fireAuthenticate(&underage); });
    yield(0);
    EXPECT_EQ(gDelivered.count(0), 1u + kept);
    if (kept) {
      // The second argument picks the delivery: index 0 is the successful sign-in and index 1 the
      // underage error fired above.
      EXPECT_EQ(gDelivered.at<int32_t>(0, 1), QMO_GC_ERR_UNDERAGE);
    }
    EXPECT_EQ(registered(QMO_GC_AUTHENTICATION), kept == 1);
    if (kept) {
      EXPECT_EQ(call(gc.Authenticate, nullptr, nullptr, uint8_t(0)), QMO_SUCCESS) << "the removal form";
    }
    EXPECT_FALSE(registered(QMO_GC_AUTHENTICATION));
    // Signs out behind the extension's back. Without it the kept round would begin signed in, and
    // its check that property 0 reads 0 before the answer would fail.
    service().authenticated = false;
  }
  EXPECT_EQ(service().authenticationObservers.load(), observers + 1) << "one observer however often it is asked";
}

// Walks the virtual clock to one millisecond before the deadline and then onto it. The first
// request at 0 would end at 10000; the refused one at 6000 moves that to 16000. The clock reads
// 15999 after the second advance, with nothing delivered, and 16000 after the last.
TEST_F(GameCenterPlayers, TheTimeOutReportsToTheRegisteredCallbackAfterTenSecondsOfTheLatestRequest) {
  // Created before the request, so the ten seconds are counted on the clock the test moves and no
  // real waiting is needed.
  quillon::test::VirtualTime time;
  ASSERT_EQ(call(gc.Authenticate, &keep<0, 4>, nullptr, uint8_t(0)), QMO_SUCCESS);
  time.advance(6000);
  uiTurns();
  // A second request with a callback is refused and starts the ten seconds again.
  EXPECT_EQ(call(gc.Authenticate, &keep<0, 4>, nullptr, uint8_t(0)), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_ALREADY_REG);
  time.advance(9999);
  uiTurns();
  yield(0);
  EXPECT_EQ(gDelivered.count(0), 0u);
  time.advance(1);
  // Both steps are needed after the clock moves: the UI turns let the expired time-out run, and
  // the yield hands its result to the program's callback.
  uiTurns();
  yield(0);
  ASSERT_EQ(gDelivered.count(0), 1u);
  EXPECT_EQ(gDelivered.at<int32_t>(0), QMO_GC_ERR_AUTHENTICATION_TIMEOUT);
  EXPECT_FALSE(registered(QMO_GC_AUTHENTICATION));
  // The service's answer arrives late: nobody is registered, nothing is delivered.
  answer();
  EXPECT_EQ(gDelivered.count(0), 1u);
}

// A refusal is the service's answer, at once: no time-out; the next sign-in is answered
// as scripted again.
TEST_F(GameCenterPlayers, ARefusedSignInArrivesWithItsErrorAndTheNextOneSucceeds) {
  quillon::test::VirtualTime time;
  struct Case {
    std::optional<gk::GKError> refusal;
    int32_t delivered;
    int32_t signedIn;
  };
  // The successful row has to be last. The rounds do not sign out between them, so a success
  // earlier in the table would make property 0 read 1 in a refused round.
  const Case cases[] = {{gk::GKError{2}, QMO_GC_ERR_CANCELLED, 0},
                        {gk::GKError{5}, QMO_GC_ERR_INVALID_CREDENTIALS, 0},
                        {{}, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delivered);
    gDelivered = {};
    // The refusal covers the next sign-in only, which is why the last row, with none set, is
    // answered normally without anything being undone.
    if (c.refusal) service().refuseNext(gk::GameService::kSignIn, *c.refusal);
    ASSERT_EQ(call(gc.Authenticate, &keep<0, 4>, nullptr, uint8_t(0)), QMO_SUCCESS);
    answer();
    ASSERT_EQ(gDelivered.count(0), 1u);
    EXPECT_EQ(gDelivered.at<int32_t>(0), c.delivered);
    EXPECT_EQ(error(), c.delivered);
    EXPECT_EQ(call(gc.GetInt, 0), c.signedIn);
    EXPECT_FALSE(registered(QMO_GC_AUTHENTICATION));
  }
  // Moves past the deadline that the last, answered sign-in would have had. The count stays at the
  // 1 of that round because gDelivered was emptied at its start.
  time.advance(10000);
  uiTurns();
  yield(0);
  EXPECT_EQ(gDelivered.count(0), 1u) << "no time-out after an answer";
}

// The script's "gamekit refuse signin <code>": each service error from 2 to 15 reaches
// the program as its code; without a code, the sign-in is cancelled.
TEST_F(GameCenterPlayers, EveryScriptedRefusalCodeReachesTheProgramAsItsCode) {
  for (const auto& c : quillon::test::scriptedRefusals(QMO_GC_ERR_CANCELLED)) {
    SCOPED_TRACE(c.code);
    // The code is appended without a space, so the blank between the command and a number has to
    // come with c.code.
    ASSERT_TRUE(quillon::test::runScript(std::string("gamekit refuse signin") + c.code + "\n"));
    gDelivered = {};
    ASSERT_EQ(call(gc.Authenticate, &keep<0, 4>, nullptr, uint8_t(0)), QMO_SUCCESS);
    answer();
    ASSERT_EQ(gDelivered.count(0), 1u);
    EXPECT_EQ(gDelivered.at<int32_t>(0), c.delivered);
    EXPECT_EQ(call(gc.GetInt, 0), 0) << "still signed out";
  }
}

// A device without Game Center (a system before 4.1, or the two oldest devices) fails
// the extension's start-up, so every fetch fails; the code recorded is 7.
TEST_F(GameCenterPlayers, WithoutGameCenterTheFetchFailsWithCode7) {
  // The machine is changed for the whole process, so the present one is remembered here and put
  // back at the end for the tests that follow.
  const std::string machine = quillon::platform::UIDevice::currentDevice().hardwareModel();
  struct Case {
    const char* version;
    const char* machine;
    qmoResult fetch;
    int32_t error;
  };
  // Each failing row breaks one condition. iPhone3,1 fails with 4.0 and passes with 4.1, so the
  // version decides there; the two other machines fail with 9.3, which is new enough, so the
  // machine decides. 4.1 is the lowest version accepted.
  const Case cases[] = {
      {"4.0", "iPhone3,1", QMO_FAILURE, QMO_GC_ERR_UNSUPPORTED}, {"9.3", "iPod2,1", QMO_FAILURE, QMO_GC_ERR_UNSUPPORTED},
      {"9.3", "iPhone1,2", QMO_FAILURE, QMO_GC_ERR_UNSUPPORTED}, {"4.1", "iPhone3,1", QMO_SUCCESS, QMO_GC_ERR_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.machine);
    // Support is decided at start-up, so the extension is stopped first, the device changed next
    // and the extension registered last. A change made while it runs would not put the row's
    // values to the test.
    stopExtensions();
    setOSVersion(c.version);
    setMachine(c.machine);
    qmoIOSGameCenterRegisterExt();
    quillon::test::GameCenterFns table{};
    // Fetched as the program does: the start-up's code is recorded.
    EXPECT_EQ(locked([&] { return qmoExtGet("qmoIOSGameCenter", &table, sizeof table); }), c.fetch);
    EXPECT_EQ(qmoEdkErrorGet(qmoIOSGameCenterHash()), c.error);
    // A second fetch has to give the same result: a failed start-up does not turn into a success
    // by asking again, and a good one can be fetched repeatedly.
    EXPECT_EQ(locked([&] { return qmoExtGet("qmoIOSGameCenter", &table, sizeof table); }), c.fetch) << "again";
  }
  stopExtensions();
  setOSVersion("9.3");
  setMachine(machine.c_str());
}

// With a login view to show, the service has not yet decided the sign-in, so the callback must
// stay silent although the service has reacted.
TEST_F(GameCenterPlayers, ALoginViewIsPresentedAndNothingIsDelivered) {
  service().authenticateShowsLogin = true;
  ASSERT_EQ(call(gc.Authenticate, &keep<0, 4>, nullptr, uint8_t(0)), QMO_SUCCESS);
  answer();
  EXPECT_EQ(gDelivered.count(0), 0u);
  // View controllers are looked at on the UI thread and only the resulting bool is brought back.
  // Transition style 1 is UIKit's horizontal flip; a missing or different controller gives false
  // instead of a crash.
  const bool flipped = fromUI([&] {
    auto* login = dynamic_cast<gk::GKLoginViewController*>(root()->presentedViewController());
    return login != nullptr && login->modalTransitionStyle == 1;
  });
  EXPECT_TRUE(flipped);
}

// Goes through the four combinations of a callback already registered and a callback passed, with
// LoadFriends as the example. A callback registers when none is there, and null removes the one
// that is; the two other combinations fail and leave the registration as it was.
TEST_F(GameCenterPlayers, TheCallbackRuleOfTheCallsThatStartOneOperation) {
  signIn();
  struct Case {
    bool registeredBefore;
    bool withCallback;
    qmoResult result;
    int32_t error;
    bool registeredAfter;
  };
  const Case cases[] = {
      {false, true, QMO_SUCCESS, 0, true},
      {false, false, QMO_FAILURE, QMO_GC_ERR_PARAM, false},
      {true, true, QMO_FAILURE, QMO_GC_ERR_ALREADY_REG, true},
      {true, false, QMO_SUCCESS, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.registeredBefore) + std::to_string(c.withCallback));
    // Puts the row's starting state in place with a real request. No answer is let through in this
    // test, so the registration cannot be used up by a delivery before the call under test.
    if (c.registeredBefore) {
      ASSERT_EQ(call(gc.LoadFriends, &keep<1, 4>, nullptr), QMO_SUCCESS);
    }
    EXPECT_EQ(call(gc.LoadFriends, c.withCallback ? &keep<1, 4> : nullptr, nullptr), c.result);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(registered(QMO_GC_FRIENDS_LOADED), c.registeredAfter);
    // Clears what the row left behind, so that the next row with registeredBefore false really
    // starts without a registration.
    if (registered(QMO_GC_FRIENDS_LOADED)) {
      ASSERT_EQ(call(gc.LoadFriends, nullptr, nullptr), QMO_SUCCESS);
    }
  }
  // A removal that fails is reported with 6, except by the activity query, which records 3.
  ASSERT_EQ(call(gc.QueryPlayersActivity, &keep<3, 8>, 0, nullptr), QMO_SUCCESS);
  // Both callbacks are registered before the removal function is swapped, since a null callback
  // with nothing registered would fail for its own reason and not reach the removal.
  ASSERT_EQ(call(gc.LoadFriends, &keep<1, 4>, nullptr), QMO_SUCCESS);
  const auto previous = quillon::gamecenter::swapRemoval(
      [](uint32_t, int32_t, int32_t, qmoCallback, void*) noexcept { return qmoResult(QMO_FAILURE); });
  EXPECT_EQ(call(gc.QueryPlayersActivity, nullptr, 0, nullptr), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_ALREADY_REG);
  EXPECT_EQ(call(gc.LoadFriends, nullptr, nullptr), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_FAILED);
  // The real removal is put back before the two last calls. Their success shows that the failed
  // removals left both registrations in place; had they been gone, a null callback would have been
  // refused.
  quillon::gamecenter::swapRemoval(previous);
  EXPECT_EQ(call(gc.LoadFriends, nullptr, nullptr), QMO_SUCCESS);
  EXPECT_EQ(call(gc.QueryPlayersActivity, nullptr, 0, nullptr), QMO_SUCCESS);
}

// The one-shot results of the calls that start one operation: the callback is
// registered under its id until the answer is delivered once, and then no more.
TEST_F(GameCenterPlayers, OneShotResultsRemoveTheirRegistrationAsTheyAreDelivered) {
  signIn();
  // Leaderboard scores are loaded through a handle, so one is made up front and released after the
  // loop. The lambdas below hold board and ids by reference, so both must outlive the table.
  void* board = call(gc.CreateLeaderboard, static_cast<const char**>(nullptr), 0);
  ASSERT_NE(board, nullptr);
  const char* ids[] = {"G:1"};
  // The first number given to keep is the slot its deliveries are stored in. Here it matches the
  // id of the row, so count(c.id) finds them, and gDelivered needs no clearing between rows
  // because no two share a slot.
  const struct {
    int32_t id;
    std::function<qmoResult()> start;
  } cases[] = {
      {QMO_GC_FRIENDS_LOADED, [&] { return call(gc.LoadFriends, &keep<1, 4>, nullptr); }},
      {QMO_GC_ACTIVITY, [&] { return call(gc.QueryPlayersActivity, &keep<3, 4>, 0, nullptr); }},
      {QMO_GC_PLAYERS_LOADED, [&] { return call(gc.GetPlayers, ids, 1, &keep<11, 4>); }},
      {QMO_GC_CATEGORIES_LOADED, [&] { return call(gc.LeaderboardLoadCategories, &keep<12, 4>); }},
      {QMO_GC_SCORES_LOADED, [&] { return call(gc.LeaderboardLoadScores, board, &keep<13, 4>); }},
      {QMO_GC_SCORE_REPORTED, [&] { return call(gc.ReportScore, int64_t(5), "board", &keep<14, 4>); }},
      {QMO_GC_ACHIEVEMENTS_LOADED, [&] { return call(gc.LoadAchievements, &keep<15, 4>); }},
      {QMO_GC_ACHIEVEMENT_INFO_LOADED, [&] { return call(gc.LoadAchievementInfo, &keep<16, 4>); }},
      {QMO_GC_ACHIEVEMENT_REPORTED, [&] { return call(gc.ReportAchievement, "ach", 100, &keep<17, 4>); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(c.start(), QMO_SUCCESS);
    EXPECT_TRUE(registered(c.id));
    answer();
    EXPECT_EQ(gDelivered.count(c.id), 1u);
    EXPECT_FALSE(registered(c.id));
  }
  EXPECT_EQ(call(gc.LeaderboardRelease, board), QMO_SUCCESS);
}

TEST_F(GameCenterPlayers, ServiceErrorsAreMappedIntoTheRecordAndRecorded) {
  signIn();
  // The service's codes, each mapped to one the program's numbers header names.
  const std::pair<int64_t, int32_t> table[] = {
      {1, QMO_GC_ERR_FAILED},
      {2, QMO_GC_ERR_CANCELLED},
      {3, QMO_GC_ERR_COMMUNICATIONS},
      {4, QMO_GC_ERR_USER_DENIED},
      {5, QMO_GC_ERR_INVALID_CREDENTIALS},
      {6, QMO_GC_ERR_NOT_AUTHENTICATED},
      {7, QMO_GC_ERR_AUTHENTICATION_IN_PROGRESS},
      {8, QMO_GC_ERR_INVALID_PLAYER},
      {9, QMO_GC_ERR_SCORE_NOT_SET},
      {10, QMO_GC_ERR_PARENTAL_CONTROLS},
      {11, QMO_GC_ERR_FAILED},
      {12, QMO_GC_ERR_FAILED},
      {13, QMO_GC_ERR_INVALID_MATCH_REQUEST},
      {14, QMO_GC_ERR_UNDERAGE},
      {15, QMO_GC_ERR_GAME_UNRECOGNISED},
      {16, QMO_GC_ERR_FAILED},
  };
  for (const auto& [code, mapped] : table) {
    SCOPED_TRACE(code);
    // Emptied each round so that index 0 is this round's delivery and the count of 1 does not
    // include earlier ones.
    gDelivered = {};
    service().activityError = gk::GKError{code};
    ASSERT_EQ(call(gc.QueryPlayersActivity, &keep<3, 8>, 7, nullptr), QMO_SUCCESS);
    answer();
    ASSERT_EQ(gDelivered.count(3), 1u);
    const auto info = gDelivered.at<qmoIOSGameCenterActivityInfo>(3);
    // On an error the activity reads 0, which is also a possible real answer, so a program has to
    // look at the error field first. The same mapped code is found in the record and through
    // error().
    EXPECT_EQ(info.activity, 0);
    EXPECT_EQ(info.error, mapped);
    EXPECT_EQ(error(), mapped);
  }
  // The error has to be taken away before a normal answer can be scripted; it stays set from round
  // to round, unlike a refusal made with refuseNext.
  service().activityError.reset();
  service().activity = 12;
  gDelivered = {};
  ASSERT_EQ(call(gc.QueryPlayersActivity, &keep<3, 8>, 0, nullptr), QMO_SUCCESS);
  answer();
  EXPECT_EQ(gDelivered.at<qmoIOSGameCenterActivityInfo>(3).activity, 12);
  // The rounds above asked with 7, so a 0 at the end of the list can only come from the last call
  // and shows that its argument reached the service unchanged.
  EXPECT_EQ(service().activityQueries.back(), 0);
}

// Reads the properties first signed out and then signed in, where the answers come from values
// scripted just before the sign-in.
TEST_F(GameCenterPlayers, TheLocalPlayersPropertiesNeedAnAuthenticatedPlayer) {
  // Signed out, the sign-in is checked before the property: every number but
  // QMO_GC_PROP_AUTHENTICATED, walked from -1 to 9, is refused for the sign-in by GetInt
  // (-1) and every number by GetString (""), one that is no property of theirs too.
  for (int32_t property = -1; property <= 9; ++property) {
    SCOPED_TRACE(property);
    EXPECT_EQ(call(gc.GetInt, property), property == QMO_GC_PROP_AUTHENTICATED ? 0 : -1);
    EXPECT_EQ(error(), property == QMO_GC_PROP_AUTHENTICATED ? 0 : int32_t(QMO_GC_ERR_NOT_AUTHENTICATED));
    EXPECT_STREQ(call(gc.GetString, property), "");
    EXPECT_EQ(error(), QMO_GC_ERR_NOT_AUTHENTICATED);
  }
  // Longer than the text buffer: of the 300 characters 255 are kept, which with the terminating
  // zero fill 256 bytes. The check below fails both for a shorter cut and for a missing
  // terminator.
  service().localAlias = std::string(300, 'a');
  service().underage = true;
  signIn();
  struct Case {
    int32_t property;
    int32_t value;
    int32_t error;
  };
  // The columns are property, value and code. Property 6 reads 1 because underage was set above,
  // and 7 reads 0 because no friends have been loaded. Properties 1 and 8 are not integers of the
  // player, so they answer -1 with code 1.
  for (const Case& c : std::vector<Case>{{0, 1, 0}, {4, 0, 0}, {5, 0, 0}, {6, 1, 0}, {7, 0, 0}, {1, -1, 1}, {8, -1, 1}}) {
    SCOPED_TRACE(c.property);
    EXPECT_EQ(call(gc.GetInt, c.property), c.value);
    EXPECT_EQ(error(), c.error);
  }
  EXPECT_STREQ(call(gc.GetString, 1), "G:1");
  EXPECT_EQ(std::string(call(gc.GetString, 2)), std::string(255, 'a'));
  EXPECT_STREQ(call(gc.GetString, 3), "Me");
  EXPECT_STREQ(call(gc.GetString, 4), "");
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
}

// Signed in, GetInt answers exactly the properties 0 and 4-7 and GetString exactly 1-3:
// each other number, walked from -1 to 9, is refused by each with QMO_GC_ERR_PARAM.
TEST_F(GameCenterPlayers, GetIntTakesZeroAndFourToSevenAndGetStringOneToThree) {
  // The alias must not be empty: an empty text is how a refused property is recognised at the end
  // of the loop.
  service().localAlias = "Ada";
  signIn();
  for (int32_t property = -1; property <= 9; ++property) {
    SCOPED_TRACE(property);
    const bool isInt = property == 0 || (property >= 4 && property <= 7);
    const bool isString = property >= 1 && property <= 3;
    // Error codes are read straight after the call they belong to, before GetString can record its
    // own. The value is compared only for refused numbers, where it must be -1.
    const int32_t value = call(gc.GetInt, property);
    EXPECT_EQ(error(), isInt ? 0 : int32_t(QMO_GC_ERR_PARAM));
    if (!isInt) {
      EXPECT_EQ(value, -1);
    }
    const char* text = call(gc.GetString, property);
    EXPECT_EQ(error(), isString ? 0 : int32_t(QMO_GC_ERR_PARAM));
    // Checked with an assertion because building a std::string from a null pointer is undefined. A
    // refusal has to answer an empty text, not null.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text).empty(), !isString);
  }
}

// The local player's texts share one buffer with the leaderboard's: a text read earlier
// is overwritten by the next GetString or LeaderboardGetString that answers a text; a
// failed one answers "" of its own and leaves the buffer as it was.
TEST_F(GameCenterPlayers, GetStringsBufferIsOverwrittenByTheNextTextAndNotByAFailure) {
  service().localAlias = "Ada";
  signIn();
  void* board = call(gc.CreateLeaderboard, static_cast<const char**>(nullptr), 0);
  ASSERT_NE(board, nullptr);
  ASSERT_EQ(call(gc.LeaderboardSetString, board, 0, "level1"), QMO_SUCCESS);
  // Every row reads the player id first and keeps the pointer, then makes one more call and looks
  // through the old pointer again. After GetString(3) it shows \"Me\" instead of \"G:1\"; after
  // the failed GetString(4) it still shows \"G:1\". A program must copy a text before asking for
  // the next.
  const struct {
    const char* what;
    std::function<const char*()> next;
    const char* answer;
    const char* earlier;  // what the text read before it holds then
  } cases[] = {
      {"GetString of another property", [&] { return call(gc.GetString, 3); }, "Me", "Me"},
      {"LeaderboardGetString", [&] { return call(gc.LeaderboardGetString, board, 0); }, "level1", "level1"},
      {"a failed GetString", [&] { return call(gc.GetString, 4); }, "", "G:1"},
      {"a failed LeaderboardGetString", [&] { return call(gc.LeaderboardGetString, board, 3); }, "", "G:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const char* id = call(gc.GetString, 1);
    ASSERT_STREQ(id, "G:1");
    EXPECT_STREQ(c.next(), c.answer);
    EXPECT_STREQ(id, c.earlier);
  }
  EXPECT_EQ(call(gc.LeaderboardRelease, board), QMO_SUCCESS);
}

// Signed out, the entries that need the local player refuse (ReportScore and
// LoadAchievementInfo once they have a callback); the others go on to their own checks
// (null arguments here, so that none starts anything) or do their work: the standard
// views open and close signed out.
TEST_F(GameCenterPlayers, WhichEntriesNeedASignedInPlayer) {
  // The two view entries in the table wait until their view is closed, so each view is finished as
  // soon as it appears; without this the loop would stop at the first of them. The casts pick the
  // delegate that fits the view.
  service().onAppear = [](quillon::platform::UIViewController& view) {
    if (auto* a = dynamic_cast<gk::GKAchievementViewController*>(&view))
      a->achievementDelegate->achievementViewControllerDidFinish(nullptr);
    if (auto* l = dynamic_cast<gk::GKLeaderboardViewController*>(&view))
      l->leaderboardDelegate->leaderboardViewControllerDidFinish(nullptr);
  };
  qmoIOSGameCenterMatchRequest request{};
  // needsPlayer says whether the sign-in is the reason for the refusal. Property 0 of GetInt has a
  // row of its own, since it can be read signed out while property 4 cannot.
  const struct {
    const char* entry;
    std::function<void()> run;
    bool needsPlayer;
  } cases[] = {
      {"GetInt(0)", [&] { call(gc.GetInt, 0); }, false},
      {"GetInt", [&] { call(gc.GetInt, 4); }, true},
      {"GetString", [&] { call(gc.GetString, 1); }, true},
      {"LoadFriends", [&] { call(gc.LoadFriends, qmoCallback(nullptr), nullptr); }, true},
      {"GetFriendIDs", [&] { call(gc.GetFriendIDs, static_cast<char**>(nullptr), 0); }, true},
      {"QueryPlayersActivity", [&] { call(gc.QueryPlayersActivity, qmoCallback(nullptr), 0, nullptr); }, false},
      {"SetInviteHandler", [&] { call(gc.SetInviteHandler, qmoCallback(nullptr)); }, false},
      {"FindPlayersForHostedRequest",
       [&] { call(gc.FindPlayersForHostedRequest, &request, qmoCallback(nullptr), nullptr); }, true},
      {"MatchmakerGUI", [&] { call(gc.MatchmakerGUI, &request, &kNoMatchCallbacks); }, true},
      {"MatchmakerHostedGUI", [&] { call(gc.MatchmakerHostedGUI, &request, &keep<2, 4>); }, true},
      {"InviteAcceptGUI", [&] { call(gc.InviteAcceptGUI, nullptr, &kNoMatchCallbacks); }, false},
      {"ReleaseInvite", [&] { call(gc.ReleaseInvite, nullptr); }, false},
      {"MatchmakerCreateMatch",
       [&] { call(gc.CreateMatch, &request, qmoCallback(nullptr), &kNoMatchCallbacks); }, false},
      {"MatchmakerAddPlayersToMatch",
       [&] { call(gc.AddPlayersToMatch, &request, qmoCallback(nullptr), nullptr); }, true},
      {"CancelMatchmaking", [&] { call(gc.CancelMatchmaking); }, false},
      {"MatchDisconnect", [&] { call(gc.MatchDisconnect); }, true},
      {"MatchGetInt", [&] { call(gc.MatchGetInt, 0); }, true},
      {"PlayerGetString", [&] { call(gc.PlayerGetString, nullptr, 0); }, false},
      {"PlayerGetInt", [&] { call(gc.PlayerGetInt, nullptr, 0); }, false},
      {"GetPlayerIDsInMatch", [&] { call(gc.GetPlayerIDsInMatch, static_cast<char**>(nullptr), 0); }, true},
      {"GetPlayers", [&] { call(gc.GetPlayers, static_cast<const char**>(nullptr), 0, qmoCallback(nullptr)); }, false},
      {"ReleasePlayers", [&] { call(gc.ReleasePlayers, static_cast<void**>(nullptr), 0); }, false},
      {"SendDataToPlayers",
       [&] { call(gc.SendDataToPlayers, static_cast<const char**>(nullptr), 0, nullptr, 0, 0); }, true},
      {"SendDataToAllPlayers", [&] { call(gc.SendDataToAllPlayers, nullptr, 0, 0); }, true},
      {"LeaderboardLoadCategories", [&] { call(gc.LeaderboardLoadCategories, qmoCallback(nullptr)); }, false},
      {"LeaderboardShowGUI", [&] { call(gc.LeaderboardShowGUI, "board", 0); }, false},
      {"CreateLeaderboard", [&] { call(gc.CreateLeaderboard, static_cast<const char**>(nullptr), 0); }, true},
      {"LeaderboardGetInt", [&] { call(gc.LeaderboardGetInt, nullptr, 1); }, false},
      {"LeaderboardSetInt", [&] { call(gc.LeaderboardSetInt, nullptr, 1, 0); }, false},
      {"LeaderboardGetString", [&] { call(gc.LeaderboardGetString, nullptr, 0); }, false},
      {"LeaderboardSetString", [&] { call(gc.LeaderboardSetString, nullptr, 0, "board"); }, false},
      {"LeaderboardLoadScores", [&] { call(gc.LeaderboardLoadScores, nullptr, qmoCallback(nullptr)); }, true},
      {"LeaderboardRelease", [&] { call(gc.LeaderboardRelease, nullptr); }, false},
      {"ReportScore", [&] { call(gc.ReportScore, int64_t(1), static_cast<const char*>(nullptr), &keep<13, 4>); },
       true},
      {"AchievementsShowGUI", [&] { call(gc.AchievementsShowGUI); }, false},
      {"LoadAchievementInfo", [&] { call(gc.LoadAchievementInfo, &keep<14, 4>); }, true},
      {"LoadAchievements", [&] { call(gc.LoadAchievements, qmoCallback(nullptr)); }, true},
      {"AchievementsReset", [&] { call(gc.AchievementsReset); }, true},
      {"ReportAchievement",
       [&] { call(gc.ReportAchievement, static_cast<const char*>(nullptr), 0, qmoCallback(nullptr)); }, true},
      {"VoiceChatIsAllowed", [&] { call(gc.VoiceChatIsAllowed); }, false},
      {"SetVoiceChatUpdateHandler", [&] { call(gc.SetVoiceChatUpdateHandler, qmoCallback(nullptr)); }, false},
      {"VoiceChatOpenChannel", [&] { call(gc.VoiceChatOpenChannel, static_cast<const char*>(nullptr)); }, true},
      {"VoiceChatCloseChannel",
       [&] { call(gc.VoiceChatCloseChannel, static_cast<qmoIOSGameCenterVoiceChat*>(nullptr)); }, true},
      {"VoiceChatGetInt", [&] { call(gc.VoiceChatGetInt, static_cast<qmoIOSGameCenterVoiceChat*>(nullptr), 0); },
       false},
      {"VoiceChatSetInt",
       [&] { call(gc.VoiceChatSetInt, static_cast<qmoIOSGameCenterVoiceChat*>(nullptr), 0, 0); }, false},
      {"VoiceChatSetMute",
       [&] { call(gc.VoiceChatSetMute, static_cast<qmoIOSGameCenterVoiceChat*>(nullptr), "G:2", uint8_t(1)); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // Drops a code left by an earlier step, so the one read after the entry belongs to that entry.
    error();
    c.run();
    const int32_t code = error();
    // The second branch only rules out the sign-in code: those entries either succeed or fail for
    // reasons of their own, which differ from row to row.
    if (c.needsPlayer)
      EXPECT_EQ(code, QMO_GC_ERR_NOT_AUTHENTICATED);
    else
      EXPECT_NE(code, QMO_GC_ERR_NOT_AUTHENTICATED);
  }
  EXPECT_EQ(call(gc.GetInt, 0), 0) << "still signed out";
}

// The entries the header lists as needing a signed-in player, called signed out with
// arguments they would take: each answers its failure value with QMO_GC_ERR_NOT_AUTHENTICATED.
TEST_F(GameCenterPlayers, EachEntryThatNeedsASignedInPlayerAnswersItsFailureValueSignedOut) {
  // Two players as minimum and maximum make the request an acceptable one, so a refusal below is
  // owed to the sign-in and not to the request.
  qmoIOSGameCenterMatchRequest request{};
  request.minPlayers = 2;
  request.maxPlayers = 2;
  char id[256];
  char* ids[] = {id};
  const char* players[] = {"G:2"};
  const uint8_t data[] = {1};
  // Turns a returned handle into a number so that entries answering pointers fit the same table; a
  // null handle becomes 0.
  auto p = [](const void* r) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(r)); };
  // The failure value depends on what an entry returns: 1 for a result, -1 for an integer or
  // count, and 0 for a null handle or the length of an empty text. The score load and the channel
  // close are given null handles and still report the sign-in, so it is checked before the handle.
  const struct {
    const char* entry;
    std::function<int64_t()> run;
    int64_t failure;
  } cases[] = {
      {"GetInt", [&] { return int64_t(call(gc.GetInt, int32_t(QMO_GC_PROP_BANNER_ON))); }, -1},
      {"GetString", [&] { return int64_t(std::string(call(gc.GetString, 1)).size()); }, 0},
      {"LoadFriends", [&] { return int64_t(call(gc.LoadFriends, &keep<1, 4>, nullptr)); }, 1},
      {"GetFriendIDs", [&] { return int64_t(call(gc.GetFriendIDs, ids, 1)); }, -1},
      {"MatchmakerFindPlayersForHostedRequest",
       [&] { return int64_t(call(gc.FindPlayersForHostedRequest, &request, &keep<2, 4>, nullptr)); }, 1},
      {"MatchmakerGUI", [&] { return int64_t(call(gc.MatchmakerGUI, &request, &kNoMatchCallbacks)); }, 1},
      {"MatchmakerHostedGUI", [&] { return int64_t(call(gc.MatchmakerHostedGUI, &request, &keep<2, 4>)); }, 1},
      {"MatchmakerAddPlayersToMatch",
       [&] { return int64_t(call(gc.AddPlayersToMatch, &request, &keep<6, 4>, nullptr)); }, 1},
      {"MatchDisconnect", [&] { return int64_t(call(gc.MatchDisconnect)); }, 1},
      {"MatchGetInt", [&] { return int64_t(call(gc.MatchGetInt, 0)); }, -1},
      {"GetPlayerIDsInMatch", [&] { return int64_t(call(gc.GetPlayerIDsInMatch, ids, 1)); }, -1},
      {"SendDataToPlayers",
       [&] { return int64_t(call(gc.SendDataToPlayers, players, 1, static_cast<const void*>(data), 1, 0)); }, 1},
      {"SendDataToAllPlayers", [&] { return int64_t(call(gc.SendDataToAllPlayers, static_cast<const void*>(data), 1, 0)); }, 1},
      {"CreateLeaderboard", [&] { return p(call(gc.CreateLeaderboard, static_cast<const char**>(nullptr), 0)); }, 0},
      {"LeaderboardLoadScores", [&] { return int64_t(call(gc.LeaderboardLoadScores, nullptr, &keep<12, 4>)); }, 1},
      {"ReportScore", [&] { return int64_t(call(gc.ReportScore, int64_t(1), "board", &keep<13, 4>)); }, 1},
      {"LoadAchievementInfo", [&] { return int64_t(call(gc.LoadAchievementInfo, &keep<14, 4>)); }, 1},
      {"LoadAchievements", [&] { return int64_t(call(gc.LoadAchievements, &keep<15, 4>)); }, 1},
      {"AchievementsReset", [&] { return int64_t(call(gc.AchievementsReset)); }, 1},
      {"ReportAchievement", [&] { return int64_t(call(gc.ReportAchievement, "first", 100, &keep<16, 4>)); }, 1},
      {"VoiceChatOpenChannel", [&] { return p(call(gc.VoiceChatOpenChannel, "team")); }, 0},
      {"VoiceChatCloseChannel",
       [&] { return int64_t(call(gc.VoiceChatCloseChannel, static_cast<qmoIOSGameCenterVoiceChat*>(nullptr))); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    error();
    EXPECT_EQ(c.run(), c.failure);
    EXPECT_EQ(error(), QMO_GC_ERR_NOT_AUTHENTICATED);
  }
  // Gives anything that was started by mistake the chance to report, so the empty record means
  // more than an answer still on its way.
  answer();
  EXPECT_TRUE(gDelivered.records.empty()) << "nothing started";
}

// Signed out, the entries of that list that take a result callback, given none: all
// refuse for the sign-in but ReportScore and LoadAchievementInfo, which check the callback
// first. A report or a description load still pending when the player signs out takes the
// callback rule as if signed in: another callback is refused, NULL cancels it.
TEST_F(GameCenterPlayers, ReportScoreAndLoadAchievementInfoCheckTheirCallbackBeforeTheSignIn) {
  const qmoIOSGameCenterMatchRequest request{0, 2, 2, 0, 0, 0, nullptr, 0};
  // A typed null, so it can be handed to the table's functions like a real callback.
  const qmoCallback none = nullptr;
  // The callback is a parameter here, because the second loop calls the same entry three times:
  // with one callback, with another, and with none.
  const struct {
    const char* entry;
    std::function<qmoResult(qmoCallback)> run;
    bool callbackFirst;
  } cases[] = {
      {"LoadFriends", [&](qmoCallback fn) { return call(gc.LoadFriends, fn, nullptr); }, false},
      {"MatchmakerFindPlayersForHostedRequest",
       [&](qmoCallback fn) { return call(gc.FindPlayersForHostedRequest, &request, fn, nullptr); }, false},
      {"MatchmakerAddPlayersToMatch", [&](qmoCallback fn) { return call(gc.AddPlayersToMatch, &request, fn, nullptr); },
       false},
      {"LeaderboardLoadScores", [&](qmoCallback fn) { return call(gc.LeaderboardLoadScores, nullptr, fn); }, false},
      {"LoadAchievements", [&](qmoCallback fn) { return call(gc.LoadAchievements, fn); }, false},
      {"ReportAchievement", [&](qmoCallback fn) { return call(gc.ReportAchievement, "first", 100, fn); }, false},
      {"ReportScore", [&](qmoCallback fn) { return call(gc.ReportScore, int64_t(1), "board", fn); }, true},
      {"LoadAchievementInfo", [&](qmoCallback fn) { return call(gc.LoadAchievementInfo, fn); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    error();
    EXPECT_EQ(c.run(none), QMO_FAILURE);
    EXPECT_EQ(error(), c.callbackFirst ? QMO_GC_ERR_PARAM : QMO_GC_ERR_NOT_AUTHENTICATED);
  }
  // One real sign-in is enough. The rounds after it switch the service's flag directly, which
  // leaves the pending operations untouched.
  signIn();
  for (const auto& c : cases) {
    if (!c.callbackFirst) continue;
    SCOPED_TRACE(c.entry);
    // The round before ended signed out, so the flag is set again; otherwise the second entry
    // could not start its operation.
    service().authenticated = true;
    ASSERT_EQ(c.run(&keep<13, 4>), QMO_SUCCESS);
    // Nothing is answered between the start and this line, so the registration is still pending
    // when the player is gone.
    service().authenticated = false;
    ASSERT_EQ(call(gc.GetInt, 0), 0) << "signed out";
    // A different callback makes the conflict plain. The code is the one for a taken registration,
    // not the one for a missing sign-in, so the registration is looked at first.
    EXPECT_EQ(c.run(&keep<14, 4>), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_GC_ERR_ALREADY_REG);
    EXPECT_EQ(c.run(none), QMO_SUCCESS) << "the pending registration is cancelled";
    EXPECT_EQ(error(), 0);
  }
  answer();
  EXPECT_TRUE(gDelivered.records.empty()) << "both were cancelled";
}

// Follows the friend list from not loaded, through a good load, to a failed one, with property 7
// of GetInt telling whether a list is held.
TEST_F(GameCenterPlayers, FriendIDsAreCopiedUpToTheBuffersAndCountedInFull) {
  service().friends = {"F:1", std::string(300, 'f'), "F:3"};
  signIn();
  // Before a load the count is -1, which keeps \"not loaded\" apart from a loaded list without
  // friends.
  EXPECT_EQ(call(gc.GetFriendIDs, nullptr, 0), -1);
  EXPECT_EQ(error(), QMO_GC_ERR_FRIENDS_NOT_LOADED);
  ASSERT_EQ(call(gc.LoadFriends, &keep<1, 4>, nullptr), QMO_SUCCESS);
  answer();
  ASSERT_EQ(gDelivered.count(1), 1u);
  EXPECT_EQ(call(gc.GetInt, 7), 1);
  // The starting text shows which buffers were written. With room for 2 of 3 ids the call answers
  // 3, fills a and b, and leaves c alone; the middle id is cut from 300 to 255 characters to fit
  // its 256 bytes.
  char a[256] = "untouched", b[256] = "untouched", c[256] = "untouched";
  char* buffers[] = {a, b, c};
  EXPECT_EQ(call(gc.GetFriendIDs, buffers, 2), 3);
  EXPECT_STREQ(a, "F:1");
  EXPECT_EQ(std::string(b), std::string(255, 'f'));
  EXPECT_STREQ(c, "untouched");
  // A negative count is no error here: the full number, 3, is answered as before, so a program can
  // ask for the size first.
  EXPECT_EQ(call(gc.GetFriendIDs, buffers, -4), 3);
  // A failed load clears the flag.
  service().friendsError = gk::GKError{3};
  ASSERT_EQ(call(gc.LoadFriends, &keep<1, 4>, nullptr), QMO_SUCCESS);
  answer();
  // gDelivered was not emptied, so the failed load is the second delivery in slot 1, at index 1.
  EXPECT_EQ(gDelivered.at<int32_t>(1, 1), QMO_GC_ERR_COMMUNICATIONS);
  EXPECT_EQ(call(gc.GetInt, 7), 0);
}

// Players come back as handles the program releases; other pointers are refused.
std::vector<void*> gPlayers;
// Copies the handles while the callback runs, since the record kept afterwards is 24 bytes of the
// struct and not the array its pointer leads to. The list is replaced at each delivery, so a test
// that needs earlier handles has to save them.
int32_t keepPlayers(void* data, void*) noexcept {
  const auto* info = static_cast<qmoIOSGameCenterPlayerInfo*>(data);
  gPlayers.assign(info->players, info->players + info->count);
  return keep<11, 24>(data, nullptr);
}

// The service hands one player object out twice: each delivery is a hold of its own,
// and the player stays usable until the last one is released.
TEST_F(GameCenterPlayers, APlayerDeliveredTwiceLivesUntilBothAreReleased) {
  signIn();
  service().knownPlayers = {{"P:1", {"one", "Player One"}}};
  // Makes the service hold on to its player object and hand the same one out again; the equality
  // check further down depends on it.
  service().keepsPlayers = true;
  const char* ids[] = {"P:1"};
  std::vector<void*> deliveries;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(call(gc.GetPlayers, ids, 1, &keepPlayers), QMO_SUCCESS);
    answer();
    ASSERT_EQ(gPlayers.size(), 1u);
    deliveries.push_back(gPlayers[0]);
  }
  ASSERT_EQ(deliveries[0], deliveries[1]) << "one object";
  auto* player = static_cast<gk::GKPlayer*>(deliveries[0]);
  // 3 is the service's hold plus one for each of the two deliveries. The first release brings it
  // to 2 and the second to 1. Reading the count after the last release is possible because the
  // service still holds the object.
  EXPECT_EQ(player->retainCount(), 3) << "the service's and one per delivery";
  call(gc.ReleasePlayers, &deliveries[0], 1);
  EXPECT_STREQ(call(gc.PlayerGetString, deliveries[1], 0), "P:1") << "still held by the second delivery";
  call(gc.ReleasePlayers, &deliveries[1], 1);
  EXPECT_EQ(player->retainCount(), 1) << "no hold leaked";
  // The object still exists at this point, yet its handle is refused: what counts is whether the
  // program has a delivery left to release, not whether the object is alive.
  EXPECT_EQ(call(gc.PlayerGetString, deliveries[1], 0), nullptr);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
}

// Follows two players from the load through reading, a stop and start of the extension, and
// release, with the number of live service objects compared at each stage.
TEST_F(GameCenterPlayers, PlayersAreLoadedReadAndReleased) {
  signIn();
  service().knownPlayers = {{"P:1", {"one", "Player One"}}, {"P:2", {"two", "Player Two"}}};
  service().friends = {"P:2"};
  // Taken after the sign-in and before the first load, so the later differences count only what
  // this test's loads create.
  const int64_t before = gk::liveObjects();
  // The service does not know P:9. It is left out of the answer without an error: three ids asked
  // for, two players delivered, code 0.
  const char* ids[] = {"P:1", "P:2", "P:9"};
  EXPECT_EQ(call(gc.GetPlayers, ids, -1, &keepPlayers), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  // One null among the ids refuses the whole call. As with the negative count above, the refusal
  // comes before the callback is registered, so nothing has to be removed afterwards.
  const char* withNull[] = {"P:1", nullptr};
  EXPECT_EQ(call(gc.GetPlayers, withNull, 2, &keepPlayers), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  EXPECT_FALSE(registered(QMO_GC_PLAYERS_LOADED));
  ASSERT_EQ(call(gc.GetPlayers, ids, 3, &keepPlayers), QMO_SUCCESS);
  answer();
  ASSERT_EQ(gDelivered.count(11), 1u);
  const auto info = gDelivered.at<qmoIOSGameCenterPlayerInfo>(11);
  EXPECT_EQ(info.count, 2);
  EXPECT_EQ(info.error, 0);
  ASSERT_EQ(gPlayers.size(), 2u);
  EXPECT_STREQ(call(gc.PlayerGetString, gPlayers[0], 0), "P:1");
  EXPECT_STREQ(call(gc.PlayerGetString, gPlayers[0], 1), "one");
  EXPECT_STREQ(call(gc.PlayerGetString, gPlayers[1], 2), "Player Two");
  // Property 3 tells whether the player is a friend: the service lists P:2 alone, so the first
  // player gives 0 and the second 1.
  EXPECT_EQ(call(gc.PlayerGetInt, gPlayers[0], 3), 0);
  EXPECT_EQ(call(gc.PlayerGetInt, gPlayers[1], 3), 1);
  // A refused property answers 0 too, the same as a player who is no friend, so the code is what
  // tells them apart. The second player is used because property 3 gives 1 there.
  for (const int32_t property : {0, 2, 4, -1}) {
    EXPECT_EQ(call(gc.PlayerGetInt, gPlayers[1], property), 0) << property;
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM) << property;
  }
  EXPECT_EQ(call(gc.PlayerGetInt, static_cast<void*>(nullptr), 3), 0);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  // PlayerGetString answers the properties 0-2 only: any other is NULL with QMO_GC_ERR_PARAM.
  for (const int32_t property : {INT32_MIN, -1, 0, 1, 2, 3, 4, 5, INT32_MAX}) {
    const bool isText = property >= 0 && property <= 2;
    EXPECT_EQ(call(gc.PlayerGetString, gPlayers[1], property) == nullptr, !isText) << property;
    EXPECT_EQ(error(), isText ? 0 : int32_t(QMO_GC_ERR_PARAM)) << property;
  }
  EXPECT_EQ(gk::liveObjects(), before + 2);
  // So is a leaderboard, until LeaderboardRelease.
  void* board = call(gc.CreateLeaderboard, static_cast<const char**>(nullptr), 0);
  ASSERT_NE(board, nullptr);
  ASSERT_EQ(call(gc.LeaderboardSetInt, board, 3, 7), QMO_SUCCESS);
  // The extension's stop and start leave them retained: only the program's release ends them.
  stopExtensions();
  // The function table is fetched again after the restart and replaces the old one, while the
  // player and leaderboard handles from before are used on unchanged.
  gc = fetch<quillon::test::GameCenterFns>(&qmoIOSGameCenterRegisterExt, "qmoIOSGameCenter");
  EXPECT_STREQ(call(gc.PlayerGetString, gPlayers[0], 0), "P:1") << "retained across the stop";
  EXPECT_STREQ(call(gc.PlayerGetString, gPlayers[1], 2), "Player Two");
  EXPECT_EQ(call(gc.LeaderboardGetInt, board, 3), 7) << "a leaderboard lives across the stop";
  EXPECT_EQ(call(gc.LeaderboardRelease, board), QMO_SUCCESS);
  // A released leaderboard reads 0 where it read 7 a moment ago, and the code marks it as a
  // refusal and not a stored 0.
  EXPECT_EQ(call(gc.LeaderboardGetInt, board, 3), 0);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM) << "released";
  call(gc.ReleasePlayers, gPlayers.data(), 2);
  EXPECT_EQ(gk::liveObjects(), before);
  // A released or made-up handle is refused, and releasing it again does nothing.
  int notAPlayer = 0;
  // The first handle was valid until its release; the second is the address of an int that was
  // never given out. Both have to be refused in the same way by each of the two readers.
  for (void* handle : {gPlayers[0], static_cast<void*>(&notAPlayer)}) {
    EXPECT_EQ(call(gc.PlayerGetString, handle, 0), nullptr);
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
    EXPECT_EQ(call(gc.PlayerGetInt, handle, 3), 0);
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  }
  call(gc.ReleasePlayers, gPlayers.data(), 2);
  EXPECT_EQ(gk::liveObjects(), before);
}

// ---- Standard views ----

TEST_F(GameCenterPlayers, StandardViewsTurnOnlyToTheOrientationsOfTheLock) {
  // The left number is the lock, the right one a mask with bit 1 << o for each UIKit orientation o
  // from 1 to 4. 30 is 2 + 4 + 8 + 16, so all four; 6 is the two portraits, 24 the two landscapes,
  // 2 and 8 a single one. An unknown lock such as 7 allows all four.
  const std::pair<uint32_t, uint32_t> table[] = {{0, 30}, {1, 6}, {2, 24}, {3, 2}, {4, 8}, {7, 30}};
  for (const auto& [lock, mask] : table) {
    SCOPED_TRACE(lock);
    setOrientationLock(lock);
    EXPECT_EQ(quillon::gamecenter::orientationMask(), mask);
    uint32_t seen = 0, accepted = 0;
    // Asks the view in both ways UIKit has used: the mask and the older question for one
    // orientation. The answers to the latter are gathered into the same bit form, so for lock 1
    // orientations 1 and 2 give 2 | 4 = 6. The view is then closed, which lets the waiting call
    // return.
    service().onAppear = [&](quillon::platform::UIViewController& view) {
      seen = view.supportedInterfaceOrientations();
      for (int32_t o = 1; o <= 4; ++o)
        if (view.shouldAutorotateToInterfaceOrientation(o)) accepted |= 1u << o;
      dynamic_cast<gk::GKAchievementViewController&>(view).achievementDelegate->achievementViewControllerDidFinish(
          nullptr);
    };
    ASSERT_EQ(call(gc.AchievementsShowGUI), QMO_SUCCESS);
    EXPECT_EQ(seen, mask);
    EXPECT_EQ(accepted, mask);
  }
}

// The wait must depend on the dismissal and not on the view being freed. If it waited for the
// latter, this call would not return while the log keeps its hold.
TEST_F(GameCenterPlayers, AViewsWaitEndsWhenItIsDismissedEvenWhileItIsStillHeld) {
  // The presentation log keeps every dismissed controller: the view is not freed.
  service().onAppear = [](quillon::platform::UIViewController& view) {
    dynamic_cast<gk::GKLeaderboardViewController&>(view).leaderboardDelegate->leaderboardViewControllerDidFinish(
        nullptr);
  };
  ASSERT_EQ(call(gc.LeaderboardShowGUI, "board", 1), QMO_SUCCESS);
  const size_t dismissed = fromUI([&] { return presentations().dismissedCount(); });
  EXPECT_EQ(dismissed, 1u);
  // A null category is refused before a view is shown. The dismissed view still being held is no
  // obstacle: the code is the one for the argument, not the one for a view already open.
  EXPECT_EQ(call(gc.LeaderboardShowGUI, nullptr, 1), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  onUI([&] { presentations().releaseDismissed(); });
}

// The leaderboard view shown is the standard one, of the category and time scope asked
// for (0 today, 1 week, any other all time), and the call answers 0 once it closed.
TEST_F(GameCenterPlayers, TheLeaderboardViewShowsTheCategoryAndTimeScopeAskedFor) {
  struct Case {
    const char* category;
    int32_t scope, shown;
  };
  // The last row asks with 7, which is no named scope, and is shown as 2 like the all-time row.
  for (const Case c : {Case{"board", QMO_GC_TODAY, 0}, Case{"weekly", QMO_GC_WEEK, 1},
                       Case{"all", QMO_GC_ALL_TIME, 2}, Case{"other", 7, 2}}) {
    SCOPED_TRACE(c.scope);
    std::string category;
    int32_t scope = -1;
    // Category and scope are copied while the view is up, because the call returns only after the
    // view has closed. The starting -1 matches no expected scope, so a view that did not appear
    // would be noticed.
    service().onAppear = [&](quillon::platform::UIViewController& view) {
      auto& board = dynamic_cast<gk::GKLeaderboardViewController&>(view);
      category = board.category;
      scope = board.timeScope;
      board.leaderboardDelegate->leaderboardViewControllerDidFinish(&board);
    };
    EXPECT_EQ(call(gc.LeaderboardShowGUI, c.category, c.scope), QMO_SUCCESS);
    EXPECT_EQ(category, c.category);
    EXPECT_EQ(scope, c.shown);
    onUI([&] { presentations().releaseDismissed(); });
  }
}

// A quit request, or the application's termination, ends a view's wait; the view stays
// up and the only one until it is closed.
TEST_F(GameCenterPlayers, AQuitRequestEndsAViewsWaitAndTheViewStaysTheOnlyOne) {
  for (const quillon::test::WaitEnd& c : quillon::test::kWaitEnds) {
    SCOPED_TRACE(c.why);
    // Starts the quit or termination while the view is up and deliberately does not close the
    // view, so the call can return only because its wait was ended.
    service().onAppear = [&c](quillon::platform::UIViewController&) { c.begin(); };
    ASSERT_EQ(call(gc.AchievementsShowGUI), QMO_SUCCESS);
    // The first call has returned but its view is still on screen, so a second view of another
    // kind is refused. A returned call therefore does not mean that the next view can be shown.
    EXPECT_EQ(call(gc.LeaderboardShowGUI, "board", 0), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_GC_ERR_IN_GUI);
    // The ending condition is lifted before the view is closed, and the hook is cleared so that it
    // no longer refers to this round's entry.
    c.end();
    service().onAppear = nullptr;
    // Closes the view as its user would, on the UI thread and through its delegate. The UI turns
    // after it let the dismissal finish, and only then is inGUI expected to be 0 for the next
    // round.
    onUI([this] {
      auto* view = dynamic_cast<gk::GKAchievementViewController*>(
          root()->presentedViewController());
      ASSERT_NE(view, nullptr);
      view->achievementDelegate->achievementViewControllerDidFinish(view);
    });
    uiTurns();
    onUI([&] { presentations().releaseDismissed(); });
    EXPECT_EQ(quillon::gamecenter::state().inGUI.load(), 0u);
  }
}

// The achievements view answers 0 once it closed (and, above, once a quit ended the
// wait); with no root view controller to show it from it answers 1 with
// QMO_GC_ERR_FAILED, waits for nothing and leaves no view to refuse the next one.
TEST_F(GameCenterPlayers, TheAchievementsViewThatCannotBeShownAnswersOne) {
  // The failed call must return without a view to wait for. inGUI is checked inside the block,
  // straight after the failure, because a mark left set would refuse every later view.
  withoutRootViewController([&] {
    EXPECT_EQ(call(gc.AchievementsShowGUI), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_GC_ERR_FAILED);
    EXPECT_EQ(quillon::gamecenter::state().inGUI.load(), 0u);
  });
  service().onAppear = [](quillon::platform::UIViewController& view) {
    auto& achievements = dynamic_cast<gk::GKAchievementViewController&>(view);
    achievements.achievementDelegate->achievementViewControllerDidFinish(&achievements);
  };
  // The same entry succeeds once the root view controller is back, which confirms that the failed
  // attempt left nothing behind.
  EXPECT_EQ(call(gc.AchievementsShowGUI), QMO_SUCCESS);
  EXPECT_EQ(error(), 0);
  service().onAppear = nullptr;
  onUI([&] { presentations().releaseDismissed(); });
}

}  // namespace

namespace {

// Adds nothing to the shared fixture; the separate name groups the test of entries whose answers
// do not depend on the sign-in.
class GameCenterOutOfSignIn : public quillon::test::GameCenterTest {};

// Two entries that answer signed out and signed in alike: ReleaseInvite refuses NULL
// with QMO_GC_ERR_PARAM, and VoiceChatIsAllowed answers what the device allows, with no
// code.
TEST_F(GameCenterOutOfSignIn, ReleaseInviteRefusesNullAndVoiceChatIsAllowedAsTheDeviceSays) {
  // Signed out comes first because the test does not sign out again; the assertion on property 0
  // confirms the state before the entries are tried.
  for (const bool signedIn : {false, true}) {
    SCOPED_TRACE(signedIn ? "signed in" : "signed out");
    if (signedIn) signIn();
    ASSERT_EQ(call(gc.GetInt, 0), signedIn ? 1 : 0);
    error();
    EXPECT_EQ(call(gc.ReleaseInvite, nullptr), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
    // Both answers of the device are tried in each state. A 0 here is a real answer and not a
    // failure, which is why the code must stay 0 with it.
    for (const bool allowed : {true, false}) {
      service().voipAllowed = allowed;
      EXPECT_EQ(call(gc.VoiceChatIsAllowed), allowed ? 1 : 0) << allowed;
      EXPECT_EQ(error(), 0) << allowed;
    }
  }
}

}  // namespace
