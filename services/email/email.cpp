// The e-mail extension: one mail at a time, checked before it is shown, and the wait
// for the user's answer.
#include "services/email/email.h"

#include "core/device/device_platform.h"
#include "core/edk/edk.h"
#include "services/email/email_platform.h"

qmoEMailStatus gEmailStatus;

namespace {

// A list that is not given is skipped whatever its count.
bool textsGiven(const char** list, int32_t count) noexcept {
  if (count < 0) return false;
  if (count == 0 || list == nullptr) return true;
  for (int32_t i = 0; i < count; ++i)
    if (list[i] == nullptr) return false;
  return true;
}

// Everything the composer will read: recipients, and attachments with type, name and
// their bytes (an empty one has none to read).
bool showable(const qmoEMailMessage* m) noexcept {
  if (m == nullptr) return false;
  if (!textsGiven(m->to, m->toCount) || !textsGiven(m->cc, m->ccCount) || !textsGiven(m->bcc, m->bccCount)) return false;
  if (m->attachmentCount < 0 || (m->attachmentCount > 0 && m->attachments == nullptr)) return false;
  for (int32_t i = 0; i < m->attachmentCount; ++i) {
    const qmoEMailAttachment& a = m->attachments[i];
    if ((a.data == nullptr && a.size != 0) || a.mimeType == nullptr || a.fileName == nullptr) return false;
  }
  return true;
}

uint64_t showOnUI(uint64_t message) noexcept {
  return qmoEMailShowComposer_platform(reinterpret_cast<const qmoEMailMessage*>(uintptr_t(message))) ? 1 : 0;
}

void* const kTable[] = {
    reinterpret_cast<void*>(&qmoEMailCanSendMail),
    reinterpret_cast<void*>(&qmoEMailSendMail),
};
constexpr uint32_t kFlags[2] = {};

}  // namespace

extern "C" {

int32_t qmoEMailCanSendMail() noexcept { return qmoEMailCanSendMail_platform(); }

qmoResult qmoEMailSendMail(const qmoEMailMessage* message) noexcept {
  if (!showable(message)) return QMO_FAILURE;
  int32_t idle = QMO_EMAIL_IDLE;
  // A second composer would share the one status word: refused while one is open.
  if (!gEmailStatus.compare_exchange_strong(idle, QMO_EMAIL_WAITING)) return QMO_FAILURE;
  if (qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&showOnUI), 1, uint64_t(uintptr_t(message))) == 0) {
    gEmailStatus.store(QMO_EMAIL_IDLE);
    return QMO_FAILURE;
  }
  gEmailStatus.waitForAnswer([] { return qmoDeviceShellTerminating_platform(); });
  const int32_t status = gEmailStatus.exchange(QMO_EMAIL_IDLE);
  return status == QMO_EMAIL_DELIVERED ? QMO_SUCCESS : QMO_FAILURE;
}

void qmoEMailRegisterExt() noexcept {
  qmoEdkRegister(QMO_EMAIL_EXT_NAME, kTable, int32_t(sizeof kTable), kFlags, nullptr, nullptr, 0);
}

}  // extern "C"
