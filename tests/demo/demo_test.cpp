// The demo host run headless with its script, once for the suite: the frames it has
// the compositor write show the pattern the program draws (read back with libpng),
// and the program's output reports every step and its exit value.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "samples/demo/demo_pattern.h"
#include "tests/demo/png_picture.h"
#include "tests/demo/sample_run.h"

namespace {

// Composited frames to write: early, middle and late in the program's 100 frames (a
// few composites of the launch come first).
constexpr const char* kFrames = "10,50,95";
constexpr int kFrameNumbers[] = {10, 50, 95};
constexpr uint32_t kColour = 0x2080E0;  // samples/demo/demo.cnx
constexpr int kConfiguredFrames = 100;
// Where samples/demo/demo.script taps, in points; the stand-in's screen has scale 2.
constexpr int kTapX = 100 * 2, kTapY = 400 * 2;
// The debug text printer writes in the rows above this (surface pixels).
constexpr int kTextRows = 200;
// 5-6-5 pixels lose up to 7 of 255 in a channel on the way to the screen.
constexpr int kTolerance = 10;

struct HostRun {
  std::string output;
  int exitCode = -1;  // -1: the host did not exit normally
  std::string work;
};

HostRun runHost() {
  HostRun r;
  r.work = QUILLON_DEMO_WORK;
  const quillon::test::CommandResult run =
      quillon::test::runSample(QUILLON_DEMO_HOST, QUILLON_DEMO_SCRIPT, r.work, kFrames, QUILLON_DEMO_EMULATOR);
  r.output = run.output;
  r.exitCode = run.status;
  return r;
}

const HostRun& host() {
  static const HostRun run = runHost();
  return run;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The index of the first line starting with `prefix`, or -1.
int find(const std::vector<std::string>& all, const std::string& prefix) {
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].rfind(prefix, 0) == 0) return int(i);
  return -1;
}

using quillon::test::Picture;
using quillon::test::readPNG;

bool near(uint32_t a, uint32_t b) {
  for (int shift : {16, 8, 0}) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > kTolerance || d < -kTolerance) return false;
  }
  return true;
}

std::string hex(uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "%06x", v);
  return s;
}

// The application surface's size as the program reported it.
struct Surface {
  int width = 0, height = 0;
};

std::optional<Surface> surfaceOf(const std::vector<std::string>& all) {
  Surface s;
  for (const std::string& line : all)
    if (std::sscanf(line.c_str(), "demo: surface %dx%d", &s.width, &s.height) == 2) return s;
  return std::nullopt;
}

// The screen picture seen through the application surface's coordinates (the main
// view fills the screen and is scaled to it, nearest pixel).
struct View {
  const Picture& picture;
  Surface surface;
  uint32_t at(int x, int y) const {
    const uint32_t px = uint32_t((2 * int64_t(x) + 1) * picture.width / (2 * int64_t(surface.width)));
    const uint32_t py = uint32_t((2 * int64_t(y) + 1) * picture.height / (2 * int64_t(surface.height)));
    const std::array<int, 3> c = picture.at(px, py);
    return demoRGB(uint32_t(c[0]), uint32_t(c[1]), uint32_t(c[2]));
  }
};

// The strip's 16 bits, or nothing when a cell is neither white nor black.
std::optional<uint32_t> stripBits(const View& view) {
  uint32_t bits = 0;
  for (int cell = 0; cell < DEMO_STRIP_CELLS; ++cell) {
    const uint32_t c = view.at(cell * DEMO_STRIP_CELL + DEMO_STRIP_CELL / 2, DEMO_STRIP_HEIGHT / 2);
    if (near(c, 0xFFFFFF))
      bits |= 1u << cell;
    else if (!near(c, 0))
      return std::nullopt;
  }
  return bits;
}

class DemoHost : public ::testing::Test {
 protected:
  void SetUp() override {
    all_ = lines(host().output);
    ASSERT_NE(host().exitCode, -1) << "the host did not exit by itself:\n" << host().output;
  }
  std::vector<std::string> all_;
};

// The run returns the program's exit value to the loader thread, which reports it; the
// process itself ends with status 0 after a normal run.
TEST_F(DemoHost, EndsNormallyWithTheProgramsExitValue) {
  EXPECT_EQ(host().exitCode, 0) << host().output;
  EXPECT_GE(find(all_, "demo: exit 42"), 0) << host().output;
  EXPECT_NE(host().output.find("run ended with " + std::to_string(DEMO_EXIT_VALUE) + "\n"), std::string::npos)
      << host().output;
}

