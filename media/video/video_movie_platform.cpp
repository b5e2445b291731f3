// The video module's movies: the one player, created, driven and torn down on the UI
// thread, its notifications, repeats and play time, and the platform entries that the
// core calls for movies.
#include <atomic>
#include <memory>
#include <mutex>

#include "core/config/config.h"
#include "core/device/device_platform.h"
#include "core/edk/edk.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"
#include "input/pointer/pointer.h"
#include "media/sound/sound_platform.h"
#include "media/video/video.h"
#include "media/video/video_platform.h"
#include "platform/audio/audio.h"
#include "platform/clock/clock.h"
#include "platform/movie/movie.h"
#include "platform/sandbox/sandbox.h"

namespace pf = quillon::platform;

namespace {

using quillon::thread::runOnUI;
using quillon::video::fail;

// The play times, written by the UI thread and read by application threads.
std::atomic_ref<uint64_t> playTime() noexcept { return std::atomic_ref<uint64_t>(g_qmoVideoGlobals.playTimeMs); }
// 0 while nothing plays, otherwise the clock reading at which the current stretch of play began.
// playTime() holds the stretches that have ended; getPosition() adds the two.
std::atomic_ref<uint64_t> startTime() noexcept { return std::atomic_ref<uint64_t>(g_qmoVideoGlobals.startTimeMs); }

void clearTimes() noexcept {
  playTime().store(0);
  startTime().store(0);
}

uint64_t nowMs() noexcept {
  // 0 marks "not playing": the clock's first millisecond counts as 1.
  const uint64_t now = pf::clockNowMs();
  return now != 0 ? now : 1;
}

}  // namespace

// The player of one movie (UI thread only).
class QMOVideoMPMoviePlayer {
 public:
  QMOVideoMPMoviePlayer(const char* path, int32_t repeat);
  ~QMOVideoMPMoviePlayer();
  QMOVideoMPMoviePlayer(const QMOVideoMPMoviePlayer&) = delete;
  QMOVideoMPMoviePlayer& operator=(const QMOVideoMPMoviePlayer&) = delete;

  void play();
  void pause();
  void resume(uint64_t ms);
  // Atomic, because application threads ask while the UI thread plays and pauses.
  bool isPaused() const noexcept { return m_Paused.load(); }
  uint64_t getPosition() const noexcept;
  void stop();
  void layoutPlayer();
  void touchEvent();

  void movieLoadStateDidChange();
  void moviePlaybackStateDidChange();
  void moviePlaybackDidFinish();

 private:
  // Filled by the constructor and emptied by stop(). play(), pause() and resume() use it without a
  // check, so they must not follow stop().
  std::unique_ptr<pf::MoviePlayer> m_MoviePlayer;
  // Set by resume() when the movie has to load again: movieLoadStateDidChange() then jumps to
  // m_SkipTime, in seconds.
  bool m_WantToSkip = false;
  double m_SkipTime = 0;
  // A start is owed as soon as the movie has loaded.
  bool m_WaitingToPlay = false;
  std::atomic<bool> m_Paused{false};
  // 0 repeats without end, a count above 0 is the total number of plays, and a count below 0 plays
  // once.
  int32_t m_RepeatCount = 0;
};

