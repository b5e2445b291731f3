// The iOS half of the keyboard: the platform's property rows, the display names, and
// the soft keyboard, a hidden qmoKeyInput view that turns typing into keys and
// characters (UI thread).
#include <cstring>
#include <memory>

#include "core/edk/edk.h"
#include "core/error/error.h"
#include "input/keyboard/keyboard.h"
#include "input/keyboard/keyboard_platform.h"
#include "platform/alert/alert.h"
#include "platform/app/app.h"
#include "platform/clock/clock.h"
#include "platform/keyinput/keyinput.h"

namespace pf = quillon::platform;

namespace {

// Backspaces closer together than this come in pairs from the system keyboard.
constexpr uint64_t kQuickBackspaceMs = 10;

// The hidden first responder behind the soft keyboard. Typed text becomes key presses where a unit
// maps to a key and plain characters where it does not; losing first responder status can also
// switch character input off, depending on shouldUpdateCharInputFlagOnResign.
class qmoKeyInput final : public pf::UIKeyInputView {
 public:
  explicit qmoKeyInput(pf::Rect frame) : UIKeyInputView(frame) {
    lastTime = pf::clockNowMs();
    gotQuickBackspaces = false;
    setAutocorrectionType(pf::kAutocorrectionNo);
    shouldUpdateCharInputFlagOnResign = true;
  }

  // The view keeps no text of its own, so it answers yes regardless; the system asks this to learn
  // whether there is anything to delete.
  bool hasText() const override { return true; }

  void insertText(const std::string& text) override {
    // The flag is good for one call: the first insertText after dictation ends is dropped with an
    // error recorded, and the next one is handled normally.
    if (ignoreSpareSpaceFromDictation) {
      ignoreSpareSpaceFromDictation = false;
      qmoErrorSet_internal(QMO_DEVICE_KEYBOARD, QMO_ERR_SYSTEM, 1);
      return;
    }
    // Works in UTF-16 units, so a character above U+FFFF goes through the loop twice, once for
    // each surrogate.
    for (char16_t unit : pf::utf16Of(text)) {
      // A non-zero answer means the unit was taken as a key press. The release follows at once
      // because inserted text has no key-up of its own; without it the key would stay down.
      if (qmoKeyboardSetKeyStateNative(unit, 1) != 0)
        qmoKeyboardSetKeyStateNative(unit, 0);
      else
        qmoKeyboardAddChar(unit);
    }
  }

  // Of two quick calls the first is swallowed and the second counts. With calls at 100, 105 and
  // 110 ms after a long pause, 100 sends a backspace, 105 just sets the flag, and 110 sends one
  // and clears it.
  void deleteBackward() override {
    const uint64_t now = pf::clockNowMs();
    if (now - lastTime < kQuickBackspaceMs) {
      if (!gotQuickBackspaces) {
        gotQuickBackspaces = true;
      } else {
        qmoKeyboardAddChar(8);
        gotQuickBackspaces = false;
      }
    } else {
      qmoKeyboardAddChar(8);
      gotQuickBackspaces = false;
    }
    // Updated for swallowed calls too, so the gap is measured from the previous call and not from
    // the last backspace sent.
    lastTime = now;
  }

  // A hardware key of the stand-in's keyboard arrives as the key it names.
  void keyPressed(int32_t code, bool down) override { qmoKeyboardSetKeyState(code, down ? 1 : 0); }

  void dictationRecordingDidEnd() override { ignoreSpareSpaceFromDictation = true; }
  void dictationRecognitionFailed() override { ignoreSpareSpaceFromDictation = false; }

  bool shouldUpdateCharInputFlagOnResign = true;

 protected:
  // Runs inside resignFirstResponder, so whoever removes the view must set the flag before
  // resigning.
  void didResignFirstResponder() override {
    // A keyboard the user put away ends character input.
    if (shouldUpdateCharInputFlagOnResign) quillon::keyboard::setCharInput(false);
    UIKeyInputView::didResignFirstResponder();
  }

