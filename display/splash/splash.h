// Splash screens: the placeholder and the application's own splash shown while the
// loader thread brings the hosted program up, held in order by one splash manager.
// The loader thread fills, runs and draws the list, holding the global lock that the
// file and surface layers rely on; the UI thread's layout pass only asks for the
// current splash to be drawn again, and the UI thread registers the progress observer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "base/types/types.h"

struct qmoFile;

// The timing of one splash. The first show may happen on the UI thread (a redraw)
// while the loader thread tests the duration: the fields are atomic.
struct qmoSplashDuration {
  std::atomic<uint8_t> shown;    // set at the first show
  std::atomic<int64_t> start;    // qmoTimerGetUST at the first show
  std::atomic<int64_t> duration; // minimum display time, ms

  // Records the first show only.
  void onShow() noexcept;
  // Strictly more than the duration has passed since the first show.
  bool isElapsed() const noexcept;
};
static_assert(offsetof(qmoSplashDuration, start) == 8 && offsetof(qmoSplashDuration, duration) == 16);
static_assert(sizeof(qmoSplashDuration) == 24);

// The base of every splash.
class qmoISplashScreen {
 public:
  explicit qmoISplashScreen(int64_t durationMs) noexcept;
  virtual void show_impl() noexcept = 0;
  virtual ~qmoISplashScreen();
  // The duration has elapsed and the splash is not being drawn.
  virtual bool isCompleted() noexcept;
  // Called once per wait round.
  virtual void update() noexcept {}

  qmoISplashScreen(const qmoISplashScreen&) = delete;
  qmoISplashScreen& operator=(const qmoISplashScreen&) = delete;

  // Draws the splash unless it is being drawn already.
  void show() noexcept;
  // The two halves of show(): takes the showing flag (false: drawn elsewhere now)
  // and records the first show; draws; gives the flag back.
  bool beginShow() noexcept;
  void endShow() noexcept;

  qmoSplashDuration m_Duration;
  std::atomic<uint8_t> m_Showing;
};

using qmoSplashDoneFn = void (*)() noexcept;
using qmoSplashIsDoneFn = bool (*)() noexcept;

// A placeholder that makes the first frame visible.
class qmoSplashScreenDummy final : public qmoISplashScreen {
 public:
  qmoSplashScreenDummy(int64_t durationMs, qmoSplashDoneFn onDone, qmoSplashIsDoneFn isDone) noexcept;
  void show_impl() noexcept override;
  ~qmoSplashScreenDummy() override;
  bool isCompleted() noexcept override;

  qmoSplashDoneFn m_OnDone;
  qmoSplashIsDoneFn m_IsDone;
  std::atomic<uint8_t> m_Done;
};

// The application's splash: an image chosen by screen size over an optional colour.
class qmoSplashScreenApp final : public qmoISplashScreen {
 public:
  // Takes a copy of the file list.
  qmoSplashScreenApp(const char* fileList, bool colourGiven, uint32_t red, uint32_t green, uint32_t blue,
                     int64_t durationMs) noexcept;
  void show_impl() noexcept override;
  ~qmoSplashScreenApp() override;

  char* m_FileList;  // the value of "SplashScreenFile"; null: none
  uint8_t m_ColourGiven;
  uint32_t m_Red;
  uint32_t m_Green;
  uint32_t m_Blue;
};

// The image of one show, held while the show runs.
class VideoFile {
 public:
  // Width and height 0 or less take the image's own size.
  VideoFile(const char* name, int32_t width, int32_t height) noexcept;
  ~VideoFile();
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;
  // Starts showing the image: true when the playback started.
  bool play() noexcept;

  qmoFile* m_File;
  uint8_t* m_Buffer;
  uint32_t m_Size;
  uint32_t m_Width;
  uint32_t m_Height;
};

// The observer told once every splash was shown.
class qmoSplashProgress {
 public:
  virtual ~qmoSplashProgress() = default;
  virtual void OnSplashFinished() noexcept = 0;
};

// The ordered splash list. The list is guarded by a lock that is never held while a
// splash is drawn or the thread yields; a splash taken off the list is destroyed only
// once no other thread draws it.
class qmoSplashScreenManager {
 public:
  qmoSplashScreenManager() noexcept = default;
  ~qmoSplashScreenManager();
  qmoSplashScreenManager(const qmoSplashScreenManager&) = delete;
  qmoSplashScreenManager& operator=(const qmoSplashScreenManager&) = delete;

  // Appends (null: ignored); the only entry is shown at once. The manager owns it.
  void add(qmoISplashScreen* splash) noexcept;
  // With two or more entries: destroys the head and shows the new head.
  void next() noexcept;
  // Any thread: asks for the head to be drawn again; the loader thread does it at the
  // start of its next wait round.
  void requestRedraw() noexcept;
  // Loader thread: shows the surface and the head again.
  void redraw() noexcept;
  // Runs the list to its end, drawing again when asked, tells the observer and empties
  // the list.
  void join() noexcept;
  bool isDebugSplashCreated() const noexcept;
  void createdDebugSplash() noexcept;
  void setProgress(qmoSplashProgress* observer) noexcept;
  // The number of entries (walks the list).
  size_t count() noexcept;

 private:
  struct Node {
    qmoISplashScreen* splash;
    Node* prev;
    Node* next;
  };
  size_t countLocked() const noexcept;
  // Takes the head's showing flag under the lock: the splash to draw, or null.
  qmoISplashScreen* claimHeadLocked() noexcept;
  void draw(qmoISplashScreen* splash) noexcept;
  void destroy(qmoISplashScreen* splash) noexcept;

  std::mutex m_Lock;
  std::condition_variable m_Drawn;  // a draw ended
  Node* m_Head = nullptr;
  Node* m_Tail = nullptr;
  std::atomic<qmoSplashProgress*> m_Progress{nullptr};
  std::atomic<uint8_t> m_DebugSplashCreated{0};
  std::atomic<uint8_t> m_RedrawRequested{0};
};

// The one manager, created on first use.
qmoSplashScreenManager& GetSplashManager() noexcept;

// The image's position on one axis for an alignment key ("Left"/"Top" first, the
// middle word, "Right"/"Bottom" last; compared ignoring case).
int32_t getSplashAlignment(const char* key, int32_t screen, int32_t image, const char* first, const char* middle,
                           const char* last) noexcept;

extern "C" {

// UI thread at launch: sets the progress observer (not owned; null: none).
void qmoRegisterSplashProgress(qmoSplashProgress* observer) noexcept;
// UI thread: asks for the current splash to be drawn again (by the loader thread).
void qmoSplashRedraw() noexcept;
// Shows the application surface the first time only.
void qmoSplashSurfaceShowOnce() noexcept;

// Factories: the splash, or null.
qmoISplashScreen* qmoCreateAppSplash() noexcept;
qmoISplashScreen* qmoCreateDummySplash(int64_t durationMs, qmoSplashDoneFn onDone, qmoSplashIsDoneFn isDone) noexcept;
qmoISplashScreen* qmoCreateDebugSplash() noexcept;

}  // extern "C"
