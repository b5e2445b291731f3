// Game Center's matchmaking, matches and invitations through the entries and the yield:
// a match's life, refusals that leave nothing behind, cancelling, a replaced match,
// sends, and what an invitation does to a view on screen.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/config/config.h"
#include "core/device/device.h"
#include "extensions/gamecenter/gamecenter_internal.h"
#include "tests/gamecenter/gamecenter_fixture.h"
#include "tests/support/test_support.h"

namespace {

using quillon::test::gDelivered;
using quillon::test::GameCenterFns;
using quillon::test::keep;
namespace gk = quillon::platform::gamekit;

// Byte copies of the packets onData has seen, in order of arrival. It lives outside the fixture,
// so SetUp has to empty it before a test counts what arrived.
std::vector<std::vector<uint8_t>> gPackets;
// The data callback of these tests. The record holds only a pointer to the payload, so the bytes
// are copied here, during the call; a later look at the kept record could follow a pointer to
// freed memory. keep then files the record under id 10, where gDelivered finds it.
int32_t onData(void* data, void*) noexcept {
  const auto* p = static_cast<qmoIOSGameCenterDataPacket*>(data);
  const auto* bytes = static_cast<const uint8_t*>(p->data);
  gPackets.emplace_back(bytes, bytes + p->size);
  return keep<10, 272>(data, nullptr);
}

// The fixture for matches and invitations. It starts every test signed in, and offers a one-call
// way to a delivered match, so that a test begins at the state it is about. A match a test creates
// has to be disconnected by that test or by the stop of the extension.
class GameCenterMatches : public quillon::test::GameCenterTest {
 protected:
  // The base fixture goes first, since signing in relies on what it sets up. The packets of the
  // test before are dropped here too.
  void SetUp() override {
    GameCenterTest::SetUp();
    gPackets.clear();
    signIn();
  }
  // An invitation accepted and kept (gInvite), its players not.
  void keepAnInvitation();
  // A match found by programmatic matchmaking and delivered.
  void createMatch(int32_t expected, std::vector<std::string> players) {
    // The answer is set before the request is made, since the request is what it answers. The
    // fields are the kind, the expected player count, the player IDs and the error.
    service().matchmakerAnswer = {gk::MatchmakerAnswer::kMatch, expected, std::move(players), {}};
    // A failed ASSERT leaves this helper but not the test that called it. A test that goes on to
    // use the match therefore checks match() for null where a crash would hide the cause.
    ASSERT_EQ(call(gc.CreateMatch, &request, &keep<5, 4>, &callbacks), QMO_SUCCESS);
    answer();
    ASSERT_EQ(gDelivered.count(5), 1u);
    ASSERT_EQ(gDelivered.at<int32_t>(5), 0);
    // Forget the delivery of id 5, so that the counts a test makes afterwards start from zero.
    // gPackets is not touched here.
    gDelivered = {};
  }
  // The current match, or null when there is none. currentMatch hands over a reference, which is
  // given back at once, so the result is borrowed: it holds only while the extension keeps the
  // match. A test that looks at it after a disconnection or a replacement must retain it first.
  static gk::GKMatch* match() {
    gk::GKMatch* m = quillon::gamecenter::currentMatch();
    if (m != nullptr) m->release();  // the extension keeps its own reference
    return m;
  }
  // The default request: at most 4 players and at least 2, in that order, with no invitees. The
  // last two fields are the invitee list and its length.
  qmoIOSGameCenterMatchRequest request{0, 4, 2, 0, 0, 0, nullptr, 0};
  // In field order these are the match's failure, a player's connection failure, a player's state
  // change and the data. They are kept under ids 7 to 10, which is why the tests loop over that
  // range.
  qmoIOSGameCenterMatchCallbacks callbacks{&keep<7, 4>, &keep<8, 260>, &keep<9, 260>, &onData};
};

TEST_F(GameCenterMatches, AMatchsLifeFromCreationToDisconnection) {
  // Counted before anything is made, so the comparison after the disconnection shows a match or
  // packet that was not freed.
  const int64_t before = gk::liveObjects();
  // The failure value is -1 both without a match and for an unknown property, so the code read
  // right after is what tells the two apart.
  EXPECT_EQ(call(gc.MatchGetInt, 0), -1);
  EXPECT_EQ(error(), QMO_GC_ERR_NO_MATCH);
  createMatch(4, {"P:1", "P:2"});
  // Property 0 gives back the expected count the matchmaker answered with, here 4, not the number
  // of players already in the match, which is 2. Property 1 is refused as a bad parameter.
  EXPECT_EQ(call(gc.MatchGetInt, 0), 4);
  EXPECT_EQ(call(gc.MatchGetInt, 1), -1);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  char a[256], b[256];
  char* ids[] = {a, b};
  // The capacity passed is 1 although two players are in the match. The answer is still the total,
  // 2, and only the first buffer is looked at, since nothing promises that the second was written.
  EXPECT_EQ(call(gc.GetPlayerIDsInMatch, ids, 1), 2);
  EXPECT_STREQ(a, "P:1");

  gk::GKMatch* m = match();
  ASSERT_NE(m, nullptr);
  // The events are raised on the UI thread, where the match calls its delegate. They wait there
  // for the program's next yield, so six events can be raised before one of them is checked.
  onUI([m] {
    m->receive({1, 2, 3}, std::string(300, 'p'));
    m->changeState("P:2", 2);
    m->changeState("P:2", 5);
    m->connectionFailed("P:1", gk::GKError{3});
    m->connectionFailed("P:2", std::nullopt);
    m->fail(gk::GKError{2});
  });
  yield(0);
  // The size is asserted before the element is read, so a lost packet fails the test instead of
  // reading past the end of the vector.
  ASSERT_EQ(gPackets.size(), 1u);
  EXPECT_EQ(gPackets[0], (std::vector<uint8_t>{1, 2, 3}));
  const auto packet = gDelivered.at<qmoIOSGameCenterDataPacket>(10);
  // The sender's ID was 300 characters long. The record keeps the first 255 and a terminating
  // zero, and the packet still arrives instead of being dropped.
  EXPECT_EQ(std::string(packet.playerID), std::string(255, 'p'));
  EXPECT_EQ(packet.size, 3);
  ASSERT_EQ(gDelivered.count(9), 2u);
  EXPECT_STREQ(gDelivered.at<qmoIOSGameCenterPlayerStateRecord>(9).playerID, "P:2");
  // The two state changes arrive in the order they were raised. State 2 passes unchanged, while 5,
  // which is no state the extension knows, is reported as 0.
  EXPECT_EQ(gDelivered.at<qmoIOSGameCenterPlayerStateRecord>(9, 0).state, 2);
  EXPECT_EQ(gDelivered.at<qmoIOSGameCenterPlayerStateRecord>(9, 1).state, 0);
  ASSERT_EQ(gDelivered.count(8), 2u);
  // The framework's error 3 becomes the communications code. The second failure was raised without
  // an error and is still delivered, with 0 in its error field.
  EXPECT_EQ(gDelivered.at<qmoIOSGameCenterPlayerConnectionFailure>(8, 0).error, QMO_GC_ERR_COMMUNICATIONS);
  EXPECT_EQ(gDelivered.at<qmoIOSGameCenterPlayerConnectionFailure>(8, 1).error, 0);
  ASSERT_EQ(gDelivered.count(7), 1u);
  // A failure of the whole match delivers a bare code, not a record: the framework's error 2
  // becomes QMO_GC_ERR_CANCELLED.
  EXPECT_EQ(gDelivered.at<int32_t>(7), QMO_GC_ERR_CANCELLED);

  // The disconnection drops the extension's reference. Without one of its own the test would read
  // the disconnected flag from a freed match.
  m->retain();
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
  EXPECT_TRUE(m->disconnected);
  // The four match callbacks are registered by the creation and go with the match, so a later
  // match can register its own.
  for (int32_t id = 7; id <= 10; ++id) EXPECT_FALSE(registered(id)) << id;
  // The test's own reference must go before the count below, or the match would still be live and
  // look like a leak.
  m->release();
  EXPECT_EQ(gk::liveObjects(), before) << "the match and the packets are freed";
  // A second disconnection finds no match and is refused, so a caller learns that nothing was left
  // to leave.
  EXPECT_EQ(call(gc.MatchDisconnect), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_NO_MATCH);
  EXPECT_EQ(call(gc.MatchGetInt, 0), -1) << "no current match";
  EXPECT_EQ(error(), QMO_GC_ERR_NO_MATCH);
}

// What the match sent before its disconnection and had not yet reached a yield reaches
// none of its callbacks after it.
TEST_F(GameCenterMatches, NoCallbackOfADisconnectedMatchRunsAfterwards) {
  createMatch(4, {"P:1", "P:2"});
  gk::GKMatch* m = match();
  ASSERT_NE(m, nullptr);
  // One event for each of the four callbacks, raised with no yield after them, so all four are
  // still waiting when the match is disconnected.
  onUI([m] {
    m->receive({1, 2, 3}, "P:1");
    m->changeState("P:2", 2);
    m->connectionFailed("P:1", gk::GKError{3});
    m->fail(gk::GKError{2});
  });
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
  // This yield is the first chance for the waiting events to be delivered. The disconnection came
  // before it, so the counts for ids 7 to 10 must all stay at 0.
  yield(0);
  EXPECT_TRUE(gPackets.empty());
  for (int32_t id = 7; id <= 10; ++id) EXPECT_EQ(gDelivered.count(id), 0u) << id;
}

// A script's packet goes to the match made last, on the UI thread: the program hears it
// while it is in that match; before any match, or once it has left the match (an older
// match it left before is not reached either), nobody hears it and nothing is said.
TEST_F(GameCenterMatches, AScriptsPacketReachesTheMatchMadeLastOnlyWhileTheProgramIsInIt) {
  // The capture starts before the first packet, so the check at the end covers the packets nobody
  // hears as well as the one that is delivered.
  quillon::test::LogCapture log;
  // Send one packet and give it the chance to be delivered. The yield is part of the step: without
  // it an empty gPackets would prove nothing.
  const auto packet = [this] {
    onUI([] { gk::GameService::shared().receiveInLatestMatch("P:2", "pong"); });
    yield(0);
  };
  packet();
  EXPECT_TRUE(gPackets.empty()) << "before any match";
  createMatch(4, {"P:1", "P:2"});
  packet();
  ASSERT_EQ(gPackets.size(), 1u) << "in the match";
  EXPECT_EQ(gPackets[0], (std::vector<uint8_t>{'p', 'o', 'n', 'g'}));
  EXPECT_STREQ(gDelivered.at<qmoIOSGameCenterDataPacket>(10).playerID, "P:2");
  // createMatch resets gDelivered but not this vector, so it is emptied here before the part that
  // expects no packet.
  gPackets.clear();
  // Two matches have now been made and neither is current after the disconnection. An empty
  // gPackets then shows both that the last match is not heard and that the packet does not fall
  // back to the first.
  createMatch(4, {"P:2", "P:3"});  // the first match is left for this one
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
  packet();
  EXPECT_TRUE(gPackets.empty()) << "after the program left the match made last";
  EXPECT_EQ(log.text(), "");
}

// The stop of the extension comes on the loader thread; the match is let go on the UI
// thread, where its delegate's callbacks run.
TEST_F(GameCenterMatches, TheStopDisconnectsTheMatchOnTheUIThread) {
  createMatch(2, {"P:1"});
  gk::GKMatch* m = match();
  // The stop lets go of the extension's reference, so the test keeps its own in order to read the
  // match afterwards.
  m->retain();
  stopExtensions();
  EXPECT_TRUE(m->disconnected);
  // A match can outlive the extension when someone else holds it, as here. Clearing the delegate
  // keeps it from calling into an object that is gone.
  EXPECT_EQ(m->delegate, nullptr);
  EXPECT_EQ(service().authenticationObservers.load(), 0) << "the re-authentication handler is gone";
  m->release();
}

TEST_F(GameCenterMatches, ASecondMatchReplacesTheFirstAfterDisconnectingIt) {
  createMatch(2, {"P:1"});
  gk::GKMatch* first = match();
  // The replacement below releases the first match, and this reference keeps it readable until its
  // flags have been checked.
  first->retain();
  // No disconnection is asked for in between: creating a match while in another is allowed, and
  // the new one takes the old one's place.
  createMatch(3, {"P:3"});
  EXPECT_TRUE(first->disconnected);
  EXPECT_EQ(first->delegate, nullptr);
  first->release();
  gk::GKMatch* second = match();
  onUI([second] { second->changeState("P:3", 1); });
  yield(0);
  // One state change gives one call. Had the second creation added its callbacks beside those of
  // the first, the same change would be counted twice.
  EXPECT_EQ(gDelivered.count(9), 1u) << "the callbacks are registered once";
  // The expected count 3 belongs to the second match; the first was made with 2.
  EXPECT_EQ(call(gc.MatchGetInt, 0), 3);
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
}

TEST_F(GameCenterMatches, TheMatchmakerAnswersAnErrorOrNothing) {
  // What the matchmaker answers, the code the callback gets, and the code error() gives
  // afterwards. The last two differ for a cancel: the callback hears QMO_GC_ERR_CANCELLED, but
  // nothing is recorded, while the other two rows deliver and record the same code.
  struct Case {
    gk::MatchmakerAnswer answer;
    int32_t code;
    int32_t recorded;
  };
  const Case cases[] = {
      {{gk::MatchmakerAnswer::kError, 0, {}, {2}}, QMO_GC_ERR_CANCELLED, 0},
      {{gk::MatchmakerAnswer::kError, 0, {}, {13}}, QMO_GC_ERR_INVALID_MATCH_REQUEST, QMO_GC_ERR_INVALID_MATCH_REQUEST},
      {{gk::MatchmakerAnswer::kNothing, 0, {}, {}}, QMO_GC_ERR_FAILED, QMO_GC_ERR_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    gDelivered = {};
    service().matchmakerAnswer = c.answer;
    // The next round's request is accepted only if this round's search has ended, since a second
    // search during a running one is refused. The loop thus also shows that an error, or an answer
    // with nothing in it, ends the search.
    ASSERT_EQ(call(gc.CreateMatch, &request, &keep<5, 4>, &callbacks), QMO_SUCCESS);
    answer();
    ASSERT_EQ(gDelivered.count(5), 1u);
    EXPECT_EQ(gDelivered.at<int32_t>(5), c.code);
    EXPECT_EQ(error(), c.recorded);
    // A failed search must leave no current match behind.
    EXPECT_EQ(match(), nullptr);
  }
}

TEST_F(GameCenterMatches, RefusedRequestsLeaveNothingBehind) {
  // The list has two entries and the second is null. With a count of 2 the check has to look at
  // each element, not just at the list pointer.
  const char* withNull[] = {"P:1", nullptr};
  const char* one[] = {"P:1"};
  // Each of the four callbacks missing in turn.
  qmoIOSGameCenterMatchCallbacks missing[4] = {callbacks, callbacks, callbacks, callbacks};
  // Each copy starts complete and loses one callback, so a refusal can be put down to that one
  // field.
  missing[0].matchFailed = nullptr;
  missing[1].connectionFailed = nullptr;
  missing[2].playerStateChanged = nullptr;
  missing[3].dataReceived = nullptr;
  struct Case {
    const char* name;
    qmoIOSGameCenterMatchRequest request;
    const qmoIOSGameCenterMatchCallbacks* callbacks;
  };
  const Case cases[] = {
      {"null invitee", {0, 4, 2, 0, 0, 0, withNull, 2}, &callbacks},
      {"negative count", {0, 4, 2, 0, 0, 0, one, -1}, &callbacks},
      {"missing match failure callback", {0, 4, 2, 0, 0, 0, one, 1}, &missing[0]},
      {"missing connection failure callback", {0, 4, 2, 0, 0, 0, one, 1}, &missing[1]},
      {"missing player state callback", {0, 4, 2, 0, 0, 0, one, 1}, &missing[2]},
      {"missing data callback", {0, 4, 2, 0, 0, 0, one, 1}, &missing[3]},
      {"no callbacks", {0, 4, 2, 0, 0, 0, one, 1}, nullptr},
  };
  // After each refusal the callback must not stay registered. Otherwise the next good request
  // would find the registration taken.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy for each case, so that nothing an entry writes into the request can reach a later use
    // of the table.
    qmoIOSGameCenterMatchRequest r = c.request;
    EXPECT_EQ(call(gc.CreateMatch, &r, &keep<5, 4>, c.callbacks), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
    EXPECT_FALSE(registered(QMO_GC_MATCH_FOUND));
    // The remaining entries take no match callbacks, so only the cases whose request is itself at
    // fault apply to them. Comparing with the address of the complete set picks the first two
    // rows.
    if (c.callbacks != &callbacks) continue;
    EXPECT_EQ(call(gc.FindPlayersForHostedRequest, &r, &keep<2, 24>, nullptr), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
    EXPECT_FALSE(registered(QMO_GC_PLAYERS_FOUND));
    EXPECT_EQ(call(gc.MatchmakerHostedGUI, &r, &keep<2, 24>), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
    EXPECT_FALSE(registered(QMO_GC_PLAYERS_FOUND));
    // A refused view must not leave the mark that a view is up, or later views would be refused
    // with QMO_GC_ERR_IN_GUI.
    EXPECT_EQ(quillon::gamecenter::state().inGUI.load(), 0u);
  }
  // The pairs give the minimum first. In 1 to 4 the minimum is below 2, and in 3 to 2 it is above
  // the maximum. The request itself takes the maximum before the minimum.
  for (auto [min, max] : {std::pair{1, 4}, std::pair{3, 2}}) {
    qmoIOSGameCenterMatchRequest r{0, max, min, 0, 0, 0, nullptr, 0};
    EXPECT_EQ(call(gc.MatchmakerGUI, &r, &callbacks), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
    EXPECT_EQ(call(gc.MatchmakerHostedGUI, &r, &keep<2, 24>), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
    EXPECT_FALSE(registered(QMO_GC_PLAYERS_FOUND));
  }
  // The checks come before the matchmaker is asked. A request that got through would be recorded
  // by the service even if its result were thrown away.
  EXPECT_EQ(service().requests.size(), 0u) << "nothing reached the matchmaker";
  // Nothing is busy: a good request goes through.
  createMatch(2, {"P:1"});
  // Players added to the match: no request, or one that cannot be made, is refused too.
  const size_t requests = service().requests.size();
  // The cast gives the null pointer the type the entry expects, since call takes its arguments as
  // templates. A current match exists by now, so the code names the parameter and not a missing
  // match.
  EXPECT_EQ(call(gc.AddPlayersToMatch, static_cast<const qmoIOSGameCenterMatchRequest*>(nullptr), &keep<6, 4>, nullptr),
            QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  EXPECT_FALSE(registered(QMO_GC_PLAYERS_ADDED));
  for (const Case& c : cases) {
    if (c.callbacks != &callbacks) continue;
    SCOPED_TRACE(std::string("AddPlayersToMatch, ") + c.name);
    EXPECT_EQ(call(gc.AddPlayersToMatch, &c.request, &keep<6, 4>, nullptr), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
    EXPECT_FALSE(registered(QMO_GC_PLAYERS_ADDED));
  }
  // The count is compared with the one taken after createMatch, because that good request was
  // recorded as well.
  EXPECT_EQ(service().requests.size(), requests) << "nothing more reached the matchmaker";
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
}

TEST_F(GameCenterMatches, CancellingDuringCreationDeliversNothingAndFreesTheMatchmaker) {
  // No answer is released after this, so the search stays pending while the refusals below are
  // checked.
  ASSERT_EQ(call(gc.CreateMatch, &request, &keep<5, 4>, &callbacks), QMO_SUCCESS);
  EXPECT_EQ(call(gc.CreateMatch, &request, &keep<5, 4>, &callbacks), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_MATCHMAKING_IN_PROGRESS);
  // Neither matchmaking view opens meanwhile.
  qmoIOSGameCenterMatchRequest viewed = request;
  EXPECT_EQ(call(gc.MatchmakerGUI, &viewed, &callbacks), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_MATCHMAKING_IN_PROGRESS);
  EXPECT_EQ(call(gc.MatchmakerHostedGUI, &viewed, &keep<2, 24>), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_MATCHMAKING_IN_PROGRESS);
  // The hosted view was refused before its callback was registered, so the pending search is the
  // one thing there is to cancel.
  EXPECT_FALSE(registered(QMO_GC_PLAYERS_FOUND));
  call(gc.CancelMatchmaking);
  EXPECT_EQ(service().cancels, 1);
  // The matchmaker's answer comes after the cancel. It has to be dropped: no callback runs and no
  // match becomes current.
  answer();
  EXPECT_EQ(gDelivered.count(5), 0u);
  EXPECT_EQ(match(), nullptr);
  createMatch(2, {"P:1"});
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
}

TEST_F(GameCenterMatches, HostedPlayersArriveAsIDsAndAddedPlayersJoinTheMatch) {
  // The second ID is longer than an ID field holds, and the player is still counted: two players
  // go in and count is 2.
  service().matchmakerAnswer = {gk::MatchmakerAnswer::kPlayers, 0, {"H:1", std::string(300, 'h')}, {}};
  ASSERT_EQ(call(gc.FindPlayersForHostedRequest, &request, &keep<2, 24>, nullptr), QMO_SUCCESS);
  answer();
  ASSERT_EQ(gDelivered.count(2), 1u);
  EXPECT_EQ(gDelivered.at<qmoIOSGameCenterPlayerIDsInfo>(2).count, 2);
  // The registration ends with its single delivery, so another search for hosted players can
  // follow.
  EXPECT_FALSE(registered(QMO_GC_PLAYERS_FOUND));

  const char* more[] = {"P:7"};
  qmoIOSGameCenterMatchRequest add{0, 4, 2, 0, 0, 0, more, 1};
  // The request is a good one, so the refusal is for the missing match. The same request succeeds
  // once a match has been created.
  EXPECT_EQ(call(gc.AddPlayersToMatch, &add, &keep<6, 4>, nullptr), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_NO_MATCH);
  createMatch(4, {"P:1"});
  ASSERT_EQ(call(gc.AddPlayersToMatch, &add, &keep<6, 4>, nullptr), QMO_SUCCESS);
  answer();
  ASSERT_EQ(gDelivered.count(6), 1u);
  EXPECT_EQ(gDelivered.at<int32_t>(6), 0);
  // The added player is appended to the match already there, which keeps P:1. No second match is
  // made.
  EXPECT_EQ(match()->playerIDs, (std::vector<std::string>{"P:1", "P:7"}));
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
}

TEST_F(GameCenterMatches, SendsGoToTheNamedPlayersOrAllInTheGivenMode) {
  createMatch(3, {"P:1", "P:2"});
  const char* to[] = {"P:2"};
  const uint8_t bytes[] = {7, 8, 9};
  // The last argument is the mode. The three sends use 0, 1 and 2, and the checks below expect
  // reliable, unreliable and reliable.
  EXPECT_EQ(call(gc.SendDataToPlayers, to, 1, bytes, 3, 0), QMO_SUCCESS);
  EXPECT_EQ(call(gc.SendDataToAllPlayers, bytes, 2, 1), QMO_SUCCESS);
  EXPECT_EQ(call(gc.SendDataToAllPlayers, bytes, 1, 2), QMO_SUCCESS);
  gk::GKMatch* m = match();
  ASSERT_EQ(m->sends.size(), 3u);
  EXPECT_EQ(m->sends[0].players, std::vector<std::string>{"P:2"});
  EXPECT_EQ(m->sends[0].bytes, (std::vector<uint8_t>{7, 8, 9}));
  EXPECT_TRUE(m->sends[0].reliable);
  // An empty player list in the service's record stands for a send to everyone. The named send
  // lists P:2.
  EXPECT_TRUE(m->sends[1].players.empty());
  EXPECT_FALSE(m->sends[1].reliable);
  EXPECT_TRUE(m->sends[2].reliable);
  struct Bad {
    const char** ids;
    int32_t count;
    const void* data;
    int32_t size;
  };
  const char* withANull[] = {"P:2", nullptr};
  // Each row spoils one argument of the good send above: the count is negative or 0, the size
  // negative or 0, the IDs or the data null, and in the last row an ID inside the list is null.
  for (const Bad& b : {Bad{to, -1, bytes, 3}, Bad{to, 1, bytes, -3}, Bad{to, 1, bytes, 0}, Bad{nullptr, 1, bytes, 3},
                       Bad{to, 0, bytes, 3}, Bad{to, 1, nullptr, 3}, Bad{withANull, 2, bytes, 3}}) {
    EXPECT_EQ(call(gc.SendDataToPlayers, b.ids, b.count, b.data, b.size, 0), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  }
  // The same to every player: no data, or a size of 0 or less.
  for (const Bad& b : {Bad{nullptr, 0, bytes, -1}, Bad{nullptr, 0, bytes, 0}, Bad{nullptr, 0, nullptr, 3}}) {
    EXPECT_EQ(call(gc.SendDataToAllPlayers, b.data, b.size, 0), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  }
  // From here the match itself turns sends down. The arguments are good, so the caller sees a
  // failure with no code, which sets this case apart from a bad parameter.
  m->acceptsSends = false;
  EXPECT_EQ(call(gc.SendDataToAllPlayers, bytes, 3, 0), QMO_FAILURE);
  EXPECT_EQ(error(), 0) << "a refused send records nothing";
  EXPECT_EQ(call(gc.SendDataToPlayers, to, 1, bytes, 3, 0), QMO_FAILURE);
  EXPECT_EQ(error(), 0) << "a refused send to named players records nothing";
  // Still the three good sends: neither the bad arguments nor the refused sends were recorded by
  // the match.
  EXPECT_EQ(m->sends.size(), 3u);
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
}

// Either send entry, with each kind of mode: 1 sends unreliably, every other value
// (negative ones and the extremes too) reliably.
TEST_F(GameCenterMatches, OnlyModeOneSendsUnreliably) {
  createMatch(3, {"P:1", "P:2"});
  const char* to[] = {"P:2"};
  const uint8_t bytes[] = {7};
  // Each mode with whether the send must be reliable. The extremes would show up a comparison such
  // as mode >= 1 or mode < 1 used in place of a test for exactly 1.
  const std::pair<int32_t, bool> modes[] = {{INT32_MIN, true}, {-1, true}, {QMO_GC_DATA_RELIABLE, true},
                                            {QMO_GC_DATA_UNRELIABLE, false}, {2, true}, {INT32_MAX, true}};
  gk::GKMatch* m = match();
  ASSERT_NE(m, nullptr);
  for (const bool toAll : {false, true}) {
    for (const auto& [mode, reliable] : modes) {
      SCOPED_TRACE(std::string(toAll ? "SendDataToAllPlayers" : "SendDataToPlayers") + ", mode " +
                   std::to_string(mode));
      // Emptied before every send, so element 0 is the one just made and not one left from an
      // earlier mode.
      m->sends.clear();
      ASSERT_EQ(toAll ? call(gc.SendDataToAllPlayers, bytes, 1, mode) : call(gc.SendDataToPlayers, to, 1, bytes, 1, mode),
                QMO_SUCCESS);
      ASSERT_EQ(m->sends.size(), 1u);
      EXPECT_EQ(m->sends[0].reliable, reliable);
    }
  }
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
}

// ---- Invitations ----

qmoIOSGameCenterInvite gInvite;
// What onInvite writes into the record as its answer. A test sets both before the yield that
// delivers the invitation, since the handler reads them at that moment.
uint8_t gKeepInvite = 0, gKeepPlayers = 0;
// The player handles of the last invitation. They can be used after delivery only if gKeepPlayers
// was 1; otherwise they name released players, which some tests pass on purpose.
std::vector<void*> gPlayersSeen;
// The invitation handler. It copies the handles out of the record's array, answers through the two
// keep fields, and saves the record only after that, so gInvite and the copy under id 4 both show
// the answer. The extension reads the fields once the handler has returned.
int32_t onInvite(void* data, void*) noexcept {
  auto* invite = static_cast<qmoIOSGameCenterInvite*>(data);
  gPlayersSeen.assign(invite->players, invite->players + invite->playerCount);
  invite->keepInvite = gKeepInvite;
  invite->keepPlayers = gKeepPlayers;
  gInvite = *invite;
  return keep<4, 288>(data, nullptr);
}

// Leaves a live invitation in gInvite.invite, which the calling test must release. A fatal failure
// here ends only the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE and stop with it.
void GameCenterMatches::keepAnInvitation() {
  ASSERT_EQ(call(gc.SetInviteHandler, &onInvite), QMO_SUCCESS);
  gKeepInvite = 1;
  gKeepPlayers = 0;
  onUI([] { gk::GameService::shared().fireInvite("I:1", false, {}); });
  yield(0);
  ASSERT_EQ(gDelivered.count(4), 1u);
}

// Every entry that takes a player, invitation or leaderboard, given one that is not live
// (NULL, released, or made by nobody):
// QMO_GC_ERR_PARAM and its failure value; ReleasePlayers passes over it and
// LeaderboardRelease answers 0 without a code.
TEST_F(GameCenterMatches, EveryEntryRefusesAHandleThatIsNotLive) {
  // The values are also indexes into the handles that made returns, so the order here and the
  // order of that array must stay the same.
  enum Kind { kPlayer, kInvite, kBoard };
  using Entry = int64_t (*)(const GameCenterFns&, void*);
  // Static, because the lambdas in the table become plain function pointers and so cannot capture
  // a local variable. A static one they can name without capturing it.
  static const qmoIOSGameCenterMatchCallbacks noted{&keep<7, 4>, &keep<8, 260>, &keep<9, 260>, &keep<10, 272>};
  // Each lambda turns its entry's answer into one integer so that a single loop can compare them.
  // PlayerGetString counts as 0 when it returns null; LeaderboardGetString is measured by length,
  // so its failure is an empty string and not null. Where the failure is 1, the entry answers with
  // a result code.
  const struct {
    const char* name;
    Kind kind;
    Entry entry;
    int64_t failure;
    int32_t code;
  } entries[] = {
      {"PlayerGetString", kPlayer, [](const GameCenterFns& t, void* h) -> int64_t { return t.PlayerGetString(h, 0) != nullptr; }, 0, QMO_GC_ERR_PARAM},
      {"PlayerGetInt", kPlayer, [](const GameCenterFns& t, void* h) -> int64_t { return t.PlayerGetInt(h, 3); }, 0, QMO_GC_ERR_PARAM},
      {"ReleasePlayers", kPlayer, [](const GameCenterFns& t, void* h) -> int64_t { t.ReleasePlayers(&h, 1); return 0; }, 0, 0},
      {"InviteAcceptGUI", kInvite, [](const GameCenterFns& t, void* h) -> int64_t { return t.InviteAcceptGUI(h, &noted); }, 1, QMO_GC_ERR_PARAM},
      {"ReleaseInvite", kInvite, [](const GameCenterFns& t, void* h) -> int64_t { return t.ReleaseInvite(h); }, 1, QMO_GC_ERR_PARAM},
      {"LeaderboardGetInt", kBoard, [](const GameCenterFns& t, void* h) -> int64_t { return t.LeaderboardGetInt(h, 1); }, 0, QMO_GC_ERR_PARAM},
      {"LeaderboardSetInt", kBoard, [](const GameCenterFns& t, void* h) -> int64_t { return t.LeaderboardSetInt(h, 1, 0); }, 1, QMO_GC_ERR_PARAM},
      {"LeaderboardGetString", kBoard, [](const GameCenterFns& t, void* h) -> int64_t { return std::string(t.LeaderboardGetString(h, 0)).size(); }, 0, QMO_GC_ERR_PARAM},
      {"LeaderboardSetString", kBoard, [](const GameCenterFns& t, void* h) -> int64_t { return t.LeaderboardSetString(h, 0, "board"); }, 1, QMO_GC_ERR_PARAM},
      {"LeaderboardLoadScores", kBoard, [](const GameCenterFns& t, void* h) -> int64_t { return t.LeaderboardLoadScores(h, &keep<16, 4>); }, 1, QMO_GC_ERR_PARAM},
      {"LeaderboardRelease", kBoard, [](const GameCenterFns& t, void* h) -> int64_t { return t.LeaderboardRelease(h); }, 0, 0},
  };
  // One handle of each kind, kept: a player and an invitation from an invitation, and a
  // leaderboard.
  const auto made = [&] {
    // Both are kept, or the invitation and its player would be released right after delivery and
    // there would be no live handle to return.
    gKeepInvite = gKeepPlayers = 1;
    onUI([] { gk::GameService::shared().fireInvite("I:9", false, {"P:5"}); });
    yield(0);
    std::array<void*, 3> handles{gPlayersSeen.at(0), gInvite.invite, call(gc.CreateLeaderboard, static_cast<const char**>(nullptr), 0)};
    for (void* h : handles) EXPECT_NE(h, nullptr);
    return handles;
  };
  ASSERT_EQ(call(gc.SetInviteHandler, &onInvite), QMO_SUCCESS);
  const std::array<void*, 3> released = made();
  // All three are released in the proper way first. The handles in released now name objects that
  // did exist, which is a different case from null and from an address nobody made.
  call(gc.ReleasePlayers, const_cast<void**>(&released[kPlayer]), 1);
  ASSERT_EQ(call(gc.ReleaseInvite, released[kInvite]), QMO_SUCCESS);
  ASSERT_EQ(call(gc.LeaderboardRelease, released[kBoard]), QMO_SUCCESS);
  ASSERT_EQ(error(), 0);
  // Taken after the releases, so a second release that freed something in the loop below would
  // change the count.
  const int64_t objects = gk::liveObjects();
  // Readable memory that no entry handed out. It is aligned to 16 bytes, so a check of the
  // alignment alone would not tell it from a handle.
  alignas(16) static unsigned char nobodys[64];
  for (const auto& e : entries) {
    const struct {
      const char* what;
      void* handle;
    } handles[] = {{"NULL", nullptr}, {"released", released[e.kind]}, {"foreign", nobodys}};
    for (const auto& h : handles) {
      SCOPED_TRACE(std::string(e.name) + " with a " + h.what + " handle");
      EXPECT_EQ(call(e.entry, gc, h.handle), e.failure);
      EXPECT_EQ(error(), e.code);
    }
  }
  EXPECT_EQ(gk::liveObjects(), objects) << "nothing was freed";
  // Loading scores for a dead handle is refused before its callback is registered.
  EXPECT_FALSE(registered(QMO_GC_SCORES_LOADED));
}

TEST_F(GameCenterMatches, AnInvitationsHandlesAreKeptOnlyWhenTheProgramSaysSo) {
  ASSERT_EQ(call(gc.SetInviteHandler, &onInvite), QMO_SUCCESS);
  // Counted once the handler is set, so the differences below come from invitations and players
  // alone.
  const int64_t before = gk::liveObjects();
  gKeepInvite = 1;
  gKeepPlayers = 0;
  onUI([] { gk::GameService::shared().fireInvite(std::string(300, 'i'), true, {"P:5", "P:6"}); });
  yield(0);
  ASSERT_EQ(gDelivered.count(4), 1u);
  EXPECT_EQ(std::string(gInvite.inviter), std::string(255, 'i'));
  EXPECT_EQ(gInvite.hosted, 1);
  EXPECT_EQ(gInvite.playerCount, 2);
  // Three objects came with the invitation, itself and two players. Only the invitation was kept,
  // so the count is up by 1 and not by 3.
  EXPECT_EQ(gk::liveObjects(), before + 1) << "the kept invitation; the players went";
  EXPECT_EQ(call(gc.PlayerGetString, gPlayersSeen[0], 0), nullptr) << "released after delivery";
  EXPECT_EQ(call(gc.ReleaseInvite, gInvite.invite), QMO_SUCCESS);
  EXPECT_EQ(gk::liveObjects(), before);
  // The second release of the same handle is refused, not carried out, so a program that releases
  // twice gets a code and the count stays right.
  EXPECT_EQ(call(gc.ReleaseInvite, gInvite.invite), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  // Kept players stay usable; nothing kept, nothing stays.
  gKeepInvite = 0;
  gKeepPlayers = 1;
  onUI([] { gk::GameService::shared().fireInvite("I:2", false, {"P:5"}); });
  yield(0);
  ASSERT_EQ(gDelivered.count(4), 2u);
  ASSERT_EQ(gPlayersSeen.size(), 1u);
  EXPECT_STREQ(call(gc.PlayerGetString, gPlayersSeen[0], 0), "P:5");
  // This time the invitation went and its one player stayed, which again makes one object more
  // than before.
  EXPECT_EQ(gk::liveObjects(), before + 1);
  EXPECT_EQ(call(gc.InviteAcceptGUI, gInvite.invite, &callbacks), QMO_FAILURE) << "not kept";
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  // Removing the handler: later invitations are released at once.
  ASSERT_EQ(call(gc.SetInviteHandler, nullptr), QMO_SUCCESS);
  onUI([] { gk::GameService::shared().fireInvite("I:3", false, {"P:5"}); });
  yield(0);
  EXPECT_EQ(gDelivered.count(4), 2u);
  // The invitation and the player of this round are gone. The one object above the starting count
  // is still the player kept in the round before.
  EXPECT_EQ(gk::liveObjects(), before + 1);
  call(gc.ReleasePlayers, gPlayersSeen.data(), 1);
  EXPECT_EQ(gk::liveObjects(), before);
}

TEST_F(GameCenterMatches, AnInvitationClosesTheMatchmakingViewWhichThenReportsCancelled) {
  ASSERT_EQ(call(gc.SetInviteHandler, &onInvite), QMO_SUCCESS);
  gKeepInvite = gKeepPlayers = 0;
  // The invitation is fired as the view appears, while MatchmakerGUI is still waiting inside its
  // call. Closing the view is what lets that call return.
  service().onAppear = [](quillon::platform::UIViewController&) {
    gk::GameService::shared().fireInvite("I:1", false, {});
  };
  EXPECT_EQ(call(gc.MatchmakerGUI, &request, &callbacks), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_CANCELLED);
  EXPECT_EQ(request.hosted, 0);
  // The view closes at once, but the handler waits for the program's yield, after the view's call
  // has returned.
  yield(0);
  EXPECT_EQ(gDelivered.count(4), 1u);
  // Dismissed views are freed before the next one is shown, so the second half starts with nothing
  // left over.
  onUI([&] { presentations().releaseDismissed(); });
  // Once the handler was set, an invitation closes the view even with it removed since.
  ASSERT_EQ(call(gc.SetInviteHandler, qmoCallback(nullptr)), QMO_SUCCESS);
  EXPECT_EQ(call(gc.MatchmakerGUI, &request, &callbacks), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_CANCELLED);
  yield(0);
  EXPECT_EQ(gDelivered.count(4), 1u) << "nobody hears the invitation";
  onUI([&] { presentations().releaseDismissed(); });
}

// The view of a kept invitation: a match found answers 0 and becomes the current match,
// whose four callbacks are each called with user data NULL; players found for a hosted
// invitation answer 0 too, with no match; a cancel or a failure answers 1, and GetError
// says which.
std::map<int32_t, std::vector<void*>> gUserData;
// One instance for each callback id, as nothing passed to a callback tells which of the four it
// is. It notes the user data instead of the record.
template <int32_t Id>
int32_t noteUserData(void*, void* user) noexcept {
  gUserData[Id].push_back(user);
  return 0;
}

TEST_F(GameCenterMatches, AnInvitationsViewAnswersZeroForAMatchOrAHostedOnesPlayersAndOneOtherwise) {
  ASSERT_EQ(call(gc.SetInviteHandler, &onInvite), QMO_SUCCESS);
  gKeepInvite = 1;
  gKeepPlayers = 0;
  const qmoIOSGameCenterMatchCallbacks noting{&noteUserData<7>, &noteUserData<8>, &noteUserData<9>,
                                              &noteUserData<10>};
  using Answer = void (*)(gk::GKMatchmakerViewController&);
  // How the view is answered, what InviteAcceptGUI returns for it, the code left in error(), and
  // whether a current match comes of it.
  const struct {
    const char* what;
    bool hosted;
    Answer answer;
    qmoResult result;
    int32_t code;
    bool becomesMatch;
  } cases[] = {
      {"a match", false,
       [](gk::GKMatchmakerViewController& v) {
         // makeMatch gives the caller a reference. It is released after the delegate has been
         // told, so from then on the match lives on the reference the extension took.
         gk::GKMatch* m = gk::GameService::shared().makeMatch(3, {"P:1", "P:2"});
         v.matchmakerDelegate->matchmakerViewControllerDidFindMatch(&v, m);
         m->release();
       },
       QMO_SUCCESS, 0, true},
      {"a hosted invitation's players", true,
       [](gk::GKMatchmakerViewController& v) {
         v.matchmakerDelegate->matchmakerViewControllerDidFindPlayers(&v, {"P:1", "P:2"});
       },
       QMO_SUCCESS, 0, false},
      {"cancelled", false,
       [](gk::GKMatchmakerViewController& v) { v.matchmakerDelegate->matchmakerViewControllerWasCancelled(&v); },
       QMO_FAILURE, QMO_GC_ERR_CANCELLED, false},
      {"failed", false,
       [](gk::GKMatchmakerViewController& v) {
         v.matchmakerDelegate->matchmakerViewControllerDidFailWithError(&v, gk::GKError{3});
       },
       QMO_FAILURE, QMO_GC_ERR_COMMUNICATIONS, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gDelivered = {};
    const bool hosted = c.hosted;
    onUI([hosted] { gk::GameService::shared().fireInvite("I:1", hosted, {}); });
    yield(0);
    ASSERT_EQ(gDelivered.count(4), 1u);
    const Answer answer = c.answer;
    // The view is answered from inside its own appearance, because InviteAcceptGUI does not return
    // until it has an answer. Were another kind of view shown, the reference cast would throw.
    service().onAppear = [answer](quillon::platform::UIViewController& view) {
      answer(dynamic_cast<gk::GKMatchmakerViewController&>(view));
    };
    EXPECT_EQ(call(gc.InviteAcceptGUI, gInvite.invite, &noting), c.result);
    EXPECT_EQ(error(), c.code);
    // The hook stays set until it is replaced, so it is cleared before its answer can be given to
    // some later view.
    service().onAppear = nullptr;
    onUI([&] { presentations().releaseDismissed(); });
    // Accepting does not use up the handle: the invitation is still the program's to release,
    // whatever the view answered.
    call(gc.ReleaseInvite, gInvite.invite);
    if (!c.becomesMatch) {
      EXPECT_EQ(match(), nullptr);
      continue;
    }
    // The 3 comes from makeMatch above, so the current match is the one given to the view.
    EXPECT_EQ(call(gc.MatchGetInt, 0), 3);
    gk::GKMatch* m = match();
    ASSERT_NE(m, nullptr);
    gUserData.clear();
    // One event for each callback, so a callback that was registered without the right user data
    // cannot go unnoticed.
    onUI([m] {
      m->receive({1}, "P:1");
      m->changeState("P:2", 2);
      m->connectionFailed("P:1", gk::GKError{3});
      m->fail(gk::GKError{2});
    });
    yield(0);
    for (int32_t id = 7; id <= 10; ++id) {
      // Asserted before the element is read: exactly one call for each id, and its user data is
      // null.
      ASSERT_EQ(gUserData[id].size(), 1u) << id;
      EXPECT_EQ(gUserData[id][0], nullptr) << id;
    }
    ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
  }
}

// Every view entry: a quit request, or the application's termination, ends the caller's
// wait while the view stays up; while it is up each view entry answers 1 with
// QMO_GC_ERR_IN_GUI, unless a refusal of its own comes first, and nothing of the caller's
// thread runs inside those calls; once the person closes it, views may be shown again.
TEST_F(GameCenterMatches, EveryViewEntryEndsItsWaitAtAQuitAndRefusesASecondView) {
  ASSERT_NO_FATAL_FAILURE(keepAnInvitation());
  using Entry = std::function<qmoResult()>;
  // The lambdas capture by reference and run within this test, so the request, the callbacks and
  // the kept invitation stay alive for them.
  const std::pair<const char*, Entry> views[] = {
      {"MatchmakerGUI", [&] { return call(gc.MatchmakerGUI, &request, &callbacks); }},
      {"MatchmakerHostedGUI", [&] { return call(gc.MatchmakerHostedGUI, &request, &keep<2, 4>); }},
      {"InviteAcceptGUI", [&] { return call(gc.InviteAcceptGUI, gInvite.invite, &callbacks); }},
      {"LeaderboardShowGUI", [&] { return call(gc.LeaderboardShowGUI, "board", 0); }},
      {"AchievementsShowGUI", [&] { return call(gc.AchievementsShowGUI); }},
  };
  // With five views, each reason to stop waiting is tried on all five. A round has to close its
  // view completely, because one left up would make the next round's first call fail.
  for (const quillon::test::WaitEnd& why : quillon::test::kWaitEnds) {
    for (const auto& [name, show] : views) {
      SCOPED_TRACE(std::string(name) + ", " + why.why);
      // A load of this thread is answered while the view is up: its callback waits for
      // the thread's next yield, after the call.
      gDelivered = {};
      std::array<const char*, 1> ids{"P:1"};
      // The load is sent but not answered yet. Its answer is let out when the view appears, which
      // puts a finished load in the queue while the view's call is still waiting.
      ASSERT_EQ(call(gc.GetPlayers, ids.data(), 1, &keep<QMO_GC_PLAYERS_LOADED, 4>), QMO_SUCCESS);
      int appeared = 0;
      // Order matters here: the answer is released first and the wait ended second, so the load is
      // complete before the view's call returns.
      service().onAppear = [&appeared, &why](quillon::platform::UIViewController&) {
        ++appeared;
        gk::GameService::shared().releaseAll();
        why.begin();
      };
      show();
      why.end();
      EXPECT_EQ(appeared, 1);
      // The wait has ended but the view is still presented, as only the person can close it. The
      // presented view belongs to the UI thread and is read there.
      EXPECT_NE(fromUI([this] { return root()->presentedViewController(); }), nullptr) << "the view stays up";
      EXPECT_EQ(gDelivered.count(QMO_GC_PLAYERS_LOADED), 0u) << "a callback ran inside the view's call";
      yield(0);
      EXPECT_EQ(gDelivered.count(QMO_GC_PLAYERS_LOADED), 1u);
      // Every entry is tried against the view that is up, including the one that opened it.
      for (const auto& [other, again] : views) {
        EXPECT_EQ(again(), QMO_FAILURE) << other;
        EXPECT_EQ(error(), QMO_GC_ERR_IN_GUI) << other;
      }
      // The entries' own refusals come first: a bad argument, and a programmatic search
      // in progress for the matchmaking views.
      qmoIOSGameCenterMatchRequest onePlayer = request;
      // One below the least number of players a request may ask for. The copy leaves the good
      // request as it is for the other entries.
      onePlayer.minPlayers = 1;
      // The codes must be QMO_GC_ERR_PARAM although a view is up, which shows that arguments are
      // checked first. AchievementsShowGUI takes no argument, so it has no row.
      const std::pair<const char*, Entry> refused[] = {
          {"MatchmakerGUI, one player", [&] { return call(gc.MatchmakerGUI, &onePlayer, &callbacks); }},
          {"MatchmakerHostedGUI, no callback", [&] { return call(gc.MatchmakerHostedGUI, &request, qmoCallback(nullptr)); }},
          {"InviteAcceptGUI, no invitation",
           [&] { return call(gc.InviteAcceptGUI, static_cast<void*>(nullptr), &callbacks); }},
          {"LeaderboardShowGUI, no category",
           [&] { return call(gc.LeaderboardShowGUI, static_cast<const char*>(nullptr), 0); }},
      };
      for (const auto& [other, again] : refused) {
        EXPECT_EQ(again(), QMO_FAILURE) << other;
        EXPECT_EQ(error(), QMO_GC_ERR_PARAM) << other;
      }
      // While programmatic matchmaking runs, MatchmakerGUI and MatchmakerHostedGUI refuse
      // for it; the invitation's view and the others still answer for the view up.
      ASSERT_EQ(call(gc.CreateMatch, &request, &keep<5, 4>, &callbacks), QMO_SUCCESS);
      for (const auto& [other, again] : views) {
        // True when the name begins with Matchmaker: rfind with position 0 can match only at the
        // start. That picks MatchmakerGUI and MatchmakerHostedGUI and leaves InviteAcceptGUI out,
        // although it shows the same kind of view.
        const bool matchmaker = std::string(other).rfind("Matchmaker", 0) == 0;
        EXPECT_EQ(again(), QMO_FAILURE) << other;
        EXPECT_EQ(error(), matchmaker ? QMO_GC_ERR_MATCHMAKING_IN_PROGRESS : QMO_GC_ERR_IN_GUI) << other;
      }
      call(gc.CancelMatchmaking);
      service().onAppear = nullptr;
      // Close the view as the person would, through the delegate of its class. The casts pick the
      // right delegate; the two matchmaking views and the invitation's view share the first one.
      onUI([this] {
        auto* view = root()->presentedViewController();
        if (auto* m = dynamic_cast<gk::GKMatchmakerViewController*>(view))
          m->matchmakerDelegate->matchmakerViewControllerWasCancelled(m);
        if (auto* b = dynamic_cast<gk::GKLeaderboardViewController*>(view))
          b->leaderboardDelegate->leaderboardViewControllerDidFinish(b);
        if (auto* a = dynamic_cast<gk::GKAchievementViewController*>(view))
          a->achievementDelegate->achievementViewControllerDidFinish(a);
      });
      // Closing takes turns of the UI loop to complete. They run before the dismissed view is
      // released and before the mark that a view is up is checked.
      uiTurns();
      yield(0);
      onUI([&] { presentations().releaseDismissed(); });
      EXPECT_EQ(quillon::gamecenter::state().inGUI.load(), 0u);
    }
  }
  call(gc.ReleaseInvite, gInvite.invite);
}

// Every view entry with no root view controller to show its view from: 1 at once, the
// code its comment names (QMO_GC_ERR_FAILED for the leaderboard and achievements views,
// none for the matchmaking views), no view left up to refuse the next one, and no
// registration left behind.
TEST_F(GameCenterMatches, EveryViewThatCannotBeShownAnswersOneWithItsCode) {
  ASSERT_NO_FATAL_FAILURE(keepAnInvitation());
  struct View {
    const char* name;
    std::function<qmoResult()> show;
    int32_t code;
  };
  // The third field is the code left behind with the failure: 0 for the three matchmaking views,
  // which therefore report a failure without saying why.
  const View views[] = {
      {"MatchmakerGUI", [&] { return call(gc.MatchmakerGUI, &request, &callbacks); }, 0},
      {"MatchmakerHostedGUI", [&] { return call(gc.MatchmakerHostedGUI, &request, &keep<2, 4>); }, 0},
      {"InviteAcceptGUI", [&] { return call(gc.InviteAcceptGUI, gInvite.invite, &callbacks); }, 0},
      {"LeaderboardShowGUI", [&] { return call(gc.LeaderboardShowGUI, "board", 0); }, QMO_GC_ERR_FAILED},
      {"AchievementsShowGUI", [&] { return call(gc.AchievementsShowGUI); }, QMO_GC_ERR_FAILED},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    // The root view controller is missing only during this call. It is back for the next entry, so
    // each failure stands alone.
    withoutRootViewController([&] { EXPECT_EQ(v.show(), QMO_FAILURE); });
    EXPECT_EQ(error(), v.code);
    // The attempt marks a view as up before it finds that it cannot be shown, or may do so; either
    // way the mark must be clear again, or the next entry would answer QMO_GC_ERR_IN_GUI.
    EXPECT_EQ(quillon::gamecenter::state().inGUI.load(), 0u);
    EXPECT_FALSE(registered(QMO_GC_PLAYERS_FOUND));
    for (int32_t id = 7; id <= 10; ++id) EXPECT_FALSE(registered(id)) << id;
  }
  call(gc.ReleaseInvite, gInvite.invite);
  // The hosted view while a search for hosted players is pending: QMO_GC_ERR_ALREADY_REG,
  // nothing shown, and the search's registration stays; NULL cancels nothing there but is
  // refused (QMO_GC_ERR_PARAM).
  service().matchmakerAnswer = {gk::MatchmakerAnswer::kNothing, 0, {}, {}};
  // The answer is never released, so the search stays pending and holds the registration the
  // hosted view would need.
  ASSERT_EQ(call(gc.FindPlayersForHostedRequest, &request, &keep<2, 24>, nullptr), QMO_SUCCESS);
  int appeared = 0;
  service().onAppear = [&appeared](quillon::platform::UIViewController&) { ++appeared; };
  EXPECT_EQ(call(gc.MatchmakerHostedGUI, &request, &keep<2, 4>), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_ALREADY_REG);
  // The missing callback is refused for itself, before the taken registration is considered, and
  // the pending search is left alone.
  EXPECT_EQ(call(gc.MatchmakerHostedGUI, &request, qmoCallback(nullptr)), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  service().onAppear = nullptr;
  EXPECT_EQ(appeared, 0);
  EXPECT_TRUE(registered(QMO_GC_PLAYERS_FOUND));
  // Ends the pending search, so that it does not outlast the test.
  call(gc.CancelMatchmaking);
}

TEST_F(GameCenterMatches, TheInviteSettingDecidesWhatHappensToMatchmakingInProgress) {
  // The setting is written through the config module, which has to be started before the first
  // qmoConfigSetString and is stopped after the loop.
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CONFIG), QMO_SUCCESS);
  ASSERT_EQ(call(gc.SetInviteHandler, &onInvite), QMO_SUCCESS);
  gKeepInvite = gKeepPlayers = 0;
  struct Case {
    const char* setting;  // null: absent
    bool closesView;
    bool cancels;
  };
  // The absent setting must come first: a value set in one round stays for the next, and nothing
  // here removes it. Absent behaves as "1" does: the view closes and the search goes on. With "0"
  // neither is touched, and with "2" both end.
  const Case cases[] = {{nullptr, true, false}, {"0", false, false}, {"1", true, false}, {"2", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting == nullptr ? "absent" : c.setting);
    if (c.setting != nullptr) {
      ASSERT_EQ(qmoConfigSetString("qmo", "IOSGameCenterInviteCancelsMatchmaking", c.setting, 1), QMO_SUCCESS);
    }
    gDelivered = {};
    // The service's count runs on through the rounds, and each round ends with a cancel of its
    // own, so the check below compares with this starting value.
    const int32_t cancels = service().cancels;
    ASSERT_EQ(call(gc.CreateMatch, &request, &keep<5, 4>, &callbacks), QMO_SUCCESS);
    const bool closes = c.closesView;
    service().onAppear = [closes](quillon::platform::UIViewController& view) {
      gk::GameService::shared().fireInvite("I:1", false, {});
      // When the setting leaves the view up, someone has to close it or AchievementsShowGUI would
      // go on waiting. Where the invitation closes it, this step is left out.
      if (!closes)
        dynamic_cast<gk::GKAchievementViewController&>(view).achievementDelegate->achievementViewControllerDidFinish(
            nullptr);
    };
    EXPECT_EQ(call(gc.AchievementsShowGUI), QMO_SUCCESS);
    // The call succeeds in either case, and the code alone tells whether an invitation closed the
    // view or the person did.
    EXPECT_EQ(error(), closes ? QMO_GC_ERR_CANCELLED : 0);
    yield(0);
    EXPECT_EQ(gDelivered.count(4), 1u);
    EXPECT_EQ(service().cancels - cancels, c.cancels ? 1 : 0);
    // The search's registration is still there exactly when the invitation did not cancel the
    // search.
    EXPECT_EQ(registered(QMO_GC_MATCH_FOUND), !c.cancels);
    // Ends the search in the rounds where it survived, and lets its late answer out, so the next
    // CreateMatch is not refused for matchmaking in progress.
    call(gc.CancelMatchmaking);
    answer();
    onUI([&] { presentations().releaseDismissed(); });
  }
  qmoDeviceTerminate(QMO_MODULE_CONFIG);
}

}  // namespace
