// The social-login extension through its table, over the scripted social-login client:
// sessions and their states, login behaviours, permissions, reauthorisation, the URL
// hand-back, web dialogs, Graph requests and the share sheet.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <type_traits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/config/config.h"
#include "core/device/device.h"
#include "extensions/facebook/facebook.h"
#include "extensions/facebook/facebook_platform.h"
#include "platform/image/image_codec.h"
#include "platform/kit/kit.h"
#include "platform/sandbox/sandbox.h"
#include "platform/social/social.h"
#include "tests/support/extension_harness.h"
#include "tests/support/hostile_json.h"
#include "tests/support/ui_held.h"

namespace {

namespace pf = quillon::platform;
namespace social = quillon::platform::social;
using Texts = std::vector<std::string>;

// The extension's functions as a struct of pointers in slot order, filled by fetch() in SetUp().
// Where a member stands, not what it is called, decides which function a test reaches, so a member
// inserted or moved here shifts the ones after it while the tests still compile. The handle types
// keep the four kinds of object apart at compile time only; EveryEntryRefusesAHandleThatIsNotLive
// goes round that with casts.
struct FacebookFns {
  const char* (*GetErrorString)();
  int32_t (*GetError)();
  qmoFBSession* (*Init)(const char*, const char*);
  qmoResult (*Terminate)(qmoFBSession*);
  // The argument order differs from the two reauthorise entries: here the callback and its user
  // data come before the permission list and its count, there they come last. The final number is
  // the login behaviour walked in BehaviourMapsToTheClientAndDecidesTheCachedToken.
  qmoResult (*Login)(qmoFBSession*, qmoFBCallback, void*, const char* const*, int32_t, int32_t);
  qmoResult (*ReauthorizeRead)(qmoFBSession*, const char* const*, int32_t, qmoFBCallback, void*);
  // The audience sits between the count and the callback, which the read variant does not have. A
  // number that is no known audience is still accepted and asks the client for kAudienceNone.
  qmoResult (*ReauthorizePublish)(qmoFBSession*, const char* const*, int32_t, int32_t, qmoFBCallback, void*);
  qmoResult (*Logout)(qmoFBSession*);
  // The number is a close behaviour: 1 clears the cached token as well, while 0, 2 and -1 leave it
  // in place.
  qmoResult (*Close)(qmoFBSession*, int32_t);
  uint8_t (*LoggedIn)(qmoFBSession*);
  const char* (*AccessToken)(qmoFBSession*);
  qmoFBDialog* (*DialogWithAction)(qmoFBSession*, const char*);
  qmoResult (*DialogDelete)(qmoFBDialog*);
  qmoResult (*DialogAddParamString)(qmoFBDialog*, const char*, const char*);
  qmoResult (*DialogAddParamNumber)(qmoFBDialog*, const char*, int64_t);
  qmoResult (*DialogShow)(qmoFBDialog*, qmoFBCallback, void*);
  uint8_t (*DialogError)(qmoFBDialog*);
  uint32_t (*DialogErrorCode)(qmoFBDialog*);
  const char* (*DialogErrorString)(qmoFBDialog*);
  uint8_t (*DialogComplete)(qmoFBDialog*);
  // Answers the whole result URL, also for a dialog that did complete. Its near-namesake in the
  // last slot takes a key as well and reads the URL's query instead.
  const char* (*DialogDidNotCompleteWithUrl)(qmoFBDialog*);
  qmoFBRequest* (*RequestWithMethodName)(qmoFBSession*, const char*, const char*);
  qmoFBRequest* (*RequestWithGraphPath)(qmoFBSession*, const char*, const char*);
  qmoResult (*RequestDelete)(qmoFBRequest*);
  qmoResult (*RequestAddParamString)(qmoFBRequest*, const char*, const char*);
  qmoResult (*RequestAddParamNumber)(qmoFBRequest*, const char*, int64_t);
  qmoResult (*RequestSend)(qmoFBRequest*, qmoFBCallback, void*);
  uint8_t (*RequestError)(qmoFBRequest*);
  uint32_t (*RequestErrorCode)(qmoFBRequest*);
  const char* (*RequestErrorString)(qmoFBRequest*);
  uint8_t (*RequestComplete)(qmoFBRequest*);
  // Answers QMO_FB_RESPONSE_STRING as long as no answer is stored, so a string type with a null
  // text means that nothing has come yet. A handle that is not live gives QMO_FB_RESPONSE_OTHER,
  // the type of a null answer.
  int32_t (*ResponseType)(qmoFBRequest*);
  const char* (*ResponseRaw)(qmoFBRequest*);
  const char* (*ResponseAsString)(qmoFBRequest*);
  int64_t (*ResponseAsNumber)(qmoFBRequest*);
  int32_t (*ResponseArrayCount)(qmoFBRequest*);
  const char* (*ResponseArrayItemAsString)(qmoFBRequest*, int32_t);
  uint8_t (*ResponseDictionaryContainsItem)(qmoFBRequest*, const char*);
  const char* (*ResponseDictionaryItemAsString)(qmoFBRequest*, const char*);
  uint8_t (*SheetIsAvailable)();
  qmoFBSLComposeViewController* (*SheetCreate)();
  qmoResult (*SheetDelete)(qmoFBSLComposeViewController*);
  qmoResult (*SheetSetInitialText)(qmoFBSLComposeViewController*, const char*);
  qmoResult (*SheetAddURL)(qmoFBSLComposeViewController*, const char*);
  qmoResult (*SheetRemoveAllURLs)(qmoFBSLComposeViewController*);
  // No byte length is passed: the buffer has to hold width x height x 4 bytes, and the two sizes
  // are all the entry has to judge that by.
  qmoResult (*SheetAddImageWithData)(qmoFBSLComposeViewController*, const void*, uint32_t, uint32_t);
  qmoResult (*SheetAddImageWithFilePath)(qmoFBSLComposeViewController*, const char*);
  qmoResult (*SheetRemoveAllImages)(qmoFBSLComposeViewController*);
  qmoResult (*SheetShow)(qmoFBSLComposeViewController*, qmoFBCallback, void*);
  qmoResult (*ShareSession)(uint8_t);
  // Answers 1 with no error code for a live session and for a dead handle alike, so the answer
  // does not tell the two apart.
  qmoResult (*UseActiveSession)(qmoFBSession*);
  uint8_t (*IsActive)(qmoFBSession*);
  qmoResult (*TerminateActive)(qmoFBSession*);
  qmoFBRequest* (*RequestWithURL)(qmoFBSession*, const char*, const char*);
  const char* const* (*GetPermissions)(qmoFBSession*);
  // With a null key it answers the whole query as it stands in the URL, escapes included; with a
  // key, the decoded value of that one item, or null where the item has no readable value.
  const char* (*DialogDidCompleteWithUrl)(qmoFBDialog*, const char*);
};
// Eight bytes for each pointer, so 56 slots make 448 bytes. A member added or dropped stops the
// build here, but two members of the same size swapped with each other do not.
static_assert(sizeof(FacebookFns) == 8 * QMO_FACEBOOK_SLOTS);

// The results delivered at the yield: (handle, result) in order.
struct Results {
  // Kept in the order of delivery, so a comparison with a Seen list checks the order of the
  // results as well as their number.
  std::vector<std::pair<void*, qmoResult>> seen;
  // A static member, since the table takes a plain function pointer. The user data names the
  // Results to fill, so a test chooses where an outcome lands by the pointer it passes. The result
  // is copied at once and the pointer to it is not kept.
  static void callback(void* handle, const qmoResult* result, void* user) {
    static_cast<Results*>(user)->seen.emplace_back(handle, *result);
  }
  // Leaves the list empty, so the next comparison sees only what was delivered after this one.
  std::vector<std::pair<void*, qmoResult>> take() { return std::exchange(seen, {}); }
};
using Seen = std::vector<std::pair<void*, qmoResult>>;

// Fixture in which each test plays both sides. It asks through the table with call(), answers as
// the social-login client with onUI() or fromUI(), and then reads with delivered() what the
// callback was told. The client and the availability of the share sheet are shared by the whole
// process, so SetUp() and TearDown() put them back around each test.
class Facebook : public quillon::test::ExtensionHarness {
 protected:
  // The harness has to be up first, as onUI() and fetch() are its own. The client is reset before
  // the table is fetched, so that no session, cached token or waiting answer of an earlier test is
  // met. The availability is set too, because ShareSheetOutcomesAndImages turns it off for a
  // while.
  void SetUp() override {
    ExtensionHarness::SetUp();
    onUI([] {
      social::Client::shared().reset();
      social::ComposeSheet::setAvailable(true);
    });
    f = fetch<FacebookFns>(&qmoFacebookRegisterExt, "qmoFacebook");
  }
  // The client is reset while the harness still stands, because the reset is run through onUI();
  // the harness goes down last.
  void TearDown() override {
    onUI([] { social::Client::shared().reset(); });
    ExtensionHarness::TearDown();
  }
  // The client session made last.
  std::shared_ptr<social::Session> clientSession() {
    // The newest login's session is the last of the list, and null comes back when there was no
    // login. The shared pointer keeps the session alive for the test after the extension has
    // dropped it, which the tests of late answers rely on. A further Login makes a newer one, so a
    // test that needs the earlier session has to take it before.
    return fromUI([] {
      const auto& all = social::Client::shared().sessions();
      return all.empty() ? nullptr : all.back();
    });
  }
  // Reports a state on the newest client session, whichever handle it belongs to, so a test with
  // two logins has to hold the older session itself. There has to have been a login, because the
  // pointer is used unchecked.
  void fire(uint32_t state, const social::Error* error = nullptr) {
    auto session = clientSession();
    onUI([&] { session->fireState(state, error); });
  }
  // Results wait until the thread that asked for them yields. The yield here runs the callbacks
  // that are due on this thread, and take() then hands over what they recorded; an empty list
  // means that nothing was due.
  Seen delivered() {
    yield(0);
    return results.take();
  }
  // A session logged in with token "T1" and the given permissions.
  qmoFBSession* loggedIn(social::Permissions granted = {}) {
    qmoFBSession* s = call(f.Init, "123", static_cast<const char*>(nullptr));
    EXPECT_EQ(call(f.Login, s, &Results::callback, static_cast<void*>(&results),
                   static_cast<const char* const*>(nullptr), 0, 0),
              QMO_SUCCESS);
    auto session = clientSession();
    // The token and the permissions are in place before the open state is fired, so whatever reads
    // them on that report finds them there already.
    onUI([&] {
      session->setAccessToken("T1");
      session->setPermissions(granted);
      session->fireState(social::kStateOpen);
    });
    // The login's result is used up here. A test that starts from loggedIn() therefore begins with
    // an empty list and with no login callback left waiting, as each is told once.
    EXPECT_EQ(delivered(), (Seen{{s, QMO_SUCCESS}}));
    return s;
  }
  // Reading the code clears it, so each use judges only what happened since the one before. The
  // code belongs to the calling thread, so for a call made on another thread it has to be read
  // there.
  int32_t error() { return call(f.GetError); }

  FacebookFns f{};
  Results results;
};

// Nulls with the parameter type of the entries; a bare nullptr would have the type std::nullptr_t,
// which answer() and the conditional expressions below could not use in the same way.
constexpr const char* kNoText = nullptr;
constexpr const char* const* kNoTexts = nullptr;

// A handle of any kind as the entry takes it, and any answer as one number to compare.
template <class T>
T* as(void* handle) {
  // A cast with no check of the kind, which is what lets a walk pass a dialog where a session
  // belongs.
  return static_cast<T*>(handle);
}
// Brings results, flags, counts and pointers to one type, so that one table column can hold the
// failure value of any entry. A null pointer becomes 0 and any other pointer a number other than
// 0.
template <class R>
int64_t answer(R r) {
  if constexpr (std::is_pointer_v<R>) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(r));
  } else {
    return static_cast<int64_t>(r);
  }
}

// Each row logs a new session in, lets the client report one state, with or without an error, and
// checks the callback, the logged-in flag and whether the token can still be read. The last row
// shows that an error outweighs the state: kStateOpen together with an error ends as a failure and
// drops the client session.
TEST_F(Facebook, SessionStatesReachLoginCallbackOnce) {
  const social::Error failure{7, "nope"};
  const struct {
    uint32_t state;
    const social::Error* error;
    Seen expected;  // filled with the handle below
    uint8_t loggedIn;
    // Read through AccessToken: a text means that the extension still holds the client session,
    // null that it let go of it. While the login is still opening the session is kept although
    // LoggedIn answers 0.
    bool keepsClientSession;
  } cases[] = {
      {social::kStateOpen, nullptr, {{nullptr, QMO_SUCCESS}}, 1, true},
      {social::kStateOpenTokenExtended, nullptr, {{nullptr, QMO_SUCCESS}}, 1, true},
      {social::kStateOpening, nullptr, {}, 0, true},
      {social::kStateClosedLoginFailed, nullptr, {{nullptr, QMO_FAILURE}}, 0, false},
      {social::kStateClosed, nullptr, {{nullptr, QMO_FAILURE}}, 0, false},
      {social::kStateOpen, &failure, {{nullptr, QMO_FAILURE}}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    qmoFBSession* s = call(f.Init, "123", "x");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(call(f.Login, s, &Results::callback, static_cast<void*>(&results), kNoTexts, 0, 0), QMO_SUCCESS);
    auto session = clientSession();
    EXPECT_EQ(fromUI([&] { return session->presenter(); }), root());
    // Set before the state is reported, so that a null from AccessToken below can only mean that
    // the client session was dropped, not that it had no token.
    onUI([&] { session->setAccessToken("tok"); });
    fire(c.state, c.error);
    Seen expected = c.expected;
    for (auto& e : expected) e.first = s;
    EXPECT_EQ(delivered(), expected);
    EXPECT_EQ(call(f.LoggedIn, s), c.loggedIn);
    EXPECT_EQ(call(f.AccessToken, s) != nullptr, c.keepsClientSession);
    EXPECT_EQ(fromUI([&] { return session->tokenCleared(); }), c.error != nullptr) << "an error clears the cache";
    // One-shot: a later state of the same session reaches nobody.
    if (!expected.empty()) {
      // Only for rows whose callback has been told already. In the opening row the callback is
      // still waiting and would rightly receive this closed state as a failure.
      fire(social::kStateClosed);
      EXPECT_EQ(delivered(), Seen{});
    }
    EXPECT_EQ(call(f.Terminate, s), QMO_SUCCESS);
  }
}

// A second Login on the same handle makes a new client session. The test holds both, reports
// closed on the old one and then open on the new one, and only the second may arrive. If the old
// report were taken, the callback would be used up by a failure and the session would count as
// logged out.
TEST_F(Facebook, ALoginReplacingAnOpenOneIgnoresTheOldSessionsReports) {
  qmoFBSession* s = loggedIn();
  auto old = clientSession();
  ASSERT_EQ(call(f.Login, s, &Results::callback, static_cast<void*>(&results), kNoTexts, 0, 0), QMO_SUCCESS);
  auto current = clientSession();
  EXPECT_FALSE(fromUI([&] { return old->closed(); })) << "dropped, not closed";
  // The old session still exists, as the test holds it, and can report. This stands for a client
  // that answers after it has been replaced.
  onUI([&] { old->fireState(social::kStateClosed); });
  EXPECT_EQ(delivered(), Seen{});
  onUI([&] {
    current->setAccessToken("T2");
    current->fireState(social::kStateOpen);
  });
  EXPECT_EQ(delivered(), (Seen{{s, QMO_SUCCESS}}));
  EXPECT_STREQ(call(f.AccessToken, s), "T2");
}

// Two things follow from the behaviour: how the client session is opened, and whether a cached
// token survives the login, which also depends on the token's login type. For behaviour 1 a cached
// token of type 2 is gone after Login, both from the session and from the cache, while one of type
// 3 becomes the session's access token and stays cached.
TEST_F(Facebook, BehaviourMapsToTheClientAndDecidesTheCachedToken) {
  const struct {
    int32_t behaviour;
    int32_t loginType;
    social::LoginBehavior client;
    bool kept;
  } cases[] = {
      {1, 2, social::kLoginWithNoFallbackToWebView, false}, {1, 3, social::kLoginWithNoFallbackToWebView, true},
      {2, 5, social::kLoginForcingWebView, false},          {3, 1, social::kLoginUseSystemAccountIfPresent, false},
      {3, 4, social::kLoginUseSystemAccountIfPresent, true}, {4, 1, social::kLoginForcingWebView, true},
      {0, 3, social::kLoginWithFallbackToWebView, true},    {5, 2, social::kLoginWithFallbackToWebView, false},
      // Forcing the web view discards a cached token of every login type; keeping it keeps every one.
      {2, 0, social::kLoginForcingWebView, false},          {2, 1, social::kLoginForcingWebView, false},
      {2, 2, social::kLoginForcingWebView, false},          {2, 3, social::kLoginForcingWebView, false},
      {2, 4, social::kLoginForcingWebView, false},          {4, 0, social::kLoginForcingWebView, true},
      {4, 2, social::kLoginForcingWebView, true},           {4, 3, social::kLoginForcingWebView, true},
      {4, 4, social::kLoginForcingWebView, true},           {4, 5, social::kLoginForcingWebView, true},
      // Any other value is the first behaviour.
      {-1, 2, social::kLoginWithFallbackToWebView, false},  {-1, 3, social::kLoginWithFallbackToWebView, true},
      {INT32_MAX, 3, social::kLoginWithFallbackToWebView, true},
  };
  // One handle serves all rows. Each Login replaces the client session of the row before, so
  // clientSession() has to be read after it.
  qmoFBSession* s = call(f.Init, "123", kNoText);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.behaviour) + "/" + std::to_string(c.loginType));
    // Filled again for each row, because a row that discards the token leaves the cache empty for
    // the next one.
    onUI([&] { social::Client::shared().setCachedToken(social::CachedToken{"cached", c.loginType, {"email"}}); });
    ASSERT_EQ(call(f.Login, s, nullptr, nullptr, kNoTexts, 0, c.behaviour), QMO_SUCCESS);
    auto session = clientSession();
    EXPECT_EQ(fromUI([&] { return session->openedWith(); }), c.client);
    // A kept token shows in two places, on the new session and in the client's cache; a discarded
    // one is in neither. Checking both catches a token that was removed from one place only.
    EXPECT_EQ(fromUI([&] { return session->accessToken(); }) == "cached", c.kept);
    EXPECT_EQ(fromUI([] { return social::Client::shared().cachedToken().has_value(); }), c.kept);
    // The app ID given to Init reaches the client as its default by the time of the login.
    EXPECT_EQ(fromUI([] { return social::Client::shared().defaultAppID(); }), "123");
  }
}

