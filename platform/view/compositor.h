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
  // where no contents lie). Every layer display pass ends with one. `programFrame` is
  // the number nextProgramFrame gave the show or swap whose pass this is (0: none).
  void composite(uint64_t programFrame = 0);
  // Any thread: the last frame and how many have been composited.
  ScreenFrame frame() const;
  uint64_t frameCount() const;
  // Any thread, as a show or a swap of the running program hands its frame to the UI
  // thread: the frame's number, from 1; its pass is to call composite with it, once.
  // When QUILLON_FRAMES names the number, `picture` is set: the frame's pixels must stay
  // as they are until then (the caller hands over a copy of its own). While
  // kHeldPictures such frames are still on their way or being written it waits for the
  // writer first, so that none is left out and the memory they hold stays bounded.
  uint64_t nextProgramFrame(bool& picture);
  static constexpr uint32_t kHeldPictures = 16;
  // Any thread: how many of the program's frames have been composited.
  uint64_t programFrameCount() const noexcept { return programFrames_.load(std::memory_order_acquire); }
  // The UI thread composites no more (the application ends): nothing waits for it.
  void screenEnding();
  // Before the process ends (any thread but one writing a picture): waits until the
  // program's frames handed over have been composited (unless the screen is ending, or
  // this is the UI thread) and their pictures written and closed; none is written after.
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
  // Under pictureMutex_: the program's frames numbered so far, the pictures on their
  // way or being written, and the queue of the writer.
  std::mutex pictureMutex_;
  std::condition_variable pictureDone_;
  uint64_t programFramesNumbered_ = 0;
  uint64_t programFramesComposited_ = 0;
  uint32_t heldPictures_ = 0;
  uint32_t writing_ = 0;
  bool screenEnding_ = false;
  bool finished_ = false;
  std::deque<Picture> pictures_;
  std::thread writer_;
};

}  // namespace quillon::platform