namespace {

// The player pointer, touched only under the lock.
std::recursive_mutex gMovieLock;
// Created in qmoMovieNew_real() and deleted in releasePlayer() alone. The lock is recursive, so a
// notification raised while a UI task holds it can take it again on the same thread.
QMOVideoMPMoviePlayer* gPlayer = nullptr;
std::atomic<bool> gMovieReady{false};

// Releases the player; the caller holds the lock.
void releasePlayer() noexcept {
  // The pointer is cleared before the delete, so code that runs during the destructor finds no
  // player.
  QMOVideoMPMoviePlayer* player = gPlayer;
  gPlayer = nullptr;
  delete player;
}

// The application-thread entries never hold the lock while the UI thread works: the
// player's notifications take it there.
bool hasPlayer() noexcept {
  // The answer can be out of date once the lock is released, which is why the _real functions test
  // gPlayer again on the UI thread.
  std::lock_guard lock(gMovieLock);
  return gPlayer != nullptr;
}

// Like the other _real functions, made to be passed to runOnUI(): two 64-bit arguments, used or
// not, and a 64-bit result.
uint64_t qmoVideoStop_real(uint64_t, uint64_t) noexcept {
  std::lock_guard lock(gMovieLock);
  if (gPlayer != nullptr) gPlayer->stop();
  // The destructor calls stop() a second time, which then only clears the times.
  releasePlayer();
  return 0;
}

// An existing player is kept and also answers 1, so qmoMovieNew() has to stop the old movie first.
uint64_t qmoMovieNew_real(uint64_t path, uint64_t repeat) noexcept {
  std::lock_guard lock(gMovieLock);
  if (gPlayer == nullptr)
    gPlayer = new (std::nothrow) QMOVideoMPMoviePlayer(reinterpret_cast<const char*>(uintptr_t(path)), int32_t(repeat));
  return gPlayer != nullptr ? 1 : 0;
}

uint64_t qmoMoviePause_real(uint64_t, uint64_t) noexcept {
  std::lock_guard lock(gMovieLock);
  if (gPlayer != nullptr) gPlayer->pause();
  return 0;
}

uint64_t qmoMovieResume_real(uint64_t, uint64_t) noexcept {
  std::lock_guard lock(gMovieLock);
  if (gPlayer == nullptr) return 0;
  // No play time added up yet means that no stretch of play has ended, so the movie is simply
  // started.
  const uint64_t at = playTime().load();
  if (at < 1) {
    gPlayer->play();
  } else {
    gPlayer->resume(at);
  }
  return 0;
}

// After the player went: the stop event, the tick, and the sound reset when configured.
void afterStop() noexcept {
  qmoVideoDidStop();
  qmoVideoTick();
  if (qmoConfigGetBool("IOSSoundResetOnVideoStop", 0) != 0) resetSound();
}

// user is the player handed to setObserver(). stop() takes the observer away before the player is
// deleted, so the pointer does not outlive it there.
void onLoadState(void* user) { static_cast<QMOVideoMPMoviePlayer*>(user)->movieLoadStateDidChange(); }
void onPlaybackState(void* user) { static_cast<QMOVideoMPMoviePlayer*>(user)->moviePlaybackStateDidChange(); }
// The reason is not passed on: a finish of whatever kind counts as one play.
void onFinish(void* user, pf::MovieFinishReason) { static_cast<QMOVideoMPMoviePlayer*>(user)->moviePlaybackDidFinish(); }
void onTap(void* user) { static_cast<QMOVideoMPMoviePlayer*>(user)->touchEvent(); }

}  // namespace

// Prepares the movie without starting it: m_WaitingToPlay makes movieLoadStateDidChange() start it
// once it has loaded.
QMOVideoMPMoviePlayer::QMOVideoMPMoviePlayer(const char* path, int32_t repeat)
    : m_WaitingToPlay(true), m_RepeatCount(repeat) {
  m_MoviePlayer = std::make_unique<pf::MoviePlayer>(path != nullptr ? path : "");
  // Set before prepareToPlay(), so that a load state reported during that call is not missed.
  m_MoviePlayer->setObserver({&onLoadState, &onPlaybackState, &onFinish, this});
  m_MoviePlayer->prepareToPlay();
  const std::shared_ptr<pf::MovieView>& view = m_MoviePlayer->view();
  // Only a full-screen movie reacts to a tap, which ends it through touchEvent().
  if (g_qmoVideoGlobals.fullScreen != 0) {
    view->onTap = &onTap;
    view->tapUser = this;
  }
  if (pf::UIView* main = qmoEdkGetUIView(); main != nullptr) main->addSubview(view);
  view->setBackgroundColor(0xFF000000u);
  m_MoviePlayer->controlStyle = qmoConfigGetBool("IOSVideoShowControls", 0) != 0 ? 1 : 0;
  m_MoviePlayer->scalingMode = 1;
  layoutPlayer();
}

QMOVideoMPMoviePlayer::~QMOVideoMPMoviePlayer() {
  stop();
  // Comes after stop(), so the movie is silent before the other audio resumes.
  if (g_qmoVideoGlobals.ownAudioSession != 0) ResumeSoundAndAudio(1);
}

void QMOVideoMPMoviePlayer::layoutPlayer() {
  if (m_MoviePlayer == nullptr) return;
  const std::shared_ptr<pf::MovieView>& view = m_MoviePlayer->view();
  const qmoVideoGlobals& g = g_qmoVideoGlobals;
  if (g.fullScreen != 0) {
    const pf::UIView* main = qmoEdkGetUIView();
    view->setFrame(main != nullptr ? main->bounds() : pf::UIScreen::mainScreen().bounds());
    view->setAutoresizingMask(18);
    return;
  }
  double x = g.x, y = g.y, w = g.width, h = g.height;
  // A single -1 among the four leaves them all unscaled. With a factor of 2, a 640 by 480 movie at
  // (100, 50) is laid out as 320 by 240 at (50, 25).
  if (qmoDeviceIsDisplayScaled() != 0 && g.x != -1 && g.y != -1 && g.width != -1 && g.height != -1) {
    const double scale = qmoDeviceGetDisplayScaleFactor();
    if (scale > 0) {
      x /= scale;
      y /= scale;
      w /= scale;
      h /= scale;
    }
  }
  view->setFrame({{x, y}, {w, h}});
}

