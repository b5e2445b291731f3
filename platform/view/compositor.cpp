// The compositor: the views of the key window drawn into the screen frame, and frames written as PNG.
#include "platform/view/compositor.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "platform/runloop/runloop.h"
#include "platform/sandbox/sandbox.h"
#include "platform/view/view.h"

namespace quillon::platform {
namespace {

int64_t toPixels(double points, double scale) noexcept {
  const double v = std::floor(points * scale);
  if (!(v > -1e9)) return -1000000000;
  return v > 1e9 ? 1000000000 : int64_t(v);
}

// Draws an image scaled (nearest) into a rectangle of the frame, clipped to it.
void drawImage(ScreenFrame& f, const CGImage& image, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (image.pixels == nullptr || image.width == 0 || image.height == 0 || x1 <= x0 || y1 <= y0) return;
  if (uint64_t(image.pitch) < uint64_t(image.width) * 4) return;
  const int64_t w = x1 - x0, h = y1 - y0;
  const auto* base = static_cast<const uint8_t*>(image.pixels);
  for (int64_t y = std::max<int64_t>(y0, 0); y < std::min<int64_t>(y1, f.height); ++y) {
    const uint64_t sy = uint64_t(y - y0) * image.height / uint64_t(h);
    const auto* row = base + sy * image.pitch;
    uint32_t* out = f.pixels.data() + uint64_t(y) * f.width;
    for (int64_t x = std::max<int64_t>(x0, 0); x < std::min<int64_t>(x1, f.width); ++x) {
      const uint64_t sx = uint64_t(x - x0) * image.width / uint64_t(w);
      uint32_t v;
      std::memcpy(&v, row + sx * 4, 4);
      out[x] = v | 0xFF000000u;
    }
  }
}

void drawTree(ScreenFrame& f, const UIView& view, double scale, Point windowOrigin) {
  if (view.isHidden()) return;
  if (const CGImageRef& image = view.layer()->contents()) {
    std::unique_lock<std::mutex> reading;
    if (image->guard) reading = std::unique_lock<std::mutex>(*image->guard);
    const Rect r = view.convertRectToView(view.bounds(), nullptr);
    const double x = r.origin.x + windowOrigin.x, y = r.origin.y + windowOrigin.y;
    drawImage(f, *image, toPixels(x, scale), toPixels(y, scale), toPixels(x + r.size.width, scale),
              toPixels(y + r.size.height, scale));
  }
  for (const auto& sub : view.subviews()) drawTree(f, *sub, scale, windowOrigin);
}

// The frames to write as pictures: QUILLON_FRAMES lists composited frames by number
// (from 1, comma-separated), written as frame-<n>.png into QUILLON_FRAME_DIR (else the
// working directory the process was started in), which is made when missing. Read
// once, at the first frame.
struct FrameDump {
  std::set<uint64_t> frames;
  std::string dir;
};

const FrameDump& frameDump() {
  static const FrameDump dump = [] {
    FrameDump d;
    d.dir = environmentPath("QUILLON_FRAME_DIR", ".");
    const char* list = std::getenv("QUILLON_FRAMES");
    while (list != nullptr && *list != '\0') {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(list, &end, 10);
      if (end == list) {
        ++list;
        continue;
      }
      if (n > 0) d.frames.insert(n);
      list = end;
    }
    std::error_code ignored;
    if (!d.frames.empty()) std::filesystem::create_directories(d.dir, ignored);
    return d;
  }();
  return dump;
}

// The frame as an 8-bit RGB PNG file, closed when this returns: "" when written, else
// the system's reason (a file that cannot be written whole is removed).
std::string writePNGFile(const ScreenFrame& f, const std::string& path) {
  if (f.width == 0 || f.height == 0) return "the screen has no pixels";
  std::vector<uint8_t> rgb(size_t(f.width) * f.height * 3);
  for (size_t i = 0; i < f.pixels.size(); ++i) {
    rgb[i * 3] = uint8_t(f.pixels[i] >> 16);
    rgb[i * 3 + 1] = uint8_t(f.pixels[i] >> 8);
    rgb[i * 3 + 2] = uint8_t(f.pixels[i]);
  }
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) return std::strerror(errno);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = f.width;
  image.height = f.height;
  image.format = PNG_FORMAT_RGB;
  errno = 0;
  const bool encoded = png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr) != 0;
  int error = errno;
  if (std::fflush(file) != 0 || std::ferror(file) != 0) error = errno != 0 ? errno : EIO;
  else if (encoded) error = 0;
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (encoded && error == 0) return {};
  std::remove(path.c_str());
  if (error != 0) return std::strerror(error);
  return image.message[0] != '\0' ? std::string(image.message) : std::string("the picture cannot be encoded");
}

