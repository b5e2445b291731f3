// The mail composer's finish, reported to its delegate.
#include "platform/app/app.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform {

void MailComposeViewController::finishWithResult(int32_t result, const std::string& error) {
  if (!uiThreadCheck("MailComposeViewController::finishWithResult")) return;
  if (delegate_ != nullptr) delegate_->mailComposeControllerDidFinishWithResultError(*this, result, error);
}

}  // namespace quillon::platform
