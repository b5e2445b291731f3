// Game Center over the game service: leaderboard categories and the leaderboard view,
// leaderboard objects and their properties, score loads and reports, the achievements
// view, achievement descriptions, progress, reset and reports.
#include <cstring>
#include <exception>

#include "core/edk/edk.h"
#include "extensions/gamecenter/gamecenter_platform.h"
#include "extensions/gamecenter/source/iphone/standard_view.h"

namespace gc = quillon::gamecenter;
namespace gk = quillon::platform::gamekit;

namespace {

// ---- Categories ----

// What was copied, whole, for the release after delivery (the record's count is only
// the number of titles).
struct CategoryCopies {
  char** categories = nullptr;
  // Kept apart from the title count because every copied text has to be freed: with 5 categories
  // and 3 titles the application is told 3, yet 5 category texts need freeing.
  int32_t categoryCount = 0;
  char** titles = nullptr;
  int32_t titleCount = 0;
};

void freeTexts(char** texts, int32_t count) noexcept {
  if (texts == nullptr) return;
  for (int32_t i = 0; i < count; ++i) gc::freeText(texts[i]);
  qmoEdkFreeOS(texts);
}

// Works from the copies record alone and ignores the delivered data, whose single count may be
// smaller than the number of categories copied.
void qmoGCReleaseCategories(uint32_t, int32_t, void*, void*, int32_t, void* copies) noexcept {
  auto* c = static_cast<CategoryCopies*>(copies);
  if (c == nullptr) return;
  freeTexts(c->categories, c->categoryCount);
  freeTexts(c->titles, c->titleCount);
  delete c;
}

// Copies at most limit texts into a new array and reports how many it really holds. No texts, or
// no memory for the array, gives null with a count of 0.
char** heapTexts(const std::vector<std::string>& texts, size_t limit, int32_t* copied) noexcept {
  *copied = 0;
  const size_t n = texts.size() < limit ? texts.size() : limit;
  if (n == 0) return nullptr;
  auto** array = static_cast<char**>(qmoEdkMallocOS(n * sizeof(char*), 0));
  for (size_t i = 0; array != nullptr && i < n; ++i) {
    array[*copied] = quillon::extkit::heapText(texts[i]);
    // The count moves only on success, so a failed text leaves no gap and the first *copied slots
    // can all be read and freed.
    if (array[*copied] != nullptr) ++*copied;
  }
  return array;
}

void categoriesLoaded(const std::vector<std::string>& categories, const std::vector<std::string>& titles,
                      const gk::GKError* error) {
  if (!gc::registered(QMO_GC_CATEGORIES_LOADED)) return;
  qmoIOSGameCenterLoadCategoriesResult result{0, nullptr, nullptr, gc::mapAndRecord(error)};
  auto* copies = new (std::nothrow) CategoryCopies;
  if (error == nullptr && copies != nullptr) {
    copies->categories = heapTexts(categories, categories.size(), &copies->categoryCount);
    // Titles are limited to the number of categories copied and the delivered count is that of the
    // titles, so both arrays can be read up to it: 3 categories with 5 titles give 3, and 5 with 3
    // also give 3.
    copies->titles = heapTexts(titles, size_t(copies->categoryCount), &copies->titleCount);
    result.categories = copies->categories;
    result.titles = copies->titles;
    result.count = copies->titleCount;
  }
  // The copies travel with the event so that qmoGCReleaseCategories can free them after delivery.
  gc::queue(QMO_GC_CATEGORIES_LOADED, &result, sizeof result, true, &qmoGCReleaseCategories, copies);
}

// ---- Views ----

class LeaderboardView;
class LeaderboardDelegate : public gk::GKLeaderboardViewControllerDelegate {
 public:
  // The delegate knows its view by serial number instead of by pointer, and hands that number to
  // dismissView when the player closes the view.
  explicit LeaderboardDelegate(uint64_t serial) : serial_(serial) {}
  void leaderboardViewControllerDidFinish(gk::GKLeaderboardViewController*) override { gc::dismissView(serial_); }

 private:
  uint64_t serial_;
};
class LeaderboardView : public gc::StandardView<gk::GKLeaderboardViewController> {
 public:
  // The view owns the delegate made for it in qmoIOSGameCenterLeaderboardShowGUI_real; the two go
  // together.
  ~LeaderboardView() override { delete leaderboardDelegate; }
};

class AchievementsDelegate : public gk::GKAchievementViewControllerDelegate {
 public:
  explicit AchievementsDelegate(uint64_t serial) : serial_(serial) {}
  void achievementViewControllerDidFinish(gk::GKAchievementViewController*) override { gc::dismissView(serial_); }

