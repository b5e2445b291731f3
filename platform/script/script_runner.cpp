// Running an input script step by step on the process clock.
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/alert/alert.h"
#include "platform/app/app.h"
#include "platform/clock/clock.h"
#include "platform/gamekit/gamekit.h"
#include "platform/log/log.h"
#include "platform/notifications/notifications.h"
#include "platform/picker/picker.h"
#include "platform/runloop/runloop.h"
#include "platform/script/script.h"
#include "platform/view/compositor.h"

namespace quillon::platform {
namespace {

using enum Script::Op;

pthread_mutex_t gWaitMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gWaitCond;
const bool gWaitCondReady = condInit(&gWaitCond) == 0;

// Waits on the clock until `until` answers true or the deadline passes; ends early on `cancel`.
// Under real time it wakes every few ms to look again; under virtual time the clock's own poll does.
template <class Until>
bool waitOnClock(uint64_t deadline, const std::atomic<bool>* cancel, Until until) {
  if (!gWaitCondReady) return false;
  pthread_mutex_lock(&gWaitMutex);
  bool met = until();
  while (!met && !(cancel != nullptr && cancel->load())) {
    const uint64_t slice = clockIsVirtual() ? deadline : clockDeadlineAfter(5);
    const int rc = timedWaitStep(&gWaitCond, &gWaitMutex, slice < deadline ? slice : deadline);
    met = until();
    if ((rc == ETIMEDOUT && clockNowMs() >= deadline) || (rc != 0 && rc != ETIMEDOUT)) break;
  }
  pthread_mutex_unlock(&gWaitMutex);
  return met;
}

void logStep(int line, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "script line %d: %s", line, what);
  logWrite(text);
}

// A wait that ran out. Requests that only a "gamekit answer" step answers may be what
// the program is waiting for before it shows anything: they are named.
void logTimedOut(int line, const char* what) noexcept {
  try {
    const std::string waiting = gamekit::GameService::shared().describeHeld();
    if (waiting.empty()) return logStep(line, what);
    logWrite(("script line " + std::to_string(line) + ": " + what +
              "; Game Center requests wait for \"gamekit answer\": " + waiting)
                 .c_str());
  } catch (...) {
    logStep(line, what);
  }
}

// A leaderboard's entries from the step's text: the category, then player, alias and
// value a line each (UI thread).
void setLeaderboard(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0;;) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  const std::string& category = lines[0];
  std::vector<gamekit::GKScore> entries;
  const double now = double(clockUtcMs()) / 1000.0;
  for (size_t i = 1; i + 2 < lines.size(); i += 3) {
    const int64_t value = std::strtoll(lines[i + 2].c_str(), nullptr, 10);
    entries.push_back({lines[i], lines[i + 1], lines[i + 1],
                       category.empty() ? std::nullopt : std::optional<std::string>(category), lines[i + 2], now, value,
                       0});
  }
  gamekit::GameService::shared().setLeaderboard(category, std::move(entries));
}

std::atomic<bool> gCancel{false};
// The script's thread is detached: the process may end from the loader thread while
// it runs, and an ended thread nobody joined counts as leaked. stopScript waits for it.
std::mutex gRunMutex;
std::condition_variable gRunDone;
bool gRunning = false;  // under gRunMutex
Script gScript;         // the running script's steps

// The script read before the launch, waiting for it, and the file it came from.
struct Kept {
  Script script;
  std::string path;
};
std::mutex gKeptMutex;
std::optional<Kept> gKept;  // under gKeptMutex

}  // namespace

