// A device layer with the calling thread registered, for tests of the core.
#pragma once

#include <gtest/gtest.h>

#include "core/device/device.h"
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
