// Playing from memory: the errors, the rectangle rules, and a JPEG still decoded into
// the application surface at an offset, shown, with the stop event after it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/config/config.h"
#include "media/video/video_platform.h"
#include "platform/audio/audio.h"
#include "tests/video/jpeg_fixture.h"
#include "tests/video/movie_encode.h"
#include "tests/support/entry_answers.h"
#include "tests/video/video_fixture.h"

namespace quillon::test {
namespace {

class VideoPlay : public VideoFixture {};

struct ErrorCase {
  const char* name;
  const std::vector<uint8_t>* data;  // null: a null pointer
  uint32_t size;
  int32_t width, height;
  bool busy;
  int32_t error;
};

TEST_F(VideoPlay, PlayFromBufferErrors) {
  const std::vector<uint8_t> jpeg = makeQuadrantJpeg(16, 16);
  // A real movie: two MPEG-4 pictures in an MP4 file, which the player recognises.
  const std::vector<uint8_t> movie =
      encodeMovieBytes(testing::TempDir() + "quillon_video_play_" + std::to_string(getpid()) + ".mp4", 16, 16, 2, 10,
                       81, 90, 240);
  ASSERT_FALSE(movie.empty());
  // The boxes of an MP4 with no track in them, and bytes of no format at all.
  const std::vector<uint8_t> noTrack = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0,
                                        0, 0, 0, 8,  'm', 'o', 'o', 'v'};
  const std::vector<uint8_t> garbage(100, 0x33);
  const uint32_t jpegSize = uint32_t(jpeg.size());
  const ErrorCase cases[] = {
      {"a play in progress", &jpeg, jpegSize, 8, 8, true, 1001},
      {"null data", nullptr, jpegSize, 8, 8, false, 1},
      {"size 0", &jpeg, 0, 8, 8, false, 1},
      {"negative width", &jpeg, jpegSize, -1, 8, false, 1},
      {"negative height", &jpeg, jpegSize, 8, -1, false, 1},
      {"MP4: movies are not played in this build", &movie, uint32_t(movie.size()), 8, 8, false, 7},
      {"MP4 boxes without a track: not recognised", &noTrack, uint32_t(noTrack.size()), 8, 8, false, 1000},
      {"no known format", &garbage, uint32_t(garbage.size()), 8, 8, false, 1000},
  };
  useSurface(QMO_SURFACE_PIXEL_565, 0);
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_qmoVideoGlobals.playing.store(c.busy ? 1 : 0);
    stops = 0;
    const void* data = c.data != nullptr ? c.data->data() : nullptr;
    EXPECT_EQ(qmoVideoPlayFromBuffer(data, c.size, 0, 0, 0, c.width, c.height), QMO_FAILURE);
    EXPECT_EQ(qmoErrorGet(QMO_DEVICE_VIDEO), c.error);
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(g_qmoVideoGlobals.playing.load(), c.busy ? 1 : 0) << "the byte is left to the play that set it";
    EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), 0));
  }
  g_qmoVideoGlobals.playing.store(0);
}

TEST_F(VideoPlay, NotStartedAndUnsupportedContainers) {
  const std::vector<uint8_t> jpeg = makeQuadrantJpeg(16, 16);
  EXPECT_EQ(qmoVideoIsCodecSupported(QMO_VIDEO_CODEC_JPEG), 1);
  for (int32_t codec : {1, 2, 4, 5, 7, 8, 9, 10}) EXPECT_EQ(qmoVideoIsCodecSupported(codec), 1) << codec;
  for (int32_t codec : {0, 6, 11, 12}) EXPECT_EQ(qmoVideoIsCodecSupported(codec), 0) << codec;
  EXPECT_EQ(qmoVideoPlayFromBuffer_platform(jpeg.data(), uint32_t(jpeg.size()), 0, 0, 0, 8, 8, QMO_VIDEO_CODEC_MP4),
            QMO_FAILURE);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_VIDEO), 7);
  qmoDeviceTerminate(QMO_MODULE_VIDEO);
  EXPECT_EQ(qmoVideoPlayFromBuffer(jpeg.data(), uint32_t(jpeg.size()), 0, 0, 0, 8, 8), QMO_FAILURE);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_VIDEO), 5);
  EXPECT_EQ(qmoVideoIsCodecSupported(QMO_VIDEO_CODEC_JPEG), 0);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_VIDEO), 5);
}

int32_t ignoreStop(void*, void*) { return 0; }

