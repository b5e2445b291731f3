// Movies: the player's repeats, tap to stop, pause, resume and suspend over the
// scripted backend, the refusals, and one real clip decoded with FFmpeg.
#include <atomic>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "core/config/config.h"
#include "core/edk/edk.h"
#include "core/edk/edk_platform.h"
#include "core/ext/ext.h"
#include "core/thread/thread.h"
#include "display/views/views.h"
#include "media/sound/sound_platform.h"
#include "platform/movie/movie.h"
#include "platform/runloop/runloop.h"
#include "platform/view/compositor.h"
#include "tests/file/user_fs.h"
#include "tests/support/test_support.h"
#include "tests/video/jpeg_fixture.h"
#include "tests/video/movie_encode.h"
#include "tests/video/video_fixture.h"

namespace quillon::test {
namespace {

// A file of the boxes of an MP4 with an AVC video track: enough to be recognised.
std::vector<uint8_t> mp4Boxes() {
  std::vector<uint8_t> b;
  auto be32 = [&b](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
  };
  auto text = [&b](const char* t) { b.insert(b.end(), t, t + 4); };
  be32(20), text("ftyp"), text("isom"), be32(0), text("isom");
  // moov > trak > mdia > minf > stbl > stsd > avc1
  const uint32_t entry = 16, stsd = 8 + 8 + entry, stbl = 8 + stsd, minf = 8 + stbl, mdia = 8 + minf, trak = 8 + mdia;
  be32(8 + trak), text("moov"), be32(trak), text("trak"), be32(mdia), text("mdia"), be32(minf), text("minf");
  be32(stbl), text("stbl"), be32(stsd), text("stsd"), be32(0), be32(1), be32(entry), text("avc1"), be32(0), be32(0);
  return b;
}

class MovieTest : public VideoFixture {
 protected:
  void SetUp() override {
    platform::RunLoop::main().bindToCurrentThread();
    VideoFixture::SetUp();
    // The test thread is the program's main thread: the stop events raised on the UI
    // loop queue for it, to its own registration in place of the fixture's internal
    // one (which only a thread without a thread record removes).
    qmoCallbacksUnRegister(QMO_DEVICE_VIDEO, QMO_VIDEO_CALLBACK_MAX, QMO_VIDEO_CALLBACK_STOPPED, &countStop, nullptr);
    qmoDeviceTermTLS();  // the thread core gives the thread its own
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FIBRE | QMO_MODULE_THREADCORE | QMO_MODULE_EXT), QMO_SUCCESS);
    if (qmoExtLookup(qmoThreadExtHash()) == nullptr) qmoExtRegisterDescribed(qmoThreadExtDescribe());
    qmoErrorEnable();
    ASSERT_EQ(qmoVideoRegister(QMO_VIDEO_CALLBACK_STOPPED, &countStop, nullptr), QMO_SUCCESS);
    config_ = new ConfigSettings();
    for (const auto& [key, value] : settings()) config_->set(key, value);
    g_qmoDeviceGlobals.appRunning.store(1);
    platform::movieUseScripted(1000, true);
    path_ = write("movie.mp4", mp4Boxes());
  }
  void TearDown() override {
    qmoVideoStop();
    step(10);
    g_qmoDeviceGlobals.appRunning.store(0);
    qmoVideoUnRegister(QMO_VIDEO_CALLBACK_STOPPED, &countStop);
    qmoThreadMainAppThreadDone();
    VideoFixture::TearDown();
    delete config_;
    platform::RunLoop::main().discardPending();
    platform::movieUseFFmpeg();
    for (const std::string& f : files_) std::remove(f.c_str());
  }
  virtual std::vector<ConfigSettings::Setting> settings() { return {}; }

  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string host = testing::TempDir() + "quillon_movie_" + name;
    std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    files_.push_back(host);
    return "raw://" + host;
  }
  // Moves the clock on in steps of 10 ms, running the UI loop and the queued events.
  void step(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 10) {
      time_.advance(10);
      while (platform::RunLoop::main().runOnce(0) > 0) {
      }
      qmoCallbacksDispatch();
    }
  }

  VirtualTime time_;
  ConfigSettings* config_ = nullptr;
  std::string path_;
  std::vector<std::string> files_;
};

