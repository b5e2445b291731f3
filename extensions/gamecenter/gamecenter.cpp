// The Game Center extension's table, its registration, and its start and stop.
#include "extensions/gamecenter/gamecenter.h"

#include "extensions/gamecenter/gamecenter_internal.h"
#include "extensions/gamecenter/gamecenter_platform.h"

namespace {

namespace kit = quillon::extkit;
namespace gc = quillon::gamecenter;

// The name and its hash are constant-initialised, so they are ready before any dynamic initialiser
// runs. The hash is the id under which this extension records errors, registers callbacks and
// queues events.
constinit const kit::Name kName(QMO_GAMECENTER_EXT_NAME, QMO_GAMECENTER_EXT_HASH);

// Reading the error also clears the pending one left by a UI-thread completion, so a second call
// does not report that code again.
int32_t GetError() noexcept { return gc::takeLastError(); }

// The table is handed on as a bare array with a count, so position alone tells one entry from
// another: inserting or reordering a line shifts the calls behind it. A missing line at the end
// compiles and leaves a null slot. The matchmaker and invitation views stay plain entries because
// their callers wait for the view to go; waiting on the UI thread would hold up the very view they
// wait for.
void* const kTable[QMO_GC_SLOTS] = {
    kit::entry(&kit::getErrorString),
    kit::entry(&GetError),
    kit::entry(&qmoIOSGameCenterGetInt),
    kit::entry(&qmoIOSGameCenterGetString),
    kit::onUI<&qmoIOSGameCenterAuthenticate>(),
    kit::onUI<&qmoIOSGameCenterLoadFriends>(),
    kit::entry(&qmoIOSGameCenterGetFriendIDs),
    kit::onUI<&qmoIOSGameCenterQueryPlayersActivity>(),
    kit::onUI<&qmoIOSGameCenterSetInviteHandler>(),
    kit::onUI<&qmoIOSGameCenterMatchmakerFindPlayersForHostedRequest>(),
    kit::entry(&qmoIOSGameCenterMatchmakerGUI),
    kit::entry(&qmoIOSGameCenterMatchmakerHostedGUI),
    kit::entry(&qmoIOSGameCenterInviteAcceptGUI),
    kit::onUI<&qmoIOSGameCenterReleaseInvite>(),
    kit::onUI<&qmoIOSGameCenterMatchmakerCreateMatch>(),
    kit::onUI<&qmoIOSGameCenterMatchmakerAddPlayersToMatch>(),
    kit::onUI<&qmoIOSGameCenterCancelMatchmaking>(),
    kit::onUI<&qmoIOSGameCenterMatchDisconnect>(),
    kit::entry(&qmoIOSGameCenterMatchGetInt),
    kit::entry(&qmoIOSGameCenterPlayerGetString),
    kit::entry(&qmoIOSGameCenterPlayerGetInt),
    kit::entry(&qmoIOSGameCenterGetPlayerIDsInMatch),
    kit::onUI<&qmoIOSGameCenterGetPlayers>(),
    kit::entry(&qmoIOSGameCenterReleasePlayers),
    kit::entry(&qmoIOSGameCenterSendDataToPlayers),
    kit::entry(&qmoIOSGameCenterSendDataToAllPlayers),
    kit::onUI<&qmoIOSGameCenterLeaderboardLoadCategories>(),
    kit::entry(&qmoIOSGameCenterLeaderboardShowGUI),
    kit::entry(&qmoIOSGameCenterCreateLeaderboard),
    kit::entry(&qmoIOSGameCenterLeaderboardGetInt),
    kit::entry(&qmoIOSGameCenterLeaderboardSetInt),
    kit::entry(&qmoIOSGameCenterLeaderboardGetString),
    kit::entry(&qmoIOSGameCenterLeaderboardSetString),
    kit::entry(&qmoIOSGameCenterLeaderboardLoadScores),
    kit::entry(&qmoIOSGameCenterLeaderboardRelease),
    kit::entry(&qmoIOSGameCenterReportScore),
    kit::entry(&qmoIOSGameCenterAchievementsShowGUI),
    kit::entry(&qmoIOSGameCenterLoadAchievementInfo),
    kit::entry(&qmoIOSGameCenterLoadAchievements),
    kit::entry(&qmoIOSGameCenterAchievementsReset),
    kit::entry(&qmoIOSGameCenterReportAchievement),
    kit::onUI<&qmoGameCentreVoiceChatIsAllowed>(),
    kit::entry(&qmoIOSGameCenterSetVoiceChatUpdateHandler),
    kit::onUI<&qmoIOSGameCenterVoiceChatOpenChannel>(),
    kit::onUI<&qmoIOSGameCenterVoiceChatCloseChannel>(),
    kit::onUI<&qmoIOSGameCenterVoiceChatGetInt>(),
    kit::onUI<&qmoIOSGameCenterVoiceChatSetInt>(),
    kit::onUI<&qmoIOSGameCenterVoiceChatSetMute>(),
};

// Runs on the calling thread, unlike the stop, and passes the refusal of an unsupported system
// back as its result.
qmoResult Init() { return qmoIOSGameCenterInit_platform(); }
// The match, its delegate and the re-authentication handler are let go where their
// callbacks run: on the UI thread, never while one of them is inside a callback.
void Terminate() { kit::OnUI<&qmoIOSGameCenterTerminate_platform>::wrap(); }

}  // namespace

// The shared id() helper answers this value, so the hash given at registration and the id used
// later cannot differ.
uint32_t qmoIOSGameCenterHash() noexcept { return kName.hash(); }

// The name and the table have static storage, so pointers to them stay valid after this returns.
void qmoIOSGameCenterRegisterExt() noexcept {
  kit::registerTable(kName, kTable, QMO_GC_SLOTS, &Init, &Terminate);
}
