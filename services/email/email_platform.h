// The platform half of the e-mail extension: the mail composer on the UI thread.
#pragma once

#include <cstdint>

#include "services/email/email.h"

extern "C" {

int32_t qmoEMailCanSendMail_platform() noexcept;
// UI thread: fills a composer from the message and shows it, the application delegate
// as its delegate. False when it cannot be shown.
bool qmoEMailShowComposer_platform(const qmoEMailMessage* message) noexcept;

}  // extern "C"