TEST_F(MovieTest, RepeatsPlayTheMovieAgainThenOneStopEvent) {
  ASSERT_EQ(qmoVideoPlay(path_.c_str(), 2, 0, 0, 0, 0), QMO_SUCCESS) << qmoVideoGetError();
  step(20);
  EXPECT_EQ(qmoVideoGetInt(1), QMO_VIDEO_PLAYING);
  step(1500);
  EXPECT_EQ(qmoVideoIsPlaying(), 1);
  EXPECT_EQ(stops, 0);
  EXPECT_GE(qmoVideoGetInt(2), 1400);  // play time adds up over the repeats
  step(600);
  EXPECT_EQ(qmoVideoGetInt(1), QMO_VIDEO_STOPPED);
  EXPECT_EQ(stops, 1);
  step(1000);
  EXPECT_EQ(stops, 1);
}

// Each repeat count of a movie of one second: 0 loops until stopped, n above 0 plays n
// times, and a count below 0 plays once.
TEST_F(MovieTest, EachRepeatCountPlaysItsNumberOfTimes) {
  const struct {
    int32_t repeat;
    int plays;  // 0: until stopped
  } cases[] = {{0, 0}, {1, 1}, {3, 3}, {-1, 1}, {INT32_MIN, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repeat);
    stops = 0;
    ASSERT_EQ(qmoVideoPlay(path_.c_str(), c.repeat, 0, 0, 0, 0), QMO_SUCCESS) << qmoVideoGetError();
    const int shown = c.plays == 0 ? 5 : c.plays;
    step(uint64_t(shown) * 1000 - 200);
    EXPECT_EQ(qmoVideoGetInt(QMO_VIDEO_STATUS), QMO_VIDEO_PLAYING);
    EXPECT_EQ(stops, 0);
    step(400);
    EXPECT_EQ(qmoVideoGetInt(QMO_VIDEO_STATUS), c.plays == 0 ? QMO_VIDEO_PLAYING : QMO_VIDEO_STOPPED);
    EXPECT_EQ(stops, c.plays == 0 ? 0 : 1);
    qmoVideoStop();
    step(20);
  }
}

TEST_F(MovieTest, ATapStopsAFullScreenMovieOnly) {
  ASSERT_EQ(qmoVideoPlay(path_.c_str(), 0, 0, 0, 0, 0), QMO_SUCCESS);
  step(300);
  ASSERT_TRUE(platform::movieTapNewest());
  step(20);
  EXPECT_EQ(qmoVideoGetInt(1), QMO_VIDEO_STOPPED);
  EXPECT_EQ(stops, 1);
  // With only the height 0 the movie is not full screen: a tap does nothing.
  ASSERT_EQ(qmoVideoPlay(path_.c_str(), 0, 0, 0, 32, 0), QMO_SUCCESS);
  step(300);
  ASSERT_TRUE(platform::movieTapNewest());
  step(20);
  EXPECT_EQ(qmoVideoGetInt(1), QMO_VIDEO_PLAYING);
  EXPECT_EQ(g_qmoVideoGlobals.height, int32_t(kScreenH));
}