 private:
  uint64_t serial_;
};
class AchievementsView : public gc::StandardView<gk::GKAchievementViewController> {
 public:
  // Same ownership as in LeaderboardView: the delegate lives exactly as long as its view.
  ~AchievementsView() override { delete achievementDelegate; }
};

// Carries the arguments of qmoIOSGameCenterLeaderboardShowGUI to the function that makes the view,
// passed by address as a plain word.
struct LeaderboardViewRequest {
  std::string category;
  int32_t timeScope;
};

std::shared_ptr<quillon::platform::UIViewController> qmoIOSGameCenterLeaderboardShowGUI_real(uint64_t serial,
                                                                                             uint64_t request) {
  // The request is a local of the calling function, so what is needed from it is copied into the
  // view here and its address is not kept.
  const auto* r = reinterpret_cast<const LeaderboardViewRequest*>(request);
  auto view = std::make_shared<LeaderboardView>();
  view->serial = serial;
  view->leaderboardDelegate = new LeaderboardDelegate(serial);
  view->category = r->category;
  // Scopes 0 and 1 pass unchanged and any other number becomes 2, so -1 and 7 both give 2 instead
  // of an error.
  view->timeScope = r->timeScope == 0 || r->timeScope == 1 ? r->timeScope : 2;
  return view;
}

// Needs no request, so the second word, passed as 0, is ignored.
std::shared_ptr<quillon::platform::UIViewController> qmoIOSGameCenterAchievementsShowGUI_real(uint64_t serial,
                                                                                            uint64_t) {
  auto view = std::make_shared<AchievementsView>();
  view->serial = serial;
  view->achievementDelegate = new AchievementsDelegate(serial);
  return view;
}

// ---- Leaderboards and scores ----

gk::GKLeaderboard* liveLeaderboard(void* handle) noexcept {
  // Checks the address against the live leaderboards before the cast, so a released or unknown
  // handle gives null without being read.
  return gc::state().leaderboards.contains(handle) ? static_cast<gk::GKLeaderboard*>(handle) : nullptr;
}

// Frees the two blocks scoresLoaded allocates, the local player's record and the entries. The list
// itself is not freed here.
void qmoGCReleaseScores(uint32_t, int32_t, void* data, void*, int32_t, void*) noexcept {
  auto* list = static_cast<qmoIOSGameCenterScoreList*>(data);
  if (list == nullptr) return;
  qmoEdkFreeOS(list->localPlayer);
  qmoEdkFreeOS(list->list);
}

// The fraction of a millisecond is cut off, not rounded: 1.5 seconds give 1500 and 2.0009 give
// 2000.
int64_t milliseconds(double seconds) noexcept { return int64_t(seconds * 1000.0); }

// Expects an entry already set to zero: a score without a category leaves that field as it was.
void fillEntry(const gk::GKScore& score, qmoIOSGameCenterScoreEntry* e) noexcept {
  gc::copyText(score.playerID, e->playerID);
  gc::copyText(score.displayName, e->displayName);
  gc::copyText(score.alias, e->alias);
  if (score.category) gc::copyText(*score.category, e->category);
  gc::copyText(score.formattedValue, e->formattedValue);
  e->date = milliseconds(score.date);
  e->value = score.value;
  e->rank = int32_t(score.rank);
}

void scoresLoaded(gk::GKLeaderboard* board, const std::vector<gk::GKScore>& scores, const gk::GKError* error) {
  gc::State& s = gc::state();
  // Takes over the reference that qmoIOSGameCenterLeaderboardLoadScores retained for the load and
  // empties the slot, whether or not anyone is still registered for the result.
  gk::GKLeaderboard* loading = s.loadingLeaderboard;
  s.loadingLeaderboard = nullptr;
  if (gc::registered(QMO_GC_SCORES_LOADED)) {
    qmoIOSGameCenterScoreList list{};
    // On an error only the code is filled in; the count stays 0 and both pointers stay null.
    if (error != nullptr) {
      quillon::extkit::log("<RBGameCenter> [ERROR] Error Domain=GKErrorDomain Code=%lld", (long long)error->code);
      list.error = gc::mapAndRecord(error);
    } else {
      list.count = int32_t(scores.size());
      if (!scores.empty()) {
        list.list = static_cast<qmoIOSGameCenterScoreEntry*>(qmoEdkMallocOS(scores.size() * sizeof *list.list, 0));
        if (list.list == nullptr) {
          // Without memory for the entries the count goes back to 0, so it does not promise
          // entries behind a null pointer.
          list.count = 0;
        } else {
          // Zeroed before filling, because fillEntry skips an absent category.
          std::memset(list.list, 0, scores.size() * sizeof *list.list);
          for (size_t i = 0; i < scores.size(); ++i) fillEntry(scores[i], &list.list[i]);
        }
      }
      if (board->title) gc::copyText(*board->title, list.title);
      list.maxRange = board->maxRange;
      // Allocated even when the board has no score for the local player; the record is then all
      // zeros. When there is one, only date, value and rank are set and the text fields stay
      // empty.
      list.localPlayer = static_cast<qmoIOSGameCenterScoreEntry*>(qmoEdkMallocOS(sizeof *list.localPlayer, 0));
      if (list.localPlayer != nullptr) {
        std::memset(list.localPlayer, 0, sizeof *list.localPlayer);
        if (board->localPlayerScore) {
          list.localPlayer->date = milliseconds(board->localPlayerScore->date);
          list.localPlayer->value = board->localPlayerScore->value;
          list.localPlayer->rank = int32_t(board->localPlayerScore->rank);
        }
      }
    }
    gc::queue(QMO_GC_SCORES_LOADED, &list, sizeof list, true, &qmoGCReleaseScores);
  }
  // Released last: the program may have given up its own reference during the load, and then this
  // one alone keeps the board alive while its title and range are read above.
  if (loading != nullptr) loading->release();
}

// ---- Achievements ----

void qmoGCReleaseAcheivementInfo(uint32_t, int32_t, void* data, void*, int32_t, void*) noexcept {
  if (data != nullptr) qmoEdkFreeOS(static_cast<qmoIOSGameCenterDescriptionList*>(data)->entries);
}
void qmoGCReleaseAcheivements(uint32_t, int32_t, void* data, void*, int32_t, void*) noexcept {
  if (data != nullptr) qmoEdkFreeOS(static_cast<qmoIOSGameCenterProgressList*>(data)->entries);
}

// Gives n zeroed entries, so fields that are not filled later read as empty or 0. Null means
// either that n is 0 or that memory ran out, and callers must test for it before filling.
template <class Entry>
Entry* zeroedEntries(size_t n) noexcept {
  if (n == 0) return nullptr;
  auto* entries = static_cast<Entry*>(qmoEdkMallocOS(n * sizeof(Entry), 0));
  if (entries != nullptr) std::memset(entries, 0, n * sizeof(Entry));
  return entries;
}

void descriptionsLoaded(const std::vector<gk::GKAchievementDescription>& found, const gk::GKError* error) {
  // Uses mapError where the category and score loads use mapAndRecord; the code reaches the
  // application in the list.
  qmoIOSGameCenterDescriptionList list{nullptr, 0, gc::mapError(error)};
  if (error == nullptr) {
    list.entries = zeroedEntries<qmoIOSGameCenterDescriptionEntry>(found.size());
    for (size_t i = 0; list.entries != nullptr && i < found.size(); ++i) {
      // The count grows with each entry filled, so it stays 0 when the allocation failed.
      qmoIOSGameCenterDescriptionEntry& e = list.entries[list.count++];
      gc::copyText(found[i].identifier, e.id);
      gc::copyText(found[i].title, e.title);
      gc::copyText(found[i].achievedDescription, e.achievedDescription);
      gc::copyText(found[i].unachievedDescription, e.unachievedDescription);
      e.maximumPoints = found[i].maximumPoints;
    }
  }
  gc::queue(QMO_GC_ACHIEVEMENT_INFO_LOADED, &list, sizeof list, true, &qmoGCReleaseAcheivementInfo);
}

void progressLoaded(const std::vector<gk::GKAchievement>& found, const gk::GKError* error) {
  qmoIOSGameCenterProgressList list{nullptr, 0, gc::mapError(error)};
  if (error == nullptr) {
    list.entries = zeroedEntries<qmoIOSGameCenterProgressEntry>(found.size());
    for (size_t i = 0; list.entries != nullptr && i < found.size(); ++i) {
      qmoIOSGameCenterProgressEntry& e = list.entries[list.count++];
      gc::copyText(found[i].identifier, e.id);
      // Cut to a whole number, so 99.9 is delivered as 99 and an achievement just short of
      // complete does not show as 100.
      e.percent = int32_t(found[i].percentComplete);
    }
  }
  gc::queue(QMO_GC_ACHIEVEMENTS_LOADED, &list, sizeof list, true, &qmoGCReleaseAcheivements);
}

}  // namespace

