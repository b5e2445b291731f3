// The pictures of the program's frames that QUILLON_FRAMES names are written beside the
// run, not in its way: compositing goes on while one is still being written. Their log
// lines show the folder's name escaped, and a picture that cannot be written says why.
// This program names its pictures before its first frame; frame 1's goes into a named
// pipe that nobody reads until the test does, frame 3's place is a folder and frame 4's
// a full device. While frame 1's picture waits, the frames after it up to the bound of
// pictures held are composited; a frame whose picture is not asked for is handed over
// all the same, and the next one whose picture is asked for waits for the writer.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/image/image.h"
#include "platform/log/log.h"
#include "platform/view/compositor.h"
#include "platform/view/view.h"
#include "tests/support/wait.h"

namespace {

using namespace quillon::platform;

// The folder of the pictures, with frame 1's a named pipe: made before anything runs.
const std::string& pictureDir() {
  static const std::string dir = [] {
    // An escape byte in the name: the log shows it escaped, not raw.
    char name[] = "/tmp/quillon-pictures-\x1b[2J-XXXXXX";
    if (mkdtemp(name) == nullptr) return std::string();
    const std::string made = name;
    mkfifo((made + "/frame-1.png").c_str(), 0600);
    mkdir((made + "/frame-3.png").c_str(), 0700);
    symlink("/dev/full", (made + "/frame-4.png").c_str());
    std::string frames;
    // Every frame up to the bound, then not the next one, then the one after it.
    for (uint32_t n = 1; n <= Compositor::kHeldPictures; ++n) frames += (n > 1 ? "," : "") + std::to_string(n);
    frames += "," + std::to_string(Compositor::kHeldPictures + 2);
    setenv("QUILLON_FRAMES", frames.c_str(), 1);
    setenv("QUILLON_FRAME_DIR", made.c_str(), 1);
    return made;
  }();
  return dir;
}
[[maybe_unused]] const bool gPicturesNamed = !pictureDir().empty();

TEST(Pictures, CompositingGoesOnWhileAPictureIsBeingWritten) {
  ASSERT_FALSE(pictureDir().empty());
  UIScreen::mainScreen().configure(40, 30, 1, 1);
  logClearCapture();
  // Frame 1's picture waits for a reader of its pipe; frame 2 is composited all the same.
  // On a thread of its own, which a composite held up by the picture would never leave.
  auto composited = std::make_shared<std::atomic<bool>>(false);
  constexpr uint32_t kHeld = Compositor::kHeldPictures;
  EXPECT_EQ(kHeld, 16u) << "the bound the display page gives";
  std::thread([composited] {
    for (uint32_t i = 0; i < kHeld; ++i) {
      bool picture = false;
      Compositor::main().composite(Compositor::main().nextProgramFrame(picture));
    }
    composited->store(true);
  }).detach();
  ASSERT_TRUE(quillon::test::eventually([&] { return composited->load(); }));
  EXPECT_EQ(Compositor::main().programFrameCount(), kHeld);
  // A frame whose picture is not asked for does not wait while the bound is full.
  auto unnamed = std::make_shared<std::atomic<uint64_t>>(0);
  std::thread([unnamed] {
    bool picture = true;
    const uint64_t number = Compositor::main().nextProgramFrame(picture);
    Compositor::main().composite(number);
    unnamed->store(picture ? 0 : number);
  }).detach();
  ASSERT_TRUE(quillon::test::eventually([&] { return unnamed->load() == kHeld + 1; }))
      << "a frame without a picture waited for the writer";
  // One more picture would be more than the bound holds: handing it over waits.
  auto next = std::make_shared<std::atomic<uint64_t>>(0);
  std::thread([next] {
    bool picture = false;
    const uint64_t number = Compositor::main().nextProgramFrame(picture);
    next->store(picture ? number : 0);
    Compositor::main().composite(number);
  }).detach();
  EXPECT_EQ(logCaptured().find("compositor: wrote"), std::string::npos) << logCaptured();

  EXPECT_EQ(next->load(), 0u) << "handed over while the bound was full";
  const int fd = open((pictureDir() + "/frame-1.png").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string png;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) png.append(buf, size_t(n));
  close(fd);
  ASSERT_TRUE(quillon::test::eventually([&] { return next->load() == kHeld + 2; }));
  Compositor::main().finishPictures();
  const std::string log = logCaptured();
  const std::string shown = logEscaped(pictureDir());
  ASSERT_NE(shown.find("\\x1b[2J"), std::string::npos) << shown;
  EXPECT_NE(log.find("compositor: wrote " + shown + "/frame-1.png (at "), std::string::npos) << log;
  EXPECT_NE(log.find("compositor: wrote " + shown + "/frame-2.png (at "), std::string::npos) << log;
  EXPECT_NE(log.find("compositor: cannot write " + shown + "/frame-3.png: Is a directory (at "), std::string::npos)
      << log;
  EXPECT_NE(log.find("compositor: cannot write " + shown + "/frame-4.png: No space left on device (at "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << "a raw escape byte in the log";
  const std::string copy = pictureDir() + "/copy.png";
  std::ofstream(copy, std::ios::binary).write(png.data(), std::streamsize(png.size()));
  for (const std::string& path : {copy, pictureDir() + "/frame-2.png"}) {
    const std::shared_ptr<UIImage> image = UIImage::imageWithContentsOfFile(path);
    ASSERT_NE(image, nullptr) << path;
    EXPECT_EQ(image->width(), 40u);
    EXPECT_EQ(image->height(), 30u);
  }
  std::filesystem::remove_all(pictureDir());
}

}  // namespace
