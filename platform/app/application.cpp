// The application object: status bar, idle timer, and the life-cycle and outside events raised to the delegate.
#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/app/app.h"
#include "platform/log/log.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform {
namespace {

// Turns outside events into tasks for the UI loop, where they become calls on the delegate. Most
// raise functions copy their arguments and go through withDelegate, which looks up the delegate
// when the task runs. raiseLifeCycleEvent instead queues raiseLifeCycleEventNow, which also moves
// the application's state. The application object holds its settings in atomics, so reading them
// needs no lock.
void postOrLog(UITask task, const char* what) noexcept {
  if (!RunLoop::main().post(std::move(task))) {
    char line[128];
    // A stack buffer, because memory has just run out; a longer text is cut to 127 characters.
    std::snprintf(line, sizeof line, "platform: %s was lost: out of memory", what);
    logWrite(line);
  }
}

// Runs `call` with the delegate on the UI loop, when there is one then.
template <class Fn>
void withDelegate(Fn call, const char* what) noexcept {
  // Moving the call and building the task may throw, and an exception leaving this noexcept
  // function would end the program.
  try {
    postOrLog(
        [call = std::move(call)] {
          UIApplication& app = UIApplication::sharedApplication();
          // Looked up when the task runs, not when the event is raised, so a delegate set in
          // between still gets it. With no delegate the event is dropped, and a completion handed
          // in with it is not called.
          if (UIApplicationDelegate* delegate = app.delegate()) call(*delegate, app);
        },
        what);
  } catch (...) {
    logWrite("platform: an application event was lost: out of memory");
  }
}

}  // namespace

UIApplication& UIApplication::sharedApplication() noexcept {
  static UIApplication app;
  return app;
}

void UIApplication::setStatusBarOrientationAnimated(int32_t orientation, bool /*animated*/) noexcept {
  // A value outside the range is ignored and the last orientation stays.
  if (orientation >= kOrientationPortrait && orientation <= kOrientationLandscapeLeft)
    orientation_.store(orientation, std::memory_order_release);
}

void UIApplication::setIdleTimerDisabled(bool disabled) noexcept {
  // exchange gives the old value, so only a change from true to false counts: true, false, false
  // adds one restart, and a first false adds none.
  if (idleDisabled_.exchange(disabled) && !disabled) idleRestarts_.fetch_add(1);
}

// These values repeat the member initialisers in app.h, so a new member or a changed default must
// be carried over here. The delegate is only forgotten, not destroyed.
void UIApplication::resetForTest() noexcept {
  delegate_.store(nullptr);
  state_.store(kApplicationInactive);
  orientation_.store(kOrientationPortrait);
  style_.store(0);
  statusBarHidden_.store(false);
  idleDisabled_.store(false);
  idleRestarts_.store(0);
  shake_.store(true);
  pushRequested_.store(false);
}

void raiseLifeCycleEventNow(int32_t event) {
  if (!uiThreadCheck("raiseLifeCycleEventNow")) return;
  UIApplication& app = UIApplication::sharedApplication();
  UIApplicationDelegate* delegate = app.delegate();
  // Read once, as is the delegate: the checks below go by the state at entry, even after a lambda
  // or a callback has moved it.
  const int32_t state = app.applicationState();
  // The delegate is called before the store, so during a "will" call it still reads the old state;
  // the "did" calls below come after the store and see the new one.
  auto resign = [&app, delegate] {
    if (delegate) delegate->applicationWillResignActive(app);
    app.state_.store(kApplicationInactive);
  };
  // Ends in inactive, not active; only become-active takes the application further.
  auto enterForeground = [&app, delegate] {
    if (delegate) delegate->applicationWillEnterForeground(app);
    app.state_.store(kApplicationInactive);
  };
  // The application moves between active, inactive and background only through the
  // states between them: it resigns before it goes to the background and comes to the
  // foreground before it becomes active. An event for the state it is in changes nothing.
  switch (event) {
    case kEventResignActive:
      if (state != kApplicationActive) return logWrite("platform: no resign: the application is not active");
      resign();
      break;
    case kEventBecomeActive:
      if (state == kApplicationActive) return logWrite("platform: no become-active: the application is active already");
      // From the background the delegate hears will-enter-foreground, then did-become-active; from
      // inactive it hears only the second.
      if (state == kApplicationBackground) enterForeground();
      app.state_.store(kApplicationActive);
      if (delegate) delegate->applicationDidBecomeActive(app);
      break;
    case kEventEnterBackground:
      if (state == kApplicationBackground)
        return logWrite("platform: no enter-background: the application is in the background already");
      // An active application passes through inactive here, so the delegate hears
      // will-resign-active before did-enter-background; an inactive one skips this step.
      if (state == kApplicationActive) resign();
      app.state_.store(kApplicationBackground);
      if (delegate) delegate->applicationDidEnterBackground(app);
      break;
    case kEventEnterForeground:
      if (state != kApplicationBackground)
        return logWrite("platform: no enter-foreground: the application is not in the background");
      enterForeground();
      break;
    case kEventTerminate:
      if (delegate) delegate->applicationWillTerminate(app);
      // Stopped after the delegate's call, so its last work is done before the loop is told to
      // end. state_ is left as it was.
      RunLoop::main().stop();
      break;
    case kEventMemoryWarning:
      if (delegate) delegate->applicationDidReceiveMemoryWarning(app);
      break;
    default: logWrite("platform: unknown life-cycle event"); break;
  }
}

