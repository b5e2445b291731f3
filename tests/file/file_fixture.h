// A started file module over a sandbox of its own: "rom://" on the bundle, "ram://" on
// Documents, "tmp://" and "cache://" on the sandbox's folders, all under one
// temporary folder that the test removes.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "core/error/error.h"
#include "platform/sandbox/sandbox.h"
#include "core/file/file.h"
#include "tests/support/runtime_fixture.h"

namespace quillon::test {

class FileFixture : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    qmoErrorEnable();
    char dir[] = "/tmp/quillon-file-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    std::filesystem::create_directories(root_ + "/bundle");
    ASSERT_TRUE(platform::Sandbox::current().choose(root_ + "/bundle", root_ + "/data"));
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FILE), QMO_SUCCESS);
    bindDrives();
  }
  // Binds the four drives as the start-up does.
  void bindDrives() {
    char where[256];
    ASSERT_EQ(qmoFileGetInstalledLocation(where, sizeof where), QMO_SUCCESS);
    ASSERT_EQ(qmoFileSetDrivePrefix("rom://", where), QMO_SUCCESS);
    ASSERT_EQ(qmoFileGetApplicationDataLocation(where, sizeof where), QMO_SUCCESS);
    ASSERT_EQ(qmoFileSetDrivePrefix("ram://", where), QMO_SUCCESS);
    ASSERT_EQ(qmoFileSetDrivePrefix("tmp://", platform::Sandbox::current().temporaryDirectory().c_str()), QMO_SUCCESS);
    ASSERT_EQ(qmoFileSetDrivePrefix("cache://", platform::Sandbox::current().cachesPath().c_str()), QMO_SUCCESS);
    qmoErrorGet(QMO_DEVICE_FILE);
  }
  void TearDown() override {
    DeviceFixture::TearDown();
    std::filesystem::remove_all(root_);
  }

  // The host folder of a drive: 'r' rom, 'a' ram, 't' tmp, 'c' cache, 'x' the scratch
  // folder beside them (no drive).
  std::string folder(char drive) const {
    switch (drive) {
      case 'r': return root_ + "/bundle";
      case 'a': return root_ + "/data/Documents";
      case 't': return root_ + "/data/tmp";
      case 'c': return root_ + "/data/Library/Caches";
      default: return root_ + "/scratch";
    }
  }
  void put(char drive, const std::string& rel, const std::string& text) const {
    const std::filesystem::path p = folder(drive) + "/" + rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // The file's bytes, or "-" when there is none.
  std::string get(char drive, const std::string& rel) const { return slurp(folder(drive) + "/" + rel); }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "-";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string raw(const std::string& rel) const { return "raw://" + folder('x') + "/" + rel; }

  // Closes the descriptor that this process holds open on a host file, behind the
  // file layer's back, so that the layer's own close of it fails. False when none is open.
  static bool closeHostFile(const std::string& path) {
    const std::filesystem::path want = std::filesystem::weakly_canonical(path);
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const std::filesystem::path target = std::filesystem::read_symlink(e.path(), ec);
      if (ec || target != want) continue;
      return ::close(std::stoi(e.path().filename().string())) == 0;
    }
    return false;
  }

  // The last file error as {code, priority}, cleared.
  std::pair<int32_t, uint32_t> takeError() {
    const uint32_t priority = tls().errors[QMO_DEVICE_FILE].priority;
    const int32_t code = qmoFileGetError();
    return {code, code == 0 ? 0u : priority};
  }

  std::string root_;
};

}  // namespace quillon::test