TEST_F(MovieTest, PauseResumeAndSuspendKeepThePlace) {
  EXPECT_EQ(qmoVideoPause(), QMO_FAILURE);
  EXPECT_EQ(qmoVideoGetError(), QMO_VIDEO_ERR_STATE);
  ASSERT_EQ(qmoVideoPlay(path_.c_str(), 1, 0, 0, 0, 0), QMO_SUCCESS);
  step(300);
  EXPECT_EQ(qmoVideoResume(), QMO_FAILURE);
  EXPECT_EQ(qmoVideoGetError(), QMO_VIDEO_ERR_STATE) << "nothing paused";
  ASSERT_EQ(qmoVideoPause(), QMO_SUCCESS);
  step(20);
  EXPECT_EQ(qmoVideoGetInt(1), QMO_VIDEO_PAUSED);
  EXPECT_EQ(qmoVideoPause(), QMO_FAILURE);
  EXPECT_EQ(qmoVideoGetError(), QMO_VIDEO_ERR_STATE) << "paused already";
  const int32_t at = qmoVideoGetInt(2);
  EXPECT_NEAR(at, 300, 30);
  step(2000);
  EXPECT_EQ(qmoVideoGetInt(2), at);
  EXPECT_EQ(stops, 0);
  ASSERT_EQ(qmoVideoResume(), QMO_SUCCESS);
  step(300);
  // The application's suspend pauses it, its resume plays on.
  qmoVideoSuspend();
  step(20);
  EXPECT_EQ(qmoVideoGetInt(1), QMO_VIDEO_PAUSED);
  step(2000);
  qmoVideoDoResume();
  step(20);
  EXPECT_EQ(qmoVideoGetInt(1), QMO_VIDEO_PLAYING);
  EXPECT_EQ(stops, 0);
  step(500);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(qmoVideoGetInt(1), QMO_VIDEO_STOPPED);
}

// A movie is played from a file only: from memory it is refused as unsupported.
TEST_F(MovieTest, AMovieFromMemoryIsUnsupported) {
  const std::vector<uint8_t> movie = mp4Boxes();
  EXPECT_EQ(qmoVideoPlayFromBuffer(movie.data(), uint32_t(movie.size()), 1, 0, 0, 0, 0), QMO_FAILURE);
  EXPECT_EQ(qmoVideoGetError(), QMO_ERR_UNSUPPORTED);
  EXPECT_EQ(qmoVideoIsPlaying(), 0);
}

// A movie the file layer opens but finds no host file for (a file of the program's own
// file system) is refused as unsupported: the player reads host files only.
TEST_F(MovieTest, AMovieWithNoHostFileBehindItIsUnsupported) {
  UserFS fs;
  gFS = &fs;
  const UserTable table = makeUserTable(false);
  ASSERT_EQ(qmoFileAddUserFileSys(table.get()), QMO_SUCCESS);
  const std::vector<uint8_t> movie = mp4Boxes();
  for (const char* name : {"rom://movie.mp4", "movie.mp4"}) fs.files[name] = std::string(movie.begin(), movie.end());
  EXPECT_EQ(qmoVideoPlay("rom://movie.mp4", 1, 0, 0, 0, 0), QMO_FAILURE);
  EXPECT_EQ(qmoVideoGetError(), QMO_ERR_UNSUPPORTED);
  EXPECT_EQ(qmoVideoGetInt(QMO_VIDEO_STATUS), QMO_VIDEO_STOPPED);
  EXPECT_EQ(qmoFileRemoveUserFileSys(table.get()), QMO_SUCCESS);
  EXPECT_EQ(fs.openHandles(), 0);
  gFS = nullptr;
}