void raiseLifeCycleEvent(int32_t event) noexcept {
  // Nothing is checked here: whether the event applies is judged by the state the application is
  // in when the task runs.
  postOrLog([event] { raiseLifeCycleEventNow(event); }, "a life-cycle event");
}

void raiseOpenURL(const std::string& url, const std::string& sourceApplication) noexcept {
  // This try covers copying the strings into the lambda, which happens before withDelegate's own
  // try is entered.
  try {
    withDelegate([url, sourceApplication](UIApplicationDelegate& d, UIApplication& app) {
      d.applicationOpenURLSourceApplicationAnnotation(app, url, sourceApplication, nullptr);
    }, "an open-URL request");
  } catch (...) {
  }
}

void raiseLocalNotification(const LocalNotification& notification) noexcept {
  try {
    // Captured by value, since the caller's object may be gone by the time the loop runs the task.
    withDelegate([notification](UIApplicationDelegate& d, UIApplication& app) {
      d.applicationDidReceiveLocalNotification(app, notification);
    }, "a local notification");
  } catch (...) {
  }
}

void raiseRemoteNotification(const Dictionary& userInfo) noexcept {
  try {
    withDelegate([userInfo](UIApplicationDelegate& d, UIApplication& app) {
      d.applicationDidReceiveRemoteNotification(app, userInfo);
    }, "a remote notification");
  } catch (...) {
  }
}

std::string deviceTokenDescription(const std::vector<uint8_t>& token) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "<";
  for (size_t i = 0; i < token.size(); ++i) {
    // The space goes before bytes 4, 8 and so on, so none is left at the end: 01 ab 00 ff 10 gives
    // "<01ab00ff 10>", and an empty token gives "<>".
    if (i > 0 && i % 4 == 0) text.push_back(' ');
    text.push_back(kHex[token[i] >> 4]);
    text.push_back(kHex[token[i] & 15]);
  }
  text.push_back('>');
  return text;
}

void raisePushToken(const std::vector<uint8_t>& token) noexcept {
  try {
    // The text is made on the calling thread, so the task carries only the string and not the
    // token bytes.
    withDelegate([text = deviceTokenDescription(token)](UIApplicationDelegate& d, UIApplication& app) {
      d.applicationDidRegisterForRemoteNotificationsWithDeviceToken(app, text);
    }, "a push token");
  } catch (...) {
  }
}

void raisePushTokenFailure(const std::string& error) noexcept {
  try {
    withDelegate([error](UIApplicationDelegate& d, UIApplication& app) {
      d.applicationDidFailToRegisterForRemoteNotificationsWithError(app, error);
    }, "a push registration failure");
  } catch (...) {
  }
}

void raiseShortcutItem(const ShortcutItem& item, std::function<void(bool)> done) noexcept {
  try {
    withDelegate([item, done = std::move(done)](UIApplicationDelegate& d, UIApplication& app) {
      // Wrapped so that the delegate gets a completion it can call even when `done` is empty;
      // calling an empty std::function throws. The wrapper holds its own copy, so the delegate may
      // keep it and call it after this task has ended.
      d.applicationPerformActionForShortcutItemCompletionHandler(app, item, [done](bool handled) {
        if (done) done(handled);
      });
    }, "a shortcut item");
  } catch (...) {
  }
}

void raiseLocalNotificationAction(const std::string& identifier, const LocalNotification& notification,
                                  std::function<void()> done) noexcept {
  try {
    withDelegate([identifier, notification, done = std::move(done)](UIApplicationDelegate& d, UIApplication& app) {
      d.applicationHandleActionWithIdentifierForLocalNotificationCompletionHandler(app, identifier, notification,
                                                                                 [done] {
                                                                                   if (done) done();
                                                                                 });
    }, "a notification action");
  } catch (...) {
  }
}

void raiseRemoteNotificationAction(const std::string& identifier, const Dictionary& userInfo,
                                   std::function<void()> done) noexcept {
  try {
    withDelegate([identifier, userInfo, done = std::move(done)](UIApplicationDelegate& d, UIApplication& app) {
      d.applicationHandleActionWithIdentifierForRemoteNotificationCompletionHandler(app, identifier, userInfo, [done] {
        if (done) done();
      });
    }, "a notification action");
  } catch (...) {
  }
}

void raiseUserNotificationSettings(const UserNotificationSettings& settings) noexcept {
  // No outer try is needed: the settings are a single integer, and copying them cannot throw.
  withDelegate([settings](UIApplicationDelegate& d, UIApplication& app) {
    d.applicationDidRegisterUserNotificationSettings(app, settings);
  }, "the user-notification settings");
}

void raiseWatchKitRequest(const Dictionary& userInfo, std::function<void(const Dictionary*)> done) noexcept {
  try {
    withDelegate([userInfo, done = std::move(done)](UIApplicationDelegate& d, UIApplication& app) {
      d.applicationHandleWatchKitExtensionRequestReply(app, userInfo, [done](const Dictionary* reply) {
        // The pointer is passed on as it came, null included, so `done` must check it and copy
        // whatever it wants to keep.
        if (done) done(reply);
      });
    }, "a watch request");
  } catch (...) {
  }
}

}  // namespace quillon::platform