bool Script::run(const std::atomic<bool>* cancel) const noexcept {
  const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
  for (const Step& s : steps_) {
    if (cancelled()) return false;
    switch (s.op) {
      case kOpWait: {
        const uint64_t deadline = clockDeadlineAfter(uint64_t(s.a));
        waitOnClock(deadline, cancel, [] { return false; });
        if (cancelled()) return false;
        break;
      }
      case kOpAdvance:
        if (clockIsVirtual()) {
          clockAdvanceMs(uint64_t(s.a));
        } else {
          waitOnClock(clockDeadlineAfter(uint64_t(s.a)), cancel, [] { return false; });
          if (cancelled()) return false;
        }
        break;
      case kOpTouch:
        inputTouch(s.a, static_cast<TouchPhase>(s.b), {s.x, s.y}, s.z);
        break;
      case kOpKey: inputKey(int32_t(s.a), s.b == 1); break;
      case kOpText: inputText(s.text); break;
      case kOpReturn: inputReturnKey(); break;
      case kOpButton: inputAlertButton(s.a); break;
      case kOpButtonTitled: inputAlertButtonTitled(s.text); break;
      case kOpPrompt: inputPromptText(s.text, s.a != 0); break;
      case kOpWaitAlert:
        if (!waitOnClock(clockDeadlineAfter(uint64_t(s.a)), cancel, [] { return alertShownCount() > 0; })) {
          if (cancelled()) return false;  // stopped while it waited: nothing ran out
          logTimedOut(s.line, "no alert was shown in time");
        }
        break;
      case kOpWaitFrame: {
        // No time limit: the wait ends with the frame or with the run. The deadline is
        // finite so that under virtual time the wait still looks again every few ms.
        const Compositor& screen = Compositor::main();
        const uint64_t frame = uint64_t(s.a);
        const bool shown = waitOnClock(kWaitForever - 1, cancel, [&screen, frame] {
          return screen.programFrameCount() >= (frame == 0 ? 1 : frame);
        });
        if (!shown && cancelled()) return false;
        break;
      }
      case kOpAlertTimeout: alertSetTimeout(uint64_t(s.a)); break;
      case kOpLifeCycle: inputLifeCycle(int32_t(s.a)); break;
      case kOpReach: inputReachability(uint32_t(s.a)); break;
      case kOpOrientation: inputOrientation(int32_t(s.a)); break;
      case kOpBattery: inputBattery(int32_t(s.a), float(s.b) / 100.0f); break;
      case kOpURL: inputOpenURL(s.text); break;
      case kOpSocial: inputSocial(s.text); break;
      case kOpBackspace: inputBackspace(); break;
      case kOpDictation: inputDictation(s.a == 1); break;
      case kOpDismissKeyboard: inputDismissKeyboard(); break;
      case kOpAccel: inputAcceleration(s.values[0], s.values[1], s.values[2]); break;
      case kOpHeading: inputHeading(s.values[0], s.values[1], s.values[2], s.values[3]); break;
      case kOpLocation:
        inputLocation(s.values[0], s.values[1], s.values[2], s.values[3], s.values[4], s.values[5], s.values[6]);
        break;
      case kOpLocationFail: inputLocationFailure(); break;
      case kOpLocationAuth: inputLocationAuthorization(int32_t(s.a)); break;
      case kOpPush:
        if (std::optional<Dictionary> userInfo = userInfoFromJSON(s.text)) inputRemoteNotification(*userInfo);
        break;
      case kOpNotifySettings: inputNotificationSettings(s.a == 1); break;
      case kOpNotifyOpen: inputOpenNotification(); break;
      case kOpWaitPicker:
        if (!waitOnClock(clockDeadlineAfter(uint64_t(s.a)), cancel, [] { return pickerIsShown(); })) {
          if (cancelled()) return false;
          logTimedOut(s.line, "no picker was shown in time");
        }
        break;
      case kOpPicker:
        if (s.a == kPickerCancel)
          inputPickerCancel();
        else if (s.a == kPickerDismiss)
          inputPickerDismiss();
        else
          inputPickerChoose(s.a);
        break;
      case kOpGameKitAnswer: {
        gamekit::GameService& service = gamekit::GameService::shared();
        if (!waitOnClock(clockDeadlineAfter(uint64_t(s.a)), cancel, [&service] { return service.held() > 0; })) {
          if (cancelled()) return false;
          logStep(s.line, "the game service had nothing to answer in time");
        }
        // The step answers what is held now. A request that an answer's callback makes
        // comes while the UI loop may still be answering: it waits for the next step.
        const uint64_t newest = service.newestHeld();
        RunLoop::main().post([newest] { gamekit::GameService::shared().releaseThrough(newest); });
        break;
      }
      case kOpGameKitPacket: {
        const size_t cut = s.text.find('\n');
        const std::string player = s.text.substr(0, cut), text = s.text.substr(cut + 1);
        RunLoop::main().post([player, text] { gamekit::GameService::shared().receiveInLatestMatch(player, text); });
        break;
      }
      case kOpGameKitRefuse:
        gamekit::GameService::shared().refuseNext(
            s.a == kRefuseSignIn ? gamekit::GameService::kSignIn : gamekit::GameService::kReport, {s.b});
        break;
      case kOpGameKitLeaderboard:
        RunLoop::main().post([text = s.text] { setLeaderboard(text); });
        break;
      default: break;
    }
    // The next step starts once this one has run on the UI loop. Termination stops the
    // loop, so there is nothing to wait for after it.
    if (s.op == kOpLifeCycle && s.a == kEventTerminate) continue;
    // Stopped now, the last step has been given all the same: the program may have ended
    // the run on it before the loop came round (stopScript).
    while (!script_detail::syncUILoop(kWaitForever, cancel))
      if (cancelled()) return &s == &steps_.back();
  }
  return true;
}

