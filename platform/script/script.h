// Scripted input: what a person or the outside world would do to the application,
// driven by tests and the demo. Every call may come from any thread: it posts its
// action on the UI loop and returns; inputSync waits until what was posted has run.
// A script file holds the same actions, one a line:
//
//   # comment                         wait <ms>           advance <ms>
//   touch <id> began|moved|stationary|ended|cancelled <x> <y> [<force>]
//   key <code> down|up                text "<text>"       return
//   button <index> | button "<title>" prompt "<text>" [return]
//   waitalert <ms>                    alerttimeout <ms>
//   waitframe [<n>]                   (without n: until the running program has shown
//                                      its first frame; with n: until the screen's
//                                      composited frame n, as QUILLON_FRAMES counts them)
//   lifecycle resign|active|background|foreground|terminate|memory
//   reach <flags>                     orientation <0-6>
//   battery unknown|unplugged|charging|full <percent>
//   url "<url>"                       social "<answer>"   (for the social client)
//   backspace                         dictation end|fail       dismisskeyboard
//   accel <x> <y> <z>                 (in g)
//   heading <x> <y> <z> <degrees>     (raw axes and the magnetic heading)
//   location <latitude> <longitude> <altitude> <horizontal accuracy> <vertical accuracy>
//            <speed> <course>         (the fix is stamped with the time it arrives)
//   locationfail                      locauth <status 0-4>
//   waitpicker <ms>                   picker <index>|cancel|dismiss
//   gamekit answer <ms>               (waits until the game service holds an answer, then
//                                      gives those it holds then; what their callbacks
//                                      ask for waits for the next step)
//   gamekit packet "<player>" "<text>"  (the latest match receives the text's bytes)
//   gamekit refuse signin|report [<code>]  (the service's next answer to a sign-in or
//                                      a score report is its error <code>, 2 to 15;
//                                      without one 2 cancelled for a sign-in, 3
//                                      communications failure for a report)
//   gamekit leaderboard "<category>" ["<player>" ["<alias>"] <value>]...
//                                     (the leaderboard's entries replaced: each a
//                                      player id, its alias (the id without one) and
//                                      its score; "" is the default leaderboard)
//   push "<json>"                     (a remote notification: its payload, a JSON table)
//   notifysettings grant|refuse       (the answer to the next settings registration)
//   notifyopen                        (the user opens the oldest notification of the
//                                      notification centre)
//
// A script file is a regular file of at most 1 MiB with no NUL byte on any line.
// Strings are in double quotes, with \" and \\ as escapes. "wait" sleeps on the clock
// (virtual time included); "advance" moves virtual time (without it, it waits as long).
// docs/programs/scripts.md describes the language for game authors: keep it in step.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/app/app.h"
#include "platform/view/view.h"

namespace quillon::platform {

// Touches go to the key window; keys and text to the first responder.
void inputTouch(int64_t id, TouchPhase phase, Point point, double force) noexcept;
void inputKey(int32_t code, bool down) noexcept;
void inputText(const std::string& text) noexcept;
void inputReturnKey() noexcept;  // the first responder's return, when it is a text field
// The alert on top: a button by index or title; text typed into its first text field.
void inputAlertButton(int64_t index) noexcept;
void inputAlertButtonTitled(const std::string& title) noexcept;
void inputPromptText(const std::string& text, bool pressReturn) noexcept;
void inputLifeCycle(int32_t event) noexcept;  // kEvent... of platform/app
void inputOpenURL(const std::string& url) noexcept;
// The image picker on screen: item i of its library chosen (from 0), cancelled, or its
// popover dismissed by a touch outside it.
void inputPickerChoose(int64_t index) noexcept;
void inputPickerCancel() noexcept;
void inputPickerDismiss() noexcept;
// An answer for the social-login client's next login, Graph request or web dialog.
void inputSocial(const std::string& command) noexcept;
void inputReachability(uint32_t flags) noexcept;
void inputOrientation(int32_t orientation) noexcept;
void inputBattery(int32_t state, float level) noexcept;
// The first responder's backspace, the end of a dictation (ended) or a dictation not
// understood, and the soft keyboard put away by the user.
void inputBackspace() noexcept;
void inputDictation(bool ended) noexcept;
void inputDismissKeyboard() noexcept;
// Sensor samples: acceleration in g, a heading, a location fix stamped with the wall
// clock, a failure to find one, and the authorisation the user gave.
void inputAcceleration(double x, double y, double z) noexcept;
void inputHeading(double x, double y, double z, double magneticHeading) noexcept;
void inputLocation(double latitude, double longitude, double altitude, double horizontalAccuracy,
                   double verticalAccuracy, double speed, double course) noexcept;
void inputLocationFailure() noexcept;
void inputLocationAuthorization(int32_t status) noexcept;
// A remote notification for the application (the user-info of its JSON payload); what
// the user answers to the next registration of notification settings; the user opening
// the oldest notification of the notification centre.
void inputRemoteNotification(const Dictionary& userInfo) noexcept;
void inputNotificationSettings(bool refuse) noexcept;
void inputOpenNotification() noexcept;
// Moves virtual time on (under real time: waits as long).
void inputAdvanceTime(uint64_t ms) noexcept;
// Off the UI thread: waits until everything posted before has run on the UI loop;
// false on a time-out. On the UI thread it runs the loop once instead.
bool inputSync(uint64_t timeoutMs) noexcept;

struct ScriptError {
  int line = 0;  // from 1
  std::string message;
};

class Script {
 public:
  // Reads the whole text; false with the first malformed line and what is wrong with it.
  bool parse(const std::string& text, ScriptError* error);
  // The same for a file; one that cannot be read is line 0, with the system's reason,
  // as is one that is no regular file (not waited on when it is a pipe) or is longer
  // than kMostBytes.
  bool load(const std::string& path, ScriptError* error);
  static constexpr size_t kMostBytes = 1024 * 1024;
  size_t size() const noexcept { return steps_.size(); }

