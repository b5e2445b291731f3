// The movie player of the platform stand-in: a player of one file with a view of its
// own, driven on the UI loop, that posts its load-state, playback-state and finish
// notifications there. Playback time follows the one clock. Two backends: FFmpeg
// (the movie's frames decoded, scaled to 32 bits and drawn aspect-fit into the view,
// so they reach the compositor) and a scripted one whose duration and outcome tests set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/view/view.h"

namespace quillon::platform {

enum class MovieLoadState : int32_t { Unknown = 0, Playable = 1, PlaythroughOK = 2 };
enum class MoviePlaybackState : int32_t { Stopped = 0, Playing = 1, Paused = 2, Interrupted = 3 };
enum class MovieFinishReason : int32_t { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };

struct MovieObserver {
  void (*loadStateDidChange)(void* user) = nullptr;
  void (*playbackStateDidChange)(void* user) = nullptr;
  void (*playbackDidFinish)(void* user, MovieFinishReason reason) = nullptr;
  void* user = nullptr;
};

// What a backend gives the player.
class MovieSource {
 public:
  virtual ~MovieSource() = default;
  virtual uint64_t durationMs() const noexcept = 0;
  // 0 when the movie has no pictures.
  virtual uint64_t frameIntervalMs() const noexcept = 0;
  // Draws the picture shown at `ms` aspect-fit into width by height words 0xFFRRGGBB,
  // black around it; false when there is none.
  virtual bool render(uint64_t ms, uint32_t width, uint32_t height, uint32_t* out) noexcept = 0;
};

// A player's view: black, the current picture as its contents; tells its owner of taps.
class MovieView : public UIView {
 public:
  using UIView::UIView;
  void (*onTap)(void* user) = nullptr;
  void* tapUser = nullptr;
  void touchesEnded(const std::vector<UITouch>& touches) override;
};

// UI thread only.
class MoviePlayer {
 public:
  explicit MoviePlayer(std::string path);
  ~MoviePlayer();
  MoviePlayer(const MoviePlayer&) = delete;
  MoviePlayer& operator=(const MoviePlayer&) = delete;

  void setObserver(const MovieObserver& observer) noexcept { observer_ = observer; }
  // Opens the file; the load state's change is posted (Unknown when it did not open).
  void prepareToPlay();
  void play();
  void pause();
  // Stops and goes back to the start; the view keeps its last picture.
  void stop();
  MovieLoadState loadState() const noexcept { return loadState_; }
  MoviePlaybackState playbackState() const noexcept { return state_; }
  double currentPlaybackTime() const noexcept;  // seconds
  void setCurrentPlaybackTime(double seconds) noexcept;
  double duration() const noexcept;
  int32_t controlStyle = 0;
  int32_t scalingMode = 1;
  const std::shared_ptr<MovieView>& view() const noexcept { return view_; }

 private:
  void setState(MoviePlaybackState state);
  void schedule();
  void onTick(uint64_t generation);
  void showFrame();
  uint64_t positionMs() const noexcept;

  std::string path_;
  MovieObserver observer_;
  std::unique_ptr<MovieSource> source_;
  std::shared_ptr<MovieView> view_;
  std::shared_ptr<bool> alive_;
  MovieLoadState loadState_ = MovieLoadState::Unknown;
  MoviePlaybackState state_ = MoviePlaybackState::Stopped;
  bool prepared_ = false;
  uint64_t positionMs_ = 0;  // while not playing
  uint64_t playingSinceMs_ = 0;
  uint64_t generation_ = 0;
};

// Which backend the next players open with: FFmpeg (the default), or the script: a
// movie of the given length that loads (or, with loads false, never does).
void movieUseFFmpeg() noexcept;
void movieUseScripted(uint64_t durationMs, bool loads) noexcept;
// The pictures the players have drawn since the process started.
uint64_t moviePicturesShown() noexcept;
// Tests and scripts (UI thread): a tap on the newest player's view; false when no
// player lives. The newest player's view, or null.
bool movieTapNewest();
MovieView* movieNewestView() noexcept;

// The backends (for the player).
std::unique_ptr<MovieSource> movieOpenFFmpeg(const std::string& path) noexcept;
std::unique_ptr<MovieSource> movieOpenScripted(uint64_t durationMs) noexcept;

}  // namespace quillon::platform
