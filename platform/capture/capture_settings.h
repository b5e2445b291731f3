// The capture device's settings, shared by its files.
#pragma once

#include <atomic>
#include <cstdint>

namespace quillon::platform {

struct CaptureSettings {
  std::atomic<bool> back{true};
  std::atomic<bool> front{false};
  std::atomic<bool> autoFocus{true};
  std::atomic<uint64_t> size{uint64_t(192) << 32 | 144};  // width in the high half
  std::atomic<uint32_t> padding{0};
  std::atomic<bool> failNextStart{false};
  std::atomic<bool> lockFails{false};
};

CaptureSettings& captureSettings() noexcept;

}  // namespace quillon::platform
