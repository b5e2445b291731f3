// The e-mail extension ("qmoEMail"): shows the system's mail composer filled from the
// hosted program's message and waits for the user to send, save or cancel it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/types/types.h"

extern "C" {

struct qmoEMailAttachment {
  const void* data;
  uint32_t size;  // bytes
  const char* mimeType;
  const char* fileName;
};
static_assert(sizeof(qmoEMailAttachment) == 32);
static_assert(offsetof(qmoEMailAttachment, size) == 8 && offsetof(qmoEMailAttachment, mimeType) == 16 &&
              offsetof(qmoEMailAttachment, fileName) == 24);

struct qmoEMailMessage {
  const char* subject;
  const char** to;
  int32_t toCount;
  const char** cc;
  int32_t ccCount;
  const char** bcc;
  int32_t bccCount;
  const char* body;
  uint8_t isHTML;
  const qmoEMailAttachment* attachments;
  int32_t attachmentCount;
};
static_assert(sizeof(qmoEMailMessage) == 88);
static_assert(offsetof(qmoEMailMessage, to) == 8 && offsetof(qmoEMailMessage, toCount) == 16 &&
              offsetof(qmoEMailMessage, cc) == 24 && offsetof(qmoEMailMessage, ccCount) == 32 &&
              offsetof(qmoEMailMessage, bcc) == 40 && offsetof(qmoEMailMessage, bccCount) == 48 &&
              offsetof(qmoEMailMessage, body) == 56 && offsetof(qmoEMailMessage, isHTML) == 64 &&
              offsetof(qmoEMailMessage, attachments) == 72 && offsetof(qmoEMailMessage, attachmentCount) == 80);

// 1 when the device can send mail.
int32_t qmoEMailCanSendMail() noexcept;
// 0 sent or saved; 1 cancelled, failed, interrupted by termination, or refused (a mail
// already open, a message or attachment that cannot be shown).
qmoResult qmoEMailSendMail(const qmoEMailMessage* message) noexcept;

void qmoEMailRegisterExt() noexcept;

}  // extern "C"

// The mail status of the process: 0 idle, 1 the composer shows, 2 sent or saved,
// 3 cancelled or failed. The application delegate writes 2 or 3 as the composer finishes.
enum : int32_t { QMO_EMAIL_IDLE = 0, QMO_EMAIL_WAITING = 1, QMO_EMAIL_DELIVERED = 2, QMO_EMAIL_NOT_DELIVERED = 3 };
extern std::atomic<int32_t> gEmailStatus;
