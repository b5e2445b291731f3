// Whole runs for the run-sequence tests: their sandbox, the program image in memory, the UI thread.
#include "tests/exec/exec_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/loader/loader.h"
#include "core/loader/loader_platform.h"
#include "platform/log/log.h"
#include "platform/sandbox/sandbox.h"
#include "platform/system/system.h"
#include "tests/support/ui_thread.h"

namespace quillon::test {

// Builds a copy of the hosted program in memory, lets a test alter its embedded configuration or
// first code word, and runs it through the loader inside a throwaway sandbox. A test edits its
// RunImage first and then passes it to run, which hands the image to the loader, calls
// qmoLoaderMain and keeps the log as trimmed lines for entries and logged. The loader is given raw
// pointers into the image, so the RunImage must outlive the run. The image's destructor and
// TearDown both withdraw it from the loader.
RunImage::RunImage() : image_(readPacked("run_prog")) {}

RunImage::~RunImage() { qmoLoaderUseImage_platform(nullptr); }

void RunImage::setConfig(const std::string& text) {
  Bytes& meta = image_.meta;
  if (text.empty()) {
    image_.setWord(QMO_META_CONFIG_SIZE, 0);
    return;
  }
  // Pads the block to a multiple of 8 (13 bytes become 16) so that the text starts aligned. A
  // second call appends another text and moves the recorded offset to it; the older text stays in
  // the block.
  meta.resize((meta.size() + 7) / 8 * 8);
  const size_t at = meta.size();
  meta.insert(meta.end(), text.begin(), text.end());
  meta.push_back(0);
  image_.setWord(QMO_META_CONFIG, int32_t(at));
  // The size leaves out the closing zero byte: "abc" takes four bytes but is recorded as 3.
  image_.setWord(QMO_META_CONFIG_SIZE, int32_t(text.size()));
}

void RunImage::stretchConfig(int32_t beyond) {
  // With a text of 10 characters, 11 bytes lie between its start and the block's end, so a beyond
  // of 5 records 16.
  image_.setWord(QMO_META_CONFIG_SIZE, int32_t(image_.meta.size()) - image_.word(QMO_META_CONFIG) + beyond);
}

void RunImage::markNoProgram() {
  const uint32_t marker = QMO_NO_PROGRAM_MARKER;
  std::memcpy(image_.code(), &marker, sizeof marker);
}

void RunImage::use() {
  // These are addresses inside image_. A later setConfig can reallocate meta and leave them stale,
  // so edits come before use.
  placement_ = {image_.code(), image_.data(), image_.dataSectionSize(), image_.meta.data(),
                uint32_t(image_.meta.size()), true, image_.codeSize()};
  qmoLoaderUseImage_platform(&placement_);
}

void RunFixture::SetUp() {
  static std::atomic<int> serial{0};
  // The process id keeps test processes running side by side apart, and the counter does the same
  // for tests within one process.
  root_ = ::testing::TempDir() + "quillon_exec_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
  bundle_ = root_ + "/bundle";
  data_ = root_ + "/data";
  std::filesystem::create_directories(bundle_);
  std::filesystem::create_directories(data_);
  ASSERT_TRUE(platform::Sandbox::current().choose(bundle_, data_));
  cwd_ = std::filesystem::current_path().string();
  ui_ = std::make_unique<UIThread>();
}

void RunFixture::TearDown() {
  qmoLoaderUseImage_platform(nullptr);
  platform::systemUseMachine();
  ui_.reset();
  std::filesystem::current_path(cwd_);
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void RunFixture::writeBundleFile(const std::string& name, const std::string& text) {
  std::ofstream(bundle_ + "/" + name, std::ios::binary) << text;
}

void RunFixture::setFreeKB(int64_t kb) { platform::systemSetMemory(int64_t(1) << 32, kb < 0 ? -1 : kb * 1024); }

int32_t RunFixture::run(RunImage& image) {
  image.use();
  platform::logClearCapture();
  const int32_t result = qmoLoaderMain();
  log_.clear();
  // Trailing line feeds are cut because logged compares whole entries for equality.
  for (std::string entry : platform::logCapturedEntries()) {
    while (!entry.empty() && entry.back() == '\n') entry.pop_back();
    log_.push_back(entry);
  }
  return result;
}

std::vector<std::string> RunFixture::entries() const { return log_; }

bool RunFixture::logged(const std::string& line) const {
  return std::find(log_.begin(), log_.end(), line) != log_.end();
}

void expectEverythingStopped() {
  EXPECT_EQ(g_qmoDeviceGlobals.initialisedModules.load(), 0u);
  EXPECT_FALSE(qmoDeviceIsInitialised(0xFFFFFFFFu));
  EXPECT_FALSE(qmoGlobalLockHeldByCaller());
  EXPECT_EQ(g_qmoExecGlobals.deviceStarted.load(), 0);
  EXPECT_EQ(g_qmoExecGlobals.stack.Count(), 0);
  EXPECT_EQ(g_qmoExecGlobals.symbols.functions, nullptr);
}

}  // namespace quillon::test
