// The Memory module started through the device layer over a configuration table,
// with the messages it shows captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error/error.h"
#include "core/memory/memory.h"
#include "tests/support/runtime_fixture.h"

namespace quillon::test {

struct MemoryTestState {
  std::vector<std::string> messages;
  std::mutex mutex;
};

inline MemoryTestState& memoryTestState() {
  static MemoryTestState state;
  return state;
}

class MemoryFixture : public DeviceFixture {
 protected:
  using Settings = std::map<std::string, std::string>;

  void SetUp() override {
    DeviceFixture::SetUp();
    tls().errorRecording = 1;
    memoryTestState().messages.clear();
    // The messages reach the error dialog (error mode 0 while the debug module's
    // configuration is unread), answered with Continue.
    seam::qmoDebugDisplayError_platform.replace([](int32_t, const char* text, int32_t) noexcept -> uint32_t {
      std::lock_guard<std::mutex> lock(memoryTestState().mutex);
      memoryTestState().messages.emplace_back(text);
      return 0;
    });
  }

  // Starts the module with these settings; false when the start failed.
  bool start(const Settings& settings = {}) {
    config_.reset();  // a fresh store for each start
    config_.emplace();
    for (const auto& [key, value] : settings) config_->set(key.c_str(), value.c_str());
    started_ = qmoDeviceInit(QMO_MODULE_MEMORY) == QMO_SUCCESS;
    return started_;
  }

  void TearDown() override {
    qmoDeviceTerminate(QMO_MODULE_MEMORY);
    for (uint32_t n = 0; n < QMO_MEMORY_HEAPS; ++n)  // left behind by a failed start
      if (heap(n).block) qmoMemoryHeapDestroy(n, 0);
    qmoMemoryTermTLS();
    config_.reset();  // its store lives in the loader heap
    qmoMemoryFinalise();
    seam::qmoDebugDisplayError_platform.reset();
    qmoMemoryClearOutOfMemory();
    DeviceFixture::TearDown();
  }

  std::vector<std::string> messages() { return memoryTestState().messages; }
  std::string lastMessage() { return messages().empty() ? "" : messages().back(); }
  void clearMessages() { memoryTestState().messages.clear(); }
  qmoMemoryHeap& heap(uint32_t n) { return g_qmoMemoryGlobals.heaps[n]; }
  int32_t error() { return qmoMemoryGetError(); }

 private:
  bool started_ = false;
  std::optional<ConfigSettings> config_;
};

}  // namespace quillon::test