// The first half checks which permissions a login asks the client for, the second half the array
// in which GetPermissions answers those that were granted.
TEST_F(Facebook, LoginPermissionListsAndGrantedPermissionArray) {
  qmoFBSession* s = call(f.Init, "123", kNoText);
  const char* some[] = {"a", nullptr, "b"};
  // No usable list, which is a null pointer whatever the count or a negative count, asks for
  // "email". A count of 0 with a list asks for nothing at all. Nulls inside a list are passed
  // over, so the three entries of `some` ask for "a" and "b".
  const struct {
    const char* const* texts;
    int32_t count;
    Texts asked;
  } cases[] = {{kNoTexts, 2, {"email"}}, {some, -1, {"email"}}, {some, 0, {}}, {some, 3, {"a", "b"}}};
  for (const auto& c : cases) {
    ASSERT_EQ(call(f.Login, s, nullptr, nullptr, c.texts, c.count, 0), QMO_SUCCESS);
    auto session = clientSession();
    EXPECT_EQ(fromUI([&] { return session->requestedPermissions(); }), c.asked);
  }
  // No list from the client: the array is empty.
  const char* const* empty = call(f.GetPermissions, s);
  // With no permissions the entry still answers an array, whose first slot is the terminating
  // null, so a caller can loop over it without a check. Null itself is the answer for a session
  // handle that is not live.
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], nullptr);
  auto session = clientSession();
  // Grants the names p0 to p(n-1) and reads them back. Each call rewrites the one array, so
  // pointers from an earlier call then show the new names.
  const auto grant = [&](int n) {
    social::Permissions names;
    for (int i = 0; i < n; ++i) names.push_back("p" + std::to_string(i));
    onUI([&] { session->setPermissions(names); });
    return call(f.GetPermissions, s);
  };
  const char* const* many = grant(200);
  EXPECT_EQ(many, empty) << "one array";
  // Of 200 names the first 128 stay, p0 to p127, and slot 128 holds the terminator; the array
  // therefore has one slot more than the limit.
  EXPECT_STREQ(many[127], "p127");
  EXPECT_EQ(many[128], nullptr);
  // At the edge: 127 and 128 names whole, the 129th left out.
  for (const int n : {127, 128, 129}) {
    const char* const* names = grant(n);
    // For 127, 128 and 129 names this gives 127, 128 and 128. In the last case p127 is still the
    // final name and names[128] is null, so the name past the limit does not take the terminator's
    // slot.
    const int kept = std::min(n, int(QMO_FB_MAX_PERMISSIONS));
    EXPECT_STREQ(names[kept - 1], ("p" + std::to_string(kept - 1)).c_str()) << n;
    EXPECT_EQ(names[kept], nullptr) << n;
  }
  const char* const* few = grant(3);
  EXPECT_STREQ(few[2], "p2");
  // The call before left 128 names in the array. All the slots from 3 up to and including the
  // terminator's have to be null again, not just slot 3, or old names would remain behind the new
  // end.
  for (int i = 3; i <= QMO_FB_MAX_PERMISSIONS; ++i) EXPECT_EQ(few[i], nullptr) << "slot " << i << " freed";
  // The skipped name leaves no gap: "x" moves to slot 0 and the terminator follows in slot 1. A
  // null in slot 0 would look like an empty list.
  onUI([&] { session->setPermissions(social::Permissions{std::nullopt, "x"}); });
  EXPECT_STREQ(call(f.GetPermissions, s)[0], "x") << "a name the client answers with none is skipped";
  EXPECT_EQ(call(f.GetPermissions, s)[1], nullptr);
}

// Follows one session through its reauthorisations: refused before there is a login, asked for,
// joined by a second request while the first waits, answered for both, and at last asked again and
// denied.
TEST_F(Facebook, ReauthorisationNeedsASessionAndAsksOneAtATime) {
  qmoFBSession* s = call(f.Init, "123", kNoText);
  const char* wanted[] = {"publish_actions"};
  Results other;
  // A second callback function: the same one twice for one session is registered once.
  const qmoFBCallback otherCallback = [](void* handle, const qmoResult* result, void* user) {
    // Passes everything on to Results::callback; only its address differs, which makes it a
    // registration of its own.
    Results::callback(handle, result, user);
  };
  // No client session: refused, nothing registered, nothing outstanding.
  EXPECT_EQ(call(f.ReauthorizeRead, s, wanted, 1, otherCallback, static_cast<void*>(&other)), QMO_FAILURE);
  EXPECT_FALSE(qmoEdkCallbacksIsRegistered(qmoFacebookHash(), QMO_FB_EVENT_REAUTHORIZE, s));
  // Ends the session that was refused; the rest needs one whose login is open, which loggedIn()
  // makes.
  call(f.Terminate, s);
  s = loggedIn();
  auto session = clientSession();
  EXPECT_EQ(call(f.ReauthorizePublish, s, wanted, 1, 25, &Results::callback, static_cast<void*>(&results)),
            QMO_SUCCESS);
  // One is outstanding: the second asks the client for nothing, and its callback stays.
  EXPECT_EQ(call(f.ReauthorizeRead, s, wanted, 1, otherCallback, static_cast<void*>(&other)), QMO_SUCCESS);
  EXPECT_EQ(error(), 0);
  const auto asked = fromUI([&] { return session->reauthorizations(); });
  // Two entries were called and both answered 0, but the client was asked once, with the publish
  // request that came first. The read request only added its callback to the one that was waiting.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].publish);
  EXPECT_EQ(asked[0].audience, social::kAudienceNone) << "25 is no audience";
  onUI([&] { session->finishReauthorize(); });
  // The first one's result reaches every callback registered for it.
  EXPECT_EQ(delivered(), (Seen{{s, QMO_SUCCESS}}));
  EXPECT_EQ(other.take(), (Seen{{s, QMO_SUCCESS}}));
  EXPECT_FALSE(qmoEdkCallbacksIsRegistered(qmoFacebookHash(), QMO_FB_EVENT_REAUTHORIZE, s)) << "one-shot";
  // The session was logged in with no permissions, so this name can only come from the
  // reauthorisation that was just granted.
  EXPECT_STREQ(call(f.GetPermissions, s)[0], "publish_actions");
  // Answered: the next one is asked for, and its failure comes back as 1.
  EXPECT_EQ(call(f.ReauthorizeRead, s, kNoTexts, 0, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
  // The client's code 3 does not reach the callback, which is told the plain QMO_FAILURE.
  const social::Error denied{3, "denied"};
  onUI([&] { session->finishReauthorize(&denied); });
  EXPECT_EQ(delivered(), (Seen{{s, QMO_FAILURE}}));
  EXPECT_EQ(call(f.LoggedIn, s), 1) << "the session stays";
}

// A reauthorisation of a session with no login (none yet, or one closed, logged out or
// failed) answers 1 with no error code, registers nothing and asks the client for
// nothing; a login still opening is asked (0).
TEST_F(Facebook, AReauthorisationWithoutALoginAnswersOne) {
  const social::Error failure{4, "failed"};
  const struct {
    const char* name;
    // Makes the session anew instead of holding one, because each case runs twice, for the read
    // and for the publish entry, and each run ends with Terminate.
    std::function<qmoFBSession*()> make;
    qmoResult answer;
  } cases[] = {
      {"never logged in", [&] { return call(f.Init, "123", kNoText); }, QMO_FAILURE},
      {"closed",
       [&] {
         qmoFBSession* s = loggedIn();
         EXPECT_EQ(call(f.Close, s, 0), QMO_SUCCESS);
         return s;
       },
       QMO_FAILURE},
      {"logged out",
       [&] {
         qmoFBSession* s = loggedIn();
         EXPECT_EQ(call(f.Logout, s), QMO_SUCCESS);
         return s;
       },
       QMO_FAILURE},
      {"login failed",
       [&] {
         qmoFBSession* s = call(f.Init, "123", kNoText);
         EXPECT_EQ(call(f.Login, s, nullptr, nullptr, kNoTexts, 0, 0), QMO_SUCCESS);
         // Reports on the client session that the Login just above has made, as that is the newest
         // one.
         fire(social::kStateClosedLoginFailed);
         return s;
       },
       QMO_FAILURE},
      {"login reported an error",
       [&] {
         qmoFBSession* s = call(f.Init, "123", kNoText);
         EXPECT_EQ(call(f.Login, s, nullptr, nullptr, kNoTexts, 0, 0), QMO_SUCCESS);
         fire(social::kStateOpen, &failure);
         return s;
       },
       QMO_FAILURE},
      {"login still opening",
       [&] {
         qmoFBSession* s = call(f.Init, "123", kNoText);
         EXPECT_EQ(call(f.Login, s, nullptr, nullptr, kNoTexts, 0, 0), QMO_SUCCESS);
         return s;
       },
       QMO_SUCCESS},
  };
  static const char* const names[] = {"user_likes"};
  for (const auto& c : cases) {
    for (const bool publish : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (publish ? ", publish" : ", read"));
      qmoFBSession* s = c.make();
      (void)delivered();
      // Counted so that the check below can show that a reauthorisation without a login does not
      // open a login of its own.
      const size_t before = fromUI([] { return social::Client::shared().sessions().size(); });
      // Adds up the requests of all client sessions, not only the newest, so that a request sent
      // to a session that has already ended would be seen too.
      const auto asked = [&] {
        return fromUI([] {
          size_t n = 0;
          for (const auto& each : social::Client::shared().sessions()) n += each->reauthorizations().size();
          return n;
        });
      };
      // The client keeps its sessions and their requests from case to case, so only the difference
      // between before and after belongs to this call.
      const size_t askedBefore = asked();
      const qmoResult answered =
          publish ? call(f.ReauthorizePublish, s, names, 1, QMO_FB_AUDIENCE_FRIENDS, &Results::callback,
                         static_cast<void*>(&results))
                  : call(f.ReauthorizeRead, s, names, 1, &Results::callback, static_cast<void*>(&results));
      EXPECT_EQ(answered, c.answer);
      EXPECT_EQ(error(), 0);
      // Registration goes hand in hand with the answer: a callback is waiting exactly when the
      // entry answered 0. One registered by a refused call could be told the result of a later
      // reauthorisation.
      EXPECT_EQ(qmoEdkCallbacksIsRegistered(qmoFacebookHash(), QMO_FB_EVENT_REAUTHORIZE, s), c.answer == QMO_SUCCESS);
      EXPECT_EQ(asked() - askedBefore, c.answer == QMO_SUCCESS ? 1u : 0u);
      EXPECT_EQ(fromUI([] { return social::Client::shared().sessions().size(); }), before);
      // Also drops the callback that still waits in the case of the opening login; no answer is
      // given for it, and the last check of the test expects that nothing arrives.
      EXPECT_EQ(call(f.Terminate, s), QMO_SUCCESS);
    }
  }
  // Read once for all the cases, after their sessions are gone: neither the refused requests nor
  // the ones that were left waiting may have produced a result.
  EXPECT_EQ(delivered(), Seen{});
}

// Each audience a publish request may name reaches the client as that audience; any
// other number asks for none.
TEST_F(Facebook, EveryAudienceReachesThePublishReauthorisation) {
  qmoFBSession* s = loggedIn();
  auto session = clientSession();
  const char* wanted[] = {"publish_actions"};
  const struct {
    int32_t audience;
    social::Audience asked;
  } cases[] = {{QMO_FB_AUDIENCE_NONE, social::kAudienceNone},
               {QMO_FB_AUDIENCE_ONLY_ME, social::kAudienceOnlyMe},
               {QMO_FB_AUDIENCE_FRIENDS, social::kAudienceFriends},
               {QMO_FB_AUDIENCE_EVERYONE, social::kAudienceEveryone},
               {-1, social::kAudienceNone},
               {31, social::kAudienceNone}};
  // reauthorizations() is a history that grows by one with each request. Counting along shows that
  // each row asked exactly once and that back() is the request of this row.
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.audience);
    ASSERT_EQ(call(f.ReauthorizePublish, s, wanted, 1, c.audience, &Results::callback, static_cast<void*>(&results)),
              QMO_SUCCESS);
    const auto asked = fromUI([&] { return session->reauthorizations(); });
    ASSERT_EQ(asked.size(), ++n);
    EXPECT_TRUE(asked.back().publish);
    EXPECT_EQ(asked.back().audience, c.asked);
    EXPECT_EQ(asked.back().permissions, std::vector<std::string>{"publish_actions"});
    // Has to be answered before the next row. While one request is outstanding a further one asks
    // the client for nothing, so the next row would find its count one short.
    onUI([&] { session->finishReauthorize(); });
    EXPECT_EQ(delivered(), (Seen{{s, QMO_SUCCESS}}));
  }
}

// Two sessions wait for their logins when URLs come back from another application. The one that
// belongs to the older session is passed over, the newest session's own URL completes it, and
// after its terminate neither URL has any effect.
TEST_F(Facebook, OpenURLReachesTheNewestSessionOnly) {
  qmoFBSession* first = call(f.Init, "111", kNoText);
  ASSERT_EQ(call(f.Login, first, &Results::callback, static_cast<void*>(&results), kNoTexts, 0, 0), QMO_SUCCESS);
  auto firstSession = clientSession();
  // The second text of Init becomes part of the URL scheme that the session answers to: "222" and
  // "lite" make fb222lite, while the first session, without such a text, has fb111.
  qmoFBSession* second = call(f.Init, "222", "lite");
  ASSERT_EQ(call(f.Login, second, &Results::callback, static_cast<void*>(&results), kNoTexts, 0, 0), QMO_SUCCESS);
  auto secondSession = clientSession();
  // Raises the application event of an opened URL. The event holds pointers to the two strings,
  // which live only until this lambda returns.
  const auto open = [&](const std::string& url) {
    const std::string source = "com.social.app";
    qmoEventDataHandleOpenUrlExtra info{nullptr, &url, &source, nullptr};
    raiseAppEvent(108, &info);
  };
  open("fb111://authorize#access_token=A");
  EXPECT_EQ(fromUI([&] { return firstSession->state(); }), social::kStateOpening) << "not the newest session";
  open("fb222lite://authorize#access_token=B");
  EXPECT_EQ(delivered(), (Seen{{second, QMO_SUCCESS}}));
  // The token is taken out of the URL's fragment, where access_token=B becomes "B".
  EXPECT_STREQ(call(f.AccessToken, second), "B");
  EXPECT_EQ(call(f.IsActive, second), 1);
  EXPECT_EQ(call(f.TerminateActive, second), QMO_SUCCESS);
  EXPECT_FALSE(fromUI([&] { return secondSession->closed(); })) << "terminate releases the session, unclosed";
  // Puts the terminated session back into the state in which a URL could complete it, so that the
  // silence after the next two URLs comes from the terminate and not from a login that had already
  // opened.
  onUI([&] { secondSession->fireState(social::kStateOpening); });
  open("fb222lite://authorize#access_token=C");
  open("fb111://authorize#access_token=C");
  EXPECT_EQ(delivered(), Seen{}) << "after terminate no session takes URLs";
  EXPECT_EQ(call(f.IsActive, second), 0);
  // Answered for a handle that the call before has already freed; this entry refuses it without an
  // error code.
  EXPECT_EQ(call(f.TerminateActive, second), QMO_FAILURE);
  EXPECT_EQ(error(), 0) << "neither records an error";
}

// A session's login is the active one from its SessionLogin (while it is opening too)
// until it closes, fails, or another session's SessionLogin takes its place.
TEST_F(Facebook, TheActiveLoginIsTheNewestOneThatHasNotEnded) {
  qmoFBSession* a = call(f.Init, "1", kNoText);
  qmoFBSession* b = call(f.Init, "2", kNoText);
  ASSERT_TRUE(a && b);
  const social::Error failure{4, "failed"};
  // Logs in without a callback, as only the flags of the two sessions matter here.
  const auto login = [&](qmoFBSession* s) { EXPECT_EQ(call(f.Login, s, nullptr, nullptr, kNoTexts, 0, 0), QMO_SUCCESS); };
  // The steps build on each other: both handles stay the same throughout, and the flags of a row
  // are the state after its step and all those before it. fire() reports on the newest client
  // session, so it acts on whichever of the two logged in last.
  const struct {
    const char* step;
    std::function<void()> run;
    uint8_t aActive, bActive;
  } steps[] = {
      {"no login yet", [] {}, 0, 0},
      {"a logs in, opening", [&] { login(a); }, 1, 0},
      {"a's login opens", [&] { fire(social::kStateOpen); }, 1, 0},
      {"b logs in", [&] { login(b); }, 0, 1},
      {"b's login opens", [&] { fire(social::kStateOpen); }, 0, 1},
      {"b closes", [&] { EXPECT_EQ(call(f.Close, b, 0), QMO_SUCCESS); }, 0, 0},
      {"a logs in again", [&] { login(a); }, 1, 0},
      {"a's login fails", [&] { fire(social::kStateClosedLoginFailed); }, 0, 0},
      {"a logs in again", [&] { login(a); }, 1, 0},
      {"a's login reports an error", [&] { fire(social::kStateOpen, &failure); }, 0, 0},
      {"a logs in and opens", [&] { login(a); fire(social::kStateOpen); }, 1, 0},
      {"a logs out", [&] { EXPECT_EQ(call(f.Logout, a), QMO_SUCCESS); }, 0, 0},
      {"b logs in and opens", [&] { login(b); fire(social::kStateOpen); }, 0, 1},
      {"the client closes b's login", [&] { fire(social::kStateClosed); }, 0, 0},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.step);
    // When b closes, a does not become active again, although its own login was never closed. Only
    // a new SessionLogin of a brings it back, as the step after that shows.
    st.run();
    EXPECT_EQ(call(f.IsActive, a), st.aActive);
    EXPECT_EQ(call(f.IsActive, b), st.bActive);
    // Asking about a session that is not active is no error, and neither is any of the steps.
    EXPECT_EQ(error(), 0);
  }
  EXPECT_EQ(call(f.Terminate, a), QMO_SUCCESS);
  EXPECT_EQ(call(f.Terminate, b), QMO_SUCCESS);
}

// The newest Init makes the current session at once, before it logs in: a login of an
// older session that returns through another application is not completed.
TEST_F(Facebook, TheNewestInitIsTheCurrentSessionBeforeItLogsIn) {
  qmoFBSession* older = call(f.Init, "111", kNoText);
  // The handle is not needed afterwards; that the session was made last is enough to take the
  // place of the older one.
  ASSERT_NE(call(f.Init, "222", kNoText), nullptr);
  ASSERT_EQ(call(f.Login, older, &Results::callback, static_cast<void*>(&results), kNoTexts, 0, 0), QMO_SUCCESS);
  auto olderSession = clientSession();
  // The scheme is the older session's own and its login is the only one waiting, so nothing but
  // the newer Init can keep this URL from completing it.
  const std::string url = "fb111://authorize#access_token=A", source = "com.social.app";
  qmoEventDataHandleOpenUrlExtra info{nullptr, &url, &source, nullptr};
  raiseAppEvent(108, &info);
  EXPECT_EQ(fromUI([&] { return olderSession->state(); }), social::kStateOpening);
  EXPECT_EQ(delivered(), Seen{});
}

