// The application shell: the application delegate that builds the window and the
// views at launch, starts the loader thread, and turns the application's life cycle
// into the suspend handshake and application events; the iOS shell globals.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <pthread.h>

#include "core/edk/edk_platform.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"
#include "display/gl/gl_platform.h"
#include "display/splash/splash.h"
#include "display/views/views.h"
#include "platform/alert/alert.h"
#include "platform/app/app.h"
#include "quillon/osreadstring_numbers.h"
#include "services/email/email.h"

// The iOS shell globals (module-globals number 19).
struct qmoIPhoneGlobals {
  int32_t osMajor;
  int32_t osMinor;
  uint32_t proximityFlag;                   // proximity monitoring was on at launch
  std::atomic<uint8_t> launchedByRemote;    // launched by a remote notification
  std::atomic<uint8_t> memoryWarning;       // a memory warning waits for the device tick
  uint32_t glVersion;
  std::atomic<uint8_t> backgroundAudio;     // Info.plist UIBackgroundModes lists "audio"
  uint8_t speakerOverride;
};
static_assert(offsetof(qmoIPhoneGlobals, osMinor) == 4 && offsetof(qmoIPhoneGlobals, proximityFlag) == 8 &&
              offsetof(qmoIPhoneGlobals, launchedByRemote) == 12 && offsetof(qmoIPhoneGlobals, memoryWarning) == 13 &&
              offsetof(qmoIPhoneGlobals, glVersion) == 16 && offsetof(qmoIPhoneGlobals, backgroundAudio) == 20 &&
              offsetof(qmoIPhoneGlobals, speakerOverride) == 21);
static_assert(sizeof(qmoIPhoneGlobals) == 24);

extern qmoIPhoneGlobals g_qmoIPhoneGlobals;

// Application events of device 200 raised by the shell.
enum qmoAppEventId : int32_t {
  QMO_APP_EVENT_OS_ORIENTATION = 100,
  QMO_APP_EVENT_BECOME_ACTIVE = 101,
  QMO_APP_EVENT_RESIGN_ACTIVE = 102,
  QMO_APP_EVENT_ENTER_BACKGROUND = 103,
  QMO_APP_EVENT_ENTER_FOREGROUND = 104,
  QMO_APP_EVENT_LOCAL_NOTIFICATION = 105,      // the LocalNotification
  QMO_APP_EVENT_REMOTE_NOTIFICATION = 106,     // the user-info Dictionary
  QMO_APP_EVENT_OPEN_URL = 107,                // the URL, a std::string
  QMO_APP_EVENT_OPEN_URL_INFO = 108,           // a qmoOpenURLInfo
  QMO_APP_EVENT_PUSH_REGISTERED = 109,         // none: read qmoEdkAppGetRemoteNotificationToken
  QMO_APP_EVENT_PUSH_FAILED = 110,             // the error text, a std::string, or none
  QMO_APP_EVENT_NOTIFICATION_SETTINGS = 111,   // the UserNotificationSettings
  QMO_APP_EVENT_WATCH_REQUEST = 112,           // a Dictionary the callbacks may change
  QMO_APP_EVENT_SHORTCUT_ITEM = 113,           // a qmoShortcutItemInfo
};
inline constexpr int32_t QMO_APP_EVENT_COUNT = 114;  // callback ids of device 200

// System data of an open-URL request; lives for the delivery only.
struct qmoOpenURLInfo {
  quillon::platform::UIApplication* application;
  const std::string* url;
  const std::string* sourceApplication;
  const void* annotation;
};
static_assert(offsetof(qmoOpenURLInfo, url) == 8 && offsetof(qmoOpenURLInfo, sourceApplication) == 16 &&
              offsetof(qmoOpenURLInfo, annotation) == 24);
static_assert(sizeof(qmoOpenURLInfo) == 32);

// System data of a shortcut item; a callback sets `handled` when it took the item.
struct qmoShortcutItemInfo {
  const quillon::platform::ShortcutItem* item;
  uint8_t handled;
};
static_assert(offsetof(qmoShortcutItemInfo, handled) == 8);
static_assert(sizeof(qmoShortcutItemInfo) == 16);

