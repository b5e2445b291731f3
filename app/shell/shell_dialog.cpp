// The modal error dialog, and what it shares with the text prompt: the waiting side that
// yields until the UI thread has the answer, the delegate's button and keyboard answers.
#include <stdexcept>
#include <string>

#include "core/debug/debug.h"
#include "core/device/device.h"
#include "app/shell/shell.h"
#include "app/shell/shell_platform.h"
#include "core/thread/thread.h"
#include "platform/log/log.h"
#include "platform/runloop/runloop.h"

namespace pf = quillon::platform;

// Carries an error message from a waiting program thread to the UI thread and brings the pressed
// button back. The caller takes the single dialog turn, resets the shared state, queues the
// showing function and polls a finished flag; the delegate builds the alert, and its button
// handlers store the answer before setting that flag. The order matters: turn, reset, queue, wait,
// read the answer, release the turn. Text prompts share the flag and the button callbacks, but
// their end also depends on the keyboard.
qmoShellState g_qmoShellState = {{0}, 0, {0}, {0}, {0}, {0}, {nullptr}, {}, PTHREAD_MUTEX_INITIALIZER,
                                 PTHREAD_MUTEX_INITIALIZER};
// Nonzero ends the dialog waits here, and tells the loader thread to return and be joined instead
// of ending the process.
std::atomic<int32_t> g_terminating{0};