// Every entry of video.h while the module is off: the code each leaves.
TEST_F(VideoPlay, EveryEntryWhileTheModuleIsOff) {
  static const std::vector<uint8_t> jpeg = makeQuadrantJpeg(16, 16);
  qmoDeviceTerminate(QMO_MODULE_VIDEO);
  expectEntryAnswers(
      {
          {"Play", [] { return int32_t(qmoVideoPlay("raw:///none.mp4", 1, 0, 0, 0, 0)); }, 1, QMO_ERR_NOT_INITIALISED},
          {"PlayFromBuffer",
           [] { return int32_t(qmoVideoPlayFromBuffer(jpeg.data(), uint32_t(jpeg.size()), 1, 0, 0, 8, 8)); }, 1,
           QMO_ERR_NOT_INITIALISED},
          {"Stop", [] { qmoVideoStop(); return 0; }, 0, 0},
          {"Pause", [] { return int32_t(qmoVideoPause()); }, 1, QMO_ERR_NOT_INITIALISED},
          {"Resume", [] { return int32_t(qmoVideoResume()); }, 1, QMO_VIDEO_ERR_STATE},
          {"IsPlaying", [] { return int32_t(qmoVideoIsPlaying()); }, 0, QMO_ERR_NOT_INITIALISED},
          {"IsCodecSupported", [] { return int32_t(qmoVideoIsCodecSupported(QMO_VIDEO_CODEC_JPEG)); }, 0,
           QMO_ERR_NOT_INITIALISED},
          {"IsCodecSupported(99)", [] { return int32_t(qmoVideoIsCodecSupported(99)); }, 0, QMO_ERR_NOT_INITIALISED},
          {"IsCodecSupported(-1)", [] { return int32_t(qmoVideoIsCodecSupported(-1)); }, 0, QMO_ERR_NOT_INITIALISED},
          {"Play(NULL)", [] { return int32_t(qmoVideoPlay(nullptr, 1, 0, 0, 0, 0)); }, 1, QMO_ERR_NOT_INITIALISED},
          {"PlayFromBuffer(NULL, 0)", [] { return int32_t(qmoVideoPlayFromBuffer(nullptr, 0, 1, 0, 0, 8, 8)); }, 1,
           QMO_ERR_NOT_INITIALISED},
          {"GetInt(VOLUME)", [] { return qmoVideoGetInt(QMO_VIDEO_VOLUME); }, 0, QMO_ERR_NOT_INITIALISED},
          {"GetInt(STATUS)", [] { return qmoVideoGetInt(QMO_VIDEO_STATUS); }, 0, QMO_ERR_NOT_INITIALISED},
          {"GetInt(POSITION)", [] { return qmoVideoGetInt(QMO_VIDEO_POSITION); }, 0, QMO_ERR_NOT_INITIALISED},
          {"GetInt(DEFAULT_VOLUME)", [] { return qmoVideoGetInt(QMO_VIDEO_DEFAULT_VOLUME); }, 0, QMO_ERR_NOT_INITIALISED},
          {"GetInt(4)", [] { return qmoVideoGetInt(4); }, 0, QMO_ERR_NOT_INITIALISED},
          {"GetInt(AVAILABLE)", [] { return qmoVideoGetInt(QMO_VIDEO_AVAILABLE); }, 0, 0},
          {"GetInt(-1)", [] { return qmoVideoGetInt(-1); }, 0, QMO_ERR_NOT_INITIALISED},
          {"SetInt(VOLUME)", [] { return int32_t(qmoVideoSetInt(QMO_VIDEO_VOLUME, 5)); }, 1, QMO_ERR_NOT_INITIALISED},
          {"SetInt(STATUS)", [] { return int32_t(qmoVideoSetInt(QMO_VIDEO_STATUS, 1)); }, 1, QMO_ERR_NOT_INITIALISED},
          {"SetInt(AVAILABLE)", [] { return int32_t(qmoVideoSetInt(QMO_VIDEO_AVAILABLE, 1)); }, 1, QMO_ERR_NOT_INITIALISED},
          {"SetInt(-1)", [] { return int32_t(qmoVideoSetInt(-1, 1)); }, 1, QMO_ERR_NOT_INITIALISED},
          {"Register",
           [] { return int32_t(qmoVideoRegister(QMO_VIDEO_CALLBACK_STOPPED, &ignoreStop, nullptr)); }, 0, 0},
          {"UnRegister", [] { return int32_t(qmoVideoUnRegister(QMO_VIDEO_CALLBACK_STOPPED, &ignoreStop)); }, 0, 0},
      },
      &qmoVideoGetError);
}

