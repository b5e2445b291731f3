// The e-mail extension ("qmoEMail"): shows the system's mail composer filled from the
// hosted program's message and waits for the user to send, save or cancel it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "base/types/types.h"
#include "quillon/email_numbers.h"

extern "C" {

// The records qmoEMailMessage and qmoEMailAttachment are the SDK's.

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

// The status word: every write wakes the sender waiting for the user's answer.
class qmoEMailStatus {
 public:
  int32_t load() const noexcept { return value_.load(); }
  void store(int32_t value) noexcept { change([&] { value_.store(value); }); }
  int32_t exchange(int32_t value) noexcept {
    int32_t old = 0;
    change([&] { old = value_.exchange(value); });
    return old;
  }
  bool compare_exchange_strong(int32_t& expected, int32_t value) noexcept {
    bool swapped = false;
    change([&] { swapped = value_.compare_exchange_strong(expected, value); });
    return swapped;
  }
  // Wakes the waiting sender to look again (the application terminating).
  void wake() noexcept { change([] {}); }
  // Waits while the composer shows and `stop` is false; the status then.
  template <class Stop>
  int32_t waitForAnswer(Stop stop) noexcept {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return value_.load() != QMO_EMAIL_WAITING || stop(); });
    return value_.load();
  }

 private:
  template <class Change>
  void change(Change apply) noexcept {
    {
      std::lock_guard lock(mutex_);
      apply();
    }
    changed_.notify_all();
  }
  std::atomic<int32_t> value_{QMO_EMAIL_IDLE};
  std::mutex mutex_;
  std::condition_variable changed_;
};
extern qmoEMailStatus gEmailStatus;
