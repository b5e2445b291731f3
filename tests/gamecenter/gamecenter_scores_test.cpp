// Game Center's leaderboards, achievements and voice chat through the entries and the
// yield: score loads with their exact fields, everything they hand out freed, the
// property tables, categories, achievements and the banner, and the voice channel's rules.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/edk/edk.h"
#include "extensions/gamecenter/gamecenter_internal.h"
#include "media/sound/sound.h"
#include "platform/audio/audio.h"
#include "tests/gamecenter/gamecenter_fixture.h"

namespace {

using quillon::test::gDelivered;
using quillon::test::keep;
namespace gk = quillon::platform::gamekit;

using GameCenterScores = quillon::test::SignedInGameCenterTest;

// The score tests start a load, let the service answer, and then read these globals, which
// onScores fills during the delivery. gList is a shallow copy, so its list and localPlayer
// pointers are not to be followed once the callback has returned; the tests read gEntries and
// gLocal, which hold the records by value. They keep their contents until the next delivery, so a
// load that never arrived would leave the previous test's values here.
qmoIOSGameCenterScoreList gList;
std::vector<qmoIOSGameCenterScoreEntry> gEntries;
qmoIOSGameCenterScoreEntry gLocal;
// Starts at an address that is not null, so that a null found here later shows the callback ran
// and was given null, not that it never ran.
void* gScoresUserData = &gLocal;
// Copies the records out while the delivered data is there, then files the delivery under 13, the
// number the tests pass to gDelivered.count and gDelivered.at.
int32_t onScores(void* data, void* userData) noexcept {
  gScoresUserData = userData;
  gList = *static_cast<qmoIOSGameCenterScoreList*>(data);
  // With a count of 0, as after a failed load, the range is empty and gEntries is cleared of the
  // previous load's entries.
  gEntries.assign(gList.list, gList.list + gList.count);
  // A load without a local player's score leaves an all-zero record here, so value 0 and rank 0
  // below mean that no such score came.
  gLocal = gList.localPlayer != nullptr ? *gList.localPlayer : qmoIOSGameCenterScoreEntry{};
  return keep<13, 296>(data, nullptr);
}

TEST_F(GameCenterScores, LoadedScoresArriveWithTheirExactFields) {
  // The second entry carries the awkward values: an alias past the text limit, no category, a
  // negative value and a date whose fraction is under a millisecond.
  service().setLeaderboard("", {
                                   {"P:1", "one", "Player One", std::string("board"), "1,000 points", 1700000000.5678, 1000, 1},
                                   {"P:2", std::string(300, 'a'), "Two", std::nullopt, "7", 12.0009, -7, 2},
                               });
  service().leaderboardTitle = "Best";
  service().leaderboardMaxRange = 42;
  // The local player's score has every text filled in here, so the empty texts checked at the end
  // come from the delivery and not from the input.
  service().localPlayerScore = gk::GKScore{"G:1", "me", "Me", std::string("board"), "5", 2.5, 5, 9};
  // Counted before the leaderboard is made, so the comparison at the end covers the board as well
  // as what its load created.
  const int64_t before = gk::liveObjects();
  void* board = call(gc.CreateLeaderboard, static_cast<const char**>(nullptr), 0);
  ASSERT_NE(board, nullptr);
  ASSERT_EQ(call(gc.LeaderboardLoadScores, board, &onScores), QMO_SUCCESS);
  // One scores load may be pending at a time: the second call is refused while the first still
  // waits for its answer, and the first goes on undisturbed.
  EXPECT_EQ(call(gc.LeaderboardLoadScores, board, &onScores), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_ALREADY_REG);
  EXPECT_EQ(call(gc.LeaderboardLoadScores, board, nullptr), QMO_FAILURE) << "no removal form";
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  EXPECT_EQ(call(gc.LeaderboardRelease, board), QMO_SUCCESS);  // the load keeps its own reference
  // Puts the non-null mark back, since an earlier test's delivery may already have set it to null.
  gScoresUserData = &gLocal;
  answer();
  ASSERT_EQ(gDelivered.count(13), 1u);
  EXPECT_EQ(gScoresUserData, nullptr) << "the user data of a scores callback";
  EXPECT_EQ(gList.maxRange, 42u);
  EXPECT_EQ(gList.error, 0);
  EXPECT_STREQ(gList.title, "Best");
  ASSERT_EQ(gEntries.size(), 2u);
  EXPECT_STREQ(gEntries[0].playerID, "P:1");
  EXPECT_STREQ(gEntries[0].displayName, "Player One");
  EXPECT_STREQ(gEntries[0].alias, "one");
  EXPECT_STREQ(gEntries[0].category, "board");
  EXPECT_STREQ(gEntries[0].formattedValue, "1,000 points");
  // Dates go from seconds to whole milliseconds with the rest dropped, not rounded:
  // 1700000000.5678 s is 1700000000567.8 ms and arrives as ...567. Likewise 12.0009 s arrives as
  // 12000.
  EXPECT_EQ(gEntries[0].date, 1700000000567);
  EXPECT_EQ(gEntries[0].value, 1000);
  EXPECT_EQ(gEntries[0].rank, 1);
  // The alias of 300 bytes is cut to 255.
  EXPECT_EQ(std::string(gEntries[1].alias), std::string(255, 'a'));
  EXPECT_STREQ(gEntries[1].category, "") << "a score without a category";
  EXPECT_EQ(gEntries[1].date, 12000);
  EXPECT_EQ(gEntries[1].value, -7);
  // The local player's record brings its date, value and rank, but its player ID and formatted
  // value arrive empty although the service's score has "G:1" and "5".
  EXPECT_STREQ(gLocal.playerID, "");
  EXPECT_STREQ(gLocal.formattedValue, "");
  EXPECT_EQ(gLocal.date, 2500);
  EXPECT_EQ(gLocal.value, 5);
  EXPECT_EQ(gLocal.rank, 9);
  // The delivery uses up the registration, which is what lets a later load register its callback
  // again.
  EXPECT_FALSE(registered(QMO_GC_SCORES_LOADED));
  EXPECT_EQ(gk::liveObjects(), before) << "the leaderboard went with its load";
  // The handle was released before the answer and its object went with the load, so the entry has
  // to refuse the pointer: 0 as the number and a parameter error.
  EXPECT_EQ(call(gc.LeaderboardGetInt, board, 1), 0);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM) << "a released leaderboard is no handle";
}

// Two ways to fail: the service answers with an error, which is delivered like a result with no
// entries, or the load call itself throws, in which case the entry fails at once and nothing is
// delivered.
TEST_F(GameCenterScores, AFailedOrThrowingLoadIsReported) {
  void* board = call(gc.CreateLeaderboard, static_cast<const char**>(nullptr), 0);
  service().scoresError = gk::GKError{3};
  ASSERT_EQ(call(gc.LeaderboardLoadScores, board, &onScores), QMO_SUCCESS);
  answer();
  ASSERT_EQ(gDelivered.count(13), 1u);
  EXPECT_EQ(gList.error, QMO_GC_ERR_COMMUNICATIONS);
  EXPECT_EQ(gList.count, 0);
  // The error is in the delivered list and is also what error() gives afterwards; the achievement
  // loads further down fill in the list alone.
  EXPECT_EQ(error(), QMO_GC_ERR_COMMUNICATIONS) << "the score path records";
  service().scoreLoadThrows = true;
  EXPECT_EQ(call(gc.LeaderboardLoadScores, board, &onScores), QMO_FAILURE);
  // A load that throws fails without an error code.
  EXPECT_EQ(error(), 0);
  // The callback must not stay registered after the throw, or the next load would be refused as
  // already registered.
  EXPECT_FALSE(registered(QMO_GC_SCORES_LOADED));
  EXPECT_EQ(call(gc.LeaderboardRelease, board), QMO_SUCCESS);
}