// Threads the runtime did not start share one last code: what one recorded another
// reads, once; an application thread reads its own.
TEST_F(VideoPlay, ThreadsTheRuntimeDidNotStartShareOneLastCode) {
  std::thread([] { EXPECT_EQ(qmoVideoGetInt(99), -1); }).join();
  EXPECT_EQ(qmoVideoGetError(), 0) << "not this thread's";
  std::thread([] {
    EXPECT_EQ(qmoVideoGetError(), QMO_ERR_PARAM);
    EXPECT_EQ(qmoVideoGetError(), 0);
  }).join();
}

// The registrations answer alike while the module runs and while it is off.
TEST_F(VideoPlay, TheRegistrationsAnswerAlikeOnAndOff) {
  expectRegistrationAnswers(&qmoVideoRegister, &qmoVideoUnRegister, QMO_VIDEO_CALLBACK_STOPPED, 3, &qmoVideoGetError,
                            [] { qmoDeviceTerminate(QMO_MODULE_VIDEO); });
  // Every id up to 2 is taken; only those above it are refused.
  for (const int32_t id : {0, 1, 2}) {
    EXPECT_EQ(qmoVideoRegister(id, &ignoreStop, nullptr), QMO_SUCCESS) << id;
    EXPECT_EQ(qmoVideoUnRegister(id, &ignoreStop), QMO_SUCCESS) << id;
    EXPECT_EQ(qmoVideoGetError(), 0) << id;
  }
  for (const int32_t id : {3, 4, INT32_MAX}) {
    EXPECT_EQ(qmoVideoRegister(id, &ignoreStop, nullptr), QMO_FAILURE) << id;
    EXPECT_EQ(qmoVideoGetError(), QMO_ERR_PARAM) << id;
  }
}

// A thread the runtime did not start registers for no thread, alike while the module
// runs and while it is off: this thread's registration of a function counts as its own
// already, and its removal of the function takes this thread's registration.
TEST_F(VideoPlay, AThreadTheRuntimeDidNotStartTakesEveryThreadsRegistrationOnAndOff) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "module on" : "module off");
    if (!on) qmoDeviceTerminate(QMO_MODULE_VIDEO);
    ASSERT_EQ(qmoVideoRegister(QMO_VIDEO_CALLBACK_STOPPED, &ignoreStop, nullptr), QMO_SUCCESS);
    std::thread([] {
      qmoVideoGetError();
      EXPECT_EQ(qmoVideoRegister(QMO_VIDEO_CALLBACK_STOPPED, &ignoreStop, nullptr), QMO_FAILURE);
      EXPECT_EQ(qmoVideoGetError(), QMO_ERR_ALREADY_REGISTERED);
      EXPECT_EQ(qmoVideoUnRegister(QMO_VIDEO_CALLBACK_STOPPED, &ignoreStop), QMO_SUCCESS);
      EXPECT_EQ(qmoVideoGetError(), 0);
    }).join();
    EXPECT_EQ(qmoVideoUnRegister(QMO_VIDEO_CALLBACK_STOPPED, &ignoreStop), QMO_FAILURE) << "taken by the other thread";
    EXPECT_EQ(qmoVideoGetError(), QMO_ERR_NOT_FOUND);
  }
}

// The ids at their edges, negative ones included, alike while the module runs and
// while it is off.
TEST_F(VideoPlay, RegistrationIdsAtTheirEdges) {
  expectRegistrationIdEdges(&qmoVideoRegister, &qmoVideoUnRegister, 2, &qmoVideoGetError);
  qmoDeviceTerminate(QMO_MODULE_VIDEO);
  SCOPED_TRACE("module off");
  expectRegistrationIdEdges(&qmoVideoRegister, &qmoVideoUnRegister, 2, &qmoVideoGetError);
}

// Property 0 is the system's output volume times 256, truncated, whether movies share
// the application's audio session or have their own; setting it is refused.
TEST_F(VideoPlay, VolumeIsTheSystemOutputVolume) {
  struct Case {
    float system;
    int32_t volume;
  };
  for (const uint8_t own : {0, 1}) {
    g_qmoVideoGlobals.ownAudioSession = own;
    for (const Case c : {Case{0.5f, 128}, Case{0.0f, 0}, Case{1.0f, 256}, Case{0.3f, 76}, Case{0.999f, 255}}) {
      platform::AudioSession::shared().setOutputVolume(c.system);
      EXPECT_EQ(qmoVideoGetInt(0), c.volume) << c.system << " own session " << int(own);
      EXPECT_EQ(qmoErrorGet(QMO_DEVICE_VIDEO), 0);
    }
  }
  EXPECT_EQ(qmoVideoSetInt(0, 100), QMO_FAILURE);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_VIDEO), 7);
  platform::AudioSession::shared().reset();
}

