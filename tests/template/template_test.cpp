// Runs the first-program guide's command block as it stands, in a folder laid out like
// the tree (build/sdk-native and build/sdk-arm64 are this tree's builds of the two
// architectures): the template is built from the installed SDK for both and runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::string run(const std::string& cmd, int* status) {
  const quillon::test::CommandResult r = quillon::test::runCommand(cmd + " 2>&1");
  *status = r.status;
  return r.output;
}

std::string q(const std::string& s) { return "'" + s + "'"; }

// The ```sh block that follows the marker line; empty when there is none.
std::string guideBlock(const std::string& guide, const std::string& marker) {
  std::ifstream in(guide);
  std::string line, block;
  bool seen = false, inside = false;
  while (std::getline(in, line)) {
    if (!seen) {
      seen = line.find(marker) != std::string::npos;
    } else if (!inside) {
      inside = line == "```sh";
    } else if (line == "```") {
      return block;
    } else {
      block += line + "\n";
    }
  }
  return std::string();
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(Template, GuideCommandsBuildAndRunItForBothArchitectures) {
  for (const std::string build : {QUILLON_X86_64_BUILD, QUILLON_AARCH64_BUILD}) {
    if (!fs::exists(build + "/libquillon_runtime.a") || !fs::exists(build + "/app/shell/libquillon_main.a")) {
      // The full test run builds both first: there a missing build is a fault, not a skip.
      if (std::getenv("QUILLON_REQUIRE_BOTH_BUILDS") != nullptr) FAIL() << "no runtime built in " << build;
      GTEST_SKIP() << "no runtime built in " << build << ": build that preset first";
    }
  }
  const std::string block = guideBlock(QUILLON_GUIDE, "first-program: run by the template test");
  ASSERT_NE(block.find("cmake --install"), std::string::npos) << "no command block in " << QUILLON_GUIDE;

  const fs::path work = QUILLON_TEMPLATE_WORK;
  fs::remove_all(work);
  fs::create_directories(work / "build");
  fs::create_directories(work / "home");
  fs::create_directory_symlink(QUILLON_X86_64_BUILD, work / "build" / "sdk-native");
  fs::create_directory_symlink(QUILLON_AARCH64_BUILD, work / "build" / "sdk-arm64");
  std::ofstream(work / "guide.sh") << "set -euo pipefail\n" << block;

  int status = 0;
  const std::string out = run("cd " + q(work.string()) + " && HOME=" + q((work / "home").string()) +
                                  " timeout -k 10 800 bash guide.sh",
                              &status);
  ASSERT_EQ(status, 0) << block << "\n" << out;
  EXPECT_EQ(count(out, "template: done"), 2u) << out;
  EXPECT_GE(count(out, "template: touch"), 2u) << "each run's program hears the script's taps\n" << out;
  EXPECT_EQ(count(out, "loader thread: run ended with 0"), 2u) << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
  for (const char* arch : {"x86_64", "arm64"}) {
    for (const char* frame : {"frame-1.png", "frame-60.png"}) {
      const fs::path png = work / (std::string("frames-") + arch) / frame;
      EXPECT_TRUE(fs::exists(png) && fs::file_size(png) > 0) << png;
    }
  }
  // The installed package holds both architectures' runtimes side by side.
  for (const char* arch : {"x86_64", "aarch64"}) {
    EXPECT_TRUE(fs::exists(work / "home/quillon-sdk/lib/quillon" / arch / "libquillon_runtime.a")) << arch;
  }
  // Compile-commands entries for the program's own source.
  std::ifstream commands(work / "my-program/build-x86_64/compile_commands.json");
  std::stringstream text;
  text << commands.rdbuf();
  EXPECT_NE(text.str().find("template.c"), std::string::npos) << text.str();
}

// The guide calls the template the smallest of the SDK's samples: its sources are fewer
// bytes than those of any other sample folder.
TEST(Template, IsTheSmallestSample) {
  const fs::path samples = fs::path(QUILLON_GUIDE).parent_path().parent_path().parent_path() / "samples";
  auto sourceBytes = [](const fs::path& folder) {
    uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".c" || ext == ".h") bytes += entry.file_size();
    }
    return bytes;
  };
  ASSERT_TRUE(fs::exists(samples / "template" / "template.c")) << samples;
  const uintmax_t mine = sourceBytes(samples / "template");
  int others = 0;
  for (const auto& entry : fs::directory_iterator(samples)) {
    if (!entry.is_directory() || entry.path().filename() == "template") continue;
    ++others;
    EXPECT_LT(mine, sourceBytes(entry.path())) << entry.path();
  }
  EXPECT_GE(others, 1) << "no other sample to compare with";
}

}  // namespace