// Creation refuses a negative count and a missing list with a count above 0; a missing list with
// count 0 is the ordinary way to make a board for everybody, as the other tests do.
TEST_F(GameCenterScores, LeaderboardPropertiesTakeOnlyTheirValues) {
  const char* players[] = {"P:1", "P:2"};
  EXPECT_EQ(call(gc.CreateLeaderboard, players, -1), nullptr);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  EXPECT_EQ(call(gc.CreateLeaderboard, static_cast<const char**>(nullptr), 2), nullptr);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  void* board = call(gc.CreateLeaderboard, players, 2);
  ASSERT_NE(board, nullptr);
  // The handle is the GKLeaderboard itself, so the test can cast it to see what the entries do not
  // show.
  EXPECT_EQ(static_cast<gk::GKLeaderboard*>(board)->playerIDs, (std::vector<std::string>{"P:1", "P:2"}));
  // A row sets one property and then names all four values expected afterwards. The fields run
  // start, length, scope, time, whereas the property numbers run scope 1, start 2, length 3, time
  // 4.
  struct Case {
    int32_t property, value;
    qmoResult result;
    int32_t start, length, scope, time;
  };
  // The rows work on one leaderboard and build on each other, so their order matters. The first
  // sets scope to 1 and thereby also shows the values a new board starts with: start 1, length 25,
  // time scope 2. The second tries scope 2, is refused, and expects the same four values as
  // before.
  const Case cases[] = {
      {1, 1, QMO_SUCCESS, 1, 25, 1, 2},  {1, 2, QMO_FAILURE, 1, 25, 1, 2}, {2, 10, QMO_SUCCESS, 10, 25, 1, 2},
      {2, 0, QMO_FAILURE, 10, 25, 1, 2},  {3, 50, QMO_SUCCESS, 10, 50, 1, 2}, {3, 0, QMO_FAILURE, 10, 50, 1, 2}, {4, 0, QMO_SUCCESS, 10, 50, 1, 0},
      {4, 3, QMO_FAILURE, 10, 50, 1, 0}, {5, 1, QMO_FAILURE, 10, 50, 1, 0}, {0, 1, QMO_FAILURE, 10, 50, 1, 0},
      // Every value at its edges: scope 0 and 1, start and length 1 and up, time 0 to 2.
      {1, 0, QMO_SUCCESS, 10, 50, 0, 0}, {1, -1, QMO_FAILURE, 10, 50, 0, 0},
      {2, 1, QMO_SUCCESS, 1, 50, 0, 0}, {2, -1, QMO_FAILURE, 1, 50, 0, 0},
      {2, INT32_MAX, QMO_SUCCESS, INT32_MAX, 50, 0, 0}, {3, 1, QMO_SUCCESS, INT32_MAX, 1, 0, 0},
      {3, -1, QMO_FAILURE, INT32_MAX, 1, 0, 0}, {3, INT32_MAX, QMO_SUCCESS, INT32_MAX, INT32_MAX, 0, 0},
      {4, 1, QMO_SUCCESS, INT32_MAX, INT32_MAX, 0, 1}, {4, 2, QMO_SUCCESS, INT32_MAX, INT32_MAX, 0, 2},
      {4, -1, QMO_FAILURE, INT32_MAX, INT32_MAX, 0, 2}, {-1, 1, QMO_FAILURE, INT32_MAX, INT32_MAX, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.property) + "=" + std::to_string(c.value));
    EXPECT_EQ(call(gc.LeaderboardSetInt, board, c.property, c.value), c.result);
    // Read straight after the set, before the four reads below make calls of their own.
    EXPECT_EQ(error(), c.result == QMO_SUCCESS ? 0 : QMO_GC_ERR_PARAM);
    // All four are read after each set, so a set that wrote to the wrong property, or a refused
    // one that still changed something, shows up in its own row.
    EXPECT_EQ(call(gc.LeaderboardGetInt, board, 1), c.scope);
    EXPECT_EQ(call(gc.LeaderboardGetInt, board, 2), c.start);
    EXPECT_EQ(call(gc.LeaderboardGetInt, board, 3), c.length);
    EXPECT_EQ(call(gc.LeaderboardGetInt, board, 4), c.time);
  }
  // Written into the object directly, because the setter refuses anything outside 0 to 2 and could
  // not bring the board into this state.
  static_cast<gk::GKLeaderboard*>(board)->timeScope = 7;
  EXPECT_EQ(call(gc.LeaderboardGetInt, board, 4), 2) << "any other scope reads as all time";
  EXPECT_STREQ(call(gc.LeaderboardGetString, board, 0), "");
  EXPECT_EQ(call(gc.LeaderboardSetString, board, 0, "level1"), QMO_SUCCESS);
  EXPECT_STREQ(call(gc.LeaderboardGetString, board, 0), "level1");
  EXPECT_EQ(call(gc.LeaderboardSetString, board, 0, ""), QMO_SUCCESS);
  EXPECT_STREQ(call(gc.LeaderboardGetString, board, 0), "");
  EXPECT_EQ(call(gc.LeaderboardSetString, board, 7, "id.board"), QMO_SUCCESS);
  // The identifier has no reading entry, so it is looked up in the object.
  EXPECT_EQ(*static_cast<gk::GKLeaderboard*>(board)->identifier, "id.board");
  // A NULL identifier is refused, unlike a NULL category, which clears it; property 5, the title,
  // cannot be set even with a good text.
  for (auto [property, text] : {std::pair{7, static_cast<const char*>(nullptr)}, std::pair{5, "t"}}) {
    EXPECT_EQ(call(gc.LeaderboardSetString, board, property, text), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  }
  // Asking for a number property as text gives an empty string and a parameter error, not a null
  // pointer.
  EXPECT_STREQ(call(gc.LeaderboardGetString, board, 3), "");
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  EXPECT_EQ(call(gc.LeaderboardRelease, board), QMO_SUCCESS);
}

// Every leaderboard property through the four entries: the numbers 1-4 are read and
// set as numbers; the category is read and set as text (NULL or "" clears it), the
// title only read (the loaded board's), the identifier only set; any other number is
// QMO_GC_ERR_PARAM through every entry.
TEST_F(GameCenterScores, EachLeaderboardPropertyIsReadOrSetAsItsKindSays) {
  void* board = call(gc.CreateLeaderboard, static_cast<const char**>(nullptr), 0);
  ASSERT_NE(board, nullptr);
  // The load comes first because the title belongs to the loaded board; the "High scores" expected
  // below is brought by this load, not set by the test.
  ASSERT_EQ(call(gc.LeaderboardLoadScores, board, &onScores), QMO_SUCCESS);
  answer();
  ASSERT_EQ(call(gc.LeaderboardSetString, board, QMO_GC_LEADERBOARD_CATEGORY, "board"), QMO_SUCCESS);
  // The kind decides which of the four entries must accept a property: kNumber the two integer
  // ones, kText both text ones, the last two kinds one text entry each, and kNone none of them.
  enum Kind { kNone, kNumber, kText, kTextGetOnly, kTextSetOnly };
  // The numbers with no property are taken from below the range, from the gap at 6 and from just
  // past the end at 8.
  const struct {
    int32_t property;
    Kind kind;
  } cases[] = {{-1, kNone},
               {QMO_GC_LEADERBOARD_CATEGORY, kText},
               {QMO_GC_LEADERBOARD_PLAYER_SCOPE, kNumber},
               {QMO_GC_LEADERBOARD_RANGE_START, kNumber},
               {QMO_GC_LEADERBOARD_RANGE_LENGTH, kNumber},
               {QMO_GC_LEADERBOARD_TIME_SCOPE, kNumber},
               {QMO_GC_LEADERBOARD_TITLE, kTextGetOnly},
               {6, kNone},
               {QMO_GC_LEADERBOARD_IDENTIFIER, kTextSetOnly},
               {8, kNone}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    const int32_t number = call(gc.LeaderboardGetInt, board, c.property);
    EXPECT_EQ(error(), c.kind == kNumber ? 0 : QMO_GC_ERR_PARAM);
    if (c.kind != kNumber) {
      EXPECT_EQ(number, 0);
    }
    // 1 is a legal value for all four number properties, so a refusal here can come only from the
    // property number.
    EXPECT_EQ(call(gc.LeaderboardSetInt, board, c.property, 1), c.kind == kNumber ? QMO_SUCCESS : QMO_FAILURE);
    EXPECT_EQ(error(), c.kind == kNumber ? 0 : QMO_GC_ERR_PARAM);
    if (c.kind == kNumber) {
      EXPECT_EQ(call(gc.LeaderboardGetInt, board, c.property), 1);
    }
    const bool gets = c.kind == kText || c.kind == kTextGetOnly;
    // Copied into a string at once, before further calls on the board. This also needs a refused
    // read to return an empty text, since a std::string cannot be made from a null pointer.
    const std::string text = call(gc.LeaderboardGetString, board, c.property);
    EXPECT_EQ(error(), gets ? 0 : QMO_GC_ERR_PARAM);
    // The category still reads "board" at this point because the set to "other" comes later in the
    // same pass.
    EXPECT_EQ(text, c.kind == kText ? "board" : c.kind == kTextGetOnly ? "High scores" : "");
    const bool sets = c.kind == kText || c.kind == kTextSetOnly;
    EXPECT_EQ(call(gc.LeaderboardSetString, board, c.property, "other"), sets ? QMO_SUCCESS : QMO_FAILURE);
    EXPECT_EQ(error(), sets ? 0 : QMO_GC_ERR_PARAM);
  }
  // Both settable texts must now hold "other": the identifier is seen in the object, the category
  // through its entry.
  EXPECT_EQ(*static_cast<gk::GKLeaderboard*>(board)->identifier, "other");
  EXPECT_STREQ(call(gc.LeaderboardGetString, board, QMO_GC_LEADERBOARD_CATEGORY), "other");
  EXPECT_EQ(call(gc.LeaderboardSetString, board, QMO_GC_LEADERBOARD_CATEGORY, static_cast<const char*>(nullptr)),
            QMO_SUCCESS);
  EXPECT_STREQ(call(gc.LeaderboardGetString, board, QMO_GC_LEADERBOARD_CATEGORY), "") << "NULL cleared it";
  // Clearing leaves the category with no value at all, which the empty text from the entry alone
  // would not tell from an empty string.
  EXPECT_FALSE(static_cast<gk::GKLeaderboard*>(board)->category.has_value());
  EXPECT_EQ(call(gc.LeaderboardRelease, board), QMO_SUCCESS);
}

