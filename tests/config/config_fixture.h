// A started configuration module with settable device facts, and helpers that read
// texts and settings.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/config/config.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "services/file/file.h"

namespace quillon::test {

struct DeviceFacts {
  int32_t width = 960;
  int32_t height = 640;
  int32_t osVersion = (8 << 16) | 1;
  const char* model = "iPhone7,2";
};
inline DeviceFacts gFacts;

class ConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    gFacts = DeviceFacts{};
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    seam::qmoConfigGetScreenSize_platform.replace([](int32_t* w, int32_t* h) noexcept -> int32_t {
      *w = gFacts.width;
      *h = gFacts.height;
      return gFacts.width * gFacts.height;
    });
    seam::qmoDeviceGetInt_platform.replace(
        [](int32_t property) noexcept -> int32_t { return property == 13 ? gFacts.osVersion : 0; });
    seam::qmoDeviceGetString_platform.replace(
        [](int32_t property) noexcept -> const char* { return property == 2 ? gFacts.model : ""; });
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_ERROR | QMO_MODULE_CONFIG), QMO_SUCCESS);
    ASSERT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_CONFIG));
    ASSERT_EQ(qmoDeviceInitTLS(), QMO_SUCCESS);
    qmoErrorEnable();
  }
  void TearDown() override {
    qmoDeviceTermTLS();
    qmoDeviceTerminate(0xFFFFFFFFu);
    seam::qmoConfigGetScreenSize_platform.reset();
    seam::qmoDeviceGetInt_platform.reset();
    seam::qmoDeviceGetString_platform.reset();
    qmoMemoryFinalise();
  }

 public:
  static qmoResult read(const std::string& text, const char* os = "IPHONE", const char* deviceClass = "PHONE",
                        uint32_t id = 7, const char* runtime = "QMO", const char* arch = "ARM") {
    qmoFile* f = qmoFileOpenFromMemory(const_cast<char*>(text.data()), int64_t(text.size()));
    EXPECT_NE(f, nullptr);
    const qmoResult r = qmoConfigReadFile(f, os, deviceClass, id, runtime, arch, "test");
    qmoFileClose(f);
    return r;
  }
  // The value, or "<none>".
  static std::string get(const char* section, const char* key) {
    char out[QMO_CONFIG_STRING_MAX];
    if (qmoConfigGetString(section, key, out) != QMO_SUCCESS) return "<none>";
    return out;
  }
};

}  // namespace quillon::test
