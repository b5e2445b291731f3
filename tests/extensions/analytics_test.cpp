// The analytics extensions through their entries, over the recording clients.
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "extensions/analytics/analytics.h"
#include "quillon/analytics_numbers.h"
#include "platform/analytics/analytics.h"
#include "platform/clock/clock.h"
#include "tests/support/extension_harness.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_held.h"

namespace {

namespace an = quillon::platform::analytics;
using Lines = std::vector<std::string>;

// Lists the Flurry table's entries in slot order, with member n at byte 8 * n. A fetch fills the
// struct as a block, so the order and the signatures here decide which function a test really
// calls: two swapped members would still compile and reach the wrong entry.
struct FlurryFns {
  void (*StartSession)(const char*);
  void (*EndSession)();
  int32_t (*LogEvent)(const char*);
  int32_t (*LogEventTimed)(const char*);
  int32_t (*LogEventParams)(const char*, const char*);
  int32_t (*LogEventParamsTimed)(const char*, const char*);
  void (*EndTimedEvent)(const char*, const char*);
  void (*LogError)(const char*, const char*);
  void (*SetUserID)(const char*);
  void (*SetAge)(int32_t);
  void (*CountPageView)();
  void (*SetSessionReportsOnCloseEnabled)(uint8_t);
  void (*SetSessionReportsOnPauseEnabled)(uint8_t);
};
// Catches an entry missing here or added to the table. It cannot see two entries that changed
// places, as the size stays the same.
static_assert(sizeof(FlurryFns) == 8 * FLURRY_SLOTS);

// The Google Analytics table in slot order. The two error getters come first, which the UI thread
// test relies on when it counts the rest as ZEL_GANALYTICS_SLOTS - 2. Start answers the tracker,
// or null when none was made.
struct GAFns {
  const char* (*GetErrorString)();
  int32_t (*GetError)();
  void* (*Start)(const char*, int32_t);
  void (*Stop)();
  uint8_t (*Dispatch)();
  uint8_t (*DispatchSynchronous)(int32_t);
  uint8_t (*TrackEvent)(const char*, const char*, const char*, int32_t);
  uint8_t (*TrackPageView)(const char*);
};
static_assert(sizeof(GAFns) == 8 * ZEL_GANALYTICS_SLOTS);

// The app-events table in slot order. Amounts are passed by address, so a null can mean that no
// number was given, and a parameter array comes after its record count.
struct FBFns {
  void (*SetDefaultAppId)(const char*);
  void (*ActivateApp)();
  void (*DeactivateApp)();
  void (*EnableLogging)();
  void (*Flush)();
  void (*LogPurchase)(const double*, const char*, int32_t, const zelFacebookAppEventsParam*);
  void (*LogEventWithParams)(const char*, int32_t, const zelFacebookAppEventsParam*);
  void (*LogEventWithParamsAndValueToSum)(const char*, const double*, int32_t, const zelFacebookAppEventsParam*);
};
static_assert(sizeof(FBFns) == 8 * ZEL_FB_APP_EVENTS_SLOTS);

// Each test fetches an extension's table by its registration function and name, runs entries
// through call, and then compares what the recording clients wrote down, one text line for each
// request. Comparing the whole list of lines also proves which calls made no request.
class Analytics : public quillon::test::ExtensionHarness {
 protected:
  // The clients are shared objects that outlive a test, so lines, statuses and trackers of an
  // earlier test would show up in the next one without these resets.
  void SetUp() override {
    ExtensionHarness::SetUp();
    an::FlurryClient::shared().reset();
    an::GAClient::shared().reset();
    an::FBAppEventsClient::shared().reset();
  }
};

TEST_F(Analytics, FlurryParameterTextsAndReports) {
  const auto f = fetch<FlurryFns>(&FlurryRegisterExt, "Flurry");
  // A status other than 0 separates an event that reached the client from one that was turned
  // away, which answers 0.
  an::FlurryClient::shared().setEventStatus(3);
  call(f.StartSession, "KEY-1");  // the application key comes with the call
  // The text is cut at each bar and read as key, value, key, value. "colour|red|size" gives
  // colour=red and drops size, which has no value. "k|a|k|b" keeps the later value, b. "a||b|"
  // keeps both keys with empty values. In the last two rows a lone 0xC3, the first byte of a
  // two-byte character, spoils the text as a whole, even the good pair a|b before it.
  const struct {
    const char* params;
    const char* logged;
  } cases[] = {
      {"colour|red|size", "{colour=red}"}, {"plain", "none"},  {"k|a|k|b", "{k=b}"},
      {"", "none"},                        {nullptr, "none"},  {"a||b|", "{a=,b=}"},
      {"x|\xC3", "none"},                   {"a|b|x|\xC3", "none"},  // not UTF-8: no pair at all
  };
  for (const auto& c : cases) EXPECT_EQ(call(f.LogEventParams, "ev", c.params), 3);
  // 2 is not 1, so the reports are switched off, as the expected lines below show.
  call(f.SetSessionReportsOnCloseEnabled, uint8_t(2));
  call(f.SetSessionReportsOnPauseEnabled, uint8_t(1));
  // Leaves no line: the expected list goes straight from the report switches to the logged error.
  call(f.EndSession);
  // Errors, user facts and page views reach the service as they are.
  call(f.LogError, "E-7", "disk full");
  call(f.SetUserID, "player-1");
  call(f.SetAge, 42);
  call(f.CountPageView);
  {
    // Null names and ids make no client call: none is tried and none fails.
    quillon::test::LogCapture log;
    // The answer is 0 although the client's status is 3, which shows that the client was not
    // asked.
    EXPECT_EQ(call(f.LogEvent, static_cast<const char*>(nullptr)), 0);
    call(f.LogError, "id", static_cast<const char*>(nullptr));
    call(f.SetUserID, static_cast<const char*>(nullptr));
    call(f.StartSession, static_cast<const char*>(nullptr));
    EXPECT_EQ(log.text(), "");
  }
  // The event lines are built from the same rows that made the calls, in the same order, so a new
  // row extends both. The null calls have no line here, and the comparison of the full list would
  // catch one.
  Lines expected{"Flurry startSession KEY-1"};
  for (const auto& c : cases) expected.push_back(std::string("Flurry logEvent ev ") + c.logged);
  expected.insert(expected.end(), {"Flurry sessionReportsOnClose off", "Flurry sessionReportsOnPause on",
                                   "Flurry logError E-7 disk full", "Flurry setUserID player-1", "Flurry setAge 42",
                                   "Flurry logPageView"});
  EXPECT_EQ(an::FlurryClient::shared().calls().lines(), expected);
}

// Every NULL that an entry does not name otherwise makes no request: the client sees
// nothing, and a Flurry event entry answers 0 whatever the client's status.
TEST_F(Analytics, EveryUnnamedNullMakesNoRequest) {
  const auto f = fetch<FlurryFns>(&FlurryRegisterExt, "Flurry");
  const auto fb = fetch<FBFns>(&zelFacebookAppEventsRegisterExt, "zelFacebookAppEvents");
  // With a status of 3, an answer of 0 can only come from the entry itself.
  an::FlurryClient::shared().setEventStatus(3);
  const char* const none = nullptr;
  const double* const noNumber = nullptr;
  const double sum = 2;
  const zelFacebookAppEventsParam params[] = {{"k", "1"}};
  // Rows for entries that answer nothing use the comma operator to yield 0 after the call, so one
  // check fits them all. Each row has one null argument and good values for the others, which pins
  // the refusal on that argument.
  const struct {
    const char* what;
    std::function<int32_t()> run;  // the answer, 0 for an entry that answers nothing
  } cases[] = {
      {"Flurry StartSession", [&] { return call(f.StartSession, none), 0; }},
      {"Flurry LogEvent", [&] { return call(f.LogEvent, none); }},
      {"Flurry LogEventTimed", [&] { return call(f.LogEventTimed, none); }},
      {"Flurry LogEventParams", [&] { return call(f.LogEventParams, none, "k|v"); }},
      {"Flurry LogEventParamsTimed", [&] { return call(f.LogEventParamsTimed, none, "k|v"); }},
      {"Flurry EndTimedEvent", [&] { return call(f.EndTimedEvent, none, "k|v"), 0; }},
      {"Flurry LogError id", [&] { return call(f.LogError, none, "message"), 0; }},
      {"Flurry LogError message", [&] { return call(f.LogError, "id", none), 0; }},
      {"Flurry SetUserID", [&] { return call(f.SetUserID, none), 0; }},
      {"AppEvents SetDefaultAppId", [&] { return call(fb.SetDefaultAppId, none), 0; }},
      {"AppEvents LogPurchase", [&] { return call(fb.LogPurchase, noNumber, "EUR", 1, params), 0; }},
      {"AppEvents LogEventWithParams", [&] { return call(fb.LogEventWithParams, none, 1, params), 0; }},
      {"AppEvents LogEventWithParamsAndValueToSum name",
       [&] { return call(fb.LogEventWithParamsAndValueToSum, none, &sum, 1, params), 0; }},
      {"AppEvents LogEventWithParamsAndValueToSum valueToSum",
       [&] { return call(fb.LogEventWithParamsAndValueToSum, "e", noNumber, 1, params), 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(), 0);
    // The lists are not cleared between rows, so the first request that slips through fails its
    // own row.
    EXPECT_EQ(an::FlurryClient::shared().calls().lines(), Lines{});
    EXPECT_EQ(an::FBAppEventsClient::shared().calls().lines(), Lines{});
  }
}

// The four event entries: each hands the client's recording status back unchanged; the
// timed ones start a timed event that EndTimedEvent ends.
TEST_F(Analytics, EveryFlurryEventEntryAnswersTheClientsStatus) {
  const auto f = fetch<FlurryFns>(&FlurryRegisterExt, "Flurry");
  // The lambdas capture nothing and take the table as an argument, which lets them be stored as
  // plain function pointers.
  const struct {
    const char* name;
    int32_t (*run)(const FlurryFns&);
    const char* line;
  } entries[] = {
      {"LogEvent", [](const FlurryFns& t) { return call(t.LogEvent, "e"); }, "Flurry logEvent e none"},
      {"LogEventTimed", [](const FlurryFns& t) { return call(t.LogEventTimed, "e"); }, "Flurry logEvent e none timed"},
      {"LogEventParams", [](const FlurryFns& t) { return call(t.LogEventParams, "e", "k|v"); },
       "Flurry logEvent e {k=v}"},
      {"LogEventParamsTimed", [](const FlurryFns& t) { return call(t.LogEventParamsTimed, "e", "k|v"); },
       "Flurry logEvent e {k=v} timed"},
  };
  for (const auto& e : entries) {
    // The values include one above 1 and a negative one, so an entry that turned the status into
    // yes or no, or clamped it, would fail.
    for (int32_t status : {0, 1, 5, -3}) {
      SCOPED_TRACE(std::string(e.name) + " " + std::to_string(status));
      // Clearing before each run leaves exactly one line to compare, out of 16 runs in all.
      an::FlurryClient::shared().calls().clear();
      an::FlurryClient::shared().setEventStatus(status);
      EXPECT_EQ(e.run(f), status);
      EXPECT_EQ(an::FlurryClient::shared().calls().lines(), Lines{e.line});
    }
  }
  an::FlurryClient::shared().calls().clear();
  // The value differs from the one the event started with, so the line shows that the parameters
  // given at the end are the ones passed on.
  call(f.EndTimedEvent, "e", "k|w");
  EXPECT_EQ(an::FlurryClient::shared().calls().lines(), Lines{"Flurry endTimedEvent e {k=w}"});
}

// Each entry that takes a parameter text, given NULL for it, still makes its request:
// with no parameters.
TEST_F(Analytics, EveryFlurryParameterTextThatIsNullLogsNoParameters) {
  const auto f = fetch<FlurryFns>(&FlurryRegisterExt, "Flurry");
  const char* const none = nullptr;
  // EndTimedEvent answers nothing, so its row yields 2 by the comma operator to match the status
  // the other two hand back.
  an::FlurryClient::shared().setEventStatus(2);
  const struct {
    const char* name;
    std::function<int32_t()> run;  // the answer, 2 for an entry that answers nothing
    const char* line;
  } entries[] = {
      {"LogEventParams", [&] { return call(f.LogEventParams, "e", none); }, "Flurry logEvent e none"},
      {"LogEventParamsTimed", [&] { return call(f.LogEventParamsTimed, "e", none); }, "Flurry logEvent e none timed"},
      {"EndTimedEvent", [&] { return call(f.EndTimedEvent, "e", none), 2; }, "Flurry endTimedEvent e none"},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    an::FlurryClient::shared().calls().clear();
    EXPECT_EQ(e.run(), 2);
    EXPECT_EQ(an::FlurryClient::shared().calls().lines(), Lines{e.line});
  }
}

// Each text a hit needs, given as NULL: 0 and QMO_ERR_PARAM, nothing sent; the label may
// be NULL. The number passed to Start is not used; GetErrorString is always NULL.
TEST_F(Analytics, EveryNullTextOfAGoogleAnalyticsHit) {
  const auto g = fetch<GAFns>(&zelGAnalyticsRegisterExt, "zelGAnalytics");
  const char* const none = nullptr;
  // The second Start differs from the first in its number alone, and a tracker comes back from
  // both.
  ASSERT_NE(call(g.Start, "UA-1", 0), nullptr);
  ASSERT_NE(call(g.Start, "UA-1", -99), nullptr);
  // A refused hit answers 0, sets the code and sends nothing; an accepted one answers 1 and leaves
  // the code at 0. With no label the sent fields lack the label altogether: it is not sent as an
  // empty text.
  const struct {
    const char* name;
    std::function<uint8_t()> run;
    uint8_t answer;
    int32_t code;
    const char* sent;  // or nullptr
  } hits[] = {
      {"no category", [&] { return call(g.TrackEvent, none, "a", "l", 1); }, 0, QMO_ERR_PARAM, nullptr},
      {"no action", [&] { return call(g.TrackEvent, "c", none, "l", 1); }, 0, QMO_ERR_PARAM, nullptr},
      {"neither", [&] { return call(g.TrackEvent, none, none, none, 1); }, 0, QMO_ERR_PARAM, nullptr},
      {"no screen name", [&] { return call(g.TrackPageView, none); }, 0, QMO_ERR_PARAM, nullptr},
      {"no label", [&] { return call(g.TrackEvent, "c", "a", none, 2); }, 1, 0,
       "GA send UA-1 {action=a,category=c,hitType=event,value=2}"},
      {"a label", [&] { return call(g.TrackEvent, "c", "a", "l", 3); }, 1, 0,
       "GA send UA-1 {action=a,category=c,hitType=event,label=l,value=3}"},
  };
  for (const auto& h : hits) {
    SCOPED_TRACE(h.name);
    an::GAClient::shared().calls().clear();
    EXPECT_EQ(h.run(), h.answer);
    // Reading the code also clears it, so a refusal in one row cannot be taken for an error in the
    // next.
    EXPECT_EQ(call(g.GetError), h.code);
    // Checked after refusals too: the text stays null even when a code was set just before.
    EXPECT_EQ(call(g.GetErrorString), nullptr);
    EXPECT_EQ(an::GAClient::shared().calls().lines(), h.sent != nullptr ? Lines{h.sent} : Lines{});
  }
}

// Each session-report switch, walked over every value its byte can hold: 1 turns the
// reports on, every other value off.
TEST_F(Analytics, SessionReportsAreOnForExactlyOne) {
  const auto f = fetch<FlurryFns>(&FlurryRegisterExt, "Flurry");
  const struct {
    const char* name;
    void (*entry)(uint8_t);
  } switches[] = {{"Close", f.SetSessionReportsOnCloseEnabled}, {"Pause", f.SetSessionReportsOnPauseEnabled}};
  for (const auto& s : switches) {
    // The counter is an int because a uint8_t can never exceed 255 and the loop would not end.
    // Values such as 2 or 255 show that the switch compares with 1 and does not test for non-zero.
    for (int v = 0; v <= 255; ++v) {
      an::FlurryClient::shared().calls().clear();
      call(s.entry, uint8_t(v));
      EXPECT_EQ(an::FlurryClient::shared().calls().lines(),
                Lines{std::string("Flurry sessionReportsOn") + s.name + (v == 1 ? " on" : " off")})
          << s.name << " " << v;
    }
  }
}

// Every Flurry entry, with texts and with NULL, runs on the calling thread and records
// no error code.
TEST_F(Analytics, EveryFlurryEntryRunsOnTheCallingThreadAndRecordsNoErrorCode) {
  const auto f = fetch<FlurryFns>(&FlurryRegisterExt, "Flurry");
  const char* const none = nullptr;
  // One row for each entry, with both a null and a usable text where the entry takes one that this
  // test varies. A row may call its entry more than once, as the walk judges the row as a whole.
  const Walked entries[] = {
      {"StartSession", [&] { call(f.StartSession, none); call(f.StartSession, "KEY"); }},
      {"EndSession", [&] { call(f.EndSession); }},
      {"LogEvent", [&] { call(f.LogEvent, none); call(f.LogEvent, "e"); }},
      {"LogEventTimed", [&] { call(f.LogEventTimed, "t"); }},
      {"LogEventParams", [&] { call(f.LogEventParams, "e", none); call(f.LogEventParams, "e", "k|v"); }},
      {"LogEventParamsTimed", [&] { call(f.LogEventParamsTimed, "t", none); call(f.LogEventParamsTimed, "t", "k|v"); }},
      {"EndTimedEvent", [&] { call(f.EndTimedEvent, "t", none); call(f.EndTimedEvent, "t", "k|w"); }},
      {"LogError", [&] { call(f.LogError, "id", none); call(f.LogError, "id", "message"); }},
      {"SetUserID", [&] { call(f.SetUserID, none); call(f.SetUserID, "u"); }},
      {"SetAge", [&] { call(f.SetAge, -1); call(f.SetAge, 30); }},
      {"CountPageView", [&] { call(f.CountPageView); }},
      {"SetSessionReportsOnCloseEnabled", [&] { call(f.SetSessionReportsOnCloseEnabled, uint8_t(1)); }},
      {"SetSessionReportsOnPauseEnabled", [&] { call(f.SetSessionReportsOnPauseEnabled, uint8_t(7)); }},
  };
  // Ties the rows to the table's size: an entry added to the table without a row here stops the
  // build.
  static_assert(std::size(entries) == FLURRY_SLOTS);
  walkOnTheCallingThread(entries, QMO_FLURRY_EXT_HASH);
}

// Every app-events entry, with its arguments and with NULLs, records no error code;
// DeactivateApp, which does nothing, runs on the calling thread.
TEST_F(Analytics, NoAppEventsEntryRecordsAnErrorCode) {
  const auto fb = fetch<FBFns>(&zelFacebookAppEventsRegisterExt, "zelFacebookAppEvents");
  const char* const none = nullptr;
  const double amount = 2;
  const zelFacebookAppEventsParam params[] = {{"k", "v"}};
  // Only DeactivateApp is run while the UI thread is held. It can return because it does not need
  // that thread; the other entries wait for it, as the UI thread test below shows, so holding it
  // here would stall them.
  const Walked entries[] = {
      {"SetDefaultAppId", [&] { call(fb.SetDefaultAppId, none); call(fb.SetDefaultAppId, "1"); }},
      {"ActivateApp", [&] { call(fb.ActivateApp); }},
      {"DeactivateApp", [&] { whileUIHeld([&] { call(fb.DeactivateApp); }); }},
      {"EnableLogging", [&] { call(fb.EnableLogging); }},
      {"Flush", [&] { call(fb.Flush); }},
      {"LogPurchase",
       [&] {
         // The worst case at once: no amount, no currency, a negative count and no array.
         call(fb.LogPurchase, static_cast<const double*>(nullptr), none, -1, static_cast<const zelFacebookAppEventsParam*>(nullptr));
         call(fb.LogPurchase, &amount, "EUR", 1, params);
       }},
      {"LogEventWithParams",
       [&] {
         call(fb.LogEventWithParams, none, 1, static_cast<const zelFacebookAppEventsParam*>(nullptr));
         call(fb.LogEventWithParams, "e", 1, params);
       }},
      {"LogEventWithParamsAndValueToSum",
       [&] {
         call(fb.LogEventWithParamsAndValueToSum, "e", static_cast<const double*>(nullptr), 0, params);
         call(fb.LogEventWithParamsAndValueToSum, "e", &amount, 1, params);
       }},
  };
  // As in the Flurry walk, an entry without a row stops the build.
  static_assert(std::size(entries) == ZEL_FB_APP_EVENTS_SLOTS);
  moduleCodes(true);
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    e.run();
    // The code is read under the extension's own hash, and the modules' codes are looked at
    // separately, since an entry could leave its error in either place.
    EXPECT_EQ(qmoEdkErrorGet(ZEL_FB_APP_EVENTS_EXT_HASH), 0);
    EXPECT_EQ(moduleCodes(true), "");
  }
}

// EnableLogging leaves only the client's app-event logging on: behaviours set before
// are turned off.
TEST_F(Analytics, EnableLoggingTurnsOnAppEventsAndEveryOtherLoggingOff) {
  const auto fb = fetch<FBFns>(&zelFacebookAppEventsRegisterExt, "zelFacebookAppEvents");
  // Two behaviours are set beforehand so that replacing the set can be told from adding to it:
  // adding would leave three.
  an::FBAppEventsClient::shared().setLoggingBehaviors({"informational", "network_requests"});
  call(fb.EnableLogging);
  EXPECT_EQ(an::FBAppEventsClient::shared().loggingBehaviors(), std::set<std::string>{"app_events"});
}

// zelGAnalytics: the error getters run on the calling thread, the last six on the UI
// thread while the caller waits; zelFacebookAppEvents: all but DeactivateApp on the UI
// thread (DeactivateApp: the walk above).
TEST_F(Analytics, TheUIThreadEntriesOfGoogleAnalyticsAndAppEventsWaitForIt) {
  const auto g = fetch<GAFns>(&zelGAnalyticsRegisterExt, "zelGAnalytics");
  const auto fb = fetch<FBFns>(&zelFacebookAppEventsRegisterExt, "zelFacebookAppEvents");
  // The getters have to return while the UI thread cannot run, which they could not do if they
  // handed their work to it.
  whileUIHeld([&] {
    call(g.GetErrorString);
    call(g.GetError);
  });
  const double amount = 1;
  const auto* none = static_cast<const zelFacebookAppEventsParam*>(nullptr);
  // The arguments are chosen to pass the entries' own checks, so a call gets as far as its work on
  // the UI thread.
  const Walked entries[] = {
      {"Start", [&] { call(g.Start, "UA-1", 0); }},
      {"Stop", [&] { call(g.Stop); }},
      {"Dispatch", [&] { call(g.Dispatch); }},
      {"DispatchSynchronous", [&] { call(g.DispatchSynchronous, 0); }},
      {"TrackEvent", [&] { call(g.TrackEvent, "c", "a", static_cast<const char*>(nullptr), 1); }},
      {"TrackPageView", [&] { call(g.TrackPageView, "menu"); }},
      {"SetDefaultAppId", [&] { call(fb.SetDefaultAppId, "1"); }},
      {"ActivateApp", [&] { call(fb.ActivateApp); }},
      {"EnableLogging", [&] { call(fb.EnableLogging); }},
      {"Flush", [&] { call(fb.Flush); }},
      {"LogPurchase", [&] { call(fb.LogPurchase, &amount, "EUR", 0, none); }},
      {"LogEventWithParams", [&] { call(fb.LogEventWithParams, "e", 0, none); }},
      {"LogEventWithParamsAndValueToSum", [&] { call(fb.LogEventWithParamsAndValueToSum, "e", &amount, 0, none); }},
  };
  // Six Google Analytics entries, without the two getters, and seven app-events entries, without
  // DeactivateApp: 13 rows.
  static_assert(std::size(entries) == (ZEL_GANALYTICS_SLOTS - 2) + (ZEL_FB_APP_EVENTS_SLOTS - 1));
  for (const Walked& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(waitsForTheUIThread(e.run));
  }
  // A thread the runtime did not start does the work itself, with no wait.
  for (const Walked& e : entries) {
    // The same 13 rows run again with the UI thread held, this time from a foreign thread, where
    // waiting would mean that they do not return.
    SCOPED_TRACE(std::string(e.name) + " off the runtime's threads");
    quillon::test::offTheRuntimesThreadsWhileUIHeld(e.run);
  }
}

TEST_F(Analytics, GoogleAnalyticsNeedsItsTextsNotATracker) {
  const auto g = fetch<GAFns>(&zelGAnalyticsRegisterExt, "zelGAnalytics");
  // Before Start there is no tracker: the hits are accepted and nothing is sent.
  EXPECT_EQ(call(g.TrackEvent, "c", "a", static_cast<const char*>(nullptr), 1), 1);
  // The answer is 1 with no tracker there, so 1 means that the texts were good, not that a hit was
  // sent. The expected lines below hold nothing for these two calls.
  EXPECT_EQ(call(g.TrackPageView, "intro"), 1);
  EXPECT_EQ(call(g.GetError), 0);
  EXPECT_EQ(call(g.TrackEvent, "c", static_cast<const char*>(nullptr), "l", 1), 0);
  EXPECT_EQ(call(g.GetError), QMO_ERR_PARAM);
  // The second read gives 0: the first one took the code away.
  EXPECT_EQ(call(g.GetError), 0);
  EXPECT_EQ(call(g.TrackPageView, static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(call(g.GetError), QMO_ERR_PARAM);
  // A Start without a property id stops before it touches the client, so not even its dispatch
  // interval appears in the lines.
  EXPECT_EQ(call(g.Start, static_cast<const char*>(nullptr), 0), nullptr);
  void* tracker = call(g.Start, "UA-1", 0);
  EXPECT_NE(tracker, nullptr);
  // A second Start makes a tracker of its own, yet the two hits after it are sent through UA-1:
  // the first tracker made stays the one in use.
  EXPECT_NE(call(g.Start, "UA-2", 0), tracker);
  EXPECT_EQ(call(g.TrackEvent, "c", "a", static_cast<const char*>(nullptr), 7), 1);
  EXPECT_EQ(call(g.TrackPageView, "menu"), 1);
  call(g.Stop);
  // Start writes two lines, the interval and then the tracker. Stop writes none, so the list ends
  // with the page view.
  EXPECT_EQ(an::GAClient::shared().calls().lines(),
            (Lines{"GA dispatchInterval 5", "GA tracker UA-1", "GA dispatchInterval 5", "GA tracker UA-2",
                   "GA send UA-1 {action=a,category=c,hitType=event,value=7}",
                   "GA send UA-1 {hitType=appview,screenName=menu}"}));
}

// A hit is dropped until a Start has made a tracker: before any Start, after one given
// no property id, and after one the client made no tracker for. Once a tracker is made
// the hits go through it.
TEST_F(Analytics, AHitBeforeStartHasMadeATrackerIsDropped) {
  const auto g = fetch<GAFns>(&zelGAnalyticsRegisterExt, "zelGAnalytics");
  // Three ways to have no tracker. The rows run the same steps afterwards and must send the same
  // single hit.
  const struct {
    const char* name;
    std::function<void()> before;
  } cases[] = {
      {"no Start", [] {}},
      {"a Start without a property id", [&] { EXPECT_EQ(call(g.Start, static_cast<const char*>(nullptr), 0), nullptr); }},
      {"a Start the client made no tracker for",
       [&] {
         // Refusing is switched back off at once, because the Start of UA-1 in the loop has to
         // succeed for this row too.
         an::GAClient::shared().refuseTrackers(true);
         EXPECT_EQ(call(g.Start, "UA-0", 0), nullptr);
         an::GAClient::shared().refuseTrackers(false);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round ends with a tracker for UA-1. The reset has to take it away, or the next row's
    // early hits would be sent through it and not dropped.
    an::GAClient::shared().reset();
    c.before();
    EXPECT_EQ(call(g.TrackEvent, "c", "a", "l", 1), 1);
    EXPECT_EQ(call(g.TrackPageView, "intro"), 1);
    ASSERT_NE(call(g.Start, "UA-1", 0), nullptr);
    EXPECT_EQ(call(g.TrackPageView, "menu"), 1);
    Lines sent;
    // rfind with position 0 is a test for the beginning of the line. The interval and tracker
    // lines differ from row to row, so only the sends are compared.
    for (const std::string& line : an::GAClient::shared().calls().lines())
      if (line.rfind("GA send", 0) == 0) sent.push_back(line);
    EXPECT_EQ(sent, Lines{"GA send UA-1 {hitType=appview,screenName=menu}"});
  }
}

TEST_F(Analytics, BothDispatchesAskTheClientAndNeitherWaits) {
  const auto g = fetch<GAFns>(&zelGAnalyticsRegisterExt, "zelGAnalytics");
  quillon::test::VirtualTime time;  // a wait would need the clock to move; nothing moves it
  const uint64_t start = quillon::platform::clockNowMs();
  // The argument makes no difference: 60 and 0 both answer 0, and each leaves the same line that
  // Dispatch does.
  EXPECT_EQ(call(g.DispatchSynchronous, 60), 0);
  EXPECT_EQ(call(g.DispatchSynchronous, 0), 0);
  EXPECT_EQ(call(g.Dispatch), 0);
  EXPECT_EQ(quillon::platform::clockNowMs(), start);
  EXPECT_EQ(an::GAClient::shared().calls().lines(), (Lines{"GA dispatch", "GA dispatch", "GA dispatch"}));
}

TEST_F(Analytics, AppEventsTablesAndNullArguments) {
  const auto fb = fetch<FBFns>(&zelFacebookAppEventsRegisterExt, "zelFacebookAppEvents");
  quillon::test::LogCapture log;  // a null that reached the client would fail there
  call(fb.SetDefaultAppId, "123");
  call(fb.SetDefaultAppId, static_cast<const char*>(nullptr));
  call(fb.EnableLogging);
  call(fb.ActivateApp);
  call(fb.DeactivateApp);
  const double amount = 1.5, sum = 4;
  // Two records, both without a value, so that skipping them leaves an array that was there but
  // yields nothing.
  const zelFacebookAppEventsParam nulls[] = {{"a", nullptr}, {"b", nullptr}};
  // Read with a count of 4, the record without a key is skipped and the second k replaces the
  // first, which gives {k=2,m=3}.
  const zelFacebookAppEventsParam params[] = {{"k", "1"}, {nullptr, "x"}, {"k", "2"}, {"m", "3"}};
  // A null currency does not stop the purchase: it goes out as an empty text. A null amount, as in
  // the next call, does stop it.
  call(fb.LogPurchase, &amount, static_cast<const char*>(nullptr), 2, nulls);
  call(fb.LogPurchase, static_cast<const double*>(nullptr), "EUR", 0, params);
  call(fb.LogEventWithParams, "level", 4, params);
  call(fb.LogEventWithParams, static_cast<const char*>(nullptr), 0, params);
  // A count of 0 leaves the array unread, although it holds good records.
  call(fb.LogEventWithParamsAndValueToSum, "coins", &sum, 0, params);
  call(fb.LogEventWithParamsAndValueToSum, "coins", static_cast<const double*>(nullptr), 0, params);
  call(fb.Flush);
  // Twelve calls leave seven lines: the four given a null name, id or number and DeactivateApp
  // leave none. "{}" stands for an array whose records were all skipped, "none" for no array
  // passed on at all.
  EXPECT_EQ(an::FBAppEventsClient::shared().calls().lines(),
            (Lines{"FB appID 123", "FB loggingBehaviors app_events", "FB activateApp", "FB purchase 1.5 \"\" {}",
                   "FB event level - {k=2,m=3}", "FB event coins 4 none", "FB flush"}));
  // The null id given after "123" did not clear it.
  EXPECT_EQ(an::FBAppEventsClient::shared().appID(), "123");
  EXPECT_EQ(log.text().find("out of memory"), std::string::npos) << log.text();
}

// Every entry that takes parameters skips a record whose key or value is NULL, and
// keeps the others in their order.
TEST_F(Analytics, EveryAppEventsEntrySkipsARecordWithANullKeyOrValue) {
  const auto fb = fetch<FBFns>(&zelFacebookAppEventsRegisterExt, "zelFacebookAppEvents");
  const double amount = 2, sum = 3;
  // The three records to skip lie between two good ones: no key, no value, neither. An entry that
  // stopped at the first bad record would lose b=2, and one that counted kept records would read
  // past the array's end.
  const zelFacebookAppEventsParam params[] = {
      {"a", "1"}, {nullptr, "x"}, {"y", nullptr}, {nullptr, nullptr}, {"b", "2"}};
  call(fb.LogPurchase, &amount, "EUR", 5, params);
  call(fb.LogEventWithParams, "level", 5, params);
  call(fb.LogEventWithParamsAndValueToSum, "coins", &sum, 5, params);
  EXPECT_EQ(an::FBAppEventsClient::shared().calls().lines(),
            (Lines{"FB purchase 2 \"EUR\" {a=1,b=2}", "FB event level - {a=1,b=2}", "FB event coins 3 {a=1,b=2}"}));
}

}  // namespace

namespace {

// analytics.h: a parameter array goes with the event only when it is there and count is
// 1 or more; a count below 1, or no array, sends the event with none. Walked over the
// three entries that take one.
TEST_F(Analytics, AnAppEventsParameterArrayOfNoRecordsSendsNone) {
  const auto fb = fetch<FBFns>(&zelFacebookAppEventsRegisterExt, "zelFacebookAppEvents");
  const double amount = 2.5, sum = 7;
  const zelFacebookAppEventsParam params[] = {{"k", "1"}};
  const zelFacebookAppEventsParam* const none = nullptr;
  struct Case {
    int32_t count;
    const zelFacebookAppEventsParam* array;
  };
  // The first three rows have a good array and a count below 1, down to the smallest int32_t; the
  // last two have a good count and no array. Either reason alone has to be enough to send none,
  // without holding back the event.
  for (const Case c : {Case{0, params}, Case{-1, params}, Case{INT32_MIN, params}, Case{1, none}, Case{3, none}}) {
    SCOPED_TRACE(c.count);
    // Cleared for each row, so that the three lines compared belong to that row.
    an::FBAppEventsClient::shared().calls().clear();
    call(fb.LogPurchase, &amount, "EUR", c.count, c.array);
    call(fb.LogEventWithParams, "level", c.count, c.array);
    call(fb.LogEventWithParamsAndValueToSum, "coins", &sum, c.count, c.array);
    EXPECT_EQ(an::FBAppEventsClient::shared().calls().lines(),
              (Lines{"FB purchase 2.5 \"EUR\" none", "FB event level - none", "FB event coins 7 none"}));
  }
  // The counterpart to the rows above: the same array with a count of 1, the smallest that sends
  // anything, shows that the count and not the array was the reason for none.
  an::FBAppEventsClient::shared().calls().clear();
  call(fb.LogEventWithParams, "level", 1, params);
  EXPECT_EQ(an::FBAppEventsClient::shared().calls().lines(), Lines{"FB event level - {k=1}"}) << "one record goes";
}

}  // namespace