 private:
  uint64_t lastTime;
  bool gotQuickBackspaces;
  bool ignoreSpareSpaceFromDictation = false;
};

std::shared_ptr<qmoKeyInput> gKeyInput;  // UI thread

int32_t uiKeyboardType(int32_t type) noexcept {
  switch (type) {
    case 1: return pf::kKeyboardTypeURL;
    case 2: return pf::kKeyboardTypeEmailAddress;
    case 3: return pf::kKeyboardTypeNumberPad;
    case 4: return 5;  // phone pad
    default: return pf::kKeyboardTypeDefault;
  }
}

// Prefers the window the EDK reports and falls back to the application's key window; the result
// can still be null, which the caller checks.
pf::UIWindow* shellWindow() noexcept {
  if (pf::UIWindow* w = qmoEdkGetUIWindow()) return w;
  return pf::UIWindow::keyWindow();
}

// Does nothing without a view. The global is emptied before resigning, so code called back during
// the resign already sees no key input, while the local pointer keeps the view alive until it has
// left its superview.
void removeKeyInput(bool endsCharInput) noexcept {
  if (!gKeyInput) return;
  std::shared_ptr<qmoKeyInput> view = std::move(gKeyInput);
  gKeyInput.reset();
  view->shouldUpdateCharInputFlagOnResign = endsCharInput;
  view->resignFirstResponder();
  view->removeFromSuperview();
}

}  // namespace

extern "C" {

qmoResult qmoKeyboardInit_platform() noexcept { return QMO_SUCCESS; }
void qmoKeyboardTerminate_platform() noexcept {}

int32_t qmoKeyboardGetInt_platform(int32_t property) noexcept {
  if (property == 0 || property == 3) return 0;
  qmoErrorSet_internal(QMO_DEVICE_KEYBOARD, QMO_ERR_PARAM, 1);
  return -1;
}

qmoResult qmoKeyboardSetInt_platform(int32_t, int32_t) noexcept {
  qmoErrorSet_internal(QMO_DEVICE_KEYBOARD, QMO_ERR_PARAM, 1);
  return QMO_FAILURE;
}

// The caller's buffer must have room for the name, up to QMO_KEY_NAME_MAX bytes with the
// terminator. When `terminate` is 0 just the letters are written: key 59 stores the three bytes of
// "NP0" and no zero.
qmoResult qmoKeyboardGetDisplayName_platform(char* destination, int32_t key, int32_t terminate) noexcept {
  if (destination == nullptr) {
    qmoErrorSet_internal(QMO_DEVICE_KEYBOARD, QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  // Abstract keys have no name of their own, so the key they are mapped to is named instead; a
  // mapping of 0 fails before anything is written.
  if (key >= QMO_KEY_ABS_FIRST && key <= QMO_KEY_ABS_LAST) {
    key = qmoKeyboardGetAbstractGameKeyMapping(key);
    if (key == 0) return QMO_FAILURE;
  }
  char name[QMO_KEY_NAME_MAX];
  quillon::keyboard::displayName(key, name);
  const size_t length = std::strlen(name);
  std::memcpy(destination, name, length);
  if (terminate != 0) destination[length] = '\0';
  return QMO_SUCCESS;
}

bool qmoKeyboardStartKeyInput_platform() noexcept {
  // A second start keeps the existing view, so a keyboard type changed meanwhile takes effect when
  // the view is next created.
  if (gKeyInput) return true;
  pf::UIWindow* window = shellWindow();
  if (window == nullptr) return false;
  // The function is noexcept, so an exception from making or adding the view has to be turned into
  // false here or it would end the program.
  try {
    auto view = std::make_shared<qmoKeyInput>(pf::UIScreen::mainScreen().bounds());
    view->setAutocapitalizationType(pf::kAutocapitalizationNone);
    view->setKeyboardType(uiKeyboardType(quillon::keyboard::softKeyboardType()));
    window->addSubview(view);
    // Sent behind its siblings so that the program's own view stays on top; the view needs to be
    // in the window to take typing, not to be seen.
    window->sendSubviewToBack(view.get());
    gKeyInput = view;
    view->becomeFirstResponder();
    return true;
  } catch (...) {
    return false;
  }
}

void qmoKeyboardStopKeyInput_platform(bool endsCharInput) noexcept { removeKeyInput(endsCharInput); }

bool qmoKeyboardHasKeyInput_platform() noexcept { return gKeyInput != nullptr; }

// Passing false leaves character input on while the view is gone. That setting is what
// qmoKeyboardOrientationDidChange reads to decide whether to bring the keyboard back after the
// turn.
void qmoKeyboardSetOrientation() noexcept { removeKeyInput(false); }

void qmoKeyboardOrientationDidChange() noexcept {
  if (quillon::keyboard::charInputOn() && !gKeyInput) qmoKeyboardStartKeyInput_platform();
}

void qmoKeyboardRedisplay() noexcept { qmoKeyboardOrientationDidChange(); }

}  // extern "C"
