// Whole runs for the run-sequence tests: a sandbox of its own (bundle and data
// folders, configuration files in the bundle), the hosted test program placed in
// memory in place of the executable's image, and a UI thread that serves run-on-OS.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/loader/loader_platform.h"
#include "tests/support/ui_thread.h"
#include "tests/loader/loader_image.h"

namespace quillon::test {

// The run program in memory, fresh for each run (a load relocates its data).
class RunImage {
 public:
  RunImage();
  ~RunImage();
  RunImage(const RunImage&) = delete;
  RunImage& operator=(const RunImage&) = delete;

  // Replaces the embedded configuration text; an empty text leaves the image with none.
  void setConfig(const std::string& text);
  // Makes the recorded size of the embedded text reach this far past the block's end.
  void stretchConfig(int32_t beyond);
  // Puts the marker of a host with no program in place of the first code word.
  void markNoProgram();
  // Makes this image the one the loader reads.
  void use();

 private:
  MemoryImage image_;
  qmoLoaderImage placement_{};
};

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A file in the bundle folder, found by a path without a drive.
  void writeBundleFile(const std::string& name, const std::string& text);
  // The free memory the device reports, in KB; negative: the query fails (-1).
  void setFreeKB(int64_t kb);
  // One whole run of the image's program on this thread (the loader thread).
  int32_t run(RunImage& image);
  // The log entries of the last run, one a line, without line feeds.
  std::vector<std::string> entries() const;
  bool logged(const std::string& line) const;

  std::string root_, bundle_, data_;

 private:
  std::string cwd_;
  std::unique_ptr<UIThread> ui_;
  std::vector<std::string> log_;
};

// The module state a finished run must leave: nothing started, the lock gone.
void expectEverythingStopped();

}  // namespace quillon::test
