// The Vkontakte extension through its table, over the scripted client.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/edk/edk.h"
#include "extensions/vkontakte/vkontakte.h"
#include "extensions/vkontakte/vkontakte_platform.h"
#include "platform/image/image.h"
#include "platform/sandbox/sandbox.h"
#include "platform/vkclient/vkclient.h"
#include "tests/support/extension_harness.h"
#include "tests/support/hostile_json.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_held.h"

namespace {

namespace vk = quillon::platform::vk;
using json = nlohmann::json;

struct VKFns {
  void (*Init)(const char*);
  void (*Login)(qmoCallback, uint32_t, uint8_t, uint8_t, uint8_t);
  void (*LoginWithToken)(qmoCallback, const char*);
  void (*Logout)();
  uint8_t (*IsLogged)();
  void (*RequestUserInfo)(qmoCallback);
  void (*RequestFriendsInfo)(qmoCallback, const char*, void*);
  void (*InviteFriend)(qmoCallback, uint32_t, const char*, void*);
  void (*StreamPublish)(qmoCallback, uint32_t, const char*, const char*, void*);
};
static_assert(sizeof(VKFns) == 8 * ZEL_VKONTAKTE_SLOTS);

// What one callback received: the text ("<null>" for none) and the user data.
struct Answer {
  std::string text;
  void* user;
  bool operator==(const Answer&) const = default;
};
std::vector<Answer> gFirst, gSecond;
int32_t first(void* data, void* user) {
  gFirst.push_back({data != nullptr ? static_cast<const char*>(data) : "<null>", user});
  return 0;
}
int32_t second(void* data, void* user) {
  gSecond.push_back({data != nullptr ? static_cast<const char*>(data) : "<null>", user});
  return 0;
}

class Vkontakte : public quillon::test::ExtensionHarness {
 protected:
  void SetUp() override {
    ExtensionHarness::SetUp();
    vk::Client::shared().reset();
    gFirst.clear();
    gSecond.clear();
    f = fetch<VKFns>(&zelVkontakteRegisterExt, "zelVkontakte");
    call(f.Init, "5012345");
  }
  // The client's posted answers run, then this thread's yield delivers them.
  void settle() {
    uiTurns();
    yield(0);
  }
  static vk::Request lastRequest() { return vk::Client::shared().calls().back().requests.back(); }
  VKFns f{};
};

TEST_F(Vkontakte, ScopeSets) {
  const struct {
    uint32_t permissions;
    std::set<std::string> scope;
    bool refusal;
  } cases[] = {
      {0, {}, false},
      {zelVKPermissionFriends | zelVKPermissionWall, {"friends", "wall"}, false},
      {0xFFFFFFFFu,
       {"notify", "friends", "photos", "audio", "video", "docs", "notes", "pages", "status", "wall", "groups",
        "messages", "notifications", "stats", "ads", "offline"},
       true},
      {zelVKPermissionNoHttps | zelVKPermissionOffline, {"offline"}, true},
      {1u << 20, {}, false},
  };
  for (const auto& c : cases) {
    vk::Client::shared().reset();
    quillon::test::LogCapture log;
    call(f.Login, &first, c.permissions, uint8_t(1), uint8_t(0), uint8_t(0));
    const auto authorizations = vk::Client::shared().authorizations();
    ASSERT_EQ(authorizations.size(), 1u);
    const vk::Authorization& a = authorizations[0];
    EXPECT_EQ(std::set<std::string>(a.scope.begin(), a.scope.end()), c.scope) << c.permissions;
    EXPECT_EQ(a.scope.size(), c.scope.size());
    EXPECT_TRUE(a.revokeAccess && !a.forceOAuth && !a.inApp);
    EXPECT_EQ(log.text().find("\"nohttps\" is refused") != std::string::npos, c.refusal) << c.permissions;
  }
  // Each bit alone asks for its own scope.
  const char* const names[] = {"notify", "friends", "photos", "audio", "video",         "docs",
                               "notes",  "pages",   "status", "wall",  "groups",        "messages",
                               "notifications",     "stats",  "ads",   "offline"};
  for (uint32_t bit = 0; bit < 16; ++bit) {
    vk::Client::shared().reset();
    call(f.Login, &first, uint32_t(1u << bit), uint8_t(1), uint8_t(0), uint8_t(0));
    const auto authorizations = vk::Client::shared().authorizations();
    ASSERT_EQ(authorizations.size(), 1u);
    EXPECT_EQ(authorizations[0].scope, std::vector<std::string>{names[bit]}) << bit;
  }
  EXPECT_EQ(vk::Client::shared().appId(), "5012345");
}

TEST_F(Vkontakte, TokenDelivery) {
  vk::Client& client = vk::Client::shared();
  call(f.Login, &first, uint32_t(zelVKPermissionFriends), uint8_t(0), uint8_t(0), uint8_t(0));
  call(f.Login, &first, uint32_t(zelVKPermissionFriends), uint8_t(0), uint8_t(0), uint8_t(0));  // kept once
  client.deny();
  settle();
  const vk::AccessToken renewed{"t2", "77", 86400};
  client.renew(renewed);
  settle();
  EXPECT_EQ(gFirst, (std::vector<Answer>{{"<null>", nullptr}, {renewed.serialize(), nullptr}}));
  EXPECT_TRUE(qmoEdkCallbacksIsRegistered(ZEL_VKONTAKTE_EXT_HASH, ZEL_VK_EVENT_LOGIN, nullptr)) << "stays registered";
  EXPECT_EQ(call(f.IsLogged), 1);
  call(f.Logout);
  EXPECT_EQ(call(f.IsLogged), 0);
  // A saved token logs in again; the text it was delivered in is the text taken.
  call(f.LoginWithToken, &second, renewed.serialize().c_str());
  EXPECT_EQ(call(f.IsLogged), 1);
  ASSERT_TRUE(client.accessToken());
  EXPECT_EQ(client.accessToken()->accessToken, "t2");
  EXPECT_EQ(client.accessToken()->userId, "77");
  call(f.Logout);
  call(f.LoginWithToken, &second, "no token");
  call(f.LoginWithToken, &second, static_cast<const char*>(nullptr));
  EXPECT_EQ(call(f.IsLogged), 0);
  client.grant(vk::AccessToken{"t3", "77", 0});
  settle();
  EXPECT_EQ(gSecond, (std::vector<Answer>{{vk::AccessToken{"t3", "77", 0}.serialize(), nullptr}}));
  // The first login's callback hears every later new token too.
  EXPECT_EQ(gFirst, (std::vector<Answer>{{"<null>", nullptr},
                                         {renewed.serialize(), nullptr},
                                         {vk::AccessToken{"t3", "77", 0}.serialize(), nullptr}}));
}

// The same log-in callback passed on two application threads: each thread's registration
// is its own, and each thread hears the token.
thread_local int tTokens = 0;
std::atomic<int> gTokens{0};
int32_t countToken(void*, void*) {
  ++tTokens;
  gTokens.fetch_add(1);
  return 0;
}
struct SecondLogin {
  void (*login)(qmoCallback, uint32_t, uint8_t, uint8_t, uint8_t);
  std::atomic<int> registered{0};
  std::atomic<int> heard{-1};
  std::atomic<int> letGo{0};
};
// Logs in with countToken on the calling thread, then says so.
void logInHere(SecondLogin* s) {
  quillon::test::locked([s] {
    s->login(&countToken, uint32_t(zelVKPermissionFriends), 0, 0, 0);
    return 0;
  });
  s->registered.store(1);
}
uint64_t logInOnAnotherThread(void* argument) {
  auto* s = static_cast<SecondLogin*>(argument);
  logInHere(s);
  quillon::test::ExtensionHarness::yieldUntil([] { return tTokens > 0; });
  s->heard.store(tTokens);
  return 0;
}

TEST_F(Vkontakte, TheSameCallbackOnAnotherThreadIsThatThreadsOwnRegistration) {
  tTokens = 0;
  gTokens.store(0);
  call(f.Login, &countToken, uint32_t(zelVKPermissionFriends), uint8_t(0), uint8_t(0), uint8_t(0));
  SecondLogin second{f.Login};
  const qmoThreadHandle thread = spawn(logInOnAnotherThread, &second);
  ASSERT_NE(thread, 0u);
  ASSERT_TRUE(quillon::test::eventually([&] { return second.registered.load() == 1; }));
  vk::Client::shared().grant(vk::AccessToken{"t9", "77", 0});
  settle();
  ASSERT_EQ(join(thread), QMO_SUCCESS);
  EXPECT_EQ(tTokens, 1) << "this thread's registration";
  EXPECT_EQ(second.heard.load(), 1) << "the other thread's registration";
  EXPECT_EQ(gTokens.load(), 2);
}

// A thread the runtime did not start logs in: the log-in runs, but its callback is not
// registered, and the token reaches no thread.
TEST_F(Vkontakte, ALogInFromAThreadTheRuntimeDidNotStartReachesNoCallback) {
  tTokens = 0;
  gTokens.store(0);
  std::thread([&] { f.Login(&countToken, uint32_t(zelVKPermissionFriends), 0, 0, 0); }).join();
  EXPECT_FALSE(qmoEdkCallbacksIsRegistered(ZEL_VKONTAKTE_EXT_HASH, ZEL_VK_EVENT_LOGIN, nullptr));
  vk::Client::shared().grant(vk::AccessToken{"t9", "77", 0});
  settle();
  EXPECT_EQ(call(f.IsLogged), 1) << "the log-in ran";
  EXPECT_EQ(gTokens.load(), 0) << "no thread heard the token";
}

// The log-in's registration stays for as long as the thread that made it: its end
// removes it.
uint64_t logInAndWaitToEnd(void* argument) {
  auto* s = static_cast<SecondLogin*>(argument);
  logInHere(s);
  quillon::test::ExtensionHarness::yieldUntil([s] { return s->letGo.load() == 1; });
  return 0;
}

TEST_F(Vkontakte, TheLogInsRegistrationEndsWithTheThreadThatMadeIt) {
  ASSERT_FALSE(qmoEdkCallbacksIsRegistered(ZEL_VKONTAKTE_EXT_HASH, ZEL_VK_EVENT_LOGIN, nullptr));
  SecondLogin other{f.Login};
  const qmoThreadHandle thread = spawn(logInAndWaitToEnd, &other);
  ASSERT_NE(thread, 0u);
  ASSERT_TRUE(quillon::test::eventually([&] { return other.registered.load() == 1; }));
  EXPECT_TRUE(qmoEdkCallbacksIsRegistered(ZEL_VKONTAKTE_EXT_HASH, ZEL_VK_EVENT_LOGIN, nullptr)) << "while it runs";
  other.letGo.store(1);
  ASSERT_EQ(join(thread), QMO_SUCCESS);
  EXPECT_FALSE(qmoEdkCallbacksIsRegistered(ZEL_VKONTAKTE_EXT_HASH, ZEL_VK_EVENT_LOGIN, nullptr)) << "gone with it";
}

TEST_F(Vkontakte, UserInfoIsOneArrayOfTheBatchAndTheAppUsers) {
  vk::Client& client = vk::Client::shared();
  const json user = json::parse(R"([{"id": 77, "first_name": "Ada", "city": {"id": 1, "title": "Москва"}}])");
  const json friends = json::parse(R"({"count": 2, "items": [5, 6]})");
  const json appUsers = json::parse(R"({"count": 1, "items": [{"id": 5}]})");
  client.script("users.get", vk::Answer::ok(user.dump()));
  client.script("friends.get", vk::Answer::ok(friends.dump()));
  client.script("friends.getAppUsers", vk::Answer::ok(appUsers.dump()));
  call(f.RequestUserInfo, &first);
  settle();
  ASSERT_EQ(gFirst.size(), 1u);
  EXPECT_EQ(json::parse(gFirst[0].text),
            json::array({user, json{{"friends", friends}}, json{{"appfriends", appUsers["items"]}}}));
  const auto calls = client.calls();
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_TRUE(calls[0].batch);
  ASSERT_EQ(calls[0].requests.size(), 2u);
  EXPECT_EQ(calls[0].requests[0].method, "users.get");
  EXPECT_EQ(calls[0].requests[0].params,
            (vk::Params{{"fields", "nickname,email,photo,contacts,country,screen_name,timezone,city,verified,bdate,sex"}}));
  EXPECT_EQ(calls[0].requests[1].method, "friends.get");
  EXPECT_TRUE(calls[0].requests[1].params.empty());
  EXPECT_FALSE(calls[1].batch);
  EXPECT_EQ(calls[1].requests[0].method, "friends.getAppUsers");
  EXPECT_EQ(calls[1].requests[0].httpMethod, "GET");
}

// Each of the three requests failing, and the batch coming back short, answers one NULL.
TEST_F(Vkontakte, BatchErrorsAnswerOneNull) {
  vk::Client& client = vk::Client::shared();
  const json ok = json::array();
  struct Case {
    const char* what;
    void (*script)(vk::Client&, const json&);
  };
  const Case cases[] = {
      {"the profile fails",
       [](vk::Client& c, const json& v) {
         c.script("users.get", vk::Answer::fail(6, "Too many requests"));
         c.script("friends.get", vk::Answer::ok(v.dump()));
       }},
      {"a member fails",
       [](vk::Client& c, const json& v) {
         c.script("users.get", vk::Answer::ok(v.dump()));
         c.script("friends.get", vk::Answer::fail(6, "Too many requests"));
       }},
      {"a response is missing",
       [](vk::Client& c, const json& v) {
         c.script("users.get", vk::Answer::ok(v.dump()));
         c.script("friends.get", vk::Answer::ok(v.dump()));
         c.shortenNextBatch(1);
       }},
      {"the app users fail",
       [](vk::Client& c, const json& v) {
         c.script("users.get", vk::Answer::ok(v.dump()));
         c.script("friends.get", vk::Answer::ok(v.dump()));
         c.script("friends.getAppUsers", vk::Answer::fail(5, "User authorization failed"));
       }},
  };
  for (const Case& c : cases) {
    gFirst.clear();
    c.script(client, ok);
    call(f.RequestUserInfo, &first);
    settle();
    EXPECT_EQ(gFirst, (std::vector<Answer>{{"<null>", nullptr}})) << c.what;
  }
}

TEST_F(Vkontakte, EachRequestReachesItsOwnCallbackOnce) {
  vk::Client& client = vk::Client::shared();
  client.script("users.get", vk::Answer::ok(json::array({json{{"id", 1}}}).dump()));
  client.script("users.get", vk::Answer::ok(json::array({json{{"id", 2}}}).dump()));
  client.script("users.get", vk::Answer::ok(json::array({json{{"id", 3}}}).dump()));
  // User data 2 and 3 would share one id if ids came from them.
  int a = 0;
  call(f.RequestFriendsInfo, &first, "1, 2,3", reinterpret_cast<void*>(2));
  call(f.RequestFriendsInfo, &first, "4", reinterpret_cast<void*>(3));
  call(f.RequestFriendsInfo, &second, "5", static_cast<void*>(&a));
  settle();
  ASSERT_EQ(gFirst.size(), 2u);
  EXPECT_EQ(json::parse(gFirst[0].text), json::array({json{{"id", 1}}}));
  EXPECT_EQ(gFirst[0].user, reinterpret_cast<void*>(2));
  EXPECT_EQ(json::parse(gFirst[1].text), json::array({json{{"id", 2}}}));
  EXPECT_EQ(gFirst[1].user, reinterpret_cast<void*>(3));
  ASSERT_EQ(gSecond.size(), 1u);
  EXPECT_EQ(gSecond[0].user, &a);
  const vk::Request request = client.calls()[0].requests[0];
  EXPECT_EQ(request.method, "users.get");
  EXPECT_EQ(request.httpMethod, "POST");
  EXPECT_EQ(request.params.at("user_ids"), "1,2,3");
  EXPECT_EQ(request.params.at("fields"),
            "id,nickname,email,photo,contacts,country,screen_name,timezone,first_name,last_name,sex,bdate,city");
  // A later answer finds no registration left behind.
  settle();
  EXPECT_EQ(gFirst.size() + gSecond.size(), 3u);
}

// Every kind of request, two of a kind on their way at once, one with user data and one
// with NULL: each answer reaches its own request's callback once, with that request's
// user data (the user information passes none: NULL).
TEST_F(Vkontakte, EveryKindOfRequestReachesOnlyItsOwnCallbackOnce) {
  vk::Client& client = vk::Client::shared();
  int mine = 0;
  void* const user = &mine;
  const struct {
    const char* name;
    std::vector<std::string> methods;  // scripted twice each, answers 1 then 2
    void (*send)(const VKFns&, qmoCallback, void*);
    bool takesUserData;
  } kinds[] = {
      {"RequestUserInfo", {"users.get", "friends.get", "friends.getAppUsers"},
       [](const VKFns& t, qmoCallback fn, void*) { call(t.RequestUserInfo, fn); }, false},
      {"RequestFriendsInfo", {"users.get"},
       [](const VKFns& t, qmoCallback fn, void* u) { call(t.RequestFriendsInfo, fn, "1,2", u); }, true},
      {"InviteFriend", {"apps.sendRequest"},
       [](const VKFns& t, qmoCallback fn, void* u) { call(t.InviteFriend, fn, 42u, "join", u); }, true},
      {"StreamPublish", {"wall.post"},
       [](const VKFns& t, qmoCallback fn, void* u) {
         call(t.StreamPublish, fn, 7u, "hello", static_cast<const char*>(nullptr), u);
       },
       true},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    client.reset();
    call(f.Init, "5012345");
    gFirst.clear();
    gSecond.clear();
    for (int answer = 1; answer <= 2; ++answer)
      for (const std::string& method : k.methods)
        client.script(method, vk::Answer::ok(json::array({json{{"answer", answer}}}).dump()));
    k.send(f, &first, user);
    k.send(f, &second, nullptr);
    settle();
    ASSERT_EQ(gFirst.size(), 1u);
    ASSERT_EQ(gSecond.size(), 1u);
    EXPECT_EQ(gFirst[0].user, k.takesUserData ? user : nullptr);
    EXPECT_EQ(gSecond[0].user, nullptr);
    // The scripted mark: first in the answer (the user information's within its first part).
    auto mark = [](const std::string& text) {
      const json a = json::parse(text);
      return a[0].is_array() ? a[0][0]["answer"] : a[0]["answer"];
    };
    EXPECT_EQ(mark(gFirst[0].text), 1);
    EXPECT_EQ(mark(gSecond[0].text), 2);
    settle();
    EXPECT_EQ(gFirst.size() + gSecond.size(), 2u) << "once";
  }
}

// Every entry runs on the UI thread while the caller waits.
TEST_F(Vkontakte, EveryEntryRunsOnTheUIThread) {
  const Walked entries[] = {
      {"Init", [&] { call(f.Init, "5012345"); }},
      {"Login", [&] { call(f.Login, &first, 1u, uint8_t(0), uint8_t(0), uint8_t(0)); }},
      {"LoginWithToken", [&] { call(f.LoginWithToken, &first, "{}"); }},
      {"Logout", [&] { call(f.Logout); }},
      {"IsLogged", [&] { call(f.IsLogged); }},
      {"RequestUserInfo", [&] { call(f.RequestUserInfo, &second); }},
      {"RequestFriendsInfo", [&] { call(f.RequestFriendsInfo, &second, "1", static_cast<void*>(nullptr)); }},
      {"InviteFriend", [&] { call(f.InviteFriend, &second, 1u, "join", static_cast<void*>(nullptr)); }},
      {"StreamPublish",
       [&] { call(f.StreamPublish, &second, 1u, "hi", static_cast<const char*>(nullptr), static_cast<void*>(nullptr)); }},
  };
  static_assert(std::size(entries) == ZEL_VKONTAKTE_SLOTS);
  for (const Walked& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(waitsForTheUIThread(e.run));
  }
  // A thread the runtime did not start does the work itself, with no wait.
  for (const Walked& e : entries) {
    SCOPED_TRACE(std::string(e.name) + " off the runtime's threads");
    quillon::test::offTheRuntimesThreadsWhileUIHeld(e.run);
  }
  settle();
}

TEST_F(Vkontakte, FailedRequestsAnswerOneNullAndLogTheCodeOnly) {
  vk::Client& client = vk::Client::shared();
  quillon::test::LogCapture log;
  client.script("wall.post", vk::Answer::fail(214, "Access to adding post denied: ada@example.com"));
  client.script("apps.sendRequest", vk::Answer::fail(15, "secret text"));
  call(f.StreamPublish, &first, 0xFFFFFFFFu, "hello", static_cast<const char*>(nullptr), static_cast<void*>(nullptr));
  call(f.InviteFriend, &second, 42u, "join", reinterpret_cast<void*>(8));
  settle();
  EXPECT_EQ(gFirst, (std::vector<Answer>{{"<null>", nullptr}}));
  EXPECT_EQ(gSecond, (std::vector<Answer>{{"<null>", reinterpret_cast<void*>(8)}}));
  const auto calls = client.calls();
  EXPECT_EQ(calls[0].requests[0].params, (vk::Params{{"owner_id", "-1"}, {"message", "hello"}}));
  EXPECT_EQ(calls[1].requests[0].method, "apps.sendRequest");
  EXPECT_EQ(calls[1].requests[0].httpMethod, "GET");
  EXPECT_EQ(calls[1].requests[0].params,
            (vk::Params{{"user_id", "42"}, {"type", "invite"}, {"text", "join"}, {"key", "kestkey"}}));
  EXPECT_NE(log.text().find("<zelVkontakte> zelVKStreamPublish error code(214)"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("<zelVkontakte> zelVKInviteFriend error code(15)"), std::string::npos);
  EXPECT_EQ(log.text().find("ada@example.com"), std::string::npos);
  EXPECT_EQ(log.text().find("secret text"), std::string::npos);
}

// A null id list, invitation text or wall message sends nothing and answers NULL, with
// the request's own user data.
TEST_F(Vkontakte, ANullTextIsARequestThatAnswersNull) {
  void* const user = reinterpret_cast<void*>(5);
  const std::pair<const char*, std::function<void()>> requests[] = {
      {"RequestFriendsInfo", [&] { call(f.RequestFriendsInfo, &first, static_cast<const char*>(nullptr), user); }},
      {"InviteFriend", [&] { call(f.InviteFriend, &first, 1u, static_cast<const char*>(nullptr), user); }},
      {"StreamPublish",
       [&] { call(f.StreamPublish, &first, 1u, static_cast<const char*>(nullptr), "photo1_2", user); }},
  };
  for (const auto& [what, send] : requests) {
    SCOPED_TRACE(what);
    gFirst.clear();
    const size_t sent = vk::Client::shared().calls().size();
    send();
    settle();
    EXPECT_EQ(gFirst, (std::vector<Answer>{{"<null>", user}}));
    EXPECT_EQ(vk::Client::shared().calls().size(), sent);
  }
}

// An answer nested deeper than JSON is read is malformed where the client reads it; one
// within the bound whose pretty print would be huge is malformed where the extension
// writes it. Either way its callback gets null, and nothing overflows a stack.
TEST_F(Vkontakte, HostileAnswersAreMalformed) {
  vk::Client& client = vk::Client::shared();
  for (const auto& c : quillon::test::hostileJSON()) {
    SCOPED_TRACE(c.what);
        // The client itself reads an answer, or its items, when it takes it.
    for (const vk::Answer& scripted : {vk::Answer::ok(c.text), vk::Answer::ok("{}", c.text)}) {
      client.script("users.get", scripted);
      std::optional<int64_t> code;
      bool answered = false;
      onUI([&] {
        client.execute(vk::usersGet({}), [&](const vk::Response&) { answered = true; },
                       [&](const vk::Error& e) { code = e.code; });
      });
      uiTurns();
      EXPECT_EQ(answered, c.withinBound);
      EXPECT_EQ(code, c.withinBound ? std::nullopt : std::optional<int64_t>(vk::kMalformedAnswer.code));
    }
    // Through the extension: one request, and the user information's batch.
    gFirst.clear();
    client.reset();
    quillon::test::LogCapture log;
    client.script("users.get", vk::Answer::ok(c.text));
    call(f.RequestFriendsInfo, &first, "1", reinterpret_cast<void*>(2));
    settle();
    EXPECT_EQ(gFirst, (std::vector<Answer>{{"<null>", reinterpret_cast<void*>(2)}}));
    if (!c.withinBound) {
      EXPECT_NE(log.text().find("zelVKRequestFriendsInfo error code(1)"), std::string::npos);
    }
    for (const char* hostile : {"users.get", "friends.get"}) {
      gFirst.clear();
      client.reset();
      for (const char* method : {"users.get", "friends.get", "friends.getAppUsers"})
        client.script(method, vk::Answer::ok(std::string(method) == hostile ? c.text : "[]"));
      call(f.RequestUserInfo, &first);
      settle();
      EXPECT_EQ(gFirst, (std::vector<Answer>{{"<null>", nullptr}})) << hostile;
    }
  }
}

// An answer reaches its callback only inside the calling thread's yield; one nested 128
// deep is delivered, one level more is a failure: NULL.
TEST_F(Vkontakte, AnswersArriveInsideTheYieldWithinTheDepthBound) {
  vk::Client& client = vk::Client::shared();
  const struct {
    size_t depth;
    bool delivered;
  } cases[] = {{128, true}, {129, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    gFirst.clear();
    const std::string text = quillon::test::nestedJSON(c.depth);
    client.script("users.get", vk::Answer::ok(text));
    call(f.RequestFriendsInfo, &first, "1", reinterpret_cast<void*>(4));
    uiTurns();
    EXPECT_TRUE(gFirst.empty()) << "not before the yield";
    yield(0);
    ASSERT_EQ(gFirst.size(), 1u);
    EXPECT_EQ(gFirst[0].user, reinterpret_cast<void*>(4));
    if (c.delivered) {
      EXPECT_EQ(json::parse(gFirst[0].text), json::parse(text));
    } else {
      EXPECT_EQ(gFirst[0].text, "<null>");
    }
  }
}

// A wall post names its owner as a signed number (a community's wall: its id negated)
// and carries the attachments when given.
TEST_F(Vkontakte, AWallPostCarriesItsOwnerAndAttachments) {
  vk::Client& client = vk::Client::shared();
  const struct {
    uint32_t owner;
    const char* attachments;
    vk::Params params;
  } cases[] = {
      {77u, "photo77_1,video77_2", {{"owner_id", "77"}, {"message", "hi"}, {"attachments", "photo77_1,video77_2"}}},
      {uint32_t(-5), nullptr, {{"owner_id", "-5"}, {"message", "hi"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    gFirst.clear();
    client.script("wall.post", vk::Answer::ok(R"({"post_id": 3})"));
    call(f.StreamPublish, &first, c.owner, "hi", c.attachments, static_cast<void*>(nullptr));
    settle();
    EXPECT_EQ(lastRequest().method, "wall.post");
    EXPECT_EQ(lastRequest().params, c.params);
    ASSERT_EQ(gFirst.size(), 1u);
    EXPECT_EQ(json::parse(gFirst[0].text), json::parse(R"({"post_id": 3})"));
  }
}

TEST_F(Vkontakte, TheLogoFilesAreWrittenOnceUnderCaches) {
  namespace fs = std::filesystem;
  const std::string home = std::string(::testing::TempDir()) + "quillon_vk_logo";
  fs::remove_all(home);
  fs::create_directories(home + "/bundle");
  ASSERT_TRUE(quillon::platform::Sandbox::current().choose(home + "/bundle", home + "/data"));
  const std::string folder = quillon::platform::Sandbox::current().cachesPath() + "/" + vk::Client::kResourceBundleName;
  call(f.Login, &first, 0u, uint8_t(0), uint8_t(0), uint8_t(1));
  EXPECT_EQ(vk::Client::shared().presentedCount(), 1u);
  EXPECT_EQ(presentations().presentedCount(), 1u);
  const struct {
    const char* name;
    uint32_t side;
  } images[] = {{"/ic_vk_logo_nb.png", 28}, {"/ic_vk_logo_nb@2x.png", 56}};
  std::vector<ino_t> inodes;
  for (const auto& image : images) {
    auto decoded = quillon::platform::UIImage::imageWithContentsOfFile(folder + image.name);
    ASSERT_TRUE(decoded) << image.name;
    EXPECT_EQ(decoded->width(), image.side);
    struct stat st {};
    ASSERT_EQ(::stat((folder + image.name).c_str(), &st), 0);
    inodes.push_back(st.st_ino);
  }
  EXPECT_FALSE(fs::exists(quillon::platform::Sandbox::current().documentsPath() + "/" + vk::Client::kResourceBundleName));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 2u) << "no temporary left behind";
  // Later lookups open the same bundle and write nothing.
  call(f.Login, &first, 0u, uint8_t(0), uint8_t(0), uint8_t(1));
  EXPECT_EQ(zelVKResourceBundle_platform(), folder);
  for (size_t i = 0; i < std::size(images); ++i) {
    struct stat st {};
    ASSERT_EQ(::stat((folder + images[i].name).c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inodes[i]) << images[i].name;
  }
  // Caches emptied in part: only the missing image is written again.
  fs::remove(folder + images[1].name);
  EXPECT_EQ(zelVKResourceBundle_platform(), folder);
  EXPECT_TRUE(quillon::platform::UIImage::imageWithContentsOfFile(folder + images[1].name));
  struct stat st {};
  ASSERT_EQ(::stat((folder + images[0].name).c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inodes[0]);
}

}  // namespace

namespace {

// Every entry that answers at a callback: the answer comes only inside a yield of the
// calling thread, none before it (the log-ins' answer is a token the client grants
// later); made on a thread the runtime did not start, the request runs, but its answer
// reaches no thread, not even after a yield of the runtime's threads.
TEST_F(Vkontakte, EveryAnswerComesInsideTheCallersYieldAndNoneOffTheRuntimesThreads) {
  vk::Client& client = vk::Client::shared();
  const vk::AccessToken token{"t5", "77", 0};
  const std::string saved = token.serialize();
  const struct {
    const char* name;
    std::function<void(const VKFns&, qmoCallback)> send;  // the entry, called as it is
    std::function<size_t()> work;  // grows when the request has run
    bool granted;                  // a log-in: the answer is the token granted later
  } kinds[] = {
      {"Login", [](const VKFns& t, qmoCallback fn) { t.Login(fn, uint32_t(zelVKPermissionFriends), 0, 0, 0); },
       [&] { return client.authorizations().size(); }, true},
      {"LoginWithToken", [&](const VKFns& t, qmoCallback fn) { t.LoginWithToken(fn, saved.c_str()); },
       [&] { return size_t(client.accessToken() ? 1 : 0); }, true},
      {"RequestUserInfo", [](const VKFns& t, qmoCallback fn) { t.RequestUserInfo(fn); },
       [&] { return client.calls().size(); }, false},
      {"RequestFriendsInfo", [](const VKFns& t, qmoCallback fn) { t.RequestFriendsInfo(fn, "1", nullptr); },
       [&] { return client.calls().size(); }, false},
      {"InviteFriend", [](const VKFns& t, qmoCallback fn) { t.InviteFriend(fn, 42u, "join", nullptr); },
       [&] { return client.calls().size(); }, false},
      {"StreamPublish", [](const VKFns& t, qmoCallback fn) { t.StreamPublish(fn, 7u, "hi", nullptr, nullptr); },
       [&] { return client.calls().size(); }, false},
  };
  static_assert(std::size(kinds) == ZEL_VKONTAKTE_SLOTS - 3, "every entry but Init, Logout and IsLogged");
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    // On this application thread.
    client.reset();
    call(f.Init, "5012345");
    gFirst.clear();
    gSecond.clear();
    quillon::test::locked([&] {
      k.send(f, &first);
      return 0;
    });
    if (k.granted) client.grant(token);
    uiTurns();
    EXPECT_TRUE(gFirst.empty()) << "not before the yield";
    yield(0);
    EXPECT_EQ(gFirst.size(), 1u) << "inside the yield";
    // On a thread the runtime did not start.
    client.reset();
    call(f.Init, "5012345");
    const size_t before = k.work();
    std::thread([&] { k.send(f, &second); }).join();
    EXPECT_GT(k.work(), before) << "the request ran";
    if (k.granted) client.grant(token);
    settle();
    EXPECT_TRUE(gSecond.empty()) << "its answer reached no thread";
  }
}

}  // namespace