// The shell's private state: the modal dialog (error dialog and text prompt).
enum qmoPromptState : uint32_t { QMO_PROMPT_NONE = 0, QMO_PROMPT_WAITING = 1, QMO_PROMPT_OK = 2, QMO_PROMPT_CANCELLED = 3 };
enum qmoKeyboardState : uint32_t {
  QMO_KEYBOARD_UNSEEN = 0,
  QMO_KEYBOARD_UP = 1,
  QMO_KEYBOARD_DOWN = 2,
  QMO_KEYBOARD_DOWN_AT_ANSWER = 3,
};
inline constexpr size_t QMO_SHELL_ANSWER_BYTES = 512;

struct qmoShellState {
  std::atomic<uint8_t> loaderRunning;
  uint8_t dialogFinished;                // under dialogMutex
  std::atomic<uint32_t> promptState;     // qmoPromptState
  std::atomic<uint32_t> keyboardState;   // qmoKeyboardState
  std::atomic<uint32_t> dialogAnswer;    // qmoErrorShowResult
  std::atomic<uint32_t> dialogSerial;    // counts dialogs; answers of an earlier one are dropped
  std::atomic<void*> dialogOwner;        // the thread record whose dialog is open, or null
  char answer[QMO_SHELL_ANSWER_BYTES];   // the prompt's text, NUL-terminated UTF-8
  pthread_mutex_t dialogMutex;
  pthread_mutex_t terminateMutex;        // around the error dialog's read of g_terminating
};
static_assert(offsetof(qmoShellState, dialogFinished) == 1 && offsetof(qmoShellState, promptState) == 4 &&
              offsetof(qmoShellState, keyboardState) == 8 && offsetof(qmoShellState, dialogAnswer) == 12 &&
              offsetof(qmoShellState, dialogSerial) == 16 && offsetof(qmoShellState, dialogOwner) == 24 &&
              offsetof(qmoShellState, answer) == 32 && offsetof(qmoShellState, dialogMutex) == 544 &&
              offsetof(qmoShellState, terminateMutex) == 544 + sizeof(pthread_mutex_t));
static_assert(sizeof(qmoShellState) == 544 + 2 * sizeof(pthread_mutex_t));

extern qmoShellState g_qmoShellState;
// 1 once iOS announced the application's termination.
extern std::atomic<int32_t> g_terminating;

