// Touches, keys and text from outside, posted to the UI loop as a person's input.
#include <cerrno>
#include <map>
#include <utility>

#include "platform/alert/alert.h"
#include "platform/app/app.h"
#include "platform/clock/clock.h"
#include "platform/keyinput/keyinput.h"
#include "platform/log/log.h"
#include "platform/notifications/notifications.h"
#include "platform/picker/picker.h"
#include "platform/reachability/reachability.h"
#include "platform/runloop/runloop.h"
#include "platform/script/script.h"
#include "platform/sensors/sensors.h"
#include "platform/social/social.h"

namespace quillon::platform {
namespace {

// Turns outside input into calls on the program's UI objects. Touch, key, text, alert and picker
// actions are wrapped in tasks and posted to the UI loop, so the key window, first responder or
// alert is looked up when the task runs, not when the input call is made. Life-cycle, reachability
// and sensor input is instead handed on directly from the calling thread. Because posting returns
// at once, a script thread uses syncUILoop after a step to wait until the posted work has run.
std::map<int64_t, Point> gLastPoint;  // UI thread: where each finger was last

// The caller is not told of a failed post, so a script goes on to its next step with the loss
// shown in the log alone.
void post(UITask task) noexcept {
  if (!RunLoop::main().post(std::move(task))) logWrite("input: an action was lost: out of memory");
}

}  // namespace

void inputTouch(int64_t id, TouchPhase phase, Point point, double force) noexcept {
  post([id, phase, point, force] {
    UIWindow* window = UIWindow::keyWindow();
    if (window == nullptr) {
      logWrite("input: a touch with no key window was dropped");
      return;
    }
    auto last = gLastPoint.find(id);
    // A finger going down starts afresh even if an old entry is left, and a finger with no entry
    // reports no movement. Began at (10,10), Moved to (10,30) and Ended at (10,40) give previous
    // points (10,10), (10,10) and (10,30).
    const Point previous = phase == TouchPhase::Began || last == gLastPoint.end() ? point : last->second;
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
      if (last != gLastPoint.end()) gLastPoint.erase(last);
    } else {
      gLastPoint[id] = point;
    }
    // The map is updated before the touch is sent, so handling that runs another touch task sees
    // the current point. The time is that of delivery, not of the post.
    window->sendTouch({id, phase, 1, point, previous, force, clockNowMs()});
  });
}

void inputKey(int32_t code, bool down) noexcept {
  post([code, down] {
    UIResponder* responder = UIResponder::firstResponder();
    if (responder == nullptr) {
      logWrite("input: a key with no first responder was dropped");
      return;
    }
    responder->keyPressed(code, down);
  });
}

void inputText(const std::string& text) noexcept {
  // Copying the text into the task can throw, and an exception leaving a noexcept function would
  // end the process. The input is given up instead.
  try {
    post([text] {
      UIResponder* responder = UIResponder::firstResponder();
      if (responder == nullptr) {
        logWrite("input: text with no first responder was dropped");
        return;
      }
      responder->insertText(text);
    });
  } catch (...) {
  }
}

void inputReturnKey() noexcept {
  post([] {
    // The cast gives null both for no first responder and for one that is not a text field; in
    // either case the key does nothing and no line is logged.
    if (auto* field = dynamic_cast<UITextField*>(UIResponder::firstResponder())) field->pressReturn();
  });
}

void inputAlertButton(int64_t index) noexcept {
  post([index] {
    if (!alertPressButton(index)) logWrite("input: no alert button to press");
  });
}

void inputAlertButtonTitled(const std::string& title) noexcept {
  try {
    post([title] {
      if (!alertPressButtonTitled(title)) logWrite(("input: no alert button " + logQuoted(title) + " to press").c_str());
    });
  } catch (...) {
  }
}

void inputPromptText(const std::string& text, bool pressReturn) noexcept {
  try {
    post([text, pressReturn] {
      if (!alertTypeText(text, pressReturn)) logWrite("input: no alert text field to type into");
    });
  } catch (...) {
  }
}

void inputPickerChoose(int64_t index) noexcept {
  post([index] {
    if (!pickerChooseItem(index)) logWrite("input: no picker item to choose");
  });
}

void inputPickerCancel() noexcept {
  post([] {
    if (!pickerCancel()) logWrite("input: no picker to cancel");
  });
}

void inputPickerDismiss() noexcept {
  post([] {
    if (!pickerDismissPopover()) logWrite("input: no picker popover to dismiss");
  });
}

void inputLifeCycle(int32_t event) noexcept { raiseLifeCycleEvent(event); }

void inputOpenURL(const std::string& url) noexcept { raiseOpenURL(url, ""); }

void inputRemoteNotification(const Dictionary& userInfo) noexcept { raiseRemoteNotification(userInfo); }

void inputNotificationSettings(bool refuse) noexcept { NotificationScheduler::shared().setRefuseNextSettings(refuse); }

void inputOpenNotification() noexcept {
  post([] {
    if (!NotificationScheduler::shared().openFromNotificationCentre())
      logWrite("input: no notification in the notification centre to open");
  });
}

void inputSocial(const std::string& command) noexcept {
  try {
    post([command] {
      if (!social::Client::shared().script(command)) logWrite(("input: no social answer " + logQuoted(command)).c_str());
    });
  } catch (...) {
  }
}

void inputReachability(uint32_t flags) noexcept { reachabilitySetFlags(flags); }