extern "C" {

qmoResult qmoIOSGameCenterLeaderboardLoadCategories(qmoCallback callback) noexcept {
  return gc::startUnderRule(QMO_GC_CATEGORIES_LOADED, callback, nullptr,
                            [] { gk::GameService::shared().loadCategories(&categoriesLoaded); });
}

qmoResult qmoIOSGameCenterLeaderboardShowGUI(const char* category, int32_t timeScope) noexcept {
  // Checked before beginView, so a bad argument does not open a view that would then have to be
  // ended.
  if (category == nullptr) return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  const uint64_t serial = gc::beginView();
  // A serial of 0 means that a view is already in progress; only one can be shown at a time.
  if (serial == 0) return gc::fail(QMO_GC_ERR_IN_GUI, QMO_FAILURE);
  try {
    // Lives on this function's stack and is passed by address, so the view has to be made from it
    // before runView returns.
    const LeaderboardViewRequest request{category, timeScope};
    if (!gc::runView(serial, &gc::presentMade<&qmoIOSGameCenterLeaderboardShowGUI_real>, quillon::extkit::toWord(&request)))
      return gc::fail(QMO_GC_ERR_FAILED, QMO_FAILURE);
  } catch (...) {
    // Copying the category can throw after the view was begun. Ending it here keeps later calls
    // from being refused as if a view were still open.
    gc::endView(serial);
    return gc::fail(QMO_GC_ERR_FAILED, QMO_FAILURE);
  }
  gc::recordViewError();
  return QMO_SUCCESS;
}

void* qmoIOSGameCenterCreateLeaderboard(const char** ids, int32_t count) noexcept {
  if (!gc::authenticated()) return nullptr;
  // A null ids is accepted only with count 0, which makes a leaderboard without a player list; a
  // positive count makes one for just those players.
  if (count < 0 || (count > 0 && ids == nullptr)) return gc::fail(QMO_GC_ERR_PARAM, static_cast<void*>(nullptr));
  try {
    std::vector<std::string> players;
    if (!gc::textsOf(ids, count, &players)) return gc::fail(QMO_GC_ERR_PARAM, static_cast<void*>(nullptr));
    auto* board = count == 0 ? new gk::GKLeaderboard : new gk::GKLeaderboard(std::move(players));
    // From here the address is a valid handle for the property and load calls. The program holds
    // the reference from new and gives it back with qmoIOSGameCenterLeaderboardRelease.
    gc::state().leaderboards.add(board);
    return board;
  } catch (...) {
    return gc::fail(QMO_GC_ERR_FAILED, static_cast<void*>(nullptr));
  }
}

int32_t qmoIOSGameCenterLeaderboardGetInt(void* leaderboard, int32_t property) noexcept {
  gk::GKLeaderboard* b = liveLeaderboard(leaderboard);
  // The 0 returned on failure is also a valid scope, so the caller needs the recorded error to
  // tell the two apart.
  if (b == nullptr) return gc::fail(QMO_GC_ERR_PARAM, 0);
  switch (property) {
    case 1:
      return b->playerScope;
    case 2:
      return int32_t(b->rangeStart);
    case 3:
      return int32_t(b->rangeLength);
    case 4:
      // Folds unknown scopes into 2, as the leaderboard view does.
      return b->timeScope == 0 || b->timeScope == 1 ? b->timeScope : 2;
    default:
      return gc::fail(QMO_GC_ERR_PARAM, 0);
  }
}

// Each value is checked before it is stored, so a refused call leaves the leaderboard unchanged.
// Bad values and unknown properties break out to the one failure at the end.
qmoResult qmoIOSGameCenterLeaderboardSetInt(void* leaderboard, int32_t property, int32_t value) noexcept {
  gk::GKLeaderboard* b = liveLeaderboard(leaderboard);
  if (b == nullptr) return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  switch (property) {
    case 1:
      if (value != 0 && value != 1) break;
      b->playerScope = value;
      return QMO_SUCCESS;
    case 2:  // a range starts at its first rank, 1
      if (value < 1) break;
      b->rangeStart = value;
      return QMO_SUCCESS;
    case 3:
      if (value < 1) break;
      b->rangeLength = value;
      return QMO_SUCCESS;
    case 4:
      // Stricter than the leaderboard view, which turns an out-of-range scope into 2: here 3 is
      // refused.
      if (value < 0 || value > 2) break;
      b->timeScope = value;
      return QMO_SUCCESS;
    default:
      break;
  }
  return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
}

const char* qmoIOSGameCenterLeaderboardGetString(void* leaderboard, int32_t property) noexcept {
  gk::GKLeaderboard* b = liveLeaderboard(leaderboard);
  // Only 0, the category, and 5, the title, can be read as text.
  if (b == nullptr || (property != 0 && property != 5)) return gc::fail(QMO_GC_ERR_PARAM, "");
  const std::optional<std::string>& text = property == 0 ? b->category : b->title;
  // The same buffer as in qmoIOSGameCenterGetString, so the next text call overwrites the result.
  // An absent category or title reads as an empty text.
  char(&buffer)[256] = gc::state().stringBuffer;
  gc::copyText(text ? std::string_view(*text) : std::string_view(""), buffer);
  return buffer;
}

qmoResult qmoIOSGameCenterLeaderboardSetString(void* leaderboard, int32_t property, const char* text) noexcept {
  gk::GKLeaderboard* b = liveLeaderboard(leaderboard);
  if (b == nullptr) return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  try {
    if (property == 0) {
      // Null or empty text removes the category altogether instead of storing an empty one.
      if (text == nullptr || *text == '\0')
        b->category.reset();
      else
        b->category = text;
      return QMO_SUCCESS;
    }
    // Property 7 can be set but not read back through qmoIOSGameCenterLeaderboardGetString, and
    // unlike the category it takes no null. The title, 5, cannot be set.
    if (property == 7 && text != nullptr) {
      b->identifier = text;
      return QMO_SUCCESS;
    }
  } catch (...) {
    return gc::fail(QMO_GC_ERR_FAILED, QMO_FAILURE);
  }
  return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
}

qmoResult qmoIOSGameCenterLeaderboardLoadScores(void* leaderboard, qmoCallback callback) noexcept {
  if (!gc::authenticated()) return QMO_FAILURE;
  gk::GKLeaderboard* b = liveLeaderboard(leaderboard);
  if (b == nullptr || callback == nullptr) return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  // One load at a time: the state has a single slot for the leaderboard being loaded, and a second
  // load would overwrite the first one's reference.
  if (gc::registered(QMO_GC_SCORES_LOADED)) return gc::fail(QMO_GC_ERR_ALREADY_REG, QMO_FAILURE);
  if (qmoEdkCallbacksRegister(gc::id(), QMO_GC_CALLBACK_COUNT, QMO_GC_SCORES_LOADED, callback, nullptr, 1) !=
      QMO_SUCCESS)
    return QMO_FAILURE;
  gc::State& s = gc::state();
  // The load gets its own reference, so the program may release the leaderboard while scores are
  // on their way. It is retained and put in the slot before the start, because scoresLoaded takes
  // it from there to release it.
  b->retain();
  s.loadingLeaderboard = b;
  // A load that does not start is logged and fails without a code of its own.
  const qmoResult result = gc::startRegistered(
      QMO_GC_SCORES_LOADED,
      [b] {
        try {
          gk::GameService::shared().loadScores(b, [b](std::vector<gk::GKScore> scores, const gk::GKError* error) {
            scoresLoaded(b, scores, error);
          });
        } catch (const std::exception& e) {
          quillon::extkit::log("<RBGameCenter> [ERROR] in %s on %d %s", __FILE__, __LINE__, e.what());
          // Thrown on after logging so that startRegistered sees the failure and returns it.
          throw;
        }
      },
      QMO_GC_ERR_NONE);
  // A load that did not start has no completion to release the board, so the reference is given
  // back here.
  if (result != QMO_SUCCESS) {
    s.loadingLeaderboard = nullptr;
    b->release();
  }
  return result;
}

qmoResult qmoIOSGameCenterLeaderboardRelease(void* leaderboard) noexcept {
  // The program's reference goes; a load in progress keeps its own.
  if (gc::state().leaderboards.remove(leaderboard)) static_cast<gk::GKLeaderboard*>(leaderboard)->release();
  // An unknown or already released handle is ignored and still counts as success.
  return QMO_SUCCESS;
}

qmoResult qmoIOSGameCenterReportScore(int64_t score, const char* category, qmoCallback callback) noexcept {
  qmoResult result = QMO_FAILURE;
  // With a callback already registered, callbackRule alone settles the call, before authentication
  // or the category is looked at. No score is sent on this path.
  if (gc::registered(QMO_GC_SCORE_REPORTED)) {
    gc::callbackRule(QMO_GC_SCORE_REPORTED, callback, nullptr, &result);
    return result;
  }
  if (callback == nullptr) return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  if (!gc::authenticated()) return QMO_FAILURE;
  if (category == nullptr) return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  return gc::startUnderRule(QMO_GC_SCORE_REPORTED, callback, nullptr, [score, category] {
    gk::GameService::shared().reportScore(category, score, [](const gk::GKError* error) {
      // The registration is tested again when the answer arrives, since it may have been removed
      // in the meantime.
      if (gc::registered(QMO_GC_SCORE_REPORTED)) gc::queueCode(QMO_GC_SCORE_REPORTED, gc::mapAndRecord(error));
    });
  });
}

qmoResult qmoIOSGameCenterAchievementsShowGUI() noexcept {
  const uint64_t serial = gc::beginView();
  if (serial == 0) return gc::fail(QMO_GC_ERR_IN_GUI, QMO_FAILURE);
  // The view needs no arguments, so the request word is 0.
  if (!gc::runView(serial, &gc::presentMade<&qmoIOSGameCenterAchievementsShowGUI_real>, 0)) return gc::fail(QMO_GC_ERR_FAILED, QMO_FAILURE);
  gc::recordViewError();
  return QMO_SUCCESS;
}

qmoResult qmoIOSGameCenterLoadAchievementInfo(qmoCallback callback) noexcept {
  qmoResult result = QMO_FAILURE;
  // Same order as in qmoIOSGameCenterReportScore: an existing registration is dealt with first,
  // and only a new request needs a callback and an authenticated player.
  if (gc::registered(QMO_GC_ACHIEVEMENT_INFO_LOADED)) {
    gc::callbackRule(QMO_GC_ACHIEVEMENT_INFO_LOADED, callback, nullptr, &result);
    return result;
  }
  if (callback == nullptr) return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  if (!gc::authenticated()) return QMO_FAILURE;
  return gc::startUnderRule(QMO_GC_ACHIEVEMENT_INFO_LOADED, callback, nullptr,
                            [] { gk::GameService::shared().loadDescriptions(&descriptionsLoaded); });
}

qmoResult qmoIOSGameCenterLoadAchievements(qmoCallback callback) noexcept {
  if (!gc::authenticated()) return QMO_FAILURE;
  return gc::startUnderRule(QMO_GC_ACHIEVEMENTS_LOADED, callback, nullptr,
                            [] { gk::GameService::shared().loadAchievements(&progressLoaded); });
}

qmoResult qmoIOSGameCenterAchievementsReset() noexcept {
  if (!gc::authenticated()) return QMO_FAILURE;
  try {
    // The reset's outcome is not reported: its completion does nothing.
    gk::GameService::shared().resetAchievements([](const gk::GKError*) {});
  } catch (...) {
    return gc::fail(QMO_GC_ERR_FAILED, QMO_FAILURE);
  }
  // Success means only that the reset was requested, not that the service carried it out.
  return QMO_SUCCESS;
}

qmoResult qmoIOSGameCenterReportAchievement(const char* identifier, int32_t percent, qmoCallback callback) noexcept {
  if (!gc::authenticated()) return QMO_FAILURE;
  return gc::startUnderRule(
      QMO_GC_ACHIEVEMENT_REPORTED, callback, nullptr,
      [identifier, percent] {
        // The percentage is passed on as given, without a range check here. The banner setting is
        // read at the time of the report, so it follows the latest call of qmoIOSGameCenterGetInt
        // with 4 or 5.
        gk::GKAchievement achievement{identifier, double(percent), gc::state().showsCompletionBanner.load() != 0};
        gk::GameService::shared().reportAchievement(achievement, [](const gk::GKError* error) {
          gc::queueCode(QMO_GC_ACHIEVEMENT_REPORTED, gc::mapError(error));
        });
      },
      identifier != nullptr);
}

}  // extern "C"
