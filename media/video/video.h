// The video module (device 8): recognises movie and still-image files, plays movies
// over the application's view in a rectangle or full screen with a repeat count, and
// shows JPEG still images by decoding them into the application surface.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/video_numbers.h"

struct qmoFile;
struct qmoDeviceTLS;

// Codecs, statuses, the stop event's id and the error codes are the SDK's.
inline constexpr int32_t QMO_VIDEO_CALLBACK_MAX = 3;

// The module's globals (globals number 18), zeroed at start.
struct qmoVideoGlobals {
  std::atomic<uint8_t> playing;  // the play re-entry byte, shared with the audio module's plays
  int32_t scaledVolume;
  int32_t volumeScale;  // VideoVolScale
  int32_t requestedVolume;
  int32_t defaultVolume;  // VideoVolDefault
  uint8_t suspendedByApp;
  int32_t x;  // the play rectangle, surface pixels
  int32_t y;
  int32_t width;
  int32_t height;
  uint8_t fullScreen;
  uint64_t playTimeMs;   // accumulated play time
  uint64_t startTimeMs;  // start of the current playing stretch; 0 while not playing
  uint8_t ownAudioSession;
};
static_assert(offsetof(qmoVideoGlobals, scaledVolume) == 4 && offsetof(qmoVideoGlobals, volumeScale) == 8 &&
              offsetof(qmoVideoGlobals, requestedVolume) == 12 && offsetof(qmoVideoGlobals, defaultVolume) == 16);
static_assert(offsetof(qmoVideoGlobals, suspendedByApp) == 20 && offsetof(qmoVideoGlobals, x) == 24 &&
              offsetof(qmoVideoGlobals, y) == 28 && offsetof(qmoVideoGlobals, width) == 32 &&
              offsetof(qmoVideoGlobals, height) == 36 && offsetof(qmoVideoGlobals, fullScreen) == 40);
static_assert(offsetof(qmoVideoGlobals, playTimeMs) == 48 && offsetof(qmoVideoGlobals, startTimeMs) == 56 &&
              offsetof(qmoVideoGlobals, ownAudioSession) == 64);
static_assert(sizeof(qmoVideoGlobals) == 72);

extern qmoVideoGlobals g_qmoVideoGlobals;

namespace quillon::video {

// Marks the calling thread as inside an audio or video call for the scope, so that an
// event raised meanwhile that only its own registrations take reaches it at once.
class MediaCall {
 public:
  MediaCall() noexcept;
  ~MediaCall();
  MediaCall(const MediaCall&) = delete;
  MediaCall& operator=(const MediaCall&) = delete;

 private:
  qmoDeviceTLS* tls_;
  uint8_t was_ = 0;
};

// A play of audio or video in progress: takes the shared re-entry byte (entered() is
// false when another play holds it) and marks a media call; both are given back on
// every return.
class PlayScope {
 public:
  PlayScope() noexcept;
  ~PlayScope();
  PlayScope(const PlayScope&) = delete;
  PlayScope& operator=(const PlayScope&) = delete;
  bool entered() const noexcept { return entered_; }

 private:
  bool entered_;
  qmoDeviceTLS* tls_ = nullptr;
  uint8_t was_ = 0;
};

}  // namespace quillon::video

extern "C" {

// ---- Public -------------------------------------------------------------------------

int32_t qmoVideoGetError() noexcept;
const char* qmoVideoGetErrorString() noexcept;
int32_t qmoVideoGetInt(int32_t property) noexcept;
qmoResult qmoVideoSetInt(int32_t property, int32_t value) noexcept;
// Plays a movie or shows a JPEG from a runtime path in the rectangle (width and height
// 0: full screen, tap to stop). Repeat count 0 loops until stopped.
qmoResult qmoVideoPlay(const char* path, int32_t repeat, int32_t x, int32_t y, int32_t width, int32_t height) noexcept;
void qmoVideoStop() noexcept;
qmoResult qmoVideoPause() noexcept;
qmoResult qmoVideoResume() noexcept;
uint8_t qmoVideoIsPlaying() noexcept;
// 1 for a supported id (module not started: error 5, 0).
uint8_t qmoVideoIsCodecSupported(int32_t codec) noexcept;
// Plays an image or movie held in memory (only JPEG stills here). 0 success, 1 failure.
qmoResult qmoVideoPlayFromBuffer(const void* data, uint32_t size, int32_t repeat, int32_t x, int32_t y,
                                 int32_t width, int32_t height) noexcept;

// ---- The runtime's own ----------------------------------------------------------------

qmoResult qmoVideoInit() noexcept;
void qmoVideoTerminate() noexcept;
void qmoVideoSuspend() noexcept;
void qmoVideoDoResume() noexcept;
// Raises the stop event (device 8, id 2): at once inside a media call of a thread that
// alone registered for it, else queued for every registered thread.
void qmoVideoDidStop() noexcept;
// Whether a movie player exists (the sound output's resume waits for its teardown).
uint8_t qmoMovieIsPlaying() noexcept;
// Recognises an open file from its current position: 1 recognised, 0 not.
int32_t qmoVideoGetFileFormat(qmoFile* file, int32_t* container, int32_t* video, int32_t* audio) noexcept;
// One MP4/3GPP box: 1 to go on, 0 on failure.
int32_t qmoVideoParseMP4Box(qmoFile* file, int32_t* container, int32_t* video, int32_t* audio) noexcept;
// The pixel size of a JPEG image in memory: 1 when read, 0 (and 0 by 0) when not.
int32_t qmoVideoGetSizeFromBuffer_iphone(const void* data, uint32_t size, uint32_t* width,
                                         uint32_t* height) noexcept;

}  // extern "C"