// The text that AccessToken answers lives in a buffer that is written over by the next token and
// blanked when a session ends. The test reads through pointers it got earlier to see both, so it
// depends on that buffer staying readable after the session itself is gone.
TEST_F(Facebook, TokenBufferIsReusedAndWiped) {
  qmoFBSession* s = loggedIn();
  auto session = clientSession();
  const char* first = call(f.AccessToken, s);
  ASSERT_STREQ(first, "T1");
  onUI([&] { session->setAccessToken("LONGTOKEN"); });
  const char* longer = call(f.AccessToken, s);
  EXPECT_STREQ(longer, "LONGTOKEN");
  onUI([&] { session->setAccessToken("ab"); });
  const char* shorter = call(f.AccessToken, s);
  // Only these two addresses are compared, because a shorter token fits where a longer one stood.
  // Nothing is said about `first`, whose buffer had to take a longer token afterwards.
  EXPECT_EQ(shorter, longer) << "the buffer is reused";
  // "LONGTOKEN" and its terminator take 10 bytes. Comparing all 10 with "ab" followed by zeros
  // shows that the tail of the old token was cleared and not merely cut off by a new terminator.
  EXPECT_EQ(std::memcmp(shorter, "ab\0\0\0\0\0\0\0\0", 10), 0) << "no part of the old token stays";
  EXPECT_EQ(call(f.Terminate, s), QMO_SUCCESS);
  const struct {
    const char* name;
    // Lambdas without captures, held as function pointers. The table and the handle are passed in,
    // so that one loop can run three entries whose arguments differ.
    qmoResult (*end)(const FacebookFns&, qmoFBSession*);
  } ends[] = {
      {"close", [](const FacebookFns& t, qmoFBSession* h) { return call(t.Close, h, 0); }},
      {"logout", [](const FacebookFns& t, qmoFBSession* h) { return call(t.Logout, h); }},
      {"terminate", [](const FacebookFns& t, qmoFBSession* h) { return call(t.Terminate, h); }},
  };
  for (const auto& e : ends) {
    SCOPED_TRACE(e.name);
    qmoFBSession* h = loggedIn();
    auto current = clientSession();
    // Longer than the "T1" of loggedIn(), so that blanking just the first bytes would not be
    // enough to pass.
    onUI([&] { current->setAccessToken("LONGTOKEN"); });
    const char* token = call(f.AccessToken, h);
    ASSERT_STREQ(token, "LONGTOKEN");
    EXPECT_EQ(e.end(f, h), QMO_SUCCESS);
    // The pointer is read after the end of the session, also when terminate has freed the handle.
    // All 10 bytes must be 0, the nine characters and the terminator.
    EXPECT_EQ(std::memcmp(token, "\0\0\0\0\0\0\0\0\0\0", 10), 0) << "wiped";
    (void)delivered();
    // Terminate freed the handle, so the two checks below, which need a live one, hold only for
    // close and logout.
    if (std::string(e.name) == "terminate") continue;
    EXPECT_EQ(call(f.AccessToken, h), nullptr);
    EXPECT_EQ(call(f.Terminate, h), QMO_SUCCESS);
  }
  // The buffer is one for every session: the same end of another session wipes it too.
  for (const auto& e : ends) {
    SCOPED_TRACE(std::string(e.name) + " of another session");
    qmoFBSession* h = loggedIn();
    const char* token = call(f.AccessToken, h);
    ASSERT_STREQ(token, "T1");
    qmoFBSession* other = call(f.Init, "456", kNoText);
    ASSERT_NE(other, nullptr);
    // `other` was never logged in. Ending it still answers 0 and blanks the text that was read for
    // `h`, whose own login stays as it was.
    EXPECT_EQ(e.end(f, other), QMO_SUCCESS);
    EXPECT_EQ(std::memcmp(token, "\0\0", 2), 0) << "wiped";
    (void)delivered();
    // For the terminate row `other` is gone already, and a second Terminate would be refused.
    if (std::string(e.name) != "terminate") {
      EXPECT_EQ(call(f.Terminate, other), QMO_SUCCESS);
    }
    EXPECT_EQ(call(f.Terminate, h), QMO_SUCCESS);
  }
}

// How each entry that ends a login leaves the client's session, its cache and the
// logged-in flag: a close clears the cached token for behaviour 1 only, a logout always,
// and terminate frees the handle without closing the login.
TEST_F(Facebook, EachSessionEndClosesTheLoginAsItsBehaviourSays) {
  const struct {
    const char* name;
    qmoResult (*end)(const FacebookFns&, qmoFBSession*);
    // `closed` is whether the client session was closed, `cleared` whether its cached token was
    // thrown away. Only terminate has both off: the handle goes and the client's login is left
    // alone.
    bool closed, cleared;
  } ends[] = {
      {"logout", [](const FacebookFns& t, qmoFBSession* h) { return call(t.Logout, h); }, true, true},
      {"close 1", [](const FacebookFns& t, qmoFBSession* h) { return call(t.Close, h, 1); }, true, true},
      {"close 0", [](const FacebookFns& t, qmoFBSession* h) { return call(t.Close, h, 0); }, true, false},
      {"close 2", [](const FacebookFns& t, qmoFBSession* h) { return call(t.Close, h, 2); }, true, false},
      {"close -1", [](const FacebookFns& t, qmoFBSession* h) { return call(t.Close, h, -1); }, true, false},
      {"terminate", [](const FacebookFns& t, qmoFBSession* h) { return call(t.Terminate, h); }, false, false},
  };
  for (const auto& e : ends) {
    SCOPED_TRACE(e.name);
    qmoFBSession* s = loggedIn();
    auto session = clientSession();
    // Put in the cache after the login, so that the login's own handling of cached tokens cannot
    // have removed it. Whether it is there afterwards depends on the end of the session alone.
    onUI([] { social::Client::shared().setCachedToken(social::CachedToken{"cached", 3, {"email"}}); });
    EXPECT_EQ(e.end(f, s), QMO_SUCCESS);
    EXPECT_EQ(fromUI([&] { return session->closed(); }), e.closed);
    EXPECT_EQ(fromUI([&] { return session->tokenCleared(); }), e.cleared);
    EXPECT_EQ(fromUI([] { return social::Client::shared().cachedToken().has_value(); }), !e.cleared);
    EXPECT_EQ(error(), 0);
    (void)delivered();
    // `closed` is off only for terminate, whose handle can no longer be asked or freed.
    if (!e.closed) continue;
    EXPECT_EQ(call(f.LoggedIn, s), 0) << "0 after a close";
    EXPECT_EQ(call(f.Terminate, s), QMO_SUCCESS);
  }
}

