// The general pasteboard of the platform stand-in: one text shared by the process.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace quillon::platform {

class UIPasteboard {
 public:
  static UIPasteboard& generalPasteboard() noexcept;
  void setString(std::string text);
  // Whether the pasteboard holds a text at all (an empty text counts).
  bool containsStrings() const;
  std::string string() const;
  void clear();  // tests: no text at all

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
};

}  // namespace quillon::platform