// A leaderboard made with no players loads the default board's scores; one made with a
// list, those of the listed players only.
TEST_F(GameCenterScores, ALeaderboardLoadsTheDefaultBoardOrTheListedPlayersScores) {
  service().setLeaderboard("", {
                                   {"P:1", "one", "One", std::nullopt, "1", 1.0, 10, 1},
                                   {"P:2", "two", "Two", std::nullopt, "2", 2.0, 20, 2},
                                   {"P:3", "three", "Three", std::nullopt, "3", 3.0, 30, 3},
                               });
  // Listed against the board's order, and used with count 2 and count 1: the shorter count takes
  // the first ID alone, P:3.
  const char* listed[] = {"P:3", "P:1"};
  const struct {
    const char** ids;
    int32_t count;
    std::vector<std::string> players;
  } cases[] = {{nullptr, 0, {"P:1", "P:2", "P:3"}}, {listed, 2, {"P:1", "P:3"}}, {listed, 1, {"P:3"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    void* board = call(gc.CreateLeaderboard, c.ids, c.count);
    ASSERT_NE(board, nullptr);
    // Cleared on each pass so that the count of 1 below speaks of this load and not of the earlier
    // ones.
    gDelivered = {};
    ASSERT_EQ(call(gc.LeaderboardLoadScores, board, &onScores), QMO_SUCCESS);
    answer();
    ASSERT_EQ(gDelivered.count(13), 1u);
    std::vector<std::string> players;
    for (const auto& e : gEntries) players.emplace_back(e.playerID);
    // Sorted because this test is about who is in the load; the order of the entries is checked by
    // the tests with ranks below.
    std::sort(players.begin(), players.end());
    EXPECT_EQ(players, c.players);
    call(gc.LeaderboardRelease, board);
  }
}

// What a load of the board answers: (player, value, rank) of each entry, then the local
// player's value and rank and the whole board's size.
struct Loaded {
  // Compared in order, so two loads with the same entries in a different sequence are not equal.
  std::vector<std::tuple<std::string, int64_t, int32_t>> entries;
  // 0, like the rank, when the load brought no score of the local player, because onScores then
  // stores a zeroed record.
  int64_t localValue;
  int32_t localRank;
  uint64_t maxRange;
  // The defaulted comparison takes in all four members, so one expected value in a test checks the
  // entries, the local player and the size together.
  bool operator==(const Loaded&) const = default;
};

// Each helper makes one full round, from the call through the answer to the checked delivery, and
// clears gDelivered first. A test can therefore chain loads and reports freely, but finds in
// gDelivered only what its last helper call brought.
class GameCenterKeptScores : public GameCenterScores {
 protected:
  // settings: further (property, value) pairs set on the leaderboard before the load.
  Loaded load(const char* category, int32_t rangeStart = 1, const char** ids = nullptr, int32_t count = 0,
              const std::vector<std::pair<int32_t, int32_t>>& settings = {}) {
    // Each load uses a new leaderboard, so the settings of one call do not carry over to the next.
    // The checks are EXPECT and not ASSERT because a fatal assertion returns without a value,
    // which this function cannot do.
    void* board = call(gc.CreateLeaderboard, ids, count);
    EXPECT_EQ(call(gc.LeaderboardSetString, board, 0, category), QMO_SUCCESS);
    EXPECT_EQ(call(gc.LeaderboardSetInt, board, 2, rangeStart), QMO_SUCCESS);
    // Applied after the range start, so a pair for property 2 would override the rangeStart
    // argument.
    for (const auto& [property, value] : settings)
      EXPECT_EQ(call(gc.LeaderboardSetInt, board, property, value), QMO_SUCCESS) << property;
    gDelivered = {};
    EXPECT_EQ(call(gc.LeaderboardLoadScores, board, &onScores), QMO_SUCCESS);
    answer();
    EXPECT_EQ(gDelivered.count(13), 1u);
    call(gc.LeaderboardRelease, board);
    // Built from the globals that onScores filled, which stay valid after the release above. Had
    // no delivery come, they would still hold an earlier load, and the failed count check is what
    // tells of it.
    Loaded l{{}, gLocal.value, gLocal.rank, gList.maxRange};
    for (const auto& e : gEntries) l.entries.emplace_back(e.playerID, e.value, e.rank);
    return l;
  }
  // Returns the code the report's callback received, 0 for an accepted score.
  int32_t report(int64_t value, const char* category) {
    gDelivered = {};
    EXPECT_EQ(call(gc.ReportScore, value, category, &keep<14, 4>), QMO_SUCCESS);
    answer();
    EXPECT_EQ(gDelivered.count(14), 1u);
    // The record is read only if exactly one came; otherwise -1 is returned instead of asking for
    // a delivery that may not exist.
    return gDelivered.count(14) == 1 ? gDelivered.at<int32_t>(14) : -1;
  }
};

TEST_F(GameCenterKeptScores, AReportedScoreIsInTheNextLoadOfItsLeaderboardRanked) {
  // The scores are entered with rank 0; the ranks expected below are worked out by the load from
  // the values.
  onUI([] { service().setLeaderboard("board", {{"P:2", "two", "Two", std::string("board"), "500", 0, 500, 0},
                                               {"P:3", "three", "Three", std::string("board"), "50", 0, 50, 0}}); });
  // No score has been reported yet, so the local player's value and rank are 0, and the board's
  // size is 2.
  EXPECT_EQ(load("board"), (Loaded{{{"P:2", 500, 1}, {"P:3", 50, 2}}, 0, 0, 2}));
  EXPECT_EQ(report(100, "board"), 0);
  // 100 falls between 500 and 50: the local player G:1 takes rank 2, P:3 moves from 2 to 3, and
  // the size grows to 3.
  EXPECT_EQ(load("board"), (Loaded{{{"P:2", 500, 1}, {"G:1", 100, 2}, {"P:3", 50, 3}}, 100, 2, 3}));
  EXPECT_STREQ(gEntries[1].alias, "me");
  EXPECT_STREQ(gEntries[1].category, "board");
  EXPECT_STREQ(gEntries[1].formattedValue, "100");
  // The player's best stays; a better one takes its place.
  EXPECT_EQ(report(70, "board"), 0);
  // 70 is below the 100 already kept, so this load equals the one before it.
  EXPECT_EQ(load("board"), (Loaded{{{"P:2", 500, 1}, {"G:1", 100, 2}, {"P:3", 50, 3}}, 100, 2, 3}));
  EXPECT_EQ(report(900, "board"), 0);
  // With 900 the local player is rank 1, which a range starting at 2 leaves out of the entries.
  // The local player's value and rank and the size of 3 still come, as the range does not touch
  // them.
  EXPECT_EQ(load("board", 2), (Loaded{{{"P:2", 500, 2}, {"P:3", 50, 3}}, 900, 1, 3})) << "from rank 2";
  EXPECT_EQ(load("other"), (Loaded{{}, 0, 0, 0})) << "another leaderboard";
}

// A leaderboard made with count 0 loads the scores of every player, whatever list is
// passed with it; one made with a count loads the listed players' only.
TEST_F(GameCenterKeptScores, CountZeroLoadsEveryPlayersScoresAndACountTheListedOnes) {
  onUI([] { service().setLeaderboard("board", {{"P:2", "two", "Two", std::string("board"), "500", 0, 500, 0},
                                               {"P:3", "three", "Three", std::string("board"), "50", 0, 50, 0},
                                               {"P:4", "four", "Four", std::string("board"), "5", 0, 5, 0}}); });
  // Listed lowest score first, while the loads below must come back in rank order.
  const char* listed[] = {"P:4", "P:2"};
  // Keeps the order of the load and does not sort, so the comparisons below check the ranking as
  // well as who was taken in.
  auto players = [](const Loaded& l) {
    std::vector<std::string> ids;
    for (const auto& e : l.entries) ids.push_back(std::get<0>(e));
    return ids;
  };
  using Ids = std::vector<std::string>;
  EXPECT_EQ(players(load("board", 1, nullptr, 0)), (Ids{"P:2", "P:3", "P:4"}));
  // The same list with count 0 is ignored and gives the same three players as no list at all.
  EXPECT_EQ(players(load("board", 1, listed, 0)), (Ids{"P:2", "P:3", "P:4"}));
  EXPECT_EQ(players(load("board", 1, listed, 2)), (Ids{"P:2", "P:4"}));
  // Count 1 takes the first listed player, P:4, though P:2 has the higher score.
  EXPECT_EQ(players(load("board", 1, listed, 1)), (Ids{"P:4"}));
  // The ranks and maxRange count the listed players' entries only, the range cutting them.
  EXPECT_EQ(load("board", 2, listed, 2), (Loaded{{{"P:4", 5, 2}}, 0, 0, 2}));
  // The local player's reported score: in every load of the board that takes the local
  // player in, and in none of a board made for listed players without the local player.
  ASSERT_EQ(report(100, "board"), 0);
  EXPECT_EQ(players(load("board", 1, nullptr, 0)), (Ids{"P:2", "G:1", "P:3", "P:4"}));
  // Kept in a variable so that the entries and the local player's value are checked on the same
  // load.
  const Loaded without = load("board", 1, listed, 2);
  EXPECT_EQ(players(without), (Ids{"P:2", "P:4"}));
  EXPECT_EQ(without.localValue, 0) << "not even as the local player's entry";
  // Listing the local player's own ID brings the reported score back in: 100 ranks above P:4's 5.
  const char* withMe[] = {"G:1", "P:4"};
  EXPECT_EQ(players(load("board", 1, withMe, 2)), (Ids{"G:1", "P:4"}));
}

// A load ranks the entries it takes in high to low, equal values in the order they came;
// the friends scope takes the friends' and the local player's only; the range cuts the
// ranked entries, and maxRange counts all that were taken in; the time scope changes
// nothing.
TEST_F(GameCenterKeptScores, ALoadTakesItsScopeAndRangeAndLeavesTheTimeScopeAlone) {
  onUI([] {
    // F:1 is the sole friend, so the friends scope leaves two entries: this one and the local
    // player's.
    service().friends = {"F:1"};
    // P:3 and F:1 both have 50, and P:3 comes first. The tie must keep that order and still give
    // separate ranks, 3 and 4.
    service().setLeaderboard("board", {{"P:2", "two", "Two", std::string("board"), "500", 0, 500, 0},
                                       {"P:3", "three", "Three", std::string("board"), "50", 0, 50, 0},
                                       {"F:1", "one", "One", std::string("board"), "50", 0, 50, 0},
                                       {"P:4", "four", "Four", std::string("board"), "5", 0, 5, 0}});
  });
  ASSERT_EQ(report(100, "board"), 0);
  using Settings = std::vector<std::pair<int32_t, int32_t>>;
  // The full ranking of the five entries, which the rows with no narrowing setting, and those that
  // set just the time scope, must equal exactly.
  const Loaded all{{{"P:2", 500, 1}, {"G:1", 100, 2}, {"P:3", 50, 3}, {"F:1", 50, 4}, {"P:4", 5, 5}}, 100, 2, 5};
  // The rows do not depend on each other, since load() makes a new leaderboard for each. In the
  // friends rows the ranks start again at 1: G:1 with 100 is first of 2 there, but second of 5 on
  // the whole board. A range starting past the last rank gives no entries and no error, with the
  // local player's figures and the size unchanged.
  const struct {
    const char* what;
    int32_t rangeStart;
    Settings settings;
    Loaded expected;
  } cases[] = {
      {"every entry", 1, {}, all},
      {"time scope today", 1, {{QMO_GC_LEADERBOARD_TIME_SCOPE, QMO_GC_TODAY}}, all},
      {"time scope week", 1, {{QMO_GC_LEADERBOARD_TIME_SCOPE, QMO_GC_WEEK}}, all},
      {"time scope all time", 1, {{QMO_GC_LEADERBOARD_TIME_SCOPE, QMO_GC_ALL_TIME}}, all},
      {"friends", 1, {{QMO_GC_LEADERBOARD_PLAYER_SCOPE, 1}}, {{{"G:1", 100, 1}, {"F:1", 50, 2}}, 100, 1, 2}},
      {"ranks 2 and 3", 2, {{QMO_GC_LEADERBOARD_RANGE_LENGTH, 2}}, {{{"G:1", 100, 2}, {"P:3", 50, 3}}, 100, 2, 5}},
      {"from rank 4", 4, {}, {{{"F:1", 50, 4}, {"P:4", 5, 5}}, 100, 2, 5}},
      // The range at its edges: the last rank, one past it, one entry, a length past the end.
      {"from rank 5", 5, {}, {{{"P:4", 5, 5}}, 100, 2, 5}},
      {"from rank 6", 6, {}, {{}, 100, 2, 5}},
      {"rank 1 alone", 1, {{QMO_GC_LEADERBOARD_RANGE_LENGTH, 1}}, {{{"P:2", 500, 1}}, 100, 2, 5}},
      {"ranks 3 on, 100 long", 3, {{QMO_GC_LEADERBOARD_RANGE_LENGTH, 100}}, {{{"P:3", 50, 3}, {"F:1", 50, 4}, {"P:4", 5, 5}}, 100, 2, 5}},
      // In the friends scope the ranks count the friends and the local player only.
      {"friends from rank 2", 2, {{QMO_GC_LEADERBOARD_PLAYER_SCOPE, 1}}, {{{"F:1", 50, 2}}, 100, 1, 2}},
      {"friends from rank 3", 3, {{QMO_GC_LEADERBOARD_PLAYER_SCOPE, 1}}, {{}, 100, 1, 2}},
  };
  // The row's name is printed on a mismatch, as several rows expect the same result.
  for (const auto& c : cases) EXPECT_EQ(load("board", c.rangeStart, nullptr, 0, c.settings), c.expected) << c.what;
}

TEST_F(GameCenterKeptScores, ARefusedReportArrivesWithItsErrorAndIsNotKept) {
  // A refusal without a value stands for a report the service accepts.
  struct Case {
    std::optional<gk::GKError> refusal;
    int32_t delivered;
  };
  // The accepted report is last, because the refused rows expect a board that is still empty.
  const Case cases[] = {{gk::GKError{3}, QMO_GC_ERR_COMMUNICATIONS}, {gk::GKError{2}, QMO_GC_ERR_CANCELLED}, {{}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delivered);
    // Set for the next report alone; the last row sets none and goes through.
    if (c.refusal) service().refuseNext(gk::GameService::kReport, *c.refusal);
    // The refused reports carry 8 and the accepted one 7. The board keeps a player's best, so an 8
    // kept by mistake would hide the 7 and be caught by the check after the loop.
    EXPECT_EQ(report(c.delivered == 0 ? 7 : 8, "board"), c.delivered);
    EXPECT_EQ(error(), c.delivered) << "the score path records";
    EXPECT_EQ(load("board").entries.size(), c.delivered == 0 ? 1u : 0u);
  }
  EXPECT_EQ(std::get<1>(load("board").entries.at(0)), 7);
}

// The script's "gamekit refuse report <code>": each service error from 2 to 15 reaches
// the score's callback as its code; without a code, the report fails to communicate.
TEST_F(GameCenterKeptScores, EveryScriptedReportRefusalCodeReachesTheProgramAsItsCode) {
  // The argument is the code expected when the script names none. Each case brings the text to add
  // to the command and the code the callback must then receive.
  for (const auto& c : quillon::test::scriptedRefusals(QMO_GC_ERR_COMMUNICATIONS)) {
    SCOPED_TRACE(c.code);
    // The code is joined on with no space between, so the case's text has to begin with one, or be
    // empty for the form without a code.
    ASSERT_TRUE(quillon::test::runScript(std::string("gamekit refuse report") + c.code + "\n"));
    EXPECT_EQ(report(8, "board"), c.delivered);
    EXPECT_EQ(error(), c.delivered) << "the score path records";
    // No pass has an accepted report, so the board must be empty on each of them.
    EXPECT_TRUE(load("board").entries.empty()) << "a refused score is not kept";
  }
}

std::vector<std::string> gCategories, gTitles;
// Collects one pointer per delivery where the other globals are overwritten, so a test can check
// the user data of all its deliveries at once.
std::vector<void*> gCategoriesUserData;
// Copies both lists into strings while the delivered data is there. They share one count, so
// gCategories and gTitles always end up the same length.
int32_t onCategories(void* data, void* user) noexcept {
  gCategoriesUserData.push_back(user);
  const auto* r = static_cast<qmoIOSGameCenterLoadCategoriesResult*>(data);
  gCategories.assign(r->categories, r->categories + r->count);
  gTitles.assign(r->titles, r->titles + r->count);
  return keep<12, 32>(data, nullptr);
}

TEST_F(GameCenterScores, CategoriesAreDeliveredUpToTheirTitlesAndFreedWhole) {
  gCategoriesUserData.clear();  // other tests and repeated runs deliver categories too
  // Three categories but two titles: the pairs stop at the shorter list, so the third category,
  // the long one, is dropped here.
  service().categories = {"c1", "c2", std::string(300, 'c')};
  service().categoryTitles = {"T1", "T2"};
  ASSERT_EQ(call(gc.LeaderboardLoadCategories, &onCategories), QMO_SUCCESS);
  answer();
  ASSERT_EQ(gDelivered.count(12), 1u);
  EXPECT_EQ(gCategories, (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(gTitles, (std::vector<std::string>{"T1", "T2"}));
  // Titles beyond the categories are not delivered; the long category arrives whole.
  service().categories = {std::string(300, 'c')};
  service().categoryTitles = {"T1", "T2"};
  ASSERT_EQ(call(gc.LeaderboardLoadCategories, &onCategories), QMO_SUCCESS);
  answer();
  EXPECT_EQ(gCategories, std::vector<std::string>{std::string(300, 'c')});
  EXPECT_EQ(gTitles, std::vector<std::string>{"T1"});
  // Two loads ran, and both callbacks were given null.
  EXPECT_EQ(gCategoriesUserData, (std::vector<void*>{nullptr, nullptr}));
}

// Every text of a score load and of a category load at the edge: the five texts of a
// score record and the list's title hold 255 bytes at most (256 and more are cut to
// 255); a category and its title come whole, however long.
TEST_F(GameCenterScores, ScoreTextsAreHeldTo255BytesAndCategoriesComeWhole) {
  // The lengths lie on both sides of the limit: 254 and 255 come whole, 256 loses one byte and 300
  // loses 45.
  for (const size_t length : {254u, 255u, 256u, 300u}) {
    SCOPED_TRACE(length);
    const auto text = [length](char c) { return std::string(length, c); };
    // substr leaves a shorter text as it is, so for 254 the expected length is 254 and from 255 on
    // it is 255.
    const std::string cut = text('x').substr(0, 255);
    // Each field is filled with its own letter, so a text delivered in another field's place fails
    // even though the lengths agree.
    const auto held = [&](char c) { return std::string(cut.size(), c); };
    service().setLeaderboard("", {{text('p'), text('a'), text('d'), text('c'), text('f'), 1.0, 5, 1}});
    service().leaderboardTitle = text('t');
    void* board = call(gc.CreateLeaderboard, static_cast<const char**>(nullptr), 0);
    ASSERT_EQ(call(gc.LeaderboardLoadScores, board, &onScores), QMO_SUCCESS);
    call(gc.LeaderboardRelease, board);
    service().categories = {text('c')};
    service().categoryTitles = {text('T')};
    // The score load and the category load wait side by side, and the single answer() below
    // delivers both.
    ASSERT_EQ(call(gc.LeaderboardLoadCategories, &onCategories), QMO_SUCCESS);
    answer();
    ASSERT_EQ(gEntries.size(), 1u);
    EXPECT_EQ(std::string(gEntries[0].playerID), held('p'));
    EXPECT_EQ(std::string(gEntries[0].alias), held('a'));
    EXPECT_EQ(std::string(gEntries[0].displayName), held('d'));
    EXPECT_EQ(std::string(gEntries[0].category), held('c'));
    EXPECT_EQ(std::string(gEntries[0].formattedValue), held('f'));
    EXPECT_EQ(std::string(gList.title), held('t'));
    EXPECT_EQ(gCategories, std::vector<std::string>{text('c')});
    EXPECT_EQ(gTitles, std::vector<std::string>{text('T')});
  }
}

TEST_F(GameCenterScores, ScoresAndAchievementsAreReported) {
  // A score needs its category: without one the entry fails at once and registers no report, so
  // the count of 1 below is the next call's.
  EXPECT_EQ(call(gc.ReportScore, int64_t(5), static_cast<const char*>(nullptr), &keep<14, 4>), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  // 1 << 40 does not fit in 32 bits, so a value narrowed anywhere on the way to the service would
  // come out different.
  ASSERT_EQ(call(gc.ReportScore, int64_t(1) << 40, "board", &keep<14, 4>), QMO_SUCCESS);
  answer();
  ASSERT_EQ(gDelivered.count(14), 1u);
  EXPECT_EQ(gDelivered.at<int32_t>(14), 0);
  ASSERT_EQ(service().reportedScores.size(), 1u);
  EXPECT_EQ(service().reportedScores[0].value, int64_t(1) << 40);
  // The banner shows only after property 4, until property 5.
  for (int32_t property : {0, 4, 5}) {
    // 0 marks the first pass, which touches no property and so shows the state at the start.
    // Properties 4 and 5 work as switches although they are read through GetInt, and both return
    // 0.
    if (property != 0) {
      EXPECT_EQ(call(gc.GetInt, property), 0);
    }
    ASSERT_EQ(call(gc.ReportAchievement, "ach.1", 50, &keep<17, 4>), QMO_SUCCESS);
    answer();
  }
  // The three reports stand in the order of the passes: before any switch, after property 4 and
  // after property 5.
  ASSERT_EQ(service().reportedAchievements.size(), 3u);
  EXPECT_FALSE(service().reportedAchievements[0].showsCompletionBanner);
  EXPECT_TRUE(service().reportedAchievements[1].showsCompletionBanner);
  EXPECT_FALSE(service().reportedAchievements[2].showsCompletionBanner);
  EXPECT_EQ(service().reportedAchievements[1].percentComplete, 50.0);
  EXPECT_EQ(gDelivered.count(17), 3u);
  // A percent at or past either end of 0-100 goes to the service as given; it answers 0.
  const int32_t percents[] = {0, 100, -1, 101, INT32_MIN, INT32_MAX};
  for (const int32_t percent : percents) {
    SCOPED_TRACE(percent);
    ASSERT_EQ(call(gc.ReportAchievement, "ach.2", percent, &keep<17, 4>), QMO_SUCCESS);
    EXPECT_EQ(error(), 0);
    answer();
    // A double holds every 32-bit integer exactly, so the comparison is exact even for INT32_MIN
    // and INT32_MAX.
    EXPECT_EQ(service().reportedAchievements.back().percentComplete, double(percent));
    // Fatal, because the next line subtracts 1 from this count, which would wrap around at 0.
    ASSERT_GT(gDelivered.count(17), 0u);
    EXPECT_EQ(gDelivered.at<int32_t>(17, gDelivered.count(17) - 1), 0);
  }
  // 3 reports from the banner passes and 6 from the percents make 9, one for each call.
  EXPECT_EQ(service().reportedAchievements.size(), 3u + std::size(percents));
  EXPECT_EQ(call(gc.ReportAchievement, static_cast<const char*>(nullptr), 5, &keep<17, 4>), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
}

// Filled by the two callbacks below and replaced at each delivery, so they show the latest load;
// the delivered lists themselves, with their error, are found in gDelivered under 15 and 16.
std::vector<qmoIOSGameCenterProgressEntry> gProgress;
std::vector<qmoIOSGameCenterDescriptionEntry> gDescriptions;
// Takes the entries by value before returning, as the tests look at them after the delivery is
// over.
int32_t onProgress(void* data, void*) noexcept {
  const auto* l = static_cast<qmoIOSGameCenterProgressList*>(data);
  gProgress.assign(l->entries, l->entries + l->count);
  return keep<15, 16>(data, nullptr);
}
int32_t onDescriptions(void* data, void*) noexcept {
  const auto* l = static_cast<qmoIOSGameCenterDescriptionList*>(data);
  gDescriptions.assign(l->entries, l->entries + l->count);
  return keep<16, 16>(data, nullptr);
}

// The texts of the achievement records at their edge: 255 bytes come whole, 256 and
// more are cut to 255.
TEST_F(GameCenterScores, AchievementTextsAreHeldTo255Bytes) {
  const std::string b254(254, 'a'), b255(255, 'b'), b256(256, 'c'), b300(300, 'd');
  service().achievements = {{b256, 1.0, false}, {b255, 2.0, false}, {b300, 3.0, false}};
  // The lengths are spread so that each of the four texts is tried with two of them: the
  // identifier with 300 and 255, the title with 255 and 256, the achieved text with 256 and 254,
  // the unachieved one with 254 and 300.
  service().descriptions = {{b300, b255, b256, b254, 10}, {b255, b256, b254, b300, 20}};
  ASSERT_EQ(call(gc.LoadAchievements, &onProgress), QMO_SUCCESS);
  ASSERT_EQ(call(gc.LoadAchievementInfo, &onDescriptions), QMO_SUCCESS);
  answer();
  const auto cut = [](const std::string& text) { return text.substr(0, 255); };
  ASSERT_EQ(gProgress.size(), 3u);
  // The records come in the service's order, so entry i is compared with the service's own
  // achievement i.
  for (size_t i = 0; i < gProgress.size(); ++i)
    EXPECT_EQ(std::string(gProgress[i].id), cut(service().achievements[i].identifier)) << i;
  ASSERT_EQ(gDescriptions.size(), 2u);
  for (size_t i = 0; i < gDescriptions.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& d = service().descriptions[i];
    EXPECT_EQ(std::string(gDescriptions[i].id), cut(d.identifier));
    EXPECT_EQ(std::string(gDescriptions[i].title), cut(d.title));
    EXPECT_EQ(std::string(gDescriptions[i].achievedDescription), cut(d.achievedDescription));
    EXPECT_EQ(std::string(gDescriptions[i].unachievedDescription), cut(d.unachievedDescription));
  }
}

TEST_F(GameCenterScores, AchievementsLoadAndAFailedResetIsNotReported) {
  // Percents are delivered as whole numbers with the fraction dropped: 99.9 arrives as 99, so an
  // achievement not quite complete does not read as 100, and 0.5 arrives as 0.
  service().achievements = {{"a1", 99.9, false}, {"a2", 0.5, false}};
  service().descriptions = {{"a1", "First", "Done it", "Do it", 10}};
  ASSERT_EQ(call(gc.LoadAchievements, &onProgress), QMO_SUCCESS);
  ASSERT_EQ(call(gc.LoadAchievementInfo, &onDescriptions), QMO_SUCCESS);
  answer();
  ASSERT_EQ(gProgress.size(), 2u);
  EXPECT_STREQ(gProgress[0].id, "a1");
  EXPECT_EQ(gProgress[0].percent, 99);
  EXPECT_EQ(gProgress[1].percent, 0);
  ASSERT_EQ(gDescriptions.size(), 1u);
  EXPECT_STREQ(gDescriptions[0].title, "First");
  EXPECT_STREQ(gDescriptions[0].achievedDescription, "Done it");
  EXPECT_STREQ(gDescriptions[0].unachievedDescription, "Do it");
  EXPECT_EQ(gDescriptions[0].maximumPoints, 10);

  service().achievementsError = gk::GKError{3};
  ASSERT_EQ(call(gc.LoadAchievements, &onProgress), QMO_SUCCESS);
  answer();
  // Index 1 is the second delivery under 15; gDelivered is not cleared in this test, so the load
  // after the reset is index 2.
  EXPECT_EQ(gDelivered.at<qmoIOSGameCenterProgressList>(15, 1).error, QMO_GC_ERR_COMMUNICATIONS);
  EXPECT_EQ(error(), 0) << "the achievement paths do not record";

  service().achievementsError.reset();
  // Counts the deliveries of all callbacks together, because a reset takes no callback and an
  // unwanted result could turn up under any number.
  size_t before = 0;
  for (const auto& [id, list] : gDelivered.records) before += list.size();
  ASSERT_EQ(call(gc.AchievementsReset), QMO_SUCCESS);
  answer();
  EXPECT_EQ(service().resets, 1);
  size_t after = 0;
  for (const auto& [id, list] : gDelivered.records) after += list.size();
  EXPECT_EQ(after, before) << "no result follows a reset";
  ASSERT_EQ(call(gc.LoadAchievements, &onProgress), QMO_SUCCESS);
  answer();
  // The load after the reset succeeds with an empty list; having nothing to deliver is not an
  // error.
  EXPECT_EQ(gDelivered.at<qmoIOSGameCenterProgressList>(15, 2).error, 0);
  EXPECT_TRUE(gProgress.empty()) << "every achievement was reset";
  service().resetError = gk::GKError{3};
  ASSERT_EQ(call(gc.AchievementsReset), QMO_SUCCESS);
  answer();
  EXPECT_EQ(error(), 0) << "the reset's completion does nothing";
  // Still 1 from the first reset: the refused one is not counted.
  EXPECT_EQ(service().resets, 1);
}

// ---- Voice chat ----

class GameCenterVoice : public GameCenterScores {
 protected:
  // Finds a match through the matchmaker first, because a voice channel can be opened only while a
  // match is current.
  void SetUp() override {
    GameCenterScores::SetUp();
    service().matchmakerAnswer = {gk::MatchmakerAnswer::kMatch, 2, {"P:1", "P:2"}, {}};
    ASSERT_EQ(call(gc.CreateMatch, &request, &keep<5, 4>, &callbacks), QMO_SUCCESS);
    answer();
    // currentMatch hands over a reference that its caller must release. Holding it until TearDown
    // lets the tests look at the match and its channels after it was disconnected or replaced.
    match = quillon::gamecenter::currentMatch();
    ASSERT_NE(match, nullptr);
    // These are the names a channel can be opened under; the tests use "nobody" for a name the
    // match does not know.
    match->voiceChannelNames = {"team", "all"};
    while (qmoSoundRecordingSession()) qmoSoundAudioInputRelease();
  }
  void TearDown() override {
    // A fatal failure in SetUp skips the test but still runs TearDown, so the match may be missing
    // here.
    if (match != nullptr) match->release();
    GameCenterScores::TearDown();
  }
  // Another match found, with the same channels: it replaces the current one.
  void findMatch() {
    service().matchmakerAnswer = {gk::MatchmakerAnswer::kMatch, 2, {"P:3", "P:4"}, {}};
    ASSERT_EQ(call(gc.CreateMatch, &request, &keep<5, 4>, &callbacks), QMO_SUCCESS);
    answer();
    gk::GKMatch* next = quillon::gamecenter::currentMatch();
    ASSERT_NE(next, nullptr);
    // The fixture's reference keeps the old match alive, so the new one cannot have been given the
    // same address and the comparison is sound. A failed assertion leaves this helper alone; the
    // calling test goes on.
    ASSERT_NE(next, match);
    next->voiceChannelNames = {"team", "all"};
    // Given back at once, as the pointer is needed here just to name the channels; the match
    // itself stays current.
    next->release();
  }
  qmoIOSGameCenterMatchRequest request{0, 2, 2, 0, 0, 0, nullptr, 0};
  qmoIOSGameCenterMatchCallbacks callbacks{&keep<7, 4>, &keep<8, 260>, &keep<9, 260>, &keep<10, 272>};
  gk::GKMatch* match = nullptr;
};

// Audio input is shared: closing the last channel leaves it on for its other users (a
// recording, or another caller of the kit's service).
TEST_F(GameCenterVoice, ClosingTheLastChannelLeavesAudioInputToItsOtherUsers) {
  // Stands for the other user of audio input. The uses go 1 here, 2 with the channel open, back to
  // 1 when it closes, and 0 after the release at the end, which is when the recording session
  // ends.
  ASSERT_EQ(qmoEdkIPhoneSetAudioInputEnabled(1), 0);
  qmoIOSGameCenterVoiceChat* chat = call(gc.VoiceChatOpenChannel, "team");
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(call(gc.VoiceChatCloseChannel, chat), QMO_SUCCESS);
  EXPECT_TRUE(qmoSoundRecordingSession());
  // An unknown name fails after a match is there. It must not take the other user's input away.
  EXPECT_EQ(call(gc.VoiceChatOpenChannel, "nobody"), nullptr);
  EXPECT_TRUE(qmoSoundRecordingSession()) << "a failed open gives back only its own use";
  qmoSoundAudioInputRelease();
  EXPECT_FALSE(qmoSoundRecordingSession());
}

// The extension's end closes the channels left open: each gives its use of audio input
// back, and the session leaves play-and-record unless another user (a recording, say)
// still has input. The parameter: whether there is such a user.
class GameCenterVoiceEnd : public GameCenterVoice, public ::testing::WithParamInterface<bool> {};

TEST_P(GameCenterVoiceEnd, GivesBackTheAudioInputOfOpenChannels) {
  namespace pf = quillon::platform;
  const bool otherUser = GetParam();
  if (otherUser) {
    ASSERT_EQ(qmoEdkIPhoneSetAudioInputEnabled(1), 0);
  }
  // The channels are taken out of their handles while these are open, so the checks after the
  // extension's end need not go through a handle.
  std::vector<gk::GKVoiceChat*> channels;
  for (const char* name : {"team", "all"}) {
    qmoIOSGameCenterVoiceChat* chat = call(gc.VoiceChatOpenChannel, name);
    ASSERT_NE(chat, nullptr) << name;
    channels.push_back(static_cast<gk::GKVoiceChat*>(chat->channel));
  }
  EXPECT_EQ(pf::AudioSession::shared().category(), pf::AudioCategory::PlayAndRecord);
  stopExtensions();
  EXPECT_EQ(qmoSoundRecordingSession(), otherUser);
  // Play-and-record must remain exactly when there is another user, so one line checks both
  // parameter values.
  EXPECT_EQ(pf::AudioSession::shared().category() == pf::AudioCategory::PlayAndRecord, otherUser);
  for (gk::GKVoiceChat* channel : channels) {
    // The channel can still be read here because the fixture's reference keeps the match, and the
    // match keeps its channels.
    EXPECT_EQ(channel->retainCount(), 1) << "only the match holds it now";
    EXPECT_FALSE(channel->playerStateUpdateHandler);
  }
  if (otherUser) {
    // The release answers true when it ends the last use, so the two channels must have given back
    // exactly their own.
    EXPECT_TRUE(qmoSoundAudioInputRelease()) << "the other user's was the last use";
    EXPECT_FALSE(qmoSoundRecordingSession());
  }
}

INSTANTIATE_TEST_SUITE_P(OtherInputUser, GameCenterVoiceEnd, ::testing::Bool());

TEST_F(GameCenterVoice, AChannelOpensOnTheMatchAndItsPropertiesFollowTheRules) {
  EXPECT_EQ(call(gc.VoiceChatIsAllowed), 1);
  // With a match, a name that is missing or empty is a parameter error; one the match
  // has no channel of fails.
  const std::pair<const char*, int32_t> refused[] = {
      {nullptr, QMO_GC_ERR_PARAM}, {"", QMO_GC_ERR_PARAM}, {"nobody", QMO_GC_ERR_FAILED}};
  // Each refusal comes before any channel is open, so a use of audio input left behind by a failed
  // open would show at once.
  for (const auto& [name, code] : refused) {
    // A null pointer is replaced by a word because it cannot be streamed into the trace as text.
    SCOPED_TRACE(name != nullptr ? name : "NULL");
    EXPECT_EQ(call(gc.VoiceChatOpenChannel, name), nullptr);
    EXPECT_EQ(error(), code);
    EXPECT_FALSE(qmoSoundRecordingSession()) << "audio input goes off again when nothing opened";
  }
  ASSERT_EQ(call(gc.SetVoiceChatUpdateHandler, &keep<18, 260>), QMO_SUCCESS);
  qmoIOSGameCenterVoiceChat* chat = call(gc.VoiceChatOpenChannel, "team");
  ASSERT_NE(chat, nullptr);
  EXPECT_TRUE(qmoSoundRecordingSession());
  auto* channel = static_cast<gk::GKVoiceChat*>(chat->channel);
  EXPECT_EQ(call(gc.VoiceChatGetInt, chat, 0), 0);
  EXPECT_EQ(channel->starts, 0) << "opened, not started";
  // Setting the started flag a second time succeeds but does not start the channel again.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(call(gc.VoiceChatSetInt, chat, 0, 1), QMO_SUCCESS);
  EXPECT_EQ(channel->starts, 1) << "started once";
  EXPECT_EQ(call(gc.VoiceChatGetInt, chat, 0), 1);
  EXPECT_EQ(call(gc.VoiceChatSetInt, chat, 0, 0), QMO_SUCCESS);
  EXPECT_FALSE(channel->started) << "0 stops it";
  EXPECT_EQ(call(gc.VoiceChatGetInt, chat, 0), 0);
  EXPECT_EQ(call(gc.VoiceChatSetInt, chat, 0, 1), QMO_SUCCESS);
  EXPECT_TRUE(channel->started) << "and 1 starts it again";
  EXPECT_EQ(channel->starts, 2);
  EXPECT_EQ(call(gc.VoiceChatGetInt, chat, 1), 0);
  EXPECT_FALSE(channel->active) << "a channel opens not sending the local player's voice";
  // The flag reads back as 1 after a 5: it is kept as on or off, not as the number given.
  EXPECT_EQ(call(gc.VoiceChatSetInt, chat, 1, 5), QMO_SUCCESS);
  EXPECT_EQ(call(gc.VoiceChatGetInt, chat, 1), 1);
  EXPECT_TRUE(channel->active) << "any value but 0 makes it send";
  EXPECT_EQ(call(gc.VoiceChatSetInt, chat, 1, 0), QMO_SUCCESS);
  EXPECT_EQ(call(gc.VoiceChatGetInt, chat, 1), 0);
  EXPECT_FALSE(channel->active);
  EXPECT_EQ(call(gc.VoiceChatSetInt, chat, 1, 1), QMO_SUCCESS);
  // The volume of 255 is the channel's full 1.0 and reads back as 255.
  EXPECT_EQ(call(gc.VoiceChatSetInt, chat, 2, 255), QMO_SUCCESS);
  EXPECT_EQ(channel->volume, 1.0);
  EXPECT_EQ(call(gc.VoiceChatGetInt, chat, 2), 255);
  // An unknown property of an open channel reads as -1, whereas a read through a closed handle
  // gives 0, as checked further down.
  EXPECT_EQ(call(gc.VoiceChatGetInt, chat, 3), -1);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  EXPECT_EQ(call(gc.VoiceChatSetInt, chat, 3, 1), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  // Any mute but 0 mutes the player; 0 unmutes.
  for (const auto& [mute, muted] : {std::pair{1, true}, std::pair{0, false}, std::pair{255, true}, std::pair{0, false},
                                    std::pair{7, true}}) {
    // Each mute but the first follows an unmute, so 255 and 7 are seen to mute by themselves and
    // not to find the player muted already.
    EXPECT_EQ(call(gc.VoiceChatSetMute, chat, "P:2", uint8_t(mute)), QMO_SUCCESS) << mute;
    EXPECT_EQ(channel->muted.count("P:2"), muted ? 1u : 0u) << mute;
  }
  EXPECT_EQ(call(gc.VoiceChatSetMute, chat, static_cast<const char*>(nullptr), uint8_t(1)), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  // The state change is raised on the UI side and reaches the handler at the yield that follows.
  onUI([channel] { channel->updatePlayerState("P:2", 3); });
  yield(0);
  ASSERT_EQ(gDelivered.count(18), 1u);
  EXPECT_STREQ(gDelivered.at<qmoIOSGameCenterPlayerStateRecord>(18).playerID, "P:2");
  EXPECT_EQ(gDelivered.at<qmoIOSGameCenterPlayerStateRecord>(18).state, 3);
  // NULL takes the handler away: a later state reaches nobody.
  ASSERT_EQ(call(gc.SetVoiceChatUpdateHandler, qmoCallback(nullptr)), QMO_SUCCESS);
  EXPECT_FALSE(registered(QMO_GC_VOICE_PLAYER_STATE));
  onUI([channel] { channel->updatePlayerState("P:2", 1); });
  yield(0);
  // Still the one delivery from before, since nothing in this test clears gDelivered.
  EXPECT_EQ(gDelivered.count(18), 1u);
  ASSERT_EQ(call(gc.SetVoiceChatUpdateHandler, &keep<18, 260>), QMO_SUCCESS);

  // Opened before the first is closed, so that audio input has a second user among the channels.
  qmoIOSGameCenterVoiceChat* second = call(gc.VoiceChatOpenChannel, "all");
  ASSERT_NE(second, nullptr);
  // A closed handle is refused from then on.
  EXPECT_EQ(call(gc.VoiceChatCloseChannel, chat), QMO_SUCCESS);
  EXPECT_TRUE(qmoSoundRecordingSession()) << "one channel is still open";
  // The pointer was taken from the handle before the close, and the match still holds the channel,
  // so it can be read here.
  EXPECT_EQ(channel->retainCount(), 1) << "closed: only the match holds it now";
  EXPECT_FALSE(channel->playerStateUpdateHandler);
  // From here the closed handle goes through all four entries that take one, while the second
  // channel is open: another open channel does not make the old handle valid again.
  EXPECT_EQ(call(gc.VoiceChatCloseChannel, chat), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  EXPECT_EQ(call(gc.VoiceChatGetInt, chat, 0), 0);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  EXPECT_EQ(call(gc.VoiceChatSetInt, chat, 0, 1), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  EXPECT_EQ(call(gc.VoiceChatSetMute, chat, "P:2", uint8_t(0)), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  EXPECT_EQ(call(gc.VoiceChatCloseChannel, second), QMO_SUCCESS);
  EXPECT_FALSE(qmoSoundRecordingSession()) << "the last channel turned the microphone off";
}

// Without a current match a channel neither opens nor closes: the match is looked for
// before the handle. A channel left open stays open (its properties still answer) and
// closes once another match is current.
TEST_F(GameCenterVoice, WithoutAMatchChannelsNeitherOpenNorClose) {
  qmoIOSGameCenterVoiceChat* chat = call(gc.VoiceChatOpenChannel, "team");
  ASSERT_NE(chat, nullptr);
  ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
  // A handle the extension never gave out, to be compared with one that is really open.
  qmoIOSGameCenterVoiceChat neverOpened{};
  // The calls are stored and run later in table order. The result is 64 bits wide so that one
  // field holds a returned pointer as well as a success or failure code.
  struct Case {
    const char* what;
    std::function<int64_t()> run;
    int64_t result;
    int32_t error;
  };
  const Case cases[] = {
      {"open", [&] { return int64_t(reinterpret_cast<intptr_t>(call(gc.VoiceChatOpenChannel, "team"))); }, 0,
       QMO_GC_ERR_NO_MATCH},
      {"open, no name", [&] { return int64_t(reinterpret_cast<intptr_t>(call(gc.VoiceChatOpenChannel, ""))); }, 0,
       QMO_GC_ERR_NO_MATCH},
      {"close an open channel", [&] { return int64_t(call(gc.VoiceChatCloseChannel, chat)); }, QMO_FAILURE,
       QMO_GC_ERR_NO_MATCH},
      {"close null", [&] { return int64_t(call(gc.VoiceChatCloseChannel, nullptr)); }, QMO_FAILURE,
       QMO_GC_ERR_NO_MATCH},
      {"close a channel never opened", [&] { return int64_t(call(gc.VoiceChatCloseChannel, &neverOpened)); },
       QMO_FAILURE, QMO_GC_ERR_NO_MATCH},
      {"started flag of the open channel", [&] { return int64_t(call(gc.VoiceChatGetInt, chat, 0)); }, 0, 0},
  };
  // The result is taken before error(), which has to report on the call just made. The last row
  // proves that the refused close left its channel open.
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), c.result) << c.what;
    EXPECT_EQ(error(), c.error) << c.what;
  }
  // With a match again, the same bad handles are now judged as handles and give a parameter error
  // instead of the missing match.
  findMatch();
  EXPECT_EQ(call(gc.VoiceChatCloseChannel, &neverOpened), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  EXPECT_EQ(call(gc.VoiceChatCloseChannel, nullptr), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
  // The channel was opened on the first match and closes under the second: a close needs some
  // current match, not the one the channel came from.
  EXPECT_EQ(call(gc.VoiceChatCloseChannel, chat), QMO_SUCCESS);
  EXPECT_EQ(call(gc.VoiceChatCloseChannel, chat), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_GC_ERR_PARAM);
}

// A channel left open when its match ends cannot be closed until another match comes:
// the match's end gives back the channels' use of audio input, so that the session
// leaves play-and-record unless another user still has input, and a later close gives
// nothing back twice. Parameters: how the match ends (disconnected, or replaced by a
// new match), whether there is another user of audio input.
class GameCenterVoiceMatchEnd : public GameCenterVoice,
                                public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(GameCenterVoiceMatchEnd, GivesBackTheAudioInputOfItsChannels) {
  namespace pf = quillon::platform;
  const auto [replaced, otherUser] = GetParam();
  if (otherUser) {
    ASSERT_EQ(qmoEdkIPhoneSetAudioInputEnabled(1), 0);
  }
  // Two channels, so the match's end has two uses to give back, next to the other user's if there
  // is one.
  qmoIOSGameCenterVoiceChat* team = call(gc.VoiceChatOpenChannel, "team");
  qmoIOSGameCenterVoiceChat* all = call(gc.VoiceChatOpenChannel, "all");
  ASSERT_NE(team, nullptr);
  ASSERT_NE(all, nullptr);
  // Started so that the read after the match's end can tell an open channel, which answers 1, from
  // a refused handle, which would answer 0.
  ASSERT_EQ(call(gc.VoiceChatSetInt, team, 0, 1), QMO_SUCCESS);
  EXPECT_EQ(pf::AudioSession::shared().category(), pf::AudioCategory::PlayAndRecord);
  if (replaced) {
    findMatch();
  } else {
    ASSERT_EQ(call(gc.MatchDisconnect), QMO_SUCCESS);
  }
  // Replacing a match disconnects it just as the explicit call does; the old match can be read
  // because the fixture still holds it.
  EXPECT_TRUE(match->disconnected);
  EXPECT_EQ(qmoSoundRecordingSession(), otherUser);
  EXPECT_EQ(pf::AudioSession::shared().category() == pf::AudioCategory::PlayAndRecord, otherUser);
  EXPECT_EQ(call(gc.VoiceChatGetInt, team, 0), 1) << "the channel is still open";

  // The closes below need a current match; in the replaced case there already is one.
  if (!replaced) findMatch();
  // Takes a new use of audio input for the closes below to endanger. Without another user it is
  // the only one, so a single use given back twice would end the session.
  qmoIOSGameCenterVoiceChat* next = call(gc.VoiceChatOpenChannel, "team");
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(qmoSoundRecordingSession());
  for (qmoIOSGameCenterVoiceChat* chat : {team, all}) {
    EXPECT_EQ(call(gc.VoiceChatCloseChannel, chat), QMO_SUCCESS);
    EXPECT_TRUE(qmoSoundRecordingSession()) << "the new match's channel still has input";
  }
  EXPECT_EQ(call(gc.VoiceChatCloseChannel, next), QMO_SUCCESS);
  // With the new channel closed as well, what remains is the other user's input or none.
  EXPECT_EQ(qmoSoundRecordingSession(), otherUser);
  if (otherUser) {
    EXPECT_TRUE(qmoSoundAudioInputRelease()) << "the other user's was the last use";
    EXPECT_FALSE(qmoSoundRecordingSession());
  }
}

// Two flags give four runs: the match disconnected or replaced, each with and without another user
// of audio input.
INSTANTIATE_TEST_SUITE_P(EndAndOtherInputUser, GameCenterVoiceMatchEnd,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

}  // namespace