class qmoAppDelegate : public quillon::platform::UIApplicationDelegate,
                       public quillon::views::AppDelegateViews,
                       public quillon::gl::AppDelegateGL,
                       public quillon::platform::UIAlertViewDelegate,
                       public quillon::platform::MailComposeViewControllerDelegate {
 public:
  qmoAppDelegate() = default;
  ~qmoAppDelegate() override;
  qmoAppDelegate(const qmoAppDelegate&) = delete;
  qmoAppDelegate& operator=(const qmoAppDelegate&) = delete;

  bool applicationDidFinishLaunchingWithOptions(quillon::platform::UIApplication& app,
                                                const quillon::platform::LaunchOptions* options) override;
  void applicationWillResignActive(quillon::platform::UIApplication& app) override;
  void applicationDidBecomeActive(quillon::platform::UIApplication& app) override;
  void applicationDidEnterBackground(quillon::platform::UIApplication& app) override;
  void applicationWillEnterForeground(quillon::platform::UIApplication& app) override;
  void applicationWillTerminate(quillon::platform::UIApplication& app) override;
  uint32_t applicationSupportedInterfaceOrientationsForWindow(quillon::platform::UIApplication&,
                                                               quillon::platform::UIWindow*) override {
    return quillon::platform::kOrientationMaskAll;
  }

  // Notifications, URLs, push registration, watch and shortcut requests, memory
  // warnings and the mail composer (UI thread).
  void applicationDidReceiveLocalNotification(quillon::platform::UIApplication& app,
                                              const quillon::platform::LocalNotification& notification) override;
  void applicationDidReceiveRemoteNotification(quillon::platform::UIApplication& app,
                                               const quillon::platform::Dictionary& userInfo) override;
  void applicationHandleActionWithIdentifierForLocalNotificationCompletionHandler(
      quillon::platform::UIApplication& app, const std::string& identifier,
      const quillon::platform::LocalNotification& notification, std::function<void()> completion) override;
  void applicationHandleActionWithIdentifierForRemoteNotificationCompletionHandler(
      quillon::platform::UIApplication& app, const std::string& identifier,
      const quillon::platform::Dictionary& userInfo, std::function<void()> completion) override;
  bool applicationOpenURLSourceApplicationAnnotation(quillon::platform::UIApplication& app, const std::string& url,
                                                    const std::string& source, const void* annotation) override;
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(quillon::platform::UIApplication& app,
                                                                   const std::string& description) override;
  void applicationDidFailToRegisterForRemoteNotificationsWithError(quillon::platform::UIApplication& app,
                                                                   const std::string& error) override;
  void applicationDidRegisterUserNotificationSettings(quillon::platform::UIApplication& app,
                                                      const quillon::platform::UserNotificationSettings& s) override;
  void applicationHandleWatchKitExtensionRequestReply(
      quillon::platform::UIApplication& app, const quillon::platform::Dictionary& userInfo,
      std::function<void(const quillon::platform::Dictionary*)> reply) override;
  void applicationPerformActionForShortcutItemCompletionHandler(quillon::platform::UIApplication& app,
                                                                const quillon::platform::ShortcutItem& item,
                                                                std::function<void(bool)> completion) override;
  void applicationDidReceiveMemoryWarning(quillon::platform::UIApplication& app) override;
  void mailComposeControllerDidFinishWithResultError(quillon::platform::MailComposeViewController& controller,
                                                     int32_t result, const std::string& error) override;

  // The views' side.
  quillon::views::TopView* m_View() override { return m_View_.get(); }
  quillon::views::MainView* m_SurfaceView() override { return m_SurfaceView_.get(); }
  quillon::views::MainViewController* m_MainViewController() override { return m_MainViewController_.get(); }
  bool m_AllSplashsAreShown() const override { return m_AllSplashsAreShown_.load(std::memory_order_acquire); }
  void setM_AllSplashsAreShown(bool shown) noexcept { m_AllSplashsAreShown_.store(shown, std::memory_order_release); }
  bool m_IsPendingResizeUpdate() const noexcept { return m_IsPendingResizeUpdate_.load(std::memory_order_acquire); }
  void setM_IsPendingResizeUpdate(bool pending) override {
    m_IsPendingResizeUpdate_.store(pending, std::memory_order_release);
  }
  int32_t setAccelerometerToInterfaceOrientation() override;
  int32_t applyAccelerometerOrientation(int32_t interfaceOrientation) override;

  // The GL module's side.
  quillon::gl::GLView* m_GLView() override { return m_GLView_.get(); }
  void NewGLSubView() override;
  void DelGLSubView() override;
  bool takeM_IsPendingResizeUpdate() override {
    return m_IsPendingResizeUpdate_.exchange(false, std::memory_order_acq_rel);
  }

  // Removes the launch image (UI thread).
  void doneWithTempLoadScreen();

  // UI thread: serves the pending run-on-OS request, when there is one.
  void Functor();
  // Test hooks, posted to the UI thread: the run-on-OS wait on g_OSWaitTestSem for
  // g_OSWaitTestDuration ms; a resign-active followed by a become-active.
  void WaitTestFunctor();
  void SuspendResumeTestFunctor();

  quillon::platform::UIWindow* window() const noexcept { return window_.get(); }
  quillon::views::LaunchImageViewController* m_LaunchImageViewController() const noexcept {
    return m_LaunchImageViewController_.get();
  }
  const std::shared_ptr<const quillon::platform::ShortcutItem>& m_ApplicationShortcutItem() const noexcept {
    return m_ApplicationShortcutItem_;
  }
  const std::string& m_InitialOpenURL() const noexcept { return m_InitialOpenURL_; }

  // The modal dialogs (UI thread).
  void showErrorDialog(int32_t type, const char* text, int32_t titleKind);
  void showTextPrompt(const char* prompt, const char* defaultText, uint32_t flags);
  void alertViewClickedButtonAtIndex(quillon::platform::UIAlertView* alertView, int64_t index) override;
  void didPresentAlertView(quillon::platform::UIAlertView* alertView) override;
  void alertViewWillDismissWithButtonIndex(quillon::platform::UIAlertView* alertView, int64_t index) override;
  bool UnlockDialogIfFinished(bool fromButton);
  uint8_t m_IsTextInput() const noexcept { return m_IsTextInput_.load(std::memory_order_acquire); }
  quillon::platform::UIAlertView* m_Dialog() const noexcept { return m_Dialog_.get(); }
  quillon::platform::UIAlertController* m_DialogController() const noexcept { return m_DialogController_.get(); }
  quillon::platform::UITextField* m_TextField() const noexcept { return m_TextField_; }

  // Observers of the default notification center. The battery answer belongs to the
  // event layer.
  void returnPressed(const quillon::platform::Notification& note);
  void keyboardWasShown(const quillon::platform::Notification& note);
  void keyboardWasHidden(const quillon::platform::Notification& note);
  void keyboardChanged(const quillon::platform::Notification& note);
  void showKeyboard(const quillon::platform::Notification& note);
  void batteryStateChange();
  void deviceOrientationChanged();

 private:
  // Delivers an application event at once to the internal registrations of device 200.
  static void raiseAppEvent(int32_t id, const void* systemData = nullptr) noexcept;

  std::unique_ptr<quillon::platform::UIWindow> window_;
  std::shared_ptr<quillon::views::TopView> m_View_;
  std::shared_ptr<quillon::views::MainView> m_SurfaceView_;
  std::shared_ptr<quillon::views::MainViewController> m_MainViewController_;
  std::shared_ptr<quillon::gl::GLView> m_GLView_;
  std::shared_ptr<quillon::views::LaunchImageViewController> m_LaunchImageViewController_;
  std::shared_ptr<const quillon::platform::ShortcutItem> m_ApplicationShortcutItem_;
  std::string m_InitialOpenURL_;
  std::atomic<bool> m_IsPendingResizeUpdate_{false};
  std::atomic<bool> m_AllSplashsAreShown_{false};
  int32_t lastStatusBarOrientation_ = 0;
  // The loader outlived the termination wait: the surface image and GL go once it ends.
  bool releaseAfterLoader_ = false;
  void releaseSurfaceAndGL() noexcept;
  // The delegate's end: waits a bounded time for a loader still running and joins it
  // when it has finished; one still running is left to end with the process.
  void endLoader() noexcept;
  bool windowShown_ = false;
  // The dialog on screen.
  std::atomic<uint8_t> m_IsTextInput_{0};
  std::shared_ptr<quillon::platform::UIAlertView> m_Dialog_;
  std::shared_ptr<quillon::platform::UIAlertController> m_DialogController_;
  quillon::platform::UITextField* m_TextField_ = nullptr;  // owned by m_Dialog_ or m_DialogController_
  // A text prompt on screen waits for its answer.
  bool promptWaiting() const noexcept;
  const void* activeAlert_ = nullptr;  // the alert view whose buttons answer the current dialog
  uint32_t activeSerial_ = 0;
  bool current(const void* alert, uint32_t serial) const noexcept;
  void presentAlert(std::shared_ptr<quillon::platform::UIAlertController> controller);
};

