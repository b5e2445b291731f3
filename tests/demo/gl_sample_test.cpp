// The GL sample run headless with its script: its first frames show the turning triangle
// on blue, and after the scripted touch its last frames show it on red.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/demo/png_picture.h"
#include "tests/demo/sample_run.h"

namespace {

// Frame 20 falls in the program's first frames, drawn on blue whatever the touches; of
// the others, the last written falls after the touch. The stand-in's screen: 750 x 1334.
constexpr const char* kFrames = "20,100,200,300,400,500,600,700,800,900,1000,1100,1200";

using quillon::test::Picture;
using quillon::test::readPNG;

bool near(std::array<int, 3> a, std::array<int, 3> b) {
  for (int i = 0; i < 3; ++i)
    if (a[i] - b[i] > 3 || b[i] - a[i] > 3) return false;
  return true;
}

constexpr std::array<int, 3> kBlue = {13, 26, 128}, kRed = {153, 13, 13};

TEST(GLSample, FramesBeforeAndAfterTheTouch) {
  const std::string work = QUILLON_GL_SAMPLE_WORK;
  const quillon::test::CommandResult run =
      quillon::test::runSample(QUILLON_GL_SAMPLE_HOST, QUILLON_GL_SAMPLE_SCRIPT, work, kFrames);
  const std::string& output = run.output;
  ASSERT_EQ(run.status, 0) << output;
  for (const char* line : {"gl sample: drawing", "gl sample: touched", "gl sample: done after a touch",
                           "loader thread: run ended with 0"})
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;

  const std::optional<Picture> first = readPNG(work + "/frames/frame-20.png");
  ASSERT_TRUE(first) << output;
  ASSERT_EQ(first->width, 750u);
  EXPECT_TRUE(near(first->at(2, 2), kBlue));
  EXPECT_TRUE(near(first->at(747, 1331), kBlue));
  EXPECT_FALSE(near(first->at(375, 667), kBlue)) << "the triangle covers the centre";

  int last = 0;
  for (int n = 100; n <= 1200; n += 100)
    if (std::filesystem::exists(work + "/frames/frame-" + std::to_string(n) + ".png")) last = n;
  ASSERT_GT(last, 0);
  const std::optional<Picture> end = readPNG(work + "/frames/frame-" + std::to_string(last) + ".png");
  ASSERT_TRUE(end);
  EXPECT_TRUE(near(end->at(2, 2), kRed)) << last;
  EXPECT_TRUE(near(end->at(747, 1331), kRed));
  EXPECT_FALSE(near(end->at(375, 667), kRed));
}

}  // namespace
