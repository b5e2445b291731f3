// The application object of the platform stand-in, its delegate protocol, the
// notification center, and UIApplicationMain, which makes the calling thread the UI
// thread, launches the delegate and runs the UI loop until the application terminates.
// Every delegate call is raised on the UI loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/view/view.h"

namespace quillon::platform {

// Notifications, posted and observed on the UI thread.
struct Notification {
  std::string name;
  const void* object = nullptr;  // the sender, may be null
  Rect frameBegin{};             // keyboard notifications: the keyboard's frame before
  Rect frameEnd{};               // and after, in screen points
};

using NotificationHandler = std::function<void(const Notification&)>;

class NotificationCenter {
 public:
  static NotificationCenter& defaultCenter() noexcept;
  // `owner` names the observer for removeObserver.
  void addObserverNameHandler(const void* owner, const std::string& name, NotificationHandler handler);
  void removeObserver(const void* owner);
  // Delivers at once, to the observers of the name in the order they were added.
  void postNotification(const Notification& note);
  // Any thread: delivers on the UI loop.
  void postNotificationOnUILoop(Notification note) noexcept;
  void removeAllObservers();  // tests
};

// Names of the notifications the stand-in posts.
inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidShowNotification = "KeyboardDidShow";
inline constexpr const char* kKeyboardDidHideNotification = "KeyboardDidHide";
inline constexpr const char* kKeyboardDidChangeFrameNotification = "KeyboardDidChangeFrame";
inline constexpr const char* kKeyboardReturnKeyPressedNotification = "UIKeyboardReturnKeyPressed";
inline constexpr const char* kBatteryStateDidChangeNotification = "BatteryStateDidChange";
inline constexpr const char* kOrientationDidChangeNotification = "OrientationDidChange";

using Dictionary = std::map<std::string, std::string>;

struct LocalNotification {
  std::string alertBody;
  Dictionary userInfo;
  std::optional<int64_t> fireDate{};  // whole seconds since 1970; none: at once
  std::string timeZone{};
  std::string alertAction{};
  std::string soundName{};
  int64_t applicationIconBadgeNumber = 0;
};

struct ShortcutItem {
  std::string type;
  std::string title;
};

// The kinds of user notifications the user allowed (badge 1, sound 2, alert 4).
struct UserNotificationSettings {
  uint32_t types = 0;
};

// What the application was launched with; empty members were not given.
struct LaunchOptions {
  std::shared_ptr<const LocalNotification> localNotification;
  std::shared_ptr<const Dictionary> remoteNotification;
  std::shared_ptr<const ShortcutItem> shortcutItem;
  std::string url;
  bool empty() const noexcept { return !localNotification && !remoteNotification && !shortcutItem && url.empty(); }
};

class UIApplication;

class UIApplicationDelegate {
 public:
  virtual ~UIApplicationDelegate() = default;
  // `options` is null when the launch had none.
  virtual bool applicationDidFinishLaunchingWithOptions(UIApplication&, const LaunchOptions*) { return true; }
  virtual void applicationWillResignActive(UIApplication&) {}
  virtual void applicationDidBecomeActive(UIApplication&) {}
  virtual void applicationDidEnterBackground(UIApplication&) {}
  virtual void applicationWillEnterForeground(UIApplication&) {}
  virtual void applicationWillTerminate(UIApplication&) {}
  virtual void applicationDidReceiveMemoryWarning(UIApplication&) {}
  virtual bool applicationOpenURLSourceApplicationAnnotation(UIApplication&, const std::string& /*url*/,
                                                            const std::string& /*source*/, const void* /*annotation*/) {
    return false;
  }
  virtual void applicationDidReceiveLocalNotification(UIApplication&, const LocalNotification&) {}
  virtual void applicationDidReceiveRemoteNotification(UIApplication&, const Dictionary&) {}
  // The token's description: its bytes in hex, in groups of four bytes, within "<" and ">".
  virtual void applicationDidRegisterForRemoteNotificationsWithDeviceToken(UIApplication&, const std::string&) {}
  virtual void applicationDidFailToRegisterForRemoteNotificationsWithError(UIApplication&, const std::string&) {}
  virtual void applicationPerformActionForShortcutItemCompletionHandler(UIApplication&, const ShortcutItem&,
                                                                        std::function<void(bool)> completion) {
    completion(false);
  }
  // The user chose the action `identifier` of a notification.
  virtual void applicationHandleActionWithIdentifierForLocalNotificationCompletionHandler(
      UIApplication&, const std::string& /*identifier*/, const LocalNotification&, std::function<void()> completion) {
    completion();
  }
  virtual void applicationHandleActionWithIdentifierForRemoteNotificationCompletionHandler(
      UIApplication&, const std::string& /*identifier*/, const Dictionary&, std::function<void()> completion) {
    completion();
  }
  virtual void applicationDidRegisterUserNotificationSettings(UIApplication&, const UserNotificationSettings&) {}
  // A request of the watch extension; the reply's dictionary (null: none) is valid for
  // the call only.
  virtual void applicationHandleWatchKitExtensionRequestReply(UIApplication&, const Dictionary& /*userInfo*/,
                                                              std::function<void(const Dictionary*)> reply) {
    reply(nullptr);
  }
  virtual uint32_t applicationSupportedInterfaceOrientationsForWindow(UIApplication&, UIWindow*) {
    return kOrientationMaskAll;
  }
};

enum : int32_t { kApplicationActive = 0, kApplicationInactive = 1, kApplicationBackground = 2 };

class UIApplication {
 public:
  static UIApplication& sharedApplication() noexcept;