void QMOVideoMPMoviePlayer::play() {
  m_Paused = false;
  m_WantToSkip = false;
  m_MoviePlayer->play();
}

void QMOVideoMPMoviePlayer::pause() {
  // The play time is not closed here but in moviePlaybackStateDidChange(), when the platform
  // player reports the new state.
  m_MoviePlayer->pause();
  m_Paused = true;
}

void QMOVideoMPMoviePlayer::resume(uint64_t ms) {
  m_Paused = false;
  // Without a loaded movie there is nothing to play on, so it is prepared again and the jump and
  // the start are left to movieLoadStateDidChange(). 12500 ms become 12.5 s.
  if (m_MoviePlayer->loadState() == pf::MovieLoadState::Unknown) {
    m_MoviePlayer->prepareToPlay();
    m_SkipTime = double(ms) / 1000.0;
    m_WantToSkip = true;
    m_WaitingToPlay = true;
  } else {
    m_WantToSkip = false;
    // Playing on from where the movie was paused.
    m_MoviePlayer->play();
  }
}

// With 4000 ms from ended stretches, a start at 10000 and the clock at 11500, the answer is 5500.
// A clock reading behind the start adds nothing.
uint64_t QMOVideoMPMoviePlayer::getPosition() const noexcept {
  uint64_t at = playTime().load();
  const uint64_t since = startTime().load();
  if (since != 0) {
    const uint64_t now = nowMs();
    at += now > since ? now - since : 0;
  }
  return at;
}

void QMOVideoMPMoviePlayer::stop() {
  if (m_MoviePlayer != nullptr) {
    // The observer goes first, so that stopping the platform player does not call back into this
    // object.
    m_MoviePlayer->setObserver({});
    m_MoviePlayer->stop();
    m_MoviePlayer->view()->onTap = nullptr;
    m_MoviePlayer->view()->removeFromSuperview();
    qmoPointerSetReleasedAll();
    m_MoviePlayer.reset();
  }
  clearTimes();
}

void QMOVideoMPMoviePlayer::touchEvent() {
  clearTimes();
  // Deletes this player, so no member may be touched after the call.
  qmoVideoStop_platform();
}

void QMOVideoMPMoviePlayer::movieLoadStateDidChange() {
  if (m_MoviePlayer->loadState() == pf::MovieLoadState::Unknown) return;
  // The jump has to come before play(), which drops the skip request and starts from the current
  // place.
  if (m_WantToSkip) m_MoviePlayer->setCurrentPlaybackTime(m_SkipTime);
  if (m_WaitingToPlay) {
    m_WaitingToPlay = false;
    // A movie paused while it was loading stays still until qmoMovieResume() starts it.
    if (!m_Paused) play();
  }
  m_WantToSkip = false;
}

void QMOVideoMPMoviePlayer::moviePlaybackStateDidChange() {
  if (m_MoviePlayer->playbackState() == pf::MoviePlaybackState::Playing) {
    // The stretch begins when the player reports that it plays, not when play() is called, so
    // loading time is not counted.
    startTime().store(nowMs());
    return;
  }
  if (m_MoviePlayer->loadState() == pf::MovieLoadState::Unknown) {
    qmoVideoStop_real(0, 0);  // releases this player: nothing after it
    return;
  }
  // Taking the start and setting it to 0 in one step means that a second report of a stopped state
  // adds nothing.
  const uint64_t since = startTime().exchange(0);
  if (since != 0) {
    const uint64_t now = nowMs();
    playTime().fetch_add(now > since ? now - since : 0);
  }
}

void QMOVideoMPMoviePlayer::moviePlaybackDidFinish() {
  if (m_Paused) return;
  if (m_RepeatCount != 0) {
    // The last play (a count below 0 plays once): nothing is counted down past it.
    if (m_RepeatCount <= 1) {
      std::lock_guard lock(gMovieLock);
      stop();
      releasePlayer();  // this player: nothing of it is touched after
      qmoVideoDidStop();
      return;
    }
    // With a count of 3 the first finish leaves 2, the second leaves 1 and the third ends the
    // movie above.
    --m_RepeatCount;
  }
  m_MoviePlayer->setCurrentPlaybackTime(0);
  m_MoviePlayer->play();
}

