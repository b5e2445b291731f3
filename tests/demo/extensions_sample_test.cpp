// The extensions sample run headless with its script: the dialog answered, the page's
// message through the bridge, the sign-in and the score, the camera's frames, and the
// last picture with its four panels green and a camera frame in the last.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/demo/png_picture.h"
#include "tests/demo/sample_run.h"

namespace {

using quillon::test::Picture;
using quillon::test::readPNG;

// Every 10th composited frame: the last one written is close to the end of the run.
std::string frameList() {
  std::string list;
  for (int n = 10; n <= 3000; n += 10) list += (list.empty() ? "" : ",") + std::to_string(n);
  return list;
}

bool near(std::array<int, 3> a, std::array<int, 3> b) {
  for (int i = 0; i < 3; ++i)
    if (a[i] - b[i] > 10 || b[i] - a[i] > 10) return false;
  return true;
}

TEST(ExtensionsSample, EachExtensionAnswersAndTheLastFrameShowsIt) {
  const std::string work = QUILLON_EXTENSIONS_SAMPLE_WORK;
  const quillon::test::CommandResult run =
      quillon::test::runSample(QUILLON_EXTENSIONS_SAMPLE_HOST, QUILLON_EXTENSIONS_SAMPLE_SCRIPT, work, frameList(),
                               QUILLON_EXTENSIONS_SAMPLE_EMULATOR);
  const std::string& output = run.output;
  ASSERT_EQ(run.status, 0) << output;

  size_t at = 0;
  for (const char* line : {"extensions: start", "extensions: dialog answered with button 0", "extensions: the page said:",
                           "hello from the page", "extensions: signed in as", "extensions: score 4200 reported, answer 0",
                           "extensions: camera frames", "extensions: steps done 4", "loader thread: run ended with 0"}) {
    const size_t found = output.find(line, at);
    ASSERT_NE(found, std::string::npos) << "\"" << line << "\" missing or out of order in:\n" << output;
    at = found;
  }

  int last = 0;
  for (int n = 10; n <= 3000; n += 10)
    if (std::filesystem::exists(work + "/frames/frame-" + std::to_string(n) + ".png")) last = n;
  ASSERT_GT(last, 0) << output;
  const std::optional<Picture> end = readPNG(work + "/frames/frame-" + std::to_string(last) + ".png");
  ASSERT_TRUE(end);
  // The panels as the program lays them out on the 750 x 1334 surface: a margin of a
  // 16th of the width, four panels of equal height; the right part of each is plain.
  ASSERT_EQ(end->width, 750u);
  ASSERT_EQ(end->height, 1334u);
  const int margin = 750 / 16, panel = (1334 - margin * 5) / 4;
  constexpr std::array<int, 3> kGreen = {0x20, 0xA0, 0x40};
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(near(end->at(690, uint32_t(margin + i * (panel + margin) + panel / 2)), kGreen)) << "panel " << i << ", frame " << last;
  // The camera's frame in the last panel: not the panel's colour.
  EXPECT_FALSE(near(end->at(250, uint32_t(margin + 3 * (panel + margin) + panel / 2)), kGreen)) << last;
}

}  // namespace
