// A device layer with the calling thread registered, for tests of the core.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "core/config/config.h"
#include "core/device/device.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"

namespace quillon::test {

class DeviceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qmoDeviceInit(0), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInitTLS(), QMO_SUCCESS);
  }
  void TearDown() override {
    qmoDeviceTermTLS();
    qmoDeviceTerminate(0xFFFFFFFFu);
  }
  qmoDeviceTLS& tls() { return *qmoDeviceGetTLS(); }
};

// The configuration module started over settings of section "QMO" for the scope of a
// test; stopped (its store emptied) at the end when this scope started it.
class ConfigSettings {
 public:
  using Setting = std::pair<const char*, const char*>;
  explicit ConfigSettings(std::initializer_list<Setting> settings = {}) {
    EXPECT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    owner_ = !qmoDeviceIsInitialised(QMO_MODULE_CONFIG);
    if (owner_) {
      EXPECT_EQ(qmoDeviceInit(QMO_MODULE_CONFIG), QMO_SUCCESS);
    }
    for (const auto& [key, value] : settings) set(key, value);
  }
  ~ConfigSettings() {
    if (owner_) qmoDeviceTerminate(QMO_MODULE_CONFIG);
  }
  ConfigSettings(const ConfigSettings&) = delete;
  ConfigSettings& operator=(const ConfigSettings&) = delete;
  void set(const char* key, const char* value) { EXPECT_EQ(qmoConfigSetString("QMO", key, value, 1), QMO_SUCCESS); }

 private:
  bool owner_ = false;
};

// The values a setting read as a switch is walked over: on when the low byte of the number
// is not 0 ("true" and "on" read 1, "false" and "off" 0); nonZero when the whole number is.
struct SwitchValue {
  const char* text;
  bool on;
  bool nonZero;
};
inline constexpr SwitchValue kSwitchValues[] = {
    {"0", false, false},  {"1", true, true},   {"2", true, true},    {"-1", true, true},
    {"256", false, true}, {"0x101", true, true}, {"on", true, true}, {"true", true, true},
    {"off", false, false}, {"false", false, false},
};
// The same values after a first case whose text is null: the setting not set.
inline std::vector<SwitchValue> switchCases() {
  std::vector<SwitchValue> cases{{nullptr, false, false}};
  cases.insert(cases.end(), std::begin(kSwitchValues), std::end(kSwitchValues));
  return cases;
}

// Swaps a seam for the scope of a test.
template <class S, class Fn>
class SeamSwap {
 public:
  SeamSwap(S& seam, Fn fn) : seam_(seam) { seam_.replace(fn); }
  ~SeamSwap() { seam_.reset(); }
  SeamSwap(const SeamSwap&) = delete;
  SeamSwap& operator=(const SeamSwap&) = delete;

 private:
  S& seam_;
};

}  // namespace quillon::test