// The log line of a picture, written or not (with the reason), with its time on the
// run's timeline.
void logPicture(const std::string& why, const std::string& path, uint64_t atMs) {
  const std::string at = " (at " + std::to_string(atMs) + " ms)";
  logWrite((why.empty() ? "compositor: wrote " + logEscaped(path) + at
                        : "compositor: cannot write " + logEscaped(path) + ": " + logEscaped(why) + at)
               .c_str());
}

}  // namespace

Compositor& Compositor::main() noexcept {
  static Compositor c;
  return c;
}

void Compositor::composite(uint64_t programFrame) {
  const UIScreen& screen = UIScreen::mainScreen();
  const double scale = screen.nativeScale() > 0 ? screen.nativeScale() : 1.0;
  const Rect bounds = screen.bounds();
  ScreenFrame f;
  f.width = uint32_t(std::clamp<int64_t>(toPixels(bounds.size.width, scale), 0, 16384));
  f.height = uint32_t(std::clamp<int64_t>(toPixels(bounds.size.height, scale), 0, 16384));
  f.pixels.assign(size_t(f.width) * f.height, 0xFF000000u);
  if (const UIWindow* window = UIWindow::keyWindow()) drawTree(f, *window, scale, window->frame().origin);
  Picture picture;
  {
    std::lock_guard lock(mutex_);
    frame_ = std::move(f);
    ++count_;
    // The frame's time on the run's timeline lines the picture up with the sound of the
    // run and the program's clock.
    if (programFrame != 0 && frameDump().frames.count(programFrame) != 0)
      picture = {frame_, frameDump().dir + "/frame-" + std::to_string(programFrame) + ".png", clockRunMs()};
  }
  if (programFrame == 0) return;
  {
    std::lock_guard lock(pictureMutex_);
    ++programFramesComposited_;
    if (!picture.path.empty()) {
      if (finished_) {
        --heldPictures_;
      } else {
        pictures_.push_back(std::move(picture));
        if (!writer_.joinable()) writer_ = std::thread([this] { writePictures(); });
        picture.path.clear();
      }
    }
    // Counted under the lock, so that finishPictures sees it with the composite.
    programFrames_.fetch_add(1, std::memory_order_acq_rel);
  }
  pictureDone_.notify_all();
  if (!picture.path.empty()) logPicture("the run has ended", picture.path, picture.atMs);
}

uint64_t Compositor::nextProgramFrame(bool& picture) {
  const std::set<uint64_t>& named = frameDump().frames;
  std::unique_lock lock(pictureMutex_);
  uint64_t number = 0;
  for (;;) {
    number = programFramesNumbered_ + 1;
    picture = named.count(number) != 0;
    if (!picture || heldPictures_ < kHeldPictures || finished_ || screenEnding_) break;
    pictureDone_.wait(lock);
  }
  if (picture) ++heldPictures_;
  programFramesNumbered_ = number;
  return number;
}

void Compositor::screenEnding() {
  {
    std::lock_guard lock(pictureMutex_);
    screenEnding_ = true;
  }
  pictureDone_.notify_all();
}

// The writer thread: the queued pictures in order, until the pictures are finished. It
// runs at the run's own priority: the end of the run waits for it.
void Compositor::writePictures() {
  std::unique_lock lock(pictureMutex_);
  for (;;) {
    pictureDone_.wait(lock, [this] { return !pictures_.empty() || finished_; });
    if (pictures_.empty()) return;
    Picture p = std::move(pictures_.front());
    pictures_.pop_front();
    ++writing_;
    lock.unlock();
    logPicture(writePNGFile(p.frame, p.path), p.path, p.atMs);
    p = Picture();
    lock.lock();
    --writing_;
    --heldPictures_;
    pictureDone_.notify_all();
  }
}

ScreenFrame Compositor::frame() const {
  std::lock_guard lock(mutex_);
  return frame_;
}

uint64_t Compositor::frameCount() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void Compositor::finishPictures() {
  std::thread writer;
  {
    std::unique_lock lock(pictureMutex_);
    // The frames handed over reach the screen first, and with them their pictures; on
    // the UI thread itself, none can come.
    const bool onUI = RunLoop::main().isUIThread();
    pictureDone_.wait(lock, [this, onUI] {
      return onUI || programFramesComposited_ >= programFramesNumbered_ || screenEnding_;
    });
    finished_ = true;
    pictureDone_.notify_all();
    pictureDone_.wait(lock, [this] { return pictures_.empty() && writing_ == 0; });
    writer = std::move(writer_);
  }
  if (writer.joinable()) writer.join();
}

Compositor::~Compositor() { finishPictures(); }

}  // namespace quillon::platform
