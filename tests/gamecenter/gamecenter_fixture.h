// The Game Center extension's test bed: its table fetched as the hosted program does,
// the scripted game service reset, and every event kept by callback id. The service's
// held answers are released on the UI thread; events arrive at the yield.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "extensions/gamecenter/gamecenter.h"
#include "platform/gamekit/gamekit.h"
#include "platform/script/script.h"
#include "tests/support/extension_harness.h"

namespace quillon::test {

struct GameCenterFns {
  const char* (*GetErrorString)();
  int32_t (*GetError)();
  int32_t (*GetInt)(int32_t);
  const char* (*GetString)(int32_t);
  qmoResult (*Authenticate)(qmoCallback, void*, uint8_t);
  qmoResult (*LoadFriends)(qmoCallback, void*);
  int32_t (*GetFriendIDs)(char**, int32_t);
  qmoResult (*QueryPlayersActivity)(qmoCallback, int32_t, void*);
  qmoResult (*SetInviteHandler)(qmoCallback);
  qmoResult (*FindPlayersForHostedRequest)(const qmoIOSGameCenterMatchRequest*, qmoCallback, void*);
  qmoResult (*MatchmakerGUI)(qmoIOSGameCenterMatchRequest*, const qmoIOSGameCenterMatchCallbacks*);
  qmoResult (*MatchmakerHostedGUI)(qmoIOSGameCenterMatchRequest*, qmoCallback);
  qmoResult (*InviteAcceptGUI)(void*, const qmoIOSGameCenterMatchCallbacks*);
  qmoResult (*ReleaseInvite)(void*);
  qmoResult (*CreateMatch)(const qmoIOSGameCenterMatchRequest*, qmoCallback, const qmoIOSGameCenterMatchCallbacks*);
  qmoResult (*AddPlayersToMatch)(const qmoIOSGameCenterMatchRequest*, qmoCallback, void*);
  void (*CancelMatchmaking)();
  qmoResult (*MatchDisconnect)();
  int32_t (*MatchGetInt)(int32_t);
  const char* (*PlayerGetString)(void*, int32_t);
  int32_t (*PlayerGetInt)(void*, int32_t);
  int32_t (*GetPlayerIDsInMatch)(char**, int32_t);
  qmoResult (*GetPlayers)(const char**, int32_t, qmoCallback);
  void (*ReleasePlayers)(void**, int32_t);
  qmoResult (*SendDataToPlayers)(const char**, int32_t, const void*, int32_t, int32_t);
  qmoResult (*SendDataToAllPlayers)(const void*, int32_t, int32_t);
  qmoResult (*LeaderboardLoadCategories)(qmoCallback);
  qmoResult (*LeaderboardShowGUI)(const char*, int32_t);
  void* (*CreateLeaderboard)(const char**, int32_t);
  int32_t (*LeaderboardGetInt)(void*, int32_t);
  qmoResult (*LeaderboardSetInt)(void*, int32_t, int32_t);
  const char* (*LeaderboardGetString)(void*, int32_t);
  qmoResult (*LeaderboardSetString)(void*, int32_t, const char*);
  qmoResult (*LeaderboardLoadScores)(void*, qmoCallback);
  qmoResult (*LeaderboardRelease)(void*);
  qmoResult (*ReportScore)(int64_t, const char*, qmoCallback);
  qmoResult (*AchievementsShowGUI)();
  qmoResult (*LoadAchievementInfo)(qmoCallback);
  qmoResult (*LoadAchievements)(qmoCallback);
  qmoResult (*AchievementsReset)();
  qmoResult (*ReportAchievement)(const char*, int32_t, qmoCallback);
  uint8_t (*VoiceChatIsAllowed)();
  qmoResult (*SetVoiceChatUpdateHandler)(qmoCallback);
  qmoIOSGameCenterVoiceChat* (*VoiceChatOpenChannel)(const char*);
  qmoResult (*VoiceChatCloseChannel)(qmoIOSGameCenterVoiceChat*);
  int32_t (*VoiceChatGetInt)(qmoIOSGameCenterVoiceChat*, int32_t);
  qmoResult (*VoiceChatSetInt)(qmoIOSGameCenterVoiceChat*, int32_t, int32_t);
  qmoResult (*VoiceChatSetMute)(qmoIOSGameCenterVoiceChat*, const char*, uint8_t);
};
static_assert(sizeof(GameCenterFns) == 8 * QMO_GC_SLOTS);

// The delivered records, as bytes, by callback id; what a record points to is read by
// the test's own callbacks during delivery.
struct Delivered {
  std::map<int32_t, std::vector<std::vector<uint8_t>>> records;
  template <class R>
  R at(int32_t id, size_t i = 0) const {
    R r{};
    std::memcpy(&r, records.at(id).at(i).data(), sizeof r);
    return r;
  }
  size_t count(int32_t id) const {
    auto it = records.find(id);
    return it == records.end() ? 0 : it->second.size();
  }
};
inline Delivered gDelivered;

// The two ways a standard view's wait ends with the view still up: a quit is requested,
// or the application terminates (a device shell that says so); end() puts it back.
inline const qmoDeviceShell kTerminatingShell = {[]() noexcept { return true; }, nullptr, nullptr, nullptr, nullptr};
struct WaitEnd {
  const char* why;
  void (*begin)();
  void (*end)();
};
inline const WaitEnd kWaitEnds[] = {
    {"a quit is requested", [] { qmoDeviceRequestQuit(); }, [] { g_qmoDeviceGlobals.quitRequested.store(0); }},
    {"the application terminates", [] { qmoDeviceSetShell_platform(&kTerminatingShell); },
     [] { qmoDeviceSetShell_platform(nullptr); }},
};

// Each service error a script's "gamekit refuse signin|report [<code>]" names: none
// (the form's default, given), then 2 to 15; and the code the program gets for it.
struct ScriptedRefusal {
  const char* code;  // the text after "signin" or "report"
  int32_t delivered;
};
inline std::vector<ScriptedRefusal> scriptedRefusals(int32_t withoutACode) {
  return {{"", withoutACode},
          {" 2", QMO_GC_ERR_CANCELLED},
          {" 3", QMO_GC_ERR_COMMUNICATIONS},
          {" 4", QMO_GC_ERR_USER_DENIED},
          {" 5", QMO_GC_ERR_INVALID_CREDENTIALS},
          {" 6", QMO_GC_ERR_NOT_AUTHENTICATED},
          {" 7", QMO_GC_ERR_AUTHENTICATION_IN_PROGRESS},
          {" 8", QMO_GC_ERR_INVALID_PLAYER},
          {" 9", QMO_GC_ERR_SCORE_NOT_SET},
          {" 10", QMO_GC_ERR_PARENTAL_CONTROLS},
          {" 11", QMO_GC_ERR_FAILED},
          {" 12", QMO_GC_ERR_FAILED},
          {" 13", QMO_GC_ERR_INVALID_MATCH_REQUEST},
          {" 14", QMO_GC_ERR_UNDERAGE},
          {" 15", QMO_GC_ERR_GAME_UNRECOGNISED}};
}

// Parses and runs a script's text, as a headless run does its script file.
inline ::testing::AssertionResult runScript(const std::string& text) {
  platform::Script script;
  platform::ScriptError error;
  if (!script.parse(text, &error)) return ::testing::AssertionFailure() << error.message;
  if (!script.run()) return ::testing::AssertionFailure() << "the script did not run";
  return ::testing::AssertionSuccess();
}

template <int32_t Id, size_t Bytes>
int32_t keep(void* data, void*) noexcept {
  const auto* bytes = static_cast<const uint8_t*>(data);
  gDelivered.records[Id].emplace_back(bytes, bytes + Bytes);
  return 0;
}

class GameCenterTest : public ExtensionHarness {
 protected:
  void SetUp() override {
    ExtensionHarness::SetUp();
    gDelivered = {};
    service().reset();
    gc = fetch<GameCenterFns>(&qmoIOSGameCenterRegisterExt, "qmoIOSGameCenter");
  }
  void TearDown() override {
    stopExtensions();
    onUI([] { platform::gamekit::GameService::shared().reset(); });
    ExtensionHarness::TearDown();
  }
  // The extensions stop as at the end of a run: on this thread, while the UI thread,
  // where they let go of their objects, still serves; the registry is then ready again.
  static void stopExtensions() {
    locked([] {
      qmoExtTerminate();
      return qmoExtInit();
    });
  }
  static platform::gamekit::GameService& service() { return platform::gamekit::GameService::shared(); }
  // Releases the service's held answers on the UI thread, then yields for the events.
  void answer() {
    onUI([] { platform::gamekit::GameService::shared().releaseAll(); });
    uiTurns();
    yield(0);
  }
  void signIn() {
    ASSERT_EQ(call(gc.Authenticate, &keep<0, 4>, nullptr, uint8_t(0)), QMO_SUCCESS);
    answer();
    ASSERT_EQ(call(gc.GetInt, 0), 1);
    gDelivered = {};
  }
  int32_t error() { return call(gc.GetError); }
  // Runs the steps of a script's text, as a run's script does.
  static bool registered(int32_t id) { return qmoEdkCallbacksIsRegistered(qmoIOSGameCenterHash(), id, nullptr); }
  GameCenterFns gc{};
};

// The same with the local player signed in.
class SignedInGameCenterTest : public GameCenterTest {
 protected:
  void SetUp() override {
    GameCenterTest::SetUp();
    signIn();
  }
};

}  // namespace quillon::test
