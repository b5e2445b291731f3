// The pictures of the screen that QUILLON_FRAMES names are written beside the run, not
// in its way: compositing goes on while one is still being written. Their log lines
// show the folder's name escaped. This program names
// its pictures before its first frame; frame 1's goes into a named pipe that nobody
// reads until the test does.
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
    setenv("QUILLON_FRAMES", "1,2", 1);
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
  std::thread([composited] {
    Compositor::main().composite();
    Compositor::main().composite();
    composited->store(true);
  }).detach();
  ASSERT_TRUE(quillon::test::eventually([&] { return composited->load(); }));
  EXPECT_EQ(Compositor::main().frameCount(), 2u);
  EXPECT_EQ(logCaptured().find("compositor: wrote"), std::string::npos) << logCaptured();

  const int fd = open((pictureDir() + "/frame-1.png").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string png;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) png.append(buf, size_t(n));
  close(fd);
  Compositor::main().finishPictures();
  const std::string log = logCaptured();
  const std::string shown = logEscaped(pictureDir());
  ASSERT_NE(shown.find("\\x1b[2J"), std::string::npos) << shown;
  EXPECT_NE(log.find("compositor: wrote " + shown + "/frame-1.png (at "), std::string::npos) << log;
  EXPECT_NE(log.find("compositor: wrote " + shown + "/frame-2.png (at "), std::string::npos) << log;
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