  UIApplicationDelegate* delegate() const noexcept { return delegate_.load(std::memory_order_acquire); }
  void setDelegate(UIApplicationDelegate* delegate) noexcept { delegate_.store(delegate, std::memory_order_release); }
  UIWindow* keyWindow() const noexcept { return UIWindow::keyWindow(); }
  int32_t applicationState() const noexcept { return state_.load(std::memory_order_acquire); }

  // Any thread may read; the UI thread sets.
  int32_t statusBarOrientation() const noexcept { return orientation_.load(std::memory_order_acquire); }
  void setStatusBarOrientationAnimated(int32_t orientation, bool animated) noexcept;
  int32_t statusBarStyle() const noexcept { return style_.load(); }
  void setStatusBarStyleAnimated(int32_t style, bool /*animated*/) noexcept { style_.store(style); }
  bool isStatusBarHidden() const noexcept { return statusBarHidden_.load(); }
  void setStatusBarHiddenWithAnimation(bool hidden, int32_t /*animation*/) noexcept { statusBarHidden_.store(hidden); }

  bool isIdleTimerDisabled() const noexcept { return idleDisabled_.load(); }
  void setIdleTimerDisabled(bool disabled) noexcept;
  uint32_t idleTimerRestarts() const noexcept { return idleRestarts_.load(); }  // enable after disable
  bool applicationSupportsShakeToEdit() const noexcept { return shake_.load(); }
  void setApplicationSupportsShakeToEdit(bool on) noexcept { shake_.store(on); }

  // Asks for a push token; the answer comes from scripted input (raisePushToken).
  void registerForRemoteNotifications() noexcept { pushRequested_.store(true); }
  bool remoteNotificationsRequested() const noexcept { return pushRequested_.load(); }

  void resetForTest() noexcept;  // back to the state before launch