TEST_F(DemoHost, OutputReportsEveryStepInOrder) {
  // Each line starts with its text; the program says them in this order.
  const char* const ordered[] = {
      "demo: start",
      "demo: config frames 100 colour 0x2080e0",
      "demo: surface ",
      "demo: thread started",
      "demo: tone playing",
      "demo: first frame shown",
      "demo: thread result 5133",
      "demo: file ram://demo.txt wrote ",
      "demo: frames 100, timer ticks ",
      "demo: exit 42",
  };
  int previous = -1;
  for (const char* text : ordered) {
    const int at = find(all_, text);
    ASSERT_GE(at, 0) << "missing \"" << text << "\" in:\n" << host().output;
    EXPECT_GT(at, previous) << "\"" << text << "\" out of order in:\n" << host().output;
    previous = at;
  }
  // Timer and touches come while the frames run: between the start of the second
  // thread and its result (the program stops both before it joins the thread).
  const int started = find(all_, "demo: thread started"), joined = find(all_, "demo: thread result");
  for (const char* text : {"demo: timer tick 1", "demo: touch down slot 0 at ", "demo: touch up slot 0 at "}) {
    const int at = find(all_, text);
    EXPECT_GT(at, started) << text << " in:\n" << host().output;
    EXPECT_LT(at, joined) << text << " in:\n" << host().output;
  }
  EXPECT_GE(find(all_, "demo: thread done"), 0);
  for (const std::string& line : all_) EXPECT_EQ(line.find("failed"), std::string::npos) << line;
}

// The taps that came while the program was registered, as it reported them.
int reportedTaps(const std::vector<std::string>& all) {
  int downs = 0;
  for (const std::string& line : all) {
    int slot = -1, x = 0, y = 0;
    if (std::sscanf(line.c_str(), "demo: touch down slot %d at %d,%d", &slot, &x, &y) == 3) ++downs;
  }
  return downs;
}

TEST_F(DemoHost, TheScriptedTapsArriveWhereTheyWereMade) {
  int downs = 0, ups = 0;
  for (const std::string& line : all_) {
    int slot = -1, x = 0, y = 0;
    const bool down = std::sscanf(line.c_str(), "demo: touch down slot %d at %d,%d", &slot, &x, &y) == 3;
    const bool up = !down && std::sscanf(line.c_str(), "demo: touch up slot %d at %d,%d", &slot, &x, &y) == 3;
    if (!down && !up) continue;
    downs += down;
    ups += up;
    EXPECT_EQ(slot, 0) << line;
    EXPECT_EQ(x, kTapX) << line;
    EXPECT_EQ(y, kTapY) << line;
  }
  ASSERT_GE(downs, 1) << host().output;
  // The last tap may go up after the program stopped listening.
  EXPECT_TRUE(ups == downs || ups == downs - 1) << downs << " down, " << ups << " up";
  EXPECT_GE(find(all_, "demo: frames 100, timer ticks "), 0);
  EXPECT_NE(host().output.find(", touches " + std::to_string(downs) + "\n"), std::string::npos) << host().output;
}

TEST_F(DemoHost, TheFileWrittenOnRamHoldsTheRun) {
  const int at = find(all_, "demo: file ram://demo.txt wrote ");
  ASSERT_GE(at, 0) << host().output;
  int wrote = 0, read = 0;
  char same[16] = {};
  ASSERT_EQ(std::sscanf(all_[at].c_str(), "demo: file ram://demo.txt wrote %d bytes, read back %d bytes, %15s", &wrote,
                        &read, same),
            3);
  EXPECT_EQ(wrote, read);
  EXPECT_STREQ(same, "same");
  // "ram://" is the Documents folder of the sandbox.
  std::ifstream file(host().work + "/data/Documents/demo.txt");
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(int(content.size()), wrote);
  EXPECT_EQ(content.rfind("frames=100 ticks=", 0), 0u) << content;
  EXPECT_NE(content.find(" touches=" + std::to_string(reportedTaps(all_)) + "\n"), std::string::npos) << content;
}

