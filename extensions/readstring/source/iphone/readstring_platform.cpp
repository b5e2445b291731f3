// The text prompt's UI half: an alert view with one text field, closed by its button,
// the return key or a newline typed alone, whose text is queued for the requester once
// it is dismissed.
#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "extensions/kit/kit.h"
#include "extensions/readstring/readstring_platform.h"
#include "platform/alert/alert.h"
#include "platform/app/app.h"

namespace {

namespace pf = quillon::platform;

std::atomic<uint64_t> gWiped{0};

void wipe(void* data, size_t bytes) noexcept {
  volatile char* p = static_cast<volatile char*>(data);
  for (size_t i = 0; i < bytes; ++i) p[i] = 0;
  gWiped.fetch_add(bytes);
}

// The queue's copy of a secure text is wiped once every callback has had it.
void wipeDelivered(uint32_t, int32_t, void* data, void*, int32_t, void* bytes) noexcept {
  if (data != nullptr) wipe(data, reinterpret_cast<size_t>(bytes));
}

class AlertPrompt : public pf::UIAlertView {
 public:
  AlertPrompt(const std::string& title, pf::UIAlertViewDelegate* delegate)
      : UIAlertView(title, "", delegate, nullptr) {
    addButtonWithTitle("OK");
    setAlertViewStyle(pf::kAlertViewStylePlainTextInput);
    textField()->setKeyboardAppearance(pf::kKeyboardAppearanceAlert);
    textField()->setAutocorrectionType(pf::kAutocorrectionTypeNo);
  }
  pf::UITextField* textField() const noexcept { return textFieldAtIndex(0); }
  void setTextFieldFlags(const char* defaultText, int32_t flags) {
    pf::UITextField* field = textField();
    field->setText(defaultText != nullptr ? defaultText : "");
    field->setReturnKeyType(pf::kReturnKeyDone);
    field->setSecureTextEntry((flags & ZEL_READ_STRING_SECURE) != 0);
    if ((flags & ZEL_READ_STRING_EMAIL) != 0)
      field->setKeyboardType(pf::kKeyboardTypeEmailAddress);
    else if ((flags & ZEL_READ_STRING_NUMBERS) != 0)
      field->setKeyboardType(pf::kKeyboardTypeNumbersAndPunctuation);
    else if ((flags & ZEL_READ_STRING_URL) != 0)
      field->setKeyboardType(pf::kKeyboardTypeURL);
  }
};

// The delegate of one prompt; it owns itself from the prompt's creation to its dismissal.
class InputDoneHandler : public pf::UIAlertViewDelegate {
 public:
  explicit InputDoneHandler(bool secure) : secure_(secure) {}
  std::shared_ptr<AlertPrompt> currentAlertView;
  std::string inputText;

  void observeReturnKey() {
    pf::NotificationCenter::defaultCenter().addObserverNameHandler(
        this, pf::kKeyboardReturnKeyPressedNotification, [this](const pf::Notification& note) {
          if (currentAlertView && note.object == currentAlertView->textField())
            currentAlertView->dismissWithClickedButtonIndexAnimated(0, true);
        });
  }
  // The field's delegate: a typed or pasted text that is exactly a newline closes the
  // prompt as its button does, and is refused.
  void observeNewline() {
    currentAlertView->textField()->setShouldChangeCharacters(
        [this](pf::UITextField&, size_t, size_t, const std::string& replacement) {
          if (replacement != "\n") return true;
          if (currentAlertView) currentAlertView->dismissWithClickedButtonIndexAnimated(0, true);
          return false;
        });
  }
  void alertViewWillDismissWithButtonIndex(pf::UIAlertView*, int64_t) override {
    if (currentAlertView) {
      inputText = currentAlertView->textField()->text();
      currentAlertView->textField()->setShouldChangeCharacters(nullptr);
    }
    pf::NotificationCenter::defaultCenter().removeObserver(this);
  }
  void alertViewDidDismissWithButtonIndex(pf::UIAlertView*, int64_t) override {
    const uint32_t bytes = uint32_t(inputText.size() + 1);
    qmoEdkCallbacksEnqueue(zelReadStringHash(), zelReadStringEventId, inputText.data(), bytes, nullptr, 1,
                           secure_ ? &wipeDelivered : nullptr, reinterpret_cast<void*>(uintptr_t(bytes)));
    if (secure_) {
      wipe(inputText.data(), inputText.size());
      if (currentAlertView) {
        std::string& shown = const_cast<std::string&>(currentAlertView->textField()->text());
        wipe(shown.data(), shown.size());
      }
    }
    delete this;  // the prompt is gone: its handler goes with it
  }

 private:
  bool secure_;
};

}  // namespace

extern "C" {

qmoResult zelReadStringUtf8Async_platform(const char* title, const char* defaultText, int32_t flags, qmoCallback fn,
                                         void* userData) noexcept {
  const uint32_t id = zelReadStringHash();
  if (title == nullptr || defaultText == nullptr || fn == nullptr)
    return quillon::extkit::fail(id, QMO_ERR_PARAM, qmoResult(QMO_FAILURE));
  if (qmoEdkCallbacksRegister(id, 1, zelReadStringEventId, fn, userData, 1) != QMO_SUCCESS)
    return quillon::extkit::fail(id, QMO_ERR_ALREADY_REGISTERED, qmoResult(QMO_FAILURE));
  try {
    auto* handler = new InputDoneHandler((flags & ZEL_READ_STRING_SECURE) != 0);
    auto prompt = std::make_shared<AlertPrompt>(title, handler);
    prompt->setTextFieldFlags(defaultText, flags);
    handler->currentAlertView = prompt;
    handler->observeReturnKey();
    handler->observeNewline();
    prompt->show();
  } catch (...) {
    qmoEdkCallbacksUnRegister(id, 1, zelReadStringEventId, fn, nullptr);
    quillon::extkit::log("zelReadString: out of memory showing a prompt");
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

uint64_t zelReadStringWipedBytes_platform() noexcept { return gWiped.load(); }

}  // extern "C"