 private:
  friend void raiseLifeCycleEventNow(int32_t event);
  std::atomic<UIApplicationDelegate*> delegate_{nullptr};
  std::atomic<int32_t> state_{kApplicationInactive};
  std::atomic<int32_t> orientation_{kOrientationPortrait};
  std::atomic<int32_t> style_{0};
  std::atomic<bool> statusBarHidden_{false};
  std::atomic<bool> idleDisabled_{false};
  std::atomic<uint32_t> idleRestarts_{0};
  std::atomic<bool> shake_{true};
  std::atomic<bool> pushRequested_{false};
};

// Life-cycle events. The application goes between its states as the system moves it:
// going to the background from the active state it resigns first, and becoming active
// from the background it enters the foreground first; an event that would not move it
// (a resign while not active, a become-active while active, a background while in the
// background, a foreground while not in the background) is logged and changes nothing.
// Terminate, from any state, calls applicationWillTerminate and then stops the UI loop,
// which makes UIApplicationMain return.
enum : int32_t {
  kEventResignActive = 0,
  kEventBecomeActive = 1,
  kEventEnterBackground = 2,
  kEventEnterForeground = 3,
  kEventTerminate = 4,
  kEventMemoryWarning = 5,
};

// Raise a delegate call on the UI loop (any thread).
void raiseLifeCycleEvent(int32_t event) noexcept;
void raiseOpenURL(const std::string& url, const std::string& sourceApplication) noexcept;
void raiseLocalNotification(const LocalNotification& notification) noexcept;
void raiseRemoteNotification(const Dictionary& userInfo) noexcept;
void raisePushToken(const std::vector<uint8_t>& token) noexcept;
void raisePushTokenFailure(const std::string& error) noexcept;
// `done` (may be empty) receives what the delegate's completion said.
void raiseShortcutItem(const ShortcutItem& item, std::function<void(bool handled)> done) noexcept;
void raiseLocalNotificationAction(const std::string& identifier, const LocalNotification& notification,
                                  std::function<void()> done) noexcept;
void raiseRemoteNotificationAction(const std::string& identifier, const Dictionary& userInfo,
                                   std::function<void()> done) noexcept;
void raiseUserNotificationSettings(const UserNotificationSettings& settings) noexcept;
// `done` (may be empty) receives the reply, null when the delegate answered nil.
void raiseWatchKitRequest(const Dictionary& userInfo, std::function<void(const Dictionary* reply)> done) noexcept;
// UI thread: the same at once.
void raiseLifeCycleEventNow(int32_t event);
std::string deviceTokenDescription(const std::vector<uint8_t>& token);

// The mail composer: the delegate learns how the user left it.
enum : int32_t { kMailComposeResultCancelled = 0, kMailComposeResultSaved = 1, kMailComposeResultSent = 2,
                 kMailComposeResultFailed = 3 };

class MailComposeViewController;

class MailComposeViewControllerDelegate {
 public:
  virtual ~MailComposeViewControllerDelegate() = default;
  // `error` is empty unless the result is kMailComposeResultFailed.
  virtual void mailComposeControllerDidFinishWithResultError(MailComposeViewController&, int32_t /*result*/,
                                                             const std::string& /*error*/) {}
};

// What a composer was given, as the user would see it.
struct MailAttachment {
  std::vector<uint8_t> data;
  std::string mimeType;
  std::string fileName;
};
struct MailMessage {
  std::string subject;
  std::vector<std::string> to, cc, bcc;
  std::string body;
  bool bodyIsHTML = false;
  std::vector<MailAttachment> attachments;
};

// A result the next shown composers finish with by themselves (tests, scripts);
// kMailComposeNoScript leaves them on screen for finishWithResult. A composer already
// in lastShownMessage keeps the script it was shown with.
inline constexpr int32_t kMailComposeNoScript = -1;

class MailComposeViewController : public UIViewController {
 public:
  // Whether the device has a mail account (the stand-in's: set by tests, true at first).
  static bool canSendMail() noexcept;
  static void setCanSendMail(bool can) noexcept;
  static void setScriptedResult(int32_t result) noexcept;
  // The message of the composer shown last.
  static MailMessage lastShownMessage();
  // Tests: runs on the UI thread right after a shown composer's message is recorded,
  // so that a test can hold the composer there (nullptr: none).
  static void setAfterShownRecorded(std::function<void()> hook);

  void setMailComposeDelegate(MailComposeViewControllerDelegate* delegate) noexcept { delegate_ = delegate; }
  MailComposeViewControllerDelegate* mailComposeDelegate() const noexcept { return delegate_; }
  void setSubject(std::string subject) { message_.subject = std::move(subject); }
  void setToRecipients(std::vector<std::string> to) { message_.to = std::move(to); }
  void setCcRecipients(std::vector<std::string> cc) { message_.cc = std::move(cc); }
  void setBccRecipients(std::vector<std::string> bcc) { message_.bcc = std::move(bcc); }
  void setMessageBodyIsHTML(std::string body, bool html) {
    message_.body = std::move(body);
    message_.bodyIsHTML = html;
  }
  void addAttachmentDataMimeTypeFileName(std::vector<uint8_t> data, std::string mimeType, std::string fileName) {
    message_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
  }
  const MailMessage& message() const noexcept { return message_; }
  // The composer is on screen (UI thread): recorded, and finished later on the UI
  // loop when a result is scripted.
  void shown();
  // What the user does (UI thread): tells the delegate, which dismisses the composer.
  void finishWithResult(int32_t result, const std::string& error = {});

 private:
  MailComposeViewControllerDelegate* delegate_ = nullptr;
  MailMessage message_;
};

// Delegate classes are found by name, as the application's main names its delegate.
using DelegateFactory = std::unique_ptr<UIApplicationDelegate> (*)();
void registerApplicationDelegateClass(const char* name, DelegateFactory make);
// The options of the next launch (tests; a launch uses them up).
void setNextLaunchOptions(LaunchOptions options);

// Reads and checks the whole script named by "--script <file>" when the arguments hold
// one (see platform/script), makes the calling thread the UI thread, chooses the sandbox
// (and points HOME at its data folder, as on the device), creates the delegate of the
// named class, launches it on the UI loop, starts the script, and runs the loop until the
// application terminates. Returns 0 then, 1 when the delegate class is unknown, 2 (with
// nothing started) when the script cannot be read or has a bad line.
int UIApplicationMain(int argc, char** argv, const char* principalClassName, const char* delegateClassName) noexcept;

}  // namespace quillon::platform