void inputOrientation(int32_t orientation) noexcept {
  post([orientation] { UIDevice::currentDevice().changeOrientation(orientation); });
}

// The level is a fraction: the script runner divides the step's number by 100, so 55 arrives here
// as 0.55.
void inputBattery(int32_t state, float level) noexcept {
  post([state, level] { UIDevice::currentDevice().changeBattery(state, level); });
}

void inputBackspace() noexcept {
  post([] {
    if (UIResponder* responder = UIResponder::firstResponder()) responder->deleteBackward();
  });
}

void inputDictation(bool ended) noexcept {
  post([ended] {
    // Null covers a missing first responder as well as one of another type, so a single test
    // handles both.
    auto* view = dynamic_cast<UIKeyInputView*>(UIResponder::firstResponder());
    if (view == nullptr) return logWrite("input: a dictation with no key-input view was dropped");
    if (ended)
      view->dictationRecordingDidEnd();
    else
      view->dictationRecognitionFailed();
  });
}

void inputDismissKeyboard() noexcept {
  post([] {
    if (UIResponder* responder = UIResponder::firstResponder()) responder->resignFirstResponder();
  });
}

void inputAcceleration(double x, double y, double z) noexcept { motionFeedAcceleration({x, y, z}); }

void inputHeading(double x, double y, double z, double magneticHeading) noexcept {
  locationFeedHeading({x, y, z, magneticHeading});
}

void inputLocation(double latitude, double longitude, double altitude, double horizontalAccuracy,
                   double verticalAccuracy, double speed, double course) noexcept {
  // Seconds with a fraction, so 1500 ms becomes 1.5. The fix is stamped here, on the calling
  // thread, and time spent queued for the UI loop does not shift it.
  const double now = double(clockUtcMs()) / 1000.0;
  locationFeedFix({now, latitude, longitude, altitude, horizontalAccuracy, verticalAccuracy, speed, course});
}

void inputLocationFailure() noexcept { locationFeedFailure(1); }

void inputLocationAuthorization(int32_t status) noexcept { locationSetAuthorization(status); }

// Virtual time jumps forward without waiting, while real time blocks the calling thread for the
// whole span. This wait cannot be cancelled, which is why the runner's own advance step waits in
// another way.
void inputAdvanceTime(uint64_t ms) noexcept {
  if (clockIsVirtual())
    clockAdvanceMs(ms);
  else
    sleepUntil(clockDeadlineAfter(ms));
}

bool inputSync(uint64_t timeoutMs) noexcept { return script_detail::syncUILoop(timeoutMs, nullptr); }

namespace script_detail {

// Returns true once work posted before the call has run, and false on timeout, on cancel or when
// the wait cannot be set up. On the UI thread it must run the loop itself, since blocking there
// would stop the very tasks it waits for.
bool syncUILoop(uint64_t timeoutMs, const std::atomic<bool>* cancel) noexcept {
  RunLoop& loop = RunLoop::main();
  if (loop.isUIThread()) {
    loop.runOnce(0);
    loop.runOnce(0);
    return true;
  }
  // Shared between the caller and the posted tasks, because a caller that times out or is
  // cancelled returns while a task may still be queued. The last holder destroys it.
  struct Waiter {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond{};
    std::atomic<bool> done{false};
    ~Waiter() { pthread_cond_destroy(&cond); }
  };
  std::shared_ptr<Waiter> waiter;
  try {
    waiter = std::make_shared<Waiter>();
  } catch (...) {
    return false;
  }
  if (condInit(&waiter->cond) != 0) return false;
  // Two rounds, so that what the first round's tasks post has run as well.
  const bool posted = loop.post([waiter] {
    // If an earlier touch task posts a task R, R is already queued when this inner post happens,
    // so the inner task comes after it.
    RunLoop::main().post([waiter] {
      // The flag is set under the mutex so that the signal cannot fall between the waiter's test
      // of the flag and its sleep, where it would be missed.
      pthread_mutex_lock(&waiter->mutex);
      waiter->done.store(true);
      pthread_cond_signal(&waiter->cond);
      pthread_mutex_unlock(&waiter->mutex);
    });
  });
  if (!posted) return false;
  uint64_t deadline = clockDeadlineAfter(timeoutMs);
  // A wait that can be cancelled must wake now and then, so it is never the endless kind.
  if (cancel != nullptr && deadline == kWaitForever) deadline = kWaitForever - 1;
  pthread_mutex_lock(&waiter->mutex);
  int rc = 0;
  while (!waiter->done.load() && rc == 0 && !(cancel != nullptr && cancel->load())) {
    // Real time: wake now and then to look at `cancel`; virtual time wakes by itself.
    const uint64_t slice = cancel != nullptr && !clockIsVirtual() ? clockDeadlineAfter(5) : deadline;
    rc = timedWaitStep(&waiter->cond, &waiter->mutex, slice < deadline ? slice : deadline);
    // The end of a slice is not the end of the wait. With a cancel flag, real time and a 20 ms
    // timeout, the wait wakes about every 5 ms, clears the timeout code and looks again; once the
    // deadline has passed the code stays and ends the loop.
    if (rc == ETIMEDOUT && clockNowMs() < deadline) rc = 0;
  }
  // The flag decides the result, not the wait's return code, so work that finishes just as the
  // time runs out still counts as done.
  const bool done = waiter->done.load();
  pthread_mutex_unlock(&waiter->mutex);
  return done;
}

}  // namespace script_detail

}  // namespace quillon::platform
