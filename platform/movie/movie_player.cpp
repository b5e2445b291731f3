// The movie player: its timeline on the one clock, its notifications posted on the UI
// loop, and the pictures drawn into its view.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/movie/movie.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform {

namespace {

// Runs each player's timeline on the process clock and draws the pictures that fall due.
// prepareToPlay opens a source with the backend chosen here; play and a seek while playing then
// arm a delayed tick, and each tick draws, then arms the next or ends the movie. The position is a
// stored value while not playing and is computed from the clock while playing. Raising generation_
// retires a tick already posted, and callbacks on the loop share the alive_ flag so that they can
// outlive their player.
struct Choice {
  std::mutex mutex;
  bool scripted = false;
  uint64_t durationMs = 0;
  bool loads = true;
};

// Built on first use, so it is ready even for a caller that runs during static initialization.
Choice& choice() noexcept {
  static Choice c;
  return c;
}

std::atomic<uint64_t> gPictures{0};
// In order of construction, so the newest player is at the back.
std::vector<MoviePlayer*> gLive;  // UI thread

}  // namespace

void movieUseFFmpeg() noexcept {
  std::lock_guard lock(choice().mutex);
  choice().scripted = false;
}

void movieUseScripted(uint64_t durationMs, bool loads) noexcept {
  std::lock_guard lock(choice().mutex);
  choice().scripted = true;
  choice().durationMs = durationMs;
  choice().loads = loads;
}

uint64_t moviePicturesShown() noexcept { return gPictures.load(); }

void MovieView::touchesEnded(const std::vector<UITouch>&) {
  if (onTap != nullptr) onTap(tapUser);
}

MoviePlayer::MoviePlayer(std::string path)
    : path_(std::move(path)), view_(std::make_shared<MovieView>()), alive_(std::make_shared<bool>(true)) {
  view_->setBackgroundColor(0xFF000000u);
  gLive.push_back(this);
}

// Callbacks still waiting on the loop hold a copy of the flag and test it before they touch the
// player.
MoviePlayer::~MoviePlayer() {
  *alive_ = false;
  gLive.erase(std::remove(gLive.begin(), gLive.end(), this), gLive.end());
}

MovieView* movieNewestView() noexcept { return gLive.empty() ? nullptr : gLive.back()->view().get(); }

bool movieTapNewest() {
  MovieView* view = movieNewestView();
  if (view == nullptr) return false;
  view->touchesEnded({});
  return true;
}

void MoviePlayer::prepareToPlay() {
  // The file is opened once, even if that failed; a later call only posts the load-state
  // notification again.
  if (!prepared_) {
    prepared_ = true;
    bool scripted = false, loads = true;
    uint64_t duration = 0;
    {
      // Copied out so that the lock is not held while a file is opened.
      std::lock_guard lock(choice().mutex);
      scripted = choice().scripted;
      loads = choice().loads;
      duration = choice().durationMs;
    }
    if (scripted) {
      if (loads) source_ = movieOpenScripted(duration);
    } else {
      source_ = movieOpenFFmpeg(path_);
    }
    loadState_ = source_ != nullptr ? MovieLoadState::Playable : MovieLoadState::Unknown;
  }
  std::shared_ptr<bool> alive = alive_;
  RunLoop::main().post([this, alive] {
    if (*alive && observer_.loadStateDidChange != nullptr) observer_.loadStateDidChange(observer_.user);
  });
}

uint64_t MoviePlayer::positionMs() const noexcept {
  if (state_ != MoviePlaybackState::Playing) return positionMs_;
  const uint64_t now = clockNowMs();
  // Stored 2000, playing since 10000 and now 12500 gives 4500, cut to the duration below. A clock
  // that reads earlier than the start adds nothing instead of wrapping round.
  const uint64_t at = positionMs_ + (now > playingSinceMs_ ? now - playingSinceMs_ : 0);
  const uint64_t end = source_ != nullptr ? source_->durationMs() : 0;
  return at < end ? at : end;
}

double MoviePlayer::currentPlaybackTime() const noexcept { return double(positionMs()) / 1000.0; }

double MoviePlayer::duration() const noexcept {
  return source_ != nullptr ? double(source_->durationMs()) / 1000.0 : 0.0;
}