// The process's arguments, as main got them.
extern int g_argc;
extern char** g_argv;

// The delegate of the running application (null before its launch).
extern std::atomic<qmoAppDelegate*> g_delegate;
// A notification kept for the extensions: set on the UI thread, taken and released
// on an application thread, so it is guarded and handed out as a counted reference.
template <class T>
class qmoKeptItem {
 public:
  std::shared_ptr<const T> get() const noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    return item_;
  }
  void set(std::shared_ptr<const T> item) noexcept {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      item_.swap(item);
    }  // the previous item goes outside the lock
  }
  void reset() noexcept { set(nullptr); }
  friend bool operator==(const qmoKeptItem& kept, const std::shared_ptr<const T>& item) noexcept {
    return kept.get() == item;
  }
  friend bool operator==(const qmoKeptItem& kept, std::nullptr_t) noexcept { return kept.get() == nullptr; }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> item_;
};

// What the application was launched with, or the last notification action.
extern qmoKeptItem<quillon::platform::LocalNotification> g_InitialLocalNotification;
extern qmoKeptItem<quillon::platform::Dictionary> g_InitialRemoteNotification;
// The push device token as text; empty until a token arrives or when it did not fit.
inline constexpr size_t QMO_PUSH_TOKEN_BYTES = 72;
extern char g_DevicePushNotificationToken[QMO_PUSH_TOKEN_BYTES];

// The launch items for the extensions are declared with the extension kit's iOS side.

// Told by the splash manager when every splash was shown.
class SplashProgress : public qmoSplashProgress {
 public:
  void OnSplashFinished() noexcept override;
};

// Set by the test extension right before it posts WaitTestFunctor.
extern std::atomic<qmoThreadHandle> g_OSWaitTestSem;
extern std::atomic<int32_t> g_OSWaitTestDuration;

// Makes the delegate class known to UIApplicationMain by its name, "qmoAppDelegate".
void qmoShellRegisterDelegateClass() noexcept;

