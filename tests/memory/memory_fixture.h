// The Memory module started through the device layer over a configuration table,
// with the messages it shows captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/error/error.h"
#include "core/memory/memory.h"
#include "tests/support/runtime_fixture.h"

namespace quillon::test {

struct MemoryTestState {
  std::map<std::string, std::string> config;  // key -> value, section "QMO"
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
    memoryTestState().config.clear();
    seam::qmoConfigGetInt2.replace([](const char*, const char*, const char* key, int32_t* out) noexcept -> qmoResult {
      auto& c = memoryTestState().config;
      auto it = c.find(key);
      if (it == c.end()) return QMO_FAILURE;
      *out = int32_t(std::strtol(it->second.c_str(), nullptr, 0));
      return QMO_SUCCESS;
    });
    seam::qmoConfigGetString2.replace(
        [](const char*, const char*, const char* key, const char** out) noexcept -> qmoResult {
          auto& c = memoryTestState().config;
          auto it = c.find(key);
          if (it == c.end()) return QMO_FAILURE;
          *out = it->second.c_str();
          return QMO_SUCCESS;
        });
    seam::qmoConfigGetBool.replace([](const char* key, int32_t d) noexcept -> uint8_t {
      auto& c = memoryTestState().config;
      auto it = c.find(key);
      return it == c.end() ? uint8_t(d) : uint8_t(std::strtol(it->second.c_str(), nullptr, 0) != 0);
    });
    seam::qmoDebugErrorShow.replace([](int32_t, const char* text) noexcept -> int32_t {
      std::lock_guard<std::mutex> lock(memoryTestState().mutex);
      memoryTestState().messages.emplace_back(text);
      return 0;
    });
  }

  // Starts the module with these settings; false when the start failed.
  bool start(const Settings& settings = {}) {
    memoryTestState().config = settings;
    started_ = qmoDeviceInit(QMO_MODULE_MEMORY) == QMO_SUCCESS;
    return started_;
  }

  void TearDown() override {
    qmoDeviceTerminate(QMO_MODULE_MEMORY);
    for (uint32_t n = 0; n < QMO_MEMORY_HEAPS; ++n)  // left behind by a failed start
      if (heap(n).block) qmoMemoryHeapDestroy(n, 0);
    qmoMemoryTermTLS();
    qmoMemoryFinalise();
    seam::qmoConfigGetInt2.reset();
    seam::qmoConfigGetString2.reset();
    seam::qmoConfigGetBool.reset();
    seam::qmoDebugErrorShow.reset();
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
};

}  // namespace quillon::test
