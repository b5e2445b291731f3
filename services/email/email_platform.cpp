// The mail composer of the stand-in, filled and shown on the UI thread.
#include "services/email/email_platform.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/edk/edk.h"
#include "platform/app/app.h"

namespace pf = quillon::platform;

namespace {

std::vector<std::string> recipients(const char** list, int32_t count) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < count; ++i) out.emplace_back(list[i]);
  return out;
}

}  // namespace

extern "C" {

int32_t qmoEMailCanSendMail_platform() noexcept { return pf::MailComposeViewController::canSendMail() ? 1 : 0; }

bool qmoEMailShowComposer_platform(const qmoEMailMessage* m) noexcept {
  try {
    auto* delegate = dynamic_cast<pf::MailComposeViewControllerDelegate*>(pf::UIApplication::sharedApplication().delegate());
    // Without the delegate nobody would learn how the composer ended.
    if (delegate == nullptr) return false;
    auto composer = std::make_shared<pf::MailComposeViewController>();
    composer->setMailComposeDelegate(delegate);
    composer->setSubject(m->subject != nullptr ? m->subject : "");
    // Each list only when it is given and counted.
    if (m->to != nullptr && m->toCount > 0) composer->setToRecipients(recipients(m->to, m->toCount));
    if (m->cc != nullptr && m->ccCount > 0) composer->setCcRecipients(recipients(m->cc, m->ccCount));
    if (m->bcc != nullptr && m->bccCount > 0) composer->setBccRecipients(recipients(m->bcc, m->bccCount));
    composer->setMessageBodyIsHTML(m->body != nullptr ? m->body : "", m->isHTML != 0);
    for (int32_t i = 0; i < m->attachmentCount; ++i) {
      const qmoEMailAttachment& a = m->attachments[i];
      const auto* bytes = static_cast<const uint8_t*>(a.data);
      std::vector<uint8_t> data;
      if (a.size != 0) data.assign(bytes, bytes + a.size);  // an empty one may come without data
      composer->addAttachmentDataMimeTypeFileName(std::move(data), a.mimeType, a.fileName);
    }
    if (auto* presenter = qmoEdkGetUIViewController()) {
      presenter->presentViewControllerAnimatedCompletion(composer, true, nullptr);
      // A presenter still showing another view leaves the composer out: nobody could
      // answer it, and the caller would wait for good.
      if (presenter->presentedViewController() != composer.get()) return false;
    }
    composer->shown();
    return true;
  } catch (...) {
    return false;
  }
}

}  // extern "C"
