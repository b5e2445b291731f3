// A started configuration module with settable device facts, and helpers that read
// texts and settings.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/shell/shell.h"
#include "core/config/config.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/file/file.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "platform/view/view.h"

namespace quillon::test {

class ConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    screen(960, 640);
    setDevice("iPhone7,2", "8.1");
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_ERROR | QMO_MODULE_CONFIG), QMO_SUCCESS);
    ASSERT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_CONFIG));
    ASSERT_EQ(qmoDeviceInitTLS(), QMO_SUCCESS);
    qmoErrorEnable();
  }
  void TearDown() override {
    qmoDeviceTermTLS();
    qmoDeviceTerminate(0xFFFFFFFFu);
    platform::UIScreen::mainScreen().configure(375, 667, 2, 2);
    platform::UIDevice::currentDevice().configure(platform::DeviceDescription{});
    shell::readSystemVersion();
    qmoMemoryFinalise();
  }

 public:
  // A screen of width x height pixels: points at scale 1.
  static void screen(int32_t width, int32_t height) {
    platform::UIScreen::mainScreen().configure(width, height, 1, 1);
  }
  // The stand-in device's hardware string and system version, the version also as the
  // shell reads it at launch.
  static void setDevice(const char* model, const char* systemVersion) {
    platform::DeviceDescription d;
    d.hardwareModel = model;
    d.systemVersion = systemVersion;
    platform::UIDevice::currentDevice().configure(d);
    shell::readSystemVersion();
    shell::handDownTables();
  }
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
