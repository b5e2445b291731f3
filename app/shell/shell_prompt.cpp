// The text prompt of the built-in extension "qmoOSReadString": a line of UTF-8 text, or
// nothing, asked for on the UI thread while the calling thread yields.
#include <cstring>
#include <string>

#include "app/shell/shell.h"
#include "app/shell/shell_platform.h"
#include "core/config/config.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/ext/ext.h"
#include "core/thread/thread.h"
#include "platform/log/log.h"
#include "platform/sandbox/sandbox.h"

namespace pf = quillon::platform;
namespace shell = quillon::shell;

namespace {

// Passed with the flags to the UI half: the prompt is also the alert's title.
constexpr uint32_t kUseTitle = 0x80000000u;
// One last yield of this many milliseconds, made only when the keyboard was down at the answer and
// the shell is not terminating.
constexpr int32_t kFinalYieldMs = 500;

qmoShellState& S() noexcept { return g_qmoShellState; }

// explicit_bzero is used because a plain memset of memory that is not read again may be dropped by
// the optimiser.
void wipe(void* p, size_t n) noexcept { explicit_bzero(p, n); }

// The field's text into the answer buffer, cut where the UTF-8 character that does not
// fit starts, so that the text stays whole characters and its terminator fits.
void copyAnswer(const std::string& text) noexcept {
  size_t n = text.size();
  if (n > QMO_SHELL_ANSWER_BYTES - 1) {
    // text[n] is the first byte that does not fit. If it is a continuation byte (10xxxxxx), the
    // cut would split a character, so n moves back to that character's lead byte. For a three-byte
    // character starting at QMO_SHELL_ANSWER_BYTES - 2, n goes back one step and the whole
    // character is dropped.
    n = QMO_SHELL_ANSWER_BYTES - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(S().answer, text.data(), n);
  S().answer[n] = '\0';
}

// The flags are tested in a fixed order, so with several set the e-mail keyboard wins over the URL
// one, and that over the number pad.
int32_t keyboardTypeOf(uint32_t flags) noexcept {
  if (flags & QMO_READ_STRING_EMAIL) return pf::kKeyboardTypeEmailAddress;
  if (flags & QMO_READ_STRING_URL) return pf::kKeyboardTypeURL;
  if (flags & QMO_READ_STRING_NUMBER_PAD) return pf::kKeyboardTypeNumberPad;
  return -1;  // left as it is
}

void configureField(pf::UITextField& field, const std::string& defaultText, uint32_t flags) {
  field.setReturnKeyType(pf::kReturnKeyDone);
  field.setText(defaultText);
  field.setSecureTextEntry((flags & QMO_READ_STRING_SECURE) != 0);
  if (const int32_t type = keyboardTypeOf(flags); type >= 0) field.setKeyboardType(type);
}

}  // namespace

// Turns the field's content into the prompt's result. An empty field counts as cancelled even for
// OK, while plain text is copied on a cancel too, though the state then still says cancelled.
void quillon::shell::promptAnswer(pf::UITextField* field, bool ok) noexcept {
  const bool secure = field != nullptr && field->isSecureTextEntry();
  // Hidden text leaves the field only for OK.
  if (field != nullptr && field->hasText() && (ok || !secure)) {
    // The text is copied before the release store of the state, so a thread that reads
    // QMO_PROMPT_OK with acquire also sees the finished answer.
    copyAnswer(field->text());
    S().promptState.store(ok ? QMO_PROMPT_OK : QMO_PROMPT_CANCELLED, std::memory_order_release);
  } else {
    S().promptState.store(QMO_PROMPT_CANCELLED, std::memory_order_release);
  }
  if (secure) {
    // The characters are zeroed in the field's own string first, since emptying the field alone
    // need not overwrite them.
    std::string& text = const_cast<std::string&>(field->text());
    wipe(text.data(), text.size());
    field->setText({});
  }
}

extern "C" {

const char* qmoOSReadStringUTF8(const char* prompt, uint32_t flags) noexcept {
  return qmoOSReadStringUTF8_platform(prompt, "", flags);
}

const char* qmoOSReadStringUTF8WithDefault(const char* prompt, const char* defaultText, uint32_t flags) noexcept {
  return qmoOSReadStringUTF8_platform(prompt, defaultText, flags);
}

// Runs on the calling thread: it takes the dialog turn, resets the shared state, starts the prompt
// on the UI thread and yields until the dialog is finished. The result points into the one shared
// answer buffer, so a caller that needs the text longer must copy it.
const char* qmoOSReadStringUTF8_platform(const char* prompt, const char* defaultText, uint32_t flags) noexcept {
  if (prompt == nullptr) prompt = "";
  if (defaultText == nullptr) defaultText = "";
  if (!shell::dialogCanWait()) {
    try {
      // Building the message can throw, and an exception leaving this noexcept function would end
      // the process.
      pf::logWrite((std::string("text prompt not shown: ") + prompt).c_str());
    } catch (...) {
    }
    return nullptr;
  }
  if (shell::dialogTakeTurn() != shell::DialogTurn::Taken) return nullptr;
  // Both states are reset before the UI thread gets the prompt. Reset later, they could overwrite
  // an answer already given, and returnPressed acts only while the state is QMO_PROMPT_WAITING.
  S().promptState.store(QMO_PROMPT_WAITING, std::memory_order_release);
  S().keyboardState.store(QMO_KEYBOARD_UNSEEN, std::memory_order_release);
  wipe(S().answer, sizeof S().answer);  // the last answer may have been hidden text
  shell::dialogBegin();
  qmoInternalCallBegin();
  const bool useTitle = qmoConfigGetBool("IOSReadStringUseTitle", 0) != 0;
  qmoInternalCallEnd();
  // The title bit is internal: a caller's own value is cleared, and only the configuration setting
  // puts it back.
  flags &= ~kUseTitle;
  qmoThreadRunOnOS(reinterpret_cast<void*>(&qmoReadUserStringUTF8_real), 3, uint64_t(reinterpret_cast<uintptr_t>(prompt)),
                   uint64_t(reinterpret_cast<uintptr_t>(defaultText)), uint64_t(flags | (useTitle ? kUseTitle : 0)));
  shell::dialogWait();
  if (S().keyboardState.load(std::memory_order_acquire) == QMO_KEYBOARD_DOWN_AT_ANSWER && !shell::terminating())
    qmoDeviceYield(kFinalYieldMs);
  // Reading the result also puts the state back to none, so a late return key no longer finds a
  // waiting prompt.
  const uint32_t state = S().promptState.exchange(QMO_PROMPT_NONE, std::memory_order_acq_rel);
  const bool answered = state == QMO_PROMPT_OK && !shell::terminating();
  shell::dialogEnd();
  return answered ? S().answer : nullptr;
}

// UI-thread half, reached with raw argument words. Without a delegate, or when building the alert
// throws, it records a cancel and finishes the dialog itself; otherwise the caller would go on
// waiting for an alert that is not there.
uint64_t qmoReadUserStringUTF8_real(const char* prompt, const char* defaultText, uint32_t flags) noexcept {
  bool shown = false;
  if (qmoAppDelegate* delegate = g_delegate.load(std::memory_order_acquire)) {
    try {
      delegate->showTextPrompt(prompt != nullptr ? prompt : "", defaultText != nullptr ? defaultText : "", flags);
      shown = true;
    } catch (...) {
    }
  }
  if (!shown) {  // the prompt counts as cancelled
    S().promptState.store(QMO_PROMPT_CANCELLED, std::memory_order_release);
    S().keyboardState.store(QMO_KEYBOARD_UNSEEN, std::memory_order_release);
    shell::dialogFinish();
  }
  return 0;
}

void qmoOSReadStringRegisterExt() noexcept {
  static void* const kTable[] = {
      reinterpret_cast<void*>(&qmoOSReadStringUTF8), reinterpret_cast<void*>(&qmoOSReadStringUTF8WithDefault),
      reinterpret_cast<void*>(&qmoOSReadStringUTF8), reinterpret_cast<void*>(&qmoOSReadStringUTF8WithDefault)};
  static const uint32_t kFlags[std::size(kTable)] = {};
  // Four pointers of 8 bytes; the registration takes the table's size in bytes, not its number of
  // entries.
  static_assert(sizeof kTable == 32);
  qmoExtRegisterDescribed({QMO_OSREADSTRING_EXT_NAME, kTable, int32_t(sizeof kTable), kFlags, nullptr, nullptr, 0});
}

}  // extern "C"

void qmoAppDelegate::showTextPrompt(const char* prompt, const char* defaultText, uint32_t flags) {
  // The texts are copied into strings here, so the alert does not depend on the caller's pointers.
  const std::string message = prompt;
  const std::string title = (flags & kUseTitle) != 0 ? message : std::string();
  const std::string fieldText = defaultText;
  flags &= ~kUseTitle;
  pf::Bundle& bundle = pf::Bundle::mainBundle();
  const std::string cancelLabel = bundle.localizedStringForKeyValueTable("Cancel", "", "");
  const std::string okLabel = bundle.localizedStringForKeyValueTable("OK", "", "");

  m_IsTextInput_.store(1, std::memory_order_release);
  m_Dialog_.reset();
  m_DialogController_.reset();
  m_TextField_ = nullptr;
  // The serial ties this alert's buttons and return key to this one prompt.
  const uint32_t serial = g_qmoShellState.dialogSerial.load(std::memory_order_acquire);
  activeSerial_ = serial;

  if (g_qmoIPhoneGlobals.osMajor >= 8) {  // the alert controller came with iOS 8
    auto controller =
        pf::UIAlertController::alertControllerWithTitleMessagePreferredStyle(title, message, pf::UIAlertControllerStyle::Alert);
    m_DialogController_ = controller;
    activeAlert_ = controller.get();
    // The handlers keep the plain address and the serial, not the shared pointer, which would let
    // the controller's own actions keep it alive. A press counts only if current() accepts both.
    const void* alert = controller.get();
    auto button = [this, alert, serial](int64_t index) {
      return [this, alert, serial, index](pf::UIAlertAction&) {
        if (current(alert, serial)) alertViewClickedButtonAtIndex(nullptr, index);
      };
    };
    controller->addAction(
        pf::UIAlertAction::actionWithTitleStyleHandler(cancelLabel, pf::UIAlertActionStyle::Cancel, button(0)));
    controller->addAction(pf::UIAlertAction::actionWithTitleStyleHandler(okLabel, pf::UIAlertActionStyle::Default, button(1)));
    // The handler reads fieldText and flags by reference, so it has to run before showTextPrompt
    // returns.
    controller->addTextFieldWithConfigurationHandler([&](pf::UITextField& field) {
      m_TextField_ = &field;
      configureField(field, fieldText, flags);
    });
    presentAlert(std::move(controller));
    return;
  }
  // The cancel button made here has index 0 and the OK button added below index 1, the same
  // numbers the controller's handlers pass.
  auto view = std::make_shared<pf::UIAlertView>(title, message, this, cancelLabel.c_str());
  m_Dialog_ = view;
  activeAlert_ = view.get();
  view->setAlertViewStyle((flags & QMO_READ_STRING_SECURE) != 0 ? pf::kAlertViewStyleSecureTextInput
                                                                 : pf::kAlertViewStylePlainTextInput);
  view->addButtonWithTitle(okLabel);
  m_TextField_ = view->textFieldAtIndex(0);
  if (m_TextField_ != nullptr) configureField(*m_TextField_, fieldText, flags);
  view->show();
}

void qmoAppDelegate::returnPressed(const pf::Notification& note) {
  // Only the return key of the prompt's own field, while it waits for its answer.
  if (m_IsTextInput_.load(std::memory_order_acquire) != 1 || m_TextField_ == nullptr || note.object != m_TextField_ ||
      !current(activeAlert_, activeSerial_) ||
      g_qmoShellState.promptState.load(std::memory_order_acquire) != QMO_PROMPT_WAITING)
    return;
  // Read before promptAnswer, which empties a hidden field; asking again afterwards would take an
  // answered prompt for an empty one.
  const bool withText = m_TextField_->hasText();
  if (withText)
    shell::promptAnswer(m_TextField_, true);
  else
    g_qmoShellState.promptState.store(QMO_PROMPT_CANCELLED, std::memory_order_release);
  if (m_Dialog_) {
    m_Dialog_->dismissWithClickedButtonIndexAnimated(0, true);
  } else if (m_DialogController_) {
    // The controller leaves the screen as its buttons would take it away.
    if (m_TextField_->isFirstResponder()) m_TextField_->resignFirstResponder();
    m_DialogController_->dismissViewControllerAnimatedCompletion(true, nullptr);
    pf::alert_detail::answered(m_DialogController_.get(), m_DialogController_->title(), "");
  }
  // Without a text the keyboard's hiding finishes the dialog.
  if (withText) UnlockDialogIfFinished(true);
}