// No property is set: the volume is refused as unsupported, every other property, and
// a number that names none, as a bad parameter. A number that names none reads -1.
TEST_F(VideoPlay, NoPropertyIsSet) {
  struct Case {
    int32_t property;
    int32_t error;
  };
  const Case cases[] = {{QMO_VIDEO_VOLUME, QMO_ERR_UNSUPPORTED},
                        {QMO_VIDEO_STATUS, QMO_ERR_PARAM},
                        {QMO_VIDEO_POSITION, QMO_ERR_PARAM},
                        {QMO_VIDEO_DEFAULT_VOLUME, QMO_ERR_PARAM},
                        {QMO_VIDEO_AVAILABLE, QMO_ERR_PARAM},
                        {4, QMO_ERR_PARAM},
                        {6, QMO_ERR_PARAM},
                        {-1, QMO_ERR_PARAM}};
  for (const Case& c : cases) {
    EXPECT_EQ(qmoVideoSetInt(c.property, 100), QMO_FAILURE) << c.property;
    EXPECT_EQ(qmoVideoGetError(), c.error) << c.property;
  }
  EXPECT_EQ(qmoVideoGetInt(QMO_VIDEO_DEFAULT_VOLUME), 256) << "the set left it";
  for (const int32_t unknown : {4, 6, -1}) {
    EXPECT_EQ(qmoVideoGetInt(unknown), -1) << unknown;
    EXPECT_EQ(qmoVideoGetError(), QMO_ERR_PARAM) << unknown;
  }
}

// While the module runs: AVAILABLE reads 1, the status is stopped with nothing played,
// and the default volume is the VideoVolDefault setting the start read (256 without it).
TEST_F(VideoPlay, PropertiesWhileTheModuleRuns) {
  EXPECT_EQ(qmoVideoGetInt(QMO_VIDEO_AVAILABLE), 1);
  EXPECT_EQ(qmoVideoGetInt(QMO_VIDEO_STATUS), QMO_VIDEO_STOPPED);
  EXPECT_EQ(qmoVideoGetInt(QMO_VIDEO_DEFAULT_VOLUME), 256);
  EXPECT_EQ(qmoVideoGetError(), 0);
  EXPECT_EQ(qmoVideoGetInt(99), -1);
  EXPECT_EQ(qmoVideoGetError(), QMO_ERR_PARAM);
  // Every number that names no property: the gap, the neighbours and the extremes.
  for (const int32_t number : {4, 6, -1, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(qmoVideoGetInt(number), -1) << number;
    EXPECT_EQ(qmoVideoGetError(), QMO_ERR_PARAM) << number;
  }
  qmoDeviceTerminate(QMO_MODULE_VIDEO);
  ASSERT_EQ(qmoConfigSetString("QMO", "VideoVolDefault", "100", 1), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_VIDEO), QMO_SUCCESS);
  EXPECT_EQ(qmoVideoGetInt(QMO_VIDEO_DEFAULT_VOLUME), 100);
  EXPECT_EQ(qmoVideoGetInt(QMO_VIDEO_AVAILABLE), 1);
}

struct Placement {
  const char* name;
  qmoSurfacePixelType type;
  int32_t x, y, width, height;  // as asked
  int32_t drawnX, drawnY, drawnW, drawnH;  // where the whole image lands (may be off the surface)
};

