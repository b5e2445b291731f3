// The delegate's launch: shell globals, the window and the views, the launch image,
// the observers, the loader thread and the launch options.
#include <cstdio>
#include <cstdlib>

#include "app/shell/shell.h"
#include "app/shell/shell_platform.h"
#include "core/callbacks/callbacks.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/edk/edk_platform.h"
#include "core/error/error.h"
#include "core/thread/thread_platform.h"
#include "media/sound/sound_platform.h"
#include "platform/sandbox/sandbox.h"

namespace pf = quillon::platform;
namespace views = quillon::views;

// Brings the application up at launch and takes it down when the delegate ends. The launch fills
// the shell globals and hands the lower layers small function tables, then publishes the delegate
// through g_delegate, builds the window and views, adds the observers, keeps the launch options
// and starts the loader thread. Functions in the tables that need the delegate load g_delegate on
// each call, so they can answer null before it is set and after the destructor clears it. The
// window stays hidden until the first orientation notification.
qmoIPhoneGlobals g_qmoIPhoneGlobals;
std::atomic<qmoAppDelegate*> g_delegate{nullptr};
int g_argc = 0;
char** g_argv = nullptr;

namespace {

// The run-on-OS turn of the UI run loop. The delegate is read on the UI thread, where it
// is also destroyed.
void serveRunOnOS() noexcept {
  // With no delegate the tick is called directly, which is all Functor does, so requests are
  // served before the launch and after the delegate's end too.
  if (qmoAppDelegate* delegate = g_delegate.load(std::memory_order_acquire))
    delegate->Functor();
  else
    qmoThreadRunOnOSTick();
}

// The shell's state as the device's platform half reads it.
bool shellTerminating() noexcept { return quillon::shell::terminating(); }
// The exchange reads and clears the flag in one step: a stored warning is reported once, and one
// arriving at the same moment is not wiped unread.
bool takeMemoryWarning() noexcept {
  return g_qmoIPhoneGlobals.memoryWarning.exchange(0, std::memory_order_acq_rel) != 0;
}
void systemVersion(int32_t* major, int32_t* minor) noexcept {
  *major = g_qmoIPhoneGlobals.osMajor;
  *minor = g_qmoIPhoneGlobals.osMinor;
}
bool proximityMonitored() noexcept { return g_qmoIPhoneGlobals.proximityFlag != 0; }
constexpr qmoDeviceShell kDeviceShell = {&shellTerminating, &takeMemoryWarning, &systemVersion, &proximityMonitored,
                                         &qmoDoneWithTempLoadScreen};

// The delegate's window and views for the extension kit.
pf::UIViewController* viewController() noexcept {
  // Null is a normal answer even with a delegate, because g_delegate is stored before the window,
  // the views and the controller are made.
  qmoAppDelegate* d = g_delegate.load(std::memory_order_acquire);
  return d != nullptr ? d->m_MainViewController() : nullptr;
}
pf::UIWindow* window() noexcept {
  qmoAppDelegate* d = g_delegate.load(std::memory_order_acquire);
  return d != nullptr ? d->window() : nullptr;
}
pf::UIView* rootView() noexcept {
  qmoAppDelegate* d = g_delegate.load(std::memory_order_acquire);
  return d != nullptr ? d->m_View() : nullptr;
}
constexpr qmoEdkShell kEdkShell = {&viewController, &window, &rootView};

bool backgroundAudio() noexcept { return g_qmoIPhoneGlobals.backgroundAudio.load() != 0; }
void setSpeakerOverride(uint8_t on) noexcept { g_qmoIPhoneGlobals.speakerOverride = on; }
constexpr qmoSoundShell kSoundShell = {&backgroundAudio, &setSpeakerOverride};

// Reads the leading number only: "9.3.5" gives 9.3, and text without a number gives 0, which fails
// each minimum-version test below.
double systemVersionNumber(const std::string& version) noexcept { return std::strtod(version.c_str(), nullptr); }

// Compares whole items, so "fetch\naudio" matches at its second item (start 6), while a longer
// word that merely contains "audio" does not.
bool listsAudio(const std::string& modes) {
  // A list is kept as its items joined by line feeds.
  size_t start = 0;
  // Start may equal the size: an empty list, or one ending in a line feed, gives one last empty
  // item, and the break on npos then ends the loop.
  while (start <= modes.size()) {
    const size_t end = modes.find('\n', start);
    const std::string item = modes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (item == "audio") return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace

// Both numbers start at 0 because sscanf leaves unmatched ones alone: "9.3.1" gives 9 and 3, "9"
// gives 9 and 0.
void quillon::shell::readSystemVersion() noexcept {
  const std::string version = pf::UIDevice::currentDevice().systemVersion();
  int major = 0, minor = 0;
  std::sscanf(version.c_str(), "%d.%d", &major, &minor);
  g_qmoIPhoneGlobals.osMajor = major;
  g_qmoIPhoneGlobals.osMinor = minor;
}

// Only addresses are passed on; the tables have static storage, so the pointers hold for the life
// of the process.
void quillon::shell::handDownTables() noexcept {
  qmoDeviceSetShell_platform(&kDeviceShell);
  qmoEdkSetShell_platform(&kEdkShell);
  qmoSoundSetShell_platform(&kSoundShell);
}

bool qmoAppDelegate::applicationDidFinishLaunchingWithOptions(pf::UIApplication& app, const pf::LaunchOptions* options) {
  qmoInitGlobals(QMO_GLOBALS_IPHONE, &g_qmoIPhoneGlobals, sizeof g_qmoIPhoneGlobals);
  // What the layers below reach of the shell, handed down before the delegate is seen.
  qmoThreadRunOnOSSetServer_platform(&serveRunOnOS);
  qmoDebugSetErrorPresenter(&qmoDebugDisplayError_platform);
  quillon::shell::handDownTables();
  // The release store pairs with the acquire loads: whoever sees the delegate also sees the
  // globals and tables set up above.
  g_delegate.store(this, std::memory_order_release);

  quillon::shell::readSystemVersion();
  pf::UIDevice& device = pf::UIDevice::currentDevice();
  const std::string version = device.systemVersion();

  static SplashProgress* const progress = new SplashProgress;  // lives as long as the process
  qmoRegisterSplashProgress(progress);

  device.setBatteryMonitoringEnabled(true);
  if (device.isProximityMonitoringEnabled()) g_qmoIPhoneGlobals.proximityFlag = 1;

  app.setApplicationSupportsShakeToEdit(false);
  app.setDelegate(this);

  // Cleared first, so an Info.plist without the key leaves background audio off.
  g_qmoIPhoneGlobals.backgroundAudio.store(0);
  if (std::optional<std::string> modes = pf::Bundle::mainBundle().infoValue("UIBackgroundModes"))
    g_qmoIPhoneGlobals.backgroundAudio.store(listsAudio(*modes) ? 1 : 0);

  const pf::Rect screen = pf::UIScreen::mainScreen().bounds();
  window_ = std::make_unique<pf::UIWindow>(screen);
  window_->setClearsContextBeforeDrawing(false);
  m_View_ = std::make_shared<views::TopView>(screen);
  m_View_->setAutoresizesSubviews(true);
  m_SurfaceView_ = std::make_shared<views::MainView>(screen);
  // The surface view follows the root view's size through this mask, which takes effect because
  // the root view resizes its subviews.
  m_SurfaceView_->setAutoresizingMask(pf::kAutoresizingFlexibleWidth | pf::kAutoresizingFlexibleHeight);
  m_View_->addSubview(m_SurfaceView_);
  views::publishRootViewSize(screen.size);

  m_MainViewController_ = std::make_shared<views::MainViewController>(this);
  window_->setRootViewController(m_MainViewController_);
  m_MainViewController_->setView(m_View_);

  // Without the key the default false applies and the launch image is shown.
  if (!pf::Bundle::mainBundle().infoBool("QuillonDisableLaunchImages", false)) {
    m_LaunchImageViewController_ = std::make_shared<views::LaunchImageViewController>();
    // The image's view is placed in the root view and its controller is presented as well;
    // doneWithTempLoadScreen has to undo both.
    m_View_->addSubview(m_LaunchImageViewController_->view());
    m_MainViewController_->presentViewControllerAnimatedCompletion(m_LaunchImageViewController_, false, nullptr);
  }

  pf::NotificationCenter& center = pf::NotificationCenter::defaultCenter();
  // The handlers capture a bare this, so they must not outlive the delegate. All are registered
  // under this as observer, which lets the destructor drop them with one removeObserver call.
  center.addObserverNameHandler(this, pf::kKeyboardReturnKeyPressedNotification,
                                [this](const pf::Notification& note) { returnPressed(note); });
  center.addObserverNameHandler(this, pf::kKeyboardDidShowNotification,
                                [this](const pf::Notification& note) { keyboardWasShown(note); });
  center.addObserverNameHandler(this, pf::kKeyboardDidHideNotification,
                                [this](const pf::Notification& note) { keyboardWasHidden(note); });
  if (systemVersionNumber(version) >= 5.0)
    center.addObserverNameHandler(this, pf::kKeyboardDidChangeFrameNotification,
                                  [this](const pf::Notification& note) { keyboardChanged(note); });
  center.addObserverNameHandler(this, pf::kBatteryStateDidChangeNotification,
                                [this](const pf::Notification&) { batteryStateChange(); });
  center.addObserverNameHandler(this, pf::kOrientationDidChangeNotification,
                                [this](const pf::Notification&) { deviceOrientationChanged(); });

  // The launch options are kept before the loader starts: its extensions read them.
  g_InitialLocalNotification.reset();
  g_InitialRemoteNotification.reset();
  // Null options leave both kept notifications empty and the initial URL and shortcut item
  // untouched.
  if (options != nullptr) {
    g_InitialLocalNotification.set(options->localNotification);
    g_InitialRemoteNotification.set(options->remoteNotification);
    // Set only for a remote notification; qmoEdkAppStartedWithNotification reports this flag, so a
    // launch by a local one answers 0.
    if (options->remoteNotification) g_qmoIPhoneGlobals.launchedByRemote.store(1);
    if (systemVersionNumber(version) >= 9.0) m_ApplicationShortcutItem_ = options->shortcutItem;
    m_InitialOpenURL_ = options->url;
  }

  // Without the loader there is nothing to run: the application ends.
  if (!quillon::shell::startLoaderThread()) pf::raiseLifeCycleEvent(pf::kEventTerminate);

  // Comes after the window and the observers exist, since the first notification is what makes the
  // window visible.
  device.beginGeneratingDeviceOrientationNotifications();
  return true;
}

// The window shows at the first orientation notification.
void qmoAppDelegate::deviceOrientationChanged() {
  const int32_t o = pf::UIApplication::sharedApplication().statusBarOrientation();
  // The remembered value starts at 0, so orientations 1, 1, 3 queue two callbacks: the repeat is
  // dropped.
  if (o != lastStatusBarOrientation_) {
    qmoCallbacksEnqueue(QMO_DEVICE_SURFACE, 2, nullptr, 0, nullptr, 0, nullptr, nullptr);
    lastStatusBarOrientation_ = o;
  }
  // The flag makes showing the window a one-time step, whatever the later orientation changes.
  if (!windowShown_ && window_) {
    windowShown_ = true;
    window_->makeKeyAndVisible();
  }
}

qmoAppDelegate::~qmoAppDelegate() {
  // Runs first, while the views are still there, because a loader that is still running may draw
  // with them.
  endLoader();
  pf::NotificationCenter::defaultCenter().removeObserver(this);
  qmoAppDelegate* self = this;
  // Clears g_delegate only if it still names this object. The call overwrites its expected value
  // on failure, hence the local copy of this.
  g_delegate.compare_exchange_strong(self, nullptr);
  if (pf::UIApplication::sharedApplication().delegate() == this) pf::UIApplication::sharedApplication().setDelegate(nullptr);
  m_LaunchImageViewController_.reset();
  window_.reset();
  m_MainViewController_.reset();
}

void SplashProgress::OnSplashFinished() noexcept {
  // Without a delegate the news is dropped; the flag is atomic, so this need not run on the UI
  // thread.
  if (qmoAppDelegate* delegate = g_delegate.load(std::memory_order_acquire)) delegate->setM_AllSplashsAreShown(true);
}

void qmoShellRegisterDelegateClass() noexcept {
  pf::registerApplicationDelegateClass(
      "qmoAppDelegate", []() -> std::unique_ptr<pf::UIApplicationDelegate> { return std::make_unique<qmoAppDelegate>(); });
}
