// The mail composer: what it was given, a scripted finish, and the finish reported to
// its delegate.
#include <functional>
#include <mutex>
#include <utility>

#include "platform/app/app.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform {

namespace {

std::atomic<bool> gCanSendMail{true};
std::atomic<int32_t> gScriptedResult{kMailComposeNoScript};
std::mutex gShownMutex;
MailMessage gLastShown;
std::function<void()> gAfterShownRecorded;  // tests only; under gShownMutex

}  // namespace

bool MailComposeViewController::canSendMail() noexcept { return gCanSendMail.load(); }
void MailComposeViewController::setCanSendMail(bool can) noexcept { gCanSendMail.store(can); }
void MailComposeViewController::setScriptedResult(int32_t result) noexcept { gScriptedResult.store(result); }

MailMessage MailComposeViewController::lastShownMessage() {
  std::lock_guard lock(gShownMutex);
  return gLastShown;
}

void MailComposeViewController::setAfterShownRecorded(std::function<void()> hook) {
  std::lock_guard lock(gShownMutex);
  gAfterShownRecorded = std::move(hook);
}

void MailComposeViewController::shown() {
  // The script is read before the message is recorded: a test that has seen this
  // composer in lastShownMessage and then scripts a result scripts the next one only.
  const int32_t result = gScriptedResult.load();
  std::function<void()> afterRecorded;
  {
    std::lock_guard lock(gShownMutex);
    gLastShown = message_;
    afterRecorded = gAfterShownRecorded;
  }
  if (afterRecorded) afterRecorded();
  if (result == kMailComposeNoScript) return;
  auto self = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
  RunLoop::main().post([self, result] { self->finishWithResult(result, result == kMailComposeResultFailed ? "failed" : ""); });
}

void MailComposeViewController::finishWithResult(int32_t result, const std::string& error) {
  if (!uiThreadCheck("MailComposeViewController::finishWithResult")) return;
  if (delegate_ != nullptr) delegate_->mailComposeControllerDidFinishWithResultError(*this, result, error);
}

}  // namespace quillon::platform