// Every surface pixel is the pattern's colour inside the drawn rectangle and untouched
// outside it; pixels on a quadrant's edge are not compared.
TEST_F(VideoPlay, JpegStillDecodedScaledAndPlacedThenShownAndStopped) {
  const std::vector<uint8_t> jpeg = makeQuadrantJpeg(32, 32);
  const Placement cases[] = {
      {"565 at an offset, own size", QMO_SURFACE_PIXEL_565, 10, 6, 32, 32, 10, 6, 32, 32},
      {"565 scaled down", QMO_SURFACE_PIXEL_565, 3, 5, 16, 24, 3, 5, 16, 24},
      {"565 hanging off the top left", QMO_SURFACE_PIXEL_565, -16, -8, 32, 32, -16, -8, 32, 32},
      {"565 hanging off the bottom right", QMO_SURFACE_PIXEL_565, 48, 40, 32, 32, 48, 40, 32, 32},
      {"565 width and height 0: the surface", QMO_SURFACE_PIXEL_565, 0, 0, 0, 0, 0, 0, 64, 48},
      {"32-bit surface at an offset", QMO_SURFACE_PIXEL_NATIVE, 20, 4, 32, 32, 20, 4, 32, 32},
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(c.name);
    useSurface(c.type, 0x11);
    std::vector<uint8_t> untouched = pixels;
    stops = 0;
    ASSERT_EQ(qmoVideoPlayFromBuffer(jpeg.data(), uint32_t(jpeg.size()), 0, c.x, c.y, c.width, c.height),
              QMO_SUCCESS);
    EXPECT_EQ(stops, 1);
    const uint32_t bytes = qmoSurfaceBytesPerPixel(c.type);
    int wrong = 0;
    for (int32_t y = 0; y < int32_t(kScreenH); ++y) {
      for (int32_t x = 0; x < int32_t(kScreenW); ++x) {
        const size_t at = size_t(y) * kScreenW * bytes + size_t(x) * bytes;
        const int32_t ix = x - c.drawnX, iy = y - c.drawnY;
        if (ix < 0 || iy < 0 || ix >= c.drawnW || iy >= c.drawnH) {
          wrong += std::equal(pixels.begin() + at, pixels.begin() + at + bytes, untouched.begin() + at) ? 0 : 1;
          continue;
        }
        const int32_t mx = c.drawnW / 2, my = c.drawnH / 2;
        if (ix == mx || ix == mx - 1 || iy == my || iy == my - 1) continue;
        const Rgb want = quadrantColour(uint32_t(ix), uint32_t(iy), uint32_t(c.drawnW), uint32_t(c.drawnH));
        uint8_t r, g, b;
        colourAt(uint32_t(x), uint32_t(y), &r, &g, &b);
        wrong += (std::abs(r - want.r) > 12 || std::abs(g - want.g) > 12 || std::abs(b - want.b) > 12) ? 1 : 0;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(VideoPlay, ARectangleOffTheSurfaceOnlyRaisesTheStopEvent) {
  const std::vector<uint8_t> jpeg = makeQuadrantJpeg(16, 16);
  useSurface(QMO_SURFACE_PIXEL_565, 0x22);
  const std::vector<uint8_t> before = pixels;
  const int32_t rects[][4] = {{65, 0, 8, 8}, {0, 49, 8, 8}, {-9, 0, 8, 8}, {0, -9, 8, 8}};
  for (const auto& r : rects) {
    stops = 0;
    EXPECT_EQ(qmoVideoPlayFromBuffer(jpeg.data(), uint32_t(jpeg.size()), 0, r[0], r[1], r[2], r[3]), QMO_SUCCESS);
    EXPECT_EQ(stops, 1);
  }
  EXPECT_EQ(pixels, before);
}

// Cut anywhere, or with bytes flipped, a JPEG either decodes or fails: it never
// writes a partial picture, and a failure raises no stop event.
TEST_F(VideoPlay, MalformedJpegsFailCleanly) {
  const std::vector<uint8_t> jpeg = makeQuadrantJpeg(32, 32);
  useSurface(QMO_SURFACE_PIXEL_565, 0x44);
  const std::vector<uint8_t> before = pixels;
  for (size_t cut : {size_t(12), size_t(20), jpeg.size() / 3, jpeg.size() / 2, jpeg.size() - 3}) {
    SCOPED_TRACE(cut);
    stops = 0;
    EXPECT_EQ(qmoVideoPlayFromBuffer(jpeg.data(), uint32_t(cut), 0, 0, 0, 32, 32), QMO_FAILURE);
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(pixels, before);
  }
  std::vector<uint8_t> broken = jpeg;
  for (size_t i = 20; i < broken.size(); i += 7) broken[i] ^= 0xA5;
  stops = 0;
  const qmoResult r = qmoVideoPlayFromBuffer(broken.data(), uint32_t(broken.size()), 0, 0, 0, 32, 32);
  EXPECT_EQ(stops, r == QMO_SUCCESS ? 1 : 0);
  if (r != QMO_SUCCESS) {
    EXPECT_EQ(pixels, before);
  }
}

}  // namespace
}  // namespace quillon::test
