// The capture session and its camera queue: one thread per running session that builds
// each frame and hands it to the delegate, paced by the clock or stepped by a test.
#include <pthread.h>

#include <cerrno>
#include <cstring>

#include "platform/capture/capture.h"
#include "platform/capture/capture_settings.h"
#include "platform/clock/clock.h"

namespace quillon::platform {
namespace {

// Runs one camera queue thread at a time, for the session registered as running. Starting
// registers the session and creates the thread, whose loop waits for a step or for the interval,
// builds a frame, calls the delegate and then counts the delivery. One mutex and one condition
// variable serve both the queue and the stepping tests, so changes are broadcast and each waiter
// re-checks its own condition. The delegate pointer is read without the lock, so it has to be set
// before the start.
constexpr uint64_t kFrameIntervalMs = 50;  // at most 20 frames a second

// What the camera queues and the stepping tests share, under its mutex.
struct Queues {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed;
  AVCaptureSession* running = nullptr;  // the session whose queue runs, one at a time
  uint64_t stepsPending = 0;
  uint64_t delivered = 0;
  bool stepped = false;
  // The condition must run on the monotonic clock, because timedWaitStep hands it absolute
  // monotonic times.
  Queues() { condInit(&changed); }
};

Queues& Q() noexcept {
  static Queues q;
  return q;
}

class Lock {
 public:
  Lock() noexcept { pthread_mutex_lock(&Q().mutex); }
  ~Lock() { pthread_mutex_unlock(&Q().mutex); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

void* queueEntry(void* session) noexcept;

}  // namespace

AVCaptureSession::~AVCaptureSession() { stopRunning(); }

bool AVCaptureSession::addInput(AVCaptureDevice* device) noexcept {
  if (device == nullptr) return false;
  input_ = device;
  return true;
}

void AVCaptureSession::setSampleBufferDelegate(AVCaptureVideoDataOutputSampleBufferDelegate* delegate,
                                               const std::string&) {
  delegate_ = delegate;
}

bool AVCaptureSession::startRunning() {
  if (running_.load() || input_ == nullptr) return running_.load();
  // The exchange uses the injected failure up, so it spoils one start only. A start that returned
  // above leaves it pending.
  if (captureSettings().failNextStart.exchange(false)) return false;
  {
    Lock lock;
    if (Q().running != nullptr) return false;  // one camera at a time
    Q().running = this;
    Q().stepsPending = 0;
    // Set before the thread exists, since the queue's loop ends as soon as it reads false.
    running_.store(true);
  }
  if (pthread_create(&queue_, nullptr, queueEntry, this) != 0) {
    Lock lock;
    Q().running = nullptr;
    running_.store(false);
    return false;
  }
  if (delegate_ != nullptr) delegate_->onVideoStart();
  return true;
}

void AVCaptureSession::stopRunning() {
  {
    Lock lock;
    // Checking and clearing under the lock lets one caller through, so the thread is joined or
    // detached once and onVideoStop is sent once per run. A session that never started stops
    // silently.
    if (!running_.load()) return;
    running_.store(false);
    pthread_cond_broadcast(&Q().changed);
  }
  // A delegate may stop the session from the camera queue itself, and a thread cannot join itself.
  // It is detached instead and leaves its loop after the delegate returns.
  if (pthread_equal(pthread_self(), queue_))
    pthread_detach(queue_);
  else
    pthread_join(queue_, nullptr);
  {
    // The lock was released for the join because the queue needs it to see the stop. Clearing the
    // registration and broadcasting also frees a test still waiting in captureStepFrames.
    Lock lock;
    if (Q().running == this) Q().running = nullptr;
    Q().stepsPending = 0;
    pthread_cond_broadcast(&Q().changed);
  }
  if (delegate_ != nullptr) delegate_->onVideoStop();
}

void AVCaptureSession::queueBody() noexcept {
  uint64_t frame = 0;
  CVPixelBuffer buffer;
  for (;;) {
    {
      Lock lock;
      // Taken once per frame, so an unrelated wake-up does not lengthen the wait. The interval
      // starts after the previous delivery: a delegate that takes 30 ms gets frames about 80 ms
      // apart.
      uint64_t deadline = clockDeadlineAfter(kFrameIntervalMs);
      for (;;) {
        if (!running_.load()) return;
        if (Q().stepped) {
          if (Q().stepsPending > 0) {
            --Q().stepsPending;
            break;
          }
          timedWaitStep(&Q().changed, &Q().mutex, kWaitForever);
          // Renewed after each stepped wait, so that a switch back to clock pacing waits a full
          // interval instead of meeting a stale deadline.
          deadline = clockDeadlineAfter(kFrameIntervalMs);
        } else if (timedWaitStep(&Q().changed, &Q().mutex, deadline) == ETIMEDOUT) {
          break;
        }
      }
    }
    const uint64_t size = captureSettings().size.load();
    const uint32_t width = uint32_t(size >> 32), height = uint32_t(size);
    const uint32_t padding = captureSettings().padding.load();
    buffer.width_ = width;
    buffer.height_ = height;
    // With a width of 192 and 8 bytes of padding a row takes 776 bytes, so 144 rows need 111744.
    buffer.bytesPerRow_ = width * 4 + padding;
    try {
      buffer.bytes_.resize(size_t(buffer.bytesPerRow_) * height);
    } catch (...) {
      continue;
    }
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = buffer.bytes_.data() + size_t(y) * buffer.bytesPerRow_;
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t p = captureTestPixel(frame, x, y);
        // Copied bytewise because padding can be any number of bytes, which may leave a row
        // unaligned for 32-bit writes.
        std::memcpy(row + size_t(x) * 4, &p, 4);
      }
      std::memset(row + size_t(width) * 4, 0xEE, padding);
    }
    ++frame;
    buffer.locked_ = false;
    // Called without the mutex, so the delegate can stop the session or change settings without
    // deadlock.
    if (delegate_ != nullptr) delegate_->captureOutputDidOutputSampleBuffer(buffer);
    Lock lock;
    ++Q().delivered;
    pthread_cond_broadcast(&Q().changed);
  }
}

namespace {
void* queueEntry(void* session) noexcept {
  static_cast<AVCaptureSession*>(session)->queueBody();
  return nullptr;
}
}  // namespace

void captureSetSteppedFrames(bool stepped) noexcept {
  Lock lock;
  Q().stepped = stepped;
  pthread_cond_broadcast(&Q().changed);
}

bool captureStepFrames(uint32_t count) noexcept {
  Lock lock;
  if (Q().running == nullptr) return false;
  const AVCaptureSession* session = Q().running;
  // The delivered count is never reset, so the goal is relative to it: with 7 delivered and a
  // count of 3 the wait ends at 10.
  const uint64_t target = Q().delivered + count;
  Q().stepsPending += count;
  pthread_cond_broadcast(&Q().changed);
  while (Q().delivered < target && Q().running == session) timedWaitStep(&Q().changed, &Q().mutex, kWaitForever);
  // The wait also ends when the session stops, so the count decides whether all the frames
  // arrived.
  return Q().delivered >= target;
}

uint64_t captureFramesDelivered() noexcept {
  Lock lock;
  return Q().delivered;
}

std::string captureRunningPreset() {
  Lock lock;
  return Q().running != nullptr ? Q().running->sessionPreset : std::string();
}

}  // namespace quillon::platform