  // Off the UI thread: runs the steps in order, each after the previous one has run on
  // the UI loop. Ends early (false) when `cancel` becomes true, unless the last step has
  // been given by then (its input posted, its wait over): the run is whole (true).
  bool run(const std::atomic<bool>* cancel = nullptr) const noexcept;

  enum Op : int32_t {
    kOpWait,
    kOpAdvance,
    kOpTouch,
    kOpKey,
    kOpText,
    kOpReturn,
    kOpButton,
    kOpButtonTitled,
    kOpPrompt,
    kOpWaitAlert,
    kOpAlertTimeout,
    kOpLifeCycle,
    kOpReach,
    kOpOrientation,
    kOpBattery,
    kOpURL,
    kOpBackspace,
    kOpDictation,
    kOpDismissKeyboard,
    kOpAccel,
    kOpHeading,
    kOpLocation,
    kOpLocationFail,
    kOpLocationAuth,
    kOpWaitPicker,
    kOpPicker,  // a: the item, or kPickerCancel / kPickerDismiss
    kOpSocial,
    kOpGameKitAnswer,
    kOpGameKitPacket,
    kOpWaitFrame,  // a: the composited frame, or 0 for the program's first shown frame
    kOpGameKitRefuse,       // a: kRefuseSignIn / kRefuseReport, b: the service's error code
    kOpGameKitLeaderboard,  // text: the category, then player, alias, value a line each
    kOpPush,
    kOpNotifySettings,  // a: 1 refuse, 0 grant
    kOpNotifyOpen,
  };
  static constexpr int64_t kRefuseSignIn = 0;
  static constexpr int64_t kRefuseReport = 1;
  static constexpr int64_t kPickerCancel = -1;
  static constexpr int64_t kPickerDismiss = -2;
  struct Step {
    int line;
    int32_t op;
    int64_t a;
    int64_t b;
    double x;
    double y;
    double z;
    std::string text;
    std::vector<double> values;  // the numbers of a sensor sample
  };

 private:
  std::vector<Step> steps_;
};

// The launch script: "--script <file>" in the arguments (the last one counts). All of it
// is read and checked before anything starts; it runs on a thread of its own once the
// application has launched.
//
// keepLaunchScript reads the file at `path` and keeps its steps as the ones to run; false
// with its first fault (line 0: the file cannot be read, and why), and nothing kept.
bool keepLaunchScript(const std::string& path, ScriptError* error) noexcept;
// UIApplicationMain's part, before the application is made: keeps the script the
// arguments name, unless the one kept was read from that file already; true when none is
// named. A fault is logged ("script <file>: line <n>: <what>") and answers false.
bool keepScriptFromArguments(int argc, char** argv) noexcept;
// Runs the kept script (false when none is kept); stopScript cancels and joins it. The
// run's end stops it before the loader's last line: a script whose last step has been
// given says "script: done" then, even when the program ended the run before the UI
// loop came round to it.
bool startKeptScript() noexcept;
void stopScript() noexcept;
// A fault as "<file>: line <n>: <what>", or "<file>: <why>" when the file cannot be read.
std::string describeScriptError(const std::string& path, const ScriptError& error);

namespace script_detail {
// inputSync that also ends when `cancel` (may be null) becomes true.
bool syncUILoop(uint64_t timeoutMs, const std::atomic<bool>* cancel) noexcept;
}  // namespace script_detail

}  // namespace quillon::platform