namespace quillon::shell {
namespace {

qmoShellState& S() noexcept { return g_qmoShellState; }

// Holds a mutex for one scope. Copying is deleted because a second copy would unlock the same
// mutex twice.
class Locked {
 public:
  explicit Locked(pthread_mutex_t& m) noexcept : m_(m) { pthread_mutex_lock(&m_); }
  ~Locked() { pthread_mutex_unlock(&m_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pthread_mutex_t& m_;
};

// Poll step for both the turn and the answer, so a pressed button may be noticed about this much
// later.
constexpr int32_t kWaitStepMs = 100;

}  // namespace

// Takes the mutex although the flag is atomic, so it blocks while another thread holds
// terminateMutex. Don't call it with that mutex held: it is not recursive.
bool terminating() noexcept {
  Locked lock(S().terminateMutex);
  return g_terminating.load(std::memory_order_acquire) != 0;
}

// The UI thread must stay free to show the alert, so it may not wait for one. A null thread is
// refused too, since null in dialogOwner means that the turn is free.
bool dialogCanWait() noexcept {
  return qmoThreadGetCurrent_internal() != nullptr && !pf::RunLoop::main().isUIThread() &&
         g_delegate.load(std::memory_order_acquire) != nullptr;
}

DialogTurn dialogTakeTurn() noexcept {
  void* const self = qmoThreadGetCurrent_internal();
  for (;;) {
    if (terminating()) return DialogTurn::Terminating;
    // Reset on each round, because a failed exchange overwrites it with the current owner, which
    // the Nested test then reads.
    void* owner = nullptr;
    if (S().dialogOwner.compare_exchange_strong(owner, self, std::memory_order_acq_rel)) return DialogTurn::Taken;
    if (owner == self) return DialogTurn::Nested;  // a callback served while this thread's dialog waits
    qmoDeviceYield(kWaitStepMs);
  }
}

// Call only with the turn held and before the alert is queued: a finished flag left at 1 by the
// last dialog would end the new wait at once. The new serial makes buttons of earlier alerts
// stale, and the preset answer is what a wait cut short by termination returns.
void dialogBegin() noexcept {
  S().dialogSerial.fetch_add(1, std::memory_order_acq_rel);
  S().dialogAnswer.store(QMO_ERROR_SHOW_CONTINUE, std::memory_order_release);
  Locked lock(S().dialogMutex);
  S().dialogFinished = 0;
}

bool dialogIsFinished() noexcept {
  Locked lock(S().dialogMutex);
  return S().dialogFinished != 0;
}

void dialogWait() noexcept {
  // Termination also finishes the dialog; polling the flag too covers a termination
  // announced before this dialog began.
  while (!dialogIsFinished() && !terminating()) qmoDeviceYield(kWaitStepMs);
}

// Stores null without checking the owner, so only the thread that was given Taken may call it.
void dialogEnd() noexcept { S().dialogOwner.store(nullptr, std::memory_order_release); }

void dialogFinish() noexcept {
  Locked lock(S().dialogMutex);
  S().dialogFinished = 1;
}

}  // namespace quillon::shell

namespace shell = quillon::shell;

namespace {

void logUnshown(const char* text) noexcept { pf::logWrite(text); }

// The controller that presents next: the root controller, or the one it already presents.
pf::UIViewController* topController(pf::UIViewController* root) noexcept {
  while (root != nullptr && root->presentedViewController() != nullptr) root = root->presentedViewController();
  return root;
}

}  // namespace

extern "C" {

// Blocks until a button is pressed or the application terminates. Each path that shows no dialog
// answers Continue; the text goes to the log when waiting is impossible or the call is nested, but
// not on termination.
uint32_t qmoDebugDisplayError_platform(int32_t type, const char* text, int32_t titleKind) noexcept {
  if (shell::terminating()) return QMO_ERROR_SHOW_CONTINUE;
  if (text == nullptr) text = "";
  if (!shell::dialogCanWait()) {
    logUnshown(text);
    return QMO_ERROR_SHOW_CONTINUE;
  }
  const shell::DialogTurn turn = shell::dialogTakeTurn();
  if (turn != shell::DialogTurn::Taken) {
    if (turn == shell::DialogTurn::Nested) logUnshown(text);
    return QMO_ERROR_SHOW_CONTINUE;
  }
  shell::dialogBegin();
  // The 32-bit values are widened with their sign first, so a negative one survives the trip
  // through a 64-bit argument.
  qmoThreadRunOnOS(reinterpret_cast<void*>(&qmoDisplayError_real), 3, uint64_t(int64_t(type)),
                   uint64_t(reinterpret_cast<uintptr_t>(text)), uint64_t(int64_t(titleKind)));
  shell::dialogWait();
  // Read before the turn is released, as the next owner's dialogBegin overwrites it.
  const uint32_t answer = g_qmoShellState.dialogAnswer.load(std::memory_order_acquire);
  shell::dialogEnd();
  return answer;
}

// Having no delegate and a throwing showErrorDialog end alike: the dialog is finished here, or the
// waiting thread would poll on for a button that does not exist. The catch also keeps exceptions
// inside this noexcept function.
uint64_t qmoDisplayError_real(int32_t type, const char* text, int32_t titleKind) noexcept {
  if (text == nullptr) text = "";
  bool shown = false;
  if (qmoAppDelegate* delegate = g_delegate.load(std::memory_order_acquire)) {
    try {
      delegate->showErrorDialog(type, text, titleKind);
      shown = true;
    } catch (...) {
    }
  }
  if (!shown) {  // the caller continues
    logUnshown(text);
    shell::dialogFinish();
  }
  return 0;
}

}  // extern "C"

// The address alone is not enough, since a later alert may be allocated where a freed one was; the
// serial tells them apart.
bool qmoAppDelegate::current(const void* alert, uint32_t serial) const noexcept {
  return alert == activeAlert_ && serial == g_qmoShellState.dialogSerial.load(std::memory_order_acquire);
}

void qmoAppDelegate::presentAlert(std::shared_ptr<pf::UIAlertController> controller) {
  pf::UIViewController* from = topController(m_MainViewController_.get());
  if (from == nullptr) throw std::logic_error("no root controller");
  from->presentViewControllerAnimatedCompletion(std::move(controller), true, nullptr);
}

// Needs a non-null text, which qmoDisplayError_real provides. Clearing m_IsTextInput_ makes the
// shared callbacks treat the next button as an error answer.
void qmoAppDelegate::showErrorDialog(int32_t type, const char* text, int32_t titleKind) {
  const std::string title = qmoDebugGetErrorTitle(titleKind);
  const std::string message = text;
  m_IsTextInput_.store(0, std::memory_order_release);
  const uint32_t serial = g_qmoShellState.dialogSerial.load(std::memory_order_acquire);
  // Continue is offered for each type; QMO_MESSAGE_CONTINUE_STOP adds Stop, and
  // QMO_MESSAGE_CONTINUE_STOP_IGNORE adds both Stop and Ignore.
  const bool withStop = type == QMO_MESSAGE_CONTINUE_STOP || type == QMO_MESSAGE_CONTINUE_STOP_IGNORE;
  const bool withIgnore = type == QMO_MESSAGE_CONTINUE_STOP_IGNORE;

  if (g_qmoIPhoneGlobals.osMajor >= 8) {  // the alert controller came with iOS 8
    auto controller =
        pf::UIAlertController::alertControllerWithTitleMessagePreferredStyle(title, message, pf::UIAlertControllerStyle::Alert);
    activeAlert_ = controller.get();
    activeSerial_ = serial;
    const void* alert = controller.get();
    // Uses the local controller by reference, so it must not be called after the move into
    // presentAlert. The handler keeps only a raw address for comparison; owning the controller
    // there would form a cycle through its own action.
    auto add = [&](const char* label, pf::UIAlertActionStyle style, uint32_t answer) {
      controller->addAction(pf::UIAlertAction::actionWithTitleStyleHandler(
          label, style, [this, alert, serial, answer](pf::UIAlertAction&) {
            if (!current(alert, serial)) return;
            g_qmoShellState.dialogAnswer.store(answer, std::memory_order_release);
            UnlockDialogIfFinished(true);
          }));
    };
    if (withIgnore) add("Ignore", pf::UIAlertActionStyle::Default, QMO_ERROR_SHOW_IGNORE);
    if (withStop) add("Stop", pf::UIAlertActionStyle::Destructive, QMO_ERROR_SHOW_STOP);
    add("Continue", pf::UIAlertActionStyle::Cancel, QMO_ERROR_SHOW_CONTINUE);
    presentAlert(std::move(controller));
    return;
  }
  auto view = std::make_shared<pf::UIAlertView>(title, message, this, nullptr);
  // The order fixes the indexes that alertViewClickedButtonAtIndex decodes: 0 Continue, 1 Stop, 2
  // Ignore.
  view->addButtonWithTitle("Continue");
  if (withStop) view->addButtonWithTitle("Stop");
  if (withIgnore) view->addButtonWithTitle("Ignore");
  activeAlert_ = view.get();
  activeSerial_ = serial;
  view->show();  // the shown alert keeps itself until it is dismissed
}

// A null alertView skips the staleness check. For an error dialog, an index other than 0 or 2
// counts as Stop; for a prompt, only index 1 passes true to promptAnswer.
void qmoAppDelegate::alertViewClickedButtonAtIndex(pf::UIAlertView* alertView, int64_t index) {
  if (alertView != nullptr && !current(alertView, activeSerial_)) return;
  qmoShellState& s = g_qmoShellState;
  if (m_IsTextInput_.load(std::memory_order_acquire) == 0) {
    s.dialogAnswer.store(index == 0 ? QMO_ERROR_SHOW_CONTINUE : index == 2 ? QMO_ERROR_SHOW_IGNORE : QMO_ERROR_SHOW_STOP,
                         std::memory_order_release);
  } else {
    quillon::shell::promptAnswer(m_TextField_, index == 1);
  }
  UnlockDialogIfFinished(true);
}

// A prompt finishes once it is answered and the keyboard is no longer up, whichever comes last.
// Answered with the keyboard up, the button call returns false and the later hide notice, with
// fromButton false, finishes it. An error dialog finishes from a button only.
bool qmoAppDelegate::UnlockDialogIfFinished(bool fromButton) {
  qmoShellState& s = g_qmoShellState;
  if (m_IsTextInput_.load(std::memory_order_acquire) == 1) {
    const uint32_t keyboard = s.keyboardState.load(std::memory_order_acquire);
    if (keyboard == QMO_KEYBOARD_UP || s.promptState.load(std::memory_order_acquire) == QMO_PROMPT_WAITING) return false;
    if (keyboard == QMO_KEYBOARD_DOWN && fromButton)
      s.keyboardState.store(QMO_KEYBOARD_DOWN_AT_ANSWER, std::memory_order_release);
  } else if (!fromButton) {
    return false;  // the keyboard's coming and going has nothing to say about an error dialog
  }
  quillon::shell::dialogFinish();
  return true;
}

void qmoAppDelegate::keyboardWasShown(const pf::Notification& note) {
  g_qmoShellState.keyboardState.store(QMO_KEYBOARD_UP, std::memory_order_release);
  showKeyboard(note);
}

void qmoAppDelegate::keyboardWasHidden(const pf::Notification&) {
  // Stored before the call below, which would still see the keyboard up and refuse to finish.
  g_qmoShellState.keyboardState.store(QMO_KEYBOARD_DOWN, std::memory_order_release);
  UnlockDialogIfFinished(false);
}

// Judges by where the keyboard ends up: on a screen 480 points high, a top edge at 264 means up,
// and one at 500 means down.
void qmoAppDelegate::keyboardChanged(const pf::Notification& note) {
  // The keyboard frames are in screen points, as the screen's bounds are.
  if (pf::UIScreen::mainScreen().bounds().contains(note.frameEnd.origin)) {
    g_qmoShellState.keyboardState.store(QMO_KEYBOARD_UP, std::memory_order_release);
    showKeyboard(note);
  } else {
    g_qmoShellState.keyboardState.store(QMO_KEYBOARD_DOWN, std::memory_order_release);
    UnlockDialogIfFinished(false);
  }
}

void qmoAppDelegate::showKeyboard(const pf::Notification& note) {
  if (g_qmoShellState.promptState.load(std::memory_order_acquire) != QMO_PROMPT_WAITING ||
      m_IsTextInput_.load(std::memory_order_acquire) != 1 || !m_Dialog_ || !m_View_ || !m_SurfaceView_)
    return;
  const pf::Rect keyboard = m_View_->convertRectToView(note.frameBegin, nullptr);
  const int32_t width = int32_t(m_SurfaceView_->frame().size.width);
  const int32_t height = int32_t(m_SurfaceView_->frame().size.height);
  // Centres the prompt in the space above the keyboard: a 320 by 480 surface and a keyboard 216
  // high give (160, 132).
  m_Dialog_->setCenter({double(width / 2), double(int32_t((height - keyboard.size.height) * 0.5))});
  m_Dialog_->setNeedsDisplay();
}

void qmoAppDelegate::didPresentAlertView(pf::UIAlertView*) {
  if (m_IsTextInput_.load(std::memory_order_acquire) == 1 && m_TextField_ != nullptr) m_TextField_->becomeFirstResponder();
}

// Giving up the focus sends the keyboard away, and its hide notice can then finish a prompt
// answered while it was up.
void qmoAppDelegate::alertViewWillDismissWithButtonIndex(pf::UIAlertView*, int64_t) {
  if (m_IsTextInput_.load(std::memory_order_acquire) == 1 && m_TextField_ != nullptr &&
      m_TextField_->isFirstResponder())
    m_TextField_->resignFirstResponder();
}