void MoviePlayer::setCurrentPlaybackTime(double seconds) noexcept {
  // Written as a negation so that NaN is turned away along with negative times.
  if (source_ == nullptr || !(seconds >= 0)) return;
  const uint64_t ms = uint64_t(std::llround(seconds * 1000.0));
  positionMs_ = std::min(ms, source_->durationMs());
  // The new position counts from now; otherwise the time played before the seek would be added to
  // it.
  playingSinceMs_ = clockNowMs();
  // The pending tick was timed for the old position; schedule retires it.
  if (state_ == MoviePlaybackState::Playing) schedule();
}

void MoviePlayer::setState(MoviePlaybackState state) {
  if (state_ == state) return;
  state_ = state;
  std::shared_ptr<bool> alive = alive_;
  // The observer gets no state with the call, so what it reads is the state when the callback
  // runs.
  RunLoop::main().post([this, alive] {
    if (*alive && observer_.playbackStateDidChange != nullptr) observer_.playbackStateDidChange(observer_.user);
  });
}

void MoviePlayer::play() {
  if (source_ == nullptr || state_ == MoviePlaybackState::Playing) return;
  // Set before the state changes, because positionMs counts from it as soon as the state is
  // Playing.
  playingSinceMs_ = clockNowMs();
  setState(MoviePlaybackState::Playing);
  showFrame();
  schedule();
}

void MoviePlayer::pause() {
  if (state_ != MoviePlaybackState::Playing) return;
  // Must be read while the state is still Playing, since afterwards positionMs returns the stored
  // value.
  positionMs_ = positionMs();
  ++generation_;
  setState(MoviePlaybackState::Paused);
}

void MoviePlayer::stop() {
  if (state_ == MoviePlaybackState::Stopped) return;
  ++generation_;
  positionMs_ = 0;
  setState(MoviePlaybackState::Stopped);
}

// The next step of the timeline: the next picture, or the end.
void MoviePlayer::schedule() {
  // Taking a new number leaves at most one live tick per player.
  const uint64_t generation = ++generation_;
  const uint64_t at = positionMs();
  const uint64_t end = source_->durationMs();
  const uint64_t interval = source_->frameIntervalMs();
  uint64_t wait = end > at ? end - at : 0;
  // With 40 ms between pictures and 25 ms left the wait is 25, so the end is not overshot. An
  // interval of 0 gives one wait for the whole remainder.
  if (interval != 0 && interval < wait) wait = interval;
  std::shared_ptr<bool> alive = alive_;
  RunLoop::main().postAfter(wait, [this, alive, generation] {
    if (*alive) onTick(generation);
  });
}

void MoviePlayer::onTick(uint64_t generation) {
  // Drops a tick overtaken by a pause, a stop, a seek or a newer schedule.
  if (generation != generation_ || state_ != MoviePlaybackState::Playing || source_ == nullptr) return;
  showFrame();
  if (positionMs() < source_->durationMs()) {
    schedule();
    return;
  }
  // The end: stopped at the end, then the finish notification.
  positionMs_ = source_->durationMs();
  ++generation_;
  // Posted before the finish notification, so the observer hears of the stop first.
  setState(MoviePlaybackState::Stopped);
  std::shared_ptr<bool> alive = alive_;
  RunLoop::main().post([this, alive] {
    if (*alive && observer_.playbackDidFinish != nullptr)
      observer_.playbackDidFinish(observer_.user, MovieFinishReason::PlaybackEnded);
  });
}

void MoviePlayer::showFrame() {
  if (source_ == nullptr || source_->frameIntervalMs() == 0) return;
  const Rect frame = view_->frame();
  const double scale = UIScreen::mainScreen().nativeScale();
  // From points to pixels: 320 wide at scale 2 gives 640. Negative sizes become 0 first, as
  // converting them to unsigned is undefined.
  const uint32_t width = uint32_t(std::max(0.0, frame.size.width * scale));
  const uint32_t height = uint32_t(std::max(0.0, frame.size.height * scale));
  if (width == 0 || height == 0) return;
  // A new buffer for each picture, so one already handed to the layer is not drawn over.
  auto pixels = std::make_shared<std::vector<uint32_t>>(size_t(width) * height);
  if (!source_->render(positionMs(), width, height, pixels->data())) return;
  auto image = std::make_shared<CGImage>();
  image->width = width;
  image->height = height;
  image->pitch = width * 4;
  image->pixels = pixels->data();
  // Keeps the buffer alive as long as the image, whose pixels field is a bare pointer into it.
  image->storage = pixels;
  view_->layer()->setContents(image);
  view_->layer()->setNeedsDisplay();
  gPictures.fetch_add(1);
}

}  // namespace quillon::platform
