// Destination buffers for the Ny tests.
#pragma once

#include "tests/support/edge_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace quillon::test {

// A buffer of exactly `size` bytes with canary bytes on each side, so that a write
// past either end shows without AddressSanitizer. The bytes inside start as `fill`.
class CanaryBuffer {
 public:
  static constexpr size_t kGuard = 32;
  static constexpr unsigned char kCanary = 0xA5;

  explicit CanaryBuffer(size_t size, unsigned char fill = 0xEE)
      : storage_(kGuard + size + kGuard, kCanary), size_(size) {
    std::fill(storage_.begin() + ptrdiff_t(kGuard), storage_.end() - ptrdiff_t(kGuard), fill);
  }
  // Holds `text` and its terminator at the start (size must allow it).
  CanaryBuffer(size_t size, const std::string& text, unsigned char fill = 0xEE) : CanaryBuffer(size, fill) {
    std::memcpy(data(), text.c_str(), text.size() + 1);
  }

  char* data() noexcept { return reinterpret_cast<char*>(storage_.data() + kGuard); }
  unsigned char* bytes() noexcept { return storage_.data() + kGuard; }
  size_t size() const noexcept { return size_; }

  bool canariesIntact() const noexcept {
    for (size_t i = 0; i < kGuard; ++i) {
      if (storage_[i] != kCanary || storage_[kGuard + size_ + i] != kCanary) return false;
    }
    return true;
  }
  // Whether the buffer holds a terminator.
  bool terminated() const noexcept { return std::memchr(storage_.data() + kGuard, 0, size_) != nullptr; }
  // The string at the start, up to its terminator (or the whole buffer without one).
  std::string str() const {
    const char* p = reinterpret_cast<const char*>(storage_.data() + kGuard);
    return std::string(p, strnlen(p, size_));
  }
  // All bytes, to compare before and after a call that must write nothing.
  std::vector<unsigned char> snapshot() const {
    return std::vector<unsigned char>(storage_.begin() + kGuard, storage_.begin() + ptrdiff_t(kGuard + size_));
  }

 private:
  std::vector<unsigned char> storage_;
  size_t size_;
};


}  // namespace quillon::test
