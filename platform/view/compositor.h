// The screen of the platform stand-in: one 32-bit frame the size of the screen in
// pixels, composited from the layer contents of the key window's visible views.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace quillon::platform {

// Words 0xFFRRGGBB, rows top down, no padding.
struct ScreenFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(uint32_t x, uint32_t y) const noexcept { return pixels[size_t(y) * width + x]; }
};

class Compositor {
 public:
  static Compositor& main() noexcept;

  // UI thread: rebuilds the frame (the screen's bounds times its native scale; black
  // where no contents lie). Every layer display pass ends with one.
  void composite();
  // Any thread: the last frame and how many have been composited.
  ScreenFrame frame() const;
  uint64_t frameCount() const;
  // Any thread: the running program has shown a frame (a surface show or a GL present
  // that reached the screen), as the runtime's display halves report it; how many so far.
  void noteProgramFrame() noexcept { programFrames_.fetch_add(1, std::memory_order_acq_rel); }
  uint64_t programFrameCount() const noexcept { return programFrames_.load(std::memory_order_acquire); }
  // Any thread: the last frame as an 8-bit RGB PNG file, closed before it returns. False
  // when it cannot be written, or once the pictures are finished.
  bool writePNG(const std::string& path) const;
  // Before the process ends (any thread but one writing a picture): waits until the
  // pictures queued and being written are finished and closed; none starts after it.
  void finishPictures();
  ~Compositor();

 private:
  // A composited frame that QUILLON_FRAMES names, with its time on the run's timeline.
  // The pictures are written on a thread of their own, so that writing one holds up
  // neither the UI thread nor the sound it plays.
  struct Picture {
    ScreenFrame frame;
    std::string path;
    uint64_t atMs = 0;
  };
  void queuePicture(Picture picture);
  void writePictures();

  mutable std::mutex mutex_;
  ScreenFrame frame_;
  uint64_t count_ = 0;
  std::atomic<uint64_t> programFrames_{0};
  // The pictures being written, under pictureMutex_.
  mutable std::mutex pictureMutex_;
  mutable std::condition_variable pictureDone_;
  mutable uint32_t writing_ = 0;
  bool finished_ = false;
  std::deque<Picture> pictures_;
  std::thread writer_;
};

}  // namespace quillon::platform