extern "C" {

void qmoMovieInit() noexcept { gMovieReady.store(true); }

void qmoMovieTerminate() noexcept {
  // Stops the movie without afterStop(), so no stop event is raised from here.
  runOnUI(&qmoVideoStop_real, 0, 0);
  gMovieReady.store(false);
}

qmoResult qmoMovieNew(const char* path, int32_t repeat) noexcept {
  // One movie at a time: the old one gets its own stop event before the new one is made.
  if (hasPlayer()) {
    runOnUI(&qmoVideoStop_real, 0, 0);
    afterStop();
  }
  clearTimes();
  // The sign of repeat survives the trip: -1 travels as 0xFFFFFFFF and is cast back to -1 in
  // qmoMovieNew_real().
  const uint64_t made = runOnUI(&qmoMovieNew_real, uint64_t(reinterpret_cast<uintptr_t>(path)), uint64_t(uint32_t(repeat)));
  return made != 0 ? QMO_SUCCESS : QMO_FAILURE;
}

void qmoMoviePause() noexcept {
  if (hasPlayer()) runOnUI(&qmoMoviePause_real, 0, 0);
}

void qmoMovieResume() noexcept {
  if (hasPlayer()) runOnUI(&qmoMovieResume_real, 0, 0);
}

uint8_t qmoMovieIsPlaying() noexcept { return hasPlayer() ? 1 : 0; }

uint8_t qmoMovieIsPaused() noexcept {
  std::lock_guard lock(gMovieLock);
  // The lock is held over both the test and the call, so the UI thread cannot delete the player in
  // between.
  return gPlayer != nullptr && gPlayer->isPaused() ? 1 : 0;
}

uint64_t qmoMovieGetPosition() noexcept {
  std::lock_guard lock(gMovieLock);
  return gPlayer != nullptr ? gPlayer->getPosition() : 0;
}

qmoResult qmoVideoInit_platform() noexcept {
  qmoMovieInit();
  return QMO_SUCCESS;
}

void qmoVideoTerminate_platform() noexcept { qmoMovieTerminate(); }

int32_t qmoVideoGetInt_platform(int32_t property) noexcept {
  switch (property) {
    // The volume is scaled by 256: an output volume of 0.5 gives 128.
    case 0: return qmoVideoGetSystemVolume();
    case 1:
      // Paused is asked first, because qmoMovieIsPlaying() also answers 1 for a paused movie.
      if (qmoMovieIsPaused() != 0) return QMO_VIDEO_PAUSED;
      return qmoMovieIsPlaying() != 0 ? QMO_VIDEO_PLAYING : QMO_VIDEO_STOPPED;
    case 2: {
      const uint64_t ms = qmoMovieGetPosition();
      // The position is capped at INT32_MAX instead of turning negative in the cast.
      return ms > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(ms);
    }
    case 5: return 1;
    default: fail(QMO_ERR_PARAM); return -1;
  }
}

qmoResult qmoVideoSetInt_platform(int32_t, int32_t) noexcept {
  fail(QMO_ERR_UNSUPPORTED);
  return QMO_FAILURE;
}

// The shared session's output volume when movies share it, else the hardware's; both
// are the one system volume here.
int32_t qmoVideoGetSystemVolume() noexcept { return int32_t(pf::AudioSession::shared().outputVolume() * 256.0f); }

qmoResult qmoVideoPlay_platform(const char* path, int32_t repeat, int32_t x, int32_t y, int32_t, int32_t,
                                int32_t container) noexcept {
  if (container != QMO_VIDEO_CODEC_JPEG) {
    if (!gMovieReady.load()) return QMO_FAILURE;
    return qmoMovieNew(path, repeat);
  }
  // A still image from a file is drawn at its own size.
  std::string bytes;
  if (path == nullptr || !pf::readWholeFile(path, bytes)) return QMO_FAILURE;
  if (bytes.empty() || bytes.size() > UINT32_MAX) return QMO_FAILURE;
  return qmoVideoPlay_ImageFileFromBuffer(bytes.data(), uint32_t(bytes.size()), x, y, 0, 0);
}

qmoResult qmoVideoPause_platform() noexcept {
  // Pausing needs a movie that is not paused yet, and qmoVideoResume_platform() needs one that is.
  // Anything else is a state error.
  if (qmoMovieIsPlaying() == 0 || qmoMovieIsPaused() != 0) {
    fail(QMO_VIDEO_ERR_STATE);
    return QMO_FAILURE;
  }
  qmoMoviePause();
  return QMO_SUCCESS;
}

qmoResult qmoVideoResume_platform() noexcept {
  if (qmoMovieIsPlaying() == 0 || qmoMovieIsPaused() == 0) {
    fail(QMO_VIDEO_ERR_STATE);
    return QMO_FAILURE;
  }
  qmoMovieResume();
  return QMO_SUCCESS;
}

void qmoVideoStop_platform() noexcept {
  // Without a movie no stop event is raised.
  if (!hasPlayer()) return;
  // Called without the lock, since the UI task takes it: waiting here while holding it would block
  // both threads.
  runOnUI(&qmoVideoStop_real, 0, 0);
  afterStop();
}

}  // extern "C"
