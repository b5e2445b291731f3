// The Memory module started through the device layer over a configuration table,
// with the messages it shows captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error/error.h"
#include "core/memory/memory.h"
#include "platform/log/log.h"
#include "tests/support/runtime_fixture.h"

namespace quillon::test {

class MemoryFixture : public DeviceFixture {
 protected:
  using Settings = std::map<std::string, std::string>;

  void SetUp() override {
    DeviceFixture::SetUp();
    tls().errorRecording = 1;
    // The messages reach the error dialog (error mode 0 while the debug module's
    // configuration is unread); without an application shell they go to the system
    // log and are answered with Continue.
    quillon::platform::logClearCapture();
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
    config_.reset();
    qmoMemoryFinalise();
    qmoMemoryClearOutOfMemory();
    DeviceFixture::TearDown();
  }

  std::vector<std::string> messages() { return quillon::platform::logCapturedEntries(); }
  std::string lastMessage() { return messages().empty() ? "" : messages().back(); }
  void clearMessages() { quillon::platform::logClearCapture(); }
  qmoMemoryHeap& heap(uint32_t n) { return g_qmoMemoryGlobals.heaps[n]; }
  int32_t error() { return qmoMemoryGetError(); }

 private:
  bool started_ = false;
  std::optional<ConfigSettings> config_;
};

}  // namespace quillon::test
