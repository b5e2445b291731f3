// Buffers for the formatting and scanning tests.
#pragma once

#include "tests/support/edge_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quillon::test {

// `size` bytes on the heap, exactly, between two canary runs of their own heap block:
// the exact block lets AddressSanitizer catch a write one byte past either end, and the
// canary copies (compared after the call) catch it without a sanitizer.
class GuardedBuffer {
 public:
  static constexpr size_t kGuard = 16;
  static constexpr unsigned char kCanary = 0xA5;
  static constexpr unsigned char kFill = 0xEE;

  explicit GuardedBuffer(size_t size)
      : exact_(new unsigned char[size]), framed_(kGuard + size + kGuard, kCanary), size_(size) {
    std::memset(exact_.get(), kFill, size);
    std::memset(framed_.data() + kGuard, kFill, size);
  }

  // The exact block (for the sanitizer) and the framed copy (for the canaries).
  char* exact() noexcept { return reinterpret_cast<char*>(exact_.get()); }
  char* framed() noexcept { return reinterpret_cast<char*>(framed_.data() + kGuard); }
  size_t size() const noexcept { return size_; }

  bool canariesIntact() const noexcept {
    for (size_t i = 0; i < kGuard; ++i) {
      if (framed_[i] != kCanary || framed_[kGuard + size_ + i] != kCanary) return false;
    }
    return true;
  }
  // Both copies hold the same bytes.
  bool copiesAgree() const noexcept { return std::memcmp(exact_.get(), framed_.data() + kGuard, size_) == 0; }
  std::vector<unsigned char> bytes() const {
    return std::vector<unsigned char>(exact_.get(), exact_.get() + size_);
  }

 private:
  std::unique_ptr<unsigned char[]> exact_;
  std::vector<unsigned char> framed_;
  size_t size_;
};


}  // namespace quillon::test