bool keepLaunchScript(const std::string& path, ScriptError* error) noexcept {
  try {
    Script script;
    if (!script.load(path, error)) {
      std::lock_guard<std::mutex> lock(gKeptMutex);
      gKept.reset();
      return false;
    }
    std::lock_guard<std::mutex> lock(gKeptMutex);
    gKept = Kept{std::move(script), path};
    return true;
  } catch (...) {
    if (error != nullptr) *error = {0, "out of memory"};
    return false;
  }
}

bool keepScriptFromArguments(int argc, char** argv) noexcept {
  const char* path = nullptr;
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] != nullptr && std::strcmp(argv[i], "--script") == 0) path = argv[i + 1];
  if (path == nullptr) return true;
  {
    std::lock_guard<std::mutex> lock(gKeptMutex);
    if (gKept && gKept->path == path) return true;
  }
  ScriptError error;
  if (keepLaunchScript(path, &error)) return true;
  try {
    logWrite(("script " + describeScriptError(path, error)).c_str());
  } catch (...) {
    logWrite("script: a bad script was not run");
  }
  return false;
}

bool startKeptScript() noexcept {
  std::optional<Kept> kept;
  {
    std::lock_guard<std::mutex> lock(gKeptMutex);
    kept.swap(gKept);
  }
  if (!kept) return false;
  stopScript();
  gScript = std::move(kept->script);
  gCancel.store(false);
  {
    std::lock_guard<std::mutex> lock(gRunMutex);
    gRunning = true;
  }
  try {
    std::thread([] {
      if (gScript.run(&gCancel)) logWrite("script: done");
      std::lock_guard<std::mutex> lock(gRunMutex);
      gRunning = false;
      gRunDone.notify_all();
    }).detach();
    return true;
  } catch (...) {
    std::lock_guard<std::mutex> lock(gRunMutex);
    gRunning = false;
    logWrite("script: cannot start");
    return false;
  }
}

// Also the end of the run's report: a script stopped after its last step has been given
// writes "script: done" before this returns.
void stopScript() noexcept {
  gCancel.store(true);
  pthread_mutex_lock(&gWaitMutex);
  pthread_cond_broadcast(&gWaitCond);
  pthread_mutex_unlock(&gWaitMutex);
  std::unique_lock<std::mutex> lock(gRunMutex);
  gRunDone.wait(lock, [] { return !gRunning; });
}

}  // namespace quillon::platform
