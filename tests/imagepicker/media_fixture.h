// The device loop with a UI thread, the file module over a sandbox of its own with
// "tmp://" bound, a photo library of fixture pictures and a movie, an album folder,
// a shell that reports iOS 7, and the capture device stepped by the test.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/device/device_platform.h"
#include "core/file/file.h"
#include "platform/capture/capture.h"
#include "platform/image/image.h"
#include "platform/picker/picker.h"
#include "platform/sandbox/sandbox.h"
#include "tests/device/device_loop_fixture.h"
#include "tests/support/ui_thread.h"

namespace quillon::test {

inline std::atomic<bool> gTerminating{false};

// While it lives no file of the process can grow, as on a full disk: a write that
// reaches the disk fails (EFBIG, with SIGXFSZ ignored meanwhile).
class FullDisk {
 public:
  FullDisk() {
    getrlimit(RLIMIT_FSIZE, &before_);
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = before_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, signal_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit before_{};
  void (*signal_)(int) = SIG_DFL;
};

class MediaFixture : public DeviceLoopTest {
 protected:
  static constexpr uint32_t kPictureWidth = 40, kPictureHeight = 24;

  // A smooth picture, so that JPEG keeps it close.
  static std::vector<uint8_t> fixturePixels() {
    std::vector<uint8_t> p(size_t(kPictureWidth) * kPictureHeight * 4);
    for (uint32_t y = 0; y < kPictureHeight; ++y)
      for (uint32_t x = 0; x < kPictureWidth; ++x) {
        uint8_t* q = &p[(size_t(y) * kPictureWidth + x) * 4];
        q[0] = uint8_t(x * 6), q[1] = uint8_t(y * 10), q[2] = uint8_t(128 + x * 2), q[3] = 255;
      }
    return p;
  }

  void SetUp() override {
    DeviceLoopTest::SetUp();
    char dir[] = "/tmp/quillon-media-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    std::filesystem::create_directories(root_ + "/bundle");
    std::filesystem::create_directories(root_ + "/data/tmp");
    std::filesystem::create_directories(root_ + "/library");
    ASSERT_TRUE(platform::Sandbox::current().choose(root_ + "/bundle", root_ + "/data"));
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FILE), QMO_SUCCESS);
    ASSERT_EQ(qmoFileSetDrivePrefix("tmp://", tmpDir().c_str()), QMO_SUCCESS);
    // Item 0: a picture; item 1: a movie.
    auto image = platform::UIImage::imageWithRGBA(kPictureWidth, kPictureHeight, fixturePixels());
    const std::vector<uint8_t> png = platform::UIImagePNGRepresentation(*image);
    std::ofstream(root_ + "/library/a.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    std::ofstream(root_ + "/library/b.mov", std::ios::binary) << kMovieBytes;
    platform::pickerSetLibraryFolder(root_ + "/library");
    platform::pickerSetMoviesCopiedToTemporary(true);
    platform::pickerSetLibraryAvailable(true);
    platform::albumSetFolder(root_ + "/album");
    platform::albumSetFailing(false);
    platform::captureResetSettings();
    platform::captureSetSteppedFrames(true);
    gTerminating.store(false);
    qmoDeviceSetShell_platform(&kShell);
  }

  void TearDown() override {
    DeviceLoopTest::TearDown();  // stops the extensions while the UI thread still serves
    qmoDeviceTerminate(QMO_MODULE_FILE);
    qmoDeviceSetShell_platform(nullptr);
    platform::captureResetSettings();
    std::filesystem::remove_all(root_);
  }

  std::string tmpDir() const { return root_ + "/data/tmp/"; }

  // A library whose item 0 is a 2x2 picture: its PNG is small enough to wait in the
  // file layer's buffer, so its file first meets the disk at the close.
  void useTinyPicture() {
    const std::string folder = root_ + "/tiny";
    std::filesystem::create_directories(folder);
    auto image = platform::UIImage::imageWithRGBA(2, 2, std::vector<uint8_t>(16, 200));
    const std::vector<uint8_t> png = platform::UIImagePNGRepresentation(*image);
    ASSERT_LT(png.size(), 256u);
    std::ofstream(folder + "/a.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    platform::pickerSetLibraryFolder(folder);
  }

  // Runs the request on this thread, under the global lock, while another thread gives
  // the person's answer on the UI thread once the picker shows.
  template <class Request, class Answer>
  auto withAnswer(Request request, Answer answer) {
    const uint64_t before = platform::pickerShownCount();
    std::thread person([&] {
      if (eventually([&] { return platform::pickerShownCount() > before; })) ui_.run(answer);
    });
    auto r = locked(request);
    person.join();
    return r;
  }

  // As withAnswer, the answer choosing the movie (item 1), held in the library rather
  // than copied, and removing its file: the request's thread applies the choice under the
  // global lock, so holding it while choosing and removing orders the two. *chosen says
  // whether the choice was taken.
  template <class Request>
  auto withTheMovieGoneOnceChosen(Request request, std::atomic<bool>* chosen) {
    platform::pickerSetMoviesCopiedToTemporary(false);
    const uint64_t before = platform::pickerShownCount();
    std::thread person([&] {
      if (!eventually([&] { return platform::pickerShownCount() > before; })) return;
      qmoGlobalLock();
      ui_.run([&] { chosen->store(platform::pickerChooseItem(1)); });
      std::filesystem::remove(root_ + "/library/b.mov");
      qmoGlobalUnlock();
    });
    auto r = locked(request);
    person.join();
    platform::pickerSetMoviesCopiedToTemporary(true);
    return r;
  }

  static constexpr const char* kMovieBytes = "not really a movie, but bytes all the same";
  static bool terminating() noexcept { return gTerminating.load(); }
  static void version(int32_t* major, int32_t* minor) noexcept { *major = 7, *minor = 1; }
  static constexpr qmoDeviceShell kShell = {&terminating, nullptr, &version, nullptr, nullptr};

  UIThread ui_;
  std::string root_;
};

}  // namespace quillon::test
