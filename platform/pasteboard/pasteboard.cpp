// The general pasteboard: an in-process text.
#include "platform/pasteboard/pasteboard.h"

namespace quillon::platform {

// Keeps one optional text behind a mutex, in a single object that the process shares.
UIPasteboard& UIPasteboard::generalPasteboard() noexcept {
  static UIPasteboard board;
  return board;
}

void UIPasteboard::setString(std::string text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
}

bool UIPasteboard::containsStrings() const {
  std::lock_guard lock(mutex_);
  return text_.has_value();
}

std::string UIPasteboard::string() const {
  std::lock_guard lock(mutex_);
  // No text and an empty text read the same here; containsStrings tells them apart.
  return text_.value_or(std::string());
}

void UIPasteboard::clear() {
  std::lock_guard lock(mutex_);
  text_.reset();
}

}  // namespace quillon::platform
