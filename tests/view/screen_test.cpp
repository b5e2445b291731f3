// The screen of the stand-in: the display pass that composites it and the pictures of
// it written as PNG files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/device/device.h"
#include "platform/image/image.h"
#include "platform/view/compositor.h"
#include "tests/runloop/ui_fixture.h"

namespace {

using namespace quillon::platform;

// The program's first frame is written as a picture, into a named pipe in a folder
// named before anything composites.
const std::string& pictureDir() {
  static const std::string dir = [] {
    char name[] = "/tmp/quillon-screen-XXXXXX";
    if (mkdtemp(name) == nullptr || mkfifo((std::string(name) + "/frame-1.png").c_str(), 0600) != 0)
      return std::string();
    setenv("QUILLON_FRAMES", "1", 1);
    setenv("QUILLON_FRAME_DIR", name, 1);
    return std::string(name);
  }();
  return dir;
}
[[maybe_unused]] const bool gPictureNamed = !pictureDir().empty();

class ScreenTest : public quillon::test::WindowFixture {
 protected:
  // A view over the whole window showing an image of the given pixels (0xFFRRGGBB).
  void show(uint32_t width, uint32_t height, std::vector<uint32_t> pixels) {
    pixels_ = std::move(pixels);
    auto image = std::make_shared<CGImage>();
    image->width = width;
    image->height = height;
    image->pitch = width * 4;
    image->pixels = pixels_.data();
    view_ = std::make_shared<UIView>(window->bounds());
    view_->layer()->setContents(image);
    window->addSubview(view_);
  }
  void TearDown() override {
    if (view_) view_->layer()->setDelegate(nullptr);
    WindowFixture::TearDown();
  }

  std::vector<uint32_t> pixels_;
  std::shared_ptr<UIView> view_;
};

// What the screen showed when the delegate heard of the display pass.
struct ScreenAtDisplay final : CALayerDelegate {
  uint64_t frames = 0;
  uint32_t corner = 0;
  void displayLayer(CALayer*) override {
    frames = Compositor::main().frameCount();
    const ScreenFrame f = Compositor::main().frame();
    corner = f.pixels.empty() ? 0 : f.at(0, 0);
  }
};

// A show that waits for the display pass goes on only once its frame is on screen.
TEST_F(ScreenTest, TheDisplayPassCompositesBeforeItTellsTheDelegate) {
  show(1, 1, {0xFFFF0000u});
  ScreenAtDisplay delegate;
  view_->layer()->setDelegate(&delegate);
  const uint64_t before = Compositor::main().frameCount();
  view_->layer()->setNeedsDisplay();
  drain();
  EXPECT_EQ(delegate.frames, before + 1);
  EXPECT_EQ(delegate.corner, 0xFFFF0000u);
}

// The process ends (from another thread, as the loader thread ends it) while a picture
// of the screen is being written: the picture is finished and closed first. It goes
// into a named pipe that the test reads only after telling the process to end; being
// larger than a pipe holds, it is then half written.
TEST_F(ScreenTest, ThePictureBeingWrittenIsFinishedBeforeTheProcessEnds) {
  constexpr uint32_t kSide = 600;
  UIScreen::mainScreen().configure(kSide, kSide, 1, 1);
  window->setFrame(UIScreen::mainScreen().bounds());
  std::vector<uint32_t> noise(size_t(kSide) * kSide);
  uint32_t seed = 12345;
  for (uint32_t& p : noise) p = 0xFF000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
  show(kSide, kSide, std::move(noise));
  ASSERT_FALSE(pictureDir().empty());
  const std::string dir = pictureDir();
  const std::string fifo = dir + "/frame-1.png";
  int end[2];
  ASSERT_EQ(pipe(end), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool picture = false;
    Compositor::main().composite(Compositor::main().nextProgramFrame(picture));
    if (!picture) _exit(4);
    char c;
    if (read(end[0], &c, 1) != 1) _exit(3);
    qmoDeviceExitLoader(0);
  }
  // Opening the reading end waits for the child's picture to open the writing end.
  const int fd = open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(end[1], "x", 1), 1);
  std::string png;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) png.append(buf, size_t(n));
  close(fd);
  close(end[0]);
  close(end[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const std::string copy = dir + "/copy.png";
  std::ofstream(copy, std::ios::binary).write(png.data(), std::streamsize(png.size()));
  const std::shared_ptr<UIImage> image = UIImage::imageWithContentsOfFile(copy);
  ASSERT_NE(image, nullptr) << "a picture of " << png.size() << " bytes does not decode";
  EXPECT_EQ(image->width(), kSide);
  EXPECT_EQ(image->height(), kSide);
  std::filesystem::remove_all(dir);
}

}  // namespace