extern "C" {

// The loader thread: runs VelmoraMain, posts the loader-finished semaphore and ends the
// process, or, when iOS is terminating the application, ends the thread.
void* loader_thread_main(void* argument) noexcept;

// Any thread: removes the launch image on the UI thread and waits for it.
void qmoDoneWithTempLoadScreen() noexcept;

// The UI thread's side of the error dialog (qmoDebugDisplayError_platform).
uint64_t qmoDisplayError_real(int32_t type, const char* text, int32_t titleKind) noexcept;

// The text prompt ("qmoOSReadString"): the answer as UTF-8, valid until the next prompt,
// or NULL when it was cancelled. The flags are qmoOSReadStringFlags.
const char* qmoOSReadStringUTF8(const char* prompt, uint32_t flags) noexcept;
const char* qmoOSReadStringUTF8WithDefault(const char* prompt, const char* defaultText, uint32_t flags) noexcept;
uint64_t qmoReadUserStringUTF8_real(const char* prompt, const char* defaultText, uint32_t flags) noexcept;
void qmoOSReadStringRegisterExt() noexcept;

}  // extern "C"

namespace quillon::shell {
// Launch: the device's system version ("major.minor") into osMajor and osMinor.
void readSystemVersion() noexcept;
// Launch, before the delegate is seen (after the run-on-OS server and the error
// presenter): hands the device's platform half and the extension kit the tables
// through which they read the shell's state and objects.
void handDownTables() noexcept;
}  // namespace quillon::shell

// The loader thread, handled on the UI thread.
namespace quillon::shell {
// main: creates the loader-finished semaphore; false when it cannot be had.
bool createLoaderFinished() noexcept;
// The launch: starts the loader thread (2 MiB stack); false, logged, when it cannot be
// started.
bool startLoaderThread() noexcept;
// Whether a loader thread was started and has not been joined yet; whether it has
// posted the loader-finished semaphore; whether the last start failed.
bool loaderStarted() noexcept;
bool loaderFinished() noexcept;
bool loaderStartFailed() noexcept;
// Waits up to ms (-1: no limit) for the loader to finish, serving run-on-OS requests.
void waitForLoader(int32_t ms) noexcept;
// Joins the loader thread once it has finished; true when it was joined now.
bool joinLoaderIfFinished() noexcept;

// The stand-in of an autorelease pool: nothing is autoreleased on this platform, but
// each thread that yields keeps one in the pool slot and renews it at each wait step.
struct AutoreleasePool {
  uint64_t serial;  // counts the pools the thread has made, from 1
};
static_assert(sizeof(AutoreleasePool) == 8);
AutoreleasePool* autoreleasePoolCreate(uint64_t serial) noexcept;
void autoreleasePoolRelease(AutoreleasePool* pool) noexcept;
// The pool slot's key (0 while no loader thread has made it).
qmoThreadTLSKey poolSlot() noexcept;
// Loader thread: makes `slot` the pool slot and gives the thread its first pool; at
// its end releases the pool, empties the slot and deletes the key.
void poolSlotStart(qmoThreadTLSKey slot) noexcept;
void poolSlotEnd(qmoThreadTLSKey slot) noexcept;

// What the loader thread runs, how it ends the process and how it is created; tests put
// in their own (a null member: the real one).
struct LoaderHooks {
  int32_t (*run)() noexcept;
  void (*exit)(int32_t status) noexcept;
  qmoPlatformThread (*create)(const qmoThreadCreateParams* params) noexcept;
};
void setLoaderHooks(const LoaderHooks& hooks) noexcept;
}  // namespace quillon::shell

// Shared by the dialog parts of the shell.
namespace quillon::shell {
enum class DialogTurn { Taken, Nested, Terminating };
bool terminating() noexcept;
// Whether the calling thread can wait for a dialog: an application thread, not the UI
// thread, with the shell launched.
bool dialogCanWait() noexcept;
// Waiting side: yields until no other thread's dialog is open and takes the turn.
DialogTurn dialogTakeTurn() noexcept;
// Waiting side, with the turn: a new dialog (answer cleared, finished flag cleared);
// the wait in 100 ms yields until it is finished or the application terminates; the
// turn given back.
void dialogBegin() noexcept;
void dialogWait() noexcept;
void dialogEnd() noexcept;
bool dialogIsFinished() noexcept;
// UI thread: ends the wait.
void dialogFinish() noexcept;
// UI thread: records the prompt's answer from its text field (OK or Cancel).
void promptAnswer(platform::UITextField* field, bool ok) noexcept;
}  // namespace quillon::shell