TEST_F(DemoHost, WrittenFramesShowThePattern) {
  const std::optional<Surface> surface = surfaceOf(all_);
  ASSERT_TRUE(surface.has_value()) << host().output;
  ASSERT_GT(surface->height, kTextRows * 2);
  uint32_t lastFrame = 0;
  bool lastTouched = false;
  for (int number : kFrameNumbers) {
    SCOPED_TRACE("composited frame " + std::to_string(number));
    const std::string path = host().work + "/frames/frame-" + std::to_string(number) + ".png";
    EXPECT_NE(host().output.find("compositor: wrote " + path), std::string::npos);
    const std::optional<Picture> picture = readPNG(path);
    ASSERT_TRUE(picture.has_value()) << path;
    const View view{*picture, *surface};

    // The strip names the program's frame.
    const std::optional<uint32_t> bits = stripBits(view);
    ASSERT_TRUE(bits.has_value()) << "no strip in " << path;
    EXPECT_EQ(*bits & DEMO_SIGNATURE_MASK, DEMO_SIGNATURE);
    const uint32_t frame = *bits & DEMO_FRAME_BITS;
    const bool touched = (*bits & DEMO_TOUCHED_BIT) != 0;
    EXPECT_GE(frame, 1u);
    EXPECT_LE(frame, uint32_t(kConfiguredFrames));
    EXPECT_GT(frame, lastFrame);
    EXPECT_TRUE(touched || !lastTouched);
    lastFrame = frame;
    lastTouched = touched;
    EXPECT_EQ(*bits, demoStripBits(frame, touched));

    // The squares, away from their edges, the text and the marker.
    int checked = 0;
    for (int y = kTextRows; y < surface->height; y += 23) {
      for (int x = 3; x < surface->width; x += 29) {
        const uint32_t sx = (uint32_t(x) + DEMO_SCROLL * frame) % DEMO_SQUARE, sy = uint32_t(y) % DEMO_SQUARE;
        if (sx < 2 || sx > DEMO_SQUARE - 3 || sy < 2 || sy > DEMO_SQUARE - 3) continue;
        if (touched && std::abs(x - kTapX) < DEMO_MARKER_HALF + 3 && std::abs(y - kTapY) < DEMO_MARKER_HALF + 3)
          continue;
        const uint32_t want = demoPatternAt(x, y, surface->width, surface->height, frame, touched, kColour);
        const uint32_t got = view.at(x, y);
        EXPECT_TRUE(near(got, want)) << "at " << x << "," << y << ": " << hex(got) << ", drawn " << hex(want);
        ++checked;
      }
    }
    EXPECT_GT(checked, 100);
    if (touched) {
      EXPECT_TRUE(near(view.at(kTapX, kTapY), DEMO_MARKER_RGB)) << hex(view.at(kTapX, kTapY));
      EXPECT_TRUE(near(view.at(kTapX - DEMO_MARKER_HALF + 2, kTapY + DEMO_MARKER_HALF - 2), DEMO_MARKER_RGB));
    }

    // The title in yellow from the debug text printer, at (8, 24).
    int yellow = 0;
    for (int y = 24; y < 40; ++y)
      for (int x = 8; x < 8 + 12 * 6 * 2; ++x) {
        const uint32_t c = view.at(x, y);
        if ((c >> 16) > 0xC0 && ((c >> 8) & 0xFF) > 0xC0 && (c & 0xFF) < 0x80) ++yellow;
      }
    EXPECT_GT(yellow, 20);
  }
  // A tap comes before the end of the run: the last picture shows its marker.
  EXPECT_TRUE(lastTouched);
}

// Paths the environment names are taken from where the run was started, though the
// host works in its own folder: relative ones start there, and the pictures go there
// when no folder is named. The run writes its file, its pictures and its sound.
TEST(DemoHostPaths, RelativePathsStartWhereTheRunWasStarted) {
  const std::string work = std::string(QUILLON_DEMO_WORK) + "_relative";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const std::string emulator = QUILLON_DEMO_EMULATOR;
  const quillon::test::CommandResult run = quillon::test::runCommand(
      "cd '" + work + "' && QUILLON_DATA=data QUILLON_AUDIO_WAV=run.wav QUILLON_FRAMES=10 timeout 300 " +
      (emulator.empty() ? std::string() : emulator + " ") + "'" + QUILLON_DEMO_HOST + "' --script '" +
      QUILLON_DEMO_SCRIPT + "' 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> all = lines(run.output);
  EXPECT_GE(find(all, "demo: file ram://demo.txt wrote "), 0) << run.output;
  for (const std::string& line : all) EXPECT_EQ(line.find("failed"), std::string::npos) << line;
  EXPECT_TRUE(std::filesystem::is_regular_file(work + "/data/Documents/demo.txt"));
  EXPECT_TRUE(std::filesystem::is_regular_file(work + "/frame-10.png"));
  EXPECT_TRUE(std::filesystem::is_regular_file(work + "/run.wav"));
}

// A script's touch is in points of the screen held upright, 375 x 667, from its top left
// corner; the program reads pixels (scale 2). A finger that begins off the screen
// reaches nothing, and nothing says so.
TEST(DemoHostTouches, TheScreenIs375By667PointsAndATouchOffItReachesNothing) {
  const std::string work = std::string(QUILLON_DEMO_WORK) + "-edges";
  const quillon::test::CommandResult run = quillon::test::runSample(
      QUILLON_DEMO_HOST, QUILLON_DEMO_EDGES_SCRIPT, work, "1",
      QUILLON_DEMO_EMULATOR);
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<std::string> touches;
  for (const std::string& line : lines(run.output))
    if (line.rfind("demo: touch ", 0) == 0) touches.push_back(line);
  EXPECT_EQ(touches, (std::vector<std::string>{"demo: touch down slot 0 at 0,0", "demo: touch up slot 0 at 0,0",
                                               "demo: touch down slot 0 at 749,1333", "demo: touch up slot 0 at 749,1333",
                                               "demo: touch down slot 0 at 400,600", "demo: touch up slot 0 at 400,600"}))
      << run.output;
  EXPECT_EQ(run.output.find("input:"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("script: done"), std::string::npos) << run.output;
}

}  // namespace