// What a play answers for each kind of path the file layer finds no host file for (a
// file system of the program's own): a movie or image it recognises is unsupported, bytes it
// does not recognise or cannot read are in no format it knows, and a missing file does
// not open.
TEST_F(MovieTest, EachFileWithoutAHostFileFailsWithItsCode) {
  UserFS fs;
  gFS = &fs;
  const UserTable table = makeUserTable(false);
  ASSERT_EQ(qmoFileAddUserFileSys(table.get()), QMO_SUCCESS);
  const std::vector<uint8_t> movie = mp4Boxes();
  const std::string noise(64, char(0x55));
  for (const char* name : {"rom://movie.mp4", "movie.mp4"}) fs.files[name] = std::string(movie.begin(), movie.end());
  for (const char* name : {"rom://noise.mp4", "noise.mp4"}) fs.files[name] = noise;
  const std::vector<uint8_t> jpeg = makeQuadrantJpeg(16, 16);
  for (const char* name : {"rom://still.jpg", "still.jpg"}) fs.files[name] = std::string(jpeg.begin(), jpeg.end());
  const struct {
    const char* what;
    const char* path;
    bool unreadable;  // every read answers 0 bytes
    int32_t code;
  } cases[] = {
      {"a movie", "rom://movie.mp4", false, QMO_ERR_UNSUPPORTED},
      {"an image", "rom://still.jpg", false, QMO_ERR_UNSUPPORTED},
      {"bytes of no format", "rom://noise.mp4", false, QMO_VIDEO_ERR_FORMAT},
      {"bytes that cannot be read", "rom://movie.mp4", true, QMO_VIDEO_ERR_FORMAT},
      {"no file", "rom://missing.mp4", false, QMO_ERR_SYSTEM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs.forceAnswer = c.unreadable;
    fs.answer = 0;
    EXPECT_EQ(qmoVideoPlay(c.path, 1, 0, 0, 0, 0), QMO_FAILURE);
    EXPECT_EQ(qmoVideoGetError(), c.code);
    EXPECT_EQ(qmoVideoGetInt(QMO_VIDEO_STATUS), QMO_VIDEO_STOPPED);
  }
  fs.forceAnswer = false;
  EXPECT_EQ(qmoFileRemoveUserFileSys(table.get()), QMO_SUCCESS);
  EXPECT_EQ(fs.openHandles(), 0);
  gFS = nullptr;
}

// A suspend pauses a movie unless movies may play in the background: sound allowed there
// is not enough. The parameter: the setting and its value (none: not set), and the
// movie's state while suspended.
struct BackgroundCase {
  const char* setting;
  const char* value;
  int32_t whileSuspended;
};

class MovieSuspend : public MovieTest, public ::testing::WithParamInterface<BackgroundCase> {
 protected:
  std::vector<ConfigSettings::Setting> settings() override {
    if (GetParam().value == nullptr) return {};
    return {{GetParam().setting, GetParam().value}};
  }
};

// VideoAllowBackground is a switch: each of its values, and AudioAllowBackground on.
std::vector<BackgroundCase> backgroundCases() {
  std::vector<BackgroundCase> cases;
  for (const SwitchValue& c : switchCases())
    cases.push_back({"VideoAllowBackground", c.text, c.on ? QMO_VIDEO_PLAYING : QMO_VIDEO_PAUSED});
  cases.push_back({"AudioAllowBackground", "1", QMO_VIDEO_PAUSED});
  return cases;
}

TEST_P(MovieSuspend, ASuspendPausesTheMovieUnlessMoviesMayPlayInTheBackground) {
  ASSERT_EQ(qmoVideoPlay(path_.c_str(), 1, 0, 0, 0, 0), QMO_SUCCESS);
  step(100);
  qmoVideoSuspend();
  step(20);
  EXPECT_EQ(qmoVideoGetInt(1), GetParam().whileSuspended);
  qmoVideoDoResume();
  step(20);
  EXPECT_EQ(qmoVideoGetInt(1), QMO_VIDEO_PLAYING);
}

INSTANTIATE_TEST_SUITE_P(Settings, MovieSuspend, ::testing::ValuesIn(backgroundCases()));

TEST_F(MovieTest, AMovieThatNeverLoadsStopsWhenStopped) {
  platform::movieUseScripted(1000, false);
  ASSERT_EQ(qmoVideoPlay(path_.c_str(), 1, 0, 0, 0, 0), QMO_SUCCESS);
  step(2000);
  EXPECT_EQ(stops, 0);
  qmoVideoStop();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(qmoVideoGetInt(1), QMO_VIDEO_STOPPED);
}

// A movie in an audio session of its own holds sound and audio until its player is
// torn down: a resume of the application meanwhile leaves them held.
std::atomic<int> gSoundResumes{0};
TEST_F(MovieTest, AMovieInItsOwnSessionHoldsTheResumeOfSound) {
  gSoundResumes.store(0);
  SeamSwap<Seam<void()>, void (*)() noexcept> resumes{hook::qmoAudioEndInterrupt,
                                                      []() noexcept { gSoundResumes.fetch_add(1); }};
  ASSERT_EQ(g_qmoVideoGlobals.ownAudioSession, 1);
  ASSERT_EQ(qmoVideoPlay(path_.c_str(), 0, 0, 0, 0, 0), QMO_SUCCESS);
  step(20);
  ASSERT_EQ(qmoVideoGetInt(1), QMO_VIDEO_PLAYING);
  ResumeSoundAndAudio(0);
  EXPECT_EQ(gSoundResumes.load(), 0) << "held while the movie plays";
  ResumeSoundAndAudio(1);
  EXPECT_EQ(gSoundResumes.load(), 1) << "the player's own resume goes through";
  qmoVideoStop();
  step(20);
  const int before = gSoundResumes.load();
  ResumeSoundAndAudio(0);
  EXPECT_EQ(gSoundResumes.load(), before + 1) << "the movie has gone";
}

// A stop callback raised inside a call that ends the play, walked over every such call
// of the video module: inside a play a new play is refused (the play in progress);
// inside qmoVideoStop it may start one, and that movie plays when the stop returns. A
// rectangle off the screen shows nothing and leaves the movie before it playing; a
// still image, from a path or from memory, ends the movie, is shown and its play ends
// inside the call.
struct InsideCase {
  const char* call;
  void (*run)(const std::string& path);
  qmoResult inner;
  int32_t innerError;
  uint8_t playingAfter;
};

std::string gInnerPath;
std::vector<uint8_t> gStill;
std::string gStillPath;
bool gInnerArmed = false;
qmoResult gInner = QMO_SUCCESS;
int32_t gInnerError = -1;
int32_t playOnStop(void*, void*) {
  if (!gInnerArmed) return 0;
  gInnerArmed = false;
  qmoVideoGetError();
  gInner = qmoVideoPlay(gInnerPath.c_str(), 0, 0, 0, 0, 0);
  gInnerError = qmoVideoGetError();
  return 0;
}

TEST_F(MovieTest, APlayFromAStopCallbackIsRefusedInsideAPlayOnly) {
  const InsideCase cases[] = {
      {"qmoVideoStop", [](const std::string&) { qmoVideoStop(); }, QMO_SUCCESS, 0, 1},
      {"qmoVideoPlay of a new movie",
       [](const std::string& p) { EXPECT_EQ(qmoVideoPlay(p.c_str(), 0, 0, 0, 0, 0), QMO_SUCCESS); }, QMO_FAILURE,
       QMO_VIDEO_ERR_STATE, 1},
      {"qmoVideoPlay of a rectangle off the screen",
       [](const std::string& p) { EXPECT_EQ(qmoVideoPlay(p.c_str(), 0, 1000, 0, 8, 8), QMO_SUCCESS); },
       QMO_FAILURE, QMO_VIDEO_ERR_STATE, 1},
      {"qmoVideoPlay of a still image",
       [](const std::string&) { EXPECT_EQ(qmoVideoPlay(gStillPath.c_str(), 0, 0, 0, 8, 8), QMO_SUCCESS); },
       QMO_FAILURE, QMO_VIDEO_ERR_STATE, 0},
      {"qmoVideoPlayFromBuffer of a still image",
       [](const std::string&) {
         EXPECT_EQ(qmoVideoPlayFromBuffer(gStill.data(), uint32_t(gStill.size()), 0, 0, 0, 8, 8), QMO_SUCCESS);
       },
       QMO_FAILURE, QMO_VIDEO_ERR_STATE, 0},
  };
  gStill = makeQuadrantJpeg(16, 16);
  gStillPath = write("still.jpg", gStill);
  ASSERT_EQ(qmoVideoRegister(QMO_VIDEO_CALLBACK_STOPPED, &playOnStop, nullptr), QMO_SUCCESS);
  gInnerPath = path_;
  for (const InsideCase& c : cases) {
    ASSERT_EQ(qmoVideoPlay(path_.c_str(), 0, 0, 0, 0, 0), QMO_SUCCESS) << c.call;
    step(20);
    gInner = QMO_SUCCESS, gInnerError = -1, gInnerArmed = true;
    c.run(path_);
    EXPECT_FALSE(gInnerArmed) << c.call << ": the stop callback ran inside the call";
    EXPECT_EQ(gInner, c.inner) << c.call;
    EXPECT_EQ(gInnerError, c.innerError) << c.call;
    step(20);
    EXPECT_EQ(qmoVideoIsPlaying(), c.playingAfter) << c.call;
    gInnerArmed = false;
    qmoVideoStop();
    step(20);
  }
  qmoVideoUnRegister(QMO_VIDEO_CALLBACK_STOPPED, &playOnStop);
}

// A path with no regular file behind it, a movie's name or a still's, fails at once with
// QMO_ERR_SYSTEM: nothing there, a folder, a pipe nobody writes to (a wait on it would
// hold the call), a link to a device. A NULL path fails with QMO_ERR_PARAM.
TEST_F(MovieTest, APathWithNoRegularFileBehindItFailsWithTheSystemError) {
  const std::string dir = testing::TempDir() + "quillon_movie_places_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(std::filesystem::create_directories(dir));
  ASSERT_EQ(qmoFileSetDrivePrefix("ram://", dir.c_str()), QMO_SUCCESS);
  using Make = void (*)(const std::string&);
  const struct {
    const char* what;
    Make make;  // null: nothing there
  } kinds[] = {
      {"nothing", nullptr},
      {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
      {"pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; }},
      {"device", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
  };
  for (const auto& kind : kinds) {
    for (const char* name : {"movie.mp4", "still.jpg"}) {
      SCOPED_TRACE(std::string(kind.what) + " as " + name);
      const std::string host = dir + "/" + kind.what + "_" + name;
      if (kind.make != nullptr) kind.make(host);
      for (const std::string& path : {"ram://" + std::string(kind.what) + "_" + name, "raw://" + host}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(qmoVideoPlay(path.c_str(), 1, 0, 0, 0, 0), QMO_FAILURE);
        EXPECT_EQ(qmoVideoGetError(), QMO_ERR_SYSTEM);
        EXPECT_EQ(qmoVideoGetInt(QMO_VIDEO_STATUS), QMO_VIDEO_STOPPED);
      }
    }
  }
  EXPECT_EQ(qmoVideoPlay(nullptr, 1, 0, 0, 0, 0), QMO_FAILURE);
  EXPECT_EQ(qmoVideoGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoVideoPlay(path_.c_str(), 1, 0, 0, 0, 0), QMO_SUCCESS) << "the next play is not refused";
  std::filesystem::remove_all(dir);
}

class MovieDefaultFormat : public MovieTest {
  std::vector<ConfigSettings::Setting> settings() override { return {{"DefaultVideoFormat", "1"}}; }
};

TEST_F(MovieDefaultFormat, AFileThatDidNotOpenFailsAndTheNextPlayIsNotRefused) {
  EXPECT_EQ(qmoVideoPlay("raw:///nonexistent/movie.mp4", 1, 0, 0, 0, 0), QMO_FAILURE);
  EXPECT_EQ(qmoVideoGetError(), QMO_ERR_SYSTEM);
  EXPECT_EQ(qmoVideoGetInt(1), QMO_VIDEO_STOPPED);
  EXPECT_EQ(g_qmoVideoGlobals.playing.load(), 0);
  // A file that opened but is not recognised goes on as the configured container.
  const std::string other = write("other.bin", std::vector<uint8_t>(64, 0x55));
  EXPECT_EQ(qmoVideoPlay(other.c_str(), 1, 0, 0, 0, 0), QMO_SUCCESS);
  EXPECT_EQ(qmoVideoGetError(), QMO_VIDEO_ERR_FORMAT);
  EXPECT_EQ(qmoVideoPlay(path_.c_str(), 1, 0, 0, 0, 0), QMO_SUCCESS);
}

// With DefaultVideoFormat set, bytes of no format without a host file behind them still
// fail: the player reads host files only.
TEST_F(MovieDefaultFormat, AFileNotRecognisedWithoutAHostFileIsUnsupported) {
  UserFS fs;
  gFS = &fs;
  const UserTable table = makeUserTable(false);
  ASSERT_EQ(qmoFileAddUserFileSys(table.get()), QMO_SUCCESS);
  for (const char* name : {"rom://noise.mp4", "noise.mp4"}) fs.files[name] = std::string(64, char(0x55));
  EXPECT_EQ(qmoVideoPlay("rom://noise.mp4", 1, 0, 0, 0, 0), QMO_FAILURE);
  EXPECT_EQ(qmoVideoGetError(), QMO_ERR_UNSUPPORTED);
  EXPECT_EQ(qmoVideoGetInt(QMO_VIDEO_STATUS), QMO_VIDEO_STOPPED);
  EXPECT_EQ(qmoFileRemoveUserFileSys(table.get()), QMO_SUCCESS);
  EXPECT_EQ(fs.openHandles(), 0);
  gFS = nullptr;
}

TEST_F(MovieTest, AClipDecodedWithFFmpegReachesTheScreenAndEnds) {
  platform::movieUseFFmpeg();
  const std::string host = testing::TempDir() + "quillon_movie_clip.mp4";
  files_.push_back(host);
  // One second of pure red (Y, U, V) at 10 pictures a second.
  ASSERT_TRUE(encodeMovie(host, 64, 48, 10, 10, 81, 90, 240));
  // A window with the application's view, as the shell makes it.
  auto window = std::make_shared<platform::UIWindow>(platform::UIScreen::mainScreen().bounds());
  auto top = std::make_shared<views::TopView>(platform::UIScreen::mainScreen().bounds());
  window->addSubview(top);
  window->makeKeyAndVisible();
  static views::TopView* gTop;
  static platform::UIWindow* gWindow;
  gTop = top.get();
  gWindow = window.get();
  static const qmoEdkShell shell = {nullptr, []() noexcept { return gWindow; }, []() noexcept -> platform::UIView* { return gTop; }};
  qmoEdkSetShell_platform(&shell);
  const uint64_t before = platform::moviePicturesShown();
  ASSERT_EQ(qmoVideoPlay(("raw://" + host).c_str(), 1, 0, 0, 0, 0), QMO_SUCCESS) << qmoVideoGetError();
  step(300);
  EXPECT_EQ(stops, 0);
  EXPECT_GT(platform::moviePicturesShown(), before);
  const platform::ScreenFrame frame = platform::Compositor::main().frame();
  ASSERT_GT(frame.width, 0u);
  const uint32_t centre = frame.at(frame.width / 2, frame.height / 2);
  EXPECT_GT((centre >> 16) & 0xFF, 200u) << std::hex << centre;
  EXPECT_LT((centre >> 8) & 0xFF, 60u) << std::hex << centre;
  step(1000);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(qmoVideoGetInt(1), QMO_VIDEO_STOPPED);
  qmoEdkSetShell_platform(nullptr);
}

}  // namespace
}  // namespace quillon::test
