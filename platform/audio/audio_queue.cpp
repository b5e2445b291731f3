// Output and input queues: buffers played on the UI loop at the pace of the one clock,
// buffers recorded on a thread of the queue's own at the same pace.
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/audio_ends.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform {

class AudioQueue : public std::enable_shared_from_this<AudioQueue> {
 public:
  AudioQueue(bool input, const AudioFormat& format) : input_(input), format_(format) {
    pthread_mutex_init(&mutex_, nullptr);
    condInit(&cond_);
  }
  ~AudioQueue() {
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
  }

  const bool input_;
  const AudioFormat format_;
  AudioQueueOutputCallback output_ = nullptr;
  AudioQueueInputCallback inputCallback_ = nullptr;
  void* user_ = nullptr;
  std::shared_ptr<AudioQueue> self_;  // the creator's reference, dropped by dispose

  pthread_mutex_t mutex_;
  pthread_cond_t cond_;
  // A buffer handed out, owning its samples.
  struct OwnedBuffer : AudioQueueBuffer {
    ~OwnedBuffer() { std::free(audioData); }
  };
  std::vector<std::unique_ptr<OwnedBuffer>> buffers_;
  // A queued buffer, with the time it was queued: an output buffer plays no earlier.
  struct Queued {
    AudioQueueBuffer* buffer;
    uint64_t atMs;
    bool placed = false;  // its place behind the buffers before it is known
    uint64_t lateMs = 0;  // how much later than its turn it plays, once placed
  };
  std::deque<Queued> queued_;
  bool running_ = false;
  bool disposed_ = false;
  bool timerPending_ = false;
  int inCallback_ = 0;
  pthread_t callbackThread_{};
  uint64_t generation_ = 0;
  uint64_t startMs_ = 0;
  uint64_t framesDone_ = 0;
  uint64_t sourceFrame_ = 0;
  float gain_ = 1.0f;
  bool paused_ = false;
  bool stopWhenDrained_ = false;
  AudioQueueIsRunningListener listener_ = nullptr;
  void* listenerUser_ = nullptr;
  std::thread worker_;

  // Tells the listener, outside the mutex.
  void tell(bool running) noexcept {
    pthread_mutex_lock(&mutex_);
    const AudioQueueIsRunningListener listener = listener_;
    void* user = listenerUser_;
    pthread_mutex_unlock(&mutex_);
    if (listener != nullptr) listener(user, this, running);
  }

  uint32_t framesOf(const AudioQueueBuffer* b) const noexcept { return b->audioDataByteSize / format_.bytesPerFrame; }
  uint32_t capacityFrames(const AudioQueueBuffer* b) const noexcept {
    return b->audioDataBytesCapacity / format_.bytesPerFrame;
  }
  uint64_t dueMs(uint32_t frames) const noexcept {
    const double rate = format_.sampleRate > 0 ? format_.sampleRate : 44100.0;
    return startMs_ + uint64_t(std::ceil(double(framesDone_ + frames) * 1000.0 / rate));
  }

  // Waits, with the mutex held, until no callback runs on another thread.
  void waitForCallbacks() noexcept {
    while (inCallback_ > 0 && !pthread_equal(callbackThread_, pthread_self()))
      timedWaitStep(&cond_, &mutex_, kWaitForever);
  }

  // ---- output ----
  // Places the output buffers queued since the last call behind those before them, while
  // the queue runs. A buffer queued after its turn had come is late: the output ran dry,
  // as a device's does, and plays it from when it came, so what the buffer holds is never
  // heard before it was made; the buffers after it follow it. A late buffer is said as it
  // comes, with the time it is heard from, so that a run's reader finds the line where the
  // late sound begins and knows why it came later than the output's latency: the machine
  // held the UI thread up.
  void placeQueued() noexcept {
    if (input_ || !running_) return;
    const double rate = format_.sampleRate > 0 ? format_.sampleRate : 44100.0;
    double turn = double(startMs_) + double(framesDone_) * 1000.0 / rate;
    for (Queued& q : queued_) {
      if (!q.placed) {
        q.placed = true;
        if (double(q.atMs) > turn) {
          q.lateMs = uint64_t(std::ceil(double(q.atMs) - turn));
          const uint64_t runStart = clockRunStart();
          logWrite(("audio: the output ran dry: a buffer came " + std::to_string(q.lateMs) +
                    " ms after its turn (at " + std::to_string(q.atMs > runStart ? q.atMs - runStart : 0) + " ms)")
                       .c_str());
        }
      }
      turn += double(q.lateMs) + double(framesOf(q.buffer)) * 1000.0 / rate;
    }
  }

  // The queue stops: what the output has heard by now stays heard. A buffer whose time
  // has passed while the UI loop was held up reaches the output end as it would have on
  // a device, whose output plays on while the loop is busy. When even the buffers queued
  // ended before now, the output ran dry and has been silent since: that is said, as a
  // late buffer is, so a run's reader knows the silence is the machine's and not the
  // program's.
  void playDueAtStop() noexcept {
    if (input_ || !running_) return;
    placeQueued();
    const uint64_t now = clockNowMs();
    while (!queued_.empty()) {
      startMs_ += queued_.front().lateMs;
      queued_.front().lateMs = 0;
      AudioQueueBuffer* b = queued_.front().buffer;
      if (dueMs(framesOf(b)) > now) return;
      queued_.pop_front();
      audioOutputPlay(static_cast<const int16_t*>(b->audioData), framesOf(b), format_.channels,
                      uint32_t(format_.sampleRate), gain_, startMs_, framesDone_);
      framesDone_ += framesOf(b);
    }
    const uint64_t end = dueMs(0);
    if (stopWhenDrained_ || end >= now) return;
    const uint64_t runStart = clockRunStart();
    logWrite(("audio: the output ran dry: no buffer came in the " + std::to_string(now - end) +
              " ms before it stopped (at " + std::to_string(end > runStart ? end - runStart : 0) + " ms)")
                 .c_str());
  }

  // The queue's timeline starts again: what it holds is placed anew.
  void unplaceQueued() noexcept {
    for (Queued& q : queued_) {
      q.placed = false;
      q.lateMs = 0;
    }
  }

  void scheduleOutput() noexcept {
    if (input_ || !running_ || disposed_ || timerPending_ || queued_.empty()) return;
    placeQueued();
    startMs_ += queued_.front().lateMs;
    queued_.front().lateMs = 0;
    const uint64_t due = dueMs(framesOf(queued_.front().buffer));
    const uint64_t now = clockNowMs();
    timerPending_ = true;
    std::shared_ptr<AudioQueue> me = shared_from_this();
    const uint64_t generation = generation_;
    RunLoop::main().postAfter(due > now ? due - now : 0, [me, generation] { me->playOne(generation); });
  }

  void playOne(uint64_t generation) noexcept {
    pthread_mutex_lock(&mutex_);
    if (generation == generation_) timerPending_ = false;
    if (generation != generation_ || !running_ || disposed_ || queued_.empty()) {
      pthread_mutex_unlock(&mutex_);
      return;
    }
    AudioQueueBuffer* b = queued_.front().buffer;
    queued_.pop_front();
    audioOutputPlay(static_cast<const int16_t*>(b->audioData), framesOf(b), format_.channels,
                    uint32_t(format_.sampleRate), gain_, startMs_, framesDone_);
    framesDone_ += framesOf(b);
    ++inCallback_;
    callbackThread_ = pthread_self();
    pthread_mutex_unlock(&mutex_);
    output_(user_, this, b);
    pthread_mutex_lock(&mutex_);
    --inCallback_;
    pthread_cond_broadcast(&cond_);
    const bool drained = stopWhenDrained_ && running_ && queued_.empty();
    if (drained) {
      stopWhenDrained_ = false;
      stopLocked();
    }
    scheduleOutput();
    pthread_mutex_unlock(&mutex_);
    if (drained) tell(false);
  }

  // ---- input ----
  void record() noexcept {
    pthread_mutex_lock(&mutex_);
    while (running_ && !disposed_) {
      if (queued_.empty()) {
        timedWaitStep(&cond_, &mutex_, kWaitForever);
        continue;
      }
      AudioQueueBuffer* b = queued_.front().buffer;
      const uint32_t frames = capacityFrames(b);
      const uint64_t due = dueMs(frames);
      if (clockNowMs() < due) {
        timedWaitStep(&cond_, &mutex_, due);
        continue;
      }
      queued_.pop_front();
      framesDone_ += frames;
      audioInputFill(static_cast<int16_t*>(b->audioData), frames, format_.channels, uint32_t(format_.sampleRate),
                     sourceFrame_);
      sourceFrame_ += frames;
      b->audioDataByteSize = frames * format_.bytesPerFrame;
      ++inCallback_;
      callbackThread_ = pthread_self();
      pthread_mutex_unlock(&mutex_);
      inputCallback_(user_, this, b, frames);
      pthread_mutex_lock(&mutex_);
      --inCallback_;
      pthread_cond_broadcast(&cond_);
    }
    pthread_mutex_unlock(&mutex_);
  }

  void stopLocked() noexcept {
    running_ = false;
    framesDone_ = 0;
    paused_ = false;
    stopWhenDrained_ = false;
    ++generation_;
    timerPending_ = false;
    queued_.clear();
    pthread_cond_broadcast(&cond_);
    waitForCallbacks();
  }

  // Joins the recording thread, or lets it end by itself when it is the caller.
  void releaseWorker() noexcept {
    if (!worker_.joinable()) return;
    if (worker_.get_id() == std::this_thread::get_id()) {
      worker_.detach();
    } else {
      worker_.join();
    }
  }
};

namespace {

std::atomic<int> gFailOutputs{0};
std::atomic<int> gFailInputs{0};
std::atomic<int> gOutputQueues{0};
std::atomic<int> gFailStarts{0};
std::atomic<int> gFailBuffers{0};

bool takeFailure(std::atomic<int>& count) noexcept {
  int n = count.load();
  while (n > 0)
    if (count.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

bool pcm16(const AudioFormat& f) noexcept {
  return f.bitsPerChannel == 16 && (f.channels == 1 || f.channels == 2) && f.bytesPerFrame == 2 * f.channels &&
         f.sampleRate > 0;
}

AudioQueue* make(bool input, const AudioFormat& format, void* user) noexcept {
  if (!pcm16(format) || takeFailure(input ? gFailInputs : gFailOutputs)) return nullptr;
  auto q = std::make_shared<AudioQueue>(input, format);
  q->self_ = q;
  q->user_ = user;
  if (!input) gOutputQueues.fetch_add(1);
  return q.get();
}

}  // namespace

AudioQueue* audioQueueNewOutput(const AudioFormat& format, AudioQueueOutputCallback callback, void* user) noexcept {
  if (callback == nullptr) return nullptr;
  AudioQueue* q = make(false, format, user);
  if (q != nullptr) q->output_ = callback;
  return q;
}

AudioQueue* audioQueueNewInput(const AudioFormat& format, AudioQueueInputCallback callback, void* user) noexcept {
  if (callback == nullptr) return nullptr;
  AudioQueue* q = make(true, format, user);
  if (q != nullptr) q->inputCallback_ = callback;
  return q;
}

int audioQueueAllocateBuffer(AudioQueue* q, uint32_t bytes, AudioQueueBuffer** buffer) noexcept {
  if (q == nullptr || buffer == nullptr || bytes == 0) return EINVAL;
  if (takeFailure(gFailBuffers)) return ENOMEM;
  std::unique_ptr<AudioQueue::OwnedBuffer> b(new (std::nothrow) AudioQueue::OwnedBuffer);
  // Zeroed, in whole samples; the pages of a large buffer are only had when written.
  if (b != nullptr) b->audioData = std::calloc((size_t(bytes) + 1) / 2, sizeof(int16_t));
  if (b == nullptr || b->audioData == nullptr) return ENOMEM;
  b->audioDataBytesCapacity = bytes;
  int result = 0;
  pthread_mutex_lock(&q->mutex_);
  try {
    q->buffers_.push_back(std::move(b));
    *buffer = q->buffers_.back().get();
  } catch (...) {
    result = ENOMEM;
  }
  pthread_mutex_unlock(&q->mutex_);
  return result;
}

int audioQueueEnqueueBuffer(AudioQueue* q, AudioQueueBuffer* buffer) noexcept {
  if (q == nullptr || buffer == nullptr) return EINVAL;
  pthread_mutex_lock(&q->mutex_);
  int result = 0;
  if (q->disposed_ || buffer->audioDataByteSize > buffer->audioDataBytesCapacity) {
    result = EINVAL;
  } else {
    q->queued_.push_back({buffer, clockNowMs()});
    q->placeQueued();
    q->scheduleOutput();
    pthread_cond_broadcast(&q->cond_);
  }
  pthread_mutex_unlock(&q->mutex_);
  return result;
}

int audioQueuePrime(AudioQueue* q) noexcept { return q == nullptr ? EINVAL : 0; }

int audioQueueStart(AudioQueue* q) noexcept {
  if (q == nullptr) return EINVAL;
  if (!q->input_ && takeFailure(gFailStarts)) return EIO;
  pthread_mutex_lock(&q->mutex_);
  if (q->disposed_ || q->running_) {
    pthread_mutex_unlock(&q->mutex_);
    return q->disposed_ ? EINVAL : 0;
  }
  q->running_ = true;
  ++q->generation_;
  q->unplaceQueued();
  if (q->paused_) {
    // Goes on from the frames already played.
    const double rate = q->format_.sampleRate > 0 ? q->format_.sampleRate : 44100.0;
    const uint64_t playedMs = uint64_t(double(q->framesDone_) * 1000.0 / rate);
    const uint64_t now = clockNowMs();
    q->startMs_ = now > playedMs ? now - playedMs : 0;
    q->paused_ = false;
  } else {
    q->startMs_ = clockNowMs();
    q->framesDone_ = 0;
  }
  bool drained = false;
  if (q->input_) {
    q->releaseWorker();
    std::shared_ptr<AudioQueue> me = q->shared_from_this();
    q->worker_ = std::thread([me] { me->record(); });
  } else if (q->stopWhenDrained_ && q->queued_.empty()) {
    drained = true;
  } else {
    audioOutputStarted(q->format_.channels, uint32_t(q->format_.sampleRate), q->startMs_);
    q->scheduleOutput();
  }
  pthread_mutex_unlock(&q->mutex_);
  q->tell(true);
  if (drained) {
    pthread_mutex_lock(&q->mutex_);
    q->stopLocked();
    pthread_mutex_unlock(&q->mutex_);
    q->tell(false);
  }
  return 0;
}

int audioQueueStop(AudioQueue* q, bool /*immediate*/) noexcept {
  if (q == nullptr) return EINVAL;
  pthread_mutex_lock(&q->mutex_);
  const bool wasRunning = q->running_ || q->paused_;
  q->playDueAtStop();
  q->stopLocked();
  pthread_mutex_unlock(&q->mutex_);
  q->releaseWorker();
  if (wasRunning) q->tell(false);
  return 0;
}

int audioQueuePause(AudioQueue* q) noexcept {
  if (q == nullptr) return EINVAL;
  pthread_mutex_lock(&q->mutex_);
  if (q->running_ && !q->input_) {
    q->running_ = false;
    q->paused_ = true;
    ++q->generation_;
    q->timerPending_ = false;
    q->waitForCallbacks();
  }
  pthread_mutex_unlock(&q->mutex_);
  return 0;
}

int audioQueueCurrentTime(AudioQueue* q, double* sampleTime) noexcept {
  if (q == nullptr || sampleTime == nullptr) return EINVAL;
  pthread_mutex_lock(&q->mutex_);
  *sampleTime = double(q->framesDone_);
  pthread_mutex_unlock(&q->mutex_);
  return 0;
}

int audioQueueStopWhenDrained(AudioQueue* q) noexcept {
  if (q == nullptr) return EINVAL;
  pthread_mutex_lock(&q->mutex_);
  // A queue not started yet stops once it has played what it holds.
  q->stopWhenDrained_ = true;
  const bool stopNow = q->running_ && q->queued_.empty() && q->inCallback_ == 0;
  if (stopNow) q->stopLocked();
  pthread_mutex_unlock(&q->mutex_);
  if (stopNow) q->tell(false);
  return 0;
}

int audioQueueSetIsRunningListener(AudioQueue* q, AudioQueueIsRunningListener listener, void* user) noexcept {
  if (q == nullptr) return EINVAL;
  pthread_mutex_lock(&q->mutex_);
  q->listener_ = listener;
  q->listenerUser_ = user;
  pthread_mutex_unlock(&q->mutex_);
  return 0;
}

int audioQueueDispose(AudioQueue* q, bool immediate) noexcept {
  if (q == nullptr) return EINVAL;
  audioQueueStop(q, immediate);
  pthread_mutex_lock(&q->mutex_);
  q->listener_ = nullptr;
  q->disposed_ = true;
  std::shared_ptr<AudioQueue> self = std::move(q->self_);
  pthread_mutex_unlock(&q->mutex_);
  if (!q->input_) gOutputQueues.fetch_sub(1);
  return 0;  // `self` lets go here, or when the last pending timer has run
}

int audioQueueSetVolume(AudioQueue* q, float gain) noexcept {
  if (q == nullptr) return EINVAL;
  pthread_mutex_lock(&q->mutex_);
  q->gain_ = gain;
  pthread_mutex_unlock(&q->mutex_);
  return 0;
}

float audioQueueVolume(const AudioQueue* q) noexcept {
  if (q == nullptr) return 0;
  auto* m = const_cast<pthread_mutex_t*>(&q->mutex_);
  pthread_mutex_lock(m);
  const float g = q->gain_;
  pthread_mutex_unlock(m);
  return g;
}

void audioFailNextQueues(int outputs, int inputs) noexcept {
  gFailOutputs.store(outputs);
  gFailInputs.store(inputs);
}

void audioFailNextStarts(int count) noexcept { gFailStarts.store(count); }

void audioFailNextBuffers(int count) noexcept { gFailBuffers.store(count); }

int audioOutputQueueCount() noexcept { return gOutputQueues.load(); }

}  // namespace quillon::platform