// Makes one object of each kind, leaves a dialog and a request waiting for their results, and
// deletes everything. Then it checks that late answers are dropped and that the old handles are
// refused.
TEST_F(Facebook, HandlesAreCheckedAgainstTheLiveOnes) {
  qmoFBSession* s = call(f.Init, "123", kNoText);
  qmoFBDialog* d = call(f.DialogWithAction, s, "feed");
  qmoFBRequest* r = call(f.RequestWithGraphPath, s, "me", kNoText);
  qmoFBSLComposeViewController* sheet = call(f.SheetCreate);
  ASSERT_TRUE(d && r && sheet);
  // Shown and sent first, so that callbacks are registered and the client holds an operation of
  // each at the time of the deletes.
  EXPECT_EQ(call(f.DialogShow, d, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
  EXPECT_EQ(call(f.RequestSend, r, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
  EXPECT_EQ(call(f.DialogDelete, d), QMO_SUCCESS);
  EXPECT_EQ(call(f.RequestDelete, r), QMO_SUCCESS);
  EXPECT_EQ(call(f.SheetDelete, sheet), QMO_SUCCESS);
  EXPECT_EQ(call(f.Terminate, s), QMO_SUCCESS);
  EXPECT_FALSE(qmoEdkCallbacksIsRegistered(qmoFacebookHash(), QMO_FB_EVENT_DIALOG, d));
  EXPECT_FALSE(qmoEdkCallbacksIsRegistered(qmoFacebookHash(), QMO_FB_EVENT_REQUEST, r));
  // Results that come after the delete reach nobody.
  onUI([&] {
    // The client still knows both operations and answers them. The extension has to notice that
    // their objects are gone and must not call back with a freed handle.
    social::Client::shared().answerDialog(0, std::nullopt);
    social::Client::shared().answerRequest("\"late\"");
  });
  EXPECT_EQ(delivered(), Seen{});
  // The deleted dialog's address under the type of a session. There is no object behind it to look
  // at, so the value itself has to be looked up among the live sessions.
  auto stale = static_cast<qmoFBSession*>(static_cast<void*>(d));
  // The calls are made while this table is being filled; the loop below only reports how they
  // went. The error code is read once after all of them and so does not say which call recorded
  // it.
  const struct {
    const char* name;
    bool refused;
  } checks[] = {
      {"dialog", call(f.DialogAddParamString, d, "k", "v") == QMO_FAILURE && call(f.DialogError, d) == 0},
      {"request", call(f.ResponseType, r) == QMO_FB_RESPONSE_OTHER && call(f.RequestSend, r, nullptr, nullptr) == 1},
      {"sheet", call(f.SheetShow, sheet, nullptr, nullptr) == QMO_FAILURE},
      {"session", call(f.Login, s, nullptr, nullptr, kNoTexts, 0, 0) == QMO_FAILURE &&
                      call(f.AccessToken, stale) == nullptr},
  };
  for (const auto& c : checks) EXPECT_TRUE(c.refused) << c.name;
  EXPECT_EQ(error(), QMO_ERR_PARAM);
}

// A dialog and a request made from a session outlive its terminate: each stays valid,
// shows or is sent and gets its result, until its own delete.
TEST_F(Facebook, DialogsAndRequestsOutliveTheirSession) {
  // The dialog and the request are made while the session is logged in, but shown and sent only
  // after it is terminated, so neither may depend on the session's handle from then on.
  qmoFBSession* s = loggedIn();
  qmoFBDialog* d = call(f.DialogWithAction, s, "feed");
  qmoFBRequest* r = call(f.RequestWithGraphPath, s, "me", kNoText);
  ASSERT_TRUE(d && r);
  ASSERT_EQ(call(f.Terminate, s), QMO_SUCCESS);
  EXPECT_EQ(call(f.DialogAddParamString, d, "k", "v"), QMO_SUCCESS);
  EXPECT_EQ(call(f.DialogShow, d, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
  EXPECT_EQ(call(f.RequestSend, r, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
  EXPECT_EQ(error(), 0);
  // Both are answered in one go, the dialog first, and the results are delivered in that order.
  onUI([] {
    social::Client::shared().answerDialog(0, std::nullopt);
    social::Client::shared().answerRequest("\"x\"");
  });
  EXPECT_EQ(delivered(), (Seen{{d, QMO_SUCCESS}, {r, QMO_SUCCESS}}));
  EXPECT_EQ(call(f.ResponseType, r), QMO_FB_RESPONSE_STRING);
  // From here on the handles are dead. The same calls that answered 0 above are repeated below to
  // show that it was the delete, and not the terminate, that ended them.
  EXPECT_EQ(call(f.DialogDelete, d), QMO_SUCCESS);
  EXPECT_EQ(call(f.RequestDelete, r), QMO_SUCCESS);
  EXPECT_EQ(call(f.DialogAddParamString, d, "k", "v"), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(call(f.ResponseType, r), QMO_FB_RESPONSE_OTHER);
}

// Every entry that takes a handle, given one that is not live: NULL, deleted, made by
// nobody, or a live handle of another kind. Each answers its failure value, on the UI
// thread while the caller waits (a thread the runtime did not start runs it itself); all
// but the three whose entries say otherwise record QMO_ERR_PARAM.
TEST_F(Facebook, EveryEntryRefusesAHandleThatIsNotLive) {
  using Entry = int64_t (*)(const FacebookFns&, void*);
  // Used as an index into `deleted`, `otherKind` and `ofTheStopped`, so the order of the
  // enumerators and the order of those three arrays have to stay the same.
  enum Kind { kSession, kDialog, kRequest, kSheet };
  // Static, like the pixels and the names, so that the lambdas of the table can use them without a
  // capture. With a capture they would no longer convert to the function pointer type Entry.
  static const qmoFBCallback cb = &Results::callback;
  static const uint8_t pixels[4] = {1, 2, 3, 4};
  static const char* const names[] = {"email"};
  const struct {
    const char* name;
    Kind kind;
    Entry entry;
    // What the entry answers when it refuses, as answer() gives it: 1 from those that answer a
    // result, QMO_FB_RESPONSE_OTHER from RequestResponseType, and 0 from those that answer a
    // pointer, a flag, a count or a number.
    int64_t failure;
    // 0 for SessionUseActiveSession, SessionIsActive and TerminateActive, which refuse without
    // recording anything.
    int32_t code;
  } entries[] = {
      {"Terminate", kSession, [](const FacebookFns& t, void* h) { return answer(call(t.Terminate, as<qmoFBSession>(h))); }, 1,
       QMO_ERR_PARAM},
      {"SessionLogin", kSession,
       [](const FacebookFns& t, void* h) { return answer(call(t.Login, as<qmoFBSession>(h), cb, h, names, 1, 0)); }, 1,
       QMO_ERR_PARAM},
      {"SessionReauthorizeWithReadPermissions", kSession,
       [](const FacebookFns& t, void* h) { return answer(call(t.ReauthorizeRead, as<qmoFBSession>(h), names, 1, cb, h)); }, 1,
       QMO_ERR_PARAM},
      {"SessionReauthorizeWithPublishPermissions", kSession,
       [](const FacebookFns& t, void* h) { return answer(call(t.ReauthorizePublish, as<qmoFBSession>(h), names, 1, 10, cb, h)); },
       1, QMO_ERR_PARAM},
      {"SessionLogout", kSession, [](const FacebookFns& t, void* h) { return answer(call(t.Logout, as<qmoFBSession>(h))); }, 1,
       QMO_ERR_PARAM},
      {"SessionClose", kSession, [](const FacebookFns& t, void* h) { return answer(call(t.Close, as<qmoFBSession>(h), 1)); }, 1,
       QMO_ERR_PARAM},
      {"SessionLoggedIn", kSession, [](const FacebookFns& t, void* h) { return answer(call(t.LoggedIn, as<qmoFBSession>(h))); },
       0, QMO_ERR_PARAM},
      {"SessionAccessToken", kSession,
       [](const FacebookFns& t, void* h) { return answer(call(t.AccessToken, as<qmoFBSession>(h))); }, 0, QMO_ERR_PARAM},
      {"DialogWithAction", kSession,
       [](const FacebookFns& t, void* h) { return answer(call(t.DialogWithAction, as<qmoFBSession>(h), "feed")); }, 0,
       QMO_ERR_PARAM},
      {"RequestWithMethodName", kSession,
       [](const FacebookFns& t, void* h) { return answer(call(t.RequestWithMethodName, as<qmoFBSession>(h), "m", "GET")); }, 0,
       QMO_ERR_PARAM},
      {"RequestWithGraphPath", kSession,
       [](const FacebookFns& t, void* h) { return answer(call(t.RequestWithGraphPath, as<qmoFBSession>(h), "me", "GET")); }, 0,
       QMO_ERR_PARAM},
      {"SessionUseActiveSession", kSession,
       [](const FacebookFns& t, void* h) { return answer(call(t.UseActiveSession, as<qmoFBSession>(h))); }, 1, 0},
      {"SessionIsActive", kSession, [](const FacebookFns& t, void* h) { return answer(call(t.IsActive, as<qmoFBSession>(h))); },
       0, 0},
      {"TerminateActive", kSession,
       [](const FacebookFns& t, void* h) { return answer(call(t.TerminateActive, as<qmoFBSession>(h))); }, 1, 0},
      {"RequestWithURL", kSession,
       [](const FacebookFns& t, void* h) {
         // The URL is one that the entry accepts from a live session, so the handle is the only
         // reason left for the refusal. The other rows are given good arguments for the same
         // reason.
         return answer(call(t.RequestWithURL, as<qmoFBSession>(h), "https://graph.facebook.com/me", "GET"));
       },
       0, QMO_ERR_PARAM},
      {"SessionGetPermissions", kSession,
       [](const FacebookFns& t, void* h) { return answer(call(t.GetPermissions, as<qmoFBSession>(h))); }, 0, QMO_ERR_PARAM},
      {"DialogDelete", kDialog, [](const FacebookFns& t, void* h) { return answer(call(t.DialogDelete, as<qmoFBDialog>(h))); },
       1, QMO_ERR_PARAM},
      {"DialogAddParamString", kDialog,
       [](const FacebookFns& t, void* h) { return answer(call(t.DialogAddParamString, as<qmoFBDialog>(h), "k", "v")); }, 1,
       QMO_ERR_PARAM},
      {"DialogAddParamNumber", kDialog,
       [](const FacebookFns& t, void* h) { return answer(call(t.DialogAddParamNumber, as<qmoFBDialog>(h), "k", int64_t{5})); },
       1, QMO_ERR_PARAM},
      {"DialogShow", kDialog, [](const FacebookFns& t, void* h) { return answer(call(t.DialogShow, as<qmoFBDialog>(h), cb, h)); },
       1, QMO_ERR_PARAM},
      {"DialogError", kDialog, [](const FacebookFns& t, void* h) { return answer(call(t.DialogError, as<qmoFBDialog>(h))); }, 0,
       QMO_ERR_PARAM},
      {"DialogErrorCode", kDialog,
       [](const FacebookFns& t, void* h) { return answer(call(t.DialogErrorCode, as<qmoFBDialog>(h))); }, 0, QMO_ERR_PARAM},
      {"DialogErrorString", kDialog,
       [](const FacebookFns& t, void* h) { return answer(call(t.DialogErrorString, as<qmoFBDialog>(h))); }, 0, QMO_ERR_PARAM},
      {"DialogComplete", kDialog,
       [](const FacebookFns& t, void* h) { return answer(call(t.DialogComplete, as<qmoFBDialog>(h))); }, 0, QMO_ERR_PARAM},
      {"DialogDidNotCompleteWithUrl", kDialog,
       [](const FacebookFns& t, void* h) { return answer(call(t.DialogDidNotCompleteWithUrl, as<qmoFBDialog>(h))); }, 0,
       QMO_ERR_PARAM},
      {"DialogDidCompleteWithUrl", kDialog,
       [](const FacebookFns& t, void* h) { return answer(call(t.DialogDidCompleteWithUrl, as<qmoFBDialog>(h), kNoText)); }, 0,
       QMO_ERR_PARAM},
      {"RequestDelete", kRequest,
       [](const FacebookFns& t, void* h) { return answer(call(t.RequestDelete, as<qmoFBRequest>(h))); }, 1, QMO_ERR_PARAM},
      {"RequestAddParamString", kRequest,
       [](const FacebookFns& t, void* h) { return answer(call(t.RequestAddParamString, as<qmoFBRequest>(h), "k", "v")); }, 1,
       QMO_ERR_PARAM},
      {"RequestAddParamNumber", kRequest,
       [](const FacebookFns& t, void* h) { return answer(call(t.RequestAddParamNumber, as<qmoFBRequest>(h), "k", int64_t{5})); },
       1, QMO_ERR_PARAM},
      {"RequestSend", kRequest,
       [](const FacebookFns& t, void* h) { return answer(call(t.RequestSend, as<qmoFBRequest>(h), cb, h)); }, 1, QMO_ERR_PARAM},
      {"RequestError", kRequest, [](const FacebookFns& t, void* h) { return answer(call(t.RequestError, as<qmoFBRequest>(h))); },
       0, QMO_ERR_PARAM},
      {"RequestErrorCode", kRequest,
       [](const FacebookFns& t, void* h) { return answer(call(t.RequestErrorCode, as<qmoFBRequest>(h))); }, 0, QMO_ERR_PARAM},
      {"RequestErrorString", kRequest,
       [](const FacebookFns& t, void* h) { return answer(call(t.RequestErrorString, as<qmoFBRequest>(h))); }, 0, QMO_ERR_PARAM},
      {"RequestComplete", kRequest,
       [](const FacebookFns& t, void* h) { return answer(call(t.RequestComplete, as<qmoFBRequest>(h))); }, 0, QMO_ERR_PARAM},
      {"RequestResponseType", kRequest,
       [](const FacebookFns& t, void* h) { return answer(call(t.ResponseType, as<qmoFBRequest>(h))); }, QMO_FB_RESPONSE_OTHER,
       QMO_ERR_PARAM},
      {"RequestResponseRaw", kRequest,
       [](const FacebookFns& t, void* h) { return answer(call(t.ResponseRaw, as<qmoFBRequest>(h))); }, 0, QMO_ERR_PARAM},
      {"RequestResponseAsString", kRequest,
       [](const FacebookFns& t, void* h) { return answer(call(t.ResponseAsString, as<qmoFBRequest>(h))); }, 0, QMO_ERR_PARAM},
      {"RequestResponseAsNumber", kRequest,
       [](const FacebookFns& t, void* h) { return answer(call(t.ResponseAsNumber, as<qmoFBRequest>(h))); }, 0, QMO_ERR_PARAM},
      {"RequestResponseArrayCount", kRequest,
       [](const FacebookFns& t, void* h) { return answer(call(t.ResponseArrayCount, as<qmoFBRequest>(h))); }, 0, QMO_ERR_PARAM},
      {"RequestResponseArrayItemAsString", kRequest,
       [](const FacebookFns& t, void* h) { return answer(call(t.ResponseArrayItemAsString, as<qmoFBRequest>(h), 0)); }, 0,
       QMO_ERR_PARAM},
      {"RequestResponseDictionaryContainsItem", kRequest,
       [](const FacebookFns& t, void* h) { return answer(call(t.ResponseDictionaryContainsItem, as<qmoFBRequest>(h), "k")); },
       0, QMO_ERR_PARAM},
      {"RequestResponseDictionaryItemAsString", kRequest,
       [](const FacebookFns& t, void* h) { return answer(call(t.ResponseDictionaryItemAsString, as<qmoFBRequest>(h), "k")); },
       0, QMO_ERR_PARAM},
      {"ShareSheetDelete", kSheet,
       [](const FacebookFns& t, void* h) { return answer(call(t.SheetDelete, as<qmoFBSLComposeViewController>(h))); }, 1, QMO_ERR_PARAM},
      {"ShareSheetSetInitialText", kSheet,
       [](const FacebookFns& t, void* h) { return answer(call(t.SheetSetInitialText, as<qmoFBSLComposeViewController>(h), "hi")); }, 1,
       QMO_ERR_PARAM},
      {"ShareSheetAddURL", kSheet,
       [](const FacebookFns& t, void* h) { return answer(call(t.SheetAddURL, as<qmoFBSLComposeViewController>(h), "https://example.com/")); },
       1, QMO_ERR_PARAM},
      {"ShareSheetRemoveAllURLs", kSheet,
       [](const FacebookFns& t, void* h) { return answer(call(t.SheetRemoveAllURLs, as<qmoFBSLComposeViewController>(h))); }, 1, QMO_ERR_PARAM},
      {"ShareSheetAddImageWithData", kSheet,
       [](const FacebookFns& t, void* h) {
         // A picture of one pixel and its four bytes, which a live sheet would take.
         return answer(call(t.SheetAddImageWithData, as<qmoFBSLComposeViewController>(h), static_cast<const void*>(pixels), 1u, 1u));
       },
       1, QMO_ERR_PARAM},
      {"ShareSheetAddImageWithFilePath", kSheet,
       [](const FacebookFns& t, void* h) { return answer(call(t.SheetAddImageWithFilePath, as<qmoFBSLComposeViewController>(h), "a.png")); }, 1,
       QMO_ERR_PARAM},
      {"ShareSheetRemoveAllImages", kSheet,
       [](const FacebookFns& t, void* h) { return answer(call(t.SheetRemoveAllImages, as<qmoFBSLComposeViewController>(h))); }, 1,
       QMO_ERR_PARAM},
      {"ShareSheetShow", kSheet,
       [](const FacebookFns& t, void* h) { return answer(call(t.SheetShow, as<qmoFBSLComposeViewController>(h), cb, h)); }, 1, QMO_ERR_PARAM},
  };
  // 56 slots: the two error getters, the four that take no handle (Init, ShareSession,
  // ShareSheetIsAvailable, ShareSheetCreate), and these.
  static_assert(std::size(entries) == QMO_FACEBOOK_SLOTS - 6);
  // One live handle of each kind (to pass as another kind), then one deleted handle of
  // each kind: made after the live ones, so that none of them is a live one's address.
  qmoFBSession* s = call(f.Init, "456", kNoText);
  qmoFBDialog* d = call(f.DialogWithAction, s, "feed");
  qmoFBRequest* r = call(f.RequestWithGraphPath, s, "me", kNoText);
  qmoFBSLComposeViewController* sheet = call(f.SheetCreate);
  ASSERT_TRUE(d && r && sheet);
  qmoFBSession* gone = call(f.Init, "123", kNoText);
  qmoFBDialog* goneDialog = call(f.DialogWithAction, gone, "feed");
  qmoFBRequest* goneRequest = call(f.RequestWithGraphPath, gone, "me", kNoText);
  qmoFBSLComposeViewController* goneSheet = call(f.SheetCreate);
  ASSERT_TRUE(goneDialog && goneRequest && goneSheet);
  ASSERT_EQ(call(f.DialogDelete, goneDialog), QMO_SUCCESS);
  ASSERT_EQ(call(f.RequestDelete, goneRequest), QMO_SUCCESS);
  ASSERT_EQ(call(f.SheetDelete, goneSheet), QMO_SUCCESS);
  ASSERT_EQ(call(f.Terminate, gone), QMO_SUCCESS);
  // Also clears the code, so that the first entry of the walk starts from 0.
  ASSERT_EQ(error(), 0);
  // One address of each kind that was valid a moment ago, in the order of Kind: an entry for
  // dialogs is given deleted[kDialog], which is goneDialog.
  void* const deleted[] = {gone, goneDialog, goneRequest, goneSheet};
  // In the order of Kind too: an entry for sessions gets the live dialog, one for dialogs the live
  // session, one for requests the live sheet and one for sheets the live request. The delete
  // entries are thus handed objects that exist but are not theirs, and these must survive, as the
  // deletes after the walk check.
  void* const otherKind[] = {d, s, sheet, r};
  // Memory that can be read and is aligned to 16 bytes, but that no entry handed out. Nothing
  // about the address gives it away, so only a lookup among the live handles can refuse it.
  alignas(16) static unsigned char nobodys[64];
  for (const auto& e : entries) {
    const struct {
      const char* what;
      void* handle;
    } handles[] = {{"NULL", nullptr}, {"deleted", deleted[e.kind]}, {"foreign", nobodys},
                   {"another kind", otherKind[e.kind]}};
    for (const auto& h : handles) {
      SCOPED_TRACE(std::string(e.name) + " with a " + h.what + " handle");
      int64_t answered = 0;
      // The refusal is made on the UI thread, not before the hand-over. The helper runs the entry
      // and tells whether it waited for that thread.
      EXPECT_TRUE(waitsForTheUIThread([&] { answered = e.entry(f, h.handle); })) << "refused on the UI thread";
      EXPECT_EQ(answered, e.failure);
      EXPECT_EQ(error(), e.code);
      if (h.handle != nullptr) {
        // The event ids are walked as a range from login to share. A new id is covered only as
        // long as it lies between these two.
        for (int32_t id = QMO_FB_EVENT_LOGIN; id <= QMO_FB_EVENT_SHARE; ++id)
          EXPECT_FALSE(qmoEdkCallbacksIsRegistered(qmoFacebookHash(), id, h.handle)) << "a refused call registers nothing";
      }
    }
    // A thread the runtime did not start runs the entry itself, with no wait.
    SCOPED_TRACE(std::string(e.name) + " off the runtime's threads");
    // No entry answers -1 when it refuses, so a call that did not run at all would show.
    int64_t answered = -1;
    quillon::test::offTheRuntimesThreadsWhileUIHeld([&] { answered = e.entry(f, nullptr); });
    EXPECT_EQ(answered, e.failure);
  }
  EXPECT_EQ(delivered(), Seen{});
  // The live objects were left as they were.
  EXPECT_EQ(call(f.DialogDelete, d), QMO_SUCCESS);
  EXPECT_EQ(call(f.RequestDelete, r), QMO_SUCCESS);
  EXPECT_EQ(call(f.SheetDelete, sheet), QMO_SUCCESS);
  EXPECT_EQ(call(f.Terminate, s), QMO_SUCCESS);
  // Handles left alive when the extension stopped, the extension started again: no
  // handle is made between the stop and the walk, so none can take their address.
  qmoFBSession* stopped = call(f.Init, "789", kNoText);
  // One handle of each kind in the order of Kind, left undeleted on purpose, so that it is the
  // stop of the extension that has to invalidate them.
  void* const ofTheStopped[] = {stopped, call(f.DialogWithAction, stopped, "feed"),
                                call(f.RequestWithGraphPath, stopped, "me", kNoText), call(f.SheetCreate)};
  // Stop and start are done as one step under the lock, and the handles of the time before are not
  // freed first.
  quillon::test::locked([] {
    qmoExtTerminate();
    return qmoExtInit();
  });
  // Fetched again after the restart, so the walk below goes through the table of the extension
  // that is running now.
  f = fetch<FacebookFns>(&qmoFacebookRegisterExt, "qmoFacebook");
  for (const auto& e : entries) {
    SCOPED_TRACE(std::string(e.name) + " with a handle of the stopped extension");
    // The addresses were valid handles before the stop, and the new run has to refuse them exactly
    // like any other dead handle, with the same answer and the same code.
    EXPECT_EQ(e.entry(f, ofTheStopped[e.kind]), e.failure);
    EXPECT_EQ(error(), e.code);
  }
  EXPECT_EQ(delivered(), Seen{});
}

// The entries that take no handle: the two error getters run on the calling thread, the
// others on the UI thread while the caller waits (those with a handle: the walk above).
TEST_F(Facebook, TheErrorGettersRunOnTheCallingThreadAndTheOtherEntriesOnTheUIThread) {
  // The UI thread is held during these calls, so they can answer only if they do not wait for it.
  whileUIHeld([&] {
    EXPECT_EQ(call(f.GetErrorString), nullptr);
    EXPECT_EQ(call(f.GetError), 0);
  });
  // A counter-check of the helper: it has to be able to answer false, or the checks for true in
  // this file would prove nothing.
  EXPECT_FALSE(waitsForTheUIThread([&] { call(f.GetError); })) << "the check tells the calling thread apart";
  qmoFBSession* s = nullptr;
  qmoFBSLComposeViewController* sheet = nullptr;
  // The lambdas store what they make in `s` and `sheet` and are run twice, so the objects of the
  // first round are freed before the second round writes over the pointers.
  const Walked entries[] = {
      {"Init", [&] { s = call(f.Init, "123", kNoText); }},
      {"ShareSession", [&] { call(f.ShareSession, uint8_t(1)); }},
      {"ShareSheetIsAvailable", [&] { call(f.SheetIsAvailable); }},
      {"ShareSheetCreate", [&] { sheet = call(f.SheetCreate); }},
  };
  for (const Walked& e : entries) {
    SCOPED_TRACE(e.name);
    // Waiting matters to the caller: by the time Init or ShareSheetCreate returns, the handle has
    // been made on the UI thread.
    EXPECT_TRUE(waitsForTheUIThread(e.run));
  }
  ASSERT_TRUE(s && sheet);
  EXPECT_EQ(call(f.SheetDelete, sheet), QMO_SUCCESS);
  EXPECT_EQ(call(f.Terminate, s), QMO_SUCCESS);
  // A thread the runtime did not start does the work itself, with no wait.
  for (const Walked& e : entries) {
    SCOPED_TRACE(std::string(e.name) + " off the runtime's threads");
    // The entry is run with the UI thread held, so it succeeds only if the work is done on the
    // calling thread.
    quillon::test::offTheRuntimesThreadsWhileUIHeld(e.run);
  }
  ASSERT_TRUE(s && sheet);
  // The same pointers as above, but for the objects that the second round made; were these calls
  // refused, the handles made off the runtime's threads would not be live ones.
  EXPECT_EQ(call(f.SheetDelete, sheet), QMO_SUCCESS);
  EXPECT_EQ(call(f.Terminate, s), QMO_SUCCESS);
}

// Every entry that takes a callback, given the same one again while it is registered
// for that object: QMO_ERR_ALREADY_REGISTERED on the registering thread, and the call goes
// on (answers 0); on another application thread it is that thread's own registration.
TEST_F(Facebook, EveryEntryTakingACallbackGoesOnWhenItIsRegisteredAlready) {
  qmoFBSession* s = loggedIn();
  qmoFBSession* other = loggedIn();  // both reauthorisations register at one id of a session
  qmoFBDialog* d = call(f.DialogWithAction, s, "feed");
  qmoFBRequest* r = call(f.RequestWithGraphPath, s, "me", kNoText);
  qmoFBSLComposeViewController* sheet = call(f.SheetCreate);
  ASSERT_TRUE(d && r && sheet);
  static const char* const names[] = {"email"};
  const qmoFBCallback cb = &Results::callback;
  void* const user = &results;
  const struct {
    const char* name;
    std::function<qmoResult()> run;
  } entries[] = {
      {"SessionLogin", [&] { return call(f.Login, s, cb, user, names, 1, 0); }},
      {"SessionReauthorizeWithReadPermissions", [&] { return call(f.ReauthorizeRead, s, names, 1, cb, user); }},
      {"SessionReauthorizeWithPublishPermissions",
       [&] { return call(f.ReauthorizePublish, other, names, 1, 10, cb, user); }},
      {"DialogShow", [&] { return call(f.DialogShow, d, cb, user); }},
      {"RequestSend", [&] { return call(f.RequestSend, r, cb, user); }},
      {"ShareSheetShow", [&] { return call(f.SheetShow, sheet, cb, user); }},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    // The first run registers the callback and records nothing. No result is given in between, so
    // the second run finds the callback still waiting: it records the code, does its work
    // nevertheless and answers 0.
    EXPECT_EQ(e.run(), QMO_SUCCESS);
    EXPECT_EQ(error(), 0);
    EXPECT_EQ(e.run(), QMO_SUCCESS);
    EXPECT_EQ(error(), QMO_ERR_ALREADY_REGISTERED);
    // From another application thread the same callback is that thread's own registration.
    struct Other {
      // What the thread needs and what it found, in one object, because a thread function takes a
      // single pointer. It may live on the stack, as join() comes before the end of the block.
      const std::function<qmoResult()>* run;
      int32_t (*getError)();
      qmoResult answer;
      int32_t code;
    } o{&e.run, f.GetError, QMO_FAILURE, -1};
    const qmoThreadHandle thread = spawn(
        [](void* argument) noexcept -> uint64_t {
          auto* other = static_cast<Other*>(argument);
          other->answer = (*other->run)();
          // The code belongs to the thread that made the call, so it has to be read here; read on
          // the main thread it would be a different one.
          other->code = call(other->getError);
          return 0;
        },
        &o);
    ASSERT_EQ(join(thread), QMO_SUCCESS);
    EXPECT_EQ(o.answer, QMO_SUCCESS);
    EXPECT_EQ(o.code, 0) << "another thread's registration of the same callback";
  }
  // The sheet is on screen from the walk and is ended here before it is deleted. What this and the
  // earlier calls may still deliver is thrown away.
  onUI([] { social::ComposeSheet::latest()->finish(0); });
  (void)delivered();
  EXPECT_EQ(call(f.DialogDelete, d), QMO_SUCCESS);
  EXPECT_EQ(call(f.RequestDelete, r), QMO_SUCCESS);
  EXPECT_EQ(call(f.SheetDelete, sheet), QMO_SUCCESS);
  EXPECT_EQ(call(f.Terminate, other), QMO_SUCCESS);
  EXPECT_EQ(call(f.Terminate, s), QMO_SUCCESS);
}

// Every entry that takes a callback, called on a thread the runtime did not start: the
// callback is refused (QMO_ERR_PARAM recorded there, nothing registered) while the call
// goes on and answers 0; the result reaches no thread.
TEST_F(Facebook, ACallbackFromAThreadTheRuntimeDidNotStart) {
  qmoFBSession* fresh = call(f.Init, "123", kNoText);
  qmoFBSession* s = loggedIn();
  // Taken before the walk. Its first entry logs `fresh` in, and from then on clientSession() is
  // that login's session and not the one of `s`.
  auto session = clientSession();
  qmoFBDialog* d = call(f.DialogWithAction, s, "feed");
  qmoFBRequest* r = call(f.RequestWithGraphPath, s, "me", kNoText);
  qmoFBSLComposeViewController* sheet = call(f.SheetCreate);
  ASSERT_TRUE(fresh && d && r && sheet);
  static const char* const names[] = {"user_likes"};
  const qmoFBCallback cb = &Results::callback;
  void* const user = &results;
  const struct {
    const char* name;
    // The object and the event id under which the callback would have been registered, to check
    // that it was not.
    void* handle;
    int32_t id;
    // Calls the table directly and not through call(), because it is run on a plain std::thread.
    std::function<qmoResult()> run;
    // Plays the client's answer to the operation, so that a result exists which a wrongly
    // registered callback could receive.
    std::function<void()> answer;
    // Evidence that the operation itself was carried out although its callback was refused. The
    // two reauthorisation rows count 1 and then 2 requests on the same client session, so they
    // have to run in this order.
    std::function<bool()> wentOn;
  } entries[] = {
      {"SessionLogin", fresh, QMO_FB_EVENT_LOGIN, [&] { return f.Login(fresh, cb, user, kNoTexts, 0, 0); },
       [&] {
         // Read when the answer is given, because only the Login of this row has made this
         // session.
         auto opening = clientSession();
         onUI([&] {
           opening->setAccessToken("T2");
           opening->fireState(social::kStateOpen);
         });
       },
       [&] { return call(f.LoggedIn, fresh) == 1; }},
      {"SessionReauthorizeWithReadPermissions", s, QMO_FB_EVENT_REAUTHORIZE,
       [&] { return f.ReauthorizeRead(s, names, 1, cb, user); },
       [&] { onUI([&] { EXPECT_TRUE(session->finishReauthorize()); }); },
       [&] { return fromUI([&] { return session->reauthorizations().size(); }) == 1u; }},
      {"SessionReauthorizeWithPublishPermissions", s, QMO_FB_EVENT_REAUTHORIZE,
       [&] { return f.ReauthorizePublish(s, names, 1, QMO_FB_AUDIENCE_FRIENDS, cb, user); },
       [&] { onUI([&] { EXPECT_TRUE(session->finishReauthorize()); }); },
       [&] { return fromUI([&] { return session->reauthorizations().size(); }) == 2u; }},
      {"DialogShow", d, QMO_FB_EVENT_DIALOG, [&] { return f.DialogShow(d, cb, user); },
       [&] { onUI([] { social::Client::shared().answerDialog(0, std::nullopt); }); },
       [&] { return call(f.DialogComplete, d) == 1; }},
      {"RequestSend", r, QMO_FB_EVENT_REQUEST, [&] { return f.RequestSend(r, cb, user); },
       [&] { onUI([] { social::Client::shared().answerRequest("\"x\""); }); },
       [&] { return call(f.RequestComplete, r) == 1; }},
      {"ShareSheetShow", sheet, QMO_FB_EVENT_SHARE, [&] { return f.SheetShow(sheet, cb, user); },
       [&] {
         // The UI thread is given turns before the sheet ends, so that the work of showing it has
         // run, and again afterwards for the work that follows the end.
         uiTurns();
         onUI([] { EXPECT_TRUE(social::ComposeSheet::latest()->finish(1)); });
         uiTurns();
       },
       // The sheet's outcome handler was set (finish above found it); the view kit does
       // not present from a thread that is not the UI thread.
       [] { return true; }},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    // Neither of the two start values is expected below, so a thread that did not get as far as
    // its assignments would show.
    qmoResult answer = -5;
    int32_t code = -5;
    // A thread of the standard library, which the runtime knows nothing of. The code is read on it
    // right after the call, since it is recorded for that thread; join() makes both values visible
    // here.
    std::thread([&] {
      answer = e.run();
      code = f.GetError();
    }).join();
    EXPECT_EQ(answer, QMO_SUCCESS);
    EXPECT_EQ(code, QMO_ERR_PARAM);
    EXPECT_FALSE(qmoEdkCallbacksIsRegistered(qmoFacebookHash(), e.id, e.handle));
    e.answer();
    // The main thread yields after the answer and gets nothing: a refused callback is not passed
    // on to another thread instead.
    EXPECT_EQ(delivered(), Seen{});
    EXPECT_TRUE(e.wentOn()) << "the call went on";
  }
  onUI([&] { presentations().releaseDismissed(); });
  EXPECT_EQ(call(f.DialogDelete, d), QMO_SUCCESS);
  EXPECT_EQ(call(f.RequestDelete, r), QMO_SUCCESS);
  EXPECT_EQ(call(f.SheetDelete, sheet), QMO_SUCCESS);
  EXPECT_EQ(call(f.Terminate, s), QMO_SUCCESS);
  EXPECT_EQ(call(f.Terminate, fresh), QMO_SUCCESS);
}

// A result asked for on another application thread reaches that thread's yield, with
// the handle and the user data it passed; the main thread's yield hears nothing of it.
struct Asker {
  // What the asking thread works with and what it reports back. It lives on the test's stack, and
  // the test joins the thread before it leaves.
  FacebookFns* f;
  qmoFBSession* session;
  // Filled by the asking thread's own yield. The main thread looks at it only after join(), so it
  // needs no lock.
  Results results;
  qmoResult answer = -5;
  // Set after `answer` is written and read before `answer` is read; the atomic store and load put
  // the two threads' steps in that order.
  std::atomic<bool> asked{false};
};
// Asks for a login and then stays alive, yielding until the result has come. The thread has to
// last that long, because the result is delivered at its own yield.
uint64_t askAndWaitForTheResult(void* argument) noexcept {
  auto* a = static_cast<Asker*>(argument);
  a->answer = quillon::test::locked(
      [&] { return a->f->Login(a->session, &Results::callback, static_cast<void*>(&a->results), kNoTexts, 0, 0); });
  a->asked.store(true);
  // Each yield takes the lock for itself instead of once around the whole wait, which leaves the
  // main thread its turns in between to fire the state.
  quillon::test::eventually([&] {
    quillon::test::locked([] { return qmoDeviceYield(0); });
    return !a->results.seen.empty();
  });
  return 0;
}
TEST_F(Facebook, AResultReachesTheYieldOfTheThreadThatAskedForIt) {
  Asker a{&f, call(f.Init, "123", kNoText), {}};
  ASSERT_NE(a.session, nullptr);
  const qmoThreadHandle thread = spawn(askAndWaitForTheResult, &a);
  ASSERT_NE(thread, 0u);
  // The state can be fired only after the Login, since that is what makes the client session
  // fire() works on.
  ASSERT_TRUE(quillon::test::eventually([&] { return a.asked.load(); }));
  EXPECT_EQ(a.answer, QMO_SUCCESS);
  fire(social::kStateOpen);
  // This yield comes while the other thread may still be waiting. Whether or not that thread has
  // its result yet, the main thread has to get none.
  EXPECT_EQ(delivered(), Seen{}) << "not the main thread's";
  ASSERT_EQ(join(thread), QMO_SUCCESS);
  EXPECT_EQ(a.results.take(), (Seen{{a.session, QMO_SUCCESS}}));
  EXPECT_EQ(call(f.Terminate, a.session), QMO_SUCCESS);
}

// A Terminate on any thread removes the object's registrations, the main thread's too:
// on another application thread and on a thread the runtime did not start.
uint64_t terminateHere(void* argument) {
  // The argument is a pair of the table and the session. The result is returned as the thread's
  // exit value, which join() hands to the test.
  auto* a = static_cast<std::pair<FacebookFns*, qmoFBSession*>*>(argument);
  return uint64_t(quillon::test::locked([&] { return a->first->Terminate(a->second); }));
}
TEST_F(Facebook, ATerminateOnAnyThreadRemovesTheObjectsRegistrations) {
  for (const bool applicationThread : {true, false}) {
    SCOPED_TRACE(applicationThread ? "another application thread" : "a thread the runtime did not start");
    qmoFBSession* s = call(f.Init, "123", kNoText);
    ASSERT_EQ(call(f.Login, s, &Results::callback, static_cast<void*>(&results), kNoTexts, 0, 0), QMO_SUCCESS);
    // Makes sure that there is something to remove: the callback was registered by the main
    // thread, while the terminate comes from another one.
    ASSERT_TRUE(qmoEdkCallbacksIsRegistered(qmoFacebookHash(), QMO_FB_EVENT_LOGIN, s));
    // Starts as a failure, so that a terminate that was not carried out cannot pass for
    // QMO_SUCCESS.
    uint64_t answered = 1;
    if (applicationThread) {
      // Lives in this block only, which is long enough because the thread is joined in it.
      std::pair<FacebookFns*, qmoFBSession*> a{&f, s};
      const qmoThreadHandle thread = spawn(terminateHere, &a);
      ASSERT_NE(thread, 0u);
      ASSERT_EQ(join(thread, &answered), QMO_SUCCESS);
    } else {
      // Calls the table without the lock helper, as the thread is none of the runtime's.
      std::thread([&] { answered = uint64_t(f.Terminate(s)); }).join();
    }
    EXPECT_EQ(answered, uint64_t(QMO_SUCCESS));
    EXPECT_FALSE(qmoEdkCallbacksIsRegistered(qmoFacebookHash(), QMO_FB_EVENT_LOGIN, s));
    EXPECT_EQ(delivered(), Seen{});
  }
}

// Each kind of result, asked for twice with two callbacks before it comes: it reaches
// each callback registered for its object once, and a later result of the same object
// reaches neither (each registration ends with the result that reached it).
TEST_F(Facebook, EachResultReachesEveryCallbackRegisteredForItOnce) {
  qmoFBSession* s = loggedIn();
  qmoFBDialog* d = call(f.DialogWithAction, s, "feed");
  qmoFBRequest* r = call(f.RequestWithGraphPath, s, "me", kNoText);
  qmoFBSLComposeViewController* sheet = call(f.SheetCreate);
  ASSERT_TRUE(d && r && sheet);
  Results other;
  const qmoFBCallback otherCallback = [](void* handle, const qmoResult* result, void* user) {
    // A function of its own, so that the second registration for the same object does not count as
    // a repeat of the first.
    Results::callback(handle, result, user);
  };
  static const char* const names[] = {"email"};
  const struct {
    const char* name;
    void* handle;
    // The callback and its user data are parameters, as each operation is asked for twice with
    // different ones.
    std::function<qmoResult(qmoFBCallback, void*)> ask;
    // Run twice for each kind. The first time both callbacks are waiting, the second time both
    // registrations are used up and the same report has to reach nobody.
    std::function<void()> answer;
  } kinds[] = {
      {"login", s, [&](qmoFBCallback fn, void* u) { return call(f.Login, s, fn, u, names, 1, 0); },
       [&] {
         // Read at the time of the answer: the second Login has replaced the client session of the
         // first, and a report of the older one would be ignored.
         auto current = clientSession();
         onUI([&] { current->fireState(social::kStateOpen); });
       }},
      {"reauthorisation", s,
       [&](qmoFBCallback fn, void* u) { return call(f.ReauthorizeRead, s, names, 1, fn, u); },
       [&] {
         auto current = clientSession();
         onUI([&] { current->finishReauthorize(); });
       }},
      {"dialog", d, [&](qmoFBCallback fn, void* u) { return call(f.DialogShow, d, fn, u); },
       [&] { onUI([] { social::Client::shared().answerDialog(0, std::nullopt); }); }},
      {"request", r, [&](qmoFBCallback fn, void* u) { return call(f.RequestSend, r, fn, u); },
       [&] { onUI([] { social::Client::shared().answerRequest("\"x\""); }); }},
      {"share sheet", sheet, [&](qmoFBCallback fn, void* u) { return call(f.SheetShow, sheet, fn, u); },
       [&] {
         // The sheet is shown and taken away by work on the UI thread, which needs its turns
         // before and after the end.
         uiTurns();
         onUI([] { social::ComposeSheet::latest()->finish(1); });
         uiTurns();
       }},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(k.ask(&Results::callback, &results), QMO_SUCCESS);
    ASSERT_EQ(k.ask(otherCallback, &other), QMO_SUCCESS);
    EXPECT_EQ(error(), 0);
    k.answer();
    // Each callback has its own list, so one that was called twice, or left out, shows separately
    // from the other.
    EXPECT_EQ(delivered(), (Seen{{k.handle, QMO_SUCCESS}}));
    EXPECT_EQ(other.take(), (Seen{{k.handle, QMO_SUCCESS}}));
    k.answer();
    EXPECT_EQ(delivered(), Seen{});
    EXPECT_EQ(other.take(), Seen{});
  }
  onUI([&] { presentations().releaseDismissed(); });
  EXPECT_EQ(call(f.DialogDelete, d), QMO_SUCCESS);
  EXPECT_EQ(call(f.RequestDelete, r), QMO_SUCCESS);
  EXPECT_EQ(call(f.SheetDelete, sheet), QMO_SUCCESS);
}

// Every way a login, reauthorisation, request or share sheet can end, and what reaches
// the callback: 0 for a success, 1 for any failure (an error, a cancel, a close before
// the login opened), nothing when no result comes (a login still opening, a request the
// client answers with neither result nor error) or when the object went before its
// result (closed login, Terminate, Delete).
TEST_F(Facebook, EveryWayAResultEndsReachesTheCallbackAsItsOutcome) {
  static const char* const names[] = {"email"};
  const social::Error failure{9, "failed"};
  // The lambdas up to `share` each begin one operation and return the object whose callback is now
  // waiting. They answer void* so that sessions, dialogs, requests and sheets fit one table
  // column.
  const auto login = [&]() -> void* {
    qmoFBSession* s = call(f.Init, "123", kNoText);
    EXPECT_EQ(call(f.Login, s, &Results::callback, static_cast<void*>(&results), kNoTexts, 0, 0), QMO_SUCCESS);
    return s;
  };
  const auto reauthorize = [&]() -> void* {
    qmoFBSession* s = loggedIn();
    EXPECT_EQ(call(f.ReauthorizeRead, s, names, 1, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
    return s;
  };
  const auto request = [&]() -> void* {
    // The session made for the request is not kept: the expected result names the request, not the
    // session.
    qmoFBRequest* r = call(f.RequestWithGraphPath, loggedIn(), "me", kNoText);
    EXPECT_EQ(call(f.RequestSend, r, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
    return r;
  };
  const auto dialog = [&]() -> void* {
    qmoFBDialog* d = call(f.DialogWithAction, loggedIn(), "feed");
    EXPECT_EQ(call(f.DialogShow, d, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
    return d;
  };
  const auto share = [&]() -> void* {
    qmoFBSLComposeViewController* sheet = call(f.SheetCreate);
    EXPECT_EQ(call(f.SheetShow, sheet, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
    // Lets the sheet come up, so that the ends below meet one that has been shown.
    uiTurns();
    return sheet;
  };
  // Like the three lambdas after it, this builds the step that ends an operation. The returned
  // function takes copies of its arguments because it runs long after this call; the error it
  // points to is a local of the test and outlives the table.
  const auto state = [&](uint32_t to, const social::Error* error = nullptr) {
    return [this, to, error](void*) { fire(to, error); };
  };
  const auto reauthorized = [&](const social::Error* error) {
    return [this, error](void*) {
      auto session = clientSession();
      // That the client says yes shows that it had a request waiting. Where no result is expected,
      // the silence then comes from the extension and not from an answer that was never given.
      onUI([&] { EXPECT_TRUE(session->finishReauthorize(error)); });
    };
  };
  const auto answered = [&](std::optional<std::string> text, const social::Error* error) {
    return [this, text, error](void*) {
      onUI([&] { EXPECT_TRUE(social::Client::shared().answerRequest(text, error)); });
    };
  };
  const auto finished = [&](int32_t result) {
    return [this, result](void*) {
      // Looked up when the step runs, which is after the operation's start has made its sheet.
      auto compose = fromUI([] { return social::ComposeSheet::latest(); });
      onUI([&] { EXPECT_TRUE(compose->finish(result)); });
      uiTurns();
    };
  };
  // Ends the session's login, or the session, first; then its client session answers.
  using ClientAnswer = std::function<void(social::Session&)>;
  // Answers that come too late: in the rows that use these, the login or the session has been
  // ended before the client speaks.
  const ClientAnswer opens = [](social::Session& session) { session.fireState(social::kStateOpen); };
  const ClientAnswer grants = [](social::Session& session) { EXPECT_TRUE(session.finishReauthorize()); };
  const auto endedThen = [&](qmoResult (*end)(const FacebookFns&, qmoFBSession*), ClientAnswer answer) {
    return [this, end, answer](void* handle) {
      // Taken before the end is carried out, for two reasons: the extension may let go of the
      // session there, and in the row with another login clientSession() would afterwards be the
      // newer one, which has nothing to answer.
      auto session = clientSession();
      EXPECT_EQ(end(f, as<qmoFBSession>(handle)), QMO_SUCCESS);
      onUI([&] { answer(*session); });
    };
  };
  const auto close = [](const FacebookFns& t, qmoFBSession* h) { return call(t.Close, h, 0); };
  // No registration of the object's outlives its Terminate or Delete.
  static constexpr auto unregistered = [](void* handle) {
    // All ids from login to share are tried, whatever kind of object the handle belonged to.
    for (int32_t id = QMO_FB_EVENT_LOGIN; id <= QMO_FB_EVENT_SHARE; ++id)
      EXPECT_FALSE(qmoEdkCallbacksIsRegistered(qmoFacebookHash(), id, handle)) << id;
  };
  // Uses `unregistered`, which is static, so nothing is captured and the lambda still converts to
  // the function pointer that endedThen takes.
  const auto terminate = [](const FacebookFns& t, qmoFBSession* h) {
    const qmoResult r = call(t.Terminate, h);
    unregistered(h);
    return r;
  };
  // First deletes the object and then lets the client answer. The handle given to the answer is
  // only a value by then and must not be used as an object.
  const auto deletedThen = [&](qmoResult (*drop)(const FacebookFns&, void*), std::function<void(void*)> answer) {
    return [this, drop, answer](void* handle) {
      EXPECT_EQ(drop(f, handle), QMO_SUCCESS);
      unregistered(handle);
      answer(handle);
    };
  };
  const struct {
    const char* name;
    // `start` and `end` are run as a pair, once per row, so each row works on a new object and
    // leaves nothing for the next.
    std::function<void*()> start;
    std::function<void(void*)> end;
    std::optional<qmoResult> outcome;  // none: nothing reaches the callback
  } cases[] = {
      {"login opens", login, state(social::kStateOpen), QMO_SUCCESS},
      {"login opens, token extended", login, state(social::kStateOpenTokenExtended), QMO_SUCCESS},
      {"login fails", login, state(social::kStateClosedLoginFailed), QMO_FAILURE},
      {"login closed by the client", login, state(social::kStateClosed), QMO_FAILURE},
      {"login reports an error", login, state(social::kStateOpen, &failure), QMO_FAILURE},
      {"login still opening", login, state(social::kStateOpening), std::nullopt},
      {"SessionClose before the login opened", login, endedThen(close, [](social::Session&) {}), QMO_FAILURE},
      {"SessionLogout before the login opened", login,
       endedThen([](const FacebookFns& t, qmoFBSession* h) { return call(t.Logout, h); }, [](social::Session&) {}),
       QMO_FAILURE},
      {"Terminate before the login opened", login, endedThen(terminate, opens), std::nullopt},
      {"reauthorisation granted", reauthorize, reauthorized(nullptr), QMO_SUCCESS},
      {"reauthorisation refused", reauthorize, reauthorized(&failure), QMO_FAILURE},
      {"login closed before the reauthorisation's answer", reauthorize, endedThen(close, grants), std::nullopt},
      {"SessionLogout before the reauthorisation's answer", reauthorize,
       endedThen([](const FacebookFns& t, qmoFBSession* h) { return call(t.Logout, h); }, grants), std::nullopt},
      {"another login before the reauthorisation's answer", reauthorize,
       endedThen([](const FacebookFns& t,
                    qmoFBSession* h) { return call(t.Login, h, qmoFBCallback(nullptr), static_cast<void*>(nullptr), kNoTexts, 0, 0); },
                 grants),
       std::nullopt},
      {"Terminate before the reauthorisation's answer", reauthorize, endedThen(terminate, grants), std::nullopt},
      {"request answered", request, answered("\"x\"", nullptr), QMO_SUCCESS},
      {"request failed", request, answered(std::nullopt, &failure), QMO_FAILURE},
      {"request answered with an error", request, answered("\"x\"", &failure), QMO_FAILURE},
      {"request answered with no JSON", request, answered("{", nullptr), QMO_FAILURE},
      {"request answered with neither result nor error", request, answered(std::nullopt, nullptr), std::nullopt},
      {"request deleted before its answer", request,
       deletedThen([](const FacebookFns& t, void* h) { return call(t.RequestDelete, as<qmoFBRequest>(h)); },
                   answered("\"x\"", nullptr)),
       std::nullopt},
      {"dialog deleted before its answer", dialog,
       deletedThen([](const FacebookFns& t, void* h) { return call(t.DialogDelete, as<qmoFBDialog>(h)); },
                   [this](void*) { onUI([] { social::Client::shared().answerDialog(0, std::nullopt); }); }),
       std::nullopt},
      {"share sheet posted", share, finished(1), QMO_SUCCESS},
      {"share sheet cancelled", share, finished(0), QMO_FAILURE},
      {"share sheet deleted before it ended", share,
       deletedThen(
           [](const FacebookFns& t, void* h) { return call(t.SheetDelete, as<qmoFBSLComposeViewController>(h)); },
           finished(1)),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* handle = c.start();
    ASSERT_NE(handle, nullptr);
    // The end gets the handle because some rows close or delete the object before the client
    // answers.
    c.end(handle);
    Seen expected;
    // Rows with no outcome keep the list empty, which the comparison then takes as "nothing may
    // arrive".
    if (c.outcome) expected.emplace_back(handle, *c.outcome);
    EXPECT_EQ(delivered(), expected);
    // A failed operation is told through its callback alone; none of the rows leaves an error code
    // behind.
    EXPECT_EQ(error(), 0);
  }
  onUI([&] { presentations().releaseDismissed(); });
}

TEST_F(Facebook, NullArgumentsAnswerTheirFailureValues) {
  qmoFBSession* s = call(f.Init, "123", kNoText);
  qmoFBRequest* r = call(f.RequestWithGraphPath, s, "me", kNoText);
  // The calls run while this table is being filled, and the code is read once after them, so it
  // does not tell which of them recorded it. EveryNullRequiredTextIsRefused reads it entry by
  // entry.
  const struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"init", call(f.Init, kNoText, "x") == nullptr},
      {"action", call(f.DialogWithAction, s, kNoText) == nullptr},
      {"path", call(f.RequestWithGraphPath, s, kNoText, "GET") == nullptr},
      {"type", call(f.ResponseType, static_cast<qmoFBRequest*>(nullptr)) == 4},
      {"key", call(f.ResponseDictionaryContainsItem, r, kNoText) == 0},
      {"value", call(f.RequestAddParamString, r, "k", kNoText) == QMO_FAILURE},
      {"sheet text", call(f.SheetSetInitialText, static_cast<qmoFBSLComposeViewController*>(nullptr), "t") == 1},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.ok) << c.name;
  }
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  // Not offered: no error.
  EXPECT_EQ(call(f.RequestWithMethodName, s, "users.getInfo", "GET"), nullptr);
  EXPECT_EQ(call(f.RequestWithMethodName, s, "users.getInfo", kNoText), nullptr) << "no HTTP method is valid too";
  // The session is live here, yet the answer is the same as for a dead handle, and again without a
  // code.
  EXPECT_EQ(call(f.UseActiveSession, s), QMO_FAILURE);
  // The counter is an int on purpose: a uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int share = 0; share <= UINT8_MAX; ++share) EXPECT_EQ(call(f.ShareSession, uint8_t(share)), QMO_FAILURE) << share;
  EXPECT_EQ(error(), 0);
  // Invalid arguments are refused as anywhere else.
  EXPECT_EQ(call(f.RequestWithMethodName, s, kNoText, "GET"), nullptr);
  // The method entry refuses a null name with a code although it answers null for good names as
  // well, so only the code tells the two cases apart.
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(error(), 0) << "read once, the code is cleared";
  EXPECT_EQ(call(f.GetErrorString), nullptr);
}

// Every text an entry needs, given as NULL to an entry of live objects: the entry's
// failure value and QMO_ERR_PARAM. The pixels of a picture are walked with them.
TEST_F(Facebook, EveryNullRequiredTextIsRefused) {
  qmoFBSession* s = loggedIn();
  qmoFBDialog* d = call(f.DialogWithAction, s, "feed");
  qmoFBRequest* r = call(f.RequestWithGraphPath, s, "me", kNoText);
  qmoFBSLComposeViewController* sheet = call(f.SheetCreate);
  ASSERT_TRUE(d && r && sheet);
  // The request gets a dictionary as its answer before the walk. The two dictionary getters then
  // have something to look in, and their refusal is due to the null key and not to an answer of
  // another type.
  ASSERT_EQ(call(f.RequestSend, r, nullptr, nullptr), QMO_SUCCESS);
  onUI([] { social::Client::shared().answerRequest(R"({"k": "v"})"); });
  ASSERT_EQ(call(f.ResponseType, r), QMO_FB_RESPONSE_DICTIONARY);
  const struct {
    const char* name;
    std::function<int64_t()> run;
    int64_t failure;
  } entries[] = {
      {"Init appId", [&] { return answer(call(f.Init, kNoText, "x")); }, 0},
      {"DialogWithAction action", [&] { return answer(call(f.DialogWithAction, s, kNoText)); }, 0},
      {"DialogAddParamString key", [&] { return answer(call(f.DialogAddParamString, d, kNoText, "v")); }, 1},
      {"DialogAddParamString value", [&] { return answer(call(f.DialogAddParamString, d, "k", kNoText)); }, 1},
      {"DialogAddParamNumber key", [&] { return answer(call(f.DialogAddParamNumber, d, kNoText, int64_t{1})); }, 1},
      {"RequestWithMethodName method",
       [&] { return answer(call(f.RequestWithMethodName, s, kNoText, "GET")); }, 0},
      {"RequestWithGraphPath path", [&] { return answer(call(f.RequestWithGraphPath, s, kNoText, "GET")); }, 0},
      {"RequestWithURL url", [&] { return answer(call(f.RequestWithURL, s, kNoText, "GET")); }, 0},
      {"RequestAddParamString key", [&] { return answer(call(f.RequestAddParamString, r, kNoText, "v")); }, 1},
      {"RequestAddParamString value", [&] { return answer(call(f.RequestAddParamString, r, "k", kNoText)); }, 1},
      {"RequestAddParamNumber key", [&] { return answer(call(f.RequestAddParamNumber, r, kNoText, int64_t{1})); }, 1},
      {"RequestResponseDictionaryContainsItem key",
       [&] { return answer(call(f.ResponseDictionaryContainsItem, r, kNoText)); }, 0},
      {"RequestResponseDictionaryItemAsString key",
       [&] { return answer(call(f.ResponseDictionaryItemAsString, r, kNoText)); }, 0},
      {"ShareSheetSetInitialText text", [&] { return answer(call(f.SheetSetInitialText, sheet, kNoText)); }, 1},
      {"ShareSheetAddURL url", [&] { return answer(call(f.SheetAddURL, sheet, kNoText)); }, 1},
      {"ShareSheetAddImageWithFilePath path",
       [&] { return answer(call(f.SheetAddImageWithFilePath, sheet, kNoText)); }, 1},
      {"ShareSheetAddImageWithData pixels",
       [&] { return answer(call(f.SheetAddImageWithData, sheet, static_cast<const void*>(nullptr), 1u, 1u)); }, 1},
  };
  // The code is read after each entry, which also clears it, so one entry cannot pass on the
  // strength of the code of the one before.
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.run(), e.failure);
    EXPECT_EQ(error(), QMO_ERR_PARAM);
  }
  // The objects stay usable.
  EXPECT_EQ(call(f.DialogAddParamString, d, "k", "v"), QMO_SUCCESS);
  // The answer that came before the walk is still stored: the refused calls on this request have
  // not reset it.
  EXPECT_STREQ(call(f.ResponseDictionaryItemAsString, r, "k"), "v");
  EXPECT_EQ(call(f.DialogDelete, d), QMO_SUCCESS);
  EXPECT_EQ(call(f.RequestDelete, r), QMO_SUCCESS);
  EXPECT_EQ(call(f.SheetDelete, sheet), QMO_SUCCESS);
}

// Pictures by size: each refusal records QMO_ERR_PARAM; the largest allowed is taken.
// A picture of the bundle is found by its name with '\' read as '/'.
TEST_F(Facebook, SharePicturesBySizeAndByName) {
  // Adds pictures from memory and from files to one sheet, checking after each that the sheet's
  // list grew only if the picture was accepted, and then shows that the list is fixed once the
  // sheet is on screen.
  qmoFBSLComposeViewController* sheet = call(f.SheetCreate);
  ASSERT_NE(sheet, nullptr);
  auto compose = fromUI([] { return social::ComposeSheet::latest(); });
  static_assert(QMO_FB_MAX_IMAGE_BYTES == 4096 * 4096 * 4);
  // Exactly as many bytes as the limit, shared by all rows. The rows past the limit claim more
  // than the buffer holds, 4096 x 4097 for example 16384 bytes more, so they have to be refused
  // before any pixel is read.
  const std::vector<uint8_t> pixels(size_t(QMO_FB_MAX_IMAGE_BYTES), 7);
  // The bytes are width x height x 4 and have to be reckoned in more than 32 bits. 0x10000 x
  // 0x10000 makes 2^34, which is 0 in 32 bits, and 0x40000001 x 4 makes 2^34 + 16, which is 16;
  // both would look small enough.
  const struct {
    uint32_t width, height;
    qmoResult result;
    int32_t code;
  } cases[] = {
      {0, 3, QMO_FAILURE, QMO_ERR_PARAM},          {3, 0, QMO_FAILURE, QMO_ERR_PARAM},
      {0x10000, 0x10000, QMO_FAILURE, QMO_ERR_PARAM}, {4096, 4097, QMO_FAILURE, QMO_ERR_PARAM},
      {0x40000001, 4, QMO_FAILURE, QMO_ERR_PARAM}, {4096, 4096, QMO_SUCCESS, 0},
      {1, 1, QMO_SUCCESS, 0},
      // The smallest picture past the limit is 4 bytes over it; the limit itself is taken.
      {QMO_FB_MAX_IMAGE_BYTES / 4 + 1, 1, QMO_FAILURE, QMO_ERR_PARAM}, {1, QMO_FB_MAX_IMAGE_BYTES / 4, QMO_SUCCESS, 0},
  };
  // Nothing is removed from the sheet in this test, so the number of its pictures has to follow
  // this count through both loops.
  size_t taken = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(call(f.SheetAddImageWithData, sheet, static_cast<const void*>(pixels.data()), c.width, c.height),
              c.result);
    EXPECT_EQ(error(), c.code);
    if (c.result == QMO_SUCCESS) ++taken;
    EXPECT_EQ(fromUI([&] { return compose->images().size(); }), taken);
  }
  const std::string home = std::string(::testing::TempDir()) + "quillon_facebook_share";
  // Clears what an earlier run may have left, so that images/missing.png is really not there.
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home + "/bundle/images");
  // Two pixels, one red and one blue. PNG keeps them exactly, so the picture that the sheet gets
  // back can be compared byte for byte.
  const uint8_t rgba[2 * 1 * 4] = {255, 0, 0, 255, 0, 0, 255, 255};
  const std::vector<uint8_t> png = pf::image_codec::encodePNG(2, 1, rgba);
  ASSERT_TRUE(pf::writeFileAtomically(home + "/bundle/images/share.png", std::string(png.begin(), png.end())));
  ASSERT_TRUE(pf::writeFileAtomically(home + "/bundle/images/note.png", "no picture"));
  // Makes the new directory the bundle, which is where the names below are looked up.
  ASSERT_TRUE(pf::Sandbox::current().choose(home + "/bundle", home + "/data"));
  // A name may use '\' for '/', and may leave out the extension: images\share finds
  // images/share.png.
  const struct {
    const char* path;
    qmoResult result;
  } names[] = {{"images/share.png", QMO_SUCCESS}, {"images\\share.png", QMO_SUCCESS},
               {"images\\share", QMO_SUCCESS}, {"images/missing.png", QMO_FAILURE},
               {"images/note.png", QMO_FAILURE}};  // a file of the bundle that holds no picture
  for (const auto& n : names) {
    SCOPED_TRACE(n.path);
    EXPECT_EQ(call(f.SheetAddImageWithFilePath, sheet, n.path), n.result);
    if (n.result == QMO_SUCCESS) ++taken;
    const auto images = fromUI([&] { return compose->images(); });
    // Asserted and not just expected, because back() is read next and has to be the picture of
    // this row.
    ASSERT_EQ(images.size(), taken);
    if (n.result == QMO_SUCCESS) {
      EXPECT_EQ(images.back().width, 2u);
      EXPECT_EQ(images.back().rgba, std::vector<uint8_t>(std::begin(rgba), std::end(rgba)));
    }
  }
  // A picture that is not found or cannot be read answers 1 without a code, unlike a size that is
  // refused.
  EXPECT_EQ(error(), 0);
  // Once shown the sheet takes nothing more: each change that it would take before
  // answers 1, with no code.
  ASSERT_EQ(call(f.SheetShow, sheet, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
  uiTurns();
  // The changes below are refused because the sheet is shown, so it has to be certain first that
  // it is on screen.
  ASSERT_TRUE(fromUI([&] { return compose->onScreen(); }));
  // Each of these was accepted by a sheet before it was shown, here or in
  // ShareSheetOutcomesAndImages, so the arguments are not what is refused.
  const struct {
    const char* name;
    std::function<qmoResult()> change;
  } changes[] = {
      {"SetInitialText", [&] { return call(f.SheetSetInitialText, sheet, "Look"); }},
      {"AddURL", [&] { return call(f.SheetAddURL, sheet, "https://example.com/a"); }},
      {"AddImageWithData", [&] { return call(f.SheetAddImageWithData, sheet, static_cast<const void*>(rgba), 2u, 1u); }},
      {"AddImageWithFilePath", [&] { return call(f.SheetAddImageWithFilePath, sheet, "images/share.png"); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.change(), QMO_FAILURE);
    EXPECT_EQ(error(), 0);
  }
  // Answering 1 is not enough: the sheet on screen must also have stayed as it was, with the same
  // number of pictures and no URL.
  EXPECT_EQ(fromUI([&] { return compose->images().size(); }), taken);
  EXPECT_TRUE(fromUI([&] { return compose->urls().empty(); }));
  onUI([&] { compose->finish(0); });
  uiTurns();
  EXPECT_EQ(delivered(), (Seen{{sheet, QMO_FAILURE}}));
  EXPECT_EQ(call(f.SheetDelete, sheet), QMO_SUCCESS);
  onUI([&] { presentations().releaseDismissed(); });
}

// With no root view controller to show it from, a sheet is not shown: 1 with
// QMO_ERR_PARAM, and no outcome follows.
TEST_F(Facebook, ASheetWithNoViewControllerToShowItFromIsNotShown) {
  qmoFBSLComposeViewController* sheet = call(f.SheetCreate);
  ASSERT_NE(sheet, nullptr);
  auto compose = fromUI([] { return social::ComposeSheet::latest(); });
  // Only the show runs without a root view controller; everything before and after it is done as
  // usual.
  withoutRootViewController(
      [&] { EXPECT_EQ(call(f.SheetShow, sheet, &Results::callback, static_cast<void*>(&results)), QMO_FAILURE); });
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  // A callback left registered would wait on this sheet and be told the outcome of a later show
  // that its caller did not ask about.
  EXPECT_FALSE(qmoEdkCallbacksIsRegistered(qmoFacebookHash(), QMO_FB_EVENT_SHARE, sheet));
  // Gives the UI thread its turns before looking, so that a sheet that came up late would be
  // noticed.
  uiTurns();
  EXPECT_FALSE(fromUI([&] { return compose->onScreen(); }));
  EXPECT_EQ(call(f.SheetSetInitialText, sheet, "Look"), QMO_SUCCESS) << "never shown: still takes changes";
  EXPECT_EQ(delivered(), Seen{});
  EXPECT_EQ(call(f.SheetDelete, sheet), QMO_SUCCESS);
}

// Shows one dialog three times: completed with a result URL, ended by an error, and without a
// callback. Between the shows it checks that nothing of the previous result is left.
TEST_F(Facebook, DialogResultsSplitTheirQuery) {
  qmoFBSession* s = loggedIn();
  qmoFBDialog* d = call(f.DialogWithAction, s, "apprequests");
  EXPECT_EQ(call(f.DialogAddParamString, d, "message", "hi"), QMO_SUCCESS);
  EXPECT_EQ(call(f.DialogAddParamNumber, d, "big", int64_t(5000000000)), QMO_SUCCESS);
  EXPECT_EQ(call(f.DialogAddParamNumber, d, "neg", int64_t(-7)), QMO_SUCCESS);
  EXPECT_EQ(call(f.DialogAddParamString, d, "message", "again"), QMO_SUCCESS);
  ASSERT_EQ(call(f.DialogShow, d, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
  const auto sent = fromUI([] { return social::Client::shared().dialogs().back(); });
  EXPECT_EQ(sent.action, "apprequests");
  EXPECT_EQ(sent.session, clientSession());
  // Numbers travel as decimal texts, and 5000000000, which does not fit 32 bits, arrives whole.
  // The second "message" has replaced the first, so a key goes out once.
  EXPECT_EQ(sent.params, (social::Params{{"big", "5000000000"}, {"message", "again"}, {"neg", "-7"}}));
  const std::string url = "fbconnect://success?a=1&b=x%20y&c&d=1=2&a=3&%ZZ=1&e=%FF";
  onUI([&] { social::Client::shared().answerDialog(0, url); });
  EXPECT_EQ(delivered(), (Seen{{d, QMO_SUCCESS}}));
  EXPECT_EQ(call(f.DialogComplete, d), 1);
  // The query is handed out as it came, with its escapes and its malformed items; only reading by
  // key decodes.
  EXPECT_STREQ(call(f.DialogDidCompleteWithUrl, d, kNoText), "a=1&b=x%20y&c&d=1=2&a=3&%ZZ=1&e=%FF");
  // Given twice, a has its last value, 3; b is decoded to "x y". The others answer null: c has no
  // '=', d has a second '=' in its value, e decodes to the byte 0xFF, which is not UTF-8, and %ZZ
  // is no valid escape.
  const struct {
    const char* key;
    const char* value;
  } items[] = {{"a", "3"}, {"b", "x y"}, {"c", nullptr}, {"d", nullptr}, {"e", nullptr}, {"%ZZ", nullptr}};
  for (const auto& i : items) {
    const char* got = call(f.DialogDidCompleteWithUrl, d, i.key);
    if (i.value == nullptr)
      EXPECT_EQ(got, nullptr) << i.key;
    else
      EXPECT_STREQ(got, i.value) << i.key;
  }
  EXPECT_STREQ(call(f.DialogDidNotCompleteWithUrl, d), url.c_str());
  // Not finished, with an error: 1; a new show forgets the old result first.
  const social::Error err{0x100000005, "closed"};
  ASSERT_EQ(call(f.DialogShow, d, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
  EXPECT_EQ(call(f.DialogComplete, d), 0);
  EXPECT_EQ(call(f.DialogDidNotCompleteWithUrl, d), nullptr);
  // This URL has no '?', so it has no query, and DialogDidCompleteWithUrl has nothing to answer
  // although the URL itself is kept.
  onUI([&] { social::Client::shared().answerDialog(1, std::string("fbconnect://cancel"), &err); });
  EXPECT_EQ(delivered(), (Seen{{d, QMO_FAILURE}}));
  EXPECT_EQ(call(f.DialogComplete, d), 0);
  EXPECT_EQ(call(f.DialogError, d), 1);
  // The client's code is wider than the entry's answer: 0x100000005 keeps its low 32 bits, which
  // are 5.
  EXPECT_EQ(call(f.DialogErrorCode, d), 5u);
  EXPECT_STREQ(call(f.DialogErrorString, d), "closed");
  EXPECT_EQ(call(f.DialogDidCompleteWithUrl, d, kNoText), nullptr);
  EXPECT_STREQ(call(f.DialogDidNotCompleteWithUrl, d), "fbconnect://cancel");
  // Without a callback the show still works and still clears the previous result; the end of the
  // dialog is then simply told to nobody.
  ASSERT_EQ(call(f.DialogShow, d, nullptr, nullptr), QMO_SUCCESS);
  EXPECT_EQ(call(f.DialogError, d), 0) << "each show resets the previous result";
  EXPECT_EQ(call(f.DialogErrorString, d), nullptr);
  onUI([&] { social::Client::shared().answerDialog(2, std::nullopt); });
  EXPECT_EQ(delivered(), Seen{}) << "no callback given";
  EXPECT_EQ(call(f.DialogDelete, d), QMO_SUCCESS);
}

// A dialog's outcome is 0 only when the client said it completed and gave no error: an
// error makes it 1 though the dialog completed, and so does every other result code.
TEST_F(Facebook, TheDialogOutcomeIsZeroOnlyWhenItCompletedWithoutAnError) {
  qmoFBSession* s = loggedIn();
  qmoFBDialog* d = call(f.DialogWithAction, s, "feed");
  const social::Error err{7, "failed"};
  // One dialog is shown again for each row, which works because every show starts from a blank
  // result.
  const struct {
    int32_t code;
    const social::Error* error;
    qmoResult outcome;
    uint8_t complete;
  } cases[] = {{0, nullptr, QMO_SUCCESS, 1}, {0, &err, QMO_FAILURE, 1}, {1, nullptr, QMO_FAILURE, 0},
               {2, &err, QMO_FAILURE, 0},    {-1, nullptr, QMO_FAILURE, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code << (c.error != nullptr ? ", an error" : ""));
    ASSERT_EQ(call(f.DialogShow, d, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
    onUI([&] { social::Client::shared().answerDialog(c.code, std::string("fbconnect://success?x=1"), c.error); });
    EXPECT_EQ(delivered(), (Seen{{d, c.outcome}}));
    // Whether the dialog completed follows from the client's code alone, so code 0 with an error
    // answers 1 here while the callback was told a failure.
    EXPECT_EQ(call(f.DialogComplete, d), c.complete);
    EXPECT_EQ(call(f.DialogError, d), c.error != nullptr ? 1 : 0);
    // The result URL's query is read whether or not the dialog completed.
    EXPECT_STREQ(call(f.DialogDidCompleteWithUrl, d, kNoText), "x=1");
    EXPECT_STREQ(call(f.DialogDidCompleteWithUrl, d, "x"), "1");
  }
  EXPECT_EQ(call(f.DialogDelete, d), QMO_SUCCESS);
}

// Sends one request again and again with answers of different kinds, then reads dictionaries and
// lists item by item, and ends with an error and with an answer that says nothing.
TEST_F(Facebook, RequestResultsByKind) {
  qmoFBSession* s = loggedIn();
  qmoFBRequest* r = call(f.RequestWithGraphPath, s, "me/friends", "POST");
  // Before the first answer the type is already the one of a string, and the text is null.
  EXPECT_EQ(call(f.ResponseType, r), QMO_FB_RESPONSE_STRING);
  EXPECT_EQ(call(f.ResponseAsString, r), nullptr);
  EXPECT_EQ(call(f.RequestAddParamNumber, r, "limit", int64_t(5000000000)), QMO_SUCCESS);
  EXPECT_EQ(call(f.RequestAddParamNumber, r, "offset", int64_t(-7)), QMO_SUCCESS);
  EXPECT_EQ(call(f.RequestAddParamString, r, "fields", "id"), QMO_SUCCESS);
  // `raw` is given for lists and dictionaries only; the other kinds have no raw text, and asking
  // for it leaves a line in the log. The expected text is compact JSON with sorted keys, so
  // "friends" stands before "id" although the value was written the other way round.
  const struct {
    nlohmann::json value;
    int32_t type;
    const char* raw;
  } cases[] = {
      {"hello", QMO_FB_RESPONSE_STRING, nullptr},
      {int64_t(-5000000000), QMO_FB_RESPONSE_NUMBER, nullptr},
      {nlohmann::json::array({"a", 2, nlohmann::json::array({1, 2})}), QMO_FB_RESPONSE_ARRAY, "[\"a\",2,[1,2]]"},
      {nlohmann::json{{"id", "42"}, {"friends", {1, 2}}}, QMO_FB_RESPONSE_DICTIONARY,
       "{\"friends\":[1,2],\"id\":\"42\"}"},
      {nullptr, QMO_FB_RESPONSE_OTHER, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    // Made anew for each row, so that the log line that is looked for can only come from this
    // row's call.
    quillon::test::LogCapture log;
    ASSERT_EQ(call(f.RequestSend, r, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
    onUI([&] { social::Client::shared().answerRequest(c.value.dump()); });
    EXPECT_EQ(delivered(), (Seen{{r, QMO_SUCCESS}}));
    // Complete even for the null answer: what counts is that an answer came, not what it holds.
    EXPECT_EQ(call(f.RequestComplete, r), 1);
    EXPECT_EQ(call(f.ResponseType, r), c.type);
    if (c.raw == nullptr) {
      EXPECT_EQ(call(f.ResponseRaw, r), nullptr);
      EXPECT_NE(log.text().find("qmoFacebook: conversion to json of result failed - no raw data("), std::string::npos);
    } else {
      EXPECT_STREQ(call(f.ResponseRaw, r), c.raw);
    }
  }
  // The last answers of each kind, read back (each send forgot the others).
  const nlohmann::json table{{"id", "42"}, {"friends", {1, 2}}, {"n", 3}};
  ASSERT_EQ(call(f.RequestSend, r, nullptr, nullptr), QMO_SUCCESS);
  onUI([&] { social::Client::shared().answerRequest(table.dump()); });
  EXPECT_EQ(call(f.ResponseDictionaryContainsItem, r, "id"), 1);
  EXPECT_EQ(call(f.ResponseDictionaryContainsItem, r, "nope"), 0);
  // Both pointers are kept over the reads that follow, to show below that reading other entries
  // does not disturb them.
  const char* id = call(f.ResponseDictionaryItemAsString, r, "id");
  const char* raw = call(f.ResponseRaw, r);
  EXPECT_STREQ(id, "42");
  EXPECT_STREQ(call(f.ResponseDictionaryItemAsString, r, "n"), "3");
  // An item that is itself a list comes back as a description over several lines, each element
  // indented by four spaces, and not as JSON.
  EXPECT_STREQ(call(f.ResponseDictionaryItemAsString, r, "friends"), "(\n    1,\n    2\n)");
  EXPECT_EQ(call(f.ResponseDictionaryItemAsString, r, "nope"), nullptr);
  // The texts read stay as they were while other entries are read, until the next send.
  EXPECT_STREQ(id, "42");
  EXPECT_STREQ(raw, table.dump().c_str());
  // Asked for again, the same key answers the same pointer.
  EXPECT_EQ(call(f.ResponseDictionaryItemAsString, r, "id"), id);
  EXPECT_EQ(call(f.ResponseArrayCount, r), 0) << "a send forgets the list of an earlier result";
  const nlohmann::json list = nlohmann::json::array({"x", 1.5});
  ASSERT_EQ(call(f.RequestSend, r, nullptr, nullptr), QMO_SUCCESS);
  onUI([&] { social::Client::shared().answerRequest(list.dump()); });
  EXPECT_EQ(call(f.ResponseArrayCount, r), 2);
  EXPECT_STREQ(call(f.ResponseArrayItemAsString, r, 1), "1.5");
  // An index below 0 or at the count answers null and records no code, unlike a null key.
  EXPECT_EQ(call(f.ResponseArrayItemAsString, r, -1), nullptr);
  EXPECT_EQ(call(f.ResponseArrayItemAsString, r, 2), nullptr);
  EXPECT_EQ(error(), 0);
  // The request has been sent many times by now. Its parameters were added once, before the first
  // send, and still go out with the latest one.
  const auto sent = fromUI([] { return social::Client::shared().requests().back(); });
  EXPECT_EQ(sent.path, "me/friends");
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.params, (social::Params{{"fields", "id"}, {"limit", "5000000000"}, {"offset", "-7"}}));
  // An error keeps its code and text; neither result nor error changes nothing.
  const social::Error err{190, "expired"};
  ASSERT_EQ(call(f.RequestSend, r, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
  onUI([&] { social::Client::shared().answerRequest(std::nullopt, &err); });
  EXPECT_EQ(delivered(), (Seen{{r, QMO_FAILURE}}));
  EXPECT_EQ(call(f.RequestError, r), 1);
  EXPECT_EQ(call(f.RequestErrorCode, r), 190u);
  EXPECT_STREQ(call(f.RequestErrorString, r), "expired");
  // An answer with an error leaves the request not complete, although its callback has been told.
  EXPECT_EQ(call(f.RequestComplete, r), 0);
  ASSERT_EQ(call(f.RequestSend, r, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
  EXPECT_EQ(call(f.RequestError, r), 0) << "each send resets the previous result";
  // With neither a result nor an error the operation stays open: nothing is delivered and nothing
  // is stored. The callback is still waiting when the request is deleted below.
  onUI([&] { social::Client::shared().answerRequest(std::nullopt); });
  EXPECT_EQ(delivered(), Seen{});
  EXPECT_EQ(call(f.RequestComplete, r), 0);
  EXPECT_EQ(call(f.RequestDelete, r), QMO_SUCCESS);
  // Without a method the client's default is left in place; the request goes with the login.
  r = call(f.RequestWithGraphPath, s, "me", kNoText);
  ASSERT_EQ(call(f.RequestSend, r, nullptr, nullptr), QMO_SUCCESS);
  const auto plain = fromUI([] { return social::Client::shared().requests().back(); });
  EXPECT_EQ(plain.path, "me");
  EXPECT_EQ(plain.method, std::nullopt);
  EXPECT_EQ(plain.session, clientSession());
  EXPECT_EQ(call(f.RequestDelete, r), QMO_SUCCESS);
}

// Each kind of result against every getter: a text is read only by AsString, a number
// (true and false as 1 and 0) only by AsNumber, a list by ArrayCount and ArrayItemAsString and a table by
// DictionaryContainsItem and DictionaryItemAsString, each of those two also as Raw JSON;
// a null, the one other kind, by none, Raw included. The getters of the other kinds
// answer their empty values.
TEST_F(Facebook, EachKindOfResultIsReadByItsOwnGettersOnly) {
  qmoFBSession* s = loggedIn();
  qmoFBRequest* r = call(f.RequestWithGraphPath, s, "me", kNoText);
  struct Read {
    // Which getters give something other than their empty value for a kind of answer. The type is
    // checked apart from these, as it names the kind for all of them.
    bool asString, asNumber, array, dictionary, raw;
  };
  // The values are built around "id", which is also the key that the getters are asked for. A
  // getter that read the wrong kind would therefore find something: a list that holds "id", for
  // example, must not count as a dictionary with that key.
  const struct {
    nlohmann::json value;
    int32_t type;
    Read read;
  } cases[] = {
      {"id", QMO_FB_RESPONSE_STRING, {true, false, false, false, false}},
      {int64_t(-7), QMO_FB_RESPONSE_NUMBER, {false, true, false, false, false}},
      {nlohmann::json::array({"id"}), QMO_FB_RESPONSE_ARRAY, {false, false, true, false, true}},
      {nlohmann::json{{"id", "42"}}, QMO_FB_RESPONSE_DICTIONARY, {false, false, false, true, true}},
      {nullptr, QMO_FB_RESPONSE_OTHER, {false, false, false, false, false}},
      {true, QMO_FB_RESPONSE_NUMBER, {false, true, false, false, false}},
      {false, QMO_FB_RESPONSE_NUMBER, {false, false, false, false, false}},  // read as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    quillon::test::LogCapture log;
    ASSERT_EQ(call(f.RequestSend, r, nullptr, nullptr), QMO_SUCCESS);
    onUI([&] { social::Client::shared().answerRequest(c.value.dump()); });
    ASSERT_EQ(call(f.RequestComplete, r), 1);
    EXPECT_EQ(call(f.ResponseType, r), c.type);
    EXPECT_EQ(call(f.ResponseAsString, r) != nullptr, c.read.asString);
    // A number 0 cannot be told from no number here, so the row for false has this flag off; only
    // its type shows that it is a number.
    EXPECT_EQ(call(f.ResponseAsNumber, r) != 0, c.read.asNumber);
    EXPECT_EQ(call(f.ResponseArrayCount, r) == 1, c.read.array);
    EXPECT_EQ(call(f.ResponseArrayItemAsString, r, 0) != nullptr, c.read.array);
    EXPECT_EQ(call(f.ResponseDictionaryContainsItem, r, "id") == 1, c.read.dictionary);
    EXPECT_EQ(call(f.ResponseDictionaryItemAsString, r, "id") != nullptr, c.read.dictionary);
    EXPECT_EQ(call(f.ResponseRaw, r) != nullptr, c.read.raw);
    EXPECT_EQ(error(), 0);
  }
  EXPECT_EQ(call(f.RequestDelete, r), QMO_SUCCESS);
}

// Numbers beyond 64 bits are held at the ends of the range; an answer nested deeper
// than the client reads, or whose item descriptions would be huge, is malformed,
// whether the test or a script gives it.
TEST_F(Facebook, HostileResultsStayWithinBounds) {
  qmoFBSession* s = loggedIn();
  qmoFBRequest* r = call(f.RequestWithGraphPath, s, "me", kNoText);
  // Sends the request, lets the client answer with the text and gives back what the callback was
  // told. Within this test it hides the answer() template of the file.
  auto answer = [&](const std::string& text) {
    EXPECT_EQ(call(f.RequestSend, r, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
    onUI([&] { social::Client::shared().answerRequest(text); });
    return delivered();
  };
  // 1e300 is held at INT64_MAX and -1e300 at INT64_MIN, and a fraction is cut towards zero: -7.5
  // gives -7 where rounding down would give -8.
  const struct {
    double value;
    int64_t number;
  } numbers[] = {{1e300, INT64_MAX}, {-1e300, INT64_MIN}, {-7.5, -7}};
  for (const auto& c : numbers) {
    EXPECT_EQ(answer(nlohmann::json(c.value).dump()), (Seen{{r, QMO_SUCCESS}}));
    EXPECT_EQ(call(f.ResponseAsNumber, r), c.number) << c.value;
  }
  EXPECT_EQ(answer("[1e20, -1e300, 3.0, 9223372036854775808.0]"), (Seen{{r, QMO_SUCCESS}}));
  // Items are described as they are and not forced into 64 bits. The last one is 2^63, one more
  // than INT64_MAX, and keeps its floating-point form, while 3.0 is written without a fraction.
  const char* items[] = {"1e+20", "-1e+300", "3", "9.223372036854776e+18"};
  for (int32_t i = 0; i < 4; ++i) EXPECT_STREQ(call(f.ResponseArrayItemAsString, r, i), items[i]) << i;

  // The deepest answer read still describes its items.
  EXPECT_EQ(answer("[" + quillon::test::nestedJSON(pf::kMaxJSONDepth - 1) + "]"), (Seen{{r, QMO_SUCCESS}}));
  // The brackets around nestedJSON(kMaxJSONDepth - 1) add one level, which makes kMaxJSONDepth
  // levels in all, the most that is accepted.
  EXPECT_NE(call(f.ResponseArrayItemAsString, r, 0), nullptr);
  // The shared samples of malformed or oversized answers, with two added here: one level more than
  // the limit and a text that breaks off.
  auto hostile = quillon::test::hostileJSON();
  hostile.push_back({"one level past the deepest", quillon::test::nestedJSON(pf::kMaxJSONDepth + 1), false});
  hostile.push_back({"no JSON", "{\"id\": ", false});
  // Each text goes in twice, once as the client's direct answer and once through the script,
  // because both ways have to refuse it alike.
  for (const auto& c : hostile) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(answer(c.text), (Seen{{r, QMO_FAILURE}}));
    // The answer arrived but could not be read, so the error is the extension's report on the text
    // and not one the test passed in.
    EXPECT_EQ(call(f.RequestErrorCode, r), 1u);
    EXPECT_STREQ(call(f.RequestErrorString, r), "The answer is no JSON");
    // The type is back to what it is before any answer, and the list count and the raw text are
    // empty, so nothing of the refused text can be read.
    EXPECT_EQ(call(f.ResponseType, r), QMO_FB_RESPONSE_STRING) << "nothing stored";
    EXPECT_EQ(call(f.ResponseArrayCount, r), 0);
    EXPECT_EQ(call(f.ResponseRaw, r), nullptr);
    // The script is given before the send and so waits for the request; the turns of the UI thread
    // after the send let the two meet.
    onUI([&] { EXPECT_TRUE(social::Client::shared().script("graph " + c.text)); });
    ASSERT_EQ(call(f.RequestSend, r, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
    uiTurns();
    EXPECT_EQ(delivered(), (Seen{{r, QMO_FAILURE}}));
    EXPECT_EQ(call(f.RequestErrorCode, r), 1u);
  }
  // The items other than texts and numbers draw on the 16 MiB their descriptions may
  // take together, to the byte: "(\n    <text>\n)" is 8 bytes longer than its text,
  // null is "<null>" and true "1". An item that is a text counts for nothing.
  const auto listOf = [](size_t length) { return "[\"" + std::string(length, 'a') + "\"]"; };
  const size_t half = pf::kMaxJSONOutput / 2;
  // First row: 16 MiB less 14 characters, 8 more for the list around them and 6 for "<null>" make
  // exactly 16 MiB, and the 1 MiB text costs nothing. Second row: each list is described in 8 MiB,
  // and the "1" for true is the one byte too many.
  const struct {
    const char* what;
    std::string text;
    qmoResult outcome;
  } sizes[] = {
      {"a 1 MiB text beside a list and null described in just 16 MiB",
       "[\"" + std::string(size_t(1) << 20, 't') + "\"," + listOf(pf::kMaxJSONOutput - 8 - 6) + ",null]",
       QMO_SUCCESS},
      {"two lists and true described in 16 MiB and a byte",
       "[" + listOf(half - 8) + "," + listOf(half - 8) + ",true]", QMO_FAILURE},
  };
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(answer(c.text), (Seen{{r, c.outcome}}));
    EXPECT_EQ(call(f.RequestErrorCode, r), c.outcome == QMO_SUCCESS ? 0u : 1u);
  }
  EXPECT_EQ(call(f.RequestDelete, r), QMO_SUCCESS);
}

// A request of a Graph path goes out with its path, the HTTP method asked for (NULL: none,
// the client's own default) and the login of the session it was made on.
TEST_F(Facebook, AGraphPathRequestCarriesItsMethodAndTheSessionsLogin) {
  qmoFBSession* s = loggedIn();
  const struct {
    const char* method;
    std::optional<std::string> sent;
  } cases[] = {{kNoText, std::nullopt}, {"GET", "GET"}, {"POST", "POST"}, {"DELETE", "DELETE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method != nullptr ? c.method : "NULL");
    // A request is made for each row because the method is fixed when it is made; no entry changes
    // it later.
    qmoFBRequest* r = call(f.RequestWithGraphPath, s, "me/friends", c.method);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(call(f.RequestSend, r, nullptr, nullptr), QMO_SUCCESS);
    const auto sent = fromUI([] { return social::Client::shared().requests().back(); });
    EXPECT_EQ(sent.path, "me/friends");
    EXPECT_EQ(sent.method, c.sent);
    // Compared by identity with the client's session, so the request goes out under this very
    // login and not merely under an equal token.
    EXPECT_EQ(sent.session, clientSession());
    EXPECT_EQ(call(f.RequestDelete, r), QMO_SUCCESS);
  }
}

TEST_F(Facebook, RequestsWithAURLCarryItOnTheGraphHostOnly) {
  qmoFBSession* s = loggedIn();
  // Scheme and host are compared without regard to case, and nothing but https on exactly this
  // host passes. A user name before the host is refused, and so is a port, even 443, the usual one
  // for https. The path may be left out.
  const struct {
    const char* url;
    bool accepted;
  } cases[] = {
      {"https://graph.facebook.com/me?fields=id", true}, {"HTTPS://Graph.Facebook.com/v2/me", true},
      {"http://graph.facebook.com/me", false},           {"https://graph.facebook.com.evil.example/me", false},
      {"https://evil.example/graph.facebook.com", false}, {"graph.facebook.com/me", false},
      {"https://user@graph.facebook.com/me", false},     {"not a url", false},
      {"https://graph.facebook.com:8443/me", false},     {"ftp://graph.facebook.com/me", false},
      {"https://graph.facebook.com:443/me", false},      {"https://graph.facebook.com/", true},
      {"https://graph.facebook.com", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    qmoFBRequest* r = call(f.RequestWithURL, s, c.url, "GET");
    EXPECT_EQ(r != nullptr, c.accepted);
    // A refused URL is treated as an invalid argument, so the null answer comes with a code.
    EXPECT_EQ(error(), c.accepted ? 0 : QMO_ERR_PARAM);
    if (r == nullptr) continue;
    // Sent and read as a request of a Graph path: the method, the login, the outcome
    // at the callback and the answer's entries.
    ASSERT_EQ(call(f.RequestAddParamString, r, "fields", "id"), QMO_SUCCESS);
    ASSERT_EQ(call(f.RequestSend, r, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
    const auto sent = fromUI([] { return social::Client::shared().requests().back(); });
    // The URL goes out as it was given, capital letters included; only the check ignores case.
    EXPECT_EQ(sent.url, std::optional<std::string>(c.url));
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.session, clientSession());
    EXPECT_EQ(sent.params, (social::Params{{"fields", "id"}}));
    onUI([] { social::Client::shared().answerRequest(R"({"id": "42"})"); });
    EXPECT_EQ(delivered(), (Seen{{r, QMO_SUCCESS}}));
    EXPECT_EQ(call(f.RequestComplete, r), 1);
    EXPECT_EQ(call(f.ResponseType, r), QMO_FB_RESPONSE_DICTIONARY);
    EXPECT_STREQ(call(f.ResponseDictionaryItemAsString, r, "id"), "42");
    EXPECT_EQ(call(f.RequestDelete, r), QMO_SUCCESS);
  }
}

TEST_F(Facebook, ShareSheetOutcomesAndImages) {
  onUI([] { social::ComposeSheet::setAvailable(false); });
  EXPECT_EQ(call(f.SheetIsAvailable), 0);
  // Unavailable sheets are no mistake of the caller: the entry answers null and records nothing.
  EXPECT_EQ(call(f.SheetCreate), nullptr);
  EXPECT_EQ(error(), 0);
  onUI([] { social::ComposeSheet::setAvailable(true); });
  EXPECT_EQ(call(f.SheetIsAvailable), 1);
  // Each byte of the 2 x 3 picture differs from the others, so a wrong row length, a swapped order
  // or a shortened copy would show in the comparison below.
  const uint8_t pixels[2 * 3 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  // One round ends with the sheet posted, the other with it cancelled; everything before the end
  // is the same in both.
  for (int32_t outcome : {1, 0}) {
    SCOPED_TRACE(outcome);
    qmoFBSLComposeViewController* sheet = call(f.SheetCreate);
    ASSERT_NE(sheet, nullptr);
    // Taken right after the sheet is made, while it is certainly the latest one.
    auto compose = fromUI([] { return social::ComposeSheet::latest(); });
    // The byte 0xFF does not occur in UTF-8. The refusal must leave the sheet usable, since the
    // next call sets a good text.
    EXPECT_EQ(call(f.SheetSetInitialText, sheet, "\xff"), QMO_FAILURE) << "not UTF-8";
    EXPECT_EQ(call(f.SheetSetInitialText, sheet, "Look"), QMO_SUCCESS);
    EXPECT_EQ(call(f.SheetAddURL, sheet, "https://example.com/a"), QMO_SUCCESS);
    EXPECT_EQ(call(f.SheetAddURL, sheet, "no url"), QMO_FAILURE);
    EXPECT_EQ(call(f.SheetAddImageWithData, sheet, static_cast<const void*>(pixels), 2u, 3u), QMO_SUCCESS);
    // Sizes whose byte count wraps in 32 bits, or passes the limit, are refused.
    EXPECT_EQ(call(f.SheetAddImageWithData, sheet, static_cast<const void*>(pixels), 0x10000u, 0x10000u), QMO_FAILURE);
    EXPECT_EQ(call(f.SheetAddImageWithData, sheet, static_cast<const void*>(pixels), 0x40000001u, 4u), QMO_FAILURE);
    EXPECT_EQ(call(f.SheetAddImageWithData, sheet, static_cast<const void*>(pixels), 4096u, 4097u), QMO_FAILURE)
        << "one row past QMO_FB_MAX_IMAGE_BYTES";
    EXPECT_EQ(call(f.SheetAddImageWithData, sheet, static_cast<const void*>(pixels), 0u, 3u), QMO_FAILURE);
    // Read once after the refusals above, so it stands for all of them and clears the code before
    // the file name is tried.
    EXPECT_EQ(error(), QMO_ERR_PARAM);
    EXPECT_EQ(call(f.SheetAddImageWithFilePath, sheet, "images\\missing"), QMO_FAILURE);
    ASSERT_EQ(call(f.SheetShow, sheet, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
    uiTurns();
    EXPECT_TRUE(fromUI([&] { return compose->onScreen(); }));
    EXPECT_EQ(call(f.SheetSetInitialText, sheet, "Changed"), QMO_FAILURE) << "refused once shown";
    // Only what was accepted before the show is on the sheet: the first text, the one good URL and
    // the one picture, with none of the refused ones.
    EXPECT_EQ(fromUI([&] { return compose->text(); }), "Look");
    EXPECT_EQ(fromUI([&] { return compose->urls(); }), Texts{"https://example.com/a"});
    const auto images = fromUI([&] { return compose->images(); });
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 2u);
    EXPECT_EQ(images[0].height, 3u);
    EXPECT_EQ(images[0].rgba, std::vector<uint8_t>(std::begin(pixels), std::end(pixels)));
    // The client's 1 stands for posted and reaches the callback as QMO_SUCCESS; 0 stands for
    // cancelled and reaches it as QMO_FAILURE.
    onUI([&] { compose->finish(outcome); });
    uiTurns();
    EXPECT_EQ(delivered(), (Seen{{sheet, outcome == 1 ? QMO_SUCCESS : QMO_FAILURE}}));
    EXPECT_FALSE(fromUI([&] { return compose->onScreen(); })) << "dismissed";
    // The sheet went through the view kit like any other view controller, so the last presentation
    // on record is this one.
    EXPECT_EQ(presentations().entries().back().controller, compose);
    EXPECT_EQ(call(f.SheetDelete, sheet), QMO_SUCCESS);
  }
  onUI([&] { presentations().releaseDismissed(); });
}

// A picture of exactly QMO_FB_MAX_IMAGE_BYTES (width x height x 4) is taken, in either
// shape; one pixel more is refused.
TEST_F(Facebook, ShareSheetTakesAPictureOfTheLimitsBytesAndNoMore) {
  static_assert(QMO_FB_MAX_IMAGE_BYTES == 64 * 1024 * 1024);
  qmoFBSLComposeViewController* sheet = call(f.SheetCreate);
  ASSERT_NE(sheet, nullptr);
  auto compose = fromUI([] { return social::ComposeSheet::latest(); });
  // Four bytes more than the limit, which is what 1 x 16777217 claims. For 4096 x 4097 it would
  // still be too short, so that row relies on being refused before the pixels are read.
  const std::vector<uint8_t> pixels(size_t(QMO_FB_MAX_IMAGE_BYTES) + 4, 7);
  const struct {
    uint32_t width, height;
    bool taken;
  } cases[] = {{4096u, 4096u, true}, {1u, 16777216u, true}, {16777216u, 1u, true},
               {4096u, 4097u, false}, {1u, 16777217u, false}, {16777217u, 1u, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(call(f.SheetAddImageWithData, sheet, static_cast<const void*>(pixels.data()), c.width, c.height),
              c.taken ? QMO_SUCCESS : QMO_FAILURE);
    EXPECT_EQ(error(), c.taken ? 0 : QMO_ERR_PARAM);
    using Size = std::pair<uint32_t, uint32_t>;
    // The size is copied out on the UI thread so that the picture itself, up to 64 MiB, is not. 0
    // x 0 stands for a sheet with no picture.
    const Size kept = fromUI([&] {
      const auto& images = compose->images();
      return images.empty() ? Size(0u, 0u) : Size(images.back().width, images.back().height);
    });
    EXPECT_EQ(kept, c.taken ? Size(c.width, c.height) : Size(0u, 0u));
    // Empties the sheet after each row. A refused row can then be told by 0 x 0, and the large
    // pictures do not add up.
    ASSERT_EQ(call(f.SheetRemoveAllImages, sheet), QMO_SUCCESS);
  }
  EXPECT_EQ(call(f.SheetDelete, sheet), QMO_SUCCESS);
}

// A sheet deleted while on screen finishes later; a newer sheet, often at the freed
// sheet's address, hears nothing of it.
TEST_F(Facebook, ADeletedSheetsOutcomeDoesNotReachANewerSheet) {
  onUI([] { social::ComposeSheet::setAvailable(true); });
  qmoFBSLComposeViewController* old = call(f.SheetCreate);
  ASSERT_NE(old, nullptr);
  // Keeps the client's side of the old sheet alive, so that it can still end after the handle has
  // been deleted.
  auto compose = fromUI([] { return social::ComposeSheet::latest(); });
  ASSERT_EQ(call(f.SheetShow, old, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
  uiTurns();
  EXPECT_EQ(call(f.SheetDelete, old), QMO_SUCCESS);
  qmoFBSLComposeViewController* newer = call(f.SheetCreate);
  ASSERT_NE(newer, nullptr);
  ASSERT_EQ(call(f.SheetShow, newer, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
  // The old sheet ends as posted while the newer one waits with the same callback. If results were
  // matched by the address of the handle alone, the newer sheet would be told this success
  // whenever it took over that address.
  onUI([&] { compose->finish(1); });
  uiTurns();
  EXPECT_EQ(delivered(), Seen{}) << (newer == old ? "at the same address" : "at another address");
  auto latest = fromUI([] { return social::ComposeSheet::latest(); });
  // Ended as cancelled, the opposite of the old sheet's end, so the failure below can only be the
  // newer sheet's own outcome.
  onUI([&] { latest->finish(0); });
  uiTurns();
  EXPECT_EQ(delivered(), (Seen{{newer, QMO_FAILURE}})) << "the newer sheet's own outcome";
  EXPECT_EQ(call(f.SheetDelete, newer), QMO_SUCCESS);
  onUI([&] { presentations().releaseDismissed(); });
}

TEST_F(Facebook, AppActivationFollowsTheSetting) {
  // The count goes on from row to row. The two rows that leave the setting off add nothing, then
  // "1" and "7" add one activation each, so any number other than 0 that is tried here turns it
  // on.
  const struct {
    const char* value;
    int activations;
  } cases[] = {{nullptr, 0}, {"0", 0}, {"1", 1}, {"7", 2}};
  // The configuration module may be running already. Only a test that started it stops it again at
  // the end.
  const bool owner = !qmoDeviceIsInitialised(QMO_MODULE_CONFIG);
  if (owner) {
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CONFIG), QMO_SUCCESS);
  }
  for (const auto& c : cases) {
    if (c.value != nullptr) {
      ASSERT_EQ(qmoConfigSetString("Facebook", "EnableAppEvents", c.value, 1), QMO_SUCCESS);
    }
    // Init is what reads the setting and reports the activation, so each row makes a new session
    // after the setting is written.
    EXPECT_NE(call(f.Init, "1", kNoText), nullptr);
    EXPECT_EQ(fromUI([] { return social::Client::shared().activations(); }), c.activations) << c.value;
  }
  // Put back while the module still runs, so that the Init calls of later tests do not count as
  // activations.
  EXPECT_EQ(qmoConfigSetString("Facebook", "EnableAppEvents", "0", 1), QMO_SUCCESS);
  if (owner) qmoDeviceTerminate(QMO_MODULE_CONFIG);
}

TEST_F(Facebook, ScriptedAnswersMeetTheirOperations) {
  // The script is given before there is anything to answer, so each answer has to wait for its
  // operation. An unknown word is turned away when it is given.
  onUI([] {
    EXPECT_TRUE(social::Client::shared().script("login open TOKEN9"));
    EXPECT_TRUE(social::Client::shared().script("graph {\"id\":\"7\"}"));
    EXPECT_FALSE(social::Client::shared().script("wave hello"));
  });
  qmoFBSession* s = call(f.Init, "123", kNoText);
  ASSERT_EQ(call(f.Login, s, &Results::callback, static_cast<void*>(&results), kNoTexts, 0, 0), QMO_SUCCESS);
  // Gives the login and the waiting answer their turns on the UI thread. The result exists after
  // that, but is not yet delivered.
  uiTurns();
  EXPECT_EQ(results.seen, Seen{}) << "a result waits for the caller's yield";
  EXPECT_EQ(delivered(), (Seen{{s, QMO_SUCCESS}}));
  EXPECT_STREQ(call(f.AccessToken, s), "TOKEN9");
  qmoFBRequest* r = call(f.RequestWithGraphPath, s, "me", kNoText);
  ASSERT_EQ(call(f.RequestSend, r, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
  uiTurns();
  EXPECT_EQ(delivered(), (Seen{{r, QMO_SUCCESS}}));
  // The request took the graph answer that had been waiting since the start of the test; the login
  // in between did not use it up.
  EXPECT_STREQ(call(f.ResponseDictionaryItemAsString, r, "id"), "7");
}

}  // namespace

namespace {

// A scripted answer given while operations of its kind wait: a login answers the newest
// session waiting to open; a Graph request or a web dialog, the first of its kind waiting.
TEST_F(Facebook, ScriptedAnswersMeetTheNewestLoginAndTheFirstRequestOrDialog) {
  qmoFBSession* older = call(f.Init, "1", kNoText);
  qmoFBSession* newer = call(f.Init, "2", kNoText);
  // The order matters: `newer` logs in last and so is the newest session waiting to open.
  for (qmoFBSession* s : {older, newer}) {
    ASSERT_EQ(call(f.Login, s, &Results::callback, static_cast<void*>(&results), kNoTexts, 0, 0), QMO_SUCCESS);
  }
  uiTurns();
  EXPECT_EQ(delivered(), Seen{});
  // The first answer opens `newer`. That leaves `older` as the only login waiting, so the second
  // answer, a cancel, goes to it; in the reverse order the results would be swapped.
  const struct {
    const char* answer;
    void* to;
    qmoResult result;
  } logins[] = {{"login open NEWER", newer, QMO_SUCCESS}, {"login cancel", older, QMO_FAILURE}};
  for (const auto& l : logins) {
    onUI([&] { EXPECT_TRUE(social::Client::shared().script(l.answer)); });
    uiTurns();
    EXPECT_EQ(delivered(), (Seen{{l.to, l.result}})) << l.answer;
  }
  EXPECT_STREQ(call(f.AccessToken, newer), "NEWER");

  // Two requests and two dialogs wait at the same time from here on. An answer has to find its own
  // kind first and then the one of that kind that was asked for earliest.
  qmoFBRequest* requests[] = {call(f.RequestWithGraphPath, newer, "one", kNoText),
                              call(f.RequestWithGraphPath, newer, "two", kNoText)};
  for (qmoFBRequest* r : requests) {
    ASSERT_EQ(call(f.RequestSend, r, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
  }
  qmoFBDialog* dialogs[] = {call(f.DialogWithAction, newer, "one"), call(f.DialogWithAction, newer, "two")};
  for (qmoFBDialog* d : dialogs) {
    ASSERT_EQ(call(f.DialogShow, d, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
  }
  uiTurns();
  // In each round one request and one dialog are answered, and each result is read on its own. The
  // second round therefore reaches the second of each kind.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    onUI([] { EXPECT_TRUE(social::Client::shared().script("graph {\"id\":\"9\"}")); });
    uiTurns();
    EXPECT_EQ(delivered(), (Seen{{requests[i], QMO_SUCCESS}}));
    onUI([] { EXPECT_TRUE(social::Client::shared().script("dialog 0 fbconnect://success?x=1")); });
    uiTurns();
    EXPECT_EQ(delivered(), (Seen{{dialogs[i], QMO_SUCCESS}}));
  }
}

// Every form of the script's social answer, given before an operation of its kind comes
// and given while two of its kind wait: the next one to come takes it; of those
// waiting, a login answer reaches the newest session waiting to open, a Graph answer
// or a dialog answer the first request or dialog waiting (the next answer the other).
TEST_F(Facebook, EveryFormOfScriptedAnswerReachesTheOperationItNames) {
  enum Kind { kLogin, kRequest, kDialog };
  const struct {
    const char* answer;
    Kind kind;
    qmoResult result;
  } cases[] = {
      {"login open TOKEN5", kLogin, QMO_SUCCESS},
      {"login cancel", kLogin, QMO_FAILURE},
      {"graph {\"id\":\"7\"}", kRequest, QMO_SUCCESS},
      {"grapherror 190 Expired", kRequest, QMO_FAILURE},
      {"dialog 0 fbconnect://success?x=1", kDialog, QMO_SUCCESS},
      {"dialog 0", kDialog, QMO_SUCCESS},
  };
  for (const auto& c : cases) {
    for (const bool waiting : {false, true}) {
      SCOPED_TRACE(std::string(c.answer) + (waiting ? ", two waiting" : ", given first"));
      // This login is opened by loggedIn() before the script is used, so a scripted login answer
      // cannot be spent on it. The requests and dialogs below are made on it.
      qmoFBSession* s = loggedIn();
      // Begins one operation of the row's kind with its callback waiting, and answers the handle
      // that its result will name.
      const auto start = [&]() -> void* {
        switch (c.kind) {
          case kLogin: {
            qmoFBSession* n = call(f.Init, "9", kNoText);
            EXPECT_EQ(call(f.Login, n, &Results::callback, static_cast<void*>(&results), kNoTexts, 0, 0), QMO_SUCCESS);
            return n;
          }
          case kRequest: {
            qmoFBRequest* r = call(f.RequestWithGraphPath, s, "me", kNoText);
            EXPECT_EQ(call(f.RequestSend, r, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
            return r;
          }
          case kDialog: {
            qmoFBDialog* d = call(f.DialogWithAction, s, "feed");
            EXPECT_EQ(call(f.DialogShow, d, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
            return d;
          }
        }
        // Reached by no value of Kind; it gives the lambda a return on every path.
        return nullptr;
      };
      const auto script = [&] { onUI([&] { EXPECT_TRUE(social::Client::shared().script(c.answer)); }); };
      if (!waiting) {
        // Given with nothing waiting. The operation that start() begins next has to take it up by
        // itself, without a second answer.
        script();
        uiTurns();
        void* h = start();
        uiTurns();
        EXPECT_EQ(delivered(), (Seen{{h, c.result}}));
        continue;
      }
      void* first = start();
      void* second = start();
      uiTurns();
      // Without a script nothing is answered, so both operations are certain to be waiting when
      // the first answer is given.
      EXPECT_EQ(delivered(), Seen{});
      void* const reached = c.kind == kLogin ? second : first;
      void* const other = c.kind == kLogin ? first : second;
      // The same answer is given twice. The second one reaches the operation that the first passed
      // over, and after that nothing is left waiting for the next row.
      for (void* h : {reached, other}) {
        script();
        uiTurns();
        EXPECT_EQ(delivered(), (Seen{{h, c.result}}));
      }
    }
  }
}

}  // namespace

namespace {

// A web dialog or a Graph request carries the login its session had when it was made:
// none before the session's first login and after a logout, a close or a failed login
// (it is still made, shown or sent, and its outcome comes as usual), and a later login,
// logout, close or terminate of the session does not change it.
TEST_F(Facebook, ADialogOrRequestCarriesTheLoginItsSessionHadWhenItWasMade) {
  using Login = std::shared_ptr<social::Session>;
  // A dialog and a request made at one moment, with the client session that they are expected to
  // carry; null where their session had no open login then.
  struct Made {
    const char* when;
    qmoFBDialog* dialog;
    qmoFBRequest* request;
    Login login;
  };
  std::vector<Made> made;
  const auto make = [&](const char* when, qmoFBSession* s, Login login) {
    // Both are only made here. They are shown and sent at the end of the test, after all the
    // changes to the sessions, so the login they carry has to date from this moment.
    made.push_back({when, call(f.DialogWithAction, s, "feed"), call(f.RequestWithGraphPath, s, "me", kNoText), login});
  };
  const social::Error failure{7, "nope"};
  const auto login = [&](qmoFBSession* s, uint32_t state, const social::Error* error) {
    // Logs in, ends the login with the given state and checks what the callback was told. The
    // client session is answered even if the login failed; the callers that expect none ignore it.
    EXPECT_EQ(call(f.Login, s, &Results::callback, static_cast<void*>(&results), kNoTexts, 0, 0), QMO_SUCCESS);
    fire(state, error);
    EXPECT_EQ(delivered(), (Seen{{s, error == nullptr && state == social::kStateOpen ? QMO_SUCCESS : QMO_FAILURE}}));
    return clientSession();
  };
  qmoFBSession* fresh = call(f.Init, "1", kNoText);
  make("before any login", fresh, nullptr);
  qmoFBSession* s = call(f.Init, "2", kNoText);
  // The login is an argument of make(), so it is finished before the dialog and the request are
  // made.
  make("logged in", s, login(s, social::kStateOpen, nullptr));
  ASSERT_EQ(call(f.Logout, s), QMO_SUCCESS);
  make("after a logout", s, nullptr);
  login(s, social::kStateOpen, &failure);
  make("after a login that failed with an error", s, nullptr);
  login(s, social::kStateClosedLoginFailed, nullptr);
  make("after a login that failed", s, nullptr);
  make("logged in again", s, login(s, social::kStateOpen, nullptr));
  ASSERT_EQ(call(f.Close, s, 0), QMO_SUCCESS);
  make("after a close", s, nullptr);
  // A login made after all the dialogs and requests. None of them may go out with it, although it
  // is the newest the session had.
  const Login latest = login(s, social::kStateOpen, nullptr);
  ASSERT_EQ(call(f.Terminate, s), QMO_SUCCESS);
  ASSERT_EQ(call(f.Terminate, fresh), QMO_SUCCESS);
  // Checks the table itself: if one of the expected logins were this last one, the comparisons
  // below could not show that a later login is kept out.
  for (const Made& m : made) EXPECT_NE(m.login, latest) << m.when;
  yield(0);
  results.take();
  EXPECT_EQ(error(), 0);
  for (const Made& m : made) {
    SCOPED_TRACE(m.when);
    ASSERT_NE(m.dialog, nullptr);
    ASSERT_NE(m.request, nullptr);
    ASSERT_EQ(call(f.DialogShow, m.dialog, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
    ASSERT_EQ(call(f.RequestSend, m.request, &Results::callback, static_cast<void*>(&results)), QMO_SUCCESS);
    // Compared with the client session by identity. Both session handles are gone by now, so the
    // login can only come from the dialog and the request themselves, and objects made without a
    // login carry null.
    EXPECT_EQ(fromUI([] { return social::Client::shared().dialogs().back().session; }), m.login);
    EXPECT_EQ(fromUI([] { return social::Client::shared().requests().back().session; }), m.login);
    onUI([] {
      social::Client::shared().answerDialog(0, std::nullopt);
      social::Client::shared().answerRequest("\"x\"");
    });
    EXPECT_EQ(delivered(), (Seen{{m.dialog, QMO_SUCCESS}, {m.request, QMO_SUCCESS}}));
    EXPECT_EQ(call(f.DialogDelete, m.dialog), QMO_SUCCESS);
    EXPECT_EQ(call(f.RequestDelete, m.request), QMO_SUCCESS);
  }
}

}  // namespace
